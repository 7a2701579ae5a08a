// The one entry point of every test program: takes the modules' paths by name
// (--module NAME=PATH, as often as needed) and hands the rest of the command line to
// doctest, whose implementation is compiled here once.
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "test_modules.h"

namespace {

std::vector<std::pair<std::string, std::string>> modules;

}  // namespace

const char* module_path(const char* name) {
    for (const auto& [n, path] : modules)
        if (n == name) return path.c_str();
    return nullptr;
}

const char* module_under_test() { return modules.size() == 1 ? modules[0].second.c_str() : nullptr; }

int main(int argc, char** argv) {
    std::vector<char*> options = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--module") != 0) {
            options.push_back(argv[i]);
            continue;
        }
        const char* given = i + 1 < argc ? argv[++i] : "";
        const char* equals = std::strchr(given, '=');
        if (!equals || equals == given) {
            std::fprintf(stderr, "%s: --module takes NAME=PATH, got \"%s\"\n", argv[0], given);
            return 2;
        }
        modules.emplace_back(std::string(given, equals), std::string(equals + 1));
    }
    doctest::Context context;
    context.applyCommandLine(int(options.size()), options.data());
    return context.run();
}

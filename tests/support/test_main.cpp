// The one entry point of every test program: takes the modules' paths by name
// (--module NAME=PATH, as often as needed), other files and folders the same way
// (--path NAME=PATH), and hands the rest of the command line to doctest, whose
// implementation is compiled here once.
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "test_modules.h"

namespace {

using Named = std::vector<std::pair<std::string, std::string>>;
Named modules, paths;

const char* find(const Named& named, const char* name) {
    for (const auto& [n, path] : named)
        if (n == name) return path.c_str();
    return nullptr;
}

}  // namespace

const char* module_path(const char* name) { return find(modules, name); }
const char* path_named(const char* name) { return find(paths, name); }

std::vector<std::string> module_names() {
    std::vector<std::string> names;
    for (const auto& [name, path] : modules) names.push_back(name);
    return names;
}

const char* module_under_test() { return modules.size() == 1 ? modules[0].second.c_str() : nullptr; }

int main(int argc, char** argv) {
    std::vector<char*> options = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const bool module = std::strcmp(argv[i], "--module") == 0;
        if (!module && std::strcmp(argv[i], "--path") != 0) {
            options.push_back(argv[i]);
            continue;
        }
        const char* option = argv[i];
        const char* given = i + 1 < argc ? argv[++i] : "";
        const char* equals = std::strchr(given, '=');
        if (!equals || equals == given) {
            std::fprintf(stderr, "%s: %s takes NAME=PATH, got \"%s\"\n", argv[0], option, given);
            return 2;
        }
        (module ? modules : paths).emplace_back(std::string(given, equals), std::string(equals + 1));
    }
    doctest::Context context;
    context.applyCommandLine(int(options.size()), options.data());
    return context.run();
}

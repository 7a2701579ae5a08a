// Runs the doctest cases against the module named by the first argument; the rest of
// the command line goes to doctest.
#define DOCTEST_CONFIG_IMPLEMENT
#include "gauge_fixture.h"

#include <cstdio>

static const char* the_module_path = nullptr;
const char* module_path() { return the_module_path; }

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s MODULE.gau [doctest options]\n", argv[0]);
        return 2;
    }
    the_module_path = argv[1];
    argv[1] = argv[0];
    doctest::Context context(argc - 1, argv + 1);
    return context.run();
}

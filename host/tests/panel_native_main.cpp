// The panel reader's and face matcher's native tests: panel_native_test SAMPLE_PANEL.CFG
#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest.h>

#include <string>

std::string sample_panel_path;

int main(int argc, char** argv) {
    doctest::Context context;
    if (argc > 1 && argv[1][0] != '-') sample_panel_path = argv[1], --argc, ++argv;
    context.applyCommandLine(argc, argv);
    return context.run();
}

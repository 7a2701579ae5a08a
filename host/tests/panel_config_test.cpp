// The panel.cfg reader: the sample panel, both line forms, the simulator's own sections
// and comments passed over, and every malformed line named by file and line.
#include <doctest.h>

#include <fstream>
#include <sstream>

#include "panel_config.h"
#include "test_modules.h"

using namespace panelhost;



namespace {

PanelConfig parsed(const std::string& text) {
    PanelConfig config;
    std::string error;
    INFO("text:\n" << text);
    CHECK_MESSAGE(parse_panel_config(text, "panel.cfg", &config, &error), "got the error '" << error << "', expected none");
    return config;
}

}  // namespace

TEST_CASE("the sample panel: one window with its bitmap and both gauges at native width") {
    const std::string sample_panel_path = path_named("sample_panel") ? path_named("sample_panel") : "";
    std::ifstream in(sample_panel_path, std::ios::binary);
    REQUIRE_MESSAGE(in, "cannot read " << sample_panel_path);
    std::stringstream text;
    text << in.rdbuf();
    const PanelConfig config = parsed(text.str());
    REQUIRE(config.windows.size() == 1);
    const PanelWindow& w = config.windows[0];
    CHECK(w.section == "Window00");
    CHECK(w.bitmap == "panel_background.bmp");
    CHECK(w.width == 880);
    CHECK(w.height == 264);
    REQUIRE(w.gauges.size() == 2);
    CHECK(w.gauges[0].module == "vexa_levelwin");
    CHECK(w.gauges[0].width == 528);
    CHECK(w.gauges[1].module == "vexa_brakecue");
    CHECK(w.gauges[1].width == 298);
}

TEST_CASE("both line forms, with and without their optional sizes, CR LF line ends and comments") {
    const PanelConfig config = parsed(
        "; made by hand\r\n"
        "[Window Titles]\r\n"
        "window00=Main\r\n"
        "[Window00]\r\n"
        "file = panel.bmp   // the panel\r\n"
        "gauge00=vexa_levelwin,120,40\r\n"
        "gauge01= vexa_brakecue , 660 , -5 , 149 \r\n"
        "gauge02=vexa_levelwin!vexa_century_autopilot_altitude_select,1,2,264\r\n"
        "gauge03=vexa_brakecue.gau!vexa_brakecue,3,4,298,100\r\n"
        "[Views]\r\n"
        "gauge00=not a window's line\r\n"
        "[Window01]\r\n");
    REQUIRE(config.windows.size() == 2);
    const std::vector<PanelGauge>& g = config.windows[0].gauges;
    REQUIRE(g.size() == 4);
    struct Row {
        const char* module;
        const char* gauge;
        int x, y, w, h, line;
    };
    const Row rows[] = {{"vexa_levelwin", "", 120, 40, 0, 0, 6},
                        {"vexa_brakecue", "", 660, -5, 149, 0, 7},
                        {"vexa_levelwin", "vexa_century_autopilot_altitude_select", 1, 2, 264, 0, 8},
                        {"vexa_brakecue.gau", "vexa_brakecue", 3, 4, 298, 100, 9}};
    for (size_t i = 0; i < 4; ++i) {
        INFO("gauge0" << i);
        CHECK(g[i].module == rows[i].module);
        CHECK(g[i].gauge == rows[i].gauge);
        CHECK(g[i].x == rows[i].x);
        CHECK(g[i].y == rows[i].y);
        CHECK(g[i].width == rows[i].w);
        CHECK(g[i].height == rows[i].h);
        CHECK(g[i].line == rows[i].line);
    }
    CHECK(config.windows[0].bitmap == "panel.bmp");
    CHECK(config.windows[1].gauges.empty());
}

TEST_CASE("a malformed line or section is an error naming the file and the line") {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"[Window00]\ngauge00=vexa_levelwin,120\n", "panel.cfg:2: gauge00='vexa_levelwin,120': expected MODULE,X,Y[,WIDTH]"},
        {"[Window00]\ngauge00=vexa_levelwin,1,2,3,4\n", "panel.cfg:2: gauge00='vexa_levelwin,1,2,3,4': expected MODULE,X,Y[,WIDTH]"},
        {"[Window00]\ngauge00=vexa_levelwin!gauge,1,2\n", "panel.cfg:2: gauge00='vexa_levelwin!gauge,1,2': expected MODULE!GAUGE,X,Y,WIDTH[,HEIGHT]"},
        {"[Window00]\ngauge00=vexa_levelwin!,1,2,3\n", "panel.cfg:2: gauge00='vexa_levelwin!,1,2,3': expected MODULE!GAUGE"},
        {"[Window00]\ngauge00=,1,2\n", "panel.cfg:2: gauge00=',1,2': expected MODULE,X,Y[,WIDTH]"},
        {"[Window00]\ngauge00=vexa_levelwin,one,2\n", "panel.cfg:2: gauge00='vexa_levelwin,one,2': x and y must be whole numbers"},
        {"[Window00]\ngauge00=vexa_levelwin,1.5,2\n", "panel.cfg:2: gauge00='vexa_levelwin,1.5,2': x and y must be whole numbers"},
        {"[Window00]\ngauge00=vexa_levelwin,1,2,0\n", "panel.cfg:2: gauge00='vexa_levelwin,1,2,0': the width must be a whole number from 1 to 8192"},
        {"[Window00]\ngauge00=a!b,1,2,3,-4\n", "panel.cfg:2: gauge00='a!b,1,2,3,-4': the height must be a whole number from 1 to 8192"},
        {"[Window00]\n\ngauge00=a,1,2\ngauge00=b,1,2\n", "panel.cfg:4: gauge00 appears a second time in [Window00] (first at line 3)"},
        {"[Window00\ngauge00=a,1,2\n", "panel.cfg:1: malformed section header '[Window00': expected [NAME]"},
        {"[Window00]\n[]\n", "panel.cfg:2: malformed section header '[]'"},
        {"[Window00]\ngauge00 vexa_levelwin,1,2\n", "panel.cfg:2: malformed line 'gauge00 vexa_levelwin,1,2': expected KEY=VALUE or [SECTION]"},
        {"gauge00=vexa_levelwin,1,2\n", "panel.cfg:1: line 'gauge00=vexa_levelwin,1,2' comes before any [SECTION]"},
        {"[Window00]\nsize_mm=640\n", "panel.cfg:2: size_mm='640': expected WIDTH,HEIGHT"},
        {"[Window00]\nsize_mm=0,480\n", "panel.cfg:2: size_mm='0,480': expected WIDTH,HEIGHT"},
        {"[Window00]\nwindow_size=1.0\n", "panel.cfg:2: window_size='1.0': expected two numbers X,Y"},
        {"[Window00]\nposition=left\n", "panel.cfg:2: position='left': expected a whole number"},
        {"[Window00]\nfile=\n", "panel.cfg:2: file= names no bitmap"},
        {"[Window00]\n[window00]\n", "panel.cfg:2: section [window00] appears a second time (first at line 1)"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        PanelConfig config;
        std::string error;
        INFO("case " << i << ": " << cases[i].text);
        CHECK_MESSAGE(!parse_panel_config(cases[i].text, "panel.cfg", &config, &error), "parsed, expected the error " << cases[i].error);
        CHECK_MESSAGE(error.rfind(cases[i].error, 0) == 0, "got the error '" << error << "', expected '" << cases[i].error << "'");
    }
}

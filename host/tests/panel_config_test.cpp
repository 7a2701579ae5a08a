// The panel.cfg reader: the sample panel, both line forms, the 1998 panel system's own
// form, the simulator's own sections and comments passed over, a note for what it passes
// over without a word, every malformed line named by file and line, and the window's and
// the gauges' sizes against each other.
#include <doctest.h>

#include <fstream>
#include <sstream>

#include "panel_config.h"
#include "test_modules.h"

using namespace panelhost;
using namespace std::string_literals;

namespace {

// For texts that must parse. CHECK lets the test go on after an error, so callers use REQUIRE on a
// count before they index into the result. Notes do not count as errors here; a test that expects
// none checks config.notes itself.
PanelConfig parsed(const std::string& text) {
    PanelConfig config;
    std::string error;
    INFO("text:\n" << text);
    CHECK_MESSAGE(parse_panel_config(text, "panel.cfg", &config, &error), "got the error '" << error << "', expected none");
    return config;
}

// One message to a line, so that a failed check can print what was noted.
std::string notes_of(const PanelConfig& config) {
    std::string all;
    for (const PanelNote& n : config.notes) all += n.message + "\n";
    return all;
}

}  // namespace

TEST_CASE("the sample panel: one window with its bitmap and both gauges at native width") {
    // path_named may give a null pointer, from which a std::string must not be built. The empty
    // path then fails to open, and the REQUIRE below ends the test with a message.
    const std::string sample_panel_path = path_named("sample_panel") ? path_named("sample_panel") : "";
    // Binary mode hands the parser the file's bytes as they are, line ends included.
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
    CHECK(w.title == "Autopilot and speed brake");
    // A misspelt key would still parse and only leave a note, so the sample must be free of notes
    // as well as of errors.
    CHECK_MESSAGE(config.notes.empty(), "notes on the sample: " << notes_of(config));
}

TEST_CASE("both line forms, with and without their optional sizes, CR LF line ends and comments") {
    // Spaces around '=', around commas and before a line end do not become part of a value, and a
    // // comment after a value is cut off. The gauge00 line under [Views] must neither clash with
    // the one in [Window00] nor add a gauge.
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
    // Without a '!' the optional fourth field is the width and there is no height. With a '!' the
    // width is required and the height optional. A negative position such as -5 is accepted, and a
    // .gau ending stays in the module name.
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
    // A section header with no lines under it still makes a window.
    CHECK(config.windows[1].gauges.empty());
}

TEST_CASE("a malformed line or section is an error naming the file and the line") {
    struct Case {
        // A std::string, not a const char*, because some texts hold NUL bytes. Those literals
        // carry the s suffix, which keeps their full length; without it the text would end at the
        // first NUL and the case would test something else.
        std::string text;
        const char* error;
    };
    // Each expected text is only the start of the message, so a few stop before its end. Sections
    // are matched by number and without regard to case: [window00] and [Window000] both repeat
    // [Window00]. Keys repeat only within their own section, so ident in [Window00] and again in
    // [Window01] is fine, and the error names the second ident of [Window01]. An unknown key such
    // as guage00 is a mere note once, but an error when repeated.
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
        {"[Window00]\nsize_mm=640,480,1\n", "panel.cfg:2: size_mm='640,480,1': expected WIDTH,HEIGHT"},
        {"[Window00]\nsize_mm=\n", "panel.cfg:2: size_mm='': expected WIDTH,HEIGHT or, as the 1998 panel system writes it, WIDTH alone"},
        {"[Window00]\nsize_mm=515.5\n", "panel.cfg:2: size_mm='515.5': expected WIDTH,HEIGHT"},
        {"[Window00]\nsize_mm=0,480\n", "panel.cfg:2: size_mm='0,480': expected WIDTH,HEIGHT"},
        {"[Window00]\nwindow_size=1.0\n", "panel.cfg:2: window_size='1.0': expected two numbers X,Y"},
        {"[Window00]\nposition=left\n", "panel.cfg:2: position='left': expected a whole number"},
        {"[Window00]\nvisible=yes\n", "panel.cfg:2: visible='yes': expected a whole number"},
        {"[Window00]\nwindow_size_ratio=big\n", "panel.cfg:2: window_size_ratio='big': expected a number"},
        {"[Window00]\nfile=\n", "panel.cfg:2: file= names no bitmap"},
        {"[Window00]\n[window00]\n", "panel.cfg:2: section [window00] appears a second time (first at line 1)"},
        {"[Window00]\n[Window000]\n", "panel.cfg:2: section [Window000] appears a second time (first at line 1)"},
        // A repeated key is an error naming both lines, whatever the key and its case.
        {"[Window00]\nsize_mm=10,10\n;\nsize_mm=20,20\n", "panel.cfg:4: size_mm appears a second time in [Window00] (first at line 2)"},
        {"[Window00]\nposition=7\nPosition=8\n", "panel.cfg:3: Position appears a second time in [Window00] (first at line 2)"},
        {"[Window00]\nvisible=1\nvisible=0\n", "panel.cfg:3: visible appears a second time in [Window00] (first at line 2)"},
        {"[Window00]\nfile=a.bmp\nfile=b.bmp\n", "panel.cfg:3: file appears a second time in [Window00] (first at line 2)"},
        {"[Window00]\nident=1\n[Window01]\nident=2\nident=3\n", "panel.cfg:5: ident appears a second time in [Window01] (first at line 4)"},
        {"[Window00]\nguage00=a,1,2\nguage00=b,1,2\n", "panel.cfg:3: guage00 appears a second time in [Window00] (first at line 2)"},
        // What is not text is said so, and what a message quotes shows no raw bytes.
        {"[Window00]\ngauge00=vexa\0,1,2\n"s, "panel.cfg:2: a NUL byte: not a text file"},
        {"\xFF\xFE[\0W\0"s, "panel.cfg:1: a UTF-16 text file"},
        {"[Window00]\n\x01\x7F\xFF\xC3\xA9\x1B[2J\n", "panel.cfg:2: malformed line '\\x01\\x7F\\xFF\xC3\xA9\\x1B[2J': expected KEY=VALUE"},
        {"[Window00]\ngauge00=\x9B\x80,1\n", "panel.cfg:2: gauge00='\\x9B\\x80,1': expected MODULE,X,Y[,WIDTH]"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // A fresh config and error for each case, so nothing left by the one before can make a
        // case pass.
        PanelConfig config;
        std::string error;
        INFO("case " << i << ": " << cases[i].text);
        CHECK_MESSAGE(!parse_panel_config(cases[i].text, "panel.cfg", &config, &error), "parsed, expected the error " << cases[i].error);
        // rfind with position 0 can match only at the very start, which makes this a test for a
        // prefix.
        CHECK_MESSAGE(error.rfind(cases[i].error, 0) == 0, "got the error '" << error << "', expected '" << cases[i].error << "'");
    }
}

TEST_CASE("the 1998 panel system's own form: titles, one size_mm number, its window keys, dotted modules, its other sections") {
    // The keys and sections here must be known to the reader even where it has no use for them, as
    // an unknown one would leave a note and fail the check below.
    const PanelConfig config = parsed(
        "// written as the 1998 documentation shows it\r\n"
        "[Window Titles]\r\n"
        "window00=Main Panel\r\n"
        "window01=Compass\r\n"
        "\r\n"
        "[Window00]\r\n"
        "file=panel.bmp\r\n"
        "size_mm=515\r\n"
        "window_size_ratio=1.000\r\n"
        "position=7\r\n"
        "visible=1\r\n"
        "ident=MAIN_PANEL\r\n"
        "gauge00=Maker.Compass,0,165\r\n"
        "gauge01=vexa_levelwin,16,27,528\r\n"
        "\r\n"
        "[Window01]\r\n"
        "size_mm=100,100\r\n"
        "ident=10\r\n"
        "\r\n"
        "[8 Bit Colors]\r\n"
        "color00= 99, 107, 123\r\n"
        "color01= 0, 0, 0\r\n"
        "\r\n"
        "[Default View]\r\n"
        "X=0\r\n"
        "Y=0\r\n"
        "SIZE_X=8192\r\n"
        "SIZE_Y=4096\r\n");
    CHECK_MESSAGE(config.notes.empty(), "notes: " << notes_of(config));
    REQUIRE(config.windows.size() == 2);
    const PanelWindow& w = config.windows[0];
    CHECK(w.title == "Main Panel");
    CHECK(config.windows[1].title == "Compass");
    // A lone size_mm number is the width. The height stays 0, meaning not given, until
    // panel_window_size works it out from the bitmap.
    CHECK(w.width == 515);
    CHECK(w.height == 0);
    // Counted from the top of the text with the comment and the blank line: size_mm is the eighth
    // line.
    CHECK(w.size_line == 8);
    CHECK(w.created);
    CHECK(config.windows[1].created);
    REQUIRE(w.gauges.size() == 2);
    // Only a '!' parts a module from a gauge name. A dot belongs to the module name, so the gauge
    // stays empty, and with three fields the width stays 0.
    CHECK(w.gauges[0].module == "Maker.Compass");
    CHECK(w.gauges[0].gauge.empty());
    CHECK(w.gauges[0].y == 165);
    CHECK(w.gauges[0].width == 0);
}

TEST_CASE("a byte-order mark, and size_mm from 1 to 8192") {
    // The three bytes of the mark must be dropped before the first line is read, or that line
    // would not start with '[' and would fail as a section header.
    const PanelConfig bom = parsed("\xEF\xBB\xBF[Window00]\r\nsize_mm=8192,8192\r\n");
    REQUIRE(bom.windows.size() == 1);
    CHECK(bom.windows[0].section == "Window00");
    CHECK(bom.windows[0].width == 8192);
    CHECK(bom.windows[0].height == 8192);
    struct Case {
        const char* value;
        bool accepted;
        int width, height;
    };
    // The limits hold for each number on its own: 8193 is refused as a width and as a height.
    // 99999999999 does not fit in 32 bits and must be refused, not wrapped into some value in
    // range. A refused row's sizes are not looked at.
    const Case cases[] = {{"8192", true, 8192, 0},   {"1", true, 1, 0},       {"1,1", true, 1, 1},       {"8192,1", true, 8192, 1},
                          {"8193", false, 0, 0},     {"8193,1", false, 0, 0}, {"1,8193", false, 0, 0},   {"0", false, 0, 0},
                          {"-1,10", false, 0, 0},    {"99999999999", false, 0, 0}};
    for (const Case& c : cases) {
        INFO("size_mm=" << c.value);
        PanelConfig config;
        std::string error;
        const bool accepted = parse_panel_config(std::string("[Window00]\nsize_mm=") + c.value + "\n", "panel.cfg", &config, &error);
        CHECK_MESSAGE(accepted == c.accepted, "got '" << error << "'");
        // When either side says refused there is no size to compare. If the parser wrongly
        // accepts, the check above has already failed.
        if (!accepted || !c.accepted) continue;
        CHECK(config.windows[0].width == c.width);
        CHECK(config.windows[0].height == c.height);
    }
}

TEST_CASE("what the simulator passes over without a word is a note naming the line, and the likely key") {
    const PanelConfig config = parsed(
        "[Window00]\n"                     // 1
        "size_mm=100,100\n"                // 2
        "guage00=vexa_levelwin,1,2\n"      // 3
        "gauge1=vexa_levelwin,1,2\n"       // 4
        "visble=1\n"                       // 5
        "file_1024=panel.bmp\n"            // 6
        "gauge=vexa_levelwin,1,2\n"        // 7
        "[Window0]\n"                      // 8
        "[Window Title]\n"                 // 9
        "[Windw01]\n"                      // 10
        "[Window Titles]\n"                // 11
        "windw00=Main\n"                   // 12
        "[Window02]\n"                     // 13
        "[Window64]\n"                     // 14
        "[Vcockpit01]\n"                   // 15
        "[Views]\n");                      // 16
    // Notes come in the order of the lines, each given here by its start. A suggestion keeps the
    // number where there is one to keep: gauge1 gives gauge00's two-digit form, gauge01, while
    // gauge without a number gives gaugeNN. file_1024 gets no suggestion. A window past a gap and
    // one past number 63 each have a message of their own.
    const std::string expected[] = {
        "panel.cfg:3: guage00= is not a key the stand-in knows (gauge00= meant?): passed over",
        "panel.cfg:4: gauge1= is not a key the stand-in knows (gauge01= meant?)",
        "panel.cfg:5: visble= is not a key the stand-in knows (visible= meant?)",
        "panel.cfg:6: file_1024= is not a key the stand-in knows: passed over",
        "panel.cfg:7: gauge= is not a key the stand-in knows (gaugeNN= meant?)",
        "panel.cfg:8: [Window0] is not a section the stand-in knows ([Window00] meant?): its lines are passed over",
        "panel.cfg:9: [Window Title] is not a section the stand-in knows ([Window Titles] meant?)",
        "panel.cfg:10: [Windw01] is not a section the stand-in knows ([Window01] meant?)",
        "panel.cfg:12: windw00= is not a key the stand-in knows (window00= meant?)",
        "panel.cfg:13: [Window02] is a window the simulator never creates: it makes them from [Window00] upward, and there is no [Window01]",
        "panel.cfg:14: [Window64] is a window the simulator never creates: it makes at most 64, [Window00] to [Window63]",
    };
    INFO("notes:\n" << notes_of(config));
    // The loop below uses one index for both lists, so their lengths must agree before it starts.
    REQUIRE(config.notes.size() == sizeof expected / sizeof expected[0]);
    for (size_t i = 0; i < config.notes.size(); ++i) {
        CHECK(config.notes[i].message.rfind(expected[i], 0) == 0);
        // "panel.cfg:" is 10 characters long, so the rest begins with the line number, and stoi
        // stops at the colon after it. The note's line field must agree with the line its message
        // names.
        CHECK(config.notes[i].line == std::stoi(expected[i].substr(10)));
    }
    // [Window00], [Window02] and [Window64] are kept. The malformed [Window0] and [Windw01] are no
    // windows, so they do not fill the gap at 01 either.
    REQUIRE(config.windows.size() == 3);
    CHECK(config.windows[0].created);
    // Neither guage00, gauge1 nor gauge is taken as a gauge, however close the spelling: a
    // suggestion does not change what is read.
    CHECK(config.windows[0].gauges.empty());
    CHECK(!config.windows[1].created);
    CHECK(!config.windows[2].created);
    // The lookup goes by the number in the section's name, not by place in the list: 64 finds the
    // third entry, even though that window is never created, and 1 finds nothing.
    CHECK(find_panel_window(config, 64) == &config.windows[2]);
    CHECK(find_panel_window(config, 1) == nullptr);

    // A long key is quoted cut short and gets no suggestion.
    const PanelConfig long_key = parsed("[Window00]\n" + std::string(100000, 'g') + "=1\n");
    REQUIRE(long_key.notes.size() == 1);
    // Compared whole, not by its start, so that neither a suggestion nor more of the key can
    // follow the 60 characters.
    CHECK(long_key.notes[0].message == "panel.cfg:2: " + std::string(60, 'g') +
                                           "...= is not a key the stand-in knows: passed over, as the simulator passes it over "
                                           "without a word");

    // Sixty-four windows in a row are all created.
    std::string all;
    // Numbers below 10 need their leading zero, since [Window0] is not a window section. The run
    // ends at [Window63], the last one that is created.
    for (int i = 0; i < 64; ++i) all += "[Window" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "]\n";
    const PanelConfig many = parsed(all);
    CHECK_MESSAGE(many.notes.empty(), notes_of(many));
    CHECK(many.windows.size() == 64);
}

TEST_CASE("text a message quotes: printable ASCII and UTF-8 as they are, other bytes as \\xNN, at most 60 characters") {
    struct Case {
        std::string text, shown;
    };
    // A sequence that is not valid UTF-8 is escaped byte by byte, and so are control characters,
    // even a validly encoded one such as U+009B. The limit counts characters of the text, not of
    // the output: 60 pass uncut and the 61st brings the dots. An escaped byte counts as one, so
    // 100 bytes of 0xFF give 60 escapes, 240 characters, and then the dots.
    const Case cases[] = {
        {"vexa_levelwin,1,2", "vexa_levelwin,1,2"},
        {"Cockpit \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9B\xA9", "Cockpit \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x9B\xA9"},
        {"a\tb\rc\x7F", "a\\x09b\\x0Dc\\x7F"},
        {"\xC3", "\\xC3"},                      // cut short
        {"\xC0\xAF", "\\xC0\\xAF"},             // overlong
        {"\xC2\x9B", "\\xC2\\x9B"},             // a C1 control
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},    // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        {"\xE9t\xE9", "\\xE9t\\xE9"},           // Latin-1
        {std::string(60, 'x'), std::string(60, 'x')},
        {std::string(61, 'x'), std::string(60, 'x') + "..."},
        {std::string(100, '\xFF'), [] { std::string s; for (int i = 0; i < 60; ++i) s += "\\xFF"; return s + "..."; }()},
    };
    for (const Case& c : cases) {
        INFO("text '" << c.text << "'");
        CHECK(shown_text(c.text) == c.shown);
    }
}

TEST_CASE("the window's size: size_mm, the 1998 form's width with the bitmap's proportions, or the bitmap's") {
    struct Case {
        const char* text;
        // 0 x 0 stands for a bitmap that is not there or cannot be read.
        int bitmap_width, bitmap_height;
        int width, height;  // 0: refused
        const char* why;
    };
    // Two size_mm numbers win over the bitmap and do not need it. With the width alone the height
    // is width * bitmap height / bitmap width: 440 * 264 / 880 = 132, and 515 * 264 / 880 = 154.5,
    // which becomes 155. A width of 1 gives 0.3, raised to 1. For the 100 x 200 bitmap 8192 * 200
    // / 100 = 16384 is past the limit and refused. Without size_mm the bitmap's own size is used.
    const Case cases[] = {
        {"[Window00]\nsize_mm=880,264\n", 0, 0, 880, 264, ""},
        {"[Window00]\nsize_mm=440,264\n", 880, 264, 440, 264, ""},
        {"[Window00]\nsize_mm=440\n", 880, 264, 440, 132, ""},
        {"[Window00]\nsize_mm=515\n", 880, 264, 515, 155, ""},  // 154.5 rounded
        {"[Window00]\nsize_mm=1\n", 880, 264, 1, 1, ""},        // never 0 high
        {"[Window00]\nsize_mm=8192\n", 100, 200, 0, 0, "[Window00] size_mm=8192 gives the width alone, and the height follows the bitmap's proportions: 100 x 200 makes it 16384 high, more than 8192"},
        {"[Window00]\nsize_mm=515\n", 0, 0, 0, 0, "[Window00] size_mm=515 gives the width alone, and the height follows the bitmap's proportions: it names no file= bitmap"},
        {"[Window00]\nfile=x.bmp\nsize_mm=515\n", 0, 0, 0, 0, "[Window00] size_mm=515 gives the width alone, and the height follows the bitmap's proportions, which cannot be read"},
        {"[Window00]\nfile=x.bmp\n", 880, 264, 880, 264, ""},
        {"[Window00]\nfile=x.bmp\n", 0, 0, 0, 0, "[Window00] has no size: neither a readable file= bitmap nor size_mm="},
    };
    for (const Case& c : cases) {
        INFO(c.text << "with a bitmap of " << c.bitmap_width << " x " << c.bitmap_height);
        // Each text parses, also those whose size is refused later: the parser does not see the
        // bitmap, so only panel_window_size can tell.
        const PanelConfig config = parsed(c.text);
        REQUIRE(config.windows.size() == 1);
        int width = 0, height = 0;
        std::string why;
        const bool sized = panel_window_size(config.windows[0], c.bitmap_width, c.bitmap_height, &width, &height, &why);
        CHECK(sized == (c.width != 0));
        // The reason is compared whole, and on success it must be empty.
        CHECK(why == c.why);
        if (!sized) continue;
        CHECK(width == c.width);
        CHECK(height == c.height);
    }
}

TEST_CASE("a gauge that the window's edges cut, or that lies wholly outside it, is said so; one inside is not") {
    struct Case {
        int x, y, width, height;
        // Otherwise the start of the note. Edges are named in the order left, top, right, bottom,
        // and an edge that cuts nothing is left out.
        const char* note;  // empty: none
    };
    // The sample window, 880 x 264.
    const Case cases[] = {
        {16, 27, 528, 211, ""},
        {566, 18, 298, 229, ""},
        {582, 35, 298, 229, ""},  // touching the right and bottom edges
        {0, 0, 880, 264, ""},
        {660, 40, 298, 229, "gauge01 at (660, 40), 298 x 229, runs 78 pixels past the right edge and 5 pixels past the bottom edge of the 880 x 264 window"},
        {-1, 0, 10, 10, "gauge01 at (-1, 0), 10 x 10, runs 1 pixel past the left edge of the 880 x 264 window"},
        {-5, -6, 900, 300, "gauge01 at (-5, -6), 900 x 300, runs 5 pixels past the left edge, 6 pixels past the top edge, 15 pixels past the right edge and 30 pixels past the bottom edge of"},
        {880, 0, 10, 10, "gauge01 at (880, 0), 10 x 10, lies wholly outside the 880 x 264 window: none of it is seen"},
        {0, 264, 10, 10, "gauge01 at (0, 264), 10 x 10, lies wholly outside"},
        {-10, 0, 10, 10, "gauge01 at (-10, 0), 10 x 10, lies wholly outside"},
        {0, -10, 10, 10, "gauge01 at (0, -10), 10 x 10, lies wholly outside"},
        {2147483647, 2147483647, 8192, 8192, "gauge01 at (2147483647, 2147483647), 8192 x 8192, lies wholly outside"},
        {-2147483647 - 1, 0, 8192, 10, "gauge01 at (-2147483648, 0), 8192 x 10, lies wholly outside"},
    };
    // The overhang is position plus size less the window's size: 660 + 298 - 880 = 78 to the right
    // and 40 + 229 - 264 = 5 below. A sum equal to the window's size only touches the edge. A
    // gauge is wholly outside from x = 880 on, or when x + width is 0 or less, as with -10 + 10.
    // The cases at the ends of the int range need sums wider than 32 bits: 2147483647 + 8192 would
    // overflow an int.
    for (const Case& c : cases) {
        // Only the key and the position are read from the gauge here. The size goes in as
        // arguments, since a panel line may leave it out.
        PanelGauge g;
        g.key = "gauge01";
        g.x = c.x, g.y = c.y;
        const std::string note = panel_gauge_fit(g, c.width, c.height, 880, 264);
        INFO("at (" << c.x << ", " << c.y << "), " << c.width << " x " << c.height << ": " << note);
        // An empty expected text needs its own check, because as a prefix it would match any note.
        if (!*c.note) CHECK(note.empty());
        else CHECK(note.rfind(c.note, 0) == 0);
    }
}

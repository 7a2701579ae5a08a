// Composing a panel, under Wine: the backdrop shows only through see-through black,
// area-averaged scaling keeps see-through black out of the colours it mixes, placing a
// picture leaves the window as it is where the picture is see-through, and our gauges'
// see-through black shows what their images draw beneath it.
// Usage: panel_compose_test --module levelwin=LEVELWIN.gau --module brakecue=BRAKECUE.gau
#include <doctest.h>

#include <string>
#include <utility>
#include <vector>

#include "gauge_fixture.h"
#include "panel_compose.h"
#include "test_modules.h"

using namespace panelhost;

namespace {

// Pixels go row by row from the top left. The vector replaces the one the constructor made, so it
// must hold exactly w * h values.
Picture picture(int w, int h, std::vector<uint32_t> pixels) {
    Picture f(w, h);
    f.pixels = std::move(pixels);
    return f;
}

}  // namespace

TEST_CASE("backdrops: checker or one colour, and nothing else") {
    Backdrop b;
    struct Case {
        const char* text;
        bool parses, checker;
        uint32_t colour;
    };
    // Six hex digits in either letter case make a colour, with or without the '#'. Five or seven
    // digits, a word, an empty text and letters past F are refused.
    const Case cases[] = {{"checker", true, true, 0},      {"#102030", true, false, 0x102030}, {"A0b0C0", true, false, 0xA0B0C0},
                          {"#10203", false, false, 0},     {"red", false, false, 0},           {"#1020304", false, false, 0},
                          {"", false, false, 0},           {"#GG0000", false, false, 0}};
    for (const Case& c : cases) {
        INFO("--backdrop '" << c.text << "'");
        CHECK(parse_backdrop(c.text, &b) == c.parses);
        if (!c.parses) continue;
        CHECK(b.checker == c.checker);
        if (!c.checker) CHECK(b.at(5, 9) == c.colour);
    }
    parse_backdrop("checker", &b);
    // Eight pixels to the right the checker changes colour; eight right and eight down it has
    // changed twice and is back at the first. That first colour must not be black, or it could not
    // be told from a gauge's own black.
    CHECK(b.at(0, 0) != b.at(8, 0));
    CHECK(b.at(0, 0) == b.at(8, 8));
    CHECK(b.at(0, 0) != 0);
}

TEST_CASE("see-through: only masked pixels that are still black show the backdrop") {
    // The middle pixel is as black as the first but unmasked: it is the picture's own black, so it
    // must stay.
    const Picture drawn = picture(3, 1, {0x000000, 0x000000, 0x00FFFF});
    const std::vector<uint8_t> mask = {1, 0, 1};  // the third is an overlay line drawn over a see-through pixel
    const Picture seen = show_through(drawn, mask, Backdrop{false, 0x123456});
    CHECK(seen.pixels == std::vector<uint32_t>{0x123456, 0x000000, 0x00FFFF});
}

TEST_CASE("scaling by area averaging") {
    Picture out;
    std::vector<uint8_t> out_mask;
    SUBCASE("halving averages each 2 x 2 block") {
        // The left block holds 0x10 and 0x30 twice each, mean 0x20. In the right one red and green
        // each fill half: 255 / 2 = 127.5, rounded up to 0x80. An empty mask means nothing is
        // see-through, yet the output mask is still filled, one entry per pixel.
        scale_picture(picture(4, 2, {0x000010, 0x000030, 0xFF0000, 0xFF0000, 0x000010, 0x000030, 0x00FF00, 0x00FF00}), {}, 2, 1, &out, &out_mask);
        CHECK(out.pixels == std::vector<uint32_t>{0x000020, 0x808000});
        CHECK(out_mask == std::vector<uint8_t>{0, 0});
    }
    SUBCASE("see-through black is left out of the mean, and wins where it covers more than half") {
        const Picture p = picture(4, 1, {0x000000, 0x0000F0, 0x000000, 0x000000});
        // On the left one pixel of two is masked, which is not more than half, so the result stays
        // opaque. The sum is divided by the unmasked share alone; dividing by both pixels would
        // give 0x000078.
        scale_picture(p, {1, 0, 1, 1}, 2, 1, &out, &out_mask);
        CHECK(out.pixels[0] == 0x0000F0);  // half see-through: the other half's colour, not darkened
        CHECK(out_mask == std::vector<uint8_t>{0, 1});
        CHECK(out.pixels[1] == 0);
    }
    SUBCASE("doubling repeats each pixel") {
        scale_picture(picture(2, 1, {0x112233, 0x445566}), {}, 4, 2, &out, &out_mask);
        CHECK(out.pixels == std::vector<uint32_t>{0x112233, 0x112233, 0x445566, 0x445566, 0x112233, 0x112233, 0x445566, 0x445566});
    }
    SUBCASE("a third of a pixel weighs a third") {
        // Each output pixel spans 1.5 input pixels. The right one takes half of the middle pixel
        // and the whole last one: (0.5 * 0 + 1 * 0x90) / 1.5 = 0x60.
        scale_picture(picture(3, 1, {0x000000, 0x000000, 0x000090}), {}, 2, 1, &out, &out_mask);
        CHECK(out.pixels == std::vector<uint32_t>{0x000000, 0x000060});
    }
}

TEST_CASE("placing keeps the window where the picture is see-through, and clips at its edges") {
    Picture window(3, 2, 0x777777);
    // At x = 2 only the picture's left column fits the window. Its masked upper pixel leaves
    // 0x777777, its unmasked lower one writes black. The right column must be dropped, not
    // wrapped: 0x111111 would otherwise land at the start of the second row.
    place_picture(window, picture(2, 2, {0x000000, 0x111111, 0x000000, 0x222222}), {1, 0, 0, 0}, 2, 0);
    CHECK(window.pixels == std::vector<uint32_t>{0x777777, 0x777777, 0x777777, 0x777777, 0x777777, 0x000000});
}

TEST_CASE("a gauge's see-through black shows what lies beneath it: its parent's face, or the window where nothing is drawn") {
    struct Spot {
        int x, y;
        bool window;     // the window shows through
        uint32_t colour;  // else the gauge's colour there
        const char* what;
    };
    struct Gauge {
        const char* module;
        std::vector<std::pair<uint32_t, double>> settings;
        std::vector<Spot> spots;
    } gauges[] = {
        {"brakecue", {}, {{150, 55, false, 0x181818, "the dark DRAG REQUIRED light's centre: the face"},
                          {150, 173, false, 0x181818, "the dark SPD BRAKE ARMED light's centre: the face"},
                          {0, 228, true, 0, "the face's lower left corner"},
                          {297, 228, true, 0, "the face's lower right corner"}}},
        {"levelwin", {{109, 0}}, {{2, 2, true, 0, "the face's black"},
                                  {60, 150, true, 0, "the face's black below the readout"},
                                  {75, 42, false, 0x000000, "the readout's black box: black"}}},
    };
    const uint32_t window_colour = 0x3366CC;
    for (const Gauge& g : gauges) {
        INFO(g.module);
        panelhost::Panel panel;
        InstalledGauge& host = on_panel(panel, module_path(g.module));
        // Variables are set before the gauge is installed, so its first update already reads them.
        for (const auto& [token, value] : g.settings) host.panel().set_var(token, value);
        host.install(0);
        host.initialize();
        for (int i = 0; i < 2; ++i) host.update(), host.generate(0);
        host.draw();
        const Picture& drawn = host.see_through_picture();
        // Two pixels of bare window surround the picture on each side, hence the + 2 when a spot
        // is looked up in the window but not in seen.
        Picture window(drawn.width + 4, drawn.height + 4, window_colour);
        place_picture(window, drawn, host.see_through_mask(), 2, 2);
        // The same spots are reached by two routes, skipping masked pixels when placing and
        // replacing them here, and both must give the same colour.
        const Picture seen = show_through(drawn, host.see_through_mask(), Backdrop{false, window_colour});
        for (const Spot& s : g.spots) {
            INFO(s.what << " at (" << s.x << ", " << s.y << ")");
            const uint32_t expected = s.window ? window_colour : s.colour;
            CHECK(window.at(s.x + 2, s.y + 2) == expected);
            CHECK(seen.at(s.x, s.y) == expected);
            // The plain picture is opaque: there the image's black stays black.
            if (s.window || s.colour == 0) CHECK(host.picture().at(s.x, s.y) == 0);
        }
        host.kill();
    }
}

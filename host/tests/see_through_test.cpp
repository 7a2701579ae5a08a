// The see-through previews, pixel by pixel: an image whose element's image flags have bit
// 0 set leaves its pure-black pixels undrawn, so what was drawn beneath shows there (a
// dark light shows the face), and the checker backdrop shows only where no image drew;
// text boxes are as drawn. And the sample panel shows its bitmap through the same pixels
// of each gauge.
//   see_through_test PREVIEWS_DIR ARTWORK_DIR
#include <doctest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "test_modules.h"

namespace {

// Read when a test runs: the entry point has the command line by then.
std::string named(const char* name) { return path_named(name) ? path_named(name) : ""; }

struct PngPixels {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

PngPixels read(const std::string& path) {
    PngPixels p;
    int channels;
    unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &channels, 3);
    REQUIRE_MESSAGE(data, "cannot read " << path << ": " << stbi_failure_reason());
    for (int i = 0; i < p.width * p.height; ++i)
        p.pixels.push_back(uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2]);
    stbi_image_free(data);
    return p;
}

std::string hex(uint32_t colour) {
    char text[16];
    snprintf(text, sizeof text, "0x%06X", colour);
    return text;
}

uint32_t checker(int x, int y) { return ((x / 8 + y / 8) & 1) ? 0xC0C0C0 : 0x808080; }

// Where the gauge's records put its images, with their image flags; the first is the
// background at (0, 0).
struct Placed {
    std::string bitmap;
    int x, y;
    bool black_see_through;
};
struct Box {
    int x, y, w, h;
};

// The gauge as the host composes it with see-through black: each pixel is that of the last
// image that draws there, a text box's as drawn, and clear where nothing draws.
struct Composed {
    std::vector<uint32_t> colour;
    std::vector<uint8_t> clear;
};

Composed compose(const PngPixels& drawn, const std::vector<Placed>& images, const std::vector<Box>& text_boxes) {
    const int width = drawn.width, height = drawn.height;
    Composed c{std::vector<uint32_t>(size_t(width) * size_t(height), 0), std::vector<uint8_t>(size_t(width) * size_t(height), 1)};
    auto put = [&](int x, int y, uint32_t colour) {
        c.colour[size_t(y) * size_t(width) + size_t(x)] = colour;
        c.clear[size_t(y) * size_t(width) + size_t(x)] = 0;
    };
    for (const Placed& image : images) {
        const PngPixels p = read(named("artwork") + "/" + image.bitmap + ".bmp");
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (image.x + x < width && image.y + y < height && !(image.black_see_through && p.at(x, y) == 0))
                    put(image.x + x, image.y + y, p.at(x, y));
    }
    for (const Box& b : text_boxes)
        for (int y = b.y; y < b.y + b.h; ++y)
            for (int x = b.x; x < b.x + b.w; ++x) put(x, y, drawn.at(x, y));
    return c;
}

size_t count(const std::vector<uint8_t>& mask) {
    size_t n = 0;
    for (uint8_t m : mask) n += m;
    return n;
}

// The see-through twin of a preview against the composition over the checker board; and
// the pixels named, each against the colour it must show there.
struct Spot {
    int x, y;
    uint32_t colour;
    const char* what;
};

Composed check_preview(const std::string& name, const std::vector<Placed>& images, const std::vector<Box>& text_boxes,
                       const std::vector<Spot>& spots) {
    const PngPixels drawn = read(named("previews") + "/" + name + ".png");
    const PngPixels seen = read(named("previews") + "/" + name + "_see_through.png");
    REQUIRE(seen.width == drawn.width);
    REQUIRE(seen.height == drawn.height);
    const Composed c = compose(drawn, images, text_boxes);
    size_t wrong = 0;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x) {
            const size_t i = size_t(y) * size_t(drawn.width) + size_t(x);
            const uint32_t expected = c.clear[i] ? checker(x, y) : c.colour[i];
            if (seen.at(x, y) != expected && wrong++ < 5)
                FAIL_CHECK(name << "_see_through at (" << x << ", " << y << "): got " << hex(seen.at(x, y)) << ", expected " << hex(expected)
                                << std::string(c.clear[i] ? " (the backdrop)" : " (what is drawn there)"));
        }
    CHECK_MESSAGE(wrong == 0, name << ": " << wrong << " pixels wrong");
    for (const Spot& s : spots)
        CHECK_MESSAGE(seen.at(s.x, s.y) == s.colour, name << "_see_through at (" << s.x << ", " << s.y << "), " << std::string(s.what) << ": got "
                                                          << hex(seen.at(s.x, s.y)) << ", expected " << hex(s.colour));
    return c;
}

// The altitude select: its face (flags 5) and the readout's box at (73, 40), 371 x 64
// (flags 6, drawn on its own black box).
const std::vector<Placed> altitude_images = {{"altitude_face", 0, 0, true}};
const std::vector<Box> readout_box = {{73, 40, 371, 64}};

// The annunciator: its face (flags 1), DRAG REQUIRED at (29, 14) and SPD BRAKE ARMED at
// (12, 133) (both flags 7).
std::vector<Placed> annunciator_images(bool drag_lit, bool armed_lit) {
    return {{"annunciator_face", 0, 0, true},
            {drag_lit ? "drag_required_lit" : "drag_required_dark", 29, 14, true},
            {armed_lit ? "speedbrake_armed_lit" : "speedbrake_armed_dark", 12, 133, true}};
}

}  // namespace

TEST_CASE("the altitude select: black is see-through everywhere but the knob and the readout's box") {
    const std::vector<Spot> spots = {{2, 2, checker(2, 2), "the face's black corner: the backdrop"},
                                     {60, 150, checker(60, 150), "the face's black below the readout: the backdrop"},
                                     {75, 42, 0x000000, "the readout's black box: black"}};
    for (const char* altitude : {"off", "4500", "10000", "35000"}) {
        const Composed c = check_preview(std::string("altitude_") + altitude, altitude_images, readout_box, spots);
        // The knob and the readout's box are all that is left of 528 x 211.
        CHECK_MESSAGE(count(c.clear) > 528 * 211 - 371 * 64 - 80 * 80, "got " << count(c.clear) << " see-through pixels, expected the face but knob and box");
    }
}

TEST_CASE("the annunciator: the two lower corners show the backdrop, a dark light the face beneath it") {
    struct Row {
        const char* name;
        bool drag_lit, armed_lit;
    };
    const Row rows[] = {{"annunciator_dark", false, false}, {"annunciator_armed", false, true}, {"annunciator_drag", true, false}, {"annunciator_both", true, true}};
    const uint32_t face = 0x181818;  // the face's dark grey, beneath both lights
    for (const Row& r : rows) {
        INFO(r.name);
        std::vector<Spot> spots = {{0, 228, checker(0, 228), "the face's lower left corner: the backdrop"},
                                   {297, 228, checker(297, 228), "the face's lower right corner: the backdrop"}};
        if (!r.drag_lit) spots.push_back({150, 55, face, "DRAG REQUIRED's dark centre: the face"});
        if (!r.armed_lit) spots.push_back({150, 173, face, "SPD BRAKE ARMED's dark centre: the face"});
        const Composed c = check_preview(r.name, annunciator_images(r.drag_lit, r.armed_lit), {}, spots);
        CHECK_MESSAGE(count(c.clear) == 30, "got " << count(c.clear) << " see-through pixels, expected the face's 30 black corner pixels");
    }
}

TEST_CASE("the sample panel shows its bitmap through each gauge's see-through black, and the gauge elsewhere") {
    const PngPixels panel = read(named("previews") + "/panel.png");
    const PngPixels background = read(named("artwork") + "/panel_background.bmp");
    REQUIRE(panel.width == 880);
    REQUIRE(panel.height == 264);
    struct Gauge {
        const char* preview;
        int x, y;
        std::vector<Placed> images;
        std::vector<Box> text_boxes;
    };
    const Gauge gauges[] = {{"altitude_35000", 16, 27, altitude_images, readout_box},
                            {"annunciator_armed", 566, 18, annunciator_images(false, true), {}}};
    std::vector<uint8_t> covered(size_t(880) * 264, 0);
    size_t wrong = 0;
    for (const Gauge& g : gauges) {
        const PngPixels drawn = read(named("previews") + "/" + g.preview + ".png");
        const Composed c = compose(drawn, g.images, g.text_boxes);
        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x) {
                const int px = g.x + x, py = g.y + y;
                covered[size_t(py) * 880 + size_t(px)] = 1;
                const size_t i = size_t(y) * size_t(drawn.width) + size_t(x);
                const uint32_t expected = c.clear[i] ? background.at(px, py) : c.colour[i];
                if (panel.at(px, py) != expected && wrong++ < 5)
                    FAIL_CHECK("panel at (" << px << ", " << py << "): got " << hex(panel.at(px, py)) << ", expected " << hex(expected)
                                            << std::string(c.clear[i] ? " (the panel bitmap)" : " (the gauge)"));
            }
    }
    CHECK_MESSAGE(panel.at(566 + 150, 18 + 55) == 0x181818, "the dark DRAG REQUIRED light shows the face, not the panel");
    for (int y = 0; y < 264; ++y)
        for (int x = 0; x < 880; ++x)
            if (!covered[size_t(y) * 880 + size_t(x)] && panel.at(x, y) != background.at(x, y) && wrong++ < 5)
                FAIL_CHECK("panel at (" << x << ", " << y << "), outside the gauges: got " << hex(panel.at(x, y)) << ", expected the bitmap's " << hex(background.at(x, y)));
    CHECK_MESSAGE(wrong == 0, wrong << " pixels wrong");
}

// The see-through previews, pixel by pixel: where an image whose element's image flags
// have bit 0 set is pure black, the picture shows the checker backdrop; everywhere else
// it is the picture drawn without see-through. And the sample panel shows its bitmap
// through the same pixels of each gauge.
//   see_through_test PREVIEWS_DIR ARTWORK_DIR
#include <doctest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#include <stb/stb_image.h>

#include <cstdint>
#include <ios>
#include <string>
#include <vector>

#include "test_modules.h"

namespace {

// Read when a test runs: the entry point has the command line by then.
std::string named(const char* name) { return path_named(name) ? path_named(name) : ""; }

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

Picture read(const std::string& path) {
    Picture p;
    int channels;
    unsigned char* data = stbi_load(path.c_str(), &p.width, &p.height, &channels, 3);
    REQUIRE_MESSAGE(data, "cannot read " << path << ": " << stbi_failure_reason());
    for (int i = 0; i < p.width * p.height; ++i)
        p.pixels.push_back(uint32_t(data[3 * i]) << 16 | uint32_t(data[3 * i + 1]) << 8 | data[3 * i + 2]);
    stbi_image_free(data);
    return p;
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

// Marks the black pixels of each image that asks for see-through, and clears what a
// later image or a text box covers.
std::vector<uint8_t> expected_mask(int width, int height, const std::vector<Placed>& images, const std::vector<Box>& text_boxes) {
    std::vector<uint8_t> mask(size_t(width) * size_t(height), 0);
    for (const Placed& image : images) {
        const Picture p = read(named("artwork") + "/" + image.bitmap + ".bmp");
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x)
                if (image.x + x < width && image.y + y < height)
                    mask[size_t(image.y + y) * size_t(width) + size_t(image.x + x)] = image.black_see_through && p.at(x, y) == 0;
    }
    for (const Box& b : text_boxes)
        for (int y = b.y; y < b.y + b.h; ++y)
            for (int x = b.x; x < b.x + b.w; ++x) mask[size_t(y) * size_t(width) + size_t(x)] = 0;
    return mask;
}

size_t count(const std::vector<uint8_t>& mask) {
    size_t n = 0;
    for (uint8_t m : mask) n += m;
    return n;
}

void check_preview(const std::string& name, const std::vector<uint8_t>& mask) {
    const Picture drawn = read(named("previews") + "/" + name + ".png");
    const Picture seen = read(named("previews") + "/" + name + "_see_through.png");
    REQUIRE(seen.width == drawn.width);
    REQUIRE(seen.height == drawn.height);
    REQUIRE(mask.size() == drawn.pixels.size());
    size_t wrong = 0;
    for (int y = 0; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x) {
            const bool clear = mask[size_t(y) * size_t(drawn.width) + size_t(x)];
            const uint32_t expected = clear ? checker(x, y) : drawn.at(x, y);
            if (clear && drawn.at(x, y) != 0 && wrong++ < 5)
                FAIL_CHECK(name << " at (" << x << ", " << y << "): drawn 0x" << std::hex << drawn.at(x, y) << ", expected black where the image is black");
            if (seen.at(x, y) != expected && wrong++ < 5)
                FAIL_CHECK(name << "_see_through at (" << x << ", " << y << "): got 0x" << std::hex << seen.at(x, y) << ", expected 0x" << expected
                                << (clear ? " (the backdrop)" : " (as drawn)"));
        }
    CHECK_MESSAGE(wrong == 0, name << ": " << wrong << " pixels wrong");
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
    const std::vector<uint8_t> mask = expected_mask(528, 211, altitude_images, readout_box);
    // The knob and the readout's box are all that is left of 528 x 211.
    CHECK_MESSAGE(count(mask) > 528 * 211 - 371 * 64 - 80 * 80, "got " << count(mask) << " see-through pixels, expected the face but knob and box");
    for (const char* altitude : {"off", "4500", "10000", "35000"}) check_preview(std::string("altitude_") + altitude, mask);
}

TEST_CASE("the annunciator: the two lower corners, and a light's whole image while it is dark") {
    struct Row {
        const char* name;
        bool drag_lit, armed_lit;
        size_t see_through;
    };
    const size_t corners = 30, drag_dark = 248 * 83, armed_dark = 278 * 81;
    const Row rows[] = {{"annunciator_dark", false, false, corners + drag_dark + armed_dark},
                        {"annunciator_armed", false, true, corners + drag_dark},
                        {"annunciator_drag", true, false, corners + armed_dark},
                        {"annunciator_both", true, true, corners}};
    for (const Row& r : rows) {
        INFO(r.name);
        const std::vector<uint8_t> mask = expected_mask(298, 229, annunciator_images(r.drag_lit, r.armed_lit), {});
        CHECK_MESSAGE(count(mask) == r.see_through, "got " << count(mask) << " black pixels in see-through images, expected " << r.see_through);
        check_preview(r.name, mask);
    }
}

TEST_CASE("the sample panel shows its bitmap through each gauge's see-through black, and the gauge elsewhere") {
    const Picture panel = read(named("previews") + "/panel.png");
    const Picture background = read(named("artwork") + "/panel_background.bmp");
    REQUIRE(panel.width == 880);
    REQUIRE(panel.height == 264);
    struct Gauge {
        const char* preview;
        int x, y;
        std::vector<uint8_t> mask;
    };
    const Gauge gauges[] = {{"altitude_35000", 16, 27, expected_mask(528, 211, altitude_images, readout_box)},
                            {"annunciator_armed", 566, 18, expected_mask(298, 229, annunciator_images(false, true), {})}};
    std::vector<uint8_t> covered(size_t(880) * 264, 0);
    size_t wrong = 0;
    for (const Gauge& g : gauges) {
        const Picture drawn = read(named("previews") + "/" + g.preview + ".png");
        for (int y = 0; y < drawn.height; ++y)
            for (int x = 0; x < drawn.width; ++x) {
                const int px = g.x + x, py = g.y + y;
                covered[size_t(py) * 880 + size_t(px)] = 1;
                const bool clear = g.mask[size_t(y) * size_t(drawn.width) + size_t(x)];
                const uint32_t expected = clear ? background.at(px, py) : drawn.at(x, y);
                if (panel.at(px, py) != expected && wrong++ < 5)
                    FAIL_CHECK("panel at (" << px << ", " << py << "): got 0x" << std::hex << panel.at(px, py) << ", expected 0x" << expected
                                            << (clear ? " (the panel bitmap)" : " (the gauge)"));
            }
    }
    for (int y = 0; y < 264; ++y)
        for (int x = 0; x < 880; ++x)
            if (!covered[size_t(y) * 880 + size_t(x)] && panel.at(x, y) != background.at(x, y) && wrong++ < 5)
                FAIL_CHECK("panel at (" << x << ", " << y << "), outside the gauges: got 0x" << std::hex << panel.at(x, y) << ", expected the bitmap's 0x" << background.at(x, y));
    CHECK_MESSAGE(wrong == 0, wrong << " pixels wrong");
}

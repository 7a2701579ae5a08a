// A window kept between frames: pictures scaled again only where their source changed, and
// a window drawn again only in the boxes that changed, give exactly what scaling and
// composing everything afresh gives, over random frames of pictures that change, move,
// change size, overlap, leave the window and fail; and the scaling's rounding.
#include <doctest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "window_compose.h"

using namespace panelhost;

namespace {

// A few colours, black among them, so that see-through black, runs and ties all occur.
uint32_t some_colour(std::mt19937& rng) {
    static const uint32_t colours[] = {0x000000, 0x000000, 0xFFFFFF, 0x102030, 0x807F01, 0x010203, 0xFF00FF};
    return rng() % 4 ? colours[rng() % std::size(colours)] : rng() & 0xFFFFFF;
}

// One gauge on the window: its source picture, the size it is shown at, where, and
// whether it shows a placeholder instead.
struct Gauge {
    Picture source;
    std::vector<uint8_t> mask;
    int width = 0, height = 0, x = 0, y = 0;
    bool failed = false;
    ScaledPicture kept;
    Box changed;  // of the source since the last frame; every pixel when unknown
    bool known = false;
};

void new_source(Gauge& g, std::mt19937& rng) {
    g.source = Picture(1 + int(rng() % 40), 1 + int(rng() % 30));
    for (uint32_t& c : g.source.pixels) c = some_colour(rng);
    // Now and then a mask shorter than its picture, or none: the rest is opaque.
    const size_t n = rng() % 6 ? g.source.pixels.size() : rng() % (g.source.pixels.size() + 1);
    g.mask.assign(n, 0);
    for (uint8_t& m : g.mask) m = rng() % 3 ? uint8_t(rng() % 2 * (rng() % 2 ? 1 : 255)) : 0;  // any byte but 0 is set
    g.known = false;
}

void new_size(Gauge& g, std::mt19937& rng) {
    switch (rng() % 4) {
    case 0: g.width = g.source.width, g.height = g.source.height; break;  // unscaled
    case 1: g.width = std::max(1, g.source.width / 4), g.height = std::max(1, g.source.height / 4); break;
    default: g.width = 1 + int(rng() % 50), g.height = 1 + int(rng() % 40);
    }
}

// Draws over a box of the source and says so.
void draw_some(Gauge& g, std::mt19937& rng) {
    const int l = int(rng() % unsigned(g.source.width)), t = int(rng() % unsigned(g.source.height));
    const int r = l + 1 + int(rng() % unsigned(g.source.width - l)), b = t + 1 + int(rng() % unsigned(g.source.height - t));
    for (int v = t; v < b; ++v)
        for (int u = l; u < r; ++u) {
            if (rng() % 3) continue;
            g.source.at(u, v) = some_colour(rng);
            const size_t i = size_t(v) * size_t(g.source.width) + size_t(u);
            if (i < g.mask.size() && rng() % 4 == 0) g.mask[i] ^= 1;  // 255 to 254 stays set
        }
    g.changed = g.known ? joined(g.changed, {l, t, r, b}) : Box{};
}

// The window as the layers' pictures scaled and placed afresh over the backdrop.
Picture afresh(const Picture& backdrop, const std::vector<Gauge>& gauges) {
    Picture window = backdrop;
    for (const Gauge& g : gauges) {
        Picture scaled;
        std::vector<uint8_t> scaled_mask;
        if (g.failed) scaled = Picture(g.width, g.height, 0xFF00FF);
        else scale_picture(g.source, g.mask, g.width, g.height, &scaled, &scaled_mask);
        place_picture(window, scaled, scaled_mask, g.x, g.y);
    }
    return window;
}

}  // namespace

TEST_CASE("a window kept frame by frame equals one scaled and composed afresh") {
    for (unsigned seed = 1; seed <= 60; ++seed) {
        CAPTURE(seed);
        std::mt19937 rng(seed);
        Picture backdrop(20 + int(rng() % 60), 20 + int(rng() % 40));
        for (uint32_t& c : backdrop.pixels) c = rng() & 0xFFFFFF;
        std::vector<Gauge> gauges(1 + rng() % 6);
        for (Gauge& g : gauges) {
            new_source(g, rng);
            new_size(g, rng);
            g.x = int(rng() % unsigned(backdrop.width)) - 10, g.y = int(rng() % unsigned(backdrop.height)) - 10;
        }
        WindowComposer composer;
        Picture window;
        for (int frame = 0; frame < 40; ++frame) {
            CAPTURE(frame);
            for (Gauge& g : gauges) {
                switch (rng() % 12) {
                case 0: new_source(g, rng); break;
                case 1: new_size(g, rng); break;
                case 2: g.x += int(rng() % 21) - 10, g.y += int(rng() % 21) - 10; break;  // and off the window
                case 3: g.failed = !g.failed; break;
                case 4: break;
                default: draw_some(g, rng);
                }
            }
            std::vector<WindowComposer::Layer> layers;
            for (Gauge& g : gauges) {
                Box changed;
                if (g.failed) changed = g.kept.fill(g.width, g.height, 0xFF00FF);
                else changed = g.kept.update(g.source, g.mask, g.width, g.height, g.known ? &g.changed : nullptr);
                g.known = true, g.changed = {};
                layers.push_back({g.x, g.y, &g.kept.picture(), &g.kept.mask(), changed});
            }
            composer.compose(window, backdrop, layers);
            for (const Gauge& g : gauges) {
                if (g.failed) continue;
                Picture scaled;
                std::vector<uint8_t> scaled_mask;
                scale_picture(g.source, g.mask, g.width, g.height, &scaled, &scaled_mask);
                REQUIRE(g.kept.picture().pixels == scaled.pixels);
                REQUIRE(g.kept.mask() == scaled_mask);
            }
            const Picture fresh = afresh(backdrop, gauges);
            REQUIRE(window.width == fresh.width);
            REQUIRE(window.pixels == fresh.pixels);
        }
        // A window other than the one composed last, and one after forget, are composed whole.
        Picture other(backdrop.width, backdrop.height, 0x123456);
        std::vector<WindowComposer::Layer> unchanged;
        for (Gauge& g : gauges) unchanged.push_back({g.x, g.y, &g.kept.picture(), &g.kept.mask(), {}});
        composer.compose(other, backdrop, unchanged);
        CHECK(other.pixels == afresh(backdrop, gauges).pixels);
        std::fill(other.pixels.begin(), other.pixels.end(), 0x654321);
        composer.forget();
        composer.compose(other, backdrop, unchanged);
        CHECK(other.pixels == afresh(backdrop, gauges).pixels);
    }
}

TEST_CASE("scaling rounds each channel's mean to the nearest, halves up, and leaves see-through black out") {
    struct Case {
        std::vector<uint32_t> pixels;  // a row, scaled to one pixel
        std::vector<uint8_t> mask;
        uint32_t shown;
        bool see_through;
    };
    const Case cases[] = {
        {{0x000001, 0x000002}, {}, 0x000002, false},                    // 1.5 up
        {{0x010203, 0x020304}, {}, 0x020304, false},                    // each channel's half up
        {{0x000000, 0x0000FF}, {}, 0x000080, false},                    // opaque black counts
        {{0x000000, 0x0000FF}, {1, 0}, 0x0000FF, false},                // see-through black does not
        {{0x000000, 0x000000, 0x0000FF}, {1, 1, 0}, 0x000000, true},    // more than half see-through
        {{0x000000, 0x0000FF}, {1, 1}, 0x0000FF, false},                // a masked colour is no see-through
        {{0x0A0A0A, 0x0B0B0B, 0x0B0B0B}, {}, 0x0B0B0B, false},          // 10.67 up
        {{0x646464, 0x000000, 0x000000, 0x000000}, {}, 0x191919, false},  // 25 exactly
    };
    for (const Case& c : cases) {
        CAPTURE(c.shown);
        Picture row(int(c.pixels.size()), 1);
        row.pixels = c.pixels;
        Picture out;
        std::vector<uint8_t> out_mask;
        scale_picture(row, c.mask, 1, 1, &out, &out_mask);
        CHECK(out.pixels[0] == c.shown);
        CHECK(bool(out_mask[0]) == c.see_through);
    }
}

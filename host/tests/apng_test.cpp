// The animated-PNG writer, read back independently: the chunks walked and their CRCs
// checked by zlib, the sequence numbers, the frame count and each frame's rectangle,
// each frame's data decoded by stb_image as a PNG of its own, and the frames drawn over
// each other compared pixel for pixel, at the times they show, with the frames given.
#include <doctest.h>

#include <cstring>
#include <numeric>
#include <sstream>
#include <string>

#include "apng_frames.h"
#include "png_file.h"

namespace {

struct Given {
    int change;  // which picture: the same number, the same pixels
    uint16_t num, den;
};

// A picture for each number: most pixels shared, a few moved about by it.
std::vector<uint32_t> picture(int change, int width, int height) {
    std::vector<uint32_t> p(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) p[size_t(y * width + x)] = uint32_t(x * 5 & 0xFF) << 16 | uint32_t(y * 7 & 0xFF) << 8 | uint32_t((x ^ y) & 0xFF);
    switch (change) {
    case 0: break;
    case 1:  // a block inside
        for (int y = height / 4; y < height / 2; ++y)
            for (int x = width / 3; x < width / 2; ++x) p[size_t(y * width + x)] = 0xFF0000;
        break;
    case 2:  // two far corners: the rectangle spans the canvas
        p[0] = 0x123456;
        p.back() = 0x654321;
        break;
    case 3:  // one pixel at the bottom right
        p.back() = 0x00FF00;
        break;
    case 4:  // everything
        for (uint32_t& v : p) v = ~v & 0xFFFFFF;
        break;
    case 5:  // one column on the right edge
        for (int y = 0; y < height; ++y) p[size_t(y * width + width - 1)] = 0x0000FF;
        break;
    }
    return p;
}

}  // namespace

TEST_CASE("animated PNGs: the frames given, at their times, each later one a changed rectangle") {
    const struct {
        const char* what;
        int width, height;
        std::vector<Given> given;
        size_t stored;  // frames in the file
    } cases[] = {
        {"a recording", 64, 48, {{0, 1, 18}, {1, 1, 18}, {1, 1, 18}, {1, 1, 18}, {2, 1, 18}, {3, 1, 18}, {4, 1, 18}, {0, 1, 18}}, 6},
        {"one frame", 20, 10, {{0, 1, 18}}, 1},
        {"a canvas of one pixel", 1, 1, {{0, 1, 18}, {3, 1, 18}, {3, 1, 18}, {4, 1, 18}}, 3},
        {"nothing ever changes", 16, 16, {{0, 3, 18}, {0, 3, 18}, {0, 3, 18}}, 1},
        {"an unchanged frame of another denominator", 16, 16, {{0, 1, 18}, {1, 1, 18}, {1, 1, 25}, {5, 1, 25}}, 4},
        {"delays too long to add up", 16, 16, {{0, 40000, 1}, {0, 40000, 1}, {0, 1, 1}}, 2},
        {"a change at the first frame's edge", 9, 5, {{0, 1, 30}, {5, 2, 30}, {0, 1, 30}}, 3},
    };
    for (const auto& c : cases) {
        INFO(c.what);
        std::ostringstream out(std::ios::binary);
        ApngWriter w(out, c.width, c.height);
        for (const Given& g : c.given) w.add_frame(picture(g.change, c.width, c.height), g.num, g.den);
        CHECK(w.frames() == int(c.stored));
        REQUIRE(w.finish());
        const std::vector<ApngFrame> frames = play(out.str(), c.width, c.height);
        CHECK(frames.size() == c.stored);
        // Times in ticks of a common denominator: each given frame must be on screen, whole,
        // from its start to its end.
        long long unit = 1;
        for (const Given& g : c.given) unit = std::lcm(unit, (long long)g.den);
        for (const ApngFrame& f : frames) unit = std::lcm(unit, (long long)f.den);
        std::vector<long long> starts{0};
        for (const ApngFrame& f : frames) starts.push_back(starts.back() + f.num * (unit / f.den));
        long long t = 0;
        for (size_t i = 0; i < c.given.size(); ++i) {
            const long long end = t + c.given[i].num * (unit / c.given[i].den);
            size_t k = 0;
            while (k + 1 < frames.size() && starts[k + 1] <= t) ++k;
            CHECK_MESSAGE(starts[k + 1] >= end, "given frame " << i << " is cut short by stored frame " << k + 1);
            CHECK_MESSAGE(frames[k].pixels == picture(c.given[i].change, c.width, c.height), "given frame " << i << " differs from stored frame " << k);
            t = end;
        }
        CHECK_MESSAGE(starts.back() == t, "the animation lasts " << starts.back() << " ticks, the frames given " << t);
        // Each later rectangle is the least that holds the change: each of its edges has a
        // changed pixel, or it is the 1x1 of a frame that changes nothing.
        for (size_t k = 1; k < frames.size(); ++k) {
            const ApngFrame& f = frames[k];
            const auto changed = [&](uint32_t x, uint32_t y) {
                const size_t at = size_t(y) * size_t(c.width) + x;
                return frames[k].pixels[at] != frames[k - 1].pixels[at];
            };
            bool any = false, top = false, bottom = false, left = false, right = false;
            for (uint32_t y = f.y; y < f.y + f.height; ++y)
                for (uint32_t x = f.x; x < f.x + f.width; ++x)
                    if (changed(x, y)) {
                        any = true;
                        top |= y == f.y, bottom |= y == f.y + f.height - 1, left |= x == f.x, right |= x == f.x + f.width - 1;
                    }
            if (!any) {
                CHECK_MESSAGE((f.width == 1 && f.height == 1), "frame " << k << " changes nothing in a " << f.width << "x" << f.height);
            } else {
                CHECK_MESSAGE((top && bottom && left && right), "frame " << k << " rect " << f.width << "x" << f.height << "+" << f.x
                                                                          << "+" << f.y << " is larger than its change");
            }
        }
    }
}

TEST_CASE("animated PNG writer: frames of the wrong size, no frame, a failed stream, the top byte") {
    std::ostringstream out(std::ios::binary);
    ApngWriter w(out, 4, 3);
    CHECK_THROWS_AS(w.add_frame(std::vector<uint32_t>(11), 1, 18), std::invalid_argument);
    CHECK_THROWS_AS(w.add_frame(std::vector<uint32_t>(12), 1, 0), std::invalid_argument);
    CHECK_THROWS_AS(w.finish(), std::logic_error);
    CHECK_THROWS_AS(ApngWriter(out, 0, 3), std::invalid_argument);
    // A stream that cannot seek back fails at the end, not silently.
    std::ostringstream broken(std::ios::binary);
    ApngWriter b(broken, 4, 3);
    b.add_frame(std::vector<uint32_t>(12), 1, 18);
    broken.setstate(std::ios::badbit);
    CHECK(!b.finish());
    // The top byte is not part of a pixel: a frame that differs only there changes nothing.
    std::ostringstream top(std::ios::binary);
    ApngWriter t(top, 4, 3);
    t.add_frame(std::vector<uint32_t>(12, 0x123456), 1, 18);
    t.add_frame(std::vector<uint32_t>(12, 0xFF123456), 1, 18);
    CHECK(t.frames() == 1);
}

TEST_CASE("frame delays from the rate and the step") {
    const struct {
        double rate;
        int every;
        uint16_t num, den;
    } cases[] = {
        {18, 1, 1, 18}, {18, 3, 1, 6},      {25, 2, 2, 25},         {18.5, 1, 2, 37}, {30000, 1, 1, 30000},
        {0.001, 1, 1000, 1}, {1e-6, 1, 65535, 1}, {100000, 1, 1, 65535}, {30, 60, 2, 1}, {1 / 0.3, 1, 3, 10},
    };
    for (const auto& c : cases) {
        const ApngDelay d = apng_delay(c.rate, c.every);
        CHECK_MESSAGE((d.num == c.num && d.den == c.den),
                      c.rate << " every " << c.every << ": " << d.num << "/" << d.den << ", expected " << c.num << "/" << c.den);
    }
    // Where no 16-bit fraction is exact, a convergent of it: 355/113 for pi seconds.
    const ApngDelay pi = apng_delay(1 / 3.14159265358979, 1);
    CHECK((pi.num == 355 && pi.den == 113));
    CHECK_THROWS_AS(apng_delay(0, 1), std::invalid_argument);
    CHECK_THROWS_AS(apng_delay(18, 0), std::invalid_argument);
}

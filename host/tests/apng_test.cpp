// The animated-PNG writer, read back independently: the chunks walked and their CRCs
// checked by zlib, the sequence numbers, the frame count and each frame's rectangle,
// each frame's data decoded by stb_image as a PNG of its own, and the frames drawn over
// each other compared pixel for pixel, at the times they show, with the frames given.
#include <doctest.h>
#include <zlib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <cstring>
#include <numeric>
#include <sstream>
#include <string>

#include "png_chunks.h"
#include "png_file.h"

namespace {

void put32(std::string& out, uint32_t v) {
    for (int shift : {24, 16, 8, 0}) out += char(v >> shift);
}

struct Chunk {
    std::string type;
    std::string data;
};

// The file's chunks, CRCs checked by the tests' one chunk reader, with their data as text.
std::vector<Chunk> walk(const std::string& file) {
    std::vector<Chunk> chunks;
    for (PngChunk& c : png_chunks(std::vector<uint8_t>(file.begin(), file.end())))
        chunks.push_back({c.type, std::string(c.data.begin(), c.data.end())});
    return chunks;
}

std::string chunk(const std::string& type, const std::string& data) {
    std::string c;
    put32(c, uint32_t(data.size()));
    c += type + data;
    put32(c, uint32_t(::crc32(0, reinterpret_cast<const uint8_t*>(c.data() + 4), uInt(c.size() - 4))));
    return c;
}

// A frame's zlib data as a PNG of its own, decoded by stb_image.
std::vector<uint32_t> decode(const std::string& zdata, uint32_t width, uint32_t height) {
    std::string ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    const std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr) + chunk("IDAT", zdata) + chunk("IEND", "");
    int w = 0, h = 0, n = 0;
    stbi_uc* rgb = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), int(png.size()), &w, &h, &n, 3);
    REQUIRE_MESSAGE(rgb, "stb_image: " << stbi_failure_reason());
    REQUIRE(uint32_t(w) == width);
    REQUIRE(uint32_t(h) == height);
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    stbi_image_free(rgb);
    return pixels;
}

struct ApngFrame {
    std::vector<uint32_t> pixels;  // the whole canvas, composited
    uint32_t x, y, width, height;
    uint16_t num, den;
};

// The animation as a viewer composes it, each structural rule checked on the way.
std::vector<ApngFrame> play(const std::string& file, int width, int height) {
    const std::vector<Chunk> chunks = walk(file);
    REQUIRE(chunks.size() >= 5);
    REQUIRE(chunks[0].type == "IHDR");
    REQUIRE(chunks[1].type == "acTL");
    CHECK(chunks.back().type == "IEND");
    CHECK(png_be32(reinterpret_cast<const uint8_t*>(chunks[0].data.data())) == uint32_t(width));
    CHECK(png_be32(reinterpret_cast<const uint8_t*>(chunks[0].data.data() + 4)) == uint32_t(height));
    const auto* actl = reinterpret_cast<const uint8_t*>(chunks[1].data.data());
    REQUIRE(chunks[1].data.size() == 8);
    CHECK(png_be32(actl + 4) == 0);  // a loop
    std::vector<ApngFrame> frames;
    std::vector<uint32_t> canvas(size_t(width) * size_t(height), 0);
    uint32_t sequence = 0;
    bool seen_idat = false;
    for (size_t i = 2; i < chunks.size(); ++i) {
        const Chunk& c = chunks[i];
        if (c.type == "IEND") {
            CHECK(i + 1 == chunks.size());
            continue;
        }
        REQUIRE_MESSAGE(c.type == "fcTL", "chunk " << i << " is " << c.type << " where a frame's control should be");
        REQUIRE(c.data.size() == 26);
        const auto* f = reinterpret_cast<const uint8_t*>(c.data.data());
        CHECK_MESSAGE(png_be32(f) == sequence, "fcTL sequence " << png_be32(f) << ", expected " << sequence);
        ++sequence;
        ApngFrame fr{{}, png_be32(f + 12), png_be32(f + 16), png_be32(f + 4), png_be32(f + 8), uint16_t(f[20] << 8 | f[21]), uint16_t(f[22] << 8 | f[23])};
        CHECK(f[24] == 0);  // dispose: none
        CHECK(f[25] == 0);  // blend: source
        REQUIRE_MESSAGE((fr.width >= 1 && fr.height >= 1 && fr.x + fr.width <= uint32_t(width) && fr.y + fr.height <= uint32_t(height)),
                        "frame " << frames.size() << " rect " << fr.width << "x" << fr.height << "+" << fr.x << "+" << fr.y
                                 << " is not inside the canvas");
        if (frames.empty()) CHECK((fr.x == 0 && fr.y == 0 && fr.width == uint32_t(width) && fr.height == uint32_t(height)));
        std::string data;
        for (; i + 1 < chunks.size() && (chunks[i + 1].type == "IDAT" || chunks[i + 1].type == "fdAT"); ++i) {
            const Chunk& d = chunks[i + 1];
            if (frames.empty()) {
                REQUIRE_MESSAGE(d.type == "IDAT", "the first frame is stored as " << d.type);
                seen_idat = true;
                data += d.data;
            } else {
                REQUIRE_MESSAGE(d.type == "fdAT", "frame " << frames.size() << " is stored as " << d.type);
                REQUIRE(d.data.size() > 4);
                const uint32_t s = png_be32(reinterpret_cast<const uint8_t*>(d.data.data()));
                CHECK_MESSAGE(s == sequence, "fdAT sequence " << s << ", expected " << sequence);
                ++sequence;
                data += d.data.substr(4);
            }
        }
        REQUIRE_MESSAGE(!data.empty(), "frame " << frames.size() << " has no data");
        const std::vector<uint32_t> part = decode(data, fr.width, fr.height);
        for (uint32_t y = 0; y < fr.height; ++y)
            for (uint32_t x = 0; x < fr.width; ++x) canvas[(fr.y + y) * uint32_t(width) + fr.x + x] = part[y * fr.width + x];
        fr.pixels = canvas;
        frames.push_back(std::move(fr));
    }
    CHECK(seen_idat);
    CHECK_MESSAGE(png_be32(actl) == frames.size(), "acTL counts " << png_be32(actl) << " frames, the file has " << frames.size());
    // A viewer without animation shows the first frame.
    int w = 0, h = 0, n = 0;
    stbi_uc* rgb = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), int(file.size()), &w, &h, &n, 3);
    REQUIRE(rgb);
    REQUIRE((w == width && h == height));
    for (size_t i = 0; i < frames[0].pixels.size(); ++i)
        REQUIRE((uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2]) == frames[0].pixels[i]);
    stbi_image_free(rgb);
    return frames;
}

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

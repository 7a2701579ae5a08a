// An animated PNG read back as a viewer plays it, independently of its writer: the
// chunks walked and their CRCs checked (png_chunks.h), every structural rule checked on
// the way (acTL first, an fcTL per frame with its sequence number in order, the first
// frame as IDAT and whole, each later one's fdAT inside the canvas), each frame's data
// decoded by stb_image as a PNG of its own and drawn over the frames before, and the
// first frame as a viewer without animation shows it. For the tests of the writer and
// of the command that records with it.
#pragma once

#include <doctest.h>
#include <zlib.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include <cstdint>
#include <string>
#include <vector>

#include "png_chunks.h"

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


}  // namespace

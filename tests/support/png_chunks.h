// A PNG file split into its chunks, each one's CRC checked, for the tests that look at
// what a writer put in the file beside its pixels (decoders, stb_image among them, do
// not check the CRCs).
#pragma once

#include <doctest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct PngChunk {
    std::string type;
    std::vector<uint8_t> data;
};

inline uint32_t png_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The chunks after the signature, in file order; the file must hold whole chunks only.
inline std::vector<PngChunk> png_chunks(const std::vector<uint8_t>& png) {
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    REQUIRE_MESSAGE(png.size() >= 8, "a PNG of ", png.size(), " bytes has no signature");
    REQUIRE_MESSAGE(std::memcmp(png.data(), signature, 8) == 0, "the PNG signature is wrong");
    std::vector<PngChunk> chunks;
    for (size_t at = 8; at < png.size();) {
        REQUIRE_MESSAGE(png.size() - at >= 12, "the chunk at byte ", at, " is cut short");
        const uint32_t length = png_be32(&png[at]);
        REQUIRE_MESSAGE(png.size() - at - 12 >= length, "the chunk at byte ", at, " runs past the file");
        PngChunk c{std::string(reinterpret_cast<const char*>(&png[at + 4]), 4),
                   {png.begin() + long(at + 8), png.begin() + long(at + 8 + length)}};
        const uint32_t stored = png_be32(&png[at + 8 + length]);
        const uint32_t computed = uint32_t(::crc32(0, &png[at + 4], length + 4));
        CHECK_MESSAGE(stored == computed, c.type, " chunk at byte ", at, ": CRC ", stored, ", zlib computes ", computed);
        chunks.push_back(std::move(c));
        at += 12 + length;
    }
    return chunks;
}

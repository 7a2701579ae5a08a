// The PNG writer the host and the artwork share, read back with zlib as an independent
// decoder: the chunks and their checksums, the header, and every pixel after inflating
// and undoing each row's filter, for pictures of the shapes the host writes.
#include <doctest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "png_file.h"

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

std::vector<Chunk> chunks_of(const std::vector<uint8_t>& file) {
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    REQUIRE(file.size() >= 8);
    REQUIRE(memcmp(file.data(), signature, 8) == 0);
    std::vector<Chunk> chunks;
    size_t at = 8;
    while (at < file.size()) {
        REQUIRE(file.size() - at >= 12);
        const uint32_t length = be32(&file[at]);
        REQUIRE(file.size() - at - 12 >= length);
        Chunk c{std::string(reinterpret_cast<const char*>(&file[at + 4]), 4), {}};
        c.data.assign(file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
        const uint32_t stored = be32(&file[at + 8 + length]);
        const uint32_t computed = static_cast<uint32_t>(::crc32(0, &file[at + 4], length + 4));
        CHECK_MESSAGE(stored == computed, c.type << " CRC is " << stored << ", zlib computes " << computed);
        chunks.push_back(std::move(c));
        at += 12 + length;
    }
    return chunks;
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The pixels of an 8-bit RGB PNG, decoded here with zlib's inflate.
std::vector<uint32_t> read_back(const std::vector<uint8_t>& file, int width, int height) {
    const std::vector<Chunk> chunks = chunks_of(file);
    REQUIRE(chunks.size() >= 3);
    REQUIRE(chunks.front().type == "IHDR");
    CHECK(chunks.back().type == "IEND");
    const std::vector<uint8_t>& h = chunks.front().data;
    REQUIRE(h.size() == 13);
    CHECK_MESSAGE(be32(&h[0]) == uint32_t(width), "width " << be32(&h[0]) << ", expected " << width);
    CHECK_MESSAGE(be32(&h[4]) == uint32_t(height), "height " << be32(&h[4]) << ", expected " << height);
    REQUIRE_MESSAGE((h[8] == 8 && h[9] == 2), "bit depth " << int(h[8]) << " colour type " << int(h[9]) << ", expected 8 and 2 (RGB)");
    CHECK(h[12] == 0);  // not interlaced
    std::vector<uint8_t> packed;
    for (const Chunk& c : chunks)
        if (c.type == "IDAT") packed.insert(packed.end(), c.data.begin(), c.data.end());
    const size_t row = 1 + 3 * size_t(width);
    std::vector<uint8_t> raw(row * size_t(height) + 1);
    uLongf raw_size = raw.size();
    REQUIRE(uncompress(raw.data(), &raw_size, packed.data(), packed.size()) == Z_OK);
    REQUIRE(raw_size == row * size_t(height));
    std::vector<uint8_t> previous(3 * size_t(width), 0), current(3 * size_t(width));
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        const uint8_t filter = raw[size_t(y) * row];
        REQUIRE_MESSAGE(filter <= 4, "row " << y << " has filter " << int(filter));
        for (size_t i = 0; i < current.size(); ++i) {
            const int a = i >= 3 ? current[i - 3] : 0, b = previous[i], c = i >= 3 ? previous[i - 3] : 0;
            const int predictor = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2 : paeth(a, b, c);
            current[i] = uint8_t(raw[size_t(y) * row + 1 + i] + predictor);
        }
        for (int x = 0; x < width; ++x)
            pixels.push_back(uint32_t(current[3 * size_t(x)]) << 16 | uint32_t(current[3 * size_t(x) + 1]) << 8 | current[3 * size_t(x) + 2]);
        previous = current;
    }
    return pixels;
}

struct Picture {
    const char* what;
    int width, height;
    uint32_t (*pixel)(int x, int y);
};

const Picture pictures[] = {
    {"a single pixel", 1, 1, [](int, int) { return 0x00123456u; }},
    {"an odd width of few colours, as a gauge face", 13, 7, [](int x, int y) { return (x + y) % 3 ? 0x00FF00FFu : 0x00000000u; }},
    {"a gradient, every row different", 64, 48, [](int x, int y) { return uint32_t(x * 4) << 16 | uint32_t(y * 5) << 8 | uint32_t(x ^ y); }},
    {"noise that does not compress", 301, 211, [](int x, int y) {
         uint32_t v = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
         v ^= v >> 13;
         return (v * 2246822519u) & 0x00FFFFFFu;
     }},
};

}  // namespace

TEST_CASE("every pixel reads back through zlib as written") {
    for (const Picture& p : pictures) {
        INFO(p.what);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) pixels.push_back(p.pixel(x, y));
        const std::vector<uint32_t> got = read_back(png_file(p.width, p.height, pixels), p.width, p.height);
        REQUIRE(got.size() == pixels.size());
        for (size_t i = 0; i < got.size(); ++i)
            if (got[i] != pixels[i]) {
                FAIL_CHECK("pixel " << i % size_t(p.width) << ", " << i / size_t(p.width) << " reads back " << got[i] << ", expected " << pixels[i]);
                break;
            }
    }
}

TEST_CASE("a picture without pixels, or with the wrong count, gives no file") {
    CHECK(png_file(0, 5, {}).empty());
    CHECK(png_file(2, 2, std::vector<uint32_t>(3)).empty());
}

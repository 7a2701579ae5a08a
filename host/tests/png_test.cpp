// The PNG writer the host and the artwork share, read back with stb_image as an
// independent decoder, for pictures of the shapes the host writes: every pixel as
// written, and the file's chunks, their CRCs and its header as the writer promises them
// (8-bit RGB, not interlaced).
#include <doctest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <memory>
#include <string>

#include "png_chunks.h"
#include "png_file.h"

namespace {

// The pixels of the file, decoded to 8-bit RGB by stb_image, as 0x00RRGGBB.
std::vector<uint32_t> read_back(const std::vector<uint8_t>& file, int width, int height) {
    int w = 0, h = 0, channels = 0;
    const std::unique_ptr<uint8_t, void (*)(void*)> rgb(
        stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &channels, 3), stbi_image_free);
    REQUIRE_MESSAGE(rgb != nullptr, "stb_image does not decode the file: ", std::string(stbi_failure_reason()));
    REQUIRE_MESSAGE((w == width && h == height), "size ", w, " x ", h, ", expected ", width, " x ", height);
    CHECK_MESSAGE(channels == 3, "the file holds ", channels, " channels, expected 3 (RGB)");
    std::vector<uint32_t> pixels(size_t(w) * size_t(h));
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* p = rgb.get() + 3 * i;
        pixels[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
    return pixels;
}

// The chunks as the writer lays them out: IHDR first, for 8-bit RGB without interlace;
// image data; IEND last.
void check_chunks(const std::vector<uint8_t>& file, int width, int height) {
    const std::vector<PngChunk> chunks = png_chunks(file);
    REQUIRE(chunks.size() >= 3);
    REQUIRE(chunks.front().type == "IHDR");
    CHECK(chunks.back().type == "IEND");
    CHECK(chunks[1].type == "IDAT");
    const std::vector<uint8_t>& h = chunks.front().data;
    REQUIRE(h.size() == 13);
    CHECK_MESSAGE(png_be32(&h[0]) == uint32_t(width), "IHDR width ", png_be32(&h[0]), ", expected ", width);
    CHECK_MESSAGE(png_be32(&h[4]) == uint32_t(height), "IHDR height ", png_be32(&h[4]), ", expected ", height);
    CHECK_MESSAGE((h[8] == 8 && h[9] == 2), "bit depth ", int(h[8]), " colour type ", int(h[9]),
                  ", expected 8 and 2 (RGB)");
    CHECK_MESSAGE(h[12] == 0, "interlace method ", int(h[12]), ", expected 0 (none)");
}

struct PixelPattern {
    const char* what;
    int width, height;
    uint32_t (*pixel)(int x, int y);
};

const PixelPattern pictures[] = {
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

TEST_CASE("every pixel reads back through stb_image as written, in a file of well-formed chunks") {
    for (const PixelPattern& p : pictures) {
        INFO(p.what);
        std::vector<uint32_t> pixels;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) pixels.push_back(p.pixel(x, y));
        const std::vector<uint8_t> file = png_file(p.width, p.height, pixels);
        check_chunks(file, p.width, p.height);
        const std::vector<uint32_t> got = read_back(file, p.width, p.height);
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

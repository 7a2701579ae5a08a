// panelhost's PNG encoder, read back with zlib: the chunks and their checksums, and the
// pixels after inflating, with and without a palette, and the deflate stream itself.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "png.h"

namespace {

// Encodes pictures and byte strings with panelhost and decodes them with zlib, so the encoder is
// judged by an independent reader. A picture's file is first split into chunks with their
// checksums verified, then its image data is inflated and turned back into pixels for comparison
// with the input. The header chunk's size must be checked between those two steps, since the pixel
// reader takes the colour type from it unchecked. Compression and checksums are also tested on
// their own.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

// Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12 bytes besides
// the data. A 13-byte header chunk starting at 8 puts the next one at 33.
std::vector<Chunk> chunks_of(const std::vector<uint8_t>& file) {
    const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    REQUIRE(file.size() >= 8);
    REQUIRE(memcmp(file.data(), signature, 8) == 0);
    std::vector<Chunk> chunks;
    size_t at = 8;
    while (at < file.size()) {
        REQUIRE(file.size() - at >= 12);
        const uint32_t length = be32(&file[at]);
        // Subtracting on the left, after the check for 12 bytes, can't underflow; adding a corrupt
        // length to the offset could overflow a 32-bit size_t.
        REQUIRE(file.size() - at - 12 >= length);
        Chunk c{std::string(reinterpret_cast<const char*>(&file[at + 4]), 4), {}};
        c.data.assign(file.begin() + long(at + 8), file.begin() + long(at + 8 + length));
        const uint32_t stored = be32(&file[at + 8 + length]);
        // The CRC covers type and data but not the length field, so it starts at + 4 and runs for
        // length + 4 bytes.
        const uint32_t computed = static_cast<uint32_t>(::crc32(0, &file[at + 4], length + 4));
        CHECK_MESSAGE(stored == computed, c.type << " CRC is " << stored << ", zlib computes " << computed);
        chunks.push_back(std::move(c));
        at += 12 + length;
    }
    return chunks;
}

// The pixels a PNG of ours holds, read back with zlib's inflate and the palette.
std::vector<uint32_t> read_back(const std::vector<Chunk>& chunks, int width, int height) {
    const bool indexed = chunks[0].data[9] == 3;
    // A palette chunk shifts the image data from position 1 to 2. The exact chunk count below also
    // means the image data must be in a single IDAT.
    const size_t idat = indexed ? 2 : 1;
    REQUIRE(chunks.size() == idat + 2);
    CHECK(chunks[idat].type == "IDAT");
    CHECK(chunks[idat + 1].type == "IEND");
    if (indexed) REQUIRE(chunks[1].type == "PLTE");
    // Each row is a filter byte followed by one index or three samples per pixel: 299 bytes for
    // 298 indexed pixels, 1801 for 600 truecolour ones.
    const size_t row = 1 + (indexed ? 1 : 3) * size_t(width);
    // The spare byte lets a stream that is one byte too long inflate, so that the size check
    // reports it.
    std::vector<uint8_t> raw(row * size_t(height) + 1);
    uLongf raw_size = raw.size();
    REQUIRE(uncompress(raw.data(), &raw_size, chunks[idat].data.data(), chunks[idat].data.size()) == Z_OK);
    REQUIRE(raw_size == row * size_t(height));
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        // Filter 0 means the bytes are stored as they are; the loop below undoes no other filter.
        CHECK_MESSAGE(raw[size_t(y) * row] == 0, "row " << y << " has filter " << int(raw[size_t(y) * row]));
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &raw[size_t(y) * row + 1 + (indexed ? 1 : 3) * size_t(x)];
            if (indexed) {
                // Index 14 needs palette bytes 42 to 44, so a palette of 45 bytes is just long
                // enough.
                REQUIRE(3 * size_t(*p) + 3 <= chunks[1].data.size());
                p = &chunks[1].data[3 * size_t(*p)];
            }
            pixels.push_back(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    }
    return pixels;
}

}  // namespace

TEST_CASE("pictures read back through zlib as they were written, with a palette where 256 colours suffice") {
    struct Case {
        int width, height;
        uint32_t colours;  // 0: every pixel its own
        bool indexed;
    };
    // The pair with 256 and 257 colours straddles the palette's limit. Six pixels each of their
    // own colour still fit a palette, while 21845 by 1 in truecolour makes 1 + 3 * 21845 = 65536
    // raw bytes.
    const Case cases[] = {{1, 1, 1, true},        {3, 2, 0, true},         {298, 229, 15, true},
                          {528, 211, 256, true},  {528, 211, 257, false},  {21845, 1, 0, false},
                          {7281, 3, 0, false},    {1, 21846, 2, true},     {600, 300, 0, false}};
    for (const Case& c : cases) {
        CAPTURE(c.width);
        CAPTURE(c.height);
        CAPTURE(c.colours);
        std::vector<uint32_t> pixels(size_t(c.width) * size_t(c.height));
        for (size_t i = 0; i < pixels.size(); ++i) {
            const uint32_t n = c.colours ? static_cast<uint32_t>(i % c.colours) : static_cast<uint32_t>(i);
            // Multiplying by an odd number and keeping 24 bits maps different n below 2^24 to
            // different colours, so a row has exactly as many colours as it claims.
            pixels[i] = (n * 2654435761u) & 0xFFFFFF;
        }
        const auto chunks = chunks_of(panelhost::encode_png(c.width, c.height, pixels));
        REQUIRE(chunks.size() >= 3);
        CHECK(chunks[0].type == "IHDR");
        REQUIRE(chunks[0].data.size() == 13);
        CHECK(be32(&chunks[0].data[0]) == uint32_t(c.width));
        CHECK(be32(&chunks[0].data[4]) == uint32_t(c.height));
        CHECK(chunks[0].data[8] == 8);                      // bits per sample
        CHECK(chunks[0].data[9] == (c.indexed ? 3 : 2));  // palette or truecolour
        const std::vector<uint32_t> got = read_back(chunks, c.width, c.height);
        int wrong = 0;
        for (size_t i = 0; i < got.size(); ++i) wrong += got[i] != pixels[i];
        CHECK_MESSAGE(wrong == 0, wrong << " pixels read back wrong");
    }
}

TEST_CASE("deflated data inflates to itself: runs, repeats far back, and noise") {
    std::vector<std::vector<uint8_t>> inputs;
    inputs.push_back({});
    inputs.push_back({42});
    inputs.push_back(std::vector<uint8_t>(100000, 0));  // runs longer than the longest match
    std::vector<uint8_t> noise(70000);
    uint32_t state = 12345;
    // The fixed starting state makes the noise the same on every run, so a failure can be
    // repeated.
    for (uint8_t& b : noise) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
    inputs.push_back(noise);
    std::vector<uint8_t> far = noise;
    far.resize(32768 + 300);
    std::copy(far.begin(), far.begin() + 300, far.begin() + 32768);  // a repeat exactly one window back
    inputs.push_back(far);
    std::vector<uint8_t> text;
    for (int i = 0; i < 5000; ++i) text.insert(text.end(), {'S', 'E', 'T', uint8_t('0' + i % 10), '0', '0'});
    inputs.push_back(text);
    for (size_t n = 0; n < inputs.size(); ++n) {
        CAPTURE(n);
        const std::vector<uint8_t> packed = panelhost::zlib_compress(inputs[n]);
        // One byte more than expected keeps the buffer non-empty for the empty input and exposes
        // output that is too long.
        std::vector<uint8_t> unpacked(inputs[n].size() + 1);
        uLongf size = unpacked.size();
        REQUIRE(uncompress(unpacked.data(), &size, packed.data(), packed.size()) == Z_OK);
        unpacked.resize(size);
        CHECK(unpacked == inputs[n]);
        // Index 2 is the run of zeros, so inputs added before it would move this size check to
        // other data.
        if (n == 2) CHECK_MESSAGE(packed.size() < 1000, "100000 zero bytes deflated to " << packed.size());
    }
}

TEST_CASE("the checksums agree with zlib's") {
    std::vector<uint8_t> data(200000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 7919) >> 3);
    for (size_t n : {size_t(0), size_t(1), size_t(5552), size_t(5553), data.size()}) {
        CAPTURE(n);
        CHECK(panelhost::crc32(data.data(), n) == ::crc32(0, data.data(), uInt(n)));
        // zlib takes the running checksum as its first argument: a new CRC-32 starts at 0, a new
        // Adler-32 at 1. These are also the results for n = 0.
        CHECK(panelhost::adler32(data.data(), n) == ::adler32(1, data.data(), uInt(n)));
    }
}

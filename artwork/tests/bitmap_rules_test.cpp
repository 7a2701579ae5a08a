// The generator's palette rule and its two file forms, which the modules' resources do
// not show: an off-scale colour must stop the build, and the PNG must hold the same
// picture as the DIB.
#include <doctest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "bitmap.h"
#include "byte_reader.h"
#include "png_chunks.h"

namespace {

// A 5 x 3 picture: odd width, so DIB rows carry fill bytes.
ArtImage sample_picture() {
    // Each channel is on the scale (165 is 20 * 8 + 5), so art_palette accepts the picture. The
    // two marked pixels sit off centre, so a picture flipped either way would not match.
    ArtImage image(5, 3, art_grey(0));
    image.at(4, 0) = art_white;
    image.at(1, 2) = art_rgb(255, 165, 8);
    return image;
}

}  // namespace

TEST_CASE("the palette takes only colours on the 32-step scale") {
    for (unsigned v = 0; v < 32; ++v) {
        const unsigned step = v * 8 + v / 4;
        CHECK_MESSAGE(art_on_scale(art_rgb(step, step, step)), "step ", step, " is refused");
        // Neighbouring steps lie at least 8 apart, so step + 1 is never a step itself. 255 is left
        // out because 256 would carry out of the red byte.
        if (step < 255) CHECK_MESSAGE(!art_on_scale(art_rgb(step + 1, step, step)), "red ", step + 1, " is taken");
    }
    // One fault each: green one below a step, green one above, blue one below, and a set top byte
    // over black.
    for (ArtColour off : {art_rgb(255, 164, 8), art_rgb(24, 25, 24), art_rgb(24, 24, 23), 0x01000000u})
        CHECK_MESSAGE(!art_on_scale(off), "off-scale colour ", off, " is taken");

    // Off-scale colours can come in by a pixel or by the extra list; both ways must throw and name
    // the colour.
    ArtImage image = sample_picture();
    image.at(2, 1) = art_rgb(255, 164, 8);
    CHECK_THROWS_WITH_AS(art_palette(image, {}), "colour (255, 164, 8) is off the 32-step scale", std::runtime_error);
    CHECK_THROWS_WITH_AS(art_palette(sample_picture(), {art_rgb(1, 0, 0)}), "colour (1, 0, 0) is off the 32-step scale",
                         std::runtime_error);
}

TEST_CASE("a picture with more colours than the palette holds, or outside it, is refused") {
    // 32 reds by 32 greens give 1024 different colours, all on the scale, so only the count can be
    // the reason for the refusal.
    ArtImage many(32, 32, 0);
    for (int i = 0; i < 32 * 32; ++i) {
        const unsigned r = unsigned(i) % 32, g = unsigned(i) / 32;
        many.pixels[size_t(i)] = art_rgb(r * 8 + r / 4, g * 8 + g / 4, 0);
    }
    CHECK_THROWS_AS(art_palette(many, {}), std::runtime_error);
    // Pixel (0, 0) is black and is looked up first, so it is the colour named.
    CHECK_THROWS_WITH_AS(art_indexed(sample_picture(), std::vector<ArtColour>(256, art_white)),
                         "colour (0, 0, 0) is not in the palette", std::runtime_error);
}

TEST_CASE("the .bmp file is a file header before the very DIB the resource gets") {
    const ArtIndexed bitmap = art_indexed(sample_picture(), art_palette(sample_picture(), {}));
    const std::vector<uint8_t> dib = art_dib(bitmap);
    const std::vector<uint8_t> file = art_bmp_file(bitmap);
    // Required, not just checked, because the comparison at the end reads dib.size() bytes from
    // offset 14.
    REQUIRE_EQ(file.size(), 14 + dib.size());
    CHECK_EQ(std::string(file.begin(), file.begin() + 2), "BM");
    CHECK_EQ(ByteReader(file).u32(2), file.size());
    CHECK_EQ(ByteReader(file).u32(6), 0u);
    CHECK_EQ(ByteReader(file).u32(10), 14u + 40 + 1024);
    CHECK(std::equal(dib.begin(), dib.end(), file.begin() + 14));
}

TEST_CASE("the PNG shows each index's palette colour") {
    const ArtIndexed bitmap = art_indexed(sample_picture(), art_palette(sample_picture(), {}));
    const std::vector<PngChunk> chunks = png_chunks(art_png_file(bitmap));
    REQUIRE_EQ(chunks.size(), 3u);
    CHECK_EQ(chunks[0].type, "IHDR");
    CHECK_EQ(chunks[1].type, "IDAT");
    CHECK_EQ(chunks[2].type, "IEND");
    REQUIRE_EQ(chunks[0].data.size(), 13u);
    CHECK_EQ(png_be32(&chunks[0].data[0]), 5u);
    CHECK_EQ(png_be32(&chunks[0].data[4]), 3u);
    CHECK_EQ(chunks[0].data[8], 8);  // bits per channel
    CHECK_EQ(chunks[0].data[9], 2);  // RGB

    // Rows of filter byte and RGB; one row of 1 + 15 bytes each.
    std::vector<uint8_t> rows(3 * 16);
    // uncompress takes the buffer's capacity in size and leaves the unpacked length there, so the
    // next check catches a short picture.
    uLongf size = uLongf(rows.size());
    REQUIRE_EQ(uncompress(rows.data(), &size, chunks[1].data.data(), uLong(chunks[1].data.size())), Z_OK);
    REQUIRE_EQ(size, rows.size());
    // PNG filters treat the row above the first one as zeros.
    std::vector<uint8_t> above(15, 0);
    for (int y = 0; y < 3; ++y) {
        const uint8_t filter = rows[size_t(y) * 16];
        // The writer may pick any of the five PNG filters for each row, so the test undoes
        // whichever it finds.
        REQUIRE_MESSAGE(filter <= 4, "row ", y, " has filter ", int(filter));
        std::vector<uint8_t> row(15);
        for (size_t i = 0; i < 15; ++i) {
            // a is the same channel of the pixel to the left, three bytes back, b the byte above
            // and c the one above left. Left of the first pixel counts as zero.
            const int a = i >= 3 ? row[i - 3] : 0, b = above[i], c = i >= 3 ? above[i - 3] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Filters 0 to 4 are none, left, above, average and Paeth. Paeth takes whichever of a,
            // b and c is nearest to p, with ties settled in that order. The average is formed in
            // int, so a + b is not cut to a byte before halving.
            const int predictor = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2
                                : pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            // Filter arithmetic is modulo 256, which the cast supplies: 250 + 10 becomes 4.
            row[i] = uint8_t(rows[size_t(y) * 16 + 1 + i] + predictor);
        }
        for (int x = 0; x < 5; ++x) {
            const ArtColour got = art_rgb(row[size_t(x) * 3], row[size_t(x) * 3 + 1], row[size_t(x) * 3 + 2]);
            const ArtColour expected = bitmap.palette[bitmap.indices[size_t(y) * 5 + size_t(x)]];
            CHECK_MESSAGE(got == expected, "pixel (", x, ", ", y, ") is ", got, ", expected ", expected);
        }
        // The next row is predicted from these restored bytes, not from the filtered ones.
        above = row;
    }
}

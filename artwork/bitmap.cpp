// Palette rule and DIB writing shared by every picture of the generator.
#include "bitmap.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "png_file.h"

namespace {

// Makes the readable form for the error texts of art_palette and art_indexed. Shifts bind tighter
// than &, so c >> 16 & 0xFF is the red byte. The top byte is not shown: 0x01000000 prints as (0,
// 0, 0).
std::string colour_name(ArtColour c) {
    char text[32];
    std::snprintf(text, sizeof text, "(%u, %u, %u)", c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
    return text;
}

// Low byte first, as DIB and BMP fields are stored, whatever the byte order of the machine running
// the generator.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

constexpr uint32_t info_header_size = 40;
// Counts 256 entries of four bytes, so the row offset in art_bmp_file holds only for a palette of
// exactly 256 entries, the length art_palette returns.
constexpr uint32_t palette_size = 256 * 4;

// Rounds a row up to a multiple of four bytes: width 5 gives 8, width 8 stays 8.
uint32_t row_stride(int width) { return (uint32_t(width) + 3) & ~3u; }

}  // namespace

bool art_on_scale(ArtColour colour) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned channel = colour >> shift & 0xFF;
        // Dividing by 8 recovers the step, and the formula must then give the channel back: 165
        // gives step 20 and 160 + 5 = 165, while 164 also gives step 20 and fails.
        const unsigned v = channel / 8;
        if (v * 8 + v / 4 != channel) return false;
    }
    // The loop sees only the low three bytes, so a value with its top byte set has to be refused
    // here.
    return colour <= 0xFFFFFF;
}

std::vector<ArtColour> art_palette(const ArtImage& image, const std::vector<ArtColour>& extra) {
    std::vector<ArtColour> colours = extra;
    colours.insert(colours.end(), image.pixels.begin(), image.pixels.end());
    // std::unique drops only neighbouring repeats, so the sort must come first.
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    for (ArtColour c : colours)
        if (!art_on_scale(c)) throw std::runtime_error("colour " + colour_name(c) + " is off the 32-step scale");
    // Must precede the resize, which would silently cut a longer list to 256.
    if (colours.size() > 256) throw std::runtime_error("more than 256 colours in one picture");
    colours.resize(256, art_white);
    return colours;
}

ArtIndexed art_indexed(const ArtImage& image, const std::vector<ArtColour>& palette) {
    ArtIndexed out{image.width, image.height, palette, {}};
    out.indices.reserve(image.pixels.size());
    for (ArtColour c : image.pixels) {
        // Takes the first match, so white gets its lowest entry although the fill repeats it. The
        // index fits a byte as long as the palette has no more than 256 entries.
        const auto found = std::find(palette.begin(), palette.end(), c);
        if (found == palette.end()) throw std::runtime_error("colour " + colour_name(c) + " is not in the palette");
        out.indices.push_back(uint8_t(found - palette.begin()));
    }
    return out;
}

std::vector<uint8_t> art_dib(const ArtIndexed& bitmap) {
    const uint32_t stride = row_stride(bitmap.width);
    std::vector<uint8_t> out;
    put32(out, info_header_size);
    put32(out, uint32_t(bitmap.width));
    put32(out, uint32_t(bitmap.height));  // positive: bottom-up
    put16(out, 1);                        // planes
    put16(out, 8);                        // bits per pixel
    put32(out, 0);                        // BI_RGB
    put32(out, stride * uint32_t(bitmap.height));
    put32(out, 0);  // resolution, both ways
    put32(out, 0);
    put32(out, 256);                                   // colours used
    put32(out, 256);                                   // colours important
    for (ArtColour c : bitmap.palette) put32(out, c);  // blue, green, red, 0
    for (int y = bitmap.height - 1; y >= 0; --y) {
        const auto row = bitmap.indices.begin() + ptrdiff_t(y) * bitmap.width;
        out.insert(out.end(), row, row + bitmap.width);
        // Fill bytes up to the stride: three for a row five pixels wide.
        out.resize(out.size() + stride - uint32_t(bitmap.width), 0);
    }
    return out;
}

std::vector<uint8_t> art_bmp_file(const ArtIndexed& bitmap) {
    const std::vector<uint8_t> dib = art_dib(bitmap);
    std::vector<uint8_t> out = {'B', 'M'};
    put32(out, uint32_t(14 + dib.size()));
    put32(out, 0);
    put32(out, 14 + info_header_size + palette_size);  // where the rows start
    out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

std::vector<uint8_t> art_png_file(const ArtIndexed& bitmap) {
    std::vector<uint32_t> pixels;
    pixels.reserve(bitmap.indices.size());
    for (uint8_t index : bitmap.indices) pixels.push_back(bitmap.palette[index]);
    return png_file(bitmap.width, bitmap.height, pixels);
}

void art_write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the condition so that the file is closed after a short write too.
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

// Palette rule, DIB and PNG writing shared by every picture of the generator.
#include "bitmap.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

std::string colour_name(ArtColour c) {
    char text[32];
    std::snprintf(text, sizeof text, "(%u, %u, %u)", c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
    return text;
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void put32_be(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

constexpr uint32_t info_header_size = 40;
constexpr uint32_t palette_size = 256 * 4;

uint32_t row_stride(int width) { return (uint32_t(width) + 3) & ~3u; }

void png_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32_be(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32_be(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

}  // namespace

bool art_on_scale(ArtColour colour) {
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned channel = colour >> shift & 0xFF;
        const unsigned v = channel / 8;
        if (v * 8 + v / 4 != channel) return false;
    }
    return colour <= 0xFFFFFF;
}

std::vector<ArtColour> art_palette(const ArtImage& image, const std::vector<ArtColour>& extra) {
    std::vector<ArtColour> colours = extra;
    colours.insert(colours.end(), image.pixels.begin(), image.pixels.end());
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    for (ArtColour c : colours)
        if (!art_on_scale(c)) throw std::runtime_error("colour " + colour_name(c) + " is off the 32-step scale");
    if (colours.size() > 256) throw std::runtime_error("more than 256 colours in one picture");
    colours.resize(256, art_white);
    return colours;
}

ArtIndexed art_indexed(const ArtImage& image, const std::vector<ArtColour>& palette) {
    ArtIndexed out{image.width, image.height, palette, {}};
    out.indices.reserve(image.pixels.size());
    for (ArtColour c : image.pixels) {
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
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    put32_be(header, uint32_t(bitmap.width));
    put32_be(header, uint32_t(bitmap.height));
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8-bit palette indices, no interlace
    png_chunk(out, "IHDR", header);

    std::vector<uint8_t> palette;
    for (ArtColour c : bitmap.palette) palette.insert(palette.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    png_chunk(out, "PLTE", palette);

    std::vector<uint8_t> rows;
    for (int y = 0; y < bitmap.height; ++y) {
        rows.push_back(0);  // no filter
        const auto row = bitmap.indices.begin() + ptrdiff_t(y) * bitmap.width;
        rows.insert(rows.end(), row, row + bitmap.width);
    }
    uLongf packed_size = compressBound(uLong(rows.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, rows.data(), uLong(rows.size()), 9) != Z_OK)
        throw std::runtime_error("zlib could not compress the PNG rows");
    packed.resize(packed_size);
    png_chunk(out, "IDAT", packed);
    png_chunk(out, "IEND", {});
    return out;
}

void art_write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) throw std::runtime_error("cannot write " + path);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path);
}

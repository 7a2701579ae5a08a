// Pictures as the gauges' resources hold them: 8-bit bottom-up DIBs, each with its own
// 256-entry palette of the picture's colours in ascending 0x00RRGGBB order, then white.
// Drawing happens in full colour; art_indexed() turns a picture into palette indices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using ArtColour = uint32_t;  // 0x00RRGGBB

constexpr ArtColour art_rgb(unsigned r, unsigned g, unsigned b) { return r << 16 | g << 8 | b; }
constexpr ArtColour art_grey(unsigned v) { return art_rgb(v, v, v); }
constexpr ArtColour art_white = art_grey(255);

struct ArtImage {
    int width;
    int height;
    std::vector<ArtColour> pixels;  // top row first

    ArtImage(int w, int h, ArtColour fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    ArtColour& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    ArtColour at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

struct ArtIndexed {
    int width;
    int height;
    std::vector<ArtColour> palette;  // 256 entries
    std::vector<uint8_t> indices;    // top row first
};

// True where every channel is one of the 32 steps v * 8 + v / 4 that the palettes use.
bool art_on_scale(ArtColour colour);

// The picture's colours and the extra ones (palette entries no pixel shows), each once,
// ascending, then white. Throws std::runtime_error naming the first colour off the
// scale, or when more than 256 colours are asked for.
std::vector<ArtColour> art_palette(const ArtImage& image, const std::vector<ArtColour>& extra);

// Indexes the picture through a palette; throws if a pixel's colour is not in it.
ArtIndexed art_indexed(const ArtImage& image, const std::vector<ArtColour>& palette);

// BITMAPINFOHEADER, palette and rows, as a bitmap resource holds them.
std::vector<uint8_t> art_dib(const ArtIndexed& bitmap);

// The same behind a BITMAPFILEHEADER: a .bmp file.
std::vector<uint8_t> art_bmp_file(const ArtIndexed& bitmap);

// A PNG of the same picture, for looking at, by the writer the host uses too.
std::vector<uint8_t> art_png_file(const ArtIndexed& bitmap);

void art_write_file(const std::string& path, const std::vector<uint8_t>& bytes);

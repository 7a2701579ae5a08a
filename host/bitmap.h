// Drawing.
// Pictures: what the host composes, and the bitmap resources it is composed of.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace panelhost {

// A composed picture of the gauge: pixels 0x00RRGGBB, top row first.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    Picture() = default;
    Picture(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * size_t(h), fill) {}
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    uint32_t& at(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Pixels [left, right) x [top, bottom) of a picture.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return left >= right || top >= bottom; }
    bool operator==(const Box&) const = default;
};
// The box around both (either where the other is empty), and the part they share.
inline Box joined(const Box& a, const Box& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
inline Box crossed(const Box& a, const Box& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// The largest bitmap the host takes, each way.
inline constexpr int max_bitmap_side = 8192;

// Empty when the bytes hold a bitmap the host can draw (BITMAPINFOHEADER, palette,
// pixels; 1, 4, 8, 24 or 32 bits, uncompressed, at most 8192 pixels each way, every
// row inside the bytes); otherwise what is wrong with it. Nothing is allocated first.
std::string dib_problem(const uint8_t* dib, size_t size);

// Decodes such a bitmap into a picture. False for anything else.
bool decode_dib(const std::vector<uint8_t>& dib, Picture* out);

}  // namespace panelhost

// Reading the built modules' resources and records back through Windows, as the host
// does: each module is loaded from the path its name is given on the command line.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host_records.h"

// The module of the gauge folder named, loaded once.
HMODULE gauge_module(const char* name);
// The one module a gauge's own artwork test is given.
HMODULE gauge_under_test();

// A resource's bytes, or nothing if the module has no such resource in U.S. English.
std::vector<uint8_t> resource_bytes(HMODULE module, const char* type, WORD id);

constexpr uint32_t rgb(unsigned r, unsigned g, unsigned b) { return r << 16 | g << 8 | b; }
constexpr uint32_t grey(unsigned v) { return rgb(v, v, v); }
constexpr uint32_t white = grey(255);
std::string colour_text(uint32_t colour);  // "(r, g, b)"

// A bitmap resource: header, palette and rows as stored.
struct Dib {
    std::vector<uint8_t> bytes;
    BITMAPINFOHEADER header;

    int width() const { return header.biWidth; }
    int height() const { return header.biHeight; }
    int stride() const { return (header.biWidth + 3) & ~3; }
    const RGBQUAD& entry(int i) const;
    uint32_t palette(int i) const;  // 0x00RRGGBB
    // Rows are stored bottom-up; y counts from the top as the picture is drawn.
    const uint8_t* row(int y) const;
    uint8_t index(int x, int y) const { return row(y)[x]; }
    uint32_t colour(int x, int y) const { return palette(index(x, y)); }
};

Dib load_bitmap(HMODULE module, WORD id);

// The bitmap's size and its palette as a gauge's artwork test tables them: the picture's
// colours, ascending; the rest of the 256 entries must be white.
void check_bitmap_table(HMODULE module, WORD id, int width, int height, const std::vector<uint32_t>& palette);

// Where a rule fails over a rectangle (inclusive): "pixel (x, y) is ..., expected ...",
// and how many pixels more, or "" where every pixel keeps it.
template <typename Rule>
std::string first_miss(const Dib& dib, int x0, int y0, int x1, int y1, Rule expected_at) {
    std::string first;
    int misses = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const std::string expected = expected_at(x, y, dib.colour(x, y));
            if (expected.empty()) continue;
            if (misses++ == 0)
                first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                        colour_text(dib.colour(x, y)) + ", expected " + expected;
        }
    if (misses > 1) first += " (and " + std::to_string(misses - 1) + " more)";
    return first;
}

// The same for one colour throughout the rectangle.
std::string first_miss(const Dib& dib, int x0, int y0, int x1, int y1, uint32_t colour);

// How many pixels of the rectangle (the whole picture by default) show the colour.
int pixels_of(const Dib& dib, uint32_t colour, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1);

GAUGEHDR* gauge_header(HMODULE module);

// Drawing.
// Putting gauge pictures where the simulator shows them: pure black see-through over a
// backdrop or a panel bitmap, and gauges scaled to the width a panel.cfg line gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "panel_host.h"

namespace panelhost {

// What shows through a see-through pixel of a lone gauge: one colour, or a grey checker
// board of 8-pixel squares that no gauge colour is mistaken for.
struct Backdrop {
    bool checker = true;
    uint32_t colour = 0;
    uint32_t at(int x, int y) const { return checker ? (((x / 8 + y / 8) & 1) ? 0x00C0C0C0 : 0x00808080) : colour; }
};

// "checker", "#RRGGBB" or "RRGGBB"; false for anything else.
bool parse_backdrop(const std::string& text, Backdrop* out);

// The picture with the backdrop where the mask is set and the pixel is still black (an
// overlay's outlines drawn over a see-through pixel stay visible).
Picture show_through(const Picture& picture, const std::vector<uint8_t>& mask, const Backdrop& backdrop);

// A picture and its see-through mask scaled to width x height by area averaging: each new
// pixel is the mean of the old pixels it covers, weighted by how much of each it covers,
// counting only the pixels that are not see-through; it is see-through itself where more
// than half of what it covers is.
void scale_picture(const Picture& picture, const std::vector<uint8_t>& mask, int width, int height, Picture* out,
                   std::vector<uint8_t>* out_mask);

// Copies the picture onto the window with its top-left corner at (x, y), leaving the
// window as it is where the mask is set and outside the window.
void place_picture(Picture& window, const Picture& picture, const std::vector<uint8_t>& mask, int x, int y);

}  // namespace panelhost

namespace panelhost {

// One panel line's gauge as a window shows it: the line's box and, between compositions,
// the gauge's picture as scaled to it, made again only after the gauge has drawn again.
struct PlacedGauge {
    const InstalledGauge* gauge = nullptr;  // null, or failed: a magenta placeholder
    int x = 0, y = 0;
    int width = 0, height = 0;  // the line's; 0: the picture's width, the height keeping its proportions
    // Filled by compose_window: the box as drawn.
    int drawn_width = 0, drawn_height = 0;
    bool placeholder = false;
    long long scaled_from = -1;  // the gauge's drawn_count the scaled picture is of
    // The gauge, its picture_version and its size the scaled picture was made of.
    const InstalledGauge* scaled_of = nullptr;
    long long scaled_version = -1;
    int scaled_source_width = 0, scaled_source_height = 0;
    Picture scaled;
    std::vector<uint8_t> scaled_mask;
};

// The window: the backdrop (its bitmap, scaled to it, or a neutral fill), then each gauge
// in order, scaled to its box, with see-through black; a placeholder where a gauge is
// missing, failed or drew nothing (100 wide without a line width, as tall as wide
// without a line height). Cheap each frame: only a gauge that drew since is scaled again.
void compose_window(Picture& window, const Picture& backdrop, std::vector<PlacedGauge>& gauges);

}  // namespace panelhost

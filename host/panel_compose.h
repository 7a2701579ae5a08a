// Drawing.
// Putting gauge pictures where the simulator shows them: pure black see-through over a
// backdrop or a panel bitmap, and gauges scaled to the width a panel.cfg line gives.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "panel_host.h"
#include "window_compose.h"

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
    // The gauge and its picture_version the scaled picture was made of.
    const InstalledGauge* scaled_of = nullptr;
    long long scaled_version = -1;
    ScaledPicture scaled;  // or the placeholder
    Box changed;           // of the scaled picture, by this composition
};

// The window: the backdrop (its bitmap, scaled to it, or a neutral fill), then each gauge
// in order, scaled to its box, with see-through black; a placeholder where a gauge is
// missing, failed or drew nothing (100 wide without a line width, as tall as wide
// without a line height). Cheap each frame: only a gauge that drew since is scaled again,
// only where it drew something new. Given the composer that composed the window last
// (and the window as it left it), only the boxes that changed are drawn again.
void compose_window(Picture& window, const Picture& backdrop, std::vector<PlacedGauge>& gauges, WindowComposer* kept = nullptr);

}  // namespace panelhost

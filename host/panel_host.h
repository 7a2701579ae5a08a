// The host stand-in: a small panel system of our own that loads gauge modules through the
// Windows loader and drives them as the simulator would. Three types carry it, as in the
// simulator: the Panel (panel.h), each LoadedModule (loaded_module.h) and each
// InstalledGauge (installed_gauge.h). Drawing is functions over a gauge's elements into
// its picture (draw.cpp, bitmap.h).
#pragma once

#include <string>

#include "installed_gauge.h"
#include "loaded_module.h"
#include "panel.h"

namespace panelhost {

// Where the stand-in draws a bitmap the module does not have: magenta, seen at once.
inline constexpr uint32_t PLACEHOLDER_COLOUR = 0x00FF00FF;

// The overlay's colours: mouse areas, text boxes, icon images.
inline constexpr uint32_t OVERLAY_MOUSE_COLOUR = 0x00FFFF00;
inline constexpr uint32_t OVERLAY_TEXT_COLOUR = 0x0000FF00;
inline constexpr uint32_t OVERLAY_IMAGE_COLOUR = 0x0000FFFF;

// Outlines a box on its edge pixels and labels it inside, as the overlay does.
void outline_labelled(Picture& picture, int x, int y, int w, int h, const std::string& text, uint32_t colour);

// The gauge's last picture (or the picture given, its see-through twin) with every mouse
// area, text box and icon image outlined on its edge pixels and labelled inside.
Picture overlay(InstalledGauge& gauge);
Picture overlay(InstalledGauge& gauge, Picture picture);

// Seconds GDI spent drawing text (the box's background, the fonts, the text) since the
// process began: the bench sets them apart from the stand-in's own work in a frame.
double text_drawing_seconds();

}  // namespace panelhost

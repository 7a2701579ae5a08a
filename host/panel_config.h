// Part of the panel: the windows of a panel.cfg.
// A panel.cfg as the panel system reads it: [WindowNN] sections, each with its background
// bitmap, its size and position keys, and its gaugeNN= lines in either of their forms:
//   gauge00=vexa_levelwin,16,25[,528]                                   one gauge per file
//   gauge00=vexa_levelwin!vexa_century_autopilot_altitude_select,16,25,528[,211]
// [Window Titles] gives the windows their names; other sections are the simulator's
// business and are passed over. What the simulator passes over without a word (a key it
// does not know, a window it never creates) becomes a note, so that a panel builder
// hears of a misspelt line.
#pragma once

#include <string>
#include <vector>

namespace panelhost {

struct PanelGauge {
    std::string key;     // "gauge00"
    int line = 0;        // in the panel file, from 1
    std::string module;  // as written: a file name, with or without its extension
    std::string gauge;   // the module!gauge form's gauge name; empty in the one-gauge form
    int x = 0, y = 0;
    int width = 0, height = 0;  // 0: not given
};

struct PanelWindow {
    std::string section;  // "Window00"
    int number = 0;       // 0 for [Window00]
    int line = 0;
    std::string title;    // its [Window Titles] line, empty for none
    std::string bitmap;   // file=, empty for none
    int bitmap_line = 0;
    // size_mm=: both, or in the 1998 form only the width (height 0); 0 when not given.
    int width = 0, height = 0;
    int size_line = 0;
    bool created = true;  // false past the first gap in the numbering, or from [Window64] on
    std::vector<PanelGauge> gauges;
};

// Something the stand-in passes over or works around; message is "NAME:LINE: what".
struct PanelNote {
    int line = 0;
    std::string message;
};

struct PanelConfig {
    std::vector<PanelWindow> windows;  // in the file's order
    std::vector<PanelNote> notes;      // by line
};

// The simulator creates [Window00], [Window01], ... up to the first gap, at most this many.
inline constexpr int max_panel_windows = 64;

// Parses the text of a panel file; name is how messages call it. On a malformed line or
// section returns false with "NAME:LINE: what is wrong" in *error.
bool parse_panel_config(const std::string& text, const std::string& name, PanelConfig* out, std::string* error);

// The window numbered so, or null.
const PanelWindow* find_panel_window(const PanelConfig& config, int number);

// The size of the window's picture from size_mm= and its bitmap's size (0 x 0 when it has
// none or it cannot be read). size_mm=W,H is the size; the 1998 form size_mm=W is the
// width, the height following the bitmap's proportions so that it is not stretched; no
// size_mm= is the bitmap's size. Without what it needs returns false with the reason.
bool panel_window_size(const PanelWindow& window, int bitmap_width, int bitmap_height, int* width, int* height,
                       std::string* why);

// A gauge drawn width x height at its line's x, y: what of it the window's edges cut off,
// as a note's text ("gauge01 at (660, 40), 298 x 229, is cut by the right edge ..."), or
// empty when it lies wholly inside.
std::string panel_gauge_fit(const PanelGauge& gauge, int width, int height, int window_width, int window_height);

// Text from the file as a message may show it: bytes that are not printable ASCII or
// UTF-8 as \xNN, cut after about 60 characters.
std::string shown_text(const std::string& text);

}  // namespace panelhost

// A panel.cfg as the panel system reads it: [WindowNN] sections, each with its background
// bitmap, its size and position keys, and its gaugeNN= lines in either of their forms:
//   gauge00=vexa_levelwin,16,25[,528]                                   one gauge per file
//   gauge00=vexa_levelwin!vexa_century_autopilot_altitude_select,16,25,528[,211]
// Other sections and keys are the simulator's business and are passed over.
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
    int line = 0;
    std::string bitmap;   // file=, empty for none
    int bitmap_line = 0;
    int width = 0, height = 0;  // size_mm=, 0 when not given
    std::vector<PanelGauge> gauges;
};

struct PanelConfig {
    std::vector<PanelWindow> windows;
};

// Parses the text of a panel file; name is how messages call it. On a malformed line or
// section returns false with "NAME:LINE: what is wrong" in *error.
bool parse_panel_config(const std::string& text, const std::string& name, PanelConfig* out, std::string* error);

}  // namespace panelhost

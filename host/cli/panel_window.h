// A panel window as the commands that show one build it: a panel.cfg window (its bitmap
// as the backdrop, each line's gauge placed on one Panel, or why a line shows a
// placeholder), or one module as a panel of one gauge; then each frame composed through
// compose_window. panel composes one frame of it, view one a panel frame.
#pragma once

#include <string>
#include <vector>

#include "panel.h"
#include "panel_compose.h"
#include "panel_config.h"

namespace panelhost::cli {

// A panel whose faults are contained: a gauge that faults is stopped, with one line on
// stderr, and the rest runs on. timeout and text_buffer as their options give them.
PanelOptions window_panel_options(const std::string& timeout, const std::string& text_buffer);
void report_faults(Panel& panel);

struct PanelWindowOptions {
    std::string config;  // the panel file
    std::string window;  // NN of [WindowNN], when window_given
    bool window_given = false;
    std::vector<std::string> gauge_dirs, bitmap_dirs;
};

// One panel line's gauge on the panel, or why the line shows a placeholder.
struct PanelSlot {
    const PanelGauge* line = nullptr;
    InstalledGauge* gauge = nullptr;
    std::string missing;
};

// What a window shows. It points into itself: made in place, never copied.
struct PanelScene {
    PanelScene() = default;
    PanelScene(const PanelScene&) = delete;
    PanelScene& operator=(const PanelScene&) = delete;

    std::string name;  // the panel file or the module, as messages call it
    PanelConfig config;
    const PanelWindow* window = nullptr;  // null for a module
    PanelGauge module_line;               // a module's one line, at 0, 0 at its own width
    int width = 0, height = 0;
    Picture backdrop;
    std::vector<PanelSlot> slots;
    std::vector<PlacedGauge> placed;  // one a slot, in draw order
    std::vector<PanelNote> notes;     // for print_notes
    int worst = 0;                    // of the faults outside any gauge: a DllMain or start hook

    // "panel.cfg:12"; a module's one line (0) is the module
    std::string where(int line) const { return line ? name + ":" + std::to_string(line) : name; }
    void note(int line, const std::string& what) { notes.push_back({line, where(line) + ": " + what}); }
    // The notes so far, by line, whatever found them first; then none are kept.
    void print_notes();
};

// Reads the panel file, picks its window (--window or [Window00], else its first), reads
// the window's bitmap into the backdrop and adds each line's gauge to the panel, which is
// not started yet. A malformed file or value ends the command; the notes found by then
// stay in the scene for the caller to print.
void load_panel_window(Panel& panel, const PanelWindowOptions& options, PanelScene* scene);

// A module's gauge (by name or index; empty: its first) as the one gauge of the panel. The
// window's size is the gauge's picture: fit_module_window sets it once the panel drew.
void load_module_window(Panel& panel, const std::string& module, const std::string& gauge, PanelScene* scene);
// The window's size and its checker backdrop from the module's gauge as it drew last (a
// placeholder's size where it drew nothing).
void fit_module_window(PanelScene& scene);

// The window as the gauges drew last; only a gauge that drew since is scaled again.
void compose_frame(PanelScene& scene, Picture* picture);

}  // namespace panelhost::cli

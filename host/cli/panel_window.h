// A panel window as the commands that show one build it: a panel.cfg window (its bitmap
// as the backdrop, each line's gauge placed on one Panel, or why a line shows a
// placeholder), or one module as a panel of one gauge; then each frame composed through
// compose_window. panel composes one frame of it, view and play one a panel frame, and
// view and play find the gauges a scenario names in it.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "panel.h"
#include "panel_compose.h"
#include "panel_config.h"
#include "scenario.h"
#include "scenario_player.h"

namespace panelhost::cli {

// A panel whose faults are contained: a gauge that faults is stopped, with one line on
// stderr, and the rest runs on. timeout and text_buffer as their options give them.
// Whether a target that play, view and check take as a panel file or a module is a panel
// file: a module is a PE file, beginning "MZ"; any other file is a panel file. A file that
// cannot be read counts as a panel file where its name ends in .cfg, so that its error
// names what was meant.
bool is_panel_file(const std::string& path);

PanelOptions window_panel_options(const std::string& timeout, const std::string& text_buffer);
void report_faults(Panel& panel);

struct PanelWindowOptions {
    std::string config;  // the panel file
    std::string window;  // NN of [WindowNN], when window_given()
    std::vector<std::string> gauge_dirs, bitmap_dirs;
    const CLI::Option* window_option = nullptr;  // given, even with an empty value
    bool window_given() const { return window_option && window_option->count() > 0; }
};

// Adds --window, --gauges and --bitmaps.
void add_panel_window_options(CLI::App* command, PanelWindowOptions& options);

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
    WindowComposer composer;          // what compose_frame drew into its picture last
    std::vector<PanelNote> notes;     // for print_notes
    int worst = 0;                    // of the faults outside any gauge: a DllMain or start hook

    // "panel.cfg:12"; a module's one line (0) is the module
    std::string where(int line) const { return line ? name + ":" + std::to_string(line) : name; }
    void note(int line, const std::string& what) { notes.push_back({line, where(line) + ": " + what}); }
    // The notes so far, by line, whatever found them first; then none are kept.
    void print_notes();

    // A panel window's end of run, its picture composed: a note for each message of a
    // placed gauge, each placeholder and each gauge the window's edges cut; with overlay,
    // each gauge outlined with its line's key. Returns the number of placeholders.
    int finish(Picture& picture, bool overlay);

    // "[Window00] of panel.cfg", or a module's "GAUGE of MODULE"
    std::string shown_as() const;
    // The gauge a scenario names: gauge00 or a gauge's name (a line's key for a panel
    // file, without case as panel.cfg keys are read), as ScenarioPlayer::GaugeLookup
    // takes it; a name two lines share says which lines to choose from.
    InstalledGauge* gauge_named(const std::string& name, std::string* why) const;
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

// The window as the gauges drew last; only a gauge that drew since is scaled again, and
// only what changed is drawn again into a picture this composed last (left as it was).
void compose_frame(PanelScene& scene, Picture* picture);

// A scenario file read; one that does not read or parse ends the command (exit code 4).
Scenario read_scenario(const std::string& path);
// Its timeline at the rate; a time past the last frame ends the command (exit code 4).
Timeline scenario_timeline(const Scenario& scenario, double rate);
// The timeline's player on the scene's panel, its gauges found by gauge_named; a gauge
// the scene does not have ends the command (exit code 4) after the scene's notes.
std::unique_ptr<ScenarioPlayer> scene_player(Panel& panel, PanelScene& scene, Timeline timeline, const std::string& file);

}  // namespace panelhost::cli

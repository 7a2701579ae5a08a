// One window of a panel.cfg as the commands that show it build it (panel, play): the
// panel file read and the window chosen, its backdrop (its bitmap scaled to it, or a
// neutral fill), each line's module found and its gauge placed on one Panel, or a note
// and a placeholder where it cannot be, and the window composed from them. Notes are
// kept by line and printed together, before an error that ends the command too.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "panel_compose.h"
#include "panel_config.h"
#include "panel_host.h"

namespace panelhost::cli {

struct PanelWindowOptions {
    std::string config, window;
    std::vector<std::string> gauge_dirs, bitmap_dirs;
    const CLI::Option* window_option = nullptr;  // given, even with an empty value
};

// Adds --window, --gauges and --bitmaps.
void add_panel_window_options(CLI::App* command, PanelWindowOptions& options);

class ComposedWindow {
public:
    // Reads the panel file, chooses the window and builds its backdrop; a file or value
    // that is wrong ends the command (exit code 4).
    explicit ComposedWindow(const PanelWindowOptions& options);

    const PanelWindow& window() const { return *window_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Each line's gauge on the panel, or why the line shows a placeholder.
    struct Slot {
        const PanelGauge* line;
        InstalledGauge* gauge = nullptr;
        std::string missing;
    };
    // Loads each line's module onto the panel (each file once) and places its gauge, in
    // the lines' order. A module whose DllMain or start hook fails is said in one line and
    // its line becomes a placeholder; returns the worst exit code of those (0: none).
    int place_gauges(Panel& panel);
    const std::vector<Slot>& slots() const { return slots_; }

    // The window as the gauges' pictures show it now.
    void compose(Picture& out);
    // After the run: a note for each message of a placed gauge, each placeholder and each
    // gauge the window's edges cut; with overlay, each gauge outlined with its line's key.
    // Returns the number of placeholders.
    int finish(Picture& picture, bool overlay);

    // "panel.cfg:12"
    std::string where(int line) const { return config_path_ + ":" + std::to_string(line); }
    void note(int line, const std::string& what);
    // Every note so far, by line, whatever found them first.
    void print_notes();

private:
    std::string config_path_;
    std::vector<std::string> gauge_dirs_given_;
    PanelConfig config_;
    const PanelWindow* window_ = nullptr;
    std::string here_;
    std::vector<std::string> folders_;
    int width_ = 0, height_ = 0;
    Picture backdrop_;
    std::vector<PanelNote> notes_;
    std::vector<Slot> slots_;
    std::vector<PlacedGauge> placed_;
};

}  // namespace panelhost::cli

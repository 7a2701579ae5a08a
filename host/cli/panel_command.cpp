// panelhost panel PANEL.CFG --out FILE.png: one window of a panel composed as the
// simulator shows it. Every gauge of the window is placed on one panel, each module
// loaded once, with the --set values shared by all; the panel runs its frames, then each
// gauge's picture is scaled to its line's width and placed with its see-through black
// showing the window's bitmap. A line whose module or gauge is not there, or whose gauge
// another line already shows, becomes a note and a placeholder, as does a gauge the
// window's edges cut; a gauge that faults is stopped with one line and drawn as a
// placeholder while the rest runs on, and the command ends with the fault's exit code.
// Anything malformed stops the command before a picture is written.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "command.h"
#include "module_call.h"
#include "module_file.h"
#include "output.h"
#include "panel_compose.h"
#include "panel_config.h"
#include "panel_window.h"
#include "png_file.h"
#include "session.h"
#include "text_helpers.h"
#include "values.h"

namespace panelhost::cli {
namespace {

constexpr uint32_t overlay_gauge_colour = 0x0000FFFF;

struct PanelCommandOptions {
    std::string config, out, window, frames, timeout, text_buffer;
    std::vector<std::string> gauge_dirs, bitmap_dirs, sets;
    bool overlay = false;
    const CLI::Option* window_option = nullptr;  // given, even with an empty value
};

int run(const PanelCommandOptions& o) {
    require_png_name(o.out);
    const long long frames = o.frames.empty() ? 2 : whole_number("--frames", o.frames, 0, 100000);
    for (const std::string& s : o.sets) setting(s);
    if (!o.timeout.empty()) seconds("--timeout", o.timeout);
    text_buffer_size(o.text_buffer);

    Panel panel(window_panel_options(o.timeout, o.text_buffer));
    report_faults(panel);
    PanelScene scene;
    load_panel_window(panel, {o.config, o.window, o.window_option->count() > 0, o.gauge_dirs, o.bitmap_dirs}, &scene);
    const PanelWindow* window = scene.window;
    const int width = scene.width, height = scene.height;
    auto note = [&](int line, const std::string& what) { scene.note(line, what); };

    struct Box {
        int x, y, w, h;
        std::string key;
    };
    std::vector<Box> boxes;
    int placeholders = 0;
    int worst = scene.worst;
    Picture picture;
    try {
        for (const std::string& s : o.sets) {
            const auto [token, value] = setting(s);
            panel.set_var(token, value);
        }
        panel.start();
        for (long long i = 0; i < frames; ++i) panel.step(false);
        panel.draw();
        panel.kill();
        for (const PanelSlot& slot : scene.slots)
            if (slot.gauge)
                for (const std::string& n : slot.gauge->messages) scene.note(slot.line->line, n);

        compose_frame(scene, &picture);
        for (size_t i = 0; i < scene.slots.size(); ++i) {
            const PanelGauge& g = *scene.slots[i].line;
            const PlacedGauge& p = scene.placed[i];
            const int w = p.drawn_width, h = p.drawn_height;
            if (p.placeholder) {
                std::string missing = scene.slots[i].missing;
                if (missing.empty()) missing = scene.slots[i].gauge->failed() ? "its gauge was stopped by its fault" : "its gauge drew nothing";
                note(g.line, missing + ": a " + std::to_string(w) + "x" + std::to_string(h) + " placeholder drawn at (" +
                                 std::to_string(g.x) + ", " + std::to_string(g.y) + ")");
                ++placeholders;
                // Only a line that gives the whole box says where the real gauge would be.
                if (!(g.width && g.height)) {
                    boxes.push_back({g.x, g.y, w, h, g.key});
                    continue;
                }
            }
            if (const std::string cut = panel_gauge_fit(g, w, h, width, height); !cut.empty()) note(g.line, cut);
            boxes.push_back({g.x, g.y, w, h, g.key});
        }
        if (o.overlay)
            for (const Box& b : boxes) outline_labelled(picture, b.x, b.y, b.w, b.h, b.key, overlay_gauge_colour);
        write_atomically(o.out, png_file(picture.width, picture.height, picture.pixels));
    } catch (...) {
        scene.print_notes();
        throw;
    }
    scene.print_notes();
    print_report("wrote " + o.out + ": [" + window->section + "] of " + o.config + ", " + std::to_string(width) + " x " +
                 std::to_string(height) + ", " + std::to_string(window->gauges.size()) + " gauge" +
                 (window->gauges.size() == 1 ? "" : "s") +
                 (placeholders ? ", " + std::to_string(placeholders) + " drawn as placeholder" + (placeholders == 1 ? "" : "s") : "") + "\n");
    if (finding_severity(panel.worst_exit_code()) > finding_severity(worst)) worst = panel.worst_exit_code();
    // A module whose code failed runs nothing more, not even its DllMain on the way out.
    if (worst) end_process(worst);
    panel.unload();
    return 0;
}

}  // namespace

Command add_panel(CLI::App& app) {
    auto o = std::make_shared<PanelCommandOptions>();
    CLI::App* c = app.add_subcommand("panel", "composes one window of a panel.cfg: its bitmap, each gauge at its place and width");
    c->add_option("PANEL.CFG", o->config, "the panel file")->required();
    add_single(c, "--out", o->out, "the PNG file to write")->required();
    o->window_option = add_single(c, "--window", o->window, "the window to draw, NN of [WindowNN] in decimal (default [Window00])");
    // One value per occurrence, so that a value never swallows PANEL.CFG after it.
    c->add_option("--gauges", o->gauge_dirs, "where to look for modules after the panel file's folder (repeatable)")
        ->allow_extra_args(false);
    c->add_option("--bitmaps", o->bitmap_dirs, "where to look for the window's file= bitmap after the panel file's folder (repeatable)")
        ->allow_extra_args(false);
    c->add_option("--set", o->sets, "a simulator variable for every gauge, TOKEN=VALUE (repeatable)")->allow_extra_args(false);
    add_single(c, "--frames", o->frames, "updates before drawing (default 2)");
    add_single(c, "--timeout", o->timeout, "seconds each call into a module may take (default 10)");
    add_text_buffer_option(c, o->text_buffer);
    c->add_flag("--overlay", o->overlay, "outline each gauge with its line's key")->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    return {c, [o] { return run(*o); }};
}

}  // namespace panelhost::cli

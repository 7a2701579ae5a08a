// panelhost panel PANEL.CFG --out FILE.png: one window of a panel composed as the
// simulator shows it. Every gauge of the window is placed on one panel, each module
// loaded once, with the --set values shared by all; the panel runs its frames, then each
// gauge's picture is scaled to its line's width and placed with its see-through black
// showing the window's bitmap. A line whose module or gauge is not there, or whose gauge
// another line already shows, becomes a note and a placeholder, as does a gauge the
// window's edges cut; a gauge that faults is stopped with one line and drawn as a
// placeholder while the rest runs on, and the command ends with the fault's exit code.
// Anything malformed stops the command before a picture is written.
#include <memory>
#include <string>
#include <vector>

#include "check.h"
#include "command.h"
#include "output.h"
#include "panel_window.h"
#include "png_file.h"
#include "session.h"
#include "values.h"

namespace panelhost::cli {
namespace {

struct PanelCommandOptions {
    PanelWindowOptions window;
    std::string out, frames, timeout, text_buffer;
    std::vector<std::string> sets;
    bool overlay = false;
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
    load_panel_window(panel, o.window, &scene);
    const PanelWindow* window = scene.window;
    int placeholders = 0;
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
        compose_frame(scene, &picture);
        placeholders = scene.finish(picture, o.overlay);
        write_atomically(o.out, png_file(picture.width, picture.height, picture.pixels));
    } catch (...) {
        scene.print_notes();
        throw;
    }
    scene.print_notes();
    print_report("wrote " + o.out + ": [" + window->section + "] of " + o.window.config + ", " + std::to_string(scene.width) + " x " +
                 std::to_string(scene.height) + ", " + std::to_string(window->gauges.size()) + " gauge" +
                 (window->gauges.size() == 1 ? "" : "s") +
                 (placeholders ? ", " + std::to_string(placeholders) + " drawn as placeholder" + (placeholders == 1 ? "" : "s") : "") + "\n");
    int worst = scene.worst;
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
    c->add_option("PANEL.CFG", o->window.config, "the panel file")->required();
    add_single(c, "--out", o->out, "the PNG file to write")->required();
    add_panel_window_options(c, o->window);
    c->add_option("--set", o->sets, "a simulator variable for every gauge, TOKEN=VALUE (repeatable)")->allow_extra_args(false);
    add_single(c, "--frames", o->frames, "updates before drawing (default 2)");
    add_single(c, "--timeout", o->timeout, "seconds each call into a module may take (default 10)");
    add_text_buffer_option(c, o->text_buffer);
    c->add_flag("--overlay", o->overlay, "outline each gauge with its line's key")->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    return {c, [o] { return run(*o); }};
}

}  // namespace panelhost::cli

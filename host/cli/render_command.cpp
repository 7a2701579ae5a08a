// panelhost render MODULE --out FILE.png: the gauge after its updates, as a picture;
// with --state, what each element shows, as text (or JSON). panelhost state MODULE
// gives the same without a picture.
#include <memory>

#include "command.h"
#include "output.h"
#include "panel_compose.h"
#include "png_file.h"
#include "report.h"
#include "session.h"
#include "state_report.h"
#include "values.h"

namespace panelhost::cli {
namespace {

// Both commands fill this: add_state binds just the module, --frames and --json, so for state the
// picture fields keep their defaults and run must not depend on them.
struct RenderOptions {
    ModuleOptions module;
    std::string out, frames, backdrop;
    bool overlay = false, state = false, json = false, see_through = false;
};

// Installs, updates and draws the gauge; returns the picture (with the overlay if asked)
// and the state report, with everything of the module finished and unloaded.
int run(const RenderOptions& o, bool picture) {
    // An absent --frames gives 2; a written 0 is accepted and draws straight after the start, with
    // no update before it. This and the picture options are checked before open_module, so a bad
    // value ends the command with no module loaded.
    const long long frames = o.frames.empty() ? 2 : whole_number("--frames", o.frames, 0, 100000);
    Backdrop backdrop;
    if (picture) {
        require_png_name(o.out);
        if (!o.backdrop.empty() && !o.see_through) fail(exit_usage, "--backdrop goes with --see-through");
        if (!o.backdrop.empty() && !parse_backdrop(o.backdrop, &backdrop))
            fail(exit_bad_value, "--backdrop '" + o.backdrop + "' is neither #RRGGBB nor checker");
    }
    OneGauge one = open_module(o.module);
    InstalledGauge* host = one.gauge;
    // The variables go in ahead of install_and_draw, since its first act is to start the panel.
    apply_sets(*one.panel, o.module);
    install_and_draw(*one.panel, frames);
    Picture shown;
    if (picture) {
        const Picture& drawn = o.see_through ? host->see_through_picture() : host->picture();
        // shown is a picture of its own, which matters because it is encoded after the panel has
        // been unloaded. The overlay comes before show_through, so its outlines and labels go
        // through the mask step as well.
        shown = o.overlay ? overlay(*host, drawn) : drawn;
        if (o.see_through) shown = show_through(shown, host->see_through_mask(), backdrop);
    }
    // The report, the gauge's name and the font are taken while the gauge is still installed; kill
    // and unload come next, and the output below uses just these copies.
    const ordered_json state = state_report(*host);
    const std::string gauge_name = state.at("gauge").get<std::string>();
    const std::string face = host->text_face();
    host->kill();
    // Comes after kill, so that a variable read as late as that still counts as read, and before
    // print_notes, which has to find the notes already added.
    note_unread_sets(*host, o.module);
    one.panel->unload();
    std::string report;
    if (picture) {
        // The file is written once the module has finished and unloaded, so a failure thrown
        // before this point leaves a file already at that path untouched.
        write_atomically(o.out, png_file(shown.width, shown.height, shown.pixels));
        report = "wrote " + o.out + ": " + gauge_name + ", " + std::to_string(shown.width) + " x " + std::to_string(shown.height) +
                 (face.empty() ? "" : ", text in " + face) + "\n";
    }
    // The state command has no other output, so it prints the report without being asked. For
    // render, --json picks the form of a report that --state asked for and prints nothing by
    // itself.
    if (o.state || !picture) report += o.json ? to_json(state) : to_text(state);
    print_notes(*host);
    print_report(report);
    return 0;
}

}  // namespace

Command add_render(CLI::App& app) {
    // The options are bound by reference and filled when the command line is parsed, after this
    // function has returned; the copy of the pointer in the returned lambda keeps them alive until
    // run.
    auto o = std::make_shared<RenderOptions>();
    CLI::App* c = app.add_subcommand("render", "installs the gauge, sets the variables, runs the updates and draws it to a PNG");
    add_module_options(c, o->module, true, true);
    add_single(c, "--out", o->out, "the PNG file to write")->required();
    add_single(c, "--frames", o->frames, "updates before drawing (default 2)");
    c->add_flag("--overlay", o->overlay, "outline and label the mouse areas, text boxes and icon images")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    c->add_flag("--see-through", o->see_through, "show pure black as see-through where the image flags ask for it")
        ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    add_single(c, "--backdrop", o->backdrop, "what shows through: #RRGGBB or checker (default checker)");
    c->add_flag("--state", o->state, "also print what each element shows")->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    c->add_flag("--json", o->json, "the state as JSON")->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    return {c, [o] { return run(*o, true); }};
}

Command add_state(CLI::App& app) {
    auto o = std::make_shared<RenderOptions>();
    CLI::App* c = app.add_subcommand("state", "what each element shows after the updates: text, images, variables");
    add_module_options(c, o->module, true, true);
    add_single(c, "--frames", o->frames, "updates before drawing (default 2)");
    c->add_flag("--json", o->json, "as JSON")->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    // Passing false skips the --out checks, which would otherwise meet an empty name, as this
    // command has no such option.
    return {c, [o] { return run(*o, false); }};
}

}  // namespace panelhost::cli

// panelhost click MODULE X Y: the key events a press at gauge pixel (X, Y) sends, and while held.
#include <cstdio>
#include <memory>

#include "command.h"
#include "output.h"
#include "session.h"
#include "values.h"

namespace panelhost::cli {

// Adds the click subcommand and returns the code that runs it. The options live in a shared_ptr
// because the parser fills them, and the lambda reads them, after this function has returned.
Command add_click(CLI::App& app) {
    struct Options {
        ModuleOptions module;
        std::string x, y, button = "left", hold;
    };
    auto o = std::make_shared<Options>();
    CLI::App* c = app.add_subcommand("click", "reports the key events a press at gauge pixel (X, Y) sends, and while held");
    add_module_options(c, o->module, true, true);
    c->add_option("X", o->x, "pixels from the gauge's left edge")->required();
    c->add_option("Y", o->y, "pixels from the gauge's top edge")->required();
    add_single(c, "--button", o->button, "left or right (default left)");
    add_single(c, "--hold", o->hold, "updates the button stays down after the press (default 0)");
    return {c, [o] {
        // The numbers and the button name are checked before the module is opened, so a mistyped
        // value fails without running any module code. Negative coordinates pass here and are
        // turned down later, with the gauge's size in the message.
        const long long x = whole_number("X", o->x, -1000000, 1000000), y = whole_number("Y", o->y, -1000000, 1000000);
        const long long hold = o->hold.empty() ? 0 : whole_number("--hold", o->hold, 0, 100000);
        if (o->button != "left" && o->button != "right") fail(exit_bad_value, "--button '" + o->button + "' is neither left nor right");
        const MouseButton button = o->button == "left" ? MouseButton::left : MouseButton::right;
        OneGauge one = open_module(o->module);
        InstalledGauge* host = one.gauge;
        apply_sets(*one.panel, o->module);
        host->install(0);
        host->initialize();
        host->update();
        const PIXPOINT size = host->gauge_size();
        // Coordinates count from zero, so a gauge 100 wide takes x 0..99 and x = 100 is outside.
        // The gauge is killed first because fail leaves the function and the kill further down is
        // not reached.
        if (x < 0 || y < 0 || x >= size.x || y >= size.y) {
            host->kill();
            fail(exit_bad_value, "(" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the gauge, which is " +
                                     std::to_string(size.x) + " x " + std::to_string(size.y) + " (x 0.." + std::to_string(size.x - 1) +
                                     ", y 0.." + std::to_string(size.y - 1) + ")");
        }
        // The hit is looked up before the press, so the area reported is the one under the point
        // before the press can change anything.
        const MouseHit hit = host->hit(int(x), int(y));
        const std::vector<uint32_t> events = host->press(int(x), int(y), button, int(hold));
        host->kill();
        note_unread_sets(*host, o->module);
        one.panel->unload();
        std::string area = "no mouse area";
        if (hit.found) {
            const MOUSERECT& r = hit.rect;
            // Entries count from zero but print from one, and both ends of a range are inside the
            // area: x = 10 with width 20 prints as 10..29.
            area = "mouse area #" + std::to_string(hit.entry + 1) + " (x " + std::to_string(r.x) + ".." + std::to_string(r.x + r.width - 1) +
                   ", y " + std::to_string(r.y) + ".." + std::to_string(r.y + r.height - 1) + ", cursor " + std::to_string(r.cursor) + ")";
        }
        char line[512];
        snprintf(line, sizeof line, "%s press at (%lld, %lld), held for %lld further updates, on %s: %zu key event%s\n",
                 o->button.c_str(), x, y, hold, area.c_str(), events.size(), events.size() == 1 ? "" : "s");
        std::string report = line;
        for (uint32_t e : events) {
            snprintf(line, sizeof line, "0x%X (%u)\n", e, e);
            report += line;
        }
        // The gauge object is still read here, after the unload, so unloading must leave it and
        // its messages in place.
        print_notes(*host);
        print_report(report);
        return 0;
    }};
}

}  // namespace panelhost::cli

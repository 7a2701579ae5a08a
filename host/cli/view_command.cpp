// panelhost view PANEL.CFG|MODULE: the panel live in a window, at the panel's rate. One
// window of a panel.cfg (or one module as a panel of one gauge) runs a panel frame each
// frame of the window and is composed as panel composes it; the pointer presses the
// gauges' mouse areas, their key events go through the rules (--rule, a --scenario's),
// and the status line says what the last events did. A gauge that faults is stopped
// with one line and drawn as a placeholder while the window runs on; closing the window
// ends the command with the fault's exit code, or 0.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "check.h"
#include "command.h"
#include "output.h"
#include "panel_window.h"
#include "session.h"
#include "trace.h"
#include "values.h"
#include "view_scenario.h"
#include "view_window.h"

namespace panelhost::cli {
namespace {

struct ViewCommandOptions {
    std::string target, window, gauge, rate, timeout, text_buffer, scenario, trace;
    std::vector<std::string> gauge_dirs, bitmap_dirs, sets, rules;
    const CLI::Option* window_option = nullptr;
};

std::string hex(uint32_t value) {
    char text[16];
    snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string number(double value) {
    char text[64];
    snprintf(text, sizeof text, "%.15g", value);
    return text;
}

bool is_panel_file(const std::string& path) { return path.size() >= 4 && _stricmp(path.c_str() + path.size() - 4, ".cfg") == 0; }

// The panel behind the window.
class PanelView : public ViewSource {
public:
    PanelView(Panel& panel, PanelScene& scene, std::vector<RuleLine> rules, const ScenarioValues* scenario, double rate,
              const std::map<uint32_t, double>& given, std::ostream* trace)
        : panel_(panel), scene_(scene), rules_(std::move(rules)), scenario_(scenario), rate_(rate) {
        for (const RuleLine& r : rules_) watched_.insert(r.token);
        for (const auto& [token, value] : given) watched_.insert(token);
        for (uint32_t t : watched_) last_.emplace(t, panel_.var(t));
        compose_frame(scene_, &picture_);
        if (trace) {
            // Frame 0: what --set and the scenario gave before the first update.
            trace_.emplace(*trace), trace_out_ = trace;
            TraceFrame f;
            f.set = given;
            write(f);
        }
    }

    int width() const override { return scene_.width; }
    int height() const override { return scene_.height; }

    void frame() override {
        const long long next = panel_.frame() + 1;
        if (scenario_ && next <= scenario_->end_frame())
            for (const auto& [token, value] : scenario_->values_at(next)) panel_.set_var(token, value), watched_.insert(token);
        panel_.step();
        for (const SentEvent& e : panel_.events_this_frame()) heard(e);
        compose_frame(scene_, &picture_);
        if (trace_) {
            TraceFrame f;
            f.frame = panel_.frame();
            f.time = double(f.frame) / rate_;
            for (uint32_t t : watched_) {
                const double now = panel_.var(t);
                const auto last = last_.find(t);
                if (last == last_.end() || !same(last->second, now)) f.set[t] = now;
                last_[t] = now;
            }
            f.events = std::move(pending_);
            write(f);
        }
        pending_.clear();
    }

    const uint32_t* pixels() override { return picture_.pixels.data(); }

    bool over_area(int x, int y) override { return find(x, y).found; }

    void press(int x, int y, bool left) override {
        const Target t = find(x, y);
        if (!t.gauge) return;
        const size_t before = panel_.events_this_frame().size();
        panel_.press(*t.gauge, t.x, t.y, left ? MouseButton::left : MouseButton::right);
        const std::vector<SentEvent>& events = panel_.events_this_frame();
        for (size_t i = before; i < events.size(); ++i) heard(events[i]);
    }

    void release(int, int, bool) override { panel_.release(); }

    std::string status() override {
        std::string line;
        for (const std::string& e : recent_) line += (line.empty() ? "" : "; ") + e;
        for (const GaugeFault& f : panel_.faults()) line += (line.empty() ? "" : "; ") + f.gauge + " stopped";
        return line.empty() ? "no key events yet: press a mouse area" : line;
    }

private:
    struct Target {
        InstalledGauge* gauge = nullptr;
        int x = 0, y = 0;  // in gauge pixels
        bool found = false;
    };

    void write(const TraceFrame& f) {
        trace_->write(f);
        trace_out_->flush();
    }

    static bool same(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

    // The topmost gauge whose box holds the window pixel, the pixel in its own picture,
    // and whether a mouse area lies there.
    Target find(int x, int y) {
        for (size_t i = scene_.placed.size(); i-- > 0;) {
            const PlacedGauge& p = scene_.placed[i];
            if (x < p.x || y < p.y || x >= p.x + p.drawn_width || y >= p.y + p.drawn_height) continue;
            if (p.placeholder || !p.gauge || p.gauge->failed()) return {};
            InstalledGauge* gauge = scene_.slots[i].gauge;
            const Picture& drawn = gauge->picture();
            Target t{gauge, int((long long)(x - p.x) * drawn.width / p.drawn_width),
                     int((long long)(y - p.y) * drawn.height / p.drawn_height), false};
            t.found = gauge->hit(t.x, t.y).found;
            return t;
        }
        return {};
    }

    // An event sent: the status line's newest entry, and the trace's.
    void heard(const SentEvent& e) {
        pending_.push_back({e.gauge, e.event});
        std::string what = hex(e.event);
        const RuleLine* rule = nullptr;
        for (const RuleLine& r : rules_)
            if (r.event == e.event) rule = &r;
        what += rule ? " -> token " + std::to_string(rule->token) + " = " + number(panel_.var(rule->token)) : " (no rule)";
        if (!recent_.empty() && recent_.front().rfind(hex(e.event) + " ", 0) == 0) recent_.erase(recent_.begin());
        recent_.insert(recent_.begin(), what);
        if (recent_.size() > 3) recent_.pop_back();
    }

    Panel& panel_;
    PanelScene& scene_;
    std::vector<RuleLine> rules_;  // the last for an event wins, as on the panel
    const ScenarioValues* scenario_;
    double rate_;
    std::optional<TraceWriter> trace_;
    std::ostream* trace_out_ = nullptr;
    std::set<uint32_t> watched_;  // the tokens the trace follows
    std::map<uint32_t, double> last_;
    std::vector<TraceEvent> pending_;
    std::vector<std::string> recent_;  // newest first
    Picture picture_;
};

int run(const ViewCommandOptions& o) {
    const bool panel_file = is_panel_file(o.target);
    if (!panel_file) {
        if (o.window_option->count()) fail(exit_usage, "--window takes a panel file (.cfg), not a module");
        if (!o.gauge_dirs.empty() || !o.bitmap_dirs.empty()) fail(exit_usage, "--gauges and --bitmaps take a panel file (.cfg), not a module");
    } else if (!o.gauge.empty()) {
        fail(exit_usage, "--gauge takes a module; a panel file names its gauges itself");
    }
    const double rate = o.rate.empty() ? 18 : real_number("--rate", o.rate);
    if (!(rate >= 1 && rate <= 1000)) fail(exit_bad_value, "--rate " + o.rate + ": expected frames a second from 1 to 1000");
    for (const std::string& s : o.sets) setting(s);
    std::vector<RuleLine> rules;
    std::unique_ptr<ScenarioValues> scenario;
    if (!o.scenario.empty()) {
        scenario = std::make_unique<ScenarioValues>(o.scenario, rate);
        rules = scenario->rules();
        if (scenario->presses())
            fprintf(stderr, "panelhost: note: %s: view plays its values and rules; its presses are left to the pointer\n", o.scenario.c_str());
    }
    for (const std::string& r : o.rules) rules.push_back(parse_rule_line(r));

    Panel panel(window_panel_options(o.timeout, o.text_buffer));
    report_faults(panel);
    std::vector<KeyRule> key_rules;
    for (const RuleLine& r : rules) key_rules.push_back({r.event, r.token, r.adds ? KeyRule::Action::add : KeyRule::Action::set, r.value});
    panel.set_key_rules(key_rules);

    PanelScene scene;
    if (panel_file) load_panel_window(panel, {o.target, o.window, o.window_option->count() > 0, o.gauge_dirs, o.bitmap_dirs}, &scene);
    else load_module_window(panel, o.target, o.gauge, &scene);

    std::ofstream trace;
    if (!o.trace.empty()) {
        trace.open(o.trace, std::ios::binary | std::ios::trunc);
        if (!trace) fail(exit_bad_value, "--trace " + o.trace + ": cannot be written");
    }
    // What the gauges had to say so far, each message once: before the window opens, and after.
    std::vector<size_t> said(scene.slots.size());
    auto say_messages = [&] {
        for (size_t i = 0; i < scene.slots.size(); ++i)
            if (const InstalledGauge* g = scene.slots[i].gauge)
                for (; said[i] < g->messages.size(); ++said[i]) scene.note(scene.slots[i].line->line, g->messages[said[i]]);
        scene.print_notes();
    };
    int code = 0;
    try {
        std::map<uint32_t, double> given;
        for (const std::string& s : o.sets) {
            const auto [token, value] = setting(s);
            given.insert_or_assign(token, value);
        }
        if (scenario)
            for (const auto& [token, value] : scenario->values_at(0)) given.insert_or_assign(token, value);
        for (const auto& [token, value] : given) panel.set_var(token, value);
        panel.start();
        panel.draw();
        if (!panel_file) fit_module_window(scene);
        for (const PanelSlot& slot : scene.slots)
            if (!slot.missing.empty()) scene.note(slot.line->line, slot.missing + ": drawn as a placeholder");
        say_messages();
        PanelView view(panel, scene, rules, scenario.get(), rate, given, o.trace.empty() ? nullptr : &trace);
        const std::string title =
            (scene.window && !scene.window->title.empty() ? scene.window->title + " - " : std::string()) + o.target + " - panelhost view";
        code = run_view(view, {title, rate});
        panel.kill();
    } catch (const ViewError& e) {
        scene.print_notes();
        fail(exit_picture_not_written, std::string("the window could not be shown: ") + e.what());
    } catch (...) {
        scene.print_notes();
        throw;
    }
    say_messages();
    int worst = scene.worst;
    if (finding_severity(panel.worst_exit_code()) > finding_severity(worst)) worst = panel.worst_exit_code();
    // A module whose code failed runs nothing more, not even its DllMain on the way out.
    if (worst) end_process(worst);
    panel.unload();
    return code;
}

}  // namespace

Command add_view(CLI::App& app) {
    auto o = std::make_shared<ViewCommandOptions>();
    CLI::App* c = app.add_subcommand("view", "shows a panel window (or one module) live in a window: press its mouse areas, watch its events");
    c->add_option("PANEL.CFG|MODULE", o->target, "a panel file (.cfg), or a gauge module shown alone")->required();
    o->window_option = add_single(c, "--window", o->window, "the panel's window to show, NN of [WindowNN] in decimal (default [Window00])");
    c->add_option("--gauges", o->gauge_dirs, "where to look for modules after the panel file's folder (repeatable)")->allow_extra_args(false);
    c->add_option("--bitmaps", o->bitmap_dirs, "where to look for the window's file= bitmap after the panel file's folder (repeatable)")
        ->allow_extra_args(false);
    add_single(c, "--gauge", o->gauge, "a module's gauge to show, by name or index (default its first)");
    c->add_option("--set", o->sets, "a simulator variable, TOKEN=VALUE, before the first frame (repeatable)")->allow_extra_args(false);
    add_single(c, "--rate", o->rate, "frames a second (default 18, the panel's)");
    c->add_option("--rule", o->rules, "what a key event does, as a scenario's rule line: 'event 0x10164 adds 100 to token 109' (repeatable)")
        ->allow_extra_args(false);
    add_single(c, "--scenario", o->scenario, "a scenario whose values and rules play in the window");
    add_single(c, "--timeout", o->timeout, "seconds each call into a module may take (default 10)");
    add_text_buffer_option(c, o->text_buffer);
    // Each frame as a trace line (frame, the rules' and values' tokens that changed, events), for the tests.
    add_single(c, "--trace", o->trace, "")->group("");
    return {c, [o] { return run(*o); }};
}

}  // namespace panelhost::cli

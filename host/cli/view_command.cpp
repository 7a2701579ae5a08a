// panelhost view PANEL.CFG|MODULE: the panel live in a window, at the panel's rate. One
// window of a panel.cfg (or one module as a panel of one gauge) runs a panel frame each
// frame of the window and is composed as panel composes it; the pointer presses the
// gauges' mouse areas, a --scenario plays its values and presses as play does, their
// key events go through the rules (a --scenario's, --rule), and the status line says
// what the last events did. A gauge that faults is stopped with one line and drawn as a
// placeholder while the window runs on; closing the window ends the command with the
// fault's exit code, or 0.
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
#include "scenario_player.h"
#include "session.h"
#include "trace.h"
#include "values.h"
#include "view_window.h"

namespace panelhost::cli {
namespace {

struct ViewCommandOptions {
    PanelWindowOptions window;  // window.config: the panel file or the module
    std::string gauge, rate, timeout, text_buffer, scenario, trace;
    std::vector<std::string> sets, rules;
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

// One rule line, "event 0x10164 adds 100 to token 109"; a bad one ends the command.
ScenarioRule parse_rule_line(const std::string& text) {
    Scenario s;
    try {
        s = parse_scenario(text + "\nend at 0\n", "--rule");
    } catch (const ScenarioError& e) {
        fail(exit_bad_value, "--rule '" + text + "': " + e.what());
    }
    if (s.rules.size() != 1 || !s.statements.empty())
        fail(exit_bad_value, "--rule '" + text + "': expected one rule, 'event KEY adds VALUE to token TOKEN' or 'event KEY sets token TOKEN to VALUE'");
    return s.rules[0];
}

bool is_panel_file(const std::string& path) { return path.size() >= 4 && _stricmp(path.c_str() + path.size() - 4, ".cfg") == 0; }

// The panel behind the window.
class PanelView : public ViewSource {
public:
    // The player has played frame 0 (before the first update), whose events are the trace's first line's.
    PanelView(Panel& panel, PanelScene& scene, ScenarioPlayer& player, double rate, const std::map<uint32_t, double>& given,
              std::ostream* trace)
        : panel_(panel), scene_(scene), player_(player), rate_(rate) {
        for (const ScenarioRule& r : player_.timeline().rules()) watched_.insert(r.token);
        for (const auto& [token, value] : given) watched_.insert(token);
        for (uint32_t t : watched_) last_.emplace(t, panel_.var(t));
        for (const SentEvent& e : player_.sent()) heard(e);
        compose_frame(scene_, &picture_);
        if (trace) {
            // Frame 0: what --set and the scenario gave before the first update.
            trace_.emplace(*trace), trace_out_ = trace;
            TraceFrame f;
            f.set = given;
            // As frame 0's presses left them, through their rules.
            for (auto& [token, value] : f.set) value = panel_.var(token);
            for (const SentEvent& e : player_.sent())
                for (const ScenarioRule& r : player_.timeline().rules())
                    if (r.key == e.event) f.set[r.token] = panel_.var(r.token);
            f.events = std::move(pending_);
            write(f);
        }
        pending_.clear();
    }

    int width() const override { return scene_.width; }
    int height() const override { return scene_.height; }

    void frame() override {
        const long long next = panel_.frame() + 1;
        if (!player_.ended(next - 1)) {
            player_.before_frame(next);
            for (const SentEvent& e : player_.sent()) heard(e);
            for (const auto& [token, value] : player_.changed()) watched_.insert(token);
        }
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

    // An event sent: the status line's newest entry (each variable its rules changed, as
    // it is now), and the trace's.
    void heard(const SentEvent& e) {
        pending_.push_back({e.gauge, e.event});
        std::string what = hex(e.event), changed;
        for (const ScenarioRule& r : player_.timeline().rules())
            if (r.key == e.event)
                changed += (changed.empty() ? " -> token " : ", token ") + std::to_string(r.token) + " = " + number(panel_.var(r.token));
        what += changed.empty() ? " (no rule)" : changed;
        if (!recent_.empty() && recent_.front().rfind(hex(e.event) + " ", 0) == 0) recent_.erase(recent_.begin());
        recent_.insert(recent_.begin(), what);
        if (recent_.size() > 3) recent_.pop_back();
    }

    Panel& panel_;
    PanelScene& scene_;
    ScenarioPlayer& player_;  // its rules are the panel's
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
    const bool panel_file = is_panel_file(o.window.config);
    if (!panel_file) {
        if (o.window.window_given()) fail(exit_usage, "--window takes a panel file (.cfg), not a module");
        if (!o.window.gauge_dirs.empty() || !o.window.bitmap_dirs.empty())
            fail(exit_usage, "--gauges and --bitmaps take a panel file (.cfg), not a module");
    } else if (!o.gauge.empty()) {
        fail(exit_usage, "--gauge takes a module; a panel file names its gauges itself");
    }
    const double rate = o.rate.empty() ? 18 : real_number("--rate", o.rate);
    if (!(rate >= 1 && rate <= 1000)) fail(exit_bad_value, "--rate " + o.rate + ": expected frames a second from 1 to 1000");
    for (const std::string& s : o.sets) setting(s);
    // Without a scenario, one of no statements that ends at frame 0: the --rule lines' rules.
    Scenario scenario;
    scenario.name = "--rule";
    if (!o.scenario.empty()) scenario = read_scenario(o.scenario);
    for (const std::string& r : o.rules) {
        const ScenarioRule rule = parse_rule_line(r);
        // A --rule replaces the scenario's (or an earlier --rule's) for its event and token.
        std::erase_if(scenario.rules, [&](const ScenarioRule& s) { return s.key == rule.key && s.token == rule.token; });
        scenario.rules.push_back(rule);
    }
    Timeline timeline = scenario_timeline(scenario, rate);

    Panel panel(window_panel_options(o.timeout, o.text_buffer));
    report_faults(panel);
    PanelScene scene;
    if (panel_file) load_panel_window(panel, o.window, &scene);
    else load_module_window(panel, o.window.config, o.gauge, &scene);
    const std::unique_ptr<ScenarioPlayer> player = scene_player(panel, scene, std::move(timeline), o.scenario);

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
        for (const auto& [token, value] : given) panel.set_var(token, value);
        for (const auto& [token, value] : player->timeline().values_at(0)) given.insert_or_assign(token, value);
        player->before_start();
        panel.start();
        player->before_frame(0);
        panel.draw();
        if (!panel_file) fit_module_window(scene);
        for (const PanelSlot& slot : scene.slots)
            if (!slot.missing.empty()) scene.note(slot.line->line, slot.missing + ": drawn as a placeholder");
        say_messages();
        PanelView view(panel, scene, *player, rate, given, o.trace.empty() ? nullptr : &trace);
        const std::string title =
            (scene.window && !scene.window->title.empty() ? scene.window->title + " - " : std::string()) + o.window.config + " - panelhost view";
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
    c->add_option("PANEL.CFG|MODULE", o->window.config, "a panel file (.cfg), or a gauge module shown alone")->required();
    add_panel_window_options(c, o->window);
    add_single(c, "--gauge", o->gauge, "a module's gauge to show, by name or index (default its first)");
    c->add_option("--set", o->sets, "a simulator variable, TOKEN=VALUE, before the first frame (repeatable)")->allow_extra_args(false);
    add_single(c, "--rate", o->rate, "frames a second (default 18, the panel's)");
    c->add_option("--rule", o->rules, "what a key event does, as a scenario's rule line: 'event 0x10164 adds 100 to token 109' (repeatable)")
        ->allow_extra_args(false);
    add_single(c, "--scenario", o->scenario, "a scenario whose values, presses and rules play in the window");
    add_single(c, "--timeout", o->timeout, "seconds each call into a module may take (default 10)");
    add_text_buffer_option(c, o->text_buffer);
    // Each frame as a trace line (frame, the rules' and values' tokens that changed, events), for the tests.
    add_single(c, "--trace", o->trace, "")->group("");
    return {c, [o] { return run(*o); }};
}

}  // namespace panelhost::cli

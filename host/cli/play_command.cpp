// panelhost play PANEL.CFG|MODULE SCENARIO: a panel run frame by frame on a clock at
// the panel rate, driven by a scenario. The window of a panel file is built as panel
// builds it (or a module is a panel of one gauge, at its own size); before each frame
// the scenario's values, presses and rules reach the panel, then every gauge updates
// and draws. Each frame may go to an animated PNG (--out), to a trace line (--trace) and
// to a comparison with an expected trace (--expect), which ends the run at its first
// difference. A gauge that faults is stopped with one line and shown as a placeholder
// while the rest runs on; the command then ends with the fault's exit code.
#include <windows.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "command.h"
#include "output.h"
#include "panel_window.h"
#include "png_file.h"
#include "scenario_player.h"
#include "session.h"
#include "text_helpers.h"
#include "trace.h"
#include "values.h"

namespace panelhost::cli {
namespace {

// The stand-in's panel rate: the simulator draws its panels at a rate of its own, about
// 18 frames a second on the machines of its day.
constexpr double default_rate = 18;

struct PlayOptions {
    PanelWindowOptions window;  // window.config: the panel file or the module
    std::string scenario, out, every, trace, expect, rate, timeout, text_buffer, gauge;
};

// A gauge's text as UTF-8: the simulator draws its bytes in the Western code page.
std::string utf8_of(const std::string& text) {
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return text;
    std::wstring wide(text.size(), L'\0');
    wide.resize(size_t(MultiByteToWideChar(1252, 0, text.data(), int(text.size()), wide.data(), int(wide.size()))));
    std::string out(wide.size() * 3, '\0');
    out.resize(size_t(WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), int(out.size()), nullptr, nullptr)));
    return out;
}

// What a gauge shows, as the trace keeps it: each text and each icon's image, by the
// element's place in the walk (as state and inspect number them).
TraceGauge traced(InstalledGauge& gauge) {
    TraceGauge t;
    const std::vector<ELEMENT_HEADER*> elements = gauge.elements();
    for (size_t i = 0; i < elements.size(); ++i) {
        ELEMENT_HEADER* e = elements[i];
        const ElementState* s = gauge.state(e);
        if (!s) continue;
        if (e->element_type == ELEMENT_TYPE_STRING) {
            t.texts[std::to_string(i)] = utf8_of(gauge.text_of(reinterpret_cast<const ELEMENT_STRING*>(e)));
        } else if (e->element_type == ELEMENT_TYPE_ICON) {
            TraceIcon& icon = t.icons[std::to_string(i)];
            if (const ImageRecord* image = gauge.shown_image(e)) {
                icon.image = image->resource_id;
                icon.look = s->shown_image == 1 ? "lit" : "dark";
            }
        }
    }
    return t;
}

std::string file_text(const std::string& path, const char* what) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(path, &bytes, &error)) fail(exit_bad_value, std::string(what) + " " + path + ": " + error);
    return std::string(bytes.begin(), bytes.end());
}

int run(const PlayOptions& o) {
    // Every value first, so that a bad one ends the command before any module code runs.
    const double rate = o.rate.empty() ? default_rate : real_number("--rate", o.rate);
    if (!(rate > 0) || !(rate <= 1000)) fail(exit_bad_value, "--rate " + o.rate + ": expected frames a second, more than 0 and at most 1000");
    const int every = o.every.empty() ? 1 : int(whole_number("--every", o.every, 1, 100000));
    if (!o.every.empty() && o.out.empty()) fail(exit_usage, "--every goes with --out: it says which frames the animation keeps");
    if (!o.out.empty()) require_png_name(o.out);
    if (!o.timeout.empty()) seconds("--timeout", o.timeout);
    text_buffer_size(o.text_buffer);

    Timeline timeline = scenario_timeline(read_scenario(o.scenario), rate);
    std::optional<TraceComparer> comparer;
    if (!o.expect.empty()) {
        std::istringstream in(file_text(o.expect, "--expect"));
        try {
            comparer.emplace(read_trace(in, o.expect));
        } catch (const TraceError& e) {
            fail(exit_bad_value, e.what());
        }
    }

    // A module is a PE file; anything else is taken for a panel file.
    const std::string head = file_text(o.window.config, "panel file or module").substr(0, 2);
    const bool lone = head == "MZ";
    if (lone && (o.window.window_given() || !o.window.gauge_dirs.empty() || !o.window.bitmap_dirs.empty()))
        fail(exit_usage, "--window, --gauges and --bitmaps go with a panel file; " + o.window.config + " is a module");
    if (!lone && !o.gauge.empty()) fail(exit_usage, "--gauge goes with a module; each line of a panel file names its gauge");

    Panel panel(window_panel_options(o.timeout, o.text_buffer));
    report_faults(panel);
    long long frame = -1;  // the frame running, -1 before the first, for the fault's line
    bool ending = false;
    PanelScene scene;
    // play's fault line names the line's key too, and a fault after the last frame as such.
    panel.on_fault = [&](const GaugeFault& f) {
        std::string who = f.gauge;
        for (const PanelSlot& s : scene.slots)
            if (s.gauge && s.gauge->label() == f.gauge && s.line->key != f.gauge) who += " (" + s.line->key + ")";
        const std::string when = ending ? "after frame " + std::to_string(frame) : frame < 0 ? "before frame 0" : "in frame " + std::to_string(frame);
        fprintf(stderr, "panelhost: %s: stopped %s: %s\n", who.c_str(), when.c_str(), f.message.c_str());
    };

    if (lone) load_module_window(panel, o.window.config, o.gauge, &scene);
    else load_panel_window(panel, o.window, &scene);
    const std::unique_ptr<ScenarioPlayer> player = scene_player(panel, scene, std::move(timeline), o.scenario);

    std::ofstream trace_file;
    if (!o.trace.empty()) {
        trace_file.open(o.trace, std::ios::binary | std::ios::trunc);
        if (!trace_file) fail(exit_picture_not_written, "--trace " + o.trace + ": cannot be written");
    }
    TraceWriter trace(trace_file);
    // Made before the run, so that an --out that cannot be written ends it before it begins.
    std::unique_ptr<AtomicFile> out_file = o.out.empty() ? nullptr : std::make_unique<AtomicFile>(o.out);
    std::unique_ptr<ApngWriter> apng;
    const ApngDelay delay = apng_delay(rate, every);

    std::map<std::string, std::string> key_of;  // by label
    for (const PanelSlot& s : scene.slots)
        if (s.gauge) key_of[s.gauge->label()] = s.line->key;
    std::optional<std::string> difference;
    bool stopped = false;  // at a difference, before the scenario's end
    long long events = 0;
    Picture picture;
    try {
        player->before_start();
        panel.start();
        for (frame = 0;; ++frame) {
            player->before_frame(frame);
            panel.step();
            TraceFrame t;
            t.frame = frame;
            t.time = double(frame) / rate;
            t.set = player->changed();
            for (const PanelSlot& s : scene.slots)
                if (s.gauge && !s.gauge->failed()) t.gauges[s.line->key] = traced(*s.gauge);
            for (const std::vector<SentEvent>* list : {&player->sent(), &panel.events_this_frame()})
                for (const SentEvent& e : *list) t.events.push_back({key_of.count(e.gauge) ? key_of[e.gauge] : e.gauge, e.event});
            events += static_cast<long long>(t.events.size());
            if (!o.out.empty() && frame % every == 0) {
                if (!lone) {
                    compose_frame(scene, &picture);
                } else {
                    // A lone gauge as render draws it; stopped, a placeholder of the size it had.
                    InstalledGauge& gauge = *scene.slots[0].gauge;
                    const Picture& drawn = gauge.picture();
                    const bool first = picture.pixels.empty();
                    const int w = first ? (drawn.pixels.empty() ? 100 : drawn.width) : picture.width;
                    const int h = first ? (drawn.pixels.empty() ? 100 : drawn.height) : picture.height;
                    if (!gauge.failed() && drawn.width == w && drawn.height == h) picture = drawn;
                    else picture = Picture(w, h, PLACEHOLDER_COLOUR);
                }
                if (!apng) apng = std::make_unique<ApngWriter>(out_file->stream(), picture.width, picture.height);
                apng->add_frame(picture.pixels, delay.num, delay.den);
            }
            if (trace_file.is_open()) trace.write(t);
            if (comparer && (difference = comparer->compare(t))) {
                stopped = true;
                break;
            }
            if (player->ended(frame)) break;
        }
        if (comparer && !difference) difference = comparer->finish();
        ending = true;
        panel.kill();
        if (!lone) {
            if (picture.pixels.empty()) compose_frame(scene, &picture);
            scene.finish(picture, false);
        }
        if (apng) {
            if (!apng->finish()) fail(exit_picture_not_written, o.out + ": cannot be written");
            out_file->commit();
        }
    } catch (...) {
        scene.print_notes();
        throw;
    }
    if (!lone) scene.print_notes();
    else print_notes(*scene.slots[0].gauge);
    if (trace_file.is_open()) {
        trace_file.close();
        if (!trace_file) fail(exit_picture_not_written, "--trace " + o.trace + ": cannot be written");
    }

    char timing[80];
    snprintf(timing, sizeof timing, " (%.2f s at %g frames a second)", double(frame + 1) / rate, rate);
    std::string report = "played " + o.scenario + " on " + scene.shown_as() + ": " + std::to_string(frame + 1) + " frames, 0 to " +
                         std::to_string(frame) + timing + ", " + std::to_string(events) + " key event" + (events == 1 ? "" : "s") +
                         (stopped ? ", stopped at the first difference" : "") + "\n";
    if (apng)
        report += "wrote " + o.out + ": " + std::to_string(apng->frames()) + " frame" + (apng->frames() == 1 ? "" : "s") + " of " +
                  std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                  (every > 1 ? ", every " + std::to_string(every) + " frames" : "") + "\n";
    if (!o.trace.empty()) report += "wrote " + o.trace + "\n";
    if (comparer && !difference) report += "the run agreed with " + o.expect + "\n";
    print_report(report);
    if (difference) fprintf(stderr, "panelhost: the run differed from %s: %s\n", o.expect.c_str(), difference->c_str());
    int worst = scene.worst;
    if (finding_severity(panel.worst_exit_code()) > finding_severity(worst)) worst = panel.worst_exit_code();
    // A module whose code failed runs nothing more, not even its DllMain on the way out.
    if (worst) end_process(worst);
    panel.unload();
    return difference ? int(exit_run_differed) : 0;
}

}  // namespace

Command add_play(CLI::App& app) {
    auto o = std::make_shared<PlayOptions>();
    CLI::App* c = app.add_subcommand("play", "runs a panel window or a module frame by frame as a scenario drives it: "
                                             "an animated PNG, a trace, a comparison with an expected trace");
    c->add_option("PANEL.CFG|MODULE", o->window.config, "the panel file, or a module to run as a panel of one gauge")->required();
    c->add_option("SCENARIO", o->scenario, "what the run does, frame by frame (docs/scenario.md)")->required();
    add_single(c, "--out", o->out, "the animated PNG to write, a frame per panel frame");
    add_single(c, "--every", o->every, "keep every N-th frame in the animation (default 1: each)");
    add_single(c, "--trace", o->trace, "the JSON Lines trace to write, a line per frame");
    add_single(c, "--expect", o->expect, "a trace to compare the run with; the first difference ends it (exit code 9)");
    add_single(c, "--rate", o->rate, "panel frames a second (default 18)");
    add_panel_window_options(c, o->window);
    add_single(c, "--gauge", o->gauge, "a module's gauge to run, by name or index in its table (default its first)");
    add_single(c, "--timeout", o->timeout, "seconds each call into a module may take (default 10)");
    add_text_buffer_option(c, o->text_buffer);
    return {c, [o] { return run(*o); }};
}

}  // namespace panelhost::cli

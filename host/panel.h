// The panel: the one host of the process, as the simulator is. It holds the service
// table every module is given, the simulator variables (one set, shared by every gauge),
// the clock (a frame counter), the loaded modules (each file once) and the installed
// gauges in their draw order, and what key events do. A panel frame runs each live
// gauge's update, generate and draw in draw order. A gauge that faults is stopped and
// the rest of the panel runs on, or, unless faults are contained, its failure is thrown.
// The services reach the newest live panel: one drives module code at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "installed_gauge.h"
#include "loaded_module.h"

namespace panelhost {

// The knobs a caller may turn, all in one place.
struct PanelOptions {
    // Each string's buffer holds its character count and a null (0: that size, bounded by
    // max_text_buffer_size); another size here gives every string that size instead. A
    // guard pattern follows each buffer.
    size_t text_buffer_size = 0;
    bool leave_image_pointer_null = false;  // a host that leaves the background's image pointer empty
    double timeout_seconds = 10.0;        // for each call into module code
    bool throw_on_violation = true;       // false: a broken host rule is only kept in violations
    // false: a fault is thrown as GaugeFailure (after its gauge is stopped); true: the
    // gauge is stopped, on_fault hears of it, and the call returns.
    bool contain_faults = false;
    // false: Panel::calls and InstalledGauge::calls stay empty, for a run of many frames
    // (play, view) that reads neither and would keep every call of every frame.
    bool keep_service_calls = true;
};

// What a key event does, as a panel builder configures it: "event 0x10164 adds 100 to
// token 109". An event with no rule is recorded and changes nothing; one with several
// (each on its own token) does each, in order.
struct KeyRule {
    enum class Action { add, set };
    uint32_t event;
    uint32_t token;
    Action action;
    double value;
};

// A key event sent in a frame, by which gauge, and whether a rule took it.
struct SentEvent {
    uint32_t event;
    std::string gauge;
    bool handled;
};

class Panel {
public:
    Panel();
    explicit Panel(const PanelOptions& options);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    PanelOptions options;

    // The module of a file, loaded on first use and calling its start hook; the same one
    // for a path named again. Null with the reason in *error for a file that cannot be
    // loaded; DllMain or a start hook that fails throws GaugeFailure.
    LoadedModule* load(const std::string& path, std::string* error);
    // Places gauge index of a module on the panel, last in draw order. Nothing of it is
    // called yet.
    InstalledGauge& add_gauge(LoadedModule& module, int index, std::string label = "");
    // load() and add_gauge() of the module's first gauge, for a panel of one gauge.
    InstalledGauge* add(const std::string& path, std::string* error);
    // The panel line already holding that gauge of that module, or null.
    InstalledGauge* installed(const LoadedModule& module, int index);
    const std::vector<std::unique_ptr<InstalledGauge>>& gauges() const { return gauges_; }
    const std::vector<std::unique_ptr<LoadedModule>>& modules() const { return modules_; }
    // How far the last load() got, and whether the module's code failed there.
    LoadedModule::LoadStep last_load_step() const { return last_load_step_; }
    bool last_load_broken() const { return last_load_broken_; }
    // The module whose DllMain failed inside the loader, which it may still hold ("" when
    // none): from then on nothing more is loaded and no module code runs, since any of it
    // may wait on the loader.
    const std::string& loader_held_by() const { return loader_held_by_; }
    // Kills no gauge: calls each module's stop hook once and frees them all; the gauges
    // keep their notes and pictures.
    void unload();

    // Simulator variables by token; a token never set reads 0.0.
    void set_var(uint32_t token, double value) { variables_[token] = value; }
    double var(uint32_t token) const;

    // The clock, in panel frames.
    long long frame() const { return frame_; }
    // Installs and initializes each gauge, in draw order.
    void start();
    // One panel frame: the held button's repeat, then each live gauge's update and
    // generate and, unless draw is false, its draw. Advances the clock.
    void step(bool draw = true);
    // Each live gauge's draw, the clock as it is.
    void draw();
    // Each live gauge's kill.
    void kill();

    // A press at gauge pixel (x, y): sends the area's event to on_key_event when its flags
    // take the button; while held, step() repeats it once a frame where the area repeats.
    std::vector<uint32_t> press(InstalledGauge& gauge, int x, int y, MouseButton button);
    void release();
    // What key events do: every rule of an event, in order, so that one event may move
    // several variables.
    void set_key_rules(std::vector<KeyRule> rules) { key_rules_ = std::move(rules); }
    // The handler a mouse press's key event goes to.
    void on_key_event(uint32_t event, const InstalledGauge& from);
    // The events sent since the current frame began (press() and step()'s repeats).
    const std::vector<SentEvent>& events_this_frame() const { return events_; }

    // Faults that stopped gauges, in order, and the worst of them (0: none), as check ranks them.
    const std::vector<GaugeFault>& faults() const { return faults_; }
    int worst_exit_code() const;
    std::function<void(const GaugeFault&)> on_fault;
    // Run after each call from the host returns (every module's worker).
    std::function<void(const std::string& what)> after_call;

    // Every service call since the panel began, whichever gauge made it (none without
    // options.keep_service_calls).
    std::vector<ServiceCall> calls;

    // Calls a routine of a module under the caller's checks; gauge null for the start
    // and stop hooks. The routines of InstalledGauge come here.
    void call(LoadedModule& module, InstalledGauge* gauge, const std::string& what, const void* code, bool has_argument = false,
              uint32_t argument = 0);

    // The gauge a service call belongs to, from the records it passes, or null.
    InstalledGauge* gauge_of_element(const ELEMENT_HEADER* first);
    InstalledGauge* gauge_of_header(const GAUGEHDR* header);
    InstalledGauge* gauge_of_record(const void* record);
    InstalledGauge* running_gauge() const { return running_; }

    // The face used for a face asked for, once decided.
    std::map<std::string, std::string> faces;

private:
    void fail(InstalledGauge& gauge, const GaugeFailure& failure);

    PANELS services_{};
    std::map<uint32_t, double> variables_;
    long long frame_ = 0;
    std::vector<std::unique_ptr<LoadedModule>> modules_;
    std::vector<std::unique_ptr<InstalledGauge>> gauges_;
    InstalledGauge* running_ = nullptr;
    std::vector<KeyRule> key_rules_;
    std::vector<SentEvent> events_;
    struct Held {
        InstalledGauge* gauge = nullptr;
        MOUSERECT rect{};
    } held_;
    std::vector<GaugeFault> faults_;
    LoadedModule::LoadStep last_load_step_ = LoadedModule::LoadStep::file;
    bool last_load_broken_ = false;
    std::string loader_held_by_;
    Panel* outer_ = nullptr;  // the panel the services served before this one
};

}  // namespace panelhost

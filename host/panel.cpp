// Panel: the modules loaded once each, the gauges in draw order, the clock, the calls
// into module code with the checks of the host's own state after each, what stops a
// gauge that faults, and what key events do.
#include "panel.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "check.h"

namespace panelhost {

void fill_service_table(PANELS& services);
Panel* set_service_panel(Panel* panel);

std::string to_string(const ServiceCall& call) {
    std::string s = call.service + "(";
    for (size_t i = 0; i < call.args.size(); ++i) {
        char word[16];
        snprintf(word, sizeof word, "%s0x%08" PRIxPTR, i ? ", " : "", call.args[i]);
        s += word;
    }
    return s + ")";
}

Panel::Panel() : Panel(PanelOptions{}) {}

Panel::Panel(const PanelOptions& o) : options(o) {
    fill_service_table(services_);
    outer_ = set_service_panel(this);
}

Panel::~Panel() {
    try {
        unload();
    } catch (const GaugeFailure&) {
        // Already reported by whoever drove the module; nothing of it runs again.
    }
    set_service_panel(outer_);
}

// The same file however it is written: the loader attaches one copy per full path.
static std::string same_file_key(const std::string& path) {
    char full[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    std::string key = n > 0 && n < sizeof full ? std::string(full, n) : path;
    for (char& c : key) c = c == '/' ? '\\' : char(tolower(static_cast<unsigned char>(c)));
    return key;
}

LoadedModule* Panel::load(const std::string& path, std::string* error) {
    if (!loader_held_by_.empty())
        throw GaugeFailure(exit_host_rule_broken, path + " not loaded: " + loader_held_by_ +
                                                      " failed inside the loader, which it may still hold");
    const std::string key = same_file_key(path);
    for (const auto& m : modules_)
        if (m->loaded() && same_file_key(m->path()) == key) return m.get();
    auto module = std::make_unique<LoadedModule>(options.timeout_seconds);
    module->caller().after_call = after_call;
    LoadedModule& m = *module;
    // Kept from the first line of DllMain on, so that a module that failed in the loader
    // is never freed while its code may still hold it.
    modules_.push_back(std::move(module));
    try {
        const bool loaded = m.load(path, &services_, error);
        last_load_step_ = m.load_step();
        last_load_broken_ = m.caller().broken();
        if (!loaded) {
            modules_.pop_back();
            return nullptr;
        }
        if (m.linkage()->module_init) {
            call(m, nullptr, "module_init", reinterpret_cast<const void*>(m.linkage()->module_init));
            if (options.throw_on_violation && !m.violations.empty()) throw GaugeFailure(exit_host_rule_broken, m.violations.front());
        }
    } catch (const GaugeFailure&) {
        // The module stays on the list, unusable, so that nothing frees what its code may hold.
        last_load_step_ = m.load_step();
        last_load_broken_ = m.caller().broken();
        if (last_load_step_ == LoadedModule::LoadStep::dll_main && last_load_broken_) loader_held_by_ = m.file_name();
        throw;
    }
    // Set only now: a start hook that failed leaves no stop hook to run.
    m.mark_started();
    last_load_step_ = m.load_step();
    return &m;
}

InstalledGauge& Panel::add_gauge(LoadedModule& module, int index, std::string label) {
    if (label.empty()) label = module.gauge_name(size_t(index));
    gauges_.push_back(std::make_unique<InstalledGauge>(*this, module, index, std::move(label)));
    return *gauges_.back();
}

InstalledGauge* Panel::add(const std::string& path, std::string* error) {
    LoadedModule* module = load(path, error);
    return module ? &add_gauge(*module, 0) : nullptr;
}

InstalledGauge* Panel::installed(const LoadedModule& module, int index) {
    for (const auto& g : gauges_)
        if (&g->module() == &module && g->index() == index) return g.get();
    return nullptr;
}

void Panel::unload() {
    release();
    // Freed in reverse: a later module may rely on what an earlier one set up. The
    // gauges stay, with their notes and pictures, but are called no more.
    for (auto m = modules_.rbegin(); m != modules_.rend(); ++m)
        if ((*m)->loaded()) (*m)->unload([&](const char* what, const void* code) { call(**m, nullptr, what, code); });
}

double Panel::var(uint32_t token) const {
    auto it = variables_.find(token);
    return it == variables_.end() ? 0.0 : it->second;
}

void Panel::start() {
    for (const auto& g : gauges_) g->install(0), g->initialize();
}

void Panel::step(bool draw) {
    ++frame_;
    events_.clear();
    // One repeat a frame while the button is held, before the updates see its effect.
    if (held_.gauge && !held_.gauge->failed() && (held_.rect.event_flags & MOUSE_EVENT_REPEAT_WHILE_DOWN))
        on_key_event(held_.rect.event_id, *held_.gauge);
    for (const auto& g : gauges_) {
        g->update();
        g->generate(0);
        if (draw) g->draw();
    }
}

void Panel::draw() {
    for (const auto& g : gauges_) g->draw();
}

void Panel::kill() {
    for (const auto& g : gauges_) g->kill();
}

std::vector<uint32_t> Panel::press(InstalledGauge& gauge, int x, int y, MouseButton button) {
    release();
    if (gauge.failed()) return {};
    const std::vector<uint32_t> sent = gauge.press(x, y, button);
    const MouseHit h = gauge.hit(x, y);
    for (uint32_t e : sent) on_key_event(e, gauge);
    if (!sent.empty()) held_ = {&gauge, h.rect};
    return sent;
}

void Panel::release() { held_ = {}; }

void Panel::on_key_event(uint32_t event, const InstalledGauge& from) {
    bool handled = false;
    for (const KeyRule& r : key_rules_)
        if (r.event == event) {
            set_var(r.token, r.action == KeyRule::Action::add ? var(r.token) + r.value : r.value);
            handled = true;
        }
    events_.push_back({event, from.label(), handled});
}

int Panel::worst_exit_code() const {
    int worst = 0;
    for (const GaugeFault& f : faults_)
        if (finding_severity(f.code) > finding_severity(worst)) worst = f.code;
    return worst;
}

void Panel::fail(InstalledGauge& gauge, const GaugeFailure& failure) {
    if (gauge.failed()) return;
    GaugeFault fault{gauge.label(), failure.what(), failure.code, frame_};
    gauge.stop(fault);
    faults_.push_back(fault);
    if (on_fault) on_fault(fault);
    if (held_.gauge == &gauge) release();
}

void Panel::call(LoadedModule& module, InstalledGauge* gauge, const std::string& what, const void* code, bool has_argument,
                 uint32_t argument) {
    if (gauge && gauge->failed()) return;  // a stopped gauge is called no more
    std::vector<std::string>& violations = gauge ? gauge->violations : module.violations;
    InstalledGauge* const outer = running_;
    struct Restore {
        InstalledGauge*& running;
        InstalledGauge* outer;
        ~Restore() { running = outer; }
    } restore{running_, outer};
    try {
        if (!module.loaded()) throw GaugeFailure(exit_host_rule_broken, what + " called with no module loaded");
        if (!loader_held_by_.empty())
            throw GaugeFailure(exit_host_rule_broken, what + " not run: " + loader_held_by_ +
                                                          " failed inside the loader, which it may still hold");
        const size_t before = violations.size();
        if (gauge) running_ = gauge;
        ModuleCaller& caller = module.caller();
        caller.call_routine(what, code, has_argument, argument);
        if (caller.running()) return;  // a callback inside a service: checked with its routine
        const CallerState& s = caller.last();
        char text[160];
        if (!s.stack_balanced) {
            snprintf(text, sizeof text, "%s left the stack %d bytes off: it must remove exactly its arguments", what.c_str(),
                     s.stack_difference);
            violations.push_back(text);
        }
        if (!s.registers_kept) violations.push_back(what + " did not keep the callee-saved registers " + s.registers_changed);
        if (s.control_word_after != s.control_word_before) {
            snprintf(text, sizeof text, "%s changed the x87 control word from 0x%04X to 0x%04X", what.c_str(), s.control_word_before,
                     s.control_word_after);
            violations.push_back(text);
        }
        if (s.x87_left_on_stack) violations.push_back(what + " left " + std::to_string(s.x87_left_on_stack) + " values on the x87 stack");
        if (gauge) gauge->check_text_guards(what);
        if (gauge && options.throw_on_violation && violations.size() > before)
            throw GaugeFailure(exit_host_rule_broken, violations[before]);
    } catch (const GaugeFailure& f) {
        // Not contained: the caller hears of it as before, and a module whose code failed
        // refuses every later call itself.
        if (!gauge || !options.contain_faults) throw;
        fail(*gauge, f);
        // Every other gauge of a module whose code can no longer run stops with it.
        if (module.caller().broken())
            for (const auto& g : gauges_)
                if (&g->module() == &module && g.get() != gauge && !g->failed())
                    fail(*g, GaugeFailure(f.code, "not run since " + gauge->label() + " failed: " + f.what()));
    }
}

InstalledGauge* Panel::gauge_of_element(const ELEMENT_HEADER* first) {
    auto starts_with = [first](const InstalledGauge& g) {
        return g.map().readable(g.header()->element_list, sizeof(ELEMENT_HEADER*)) && g.header()->element_list[0] == first;
    };
    // Nearly every call comes from the gauge whose routine runs: asked first, so that a
    // frame's calls do not each look through every gauge.
    if (running_ && starts_with(*running_)) return running_;
    for (const auto& g : gauges_)
        if (starts_with(*g)) return g.get();
    if (InstalledGauge* g = gauge_of_record(first)) return g;
    return running_;
}

InstalledGauge* Panel::gauge_of_header(const GAUGEHDR* header) {
    if (running_ && running_->header() == header) return running_;
    for (const auto& g : gauges_)
        if (g->header() == header) return g.get();
    return running_;
}

// A record in a module's data: the running gauge where it is of that module, else the
// module's first gauge on the panel.
InstalledGauge* Panel::gauge_of_record(const void* record) {
    if (running_ && running_->module().in_module(record, 1)) return running_;
    for (const auto& g : gauges_)
        if (g->module().in_module(record, 1)) return g.get();
    return running_;
}

}  // namespace panelhost

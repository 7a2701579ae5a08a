// InstalledGauge: its routines, called through the panel, its notes, the check of its
// text buffers' guards after each routine, and its stop after a fault.
#include "installed_gauge.h"

#include <cstdio>
#include <cstring>

#include "panel.h"

namespace panelhost {

// Passes a gauge's routines to the panel, which makes the call, and keeps what belongs to this one
// gauge: its fault, its notes and its string buffers. The header is looked up once, at
// construction, so the index must be valid in module.gauges() by then. check_text_guards() reads
// the guard bytes behind each buffer, and fetch_var() fills a module's variable record with the
// panel's value.
InstalledGauge::InstalledGauge(Panel& panel, LoadedModule& module, int index, std::string label)
    : panel_(panel), module_(module), index_(index), header_(module.gauges()[size_t(index)]), label_(std::move(label)) {}

void InstalledGauge::routine(const std::string& what, const void* code, bool has_argument, uint32_t argument) {
    panel_.call(module_, this, what, code, has_argument, argument);
}

void InstalledGauge::stop(const GaugeFault& fault) {
    failed_ = true;
    fault_ = fault;
}

void InstalledGauge::check_text_guards(const std::string& what) {
    for (auto& [element, state] : elements_) {
        if (!state.text_buffer) continue;
        uint8_t* guard = state.text_buffer.get() + state.text_size;
        size_t reached = 0;
        // Keeps the last changed position, not the first: a 16-byte buffer with only guard byte 2
        // changed is reported as 19 bytes written.
        for (size_t i = 0; i < text_guard_size; ++i)
            if (guard[i] != text_guard_byte) reached = i + 1;
        if (!reached) continue;
        char text[200];
        snprintf(text, sizeof text, "%s wrote %s%zu bytes into the %zu-byte text buffer of the string at %s", what.c_str(),
                 reached == text_guard_size ? "at least " : "", state.text_size + reached, state.text_size,
                 map().describe(element).c_str());
        violation(text);
        // A restored guard keeps this write from being reported again after the next routine.
        memset(guard, text_guard_byte, text_guard_size);
    }
}

// A note is said once, however many updates run into the same thing.
void InstalledGauge::note(std::string message) {
    for (const std::string& m : messages)
        if (m == message) return;
    messages.push_back(std::move(message));
}

void InstalledGauge::fetch_var(const char* service, MODULE_VAR* var) {
    const ModuleMap& m = map();
    // Tests the whole record first, since the token is read and the value written below. On
    // failure neither happens and a violation is recorded; readable() only picks its wording.
    if (!m.writable(var, sizeof *var))
        return violation(std::string(service) + ": the variable record at " + m.describe(var) +
                         (m.readable(var, sizeof *var) ? " lies in read-only data, where the host must store its value"
                                                       : " is not in the module"));
    tokens_read_.insert(var->token);
    var->value = panel_.var(var->token);
}

}  // namespace panelhost

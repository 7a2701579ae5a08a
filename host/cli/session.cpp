/*
 * Takes a single-module command from its option texts to a gauge that has run and drawn. Options
 * are kept as text, with empty meaning not given, and are turned into numbers when the command
 * runs. The calls go in order: open_module, apply_sets, install_and_draw, then note_unread_sets,
 * which needs the record of reads that the run leaves behind. Errors leave through fail, so no
 * function here returns a half-made result.
 */
#include "session.h"

#include "output.h"
#include "values.h"

namespace panelhost::cli {

CLI::Option* add_single(CLI::App* command, const std::string& name, std::string& value, const std::string& help) {
    return command->add_option(name, value, help)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
}

void add_module_options(CLI::App* command, ModuleOptions& o, bool with_gauge, bool with_sets) {
    command->add_option("MODULE", o.module, "the gauge module (.gau or .dll)")->required();
    add_single(command, "--timeout", o.timeout, "seconds each call into the module may take (default 10)");
    if (with_gauge) add_single(command, "--gauge", o.gauge, "the gauge to drive, by name or index in the module's table");
    add_text_buffer_option(command, o.text_buffer);  // every command installs the gauges
    // Not add_single, because each further --set adds to the list instead of being an error.
    if (with_sets) command->add_option("--set", o.sets, "a simulator variable, TOKEN=VALUE (repeatable)");
}

void add_text_buffer_option(CLI::App* command, std::string& value) {
    add_single(command, "--text-buffer", value,
               "bytes of every string's text buffer, to test a smaller host (default: each string's count and a null)");
}

size_t text_buffer_size(const std::string& value) {
    if (value.empty()) return 0;
    // The least value is 1, so a typed 0 is refused and 0 can stand for an absent option alone.
    return size_t(whole_number("--text-buffer", value, 1, static_cast<long long>(InstalledGauge::max_text_buffer_size)));
}

OneGauge open_module(const ModuleOptions& o) {
    PanelOptions options;
    if (!o.timeout.empty()) options.timeout_seconds = seconds("--timeout", o.timeout);
    options.text_buffer_size = text_buffer_size(o.text_buffer);
    // Parsed just for the error: a malformed --set ends the command before the module is loaded.
    // apply_sets parses the texts again for their values.
    for (const std::string& s : o.sets) setting(s);
    OneGauge one;
    one.panel = std::make_unique<Panel>(options);
    // Hooked up before load, so that it is in place for whatever load itself calls.
    one.panel->after_call = check_stdout;
    std::string error;
    one.module = one.panel->load(o.module, &error);
    if (!one.module) fail(exit_bad_module, error);
    int index = 0;
    // Without --gauge the index stays 0, the first in the table; a negative result means no match,
    // with the reason in error.
    if (!o.gauge.empty() && (index = one.module->find_gauge(o.gauge, &error)) < 0) fail(exit_bad_value, "--gauge: " + error);
    one.gauge = &one.panel->add_gauge(*one.module, index);
    return one;
}

void apply_sets(Panel& panel, const ModuleOptions& o) {
    // Goes in the order written, so of two settings for one token the later is applied last.
    for (const std::string& s : o.sets) {
        const auto [token, value] = setting(s);
        panel.set_var(token, value);
    }
}

void install_and_draw(Panel& panel, long long frames) {
    panel.start();
    // With frames at 2 the calls are start, step, step, draw; the false leaves the drawing to the
    // one call after the loop.
    for (long long i = 0; i < frames; ++i) panel.step(false);
    panel.draw();
}

void note_unread_sets(InstalledGauge& gauge, const ModuleOptions& o) {
    for (const std::string& s : o.sets) {
        const uint32_t token = setting(s).first;
        // The note gives the token in decimal however it was typed: --set 0x6D=1 is reported as
        // variable 109.
        if (!gauge.tokens_read().count(token))
            gauge.note("--set " + std::to_string(token) + ": the gauge never reads variable " + std::to_string(token));
    }
}

}  // namespace panelhost::cli

// panelhost check MODULE: what the host relies on, one line a check.
#include <memory>

#include "check.h"
#include "command.h"
#include "output.h"
#include "report.h"
#include "session.h"
#include "values.h"

namespace panelhost::cli {

Command add_check(CLI::App& app) {
    struct Options {
        ModuleOptions module;
        bool json = false;
        std::string cycles;
    };
    auto o = std::make_shared<Options>();
    CLI::App* c = app.add_subcommand("check", "checks the module against what the host relies on; exit 0 only if all pass");
    add_module_options(c, o->module, true, false);
    c->add_flag("--json", o->json, "the results as JSON")->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    return {c, [o] {
        CheckOptions options;
        options.module = o->module.module;
        options.gauge = o->module.gauge;
        if (!o->module.timeout.empty()) options.timeout_seconds = seconds("--timeout", o->module.timeout);
        options.text_buffer_size = text_buffer_size(o->module.text_buffer);
        options.after_call = check_stdout;
        const CheckReport report = check_module(options);
        print_report(o->json ? to_json(report.value) : report.text);
        if (!report.passed) fail(report.exit_code, "check: " + report.first_failure);
        return 0;
    }};
}

}  // namespace panelhost::cli

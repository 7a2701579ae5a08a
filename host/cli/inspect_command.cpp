// panelhost inspect MODULE [--json]: every gauge of the module, its tree and what it registers.
#include <memory>

#include "command.h"
#include "output.h"
#include "report.h"
#include "session.h"

namespace panelhost::cli {

Command add_inspect(CLI::App& app) {
    struct Options {
        ModuleOptions module;
        bool json = false;
    };
    // Shared with the lambda below, which runs only after parsing has filled it in.
    auto o = std::make_shared<Options>();
    CLI::App* c = app.add_subcommand("inspect", "lists the module's imports, gauges, element trees, mouse areas, variables and resources");
    add_module_options(c, o->module, false, false);
    c->add_flag("--json", o->json, "the report as JSON")->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    return {c, [o] {
        OneGauge one = open_module(o->module);
        // The tree is built while the module is loaded and holds all that is printed later.
        // Unloading comes before printing, so if it throws, no report reaches standard output.
        const ordered_json report = inspect_module(*one.panel, *one.module, o->module.module);
        one.panel->unload();
        print_report(o->json ? to_json(report) : to_text(report));
        return 0;
    }};
}

}  // namespace panelhost::cli

// panelhost check MODULE | PANEL.CFG: what the host relies on, one line a check. The
// report is printed whole whatever the module does; the exit code is its worst finding's.
#include <cstdio>
#include <memory>

#include "check.h"
#include "command.h"
#include "output.h"
#include "report.h"
#include "panel_window.h"
#include "session.h"
#include "values.h"

namespace panelhost::cli {
Command add_check(CLI::App& app) {
    struct Options {
        ModuleOptions module;
        bool json = false;
        std::vector<std::string> gauge_dirs;
    };
    auto o = std::make_shared<Options>();
    CLI::App* c = app.add_subcommand("check", "checks the module, or every module a panel.cfg names, against what the host relies on; "
                                              "exit 0 only if all pass");
    add_module_options(c, o->module, true, false);
    c->add_flag("--json", o->json, "the results as JSON")->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    // One value per occurrence, so that a value never swallows the file after it.
    c->add_option("--gauges", o->gauge_dirs, "for a panel.cfg: a further folder to look for its modules in (repeatable)")
        ->allow_extra_args(false);
    return {c, [o] {
        double timeout = 10.0;
        if (!o->module.timeout.empty()) timeout = seconds("--timeout", o->module.timeout);
        CheckReport report;
        if (is_panel_file(o->module.module)) {
            if (!o->module.gauge.empty()) fail(exit_usage, "--gauge: a panel file's lines name their gauges");
            PanelCheckOptions options;
            options.config = o->module.module;
            const std::vector<std::string> folders = module_folders(options.config, o->gauge_dirs);
            options.find_module = [folders](const std::string& name) { return find_module(name, folders); };
            options.searched = folders_named(folders);
            options.read_bitmap = [](const std::string& path, int* width, int* height, std::string* why) {
                Picture bitmap;
                if (!read_bmp(path, &bitmap, why)) return false;
                *width = bitmap.width, *height = bitmap.height;
                return true;
            };
            options.timeout_seconds = timeout;
            options.text_buffer_size = text_buffer_size(o->module.text_buffer);
            options.after_call = check_stdout;
            report = check_panel(options);
        } else {
            if (!o->gauge_dirs.empty()) fail(exit_usage, "--gauges: only a panel file's modules are looked up");
            CheckOptions options;
            options.module = o->module.module;
            options.gauge = o->module.gauge;
            options.timeout_seconds = timeout;
            options.text_buffer_size = text_buffer_size(o->module.text_buffer);
            options.after_call = check_stdout;
            report = check_module(options);
        }
        print_report(o->json ? to_json(report.value) : report.text);
        if (report.passed) return 0;
        fprintf(stderr, "panelhost: check: %s\n", report.worst.c_str());
        // Nothing of a failed module runs again: no DllMain on the way out.
        end_process(report.exit_code);
    }};
}

}  // namespace panelhost::cli

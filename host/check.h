// Reports.
// panelhost check: a gauge module, or every module a panel.cfg names, against what the
// host relies on. Each check is one row: ok, FAIL with what it got and what it expected,
// warn, n/a (nothing of its kind to check) or skip (not run, with the reason: a fault
// before it left nothing to run it on). The report is complete whatever the module does.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "report.h"

namespace panelhost {

struct CheckOptions {
    std::string module;
    std::string gauge;  // name or index; empty: every gauge in the table
    double timeout_seconds = 10.0;
    int cycles = 20;    // install-to-kill rounds for the repetition checks
    size_t text_buffer_size = 0;  // as PanelOptions: 0, each string's count and a null
    std::function<void(const std::string&)> after_call;
};

struct CheckReport {
    bool passed = true;
    int exit_code = 0;   // of the worst finding; see finding_severity
    std::string worst;   // that finding as one line: "CHECK: what it got"
    std::string text;    // one line a check
    ordered_json value;  // the same as a tree, for --json
    // The module failed inside the loader (DllMain), which it may still hold: nothing
    // else may be loaded in this process.
    bool loader_unusable = false;
    std::vector<std::string> gauge_names;  // the module's table, when it loaded
};

// Which of two failed checks decides the exit code: a crash (6), then a call that did not
// return (7), then a file the host cannot use (3), then a bad value such as a panel file
// that does not read or a gauge it does not have (4), then a broken host rule (8). Equal
// ones: the first.
int finding_severity(int exit_code);

// Never throws for what the module does; every fault is a row of the report.
CheckReport check_module(const CheckOptions& options);

struct PanelCheckOptions {
    std::string config;  // the panel.cfg
    // The module a gauge line names, found as the panel command finds it; "" when none.
    std::function<std::string(const std::string& name)> find_module;
    std::string searched;  // where find_module looks, for the message of a missing one
    // A window's bitmap (file=, beside the panel file) as the panel command reads it:
    // its size, or false with the reason.
    std::function<bool(const std::string& path, int* width, int* height, std::string* why)> read_bitmap;
    double timeout_seconds = 10.0;
    size_t text_buffer_size = 0;  // as CheckOptions
    std::function<void(const std::string&)> after_call;
};

// The panel file's own checks, then every module it names (each once), in one report.
CheckReport check_panel(const PanelCheckOptions& options);

}  // namespace panelhost

// panelhost check: a gauge module against what the host relies on. Each check is one
// line, ok or FAIL with what it got and what it expected; warnings are lines of their own.
#pragma once

#include <functional>
#include <string>

#include "report.h"

namespace panelhost {

struct CheckOptions {
    std::string module;
    std::string gauge;  // name or index; empty: every gauge in the table
    double timeout_seconds = 10.0;
    int cycles = 20;    // install-to-kill rounds for the repetition checks
    size_t text_buffer_size = 0;  // as HostOptions: 0, each string's count and a null
    std::function<void(const std::string&)> after_call;
};

struct CheckReport {
    bool passed = true;
    int exit_code = 0;  // of the first failing check
    std::string first_failure;
    std::string text;   // one line a check
    Value value;        // the same as a tree, for --json
};

// Throws GaugeFailure when module code crashes or hangs, which ends the check.
CheckReport check_module(const CheckOptions& options);

}  // namespace panelhost

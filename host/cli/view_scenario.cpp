/*
 * Turns scenario text, either one rule from the command line or a whole file, into plain rule
 * lines and per-frame values. Both routes go through parse_scenario and rule_line, and a
 * ScenarioError from either ends in fail. A file is read and parsed once, in the constructor;
 * later frame queries go to the timeline kept from it.
 */
#include "view_scenario.h"

#include "exit_codes.h"
#include "module_file.h"
#include "scenario.h"
#include "values.h"

namespace panelhost::cli {
namespace {

RuleLine rule_line(const KeyRule& r) { return {r.key, r.token, r.adds, r.value}; }

}  // namespace

RuleLine parse_rule_line(const std::string& text) {
    Scenario s;
    try {
        // The added end line makes a lone rule a whole scenario; its leading newline keeps it off
        // the rule's own text.
        s = parse_scenario(text + "\nend at 0\n", "--rule");
    } catch (const ScenarioError& e) {
        fail(exit_bad_value, "--rule '" + text + "': " + e.what());
    }
    // Text with line breaks can parse as several rules or hold statements, and empty text gives no
    // rule, so a clean parse is not enough.
    if (s.rules.size() != 1 || !s.statements.empty())
        fail(exit_bad_value, "--rule '" + text + "': expected one rule, 'event KEY adds VALUE to token TOKEN' or 'event KEY sets token TOKEN to VALUE'");
    return rule_line(s.rules[0]);
}

struct ScenarioValues::Timed {
    Timeline timeline;
};

ScenarioValues::ScenarioValues(const std::string& path, double rate) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(path, &bytes, &error)) fail(exit_bad_value, path + ": " + error);
    try {
        const Scenario s = parse_scenario(std::string(bytes.begin(), bytes.end()), path);
        timed_ = std::make_unique<Timed>(Timed{timeline(s, rate)});
        for (const KeyRule& r : s.rules) rules_.push_back(rule_line(r));
        for (const ScenarioStatement& st : s.statements)
            presses_ = presses_ || st.kind == ScenarioStatement::Kind::press || st.kind == ScenarioStatement::Kind::hold;
    } catch (const ScenarioError& e) {
        fail(exit_bad_value, e.what());
    }
}

// Defined here, where Timed is complete, as unique_ptr needs the full type to delete it.
ScenarioValues::~ScenarioValues() = default;

long long ScenarioValues::end_frame() const { return timed_->timeline.end_frame(); }

std::map<uint32_t, double> ScenarioValues::values_at(long long frame) const { return timed_->timeline.values_at(frame); }

}  // namespace panelhost::cli

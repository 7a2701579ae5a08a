// What view takes from the scenario language: --rule lines and a --scenario file's rules
// and values. Kept apart from panel.h, whose key rule is the panel's own type of the
// same name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace panelhost::cli {

struct RuleLine {
    uint32_t event = 0;
    uint32_t token = 0;
    bool adds = false;  // adds value, or sets the token to it
    double value = 0;
};

// One rule line, "event 0x10164 adds 100 to token 109"; a bad one ends the command.
RuleLine parse_rule_line(const std::string& text);

// A scenario file at a rate: its rules, and the values it gives at each frame.
class ScenarioValues {
public:
    ScenarioValues(const std::string& path, double rate);  // a bad file ends the command
    ~ScenarioValues();
    const std::vector<RuleLine>& rules() const { return rules_; }
    long long end_frame() const;
    std::map<uint32_t, double> values_at(long long frame) const;
    bool presses() const { return presses_; }  // whether it presses buttons

private:
    struct Timed;
    std::unique_ptr<Timed> timed_;
    std::vector<RuleLine> rules_;
    bool presses_ = false;
};

}  // namespace panelhost::cli

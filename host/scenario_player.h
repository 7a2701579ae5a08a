// Part of the panel: a scenario played on it, frame by frame, for the commands that
// run one (play, view). Before each panel frame the player writes the variables the
// scenario gives values to at that frame, then does the frame's mouse actions in order:
// a press sends its area's key event, a held button repeats it once a frame (where the
// area repeats), a release ends the hold. The key events go through the panel, whose
// rules (the scenario's) change the variables before the frame's updates see them.
//
//   ScenarioPlayer player(panel, timeline, "climb.scenario", lookup);
//   player.before_start();  panel.start();
//   for (long long f = 0;; ++f) { player.before_frame(f); panel.step(); ...; if (player.ended(f)) break; }
//
// The player holds its buttons itself, one of each, rather than through Panel::press,
// so that a press counts in its own frame and its first repeat comes a frame later,
// as the scenario language says.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "panel.h"
#include "scenario.h"

namespace panelhost {

class ScenarioPlayer {
public:
    // The gauge a scenario names ("gauge00", or a gauge's name). Null with *why set: no
    // such gauge, a scenario error at the line naming it; null with *why empty: a gauge
    // the panel shows as a placeholder, whose actions do nothing.
    using GaugeLookup = std::function<InstalledGauge*(const std::string& name, std::string* why)>;

    // Puts the timeline's key-event rules on the panel and resolves every gauge it names;
    // a name the lookup does not know throws ScenarioError "FILE:LINE: why".
    ScenarioPlayer(Panel& panel, Timeline timeline, std::string file, const GaugeLookup& lookup);

    // Frame 0's values, written before the panel starts, so that install and initialize
    // see them as they see --set values.
    void before_start();
    // The frame's values and mouse actions, before its panel step.
    void before_frame(long long frame);
    // Whether the frame is the scenario's last.
    bool ended(long long frame) const { return frame >= timeline_.end_frame(); }
    const Timeline& timeline() const { return timeline_; }

    // The key events the last before_frame sent, in order (the panel's own list starts
    // again at its step).
    const std::vector<SentEvent>& sent() const { return sent_; }
    // The variables the scenario or a rule can change whose value changed since the last
    // call (by bits), with their values now; the first call has every one written so far.
    std::map<uint32_t, double> changed();

private:
    struct Held {
        InstalledGauge* gauge = nullptr;
        MOUSERECT rect{};
    };
    void send(InstalledGauge& gauge, uint32_t event);

    Panel& panel_;
    Timeline timeline_;
    std::string file_;
    std::map<std::string, InstalledGauge*> gauges_;  // by the names the scenario uses
    std::set<uint32_t> written_;                     // tokens it or its rules wrote so far
    std::map<uint32_t, double> reported_;
    Held held_[2];  // by Button
    std::vector<SentEvent> sent_;
};

}  // namespace panelhost

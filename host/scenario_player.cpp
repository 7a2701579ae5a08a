// Part of the panel: a scenario played on it, frame by frame (see scenario_player.h).
#include "scenario_player.h"

#include <cstring>

namespace panelhost {

// Turns a timeline into variable writes and key events on the panel. The constructor installs the
// rules and resolves the gauges that before_frame later looks up by name. Direct writes and rule
// targets both land in written_, which changed() compares with the values it last reported.
ScenarioPlayer::ScenarioPlayer(Panel& panel, Timeline timeline, std::string file, const GaugeLookup& lookup)
    : panel_(panel), timeline_(std::move(timeline)), file_(std::move(file)) {
    std::vector<KeyRule> rules;
    for (const ScenarioRule& r : timeline_.rules())
        rules.push_back({r.key, r.token, r.adds ? KeyRule::Action::add : KeyRule::Action::set, r.value});
    panel_.set_key_rules(std::move(rules));
    for (const TimedEvent& e : timeline_.events()) {
        const ScenarioStatement& s = e.statement;
        // A null placeholder is stored too, so count() finds it and each name is looked up once.
        if (e.kind == TimedEvent::Kind::set || e.kind == TimedEvent::Kind::ramp || gauges_.count(s.gauge)) continue;
        std::string why;
        InstalledGauge* gauge = lookup(s.gauge, &why);
        if (!gauge && !why.empty()) throw ScenarioError(file_ + ":" + std::to_string(s.line) + ": " + why);
        gauges_[s.gauge] = gauge;
    }
}

void ScenarioPlayer::before_start() {
    for (const auto& [token, value] : timeline_.values_at(0)) {
        panel_.set_var(token, value);
        written_.insert(token);
    }
}

void ScenarioPlayer::send(InstalledGauge& gauge, uint32_t event) {
    panel_.on_key_event(event, gauge);
    // Relies on on_key_event having appended an entry, since back() needs a list that is not
    // empty.
    sent_.push_back(panel_.events_this_frame().back());
    // The panel applies the rules itself, so their tokens are noted here or changed() would never
    // look at them.
    for (const ScenarioRule& r : timeline_.rules())
        if (r.key == event) written_.insert(r.token);
}

void ScenarioPlayer::before_frame(long long frame) {
    sent_.clear();
    for (const auto& [token, value] : timeline_.values_at(frame)) {
        panel_.set_var(token, value);
        written_.insert(token);
    }
    for (const MouseAction& a : timeline_.mouse_at(frame)) {
        Held& held = held_[int(a.button)];
        switch (a.kind) {
        case MouseAction::Kind::press: {
            // Cleared first, so a press that misses or meets a failed gauge leaves nothing for
            // later repeats to send.
            held = {};
            InstalledGauge* gauge = gauges_[a.gauge];
            if (!gauge || gauge->failed()) break;
            const uint32_t flag = a.button == Button::left ? MOUSE_EVENT_LEFT_PRESS : MOUSE_EVENT_RIGHT_PRESS;
            // The first child area under the point takes the press, as the host hit-tests it.
            const MouseHit hit = gauge->hit(a.x, a.y);
            if (!hit.found || !(hit.rect.event_flags & flag)) break;
            held = {gauge, hit.rect};
            send(*gauge, hit.rect.event_id);
            break;
        }
        case MouseAction::Kind::repeat:
            // Repeats reuse the area stored at the press without a new hit test, and stop once the
            // gauge has failed.
            if (held.gauge && !held.gauge->failed() && (held.rect.event_flags & MOUSE_EVENT_REPEAT_WHILE_DOWN))
                send(*held.gauge, held.rect.event_id);
            break;
        case MouseAction::Kind::release:
            held = {};
            break;
        }
    }
}

std::map<uint32_t, double> ScenarioPlayer::changed() {
    std::map<uint32_t, double> changed;
    for (uint32_t token : written_) {
        const double now = panel_.var(token);
        const auto last = reported_.find(token);
        // Comparing bits keeps an unchanged nan from being reported on every call, as nan != nan,
        // and still reports 0.0 turning into -0.0, which == would miss.
        if (last != reported_.end() && std::memcmp(&last->second, &now, sizeof now) == 0) continue;
        changed[token] = now;
        reported_[token] = now;
    }
    return changed;
}

}  // namespace panelhost

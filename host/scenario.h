// Part of the panel: what a run of it does, for the commands that play one.
// A scenario: what a panel run does to its gauges, frame by frame, as a panel builder
// writes it by hand. One statement a line; '#' starts a comment; blank lines are passed
// over; words are separated by spaces or tabs.
//
//   at TIME set TOKEN = VALUE                       the variable takes VALUE at TIME
//   at TIME ramp TOKEN from VALUE to VALUE over SPAN   linearly, exact at both ends
//   at TIME press BUTTON GAUGE X Y                  the button goes down and stays down
//   at TIME release BUTTON GAUGE                    the button held on GAUGE comes up
//   at TIME hold BUTTON GAUGE X Y for SPAN          press, then release SPAN later
//   event KEY adds VALUE to token TOKEN             what a key event a gauge sends does
//   event KEY sets token TOKEN to VALUE
//   end at TIME                                     the last frame; exactly one such line
//
// TIME and SPAN: seconds with an 's' ("1.5s", "0s") or a whole number of frames ("27").
// Seconds become the nearest frame at the run's rate, halves rounding up (frame N is at
// N / rate seconds).
// TOKEN and KEY: a whole number from 1 to 4294967295, decimal or 0x hex.
// VALUE: decimal, 0x hex, hex-float (0x1.8p3), inf, -inf or nan; ramp ends and added
// amounts must be finite. BUTTON: left or right. GAUGE: the panel line's key ("gauge00")
// or the gauge's name, as the host resolves it. X Y: the point in gauge pixels, from 0.
//
// Variables: at each frame, each token follows the latest statement on it that has begun
// (the later line where two begin at the same frame): a set gives its value at its own
// frame, a ramp a value at every frame from its start to its end, and the token keeps
// the last value after it. So a set during a ramp of the same token ends that ramp.
//
// Buttons: the mouse has one of each, so a button is pressed on one gauge at a time,
// and a release names the gauge it was pressed on. While a button is held the host
// repeats the press once a frame: the press itself at its frame, a repeat at every frame
// after it up to the release's frame, where the release comes instead. One a frame,
// because the frame is the host's only clock: a gauge that steps a value on each repeat
// then steps exactly once per frame held, at any rate. A press and a release at the same
// frame make a click: the press, then the release. A button still held at the end
// repeats up to the end frame and is never released.
//
// Key events: a gauge's key event changes the variables its rules name, in the order of
// their lines; an event with no rule changes nothing. One rule per key and token.
//
// Every error is one line, "FILE:LINE: what is wrong"; the parse is thrown as
// ScenarioError. Some errors show only once times are frames (a release before its
// press, a statement after the end), so timeline() throws them too, naming the line.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace panelhost {

struct ScenarioError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A time as written: seconds, or frames.
struct ScenarioTime {
    bool seconds = false;
    double value = 0;  // seconds, or a whole number of frames
};

enum class Button { left, right };

struct ScenarioStatement {
    enum class Kind { set, ramp, press, release, hold };
    Kind kind = Kind::set;
    int line = 0;
    ScenarioTime at;
    uint32_t token = 0;        // set, ramp
    double from = 0, to = 0;   // set: to; ramp: from, to
    ScenarioTime span;         // ramp, hold
    Button button = Button::left;
    std::string gauge;         // press, release, hold
    int x = 0, y = 0;          // press, hold
};

struct ScenarioRule {
    uint32_t key = 0;
    bool adds = false;  // adds value, or sets it
    uint32_t token = 0;
    double value = 0;
    int line = 0;
};

struct Scenario {
    std::string name;  // as messages call the file
    std::vector<ScenarioStatement> statements;  // in the order of their lines
    std::vector<ScenarioRule> rules;            // in the order of their lines
    ScenarioTime end;
    int end_line = 0;
};

// Parses a scenario's text; name is how messages call the file.
Scenario parse_scenario(const std::string& text, const std::string& name);

// A mouse action at a frame, as the host hands it to the gauge.
struct MouseAction {
    enum class Kind { press, repeat, release };
    Kind kind = Kind::press;
    Button button = Button::left;
    std::string gauge;
    int x = 0, y = 0;  // where it was pressed
    int line = 0;      // of the line that pressed (release: that released) the button
};

// What a statement does, with its times in frames; a hold is a press and a release.
struct TimedEvent {
    enum class Kind { set, ramp, press, release };
    Kind kind = Kind::set;
    long long frame = 0;      // where it happens, or begins
    long long end_frame = 0;  // ramp: its last frame; press: its release's, or -1 when
                              // held to the end; otherwise frame
    ScenarioStatement statement;  // the line it comes from
};

// A scenario at a rate: what happens, in frame order, and what each frame brings.
// Within a frame the releases of holds that end there come first, then the lines in
// their order (a hold of no frames releases right after its press).
class Timeline {
public:
    long long end_frame() const { return end_; }
    const std::vector<TimedEvent>& events() const { return events_; }
    const std::vector<ScenarioRule>& rules() const { return rules_; }

    // The variables the scenario gives values to at this frame, by token: what the host
    // writes before the frame's update. A finished ramp or a past set writes nothing, so
    // that a key event's rule can change the variable after it.
    std::map<uint32_t, double> values_at(long long frame) const;
    // The value the scenario last gave the token by this frame, a finished ramp's end
    // value after it; none before its first statement.
    std::optional<double> value_of(uint32_t token, long long frame) const;
    // The mouse actions of this frame, in order: repeats of the buttons held from before,
    // then the presses and releases of the frame.
    std::vector<MouseAction> mouse_at(long long frame) const;

private:
    friend Timeline timeline(const Scenario&, double);
    Timeline() = default;
    long long end_ = 0;
    std::vector<TimedEvent> events_;
    std::map<uint32_t, std::vector<size_t>> by_token_;  // events_ indices, in their order
    std::vector<size_t> presses_;
    std::vector<ScenarioRule> rules_;
};

// The timeline of a scenario at rate frames a second (finite, more than 0; otherwise
// std::invalid_argument).
Timeline timeline(const Scenario& scenario, double rate);

// The most frames a run can have: a day at a thousand frames a second.
inline constexpr long long max_frame = 86'400'000;

}  // namespace panelhost

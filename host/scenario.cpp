// Part of the panel: what a run of it does, for the commands that play one (see scenario.h).
#include "scenario.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <sstream>
#include <tuple>

namespace panelhost {

namespace {

// One line's words, and how to say what is wrong with them.
struct Line {
    const std::string& file;
    int number;
    std::vector<std::string> words;
    size_t at = 0;  // the next word

    // Puts the place in front of the reason, as in "run.txt:7: ...". It does not return, which
    // lets callers use a value right after testing it.
    [[noreturn]] void fail(const std::string& why) const {
        throw ScenarioError(file + ":" + std::to_string(number) + ": " + why);
    }
    bool more() const { return at < words.size(); }
    // The reference points into words, which is not changed once the Line is made, so a word stays
    // usable while later ones are read.
    const std::string& next(const char* what) {
        if (!more()) fail("ends where " + std::string(what) + " should follow");
        return words[at++];
    }
    void expect(const char* word, const char* after) {
        const std::string& w = next(("'" + std::string(word) + "'").c_str());
        if (w != word) fail("expected '" + std::string(word) + "' " + after + ", found '" + w + "'");
    }
    void done() const {
        if (more()) fail("unexpected '" + words[at] + "' after a complete statement");
    }
};

// A '#' ends the line even inside a word: "set 5#x" gives "set" and "5". Carriage returns count as
// space, so CRLF files read the same. '=' does not divide words; "5=3" stays one word and is
// refused later as a token.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r')) ++i;
        if (i >= text.size() || text[i] == '#') break;
        const size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '#') ++i;
        words.push_back(text.substr(start, i - start));
    }
    return words;
}

// A whole number, decimal or 0x hex, in [min, max]; nothing else on the word.
std::optional<unsigned long long> whole(const std::string& w) {
    // from_chars does not take the 0x itself, so it is skipped by hand; "0x" alone is read as
    // decimal and stops at the x. A number too big for 64 bits gives nullopt like a malformed one,
    // and narrower limits are left to the callers.
    const bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
    const char* first = w.data() + (hex ? 2 : 0);
    const char* last = w.data() + w.size();
    if (first == last || *first == '+' || *first == '-') return std::nullopt;
    unsigned long long v = 0;
    const auto [end, ec] = std::from_chars(first, last, v, hex ? 16 : 10);
    if (ec != std::errc() || end != last) return std::nullopt;
    return v;
}

uint32_t token_of(Line& l, const char* what) {
    const std::string& w = l.next(what);
    const auto v = whole(w);
    if (!v || *v == 0 || *v > 0xFFFFFFFFull)
        l.fail(std::string(what) + " '" + w + "' is not a whole number from 1 to 4294967295 (decimal or 0x hex)");
    return uint32_t(*v);
}

// The sign is taken off first because it stands before the 0x: "-0x10" is read as 16 and negated
// at the end to -16. A second sign, as in "--5", is refused, where from_chars would have taken the
// minus. finite is asked for ramps and added amounts; a plain set may be inf or nan.
double value_of(Line& l, const char* what, bool finite) {
    const std::string& w = l.next(what);
    size_t i = 0;
    const bool negative = !w.empty() && w[0] == '-';
    if (!w.empty() && (w[0] == '-' || w[0] == '+')) ++i;
    const bool hex = w.size() > i + 1 && w[i] == '0' && (w[i + 1] == 'x' || w[i + 1] == 'X');
    if (hex) i += 2;
    double v = 0;
    const char* first = w.data() + i;
    const char* last = w.data() + w.size();
    const auto [end, ec] = first == last || *first == '+' || *first == '-'
        ? std::from_chars_result{first, std::errc::invalid_argument}
        : std::from_chars(first, last, v, hex ? std::chars_format::hex : std::chars_format::general);
    if (ec == std::errc::result_out_of_range)
        l.fail(std::string(what) + " '" + w + "' is beyond the range of a double");
    if (ec != std::errc() || end != last)
        l.fail(std::string(what) + " '" + w + "' is not a number (decimal, 0x hex, hex-float, inf or nan)");
    if (finite && !std::isfinite(v)) l.fail(std::string(what) + " '" + w + "' must be a finite number");
    return negative ? -v : v;
}

// "1.5s" in seconds, or "27" frames.
ScenarioTime time_of(Line& l, const char* what) {
    const std::string& w = l.next(what);
    // Throws through Line::fail, so *v below is read only when v holds a number.
    const auto bad = [&] {
        l.fail(std::string(what) + " '" + w + "' is neither seconds ('1.5s') nor a whole number of frames ('27')");
    };
    if (!w.empty() && w.back() == 's') {
        double v = 0;
        // Leaves the 's' out of the number. The fixed format allows no exponent, so "1e3s" is
        // refused.
        const char* last = w.data() + w.size() - 1;
        const auto [end, ec] = std::from_chars(w.data(), last, v, std::chars_format::fixed);
        if (w.size() == 1 || w[0] == '-' || ec != std::errc() || end != last) bad();
        // Written as a negated <= so that nan fails too. The rate is not known here, so this is a
        // rough bound; timeline checks the frame it works out to.
        if (!(v <= double(max_frame))) l.fail(std::string(what) + " '" + w + "' is longer than a run can be");
        return {true, v};
    }
    const auto v = whole(w);
    if (!v || (w.size() > 1 && (w[1] == 'x' || w[1] == 'X'))) bad();
    if (*v > (unsigned long long)max_frame)
        l.fail(std::string(what) + " '" + w + "' is beyond the last frame a run can have (" + std::to_string(max_frame) + ")");
    return {false, double(*v)};
}

Button button_of(Line& l) {
    const std::string& w = l.next("a button");
    if (w == "left") return Button::left;
    if (w == "right") return Button::right;
    l.fail("button '" + w + "' is neither 'left' nor 'right'");
}

int pixel_of(Line& l, const char* what) {
    const std::string& w = l.next(what);
    const auto v = whole(w);
    if (!v || *v > 65535) l.fail(std::string(what) + " '" + w + "' is not a whole number of pixels from 0 to 65535");
    return int(*v);
}

// Reads the rest of an 'at' line from left to right. "at 1.5s ramp 7 from 0 to 10 over 30" gives a
// time of 1.5 seconds, token 7, from 0, to 10 and a span of 30 frames. Only the wording is
// checked; whether a release has a press to end is settled in timeline, once frames are known.
void timed(Line& l, ScenarioStatement& s) {
    s.at = time_of(l, "the time");
    const std::string& what = l.next("what happens");
    if (what == "set") {
        s.kind = ScenarioStatement::Kind::set;
        s.token = token_of(l, "the token");
        l.expect("=", "after the token");
        // A set keeps its value in to, the field that Timeline::value_of returns for a set and a
        // finished ramp alike.
        s.to = value_of(l, "the value", false);
    } else if (what == "ramp") {
        s.kind = ScenarioStatement::Kind::ramp;
        s.token = token_of(l, "the token");
        l.expect("from", "after the token");
        s.from = value_of(l, "the start value", true);
        l.expect("to", "after the start value");
        s.to = value_of(l, "the end value", true);
        l.expect("over", "after the end value");
        s.span = time_of(l, "the span");
    } else if (what == "press" || what == "hold") {
        s.kind = what == "press" ? ScenarioStatement::Kind::press : ScenarioStatement::Kind::hold;
        s.button = button_of(l);
        s.gauge = l.next("the gauge");
        s.x = pixel_of(l, "x");
        s.y = pixel_of(l, "y");
        if (s.kind == ScenarioStatement::Kind::hold) {
            l.expect("for", "after the point");
            s.span = time_of(l, "the span");
        }
    } else if (what == "release") {
        s.kind = ScenarioStatement::Kind::release;
        s.button = button_of(l);
        s.gauge = l.next("the gauge");
    } else {
        l.fail("'" + what + "' is not something that happens at a time: set, ramp, press, release or hold");
    }
    l.done();
}

void rule(Line& l, ScenarioRule& r) {
    r.key = token_of(l, "the key event");
    const std::string& how = l.next("'adds' or 'sets'");
    if (how == "adds") {
        r.adds = true;
        r.value = value_of(l, "the amount", true);
        l.expect("to", "after the amount");
        l.expect("token", "after 'to'");
        r.token = token_of(l, "the token");
    } else if (how == "sets") {
        l.expect("token", "after 'sets'");
        r.token = token_of(l, "the token");
        l.expect("to", "after the token");
        r.value = value_of(l, "the value", false);
    } else {
        l.fail("expected 'adds' or 'sets' after the key event, found '" + how + "'");
    }
    l.done();
}

const char* name_of(Button b) { return b == Button::left ? "left" : "right"; }

}  // namespace

// Each branch uses up its whole line or throws, so the first mistake ends the parse. Blank and
// comment lines still count, which keeps the numbers in messages true to the file. Statements stay
// in file order; timeline sorts them.
Scenario parse_scenario(const std::string& text, const std::string& name) {
    Scenario s;
    s.name = name;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        if (number == 1 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) raw.erase(0, 3);  // an editor's UTF-8 mark
        Line l{name, number, words_of(raw)};
        if (!l.more()) continue;
        const std::string& first = l.next("a statement");
        if (first == "at") {
            ScenarioStatement st;
            st.line = number;
            timed(l, st);
            s.statements.push_back(std::move(st));
        } else if (first == "event") {
            ScenarioRule r;
            r.line = number;
            rule(l, r);
            // The comparison is by number, so 16 and 0x10 clash. One key event may still act on
            // several tokens.
            for (const ScenarioRule& o : s.rules)
                if (o.key == r.key && o.token == r.token)
                    l.fail("key event " + l.words[1] + " already has a rule for token " + std::to_string(r.token) +
                           " (line " + std::to_string(o.line) + ")");
            s.rules.push_back(r);
        } else if (first == "end") {
            l.expect("at", "after 'end'");
            if (s.end_line) l.fail("a second end (the first is on line " + std::to_string(s.end_line) + ")");
            s.end = time_of(l, "the end");
            s.end_line = number;
            l.done();
        } else {
            l.fail("'" + first + "' begins no statement: 'at TIME ...', 'event KEY ...' or 'end at TIME'");
        }
    }
    if (!s.end_line)
        Line{name, std::max(number, 1), {}}.fail("no 'end at TIME' line: a scenario says when its run ends");
    return s;
}

// Turns times into frames at the given rate, sorts the events, then walks them once to pair each
// release with its press and to list the sets and ramps per token. The queries below depend on
// that order.
Timeline timeline(const Scenario& scenario, double rate) {
    if (!(rate > 0) || !std::isfinite(rate)) throw std::invalid_argument("the rate must be finite and more than 0");
    const auto fail = [&](int line, const std::string& why) { Line{scenario.name, line, {}}.fail(why); };
    const auto frames = [&](const ScenarioTime& t, int line, const char* what) {
        // A frame count ignores the rate, while seconds scale with it: 1.5 seconds at a rate of 18
        // are frame 27.
        if (!t.seconds) return (long long)t.value;
        const double f = std::round(t.value * rate);
        if (!(f <= double(max_frame)))
            fail(line, std::string(what) + " is beyond the last frame a run can have (" + std::to_string(max_frame) +
                           ") at this rate");
        return (long long)f;
    };
    Timeline t;
    t.rules_ = scenario.rules;
    t.end_ = frames(scenario.end, scenario.end_line, "the end");
    // Each event with its place in its frame: a hold's release first, then the lines.
    struct Placed {
        TimedEvent event;
        int phase, line, after;
    };
    std::vector<Placed> placed;
    using Kind = ScenarioStatement::Kind;
    for (const ScenarioStatement& s : scenario.statements) {
        const long long at = frames(s.at, s.line, "the time");
        if (at > t.end_)
            fail(s.line, "frame " + std::to_string(at) + " comes after the end, frame " + std::to_string(t.end_) +
                             " (line " + std::to_string(scenario.end_line) + ")");
        const long long span = s.kind == Kind::ramp || s.kind == Kind::hold ? frames(s.span, s.line, "the span") : 0;
        if (at + span > max_frame) fail(s.line, "the span goes beyond the last frame a run can have");
        const TimedEvent::Kind kind = s.kind == Kind::set    ? TimedEvent::Kind::set
                                      : s.kind == Kind::ramp ? TimedEvent::Kind::ramp
                                      : s.kind == Kind::release ? TimedEvent::Kind::release
                                                                : TimedEvent::Kind::press;
        // A hold becomes two events, a press and a release, each with a copy of the hold
        // statement. Begun at frame 10 with a span of 5, it is released at 15.
        placed.push_back({{kind, at, at + span, s}, 1, s.line, 0});
        // A hold running past the end gets no release and stays down. Phase 0 puts a release ahead
        // of the other events in its frame, so the same button can be pressed again there; with a
        // span of 0 it takes phase 1 and after 1, to follow its own press.
        if (s.kind == Kind::hold && at + span <= t.end_)
            placed.push_back({{TimedEvent::Kind::release, at + span, at + span, s}, span ? 0 : 1, s.line, 1});
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return std::tie(a.event.frame, a.phase, a.line, a.after) < std::tie(b.event.frame, b.phase, b.line, b.after);
    });
    // The buttons, in that order: each press owns its button until its release.
    struct Down {
        bool down = false;
        size_t press = 0;  // index in the timeline
    } down[2];
    for (const Placed& p : placed) {
        TimedEvent e = p.event;
        const ScenarioStatement& s = e.statement;
        const size_t index = t.events_.size();
        Down& d = down[int(s.button)];
        const std::string button = std::string("the ") + name_of(s.button) + " button";
        if (e.kind == TimedEvent::Kind::press) {
            if (d.down) {
                const ScenarioStatement& by = t.events_[d.press].statement;
                fail(s.line, button + " is already held on " + by.gauge + " at frame " + std::to_string(e.frame) +
                                 " (pressed on line " + std::to_string(by.line) + ")");
            }
            d = {true, index};
            // -1 stands for not released; the release fills in the real frame, and mouse_at
            // repeats a press that keeps -1 up to the end.
            e.end_frame = -1;
            t.presses_.push_back(index);
        } else if (e.kind == TimedEvent::Kind::release) {
            if (!d.down) fail(s.line, button + " is not held at frame " + std::to_string(e.frame));
            const ScenarioStatement& by = t.events_[d.press].statement;
            // The release made from a hold has kind hold itself, so it passes; only a written
            // release is turned away.
            if (s.kind == Kind::release && by.kind == Kind::hold)
                fail(s.line, button + " is held by the hold on line " + std::to_string(by.line) + ", which releases it itself");
            if (by.gauge != s.gauge)
                fail(s.line, button + " is held on " + by.gauge + " (line " + std::to_string(by.line) + "), not on " + s.gauge);
            t.events_[d.press].end_frame = e.frame;
            d.down = false;
        } else {
            // Indices go in by rising frame, which the binary searches in value_of and values_at
            // need.
            t.by_token_[s.token].push_back(index);
        }
        t.events_.push_back(e);
    }
    return t;
}

// Gives nothing for a token no statement names, or before its first one begins. A later statement
// takes over even from an unfinished ramp, and within a frame the last line wins. A ramp from 0 to
// 10 over frames 20..50 gives 0 + 10 * (15 / 30) = 5 at frame 35.
std::optional<double> Timeline::value_of(uint32_t token, long long frame) const {
    const auto list = by_token_.find(token);
    if (list == by_token_.end()) return std::nullopt;
    // The latest statement on the token begun by this frame.
    const auto after = std::upper_bound(list->second.begin(), list->second.end(), frame,
                                        [&](long long f, size_t i) { return f < events_[i].frame; });
    if (after == list->second.begin()) return std::nullopt;
    const TimedEvent& e = events_[*(after - 1)];
    const ScenarioStatement& s = e.statement;
    // Exact at both ends: the end value from the last frame on, the start value at the first.
    if (e.kind == TimedEvent::Kind::set || frame >= e.end_frame) return s.to;
    if (frame == e.frame) return s.from;
    // end_frame is greater than frame here, as the test above has already returned for a ramp with
    // no span.
    return s.from + (s.to - s.from) * (double(frame - e.frame) / double(e.end_frame - e.frame));
}

// Lists what a statement writes in this frame, not what holds: a set at frame 5 is in the map for
// 5 and gone at 6, though value_of still returns it. A ramp is listed through its last frame,
// unless a later statement on the token has begun.
std::map<uint32_t, double> Timeline::values_at(long long frame) const {
    std::map<uint32_t, double> values;
    for (const auto& [token, list] : by_token_) {
        const auto after = std::upper_bound(list.begin(), list.end(), frame,
                                            [&](long long f, size_t i) { return f < events_[i].frame; });
        if (after == list.begin()) continue;
        const TimedEvent& e = events_[*(after - 1)];
        if (e.kind == TimedEvent::Kind::set ? e.frame == frame : frame <= e.end_frame)
            values[token] = *value_of(token, frame);
    }
    return values;
}

// Repeats come first, for buttons pressed in an earlier frame and not yet released, then this
// frame's presses and releases in timeline order. A button pressed at 10 and released at 13 gives
// a press at 10, repeats at 11 and 12 and a release at 13.
std::vector<MouseAction> Timeline::mouse_at(long long frame) const {
    std::vector<MouseAction> actions;
    const auto action = [](MouseAction::Kind kind, const ScenarioStatement& press, int line) {
        return MouseAction{kind, press.button, press.gauge, press.x, press.y, line};
    };
    for (size_t i : presses_) {
        const TimedEvent& p = events_[i];
        if (p.frame < frame && (p.end_frame < 0 ? frame <= end_ : frame < p.end_frame))
            actions.push_back(action(MouseAction::Kind::repeat, p.statement, p.statement.line));
    }
    auto e = std::lower_bound(events_.begin(), events_.end(), frame,
                              [](const TimedEvent& x, long long f) { return x.frame < f; });
    for (; e != events_.end() && e->frame == frame; ++e) {
        if (e->kind == TimedEvent::Kind::press) {
            actions.push_back(action(MouseAction::Kind::press, e->statement, e->statement.line));
        } else if (e->kind == TimedEvent::Kind::release) {
            // The press it ends: the last press of its button before it.
            for (auto p = presses_.rbegin(); p != presses_.rend(); ++p) {
                // Two presses of one button can end in the same frame, as when a hold ends and a
                // zero-length hold follows. Walking back finds the nearest, and comparing
                // addresses within the one vector leaves out a press that comes after this
                // release.
                const TimedEvent& press = events_[*p];
                if (press.end_frame == frame && press.statement.button == e->statement.button &&
                    &press < &*e) {
                    // Gauge and point come from the press, since a written release names no point;
                    // the line is the release's.
                    actions.push_back(action(MouseAction::Kind::release, press.statement, e->statement.line));
                    break;
                }
            }
        }
    }
    return actions;
}

}  // namespace panelhost

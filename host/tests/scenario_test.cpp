// The scenario reader: every statement form read to what it says, times at two rates,
// ramps exact at both ends, held buttons repeating once a frame, and each malformed line
// refused with its one-line message.
#include <doctest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "scenario.h"

using namespace panelhost;

namespace {

// Runs both stages, since some faults show only once times have become frames: parsing refuses a
// bad word, while timeline() refuses a release of a button that is not held. Only ScenarioError is
// caught, so another kind of exception leaves this function and fails the test case.
std::string refusal(const std::string& text, double rate = 18) {
    try {
        const Scenario s = parse_scenario(text, "s.txt");
        (void)timeline(s, rate);
    } catch (const ScenarioError& e) {
        return e.what();
    }
    // Returned when neither stage throws, so a malformed row that slips through shows up as a
    // mismatch against its expected message.
    return "(accepted)";
}

// Comparing bit patterns is stricter than == on doubles: it tells 0.0 from -0.0, and a NaN matches
// another with the same bits. Copying the bytes with memcpy avoids reading a double through a
// pointer of another type.
uint64_t bits(double d) {
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

// Writes one frame's mouse actions as a single string, in the order mouse_at() gives them, so that
// a comparison checks their number and order too. A frame without actions gives an empty string.
std::string actions(const Timeline& t, long long frame) {
    std::string out;
    for (const MouseAction& a : t.mouse_at(frame)) {
        if (!out.empty()) out += ", ";
        out += a.kind == MouseAction::Kind::press ? "press" : a.kind == MouseAction::Kind::repeat ? "repeat" : "release";
        // The number after @ is the scenario line behind the action. A repeat carries the line of
        // its press or hold, and a release the line of the statement that ended the press.
        out += std::string(" ") + (a.button == Button::left ? "left" : "right") + " " + a.gauge + " " +
               std::to_string(a.x) + " " + std::to_string(a.y) + " @" + std::to_string(a.line);
    }
    return out;
}

}  // namespace

TEST_CASE("every statement form, comments and blank lines") {
    // Besides the statement forms, the text mixes in a leading tab, a carriage return before a
    // newline, a comment after a statement, and numbers in decimal, hex and hex-float.
    const Scenario s = parse_scenario(
        "# a run\n"
        "\n"
        "at 1.5s set 109 = 35000   # a comment after\n"
        "at 0 set 0x6D = 0x1.8p3\n"
        "at 2 set 5 = -inf\n"
        "\tat 3 set 6 = nan\r\n"
        "at 0s ramp 61 from 200 to 260 over 3s\n"
        "at 27 press left gauge00 420 150\n"
        "at 30 release left gauge00\n"
        "at 1s hold right vexa_brakecue 0 65535 for 10\n"
        "event 0x10164 adds 100 to token 109\n"
        "event 65893 sets token 109 to 0\n"
        "end at 10s\n",
        "s.txt");
    // Of the 13 lines, 8 are statements that begin with "at". The event rules and the end are kept
    // in fields of their own, and the comment and the blank line leave nothing behind.
    REQUIRE(s.statements.size() == 8);
    CHECK(s.statements[0].line == 3);
    CHECK(s.statements[0].at.seconds);
    // The parser keeps the time as written, 1.5 with its seconds flag set. It becomes a frame only
    // in timeline(), where the rate is known.
    CHECK(s.statements[0].at.value == 1.5);
    CHECK(s.statements[0].token == 109);
    CHECK(s.statements[0].to == 35000);
    CHECK(s.statements[1].token == 0x6D);
    // The hex-float 0x1.8p3 is 1.5 times 2 to the power 3, which is 12.
    CHECK(s.statements[1].to == 12);
    CHECK(s.statements[2].to == -std::numeric_limits<double>::infinity());
    CHECK(std::isnan(s.statements[3].to));
    CHECK(s.statements[4].kind == ScenarioStatement::Kind::ramp);
    CHECK(s.statements[4].from == 200);
    CHECK(s.statements[4].to == 260);
    CHECK(s.statements[4].span.seconds);
    CHECK(s.statements[4].span.value == 3);
    CHECK(s.statements[5].kind == ScenarioStatement::Kind::press);
    CHECK(s.statements[5].gauge == "gauge00");
    CHECK(s.statements[5].x == 420);
    CHECK(s.statements[5].y == 150);
    CHECK(s.statements[6].kind == ScenarioStatement::Kind::release);
    REQUIRE(s.rules.size() == 2);
    CHECK(s.rules[0].key == 0x10164);
    CHECK(s.rules[0].adds);
    CHECK(s.rules[0].value == 100);
    CHECK(s.rules[0].token == 109);
    // The rule was written in decimal: 65893 is 0x10165.
    CHECK(s.rules[1].key == 0x10165);
    CHECK(!s.rules[1].adds);
    CHECK(s.rules[1].value == 0);
    CHECK(s.end.seconds);
    CHECK(s.end.value == 10);
    CHECK(s.end_line == 13);

    const Timeline t = timeline(s, 18);
    // 10 seconds at 18 frames a second is frame 180.
    CHECK(t.end_frame() == 180);
    CHECK(t.rules().size() == 2);
    // Frame order, the lines' order within a frame, a hold as a press and a release.
    std::string order;
    for (const TimedEvent& e : t.events())
        order += std::to_string(e.frame) + ":" + std::to_string(e.statement.line) +
                 (e.kind == TimedEvent::Kind::release ? "r" : "") + " ";
    CHECK(order == "0:4 0:7 2:5 3:6 18:10 27:3 27:8 28:10r 30:9r ");
}

// A half rounds up: 1.5 s at rate 25 is 37.5 and becomes frame 38, and 1 s at rate 0.5 becomes
// frame 1. A bare 27 stays frame 27 at rates 18 and 30 alike.
TEST_CASE("seconds become the nearest frame at the rate; frames stay frames") {
    const struct {
        const char* time;
        double rate;
        long long frame;
    } cases[] = {
        {"1.5s", 18, 27}, {"1.5s", 25, 38}, {"0.1s", 18, 2},  {"0s", 18, 0},
        {"27", 18, 27},   {"27", 30, 27},   {"1s", 0.5, 1},   {".5s", 1000, 500},
    };
    for (const auto& c : cases) {
        // The end lies far beyond the frames in the table, because a statement after the end would
        // be refused.
        const Scenario s = parse_scenario(std::string("at ") + c.time + " set 1 = 1\nend at 100000\n", "s.txt");
        const Timeline t = timeline(s, c.rate);
        REQUIRE(t.events().size() == 1);
        CHECK_MESSAGE(t.events()[0].frame == c.frame,
                      std::string(c.time) << " at " << c.rate << ": frame " << t.events()[0].frame << ", expected " << c.frame);
    }
    // A rate of zero or NaN is refused even though this scenario has no time in seconds to
    // convert. The exception is std::invalid_argument and not ScenarioError, as the rate is the
    // caller's argument and no line of the file is to blame.
    CHECK_THROWS_AS(timeline(parse_scenario("end at 1\n", "s.txt"), 0), std::invalid_argument);
    CHECK_THROWS_AS(timeline(parse_scenario("end at 1\n", "s.txt"), std::nan("")), std::invalid_argument);
}

TEST_CASE("values: sets at their frame, ramps exact at both ends and held after, the latest statement wins") {
    // Token 62 has a set in the middle of its ramp, token 63 has two sets on one frame, and token
    // 64 has a ramp of no length, which gives its end value at once.
    const Scenario s = parse_scenario(
        "at 10 ramp 61 from 0.1 to 0.7 over 3\n"
        "at 20 ramp 62 from 5 to -5 over 10\n"
        "at 25 set 62 = 1\n"
        "at 4 set 63 = 1\n"
        "at 4 set 63 = 2\n"
        "at 6 ramp 64 from 1 to 2 over 0\n"
        "end at 40\n",
        "s.txt");
    const Timeline t = timeline(s, 18);
    const double none = std::numeric_limits<double>::quiet_NaN();
    // At frame 24 the ramp of token 62 has reached 5 - 10 * 0.4 = 1. At frame 25 it would be 0,
    // but the set gives 1 and ends the ramp for good, so frames 26 and 30 give nothing. The
    // fractions for token 61 are written as fraction, product, then sum, because another order of
    // rounding could change the last bit and the comparison is by bits.
    const struct {
        long long frame;
        uint32_t token;
        double value;  // none: not given at this frame
    } cases[] = {
        {9, 61, none},   {10, 61, 0.1},        {11, 61, 0.1 + 0.6 * (1.0 / 3)}, {12, 61, 0.1 + 0.6 * (2.0 / 3)},
        {13, 61, 0.7},   {14, 61, none},       {20, 62, 5},                      {24, 62, 1},
        {25, 62, 1},     {26, 62, none},       {30, 62, none},                   {3, 63, none},
        {4, 63, 2},      {5, 63, none},        {6, 64, 2},                       {7, 64, none},
    };
    for (const auto& c : cases) {
        // values_at() holds just the tokens given a value on this very frame, so a missing entry
        // is the expected result after a set or once a ramp has ended.
        const auto values = t.values_at(c.frame);
        const auto v = values.find(c.token);
        if (std::isnan(c.value)) {
            CHECK_MESSAGE(v == values.end(), "frame " << c.frame << " token " << c.token << ": " << v->second << ", expected none");
        } else {
            // REQUIRE ends the test case here when the entry is missing, so the next check does
            // not read through the end iterator.
            REQUIRE_MESSAGE(v != values.end(), "frame " << c.frame << " token " << c.token << ": none, expected " << c.value);
            CHECK_MESSAGE(bits(v->second) == bits(c.value), "frame " << c.frame << " token " << c.token << ": " << v->second
                                                                    << ", expected " << c.value);
        }
    }
    // The value last given: held after a set and after a ramp's end, none before.
    const struct {
        long long frame;
        uint32_t token;
        double value;  // none: nothing given yet
    } held[] = {
        {9, 61, none}, {10, 61, 0.1}, {12, 61, 0.1 + 0.6 * (2.0 / 3)}, {13, 61, 0.7}, {40, 61, 0.7},
        {26, 62, 1},   {3, 63, none}, {5, 63, 2},                      {7, 64, 2},    {0, 99, none},
    };
    for (const auto& c : held) {
        const auto v = t.value_of(c.token, c.frame);
        if (std::isnan(c.value)) {
            CHECK_MESSAGE(!v, "frame " << c.frame << " token " << c.token << ": " << *v << ", expected none");
        } else {
            // An empty result has to stop the test case before it is dereferenced below.
            REQUIRE_MESSAGE(v, "frame " << c.frame << " token " << c.token << ": none, expected " << c.value);
            CHECK_MESSAGE(bits(*v) == bits(c.value), "frame " << c.frame << " token " << c.token << ": " << *v << ", expected " << c.value);
        }
    }
    // The end value is the end value to the bit, however the steps round.
    const Timeline slow = timeline(parse_scenario("at 0 ramp 1 from 0.1 to 0.3 over 7\nend at 9\n", "s.txt"), 18);
    // Adding the full difference to the start value can miss the end value by a last bit, so the
    // final frame has to give the written 0.3 itself.
    CHECK(bits(slow.values_at(7).at(1)) == bits(0.3));
    CHECK(bits(slow.values_at(0).at(1)) == bits(0.1));
    // A set of nan and infinities passes through as it is.
    const Timeline odd = timeline(parse_scenario("at 0 set 1 = nan\nat 0 set 2 = -inf\nend at 0\n", "s.txt"), 18);
    // NaN is unequal even to itself, so it needs isnan, while the infinity below can be compared
    // directly.
    CHECK(std::isnan(odd.values_at(0).at(1)));
    CHECK(odd.values_at(0).at(2) == -std::numeric_limits<double>::infinity());
}

// A press frame has the press and no repeat, and a release frame has the release and no repeat;
// repeats fill the frames between. A release statement names no point, so its action takes the
// point of the press: the release at frame 5 reports 420 150.
TEST_CASE("held buttons repeat once a frame until their release") {
    const Scenario s = parse_scenario(
        "at 2 press left gauge00 420 150\n"
        "at 5 release left gauge00\n"
        "at 5 hold right gauge01 1 2 for 2\n"
        "at 7 press right gauge01 3 4\n"
        "at 8 hold left gauge00 5 6 for 0\n"
        "at 9 press left gauge02 7 8\n"
        "end at 11\n",
        "s.txt");
    const Timeline t = timeline(s, 18);
    // Repeats of buttons held from before come ahead of the frame's own lines, as frame 8 shows.
    // The hold for 0 frames on that frame gives a press and a release together, with no repeat.
    // The right button pressed at frame 7 goes on repeating beside the left one.
    const struct {
        long long frame;
        const char* actions;
    } cases[] = {
        {1, ""},
        {2, "press left gauge00 420 150 @1"},
        {3, "repeat left gauge00 420 150 @1"},
        {4, "repeat left gauge00 420 150 @1"},
        {5, "release left gauge00 420 150 @2, press right gauge01 1 2 @3"},
        {6, "repeat right gauge01 1 2 @3"},
        // The hold's release comes before the frame's lines: the button is free again.
        {7, "release right gauge01 1 2 @3, press right gauge01 3 4 @4"},
        {8, "repeat right gauge01 3 4 @4, press left gauge00 5 6 @5, release left gauge00 5 6 @5"},
        {9, "repeat right gauge01 3 4 @4, press left gauge02 7 8 @6"},
        // Held to the end: repeats through the end frame, never released.
        {11, "repeat right gauge01 3 4 @4, repeat left gauge02 7 8 @6"},
        {12, ""},
    };
    for (const auto& c : cases) CHECK_MESSAGE(actions(t, c.frame) == c.actions, "frame " << c.frame << ": " << actions(t, c.frame));
    // A hold past the end is held to the end.
    const Timeline past = timeline(parse_scenario("at 1 hold left g 0 0 for 1s\nend at 3\n", "s.txt"), 18);
    // At rate 18 the hold would release at frame 19, well past the end at frame 3, so the button
    // still repeats on the end frame.
    CHECK(actions(past, 3) == "repeat left g 0 0 @1");
    // The release beyond the end is left out altogether, so the press is the only event.
    CHECK(past.events().size() == 1);
}

// Rows up to the note about frames fail in the parser, and those after it in timeline(). Many rows
// have no end line and are still refused for the fault in their statement, so that fault is
// reported ahead of the missing end.
TEST_CASE("malformed scenarios are refused in one line naming the file and line") {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"at 1 set 109 = 35000\n", "s.txt:1: no 'end at TIME' line: a scenario says when its run ends"},
        {"", "s.txt:1: no 'end at TIME' line: a scenario says when its run ends"},
        {"end at 1\nend at 2\n", "s.txt:2: a second end (the first is on line 1)"},
        {"end 1\n", "s.txt:1: expected 'at' after 'end', found '1'"},
        {"end at\n", "s.txt:1: ends where the end should follow"},
        {"end at 1 now\n", "s.txt:1: unexpected 'now' after a complete statement"},
        {"when 1 set 1 = 1\nend at 1\n", "s.txt:1: 'when' begins no statement: 'at TIME ...', 'event KEY ...' or 'end at TIME'"},
        {"at\n", "s.txt:1: ends where the time should follow"},
        {"at 1.5 set 1 = 1\n", "s.txt:1: the time '1.5' is neither seconds ('1.5s') nor a whole number of frames ('27')"},
        {"at -1s set 1 = 1\n", "s.txt:1: the time '-1s' is neither seconds ('1.5s') nor a whole number of frames ('27')"},
        {"at -1 set 1 = 1\n", "s.txt:1: the time '-1' is neither seconds ('1.5s') nor a whole number of frames ('27')"},
        {"at s set 1 = 1\n", "s.txt:1: the time 's' is neither seconds ('1.5s') nor a whole number of frames ('27')"},
        {"at 0x10 set 1 = 1\n", "s.txt:1: the time '0x10' is neither seconds ('1.5s') nor a whole number of frames ('27')"},
        {"at 1e3s set 1 = 1\n", "s.txt:1: the time '1e3s' is neither seconds ('1.5s') nor a whole number of frames ('27')"},
        {"at 99999999 set 1 = 1\n", "s.txt:1: the time '99999999' is beyond the last frame a run can have (86400000)"},
        {"at 1e99999s set 1 = 1\n", "s.txt:1: the time '1e99999s' is neither seconds ('1.5s') nor a whole number of frames ('27')"},
        {"at 99999999s set 1 = 1\n", "s.txt:1: the time '99999999s' is longer than a run can be"},
        {"at 1 jump 1\n", "s.txt:1: 'jump' is not something that happens at a time: set, ramp, press, release or hold"},
        {"at 1 set 0 = 1\n", "s.txt:1: the token '0' is not a whole number from 1 to 4294967295 (decimal or 0x hex)"},
        {"at 1 set 0x100000000 = 1\n", "s.txt:1: the token '0x100000000' is not a whole number from 1 to 4294967295 (decimal or 0x hex)"},
        {"at 1 set -5 = 1\n", "s.txt:1: the token '-5' is not a whole number from 1 to 4294967295 (decimal or 0x hex)"},
        {"at 1 set 1x = 1\n", "s.txt:1: the token '1x' is not a whole number from 1 to 4294967295 (decimal or 0x hex)"},
        {"at 1 set 1 1\n", "s.txt:1: expected '=' after the token, found '1'"},
        {"at 1 set 1 =\n", "s.txt:1: ends where the value should follow"},
        {"at 1 set 1 = 12abc\n", "s.txt:1: the value '12abc' is not a number (decimal, 0x hex, hex-float, inf or nan)"},
        {"at 1 set 1 = --1\n", "s.txt:1: the value '--1' is not a number (decimal, 0x hex, hex-float, inf or nan)"},
        {"at 1 set 1 = 0x\n", "s.txt:1: the value '0x' is not a number (decimal, 0x hex, hex-float, inf or nan)"},
        {"at 1 set 1 = 1e999\n", "s.txt:1: the value '1e999' is beyond the range of a double"},
        {"at 1 ramp 1 from nan to 1 over 2\n", "s.txt:1: the start value 'nan' must be a finite number"},
        {"at 1 ramp 1 from 0 to inf over 2\n", "s.txt:1: the end value 'inf' must be a finite number"},
        {"at 1 ramp 1 from 0 to 1\n", "s.txt:1: ends where 'over' should follow"},
        {"at 1 ramp 1 from 0 to 1 over 2m\n", "s.txt:1: the span '2m' is neither seconds ('1.5s') nor a whole number of frames ('27')"},
        {"at 1 press middle gauge00 1 1\n", "s.txt:1: button 'middle' is neither 'left' nor 'right'"},
        {"at 1 press left\n", "s.txt:1: ends where the gauge should follow"},
        {"at 1 press left gauge00 1\n", "s.txt:1: ends where y should follow"},
        {"at 1 press left gauge00 -1 1\n", "s.txt:1: x '-1' is not a whole number of pixels from 0 to 65535"},
        {"at 1 press left gauge00 1 65536\n", "s.txt:1: y '65536' is not a whole number of pixels from 0 to 65535"},
        {"at 1 hold left gauge00 1 1 2s\n", "s.txt:1: expected 'for' after the point, found '2s'"},
        {"at 1 release left gauge00 1 1\n", "s.txt:1: unexpected '1' after a complete statement"},
        {"event 0x10164 add 100 to token 109\n", "s.txt:1: expected 'adds' or 'sets' after the key event, found 'add'"},
        {"event 0 adds 100 to token 109\n", "s.txt:1: the key event '0' is not a whole number from 1 to 4294967295 (decimal or 0x hex)"},
        {"event 1 adds nan to token 109\n", "s.txt:1: the amount 'nan' must be a finite number"},
        {"event 1 adds 1 to 109\n", "s.txt:1: expected 'token' after 'to', found '109'"},
        {"event 1 sets 109 to 1\n", "s.txt:1: expected 'token' after 'sets', found '109'"},
        {"event 1 sets token 109 = 1\n", "s.txt:1: expected 'to' after the token, found '='"},
        {"event 0x10164 adds 1 to token 109\n\nevent 65892 sets token 109 to 0\n",
         "s.txt:3: key event 65892 already has a rule for token 109 (line 1)"},
        // Found once times are frames.
        {"at 11 set 1 = 1\nend at 10\n", "s.txt:1: frame 11 comes after the end, frame 10 (line 2)"},
        {"at 0.6s set 1 = 1\nend at 10\n", "s.txt:1: frame 11 comes after the end, frame 10 (line 2)"},
        {"at 1 release left gauge00\nend at 10\n", "s.txt:1: the left button is not held at frame 1"},
        {"at 2 press left gauge00 1 1\nat 1 release left gauge00\nend at 10\n", "s.txt:2: the left button is not held at frame 1"},
        {"at 1 press left gauge00 1 1\nat 2 release left gauge01\nend at 10\n",
         "s.txt:2: the left button is held on gauge00 (line 1), not on gauge01"},
        {"at 1 press left gauge00 1 1\nat 2 press left gauge01 1 1\nend at 10\n",
         "s.txt:2: the left button is already held on gauge00 at frame 2 (pressed on line 1)"},
        {"at 1 hold left gauge00 1 1 for 5\nat 3 release left gauge00\nend at 10\n",
         "s.txt:2: the left button is held by the hold on line 1, which releases it itself"},
        {"at 1 hold left gauge00 1 1 for 5\nat 5 hold left gauge00 1 1 for 1\nend at 10\n",
         "s.txt:2: the left button is already held on gauge00 at frame 5 (pressed on line 1)"},
        {"at 1 ramp 1 from 0 to 1 over 86400000\nend at 10\n", "s.txt:1: the span goes beyond the last frame a run can have"},
        {"end at 86400s\n", "s.txt:1: the end is beyond the last frame a run can have (86400000) at this rate"},
    };
    for (const auto& c : cases) {
        // The one row that needs another rate: 86400 s at 18 is frame 1555200, which is within the
        // limit, while at 1001 it is 86486400, beyond 86400000. Making one side a std::string
        // compares the characters and not the two pointers.
        const std::string got = refusal(c.text, c.text == std::string("end at 86400s\n") ? 1001 : 18);
        CHECK_MESSAGE(got == c.message, "\n" << c.text << "gives " << got << "\nexpected " << c.message);
    }
    // Both buttons are apart: the right one may be pressed while the left is held.
    CHECK(refusal("at 1 press left g 1 1\nat 2 press right g 1 1\nend at 3\n") == "(accepted)");
    // A file some editors begin with a UTF-8 byte order mark, and Windows line ends.
    CHECK(refusal("\xEF\xBB\xBF" "end at 3\r\n") == "(accepted)");
}

// The frame trace: the line written for a frame, every double back to its bits, the
// comparer's first difference for each kind of field, a run shorter or longer than its
// expected trace, and each malformed expected line refused with its file and line.
#include <doctest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include "trace.h"

using namespace panelhost;

namespace {

// Copies the double's representation into an integer, so two values can be compared bit for bit.
// Plain == would call 0.0 and -0.0 equal and would call a NaN different from itself, and the tests
// below need the opposite in both cases.
uint64_t bits(double d) {
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

// The reverse of bits(). It lets a test build a NaN with a chosen sign and payload, such as
// 0xfff8dead00000000, which a decimal literal cannot express.
double from_bits(uint64_t b) {
    double d;
    memcpy(&d, &b, sizeof b);
    return d;
}

// The frame the writer, reader and comparer tests start from. Its values are spelled out again in
// the expected line and in the comparer's messages, so changing one here means changing those
// strings too.
TraceFrame sample() {
    TraceFrame f;
    f.frame = 37;
    // The 18.0 makes this a floating-point division: 2.0555555555555554 in the written line, where
    // 37 / 18 would give 2.
    f.time = 37 / 18.0;
    // Given with token 109 first, while the expected line has 61 first. That pins the order by
    // token number: sorted as text, "109" would come before "61".
    f.set = {{109, 35000}, {61, 0.1}};
    f.gauges["gauge00"].texts = {{"readout", "SET35000"}};
    // Covers both kinds of icon: one with an image and a look, and one that shows no image. The
    // second is written as "image":null with no "look" key, and comes first in the line because
    // elements are written in name order, not in the order given here.
    f.gauges["gauge01"].icons = {{"drag_required_light", {8195, "lit"}}, {"arrow", {std::nullopt, ""}}};
    f.events = {{"gauge00", 0x10164}, {"gauge01", 0x10165}};
    return f;
}

// Reads the text as a whole trace named e.jsonl and returns the reader's message. Refusals start
// with that name, so "(accepted)" cannot be taken for one. Only TraceError is caught; an exception
// of another type leaves this function and fails the test case.
std::string refusal(const std::string& text) {
    try {
        std::istringstream in(text);
        (void)read_trace(in, "e.jsonl");
    } catch (const TraceError& e) {
        return e.what();
    }
    return "(accepted)";
}

}  // namespace

// Pins the text of the format as well as the round trip. A reader and writer that changed together
// would still agree with each other, but not with the literal line below.
TEST_CASE("a frame's line: every key in its order, and read back to the same frame") {
    const TraceFrame f = sample();
    const std::string line = trace_line(f);
    CHECK(line ==
          "{\"frame\":37,\"time\":2.0555555555555554,\"set\":{\"61\":0.1,\"109\":35000.0},"
          "\"gauges\":{\"gauge00\":{\"texts\":{\"readout\":\"SET35000\"},\"icons\":{}},"
          "\"gauge01\":{\"texts\":{},\"icons\":{\"arrow\":{\"image\":null},\"drag_required_light\":{\"image\":8195,\"look\":\"lit\"}}}},"
          "\"events\":[{\"gauge\":\"gauge00\",\"event\":\"0x10164\"},{\"gauge\":\"gauge01\",\"event\":\"0x10165\"}]}");
    const TraceFrame back = parse_trace_line(line, "t", 1);
    // Writing the parsed frame again checks more than frame_difference does: the comparer ignores
    // an icon's look, so a look lost in reading would show up only here.
    CHECK(trace_line(back) == line);
    CHECK(frame_difference(f, back) == std::nullopt);
    // An empty frame still has every key.
    CHECK(trace_line(TraceFrame{}) == "{\"frame\":0,\"time\":0.0,\"set\":{},\"gauges\":{},\"events\":[]}");
    // A hand-written line may leave out what did not happen.
    const TraceFrame brief = parse_trace_line("{\"frame\":3,\"time\":0.5}", "t", 1);
    // "set", "gauges" and "events" may be left out and read as empty. "frame" and "time" may not:
    // the malformed cases at the end of this file refuse a line without either.
    CHECK(brief.frame == 3);
    CHECK(brief.set.empty());
    // The writer writes a line a frame.
    std::ostringstream out;
    TraceWriter w(out);
    w.write(f);
    w.write(TraceFrame{});
    CHECK(out.str() == line + "\n" + trace_line(TraceFrame{}) + "\n");
    // The byte 0xff occurs nowhere in valid UTF-8, so this text cannot be written as JSON. The
    // failure has to arrive as a TraceError that names the frame, and the message is compared
    // whole.
    TraceFrame bad = f;
    bad.gauges["gauge00"].texts["readout"] = "\xff";
    CHECK_THROWS_WITH_AS(trace_line(bad), "frame 37: a gauge, element or text is not UTF-8", TraceError);
}

// Finite doubles are written as JSON numbers; infinities and NaNs, which JSON has no number for,
// as strings. A NaN whose payload is not the default one carries all its 64 bits in hex, since the
// word "nan" alone would lose them.
TEST_CASE("doubles come back to the same bits, the ones JSON lacks as strings") {
    // The value is what the compiler made of the literal: 9007199254740993 is 2^53 + 1, which no
    // double holds, so that row tests 9007199254740992. Rows with a null text leave the digits
    // open and ask only that the bits come back.
    const struct {
        double value;
        const char* text;  // nullptr: any text that reads back
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {1.0 / 3, nullptr},
        {35000, "35000.0"},
        {9007199254740993.0, nullptr},
        {std::numeric_limits<double>::denorm_min(), nullptr},
        {std::numeric_limits<double>::min(), nullptr},
        {std::numeric_limits<double>::max(), nullptr},
        {-std::numeric_limits<double>::max(), nullptr},
        {HUGE_VAL, "inf"},
        {-HUGE_VAL, "-inf"},
        {from_bits(0x7ff8000000000000ull), "nan"},
        {from_bits(0xfff8000000000000ull), "-nan"},
        {from_bits(0x7ff0000000000001ull), "nan:0x7ff0000000000001"},
        {from_bits(0xfff8dead00000000ull), "nan:0xfff8dead00000000"},
    };
    for (const auto& c : cases) {
        const std::string text = trace_number(c.value);
        if (c.text) CHECK_MESSAGE(text == c.text, text << ", expected " << std::string(c.text));
        TraceFrame f;
        // The value goes into both places where a frame holds a double, a token's value and the
        // time, so the reader is tested on each.
        f.set[1] = c.value;
        f.time = c.value;
        const TraceFrame back = parse_trace_line(trace_line(f), "t", 1);
        // Compared as bits because == would fail for the NaN rows and would let -0.0 come back as
        // 0.0.
        CHECK_MESSAGE(bits(back.set.at(1)) == bits(c.value), text << " reads back as " << trace_number(back.set.at(1)));
        CHECK_MESSAGE(bits(back.time) == bits(c.value), text << " reads back as " << trace_number(back.time));
    }
    // Doubles of every exponent, from a fixed generator.
    uint64_t state = 0x9e3779b97f4a7c15ull;
    // The state wraps modulo 2^64, which is well defined for unsigned integers, so each run tests
    // the same 20000 bit patterns. The patterns are used as they fall, with no filter for NaNs,
    // infinities or subnormals. REQUIRE ends the case at the first failure instead of reporting
    // thousands.
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        const double v = from_bits(state);
        TraceFrame f;
        f.set[1] = v;
        const TraceFrame back = parse_trace_line(trace_line(f), "t", 1);
        REQUIRE_MESSAGE(bits(back.set.at(1)) == bits(v), trace_number(v) << " reads back as " << trace_number(back.set.at(1)));
    }
    double v = 0;
    // Near misses of the string forms: wrong case, one hex digit too few, the bits of 1.0 (a
    // number, not a NaN), and a character after the last digit. "1.5" is refused because an
    // ordinary number has to be a JSON number, not a string.
    for (const char* bad : {"", "Inf", "nan:0x7ff000000000000", "nan:0x3ff0000000000000", "nan:0x7ff8000000000000x", "1.5"})
        CHECK_MESSAGE(!read_trace_number(bad, &v), std::string(bad) << " reads");
}

// Each row edits two copies of the sample, one as the expected trace and one as the frame shown,
// and gives the whole message the comparer must return. A null message means that the two must
// compare equal.
TEST_CASE("the comparer names the first difference: frame, gauge, element, expected, shown") {
    const struct {
        const char* what;
        // Plain function pointers, so the lambdas in the table must not capture anything. An empty
        // body leaves that side as the sample.
        void (*expected)(TraceFrame&);
        void (*shown)(TraceFrame&);
        const char* message;
    } cases[] = {
        {"the same", [](TraceFrame&) {}, [](TraceFrame&) {}, nullptr},
        {"another frame", [](TraceFrame& f) { f.frame = 36; }, [](TraceFrame&) {},
         "frame 37: shown where the expected trace has frame 36"},
        {"another time", [](TraceFrame& f) { f.time = 2; }, [](TraceFrame&) {},
         "frame 37: expected time 2.0, shown 2.0555555555555554"},
        {"a value", [](TraceFrame&) {}, [](TraceFrame& f) { f.set[109] = 34000; },
         "frame 37: token 109: expected set to 35000.0, shown set to 34000.0"},
        {"a value by one bit", [](TraceFrame&) {}, [](TraceFrame& f) { f.set[61] = std::nextafter(0.1, 1.0); },
         "frame 37: token 61: expected set to 0.1, shown set to 0.10000000000000002"},
        {"minus zero", [](TraceFrame& f) { f.set[5] = 0.0; }, [](TraceFrame& f) { f.set[5] = -0.0; },
         "frame 37: token 5: expected set to 0.0, shown set to -0.0"},
        {"a NaN's sign", [](TraceFrame& f) { f.set[5] = from_bits(0x7ff8000000000000ull); },
         [](TraceFrame& f) { f.set[5] = from_bits(0xfff8000000000000ull); }, "frame 37: token 5: expected set to nan, shown set to -nan"},
        {"a NaN each", [](TraceFrame& f) { f.set[5] = std::nan(""); }, [](TraceFrame& f) { f.set[5] = std::nan(""); }, nullptr},
        {"a value not set", [](TraceFrame&) {}, [](TraceFrame& f) { f.set.erase(109); },
         "frame 37: token 109: expected set to 35000.0, shown unchanged"},
        {"a value set unexpected", [](TraceFrame&) {}, [](TraceFrame& f) { f.set[7] = 1; },
         "frame 37: token 7: expected unchanged, shown set to 1.0"},
        {"a text", [](TraceFrame&) {}, [](TraceFrame& f) { f.gauges["gauge00"].texts["readout"] = "SET3500"; },
         "frame 37: gauge00 element readout: expected text \"SET35000\", shown text \"SET3500\""},
        {"an image", [](TraceFrame&) {}, [](TraceFrame& f) { f.gauges["gauge01"].icons["drag_required_light"] = {8192, "dark"}; },
         "frame 37: gauge01 element drag_required_light: expected image 8195 (lit), shown image 8192 (dark)"},
        {"an image shown where none was", [](TraceFrame&) {}, [](TraceFrame& f) { f.gauges["gauge01"].icons["arrow"] = {8200, ""}; },
         "frame 37: gauge01 element arrow: expected no image, shown image 8200"},
        {"only the look", [](TraceFrame&) {}, [](TraceFrame& f) { f.gauges["gauge01"].icons["drag_required_light"].look = "on"; },
         nullptr},
        {"an element missing", [](TraceFrame&) {}, [](TraceFrame& f) { f.gauges["gauge00"].texts.clear(); },
         "frame 37: gauge00 element readout: expected text \"SET35000\", shown no such element"},
        {"an element more", [](TraceFrame&) {}, [](TraceFrame& f) { f.gauges["gauge00"].icons["extra"] = {1, ""}; },
         "frame 37: gauge00 element extra: expected no such element, shown image 1"},
        {"a text for an icon", [](TraceFrame&) {},
         [](TraceFrame& f) {
             // Moves the element from the icons to the texts under the same name. The comparer
             // must match elements by name across both kinds and report one changed element, not
             // one missing and one extra. The empty text is still shown, as "", which keeps it
             // apart from "no such element".
             f.gauges["gauge01"].icons.erase("arrow");
             f.gauges["gauge01"].texts["arrow"] = "";
         },
         "frame 37: gauge01 element arrow: expected no image, shown text \"\""},
        {"a gauge missing", [](TraceFrame&) {}, [](TraceFrame& f) { f.gauges.erase("gauge01"); },
         "frame 37: gauge01: expected, not shown"},
        {"a gauge more", [](TraceFrame&) {}, [](TraceFrame& f) { f.gauges["gauge02"]; }, "frame 37: gauge02: shown, not expected"},
        {"an event", [](TraceFrame&) {}, [](TraceFrame& f) { f.events[1].event = 0x10166; },
         "frame 37: event 2: expected 0x10165 from gauge01, shown 0x10166 from gauge01"},
        {"an event from another gauge", [](TraceFrame&) {}, [](TraceFrame& f) { f.events[0].gauge = "gauge01"; },
         "frame 37: event 1: expected 0x10164 from gauge00, shown 0x10164 from gauge01"},
        {"an event missing", [](TraceFrame&) {}, [](TraceFrame& f) { f.events.pop_back(); },
         "frame 37: event 2: expected 0x10165 from gauge01, shown no more events"},
        {"an event more", [](TraceFrame&) {}, [](TraceFrame& f) { f.events.push_back({"gauge00", 1}); },
         "frame 37: event 3: expected no more events, shown 0x1 from gauge00"},
        {"events in another order", [](TraceFrame&) {}, [](TraceFrame& f) { std::swap(f.events[0], f.events[1]); },
         "frame 37: event 1: expected 0x10164 from gauge00, shown 0x10165 from gauge01"},
        // Several differences: the first in the record's order is named.
        {"a value and a text", [](TraceFrame&) {},
         [](TraceFrame& f) {
             // The edits are made in the reverse of the record's order, text before token. The
             // message must still name the token, because values are compared before gauges.
             f.gauges["gauge00"].texts["readout"] = "";
             f.set[109] = 1;
         },
         "frame 37: token 109: expected set to 35000.0, shown set to 1.0"},
    };
    for (const auto& c : cases) {
        // Both sides start out equal, so whatever difference is reported comes from the row's own
        // edits.
        TraceFrame expected = sample(), shown = sample();
        c.expected(expected);
        c.shown(shown);
        // Through the file form, so that what is compared is what an expected trace holds.
        const auto got = frame_difference(parse_trace_line(trace_line(expected), "e", 1), shown);
        // The optional is compared as a whole, so a row that expects a message also fails when no
        // difference is found; value_or then prints "(none)" in its place.
        if (c.message) {
            CHECK_MESSAGE(got == std::optional<std::string>(c.message), std::string(c.what) << ": " << got.value_or("(none)"));
        } else {
            CHECK_MESSAGE(got == std::nullopt, std::string(c.what) << ": " << got.value_or("(none)"));
        }
    }
}

// The comparer is fed one frame at a time and finish() is called after the last. compare() reports
// a frame too many, finish() reports frames that never came, and both name the frame numbers at
// which the two ends differ.
TEST_CASE("a run shorter or longer than its expected trace") {
    std::vector<TraceFrame> expected(3);
    for (int i = 0; i < 3; ++i) expected[size_t(i)].frame = i;
    {
        TraceComparer c(expected);
        CHECK(c.compare(expected[0]) == std::nullopt);
        CHECK(c.compare(expected[1]) == std::nullopt);
        // Frames 0 and 1 of 0 to 2 were compared, so the message names 1 as the last frame shown
        // and 2 as the last expected.
        CHECK(c.finish() == "the run ended after frame 1; the expected trace goes on to frame 2");
    }
    {
        TraceComparer c(expected);
        CHECK(c.finish() == "the run showed no frames; the expected trace goes on to frame 2");
    }
    {
        TraceComparer c(expected);
        for (const TraceFrame& f : expected) CHECK(c.compare(f) == std::nullopt);
        CHECK(c.finish() == std::nullopt);
        // All three expected frames have been matched here, so frame 3 has nothing left to be
        // compared with, even though finish() has already reported a complete run.
        TraceFrame more;
        more.frame = 3;
        CHECK(c.compare(more) == "frame 3: shown, but the expected trace ends at frame 2");
    }
    {
        // With nothing expected, the first frame shown is already one too many and there is no
        // last frame to name. finish() then has nothing to add: the surplus was compare()'s to
        // report.
        TraceComparer c({});
        CHECK(c.compare(expected[0]) == "frame 0: shown, but the expected trace has no frames");
        CHECK(c.finish() == std::nullopt);
    }
}

// Each row is one bad line with its full message. Events are counted from 0 in these messages, by
// their index in the array, whereas the comparer's messages count them from 1.
TEST_CASE("malformed expected traces are refused with the file and line") {
    // Does two jobs: it puts the bad line further down the file, and it makes frame 0 already
    // taken, which the row with a second frame 0 relies on. The other rows that get as far as the
    // order check use frame 1.
    const std::string good = "{\"frame\":0,\"time\":0}\n";
    const struct {
        const char* line;  // the third line, after a good line and a blank one
        std::string message;
    } cases[] = {
        // The JSON library's own words follow; "..." ends a message's fixed part.
        {"{\"frame\":1,\"time\":0", "e.jsonl:3: not JSON: column 20: ..."},
        {"frame 1", "e.jsonl:3: not JSON: column 2: ..."},
        {"[1]", "e.jsonl:3: the frame is not an object"},
        {"{\"time\":0}", "e.jsonl:3: \"frame\" is missing or not a whole number from 0"},
        {"{\"frame\":-1,\"time\":0}", "e.jsonl:3: \"frame\" is missing or not a whole number from 0"},
        {"{\"frame\":1.5,\"time\":0}", "e.jsonl:3: \"frame\" is missing or not a whole number from 0"},
        {"{\"frame\":0,\"time\":0}", "e.jsonl:3: frame 0 does not come after frame 0"},
        {"{\"frame\":1}", "e.jsonl:3: \"time\" is missing"},
        {"{\"frame\":1,\"time\":\"soon\"}",
         "e.jsonl:3: \"time\" is not a number (nor \"inf\", \"-inf\", \"nan\", \"-nan\" or \"nan:0x\" and 16 hex digits)"},
        {"{\"frame\":1,\"time\":0,\"tme\":0}", "e.jsonl:3: the frame has an unknown key 'tme'"},
        {"{\"frame\":1,\"time\":0,\"set\":[]}", "e.jsonl:3: \"set\" is not an object"},
        {"{\"frame\":1,\"time\":0,\"set\":{\"0x6d\":1}}", "e.jsonl:3: token '0x6d' is not a whole number from 0 to 4294967295"},
        {"{\"frame\":1,\"time\":0,\"set\":{\"109\":true}}",
         "e.jsonl:3: token 109 is not a number (nor \"inf\", \"-inf\", \"nan\", \"-nan\" or \"nan:0x\" and 16 hex digits)"},
        {"{\"frame\":1,\"time\":0,\"gauges\":[]}", "e.jsonl:3: \"gauges\" is not an object"},
        {"{\"frame\":1,\"time\":0,\"gauges\":{\"g\":{\"text\":{}}}}", "e.jsonl:3: g has an unknown key 'text'"},
        {"{\"frame\":1,\"time\":0,\"gauges\":{\"g\":{\"texts\":[]}}}", "e.jsonl:3: g \"texts\" is not an object"},
        {"{\"frame\":1,\"time\":0,\"gauges\":{\"g\":{\"texts\":{\"a\":1}}}}", "e.jsonl:3: g element a is not a string"},
        {"{\"frame\":1,\"time\":0,\"gauges\":{\"g\":{\"icons\":{\"a\":8195}}}}", "e.jsonl:3: g element a is not an object"},
        {"{\"frame\":1,\"time\":0,\"gauges\":{\"g\":{\"icons\":{\"a\":{}}}}}", "e.jsonl:3: g element a has no \"image\""},
        {"{\"frame\":1,\"time\":0,\"gauges\":{\"g\":{\"icons\":{\"a\":{\"image\":\"lit\"}}}}}",
         "e.jsonl:3: g element a \"image\" is neither a whole number nor null"},
        {"{\"frame\":1,\"time\":0,\"gauges\":{\"g\":{\"icons\":{\"a\":{\"image\":1,\"look\":2}}}}}", "e.jsonl:3: g element a \"look\" is not a string"},
        {"{\"frame\":1,\"time\":0,\"gauges\":{\"g\":{\"texts\":{\"a\":\"\"},\"icons\":{\"a\":{\"image\":1}}}}}",
         "e.jsonl:3: g element a is both a text and an icon"},
        {"{\"frame\":1,\"time\":0,\"events\":{}}", "e.jsonl:3: \"events\" is not an array"},
        {"{\"frame\":1,\"time\":0,\"events\":[{\"gauge\":\"g\"}]}", "e.jsonl:3: event 0 lacks \"gauge\" or \"event\""},
        {"{\"frame\":1,\"time\":0,\"events\":[{\"gauge\":\"g\",\"event\":65892}]}", "e.jsonl:3: event 0 \"event\" is not a string"},
        {"{\"frame\":1,\"time\":0,\"events\":[{\"gauge\":\"g\",\"event\":\"65892\"}]}", "e.jsonl:3: event 0 \"event\" '65892' is not 0x hex"},
        {"{\"frame\":1,\"time\":0,\"events\":[{\"gauge\":\"g\",\"event\":\"0x1g\"}]}",
         "e.jsonl:3: event 0 \"event\" '1g' is not a whole number from 0 to 4294967295"},
        {"{\"frame\":1,\"time\":0,\"events\":[{\"gauge\":1,\"event\":\"0x1\"}]}", "e.jsonl:3: event 0 \"gauge\" is not a string"},
        {"{\"frame\":1,\"time\":0,\"events\":[{\"gauge\":\"g\",\"event\":\"0x1\",\"value\":1}]}", "e.jsonl:3: event 0 has an unknown key 'value'"},
    };
    for (const auto& c : cases) {
        std::string got = refusal(good + "\n" + c.line + "\n");
        // Cuts the message to the length of the fixed part, then adds the dots back so the two
        // strings can be equal. The column is still checked: the first row's text is 19 characters
        // long, so the error is at column 20, just past its end.
        if (c.message.ends_with("...")) got = got.substr(0, c.message.size() - 3) + "...";
        CHECK_MESSAGE(got == c.message, std::string(c.line) << "\ngives    " << got << "\nexpected " << c.message);
    }
    // A line ending in a carriage return and newline must be read as well, so a trace saved with
    // Windows line endings is not refused.
    CHECK(refusal(good + "\n" + "{\"frame\":1,\"time\":0}\r\n") == "(accepted)");
}

// Reports: a panel run, frame by frame.
// A run's trace: JSON Lines, one object a frame, keys in this order:
//
//   {"frame":37,"time":2.0555555555555554,
//    "set":{"61":"nan","109":35000.0},
//    "gauges":{"gauge00":{"texts":{"readout":"SET35000"},
//                         "icons":{"drag_required_light":{"image":8195,"look":"lit"},
//                                  "arrow":{"image":null}}}},
//    "events":[{"gauge":"gauge00","event":"0x10164"}]}
//
// frame: the frame's number, from 0. time: its time in seconds, frame / rate.
// set: the variables whose value changed this frame (by the scenario or by a key event's
// rule), by token in decimal, in the order of their numbers.
// gauges: by panel line key (or gauge name), each with
//   texts: what each text element shows, as UTF-8;
//   icons: each icon element's image: its resource id, or null where it shows none, and
//     optionally "look", a name for that image ("lit", "dark") that messages repeat; the
//     id alone decides whether two frames agree.
// events: the key events the gauges sent this frame, in the order sent, each id as 0x hex.
// Every key is written, "set", "gauges" and "events" empty where nothing happened.
//
// Numbers: a finite double is a JSON number that reads back to the same bits (the
// shortest such form, -0.0 included); JSON has no others, so they are strings: "inf",
// "-inf", "nan" (the quiet NaN, 0x7ff8000000000000), "-nan" (0xfff8000000000000), and
// any other NaN as "nan:0x" and its 16 hex digits of bits. Comparisons are by bits.
//
// A line that does not read is one error, "FILE:LINE: what is wrong", thrown as TraceError;
// so is a record the writer cannot write (text that is not UTF-8).
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace panelhost {

struct TraceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TraceIcon {
    std::optional<int64_t> image;  // none: the element shows no image
    std::string look;              // empty: not named
};

struct TraceGauge {
    std::map<std::string, std::string> texts;
    std::map<std::string, TraceIcon> icons;
};

struct TraceEvent {
    std::string gauge;
    uint32_t event = 0;
};

struct TraceFrame {
    long long frame = 0;
    double time = 0;
    std::map<uint32_t, double> set;
    std::map<std::string, TraceGauge> gauges;
    std::vector<TraceEvent> events;
};

// A double as the trace writes it, and read back from text; false where it does not read.
std::string trace_number(double value);
bool read_trace_number(const std::string& text, double* value);

// One frame's line, without its line end.
std::string trace_line(const TraceFrame& frame);
// Reads one line; file and line say where, in a TraceError.
TraceFrame parse_trace_line(const std::string& text, const std::string& file, int line);

// Writes a frame a line as the run goes.
class TraceWriter {
public:
    explicit TraceWriter(std::ostream& out) : out_(out) {}
    void write(const TraceFrame& frame);

private:
    std::ostream& out_;
};

// An expected trace, read whole: blank lines are passed over.
std::vector<TraceFrame> read_trace(std::istream& in, const std::string& file);

// The first difference between the frame expected and the frame shown, as one line
// ("frame 37: gauge01 element drag_required_light: expected image 8195 (lit), shown 8192
// (dark)"); none where they agree.
std::optional<std::string> frame_difference(const TraceFrame& expected, const TraceFrame& shown);

// Follows a run against an expected trace, frame by frame: the first difference ends the
// comparison, and finish() says whether the run stopped short of the trace.
class TraceComparer {
public:
    explicit TraceComparer(std::vector<TraceFrame> expected) : expected_(std::move(expected)) {}
    // The shown frame against the next expected one.
    std::optional<std::string> compare(const TraceFrame& shown);
    // After the run's last frame.
    std::optional<std::string> finish() const;

private:
    std::vector<TraceFrame> expected_;
    size_t next_ = 0;
    long long last_shown_ = -1;
};

}  // namespace panelhost

// Reports: a panel run, frame by frame (see trace.h).
#include "trace.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

namespace panelhost {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

uint64_t bits_of(double d) {
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

constexpr uint64_t quiet_nan = 0x7ff8000000000000ull, negative_quiet_nan = 0xfff8000000000000ull;

// The JSON library would write a non-finite double as null, which loses its value, so those go out
// as the strings of trace_number. Reader::number takes both forms back.
ordered_json number_json(double v) {
    if (std::isfinite(v)) return v;
    return trace_number(v);
}

// A 32-bit value needs at most 8 hex digits, so the buffer cannot overflow. to_chars writes no
// terminator, hence the string is built up to r.ptr. Digits are lower case without leading zeros:
// 65892 gives 0x10164.
std::string hex(uint32_t v) {
    char text[16];
    const auto r = std::to_chars(text, text + sizeof text, v, 16);
    return "0x" + std::string(text, r.ptr);
}

[[noreturn]] void fail(const std::string& file, int line, const std::string& why) {
    throw TraceError(file + ":" + std::to_string(line) + ": " + why);
}

// Reading, each part checked for its kind and for keys the trace does not have.
struct Reader {
    // Held by reference, so a Reader must not outlive the file name it was given; parse_trace_line
    // keeps one for the length of its call.
    const std::string& file;
    int line;

    // The qualified name is needed: inside Reader this member hides the free function and would
    // call itself.
    [[noreturn]] void fail(const std::string& why) const { panelhost::fail(file, line, why); }

    // Refuses keys outside the list but does not ask that the listed ones be there; the caller
    // checks those it requires.
    const json& object(const json& j, const std::string& what, std::initializer_list<const char*> keys) const {
        if (!j.is_object()) fail(what + " is not an object");
        for (const auto& [key, value] : j.items()) {
            bool known = false;
            for (const char* k : keys) known = known || key == k;
            if (!known) fail(what + " has an unknown key '" + key + "'");
        }
        return j;
    }
    // A string is accepted for non-finite values alone: "1.5" in quotes is refused, because
    // read_trace_number does not take finite text. A JSON integer such as 35000 reads as 35000.0.
    double number(const json& j, const std::string& what) const {
        if (j.is_number()) return j.get<double>();
        double v = 0;
        if (j.is_string() && read_trace_number(j.get<std::string>(), &v)) return v;
        fail(what + " is not a number (nor \"inf\", \"-inf\", \"nan\", \"-nan\" or \"nan:0x\" and 16 hex digits)");
    }
    std::string string(const json& j, const std::string& what) const {
        if (!j.is_string()) fail(what + " is not a string");
        return j.get<std::string>();
    }
    // from_chars takes no sign, leading space or 0x prefix here, and reports 4294967296 as out of
    // range. It stops quietly at the first foreign character, so the test of end is what refuses
    // "12a".
    uint32_t whole(const std::string& text, int base, const std::string& what) const {
        uint32_t v = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size())
            fail(what + " '" + text + "' is not a whole number from 0 to 4294967295");
        return v;
    }
};

// An element as a comparison sees it, and as a message says it.
struct Element {
    // The first letter keeps kinds apart: the text "5" is "t5" and image 5 is "i5". An empty text
    // gives "t" and an icon without an image "i", so neither is taken for a missing element.
    std::string key;  // empty: no such element
    std::string said;
};

// Dumping as JSON escapes quotes and line breaks, which keeps a message on one line. Bytes that
// are not UTF-8 are replaced instead of throwing, so a difference can still be reported.
std::string quoted(const std::string& text) { return json(text).dump(-1, ' ', false, json::error_handler_t::replace); }

// The look goes into said and not into key, so it can change a message but not the outcome of a
// comparison.
Element element(const TraceGauge& g, const std::string& name) {
    if (const auto t = g.texts.find(name); t != g.texts.end()) return {"t" + t->second, "text " + quoted(t->second)};
    if (const auto i = g.icons.find(name); i != g.icons.end()) {
        const TraceIcon& icon = i->second;
        const std::string look = icon.look.empty() ? "" : " (" + icon.look + ")";
        if (!icon.image) return {"i", "no image" + look};
        return {"i" + std::to_string(*icon.image), "image " + std::to_string(*icon.image) + look};
    }
    return {"", "no such element"};
}

// Serves both as the message and as the value compared. The hex part holds no space, so two events
// give the same string just when id and gauge both match.
std::string event_said(const TraceEvent& e) { return hex(e.event) + " from " + e.gauge; }

}  // namespace

std::string trace_number(double v) {
    if (std::isfinite(v)) return json(v).dump();
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    const uint64_t b = bits_of(v);
    if (b == quiet_nan) return "nan";
    if (b == negative_quiet_nan) return "-nan";
    char text[17];
    const auto r = std::to_chars(text, text + sizeof text, b, 16);
    // Pads to the 16 digits that read_trace_number insists on; a NaN with bits 0x7ff8000000000001
    // becomes "nan:0x7ff8000000000001".
    return "nan:0x" + std::string(16 - size_t(r.ptr - text), '0') + std::string(text, r.ptr);
}

// Writes *value on success alone; on false it is left as it was.
bool read_trace_number(const std::string& text, double* value) {
    uint64_t b = 0;
    if (text == "inf") {
        *value = HUGE_VAL;
    } else if (text == "-inf") {
        *value = -HUGE_VAL;
    } else if (text == "nan" || text == "-nan") {
        b = text == "nan" ? quiet_nan : negative_quiet_nan;
        memcpy(value, &b, sizeof b);
    } else if (text.size() == 22 && text.compare(0, 6, "nan:0x") == 0) {
        // The length of 22 is the 6 characters of the prefix and 16 digits. The isnan test refuses
        // bits that are some other double: "nan:0x7ff0000000000000" would be infinity, which has
        // its own spelling.
        const auto [end, ec] = std::from_chars(text.data() + 6, text.data() + text.size(), b, 16);
        double v;
        memcpy(&v, &b, sizeof b);
        if (ec != std::errc() || end != text.data() + text.size() || !std::isnan(v)) return false;
        *value = v;
    } else {
        return false;
    }
    return true;
}

// Built with ordered_json, which keeps the order of insertion; plain json would sort the keys by
// name.
std::string trace_line(const TraceFrame& f) {
    ordered_json j;
    j["frame"] = f.frame;
    j["time"] = number_json(f.time);
    // An explicit object, because a default-made value would be written as null when nothing is
    // added to it. The same holds for the gauges, texts and icons, and for the events array.
    ordered_json set = ordered_json::object();
    // The map runs in numeric order and the insertion order is kept, so token 61 comes before 109,
    // which sorting as text would reverse.
    for (const auto& [token, value] : f.set) set[std::to_string(token)] = number_json(value);
    j["set"] = std::move(set);
    ordered_json gauges = ordered_json::object();
    for (const auto& [name, g] : f.gauges) {
        ordered_json texts = ordered_json::object(), icons = ordered_json::object();
        for (const auto& [element, text] : g.texts) texts[element] = text;
        for (const auto& [element, icon] : g.icons) {
            ordered_json i;
            i["image"] = icon.image ? ordered_json(*icon.image) : ordered_json(nullptr);
            if (!icon.look.empty()) i["look"] = icon.look;
            icons[element] = std::move(i);
        }
        gauges[name] = {{"texts", std::move(texts)}, {"icons", std::move(icons)}};
    }
    j["gauges"] = std::move(gauges);
    ordered_json events = ordered_json::array();
    // Each inner pair starts with a string, so the library reads the braces as one object and
    // appends it to the array.
    for (const TraceEvent& e : f.events) events.push_back({{"gauge", e.gauge}, {"event", hex(e.event)}});
    j["events"] = std::move(events);
    try {
        // dump checks keys as well as values for UTF-8 and throws on the first bad one; the catch
        // turns that into the error type this module promises.
        return j.dump();
    } catch (const ordered_json::type_error&) {
        throw TraceError("frame " + std::to_string(f.frame) + ": a gauge, element or text is not UTF-8");
    }
}

// Reads more loosely than trace_line writes: "set", "gauges" and "events" may be left out and then
// read as empty, while "frame" and "time" must be present.
TraceFrame parse_trace_line(const std::string& text, const std::string& file, int line) {
    const Reader r{file, line};
    json j;
    try {
        j = json::parse(text);
    } catch (const json::parse_error& e) {
        std::string why = e.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 5: ...": the line is ours.
        if (const size_t at = why.find("column "); at != std::string::npos) why = why.substr(at);
        r.fail("not JSON: " + why);
    }
    r.object(j, "the frame", {"frame", "time", "set", "gauges", "events"});
    TraceFrame f;
    // contains comes first, as indexing a key that is absent from a non-const object would add it.
    // A number written as 3.0 is a float to the library and is refused.
    if (!j.contains("frame") || !j["frame"].is_number_integer() || j["frame"].get<long long>() < 0)
        r.fail("\"frame\" is missing or not a whole number from 0");
    f.frame = j["frame"].get<long long>();
    if (!j.contains("time")) r.fail("\"time\" is missing");
    f.time = r.number(j["time"], "\"time\"");
    if (j.contains("set")) {
        const json& set = j["set"];
        if (!set.is_object()) r.fail("\"set\" is not an object");
        for (const auto& [token, value] : set.items())
            f.set[r.whole(token, 10, "token")] = r.number(value, "token " + token);
    }
    if (j.contains("gauges")) {
        const json& gauges = j["gauges"];
        if (!gauges.is_object()) r.fail("\"gauges\" is not an object");
        for (const auto& [name, g] : gauges.items()) {
            r.object(g, name, {"texts", "icons"});
            // Makes the entry even if the gauge has neither texts nor icons, so that
            // frame_difference still counts the gauge as present.
            TraceGauge& tg = f.gauges[name];
            // The objects from here on are const, and indexing a const object by an absent key is
            // undefined, so each optional key is tested with contains first.
            if (g.contains("texts")) {
                if (!g["texts"].is_object()) r.fail(name + " \"texts\" is not an object");
                for (const auto& [element, t] : g["texts"].items())
                    tg.texts[element] = r.string(t, name + " element " + element);
            }
            if (g.contains("icons")) {
                if (!g["icons"].is_object()) r.fail(name + " \"icons\" is not an object");
                for (const auto& [element, i] : g["icons"].items()) {
                    const std::string what = name + " element " + element;
                    r.object(i, what, {"image", "look"});
                    // element() looks among the texts first and would hide an icon of the same
                    // name. The texts are read before the icons, so this one test catches the
                    // clash whichever comes first in the line.
                    if (tg.texts.count(element)) r.fail(what + " is both a text and an icon");
                    TraceIcon& icon = tg.icons[element];
                    // An icon showing nothing has to say null, which leaves image empty; leaving
                    // the key out is an error.
                    if (!i.contains("image")) r.fail(what + " has no \"image\"");
                    if (i["image"].is_number_integer()) {
                        icon.image = i["image"].get<int64_t>();
                    } else if (!i["image"].is_null()) {
                        r.fail(what + " \"image\" is neither a whole number nor null");
                    }
                    if (i.contains("look")) icon.look = r.string(i["look"], what + " \"look\"");
                }
            }
        }
    }
    if (j.contains("events")) {
        const json& events = j["events"];
        if (!events.is_array()) r.fail("\"events\" is not an array");
        for (size_t n = 0; n < events.size(); ++n) {
            const std::string what = "event " + std::to_string(n);
            r.object(events[n], what, {"gauge", "event"});
            if (!events[n].contains("gauge") || !events[n].contains("event")) r.fail(what + " lacks \"gauge\" or \"event\"");
            const std::string id = r.string(events[n]["event"], what + " \"event\"");
            // Three characters are the least, as "0x" alone has no digits. The prefix is cut off
            // below because whole() does not accept it: "0x10164" is parsed as "10164" and gives
            // 65892.
            if (id.size() < 3 || id.compare(0, 2, "0x") != 0) r.fail(what + " \"event\" '" + id + "' is not 0x hex");
            f.events.push_back({r.string(events[n]["gauge"], what + " \"gauge\""), r.whole(id.substr(2), 16, what + " \"event\"")});
        }
    }
    return f;
}

// trace_line finishes before anything is sent to the stream, so a frame that cannot be written
// throws without leaving half a line behind.
void TraceWriter::write(const TraceFrame& frame) {
    // A line at a time, flushed: a run that ends in a gauge's crash keeps its frames.
    out_ << trace_line(frame) << '\n' << std::flush;
}

std::vector<TraceFrame> read_trace(std::istream& in, const std::string& file) {
    std::vector<TraceFrame> frames;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        // Counted before blank lines are passed over, so that errors name the line as an editor
        // shows it.
        ++line;
        // The \r lets a blank line with Windows line ends count as blank.
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        frames.push_back(parse_trace_line(text, file, line));
        // Numbers must rise but may skip: 0, 5, 6 is accepted, 5, 5 is not.
        if (frames.size() > 1 && frames.back().frame <= frames[frames.size() - 2].frame)
            fail(file, line, "frame " + std::to_string(frames.back().frame) + " does not come after frame " +
                                 std::to_string(frames[frames.size() - 2].frame));
    }
    // getline ends the loop alike at the end of the input and on a read error; bad() tells the two
    // apart, so a trace cut short by an error is not taken as whole.
    if (in.bad()) throw TraceError(file + ": cannot be read");
    return frames;
}

// Compares in a fixed order, frame number, time, set, gauges, events, and returns at the first
// mismatch, so later ones go unreported.
std::optional<std::string> frame_difference(const TraceFrame& expected, const TraceFrame& shown) {
    const std::string at = "frame " + std::to_string(shown.frame) + ": ";
    if (expected.frame != shown.frame) return at + "shown where the expected trace has frame " + std::to_string(expected.frame);
    if (bits_of(expected.time) != bits_of(shown.time))
        return at + "expected time " + trace_number(expected.time) + ", shown " + trace_number(shown.time);
    // The union of both sides, so that a token set on one side alone is met too and compared as
    // "unchanged" against its value.
    std::set<uint32_t> tokens;
    for (const auto& s : {expected.set, shown.set})
        for (const auto& [token, value] : s) tokens.insert(token);
    for (uint32_t token : tokens) {
        const auto e = expected.set.find(token), s = shown.set.find(token);
        const std::string ev = e == expected.set.end() ? "unchanged" : "set to " + trace_number(e->second);
        const std::string sv = s == shown.set.end() ? "unchanged" : "set to " + trace_number(s->second);
        // s can be read in the second half: that half runs when ev equals sv and e exists, and
        // "unchanged" never equals a "set to" text, so s exists as well.
        if (ev != sv || (e != expected.set.end() && bits_of(e->second) != bits_of(s->second)))
            return at + "token " + std::to_string(token) + ": expected " + ev + ", shown " + sv;
    }
    std::set<std::string> names;
    for (const auto& g : {expected.gauges, shown.gauges})
        for (const auto& [name, gauge] : g) names.insert(name);
    for (const std::string& name : names) {
        const auto e = expected.gauges.find(name), s = shown.gauges.find(name);
        if (s == shown.gauges.end()) return at + name + ": expected, not shown";
        if (e == expected.gauges.end()) return at + name + ": shown, not expected";
        std::set<std::string> elements;
        for (const TraceGauge* g : {&e->second, &s->second}) {
            for (const auto& [element, text] : g->texts) elements.insert(element);
            for (const auto& [element, icon] : g->icons) elements.insert(element);
        }
        for (const std::string& element : elements) {
            // Qualified because the loop variable hides the function of the same name. The name
            // comes from the union, so one side may lack it and gets an empty key.
            const Element ee = panelhost::element(e->second, element), se = panelhost::element(s->second, element);
            // Compares the keys and not what is said: image 8195 (lit) agrees with image 8195
            // without a look.
            if (ee.key != se.key)
                return at + name + " element " + element + ": expected " + ee.said + ", shown " + se.said;
        }
    }
    // Runs to the longer list, so a missing or an extra event shows against "no more events".
    // Events are matched by position, so the same two in swapped order differ at the first.
    for (size_t n = 0; n < std::max(expected.events.size(), shown.events.size()); ++n) {
        const std::string ev = n < expected.events.size() ? event_said(expected.events[n]) : "no more events";
        const std::string sv = n < shown.events.size() ? event_said(shown.events[n]) : "no more events";
        if (ev != sv) return at + "event " + std::to_string(n + 1) + ": expected " + ev + ", shown " + sv;
    }
    return std::nullopt;
}

// Call once for each shown frame, in order. Expected frames are taken by position and not looked
// up by number, so a skipped frame shows up as a mismatch of frame numbers.
std::optional<std::string> TraceComparer::compare(const TraceFrame& shown) {
    last_shown_ = shown.frame;
    if (next_ >= expected_.size()) {
        // Kept apart because back() below needs at least one expected frame.
        if (expected_.empty()) return "frame " + std::to_string(shown.frame) + ": shown, but the expected trace has no frames";
        return "frame " + std::to_string(shown.frame) + ": shown, but the expected trace ends at frame " +
               std::to_string(expected_.back().frame);
    }
    // Moves on whether or not the frames agree, so a call after a difference uses the next
    // expected frame.
    return frame_difference(expected_[next_++], shown);
}

// Says nothing when every expected frame was used, an empty trace included. Past that test the
// list cannot be empty, so back() is valid. With frames 0 to 39 expected and 37 shown last, the
// message names 37 and 39.
std::optional<std::string> TraceComparer::finish() const {
    if (next_ >= expected_.size()) return std::nullopt;
    const std::string rest = "the expected trace goes on to frame " + std::to_string(expected_.back().frame);
    // last_shown_ starts at -1 and frames count from 0, so a negative value means compare was not
    // called.
    if (last_shown_ < 0) return "the run showed no frames; " + rest;
    return "the run ended after frame " + std::to_string(last_shown_) + "; " + rest;
}

}  // namespace panelhost

// Part of the panel: the windows of a panel.cfg (see panel_config.h).
#include "panel_config.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "text_helpers.h"

namespace panelhost {
namespace {

// Reads panel.cfg text line by line into windows and their gauges, then works out sizes and fit
// for callers. parse_panel_config tracks the current section; malformed input stops it with an
// error, while unknown names and windows that would never be created at most become notes. Its
// caller's result is filled in at the very end, so a failed parse leaves it alone.
// panel_window_size settles a window's pixels from its size_mm= and bitmap, and panel_gauge_fit
// words how a gauge overruns the window; both take dimensions the caller has measured.
constexpr int max_size = 8192;  // pixels, for a window and a gauge alike

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Takes the whole trimmed text or nothing: -12 passes, while 12px, +12 and a number too large for
// int are refused. *out may have been written even when the result is false, as 12px stores 12
// before the end test fails.
bool whole_number(const std::string& text, int* out) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    const char* end = t.data() + t.size();
    const auto [at, problem] = std::from_chars(t.data(), end, *out);
    return problem == std::errc() && at == end;
}

bool number(const std::string& text) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    double v;
    const char* end = t.data() + t.size();
    const auto [at, problem] = std::from_chars(t.data(), end, v);
    return problem == std::errc() && at == end;
}

std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, by)) parts.push_back(part);
    // getline yields no part after a final separator, so it is added here: "a,b," gives three
    // parts, the last empty, and the count checks see the stray comma. An empty string gives no
    // parts at all.
    if (!s.empty() && s.back() == by) parts.push_back("");
    return parts;
}

// "key" followed by two digits or more: gauge00, Window01.
bool numbered(const std::string& name, const std::string& key) {
    // Only name is lowered, so key has to be passed in lower case. gauge0 fails on length, gauge00
    // passes.
    if (name.size() < key.size() + 2 || lower(name.substr(0, key.size())) != key) return false;
    for (size_t i = key.size(); i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// The NN of a numbered name, held below a million so that no count of digits overflows it.
int number_of(const std::string& name, size_t from) {
    int n = 0;
    // Capping at every digit keeps n * 10 + 9 at most 10000009, well within int; leading zeros
    // vanish, so 007 is 7.
    for (size_t i = from; i < name.size(); ++i) n = std::min(n * 10 + (name[i] - '0'), 1000000);
    return n;
}

bool numbers(const std::string& value, size_t count) {
    const std::vector<std::string> parts = split(value, ',');
    if (parts.size() != count) return false;
    for (const std::string& p : parts)
        if (!number(p)) return false;
    return true;
}

// Insertions, deletions, substitutions and swaps of two neighbours, each counting one:
// guage00 is one step from gauge00.
size_t edit_distance(const std::string& a, const std::string& b) {
    // d[i][j] is the cost of turning the first i characters of a into the first j of b; the first
    // row and column are pure insertions and deletions.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // A swap reaches back two rows and two columns: for guage and gauge, the crossed pair
            // ua and au costs 1 where two substitutions would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// What an unknown name most likely means: stem+NN for a misspelt numbered name (guage00,
// gauge0, Widow01), else the closest of the fixed names; empty when none is close.
std::string likely_name(const std::string& name, const std::string& stem, const std::string& spelt_stem,
                        const std::vector<std::string>& fixed) {
    const std::string n = lower(name);
    if (n.size() > 40) return {};  // not a misspelling, and the distance's table grows with it
    size_t digits = n.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(n[digits - 1]))) --digits;
    const std::string head = trim(n.substr(0, digits)), tail = n.substr(digits);
    // With digits at the end two edits are allowed, without them only one. gauge0 becomes gauge00,
    // Widow01 becomes Window01 for a section, and a plain gauge becomes gaugeNN.
    if (edit_distance(head, stem) <= (tail.empty() ? 1u : 2u))
        return spelt_stem + (tail.empty() ? "NN" : tail.size() == 1 ? "0" + tail : tail);
    std::string best;
    size_t nearest = n.size() <= 4 ? 1 : 2;
    for (const std::string& f : fixed)
        if (const size_t d = edit_distance(n, f); d <= nearest && (best.empty() || d < nearest)) best = f, nearest = d;
    return best;
}

// The names likely_name may suggest for a key that is neither known nor like gaugeNN. They mirror
// the fixed keys parse_panel_config accepts, so a key added there belongs here too.
const std::vector<std::string> window_keys = {"file",    "size_mm", "window_size_ratio", "position",
                                              "visible", "ident",   "window_size",       "window_pos"};

// The length of the UTF-8 sequence of a printable character at s[i], or 0.
size_t utf8_length(const std::string& s, size_t i) {
    // Past the end, at gives 0, which is no continuation byte, so a sequence cut short at the end
    // of the text is refused without reading beyond it.
    const auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    const unsigned c = at(0);
    const auto follows = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) return follows(1) && !(c == 0xC2 && at(1) < 0xA0) ? 2 : 0;  // not C1 controls
    if (c >= 0xE0 && c <= 0xEF) {
        // E0 followed by less than A0 would be an overlong form, and ED followed by A0 or more a
        // surrogate half; both are invalid UTF-8.
        if (!follows(1) || !follows(2) || (c == 0xE0 && at(1) < 0xA0) || (c == 0xED && at(1) >= 0xA0)) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // F0 followed by less than 90 is overlong again, and F4 followed by 90 or more lies above
        // U+10FFFF.
        if (!follows(1) || !follows(2) || !follows(3) || (c == 0xF0 && at(1) < 0x90) || (c == 0xF4 && at(1) >= 0x90)) return 0;
        return 4;
    }
    return 0;
}

std::string pixels(long long n) { return std::to_string(n) + (n == 1 ? " pixel" : " pixels"); }

}  // namespace

// Makes file text fit for a message: printable characters pass, other bytes become escapes, so a
// tab shows as \x09. The limit of 60 counts characters, not bytes, with an escape as one.
std::string shown_text(const std::string& text) {
    constexpr size_t most = 60;
    std::string out;
    size_t shown = 0;
    for (size_t i = 0; i < text.size(); ++shown) {
        if (shown == most) return out + "...";
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (const size_t n = utf8_length(text, i)) {
            out.append(text, i, n);
            i += n;
        } else {
            char escaped[5];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
            ++i;
        }
    }
    return out;
}

bool parse_panel_config(const std::string& text, const std::string& name, PanelConfig* out, std::string* error) {
    PanelConfig config;
    PanelWindow* window = nullptr;  // null outside a [WindowNN] section
    bool in_section = false, in_titles = false;
    std::map<std::string, int> keys;   // the current window's, lower case, with their lines
    std::map<int, std::string> titles;  // [Window Titles] windowNN= by number
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    // This helper and note below read line by reference, so it must hold the line being reported
    // at the moment of the call.
    auto fail = [&](const std::string& why) {
        *error = name + ":" + std::to_string(line) + ": " + why;
        return false;
    };
    auto note = [&](const std::string& what) { config.notes.push_back({line, name + ":" + std::to_string(line) + ": " + what}); };
    if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0) {
        line = 1;
        return fail("a UTF-16 text file: the simulator reads 8-bit text; save it as ANSI or UTF-8");
    }
    while (std::getline(in, raw)) {
        ++line;
        if (raw.find('\0') != std::string::npos) return fail("a NUL byte: not a text file");
        std::string l = raw;
        if (line == 1 && l.rfind("\xEF\xBB\xBF", 0) == 0) l.erase(0, 3);
        // Comments: whole lines starting with ';' or '//', and the rest of a line after '//'.
        if (const size_t c = l.find("//"); c != std::string::npos) l.erase(c);
        // Trimming also drops the carriage return that getline can leave from CRLF line ends.
        l = trim(l);
        if (l.empty() || l[0] == ';') continue;
        if (l[0] == '[') {
            if (l.back() != ']' || l.size() < 3)
                return fail("malformed section header '" + shown_text(l) + "': expected [NAME]");
            const std::string section = trim(l.substr(1, l.size() - 2));
            in_section = true;
            in_titles = lower(section) == "window titles";
            // Every header resets this state, so the lines of an unknown section are passed over
            // and not added to the window before it.
            window = nullptr;
            keys.clear();
            if (numbered(section, "window")) {
                // Duplicates are found by number and not by spelling: [Window01] and [window001]
                // are both 1.
                const int n = number_of(section, 6);
                for (const PanelWindow& w : config.windows)
                    if (w.number == n)
                        return fail("section [" + shown_text(section) + "] appears a second time (first at line " +
                                    std::to_string(w.line) + ")");
                config.windows.push_back({});
                // Taken after push_back, as the list may move its elements when it grows.
                window = &config.windows.back();
                window->section = section;
                window->number = n;
                window->line = line;
            } else if (!in_titles) {
                const std::string likely = likely_name(section, "window", "Window", {"window titles"});
                if (!likely.empty())
                    note("[" + shown_text(section) + "] is not a section the stand-in knows ([" +
                         (likely == "window titles" ? "Window Titles" : likely) + "] meant?): its lines are passed over");
            }
            continue;
        }
        // Checked before the section is considered, so a line without KEY= fails even in a section
        // that is passed over.
        const size_t eq = l.find('=');
        if (eq == std::string::npos || eq == 0)
            return fail("malformed line '" + shown_text(l) + "': expected KEY=VALUE or [SECTION]");
        if (!in_section) return fail("line '" + shown_text(l) + "' comes before any [SECTION]");
        const std::string key = trim(l.substr(0, eq)), value = trim(l.substr(eq + 1));
        const std::string k = lower(key);
        if (in_titles) {
            // emplace keeps the first title given for a number. Titles wait in the map because
            // their window's section may come later.
            if (numbered(key, "window")) titles.emplace(number_of(key, 6), value);
            else if (const std::string likely = likely_name(key, "window", "window", {}); !likely.empty())
                note(shown_text(key) + "= is not a key the stand-in knows (" + likely + "= meant?): passed over");
            continue;
        }
        if (!window) continue;
        if (const auto first = keys.find(k); first != keys.end())
            return fail(shown_text(key) + " appears a second time in [" + window->section + "] (first at line " +
                        std::to_string(first->second) + ")");
        // Unknown keys are recorded as well, so repeating one is an error even though a single one
        // is only noted.
        keys.emplace(k, line);
        const std::string quoted = shown_text(key) + "='" + shown_text(value) + "'";
        if (k == "file") {
            if (value.empty()) return fail("file= names no bitmap");
            window->bitmap = value;
            window->bitmap_line = line;
        } else if (k == "size_mm") {
            const std::vector<std::string> parts = split(value, ',');
            int w = 0, h = 0;
            // The count is tested first because an empty value has no parts[0]. size_mm=640 leaves
            // h at 0, which panel_window_size reads as a height still to be derived.
            const bool read = (parts.size() == 1 || parts.size() == 2) && whole_number(parts[0], &w) &&
                              (parts.size() == 1 || whole_number(parts[1], &h));
            if (!read || w <= 0 || w > max_size || (parts.size() == 2 && (h <= 0 || h > max_size)))
                return fail(quoted + ": expected WIDTH,HEIGHT or, as the 1998 panel system writes it, WIDTH alone: whole "
                                     "numbers from 1 to 8192");
            window->width = w, window->height = h;
            window->size_line = line;
        } else if (k == "window_size" || k == "window_pos") {
            if (!numbers(value, 2)) return fail(quoted + ": expected two numbers X,Y");
        } else if (k == "window_size_ratio") {
            if (!number(value)) return fail(quoted + ": expected a number");
        } else if (k == "position" || k == "visible") {
            int p;
            if (!whole_number(value, &p)) return fail(quoted + ": expected a whole number");
        } else if (k == "ident") {
            // A name or a number the simulator's views use; nothing here depends on it.
        } else if (numbered(key, "gauge")) {
            PanelGauge g;
            g.key = key;
            g.line = line;
            const std::vector<std::string> parts = split(value, ',');
            const std::string who = trim(parts.empty() ? std::string() : parts[0]);
            const size_t bang = who.find('!');
            const bool named = bang != std::string::npos;
            g.module = trim(named ? who.substr(0, bang) : who);
            g.gauge = named ? trim(who.substr(bang + 1)) : std::string();
            const char* form = named ? "MODULE!GAUGE,X,Y,WIDTH[,HEIGHT]" : "MODULE,X,Y[,WIDTH]";
            // The named form demands a width: MOD!DIAL,10,20,100 has four parts, while MOD,10,20
            // is complete with three. These bounds also make parts[1] and parts[2] valid below.
            const size_t least = named ? 4 : 3, most = named ? 5 : 4;
            if (g.module.empty() || (named && g.gauge.empty()) || parts.size() < least || parts.size() > most)
                return fail(quoted + ": expected " + form);
            if (!whole_number(parts[1], &g.x) || !whole_number(parts[2], &g.y))
                return fail(quoted + ": x and y must be whole numbers (" + form + ")");
            if (parts.size() > 3 && (!whole_number(parts[3], &g.width) || g.width <= 0 || g.width > max_size))
                return fail(quoted + ": the width must be a whole number from 1 to 8192");
            if (parts.size() > 4 && (!whole_number(parts[4], &g.height) || g.height <= 0 || g.height > max_size))
                return fail(quoted + ": the height must be a whole number from 1 to 8192");
            window->gauges.push_back(g);
        } else {
            const std::string likely = likely_name(key, "gauge", "gauge", window_keys);
            note(shown_text(key) + "= is not a key the stand-in knows" + (likely.empty() ? "" : " (" + likely + "= meant?)") +
                 ": passed over, as the simulator passes it over without a word");
        }
    }
    // Windows are made from [Window00] upward; the first number missing ends them.
    int first_gap = 0;
    while (first_gap < max_panel_windows && find_panel_window(config, first_gap)) ++first_gap;
    for (PanelWindow& w : config.windows) {
        if (const auto t = titles.find(w.number); t != titles.end()) w.title = t->second;
        if (w.number < first_gap) continue;
        w.created = false;
        line = w.line;
        char missing[16];
        snprintf(missing, sizeof missing, "%02d", first_gap);
        note("[" + w.section + "] is a window the simulator never creates: " +
             (w.number >= max_panel_windows ? std::string("it makes at most 64, [Window00] to [Window63]")
                                            : "it makes them from [Window00] upward, and there is no [Window" +
                                                  std::string(missing) + "]"));
    }
    // The notes just added can carry earlier line numbers, so all are sorted by line; the stable
    // sort keeps the order of those on one line.
    std::stable_sort(config.notes.begin(), config.notes.end(), [](const PanelNote& a, const PanelNote& b) { return a.line < b.line; });
    *out = std::move(config);
    return true;
}

// Returns a pointer into config, or null; it holds only while config's windows stay unchanged.
const PanelWindow* find_panel_window(const PanelConfig& config, int number) {
    for (const PanelWindow& w : config.windows)
        if (w.number == number) return &w;
    return nullptr;
}

// Tries in turn the size given in full, the width alone with the bitmap's proportions, and the
// bitmap's own size. On failure only why is written.
bool panel_window_size(const PanelWindow& window, int bitmap_width, int bitmap_height, int* width, int* height,
                       std::string* why) {
    const bool have_bitmap = bitmap_width > 0 && bitmap_height > 0;
    if (window.width && window.height) {
        *width = window.width, *height = window.height;
        return true;
    }
    if (window.width) {
        const std::string given = "[" + window.section + "] size_mm=" + std::to_string(window.width) +
                                  " gives the width alone, and the height follows the bitmap's proportions";
        if (!have_bitmap)
            return *why = given + (window.bitmap.empty() ? ": it names no file= bitmap" : ", which cannot be read"), false;
        // A 640 x 480 bitmap at width 320 gives 480 * 320 / 640 = 240. long long keeps an extreme
        // ratio from overflowing before the limit is tested, and 1 is the least height.
        const long long h = std::max(1LL, std::llround(double(bitmap_height) * window.width / bitmap_width));
        if (h > max_size)
            return *why = given + ": " + std::to_string(bitmap_width) + " x " + std::to_string(bitmap_height) +
                          " makes it " + std::to_string(h) + " high, more than 8192", false;
        *width = window.width, *height = static_cast<int>(h);
        return true;
    }
    if (!have_bitmap) return *why = "[" + window.section + "] has no size: neither a readable file= bitmap nor size_mm=", false;
    *width = bitmap_width, *height = bitmap_height;
    return true;
}

// Returns an empty string when the gauge lies fully inside. The sums are long long because x and y
// may be any int, and right and bottom are one past the last pixel.
std::string panel_gauge_fit(const PanelGauge& gauge, int width, int height, int window_width, int window_height) {
    const long long left = gauge.x, top = gauge.y, right = left + width, bottom = top + height;
    const std::string what = gauge.key + " at (" + std::to_string(gauge.x) + ", " + std::to_string(gauge.y) + "), " +
                             std::to_string(width) + " x " + std::to_string(height) + ", ";
    const std::string window = "the " + std::to_string(window_width) + " x " + std::to_string(window_height) + " window";
    // An edge that only touches counts as outside: x = -100 with width 100 gives right = 0, so no
    // pixel is visible.
    if (right <= 0 || bottom <= 0 || left >= window_width || top >= window_height)
        return what + "lies wholly outside " + window + ": none of it is seen";
    std::vector<std::string> past;
    // A gauge can overrun both sides at once: x = -10 and width 120 in a window 100 wide is 10
    // pixels past the left edge and 10 past the right.
    if (left < 0) past.push_back(pixels(-left) + " past the left edge");
    if (top < 0) past.push_back(pixels(-top) + " past the top edge");
    if (right > window_width) past.push_back(pixels(right - window_width) + " past the right edge");
    if (bottom > window_height) past.push_back(pixels(bottom - window_height) + " past the bottom edge");
    if (past.empty()) return {};
    std::string runs;
    for (size_t i = 0; i < past.size(); ++i) runs += (i == 0 ? "" : i + 1 == past.size() ? " and " : ", ") + past[i];
    return what + "runs " + runs + " of " + window + ": the window cuts it off there";
}

}  // namespace panelhost

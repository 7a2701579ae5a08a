#include "panel_config.h"

#include <cctype>
#include <charconv>
#include <sstream>

#include "text_helpers.h"

namespace panelhost {
namespace {

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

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
    if (!s.empty() && s.back() == by) parts.push_back("");
    return parts;
}

// "key" followed by two digits or more: gauge00, Window01.
bool numbered(const std::string& name, const std::string& key) {
    if (name.size() < key.size() + 2 || lower(name.substr(0, key.size())) != key) return false;
    for (size_t i = key.size(); i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

bool numbers(const std::string& value, size_t count) {
    const std::vector<std::string> parts = split(value, ',');
    if (parts.size() != count) return false;
    for (const std::string& p : parts)
        if (!number(p)) return false;
    return true;
}

}  // namespace

bool parse_panel_config(const std::string& text, const std::string& name, PanelConfig* out, std::string* error) {
    PanelConfig config;
    PanelWindow* window = nullptr;  // null outside a [WindowNN] section
    bool in_section = false;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    auto fail = [&](const std::string& why) {
        *error = name + ":" + std::to_string(line) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        ++line;
        std::string l = raw;
        if (line == 1 && l.rfind("\xEF\xBB\xBF", 0) == 0) l.erase(0, 3);
        // Comments: whole lines starting with ';' or '//', and the rest of a line after '//'.
        if (const size_t c = l.find("//"); c != std::string::npos) l.erase(c);
        l = trim(l);
        if (l.empty() || l[0] == ';') continue;
        if (l[0] == '[') {
            if (l.back() != ']' || l.size() < 3) return fail("malformed section header '" + l + "': expected [NAME]");
            const std::string section = trim(l.substr(1, l.size() - 2));
            in_section = true;
            window = nullptr;
            if (numbered(section, "window")) {
                for (const PanelWindow& w : config.windows)
                    if (lower(w.section) == lower(section))
                        return fail("section [" + section + "] appears a second time (first at line " + std::to_string(w.line) + ")");
                config.windows.push_back({});
                window = &config.windows.back();
                window->section = section;
                window->line = line;
            }
            continue;
        }
        const size_t eq = l.find('=');
        if (eq == std::string::npos || eq == 0) return fail("malformed line '" + l + "': expected KEY=VALUE or [SECTION]");
        if (!in_section) return fail("line '" + l + "' comes before any [SECTION]");
        if (!window) continue;
        const std::string key = trim(l.substr(0, eq)), value = trim(l.substr(eq + 1));
        const std::string k = lower(key);
        if (k == "file") {
            if (value.empty()) return fail("file= names no bitmap");
            window->bitmap = value;
            window->bitmap_line = line;
        } else if (k == "size_mm") {
            const std::vector<std::string> parts = split(value, ',');
            if (parts.size() != 2 || !whole_number(parts[0], &window->width) || !whole_number(parts[1], &window->height) ||
                window->width <= 0 || window->height <= 0 || window->width > 8192 || window->height > 8192)
                return fail("size_mm='" + value + "': expected WIDTH,HEIGHT, two whole numbers from 1 to 8192");
        } else if (k == "window_size" || k == "window_pos") {
            if (!numbers(value, 2)) return fail(key + "='" + value + "': expected two numbers X,Y");
        } else if (k == "position") {
            int p;
            if (!whole_number(value, &p)) return fail("position='" + value + "': expected a whole number");
        } else if (numbered(key, "gauge")) {
            for (const PanelGauge& g : window->gauges)
                if (lower(g.key) == k)
                    return fail(key + " appears a second time in [" + window->section + "] (first at line " + std::to_string(g.line) + ")");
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
            const size_t least = named ? 4 : 3, most = named ? 5 : 4;
            if (g.module.empty() || (named && g.gauge.empty()) || parts.size() < least || parts.size() > most)
                return fail(key + "='" + value + "': expected " + form);
            if (!whole_number(parts[1], &g.x) || !whole_number(parts[2], &g.y))
                return fail(key + "='" + value + "': x and y must be whole numbers (" + form + ")");
            if (parts.size() > 3 && (!whole_number(parts[3], &g.width) || g.width <= 0 || g.width > 8192))
                return fail(key + "='" + value + "': the width must be a whole number from 1 to 8192");
            if (parts.size() > 4 && (!whole_number(parts[4], &g.height) || g.height <= 0 || g.height > 8192))
                return fail(key + "='" + value + "': the height must be a whole number from 1 to 8192");
            window->gauges.push_back(g);
        }
    }
    *out = std::move(config);
    return true;
}

}  // namespace panelhost

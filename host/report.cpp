#include "report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace panelhost {
namespace {

bool scalar(const Value& v) { return v.kind != Value::object && v.kind != Value::array; }

std::string scalar_text(const Value& v) {
    switch (v.kind) {
    case Value::null: return "none";
    case Value::boolean: return v.text;
    case Value::string: return v.text.empty() ? "\"\"" : v.text;
    case Value::number: {
        if (!v.hex) return v.text;
        char text[32];
        snprintf(text, sizeof text, " (0x%" PRIX64 ")", static_cast<uint64_t>(strtoll(v.text.c_str(), nullptr, 10)) & 0xFFFFFFFFu);
        return v.text + text;
    }
    default: return "";
    }
}

void json(const Value& v, std::string& out, int indent) {
    const std::string pad(size_t(indent) * 2, ' '), inner(size_t(indent + 1) * 2, ' ');
    switch (v.kind) {
    case Value::null: out += "null"; break;
    case Value::boolean:
    case Value::number: out += v.text; break;
    case Value::string:
        out += '"';
        for (unsigned char c : v.text) {
            if (c == '"' || c == '\\') out += '\\', out += char(c);
            else if (c == '\n') out += "\\n";
            else if (c < 0x20 || c >= 0x7F) {
                char esc[8];
                snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else out += char(c);
        }
        out += '"';
        break;
    case Value::object:
        if (v.members.empty()) { out += "{}"; break; }
        out += "{\n";
        for (size_t i = 0; i < v.members.size(); ++i) {
            out += inner;
            json(Value::str(v.members[i].first), out, 0);
            out += ": ";
            json(v.members[i].second, out, indent + 1);
            out += i + 1 < v.members.size() ? ",\n" : "\n";
        }
        out += pad + "}";
        break;
    case Value::array:
        if (v.items.empty()) { out += "[]"; break; }
        out += "[\n";
        for (size_t i = 0; i < v.items.size(); ++i) {
            out += inner;
            json(v.items[i], out, indent + 1);
            out += i + 1 < v.items.size() ? ",\n" : "\n";
        }
        out += pad + "]";
        break;
    }
}

void text(const Value& v, std::string& out, int indent, bool first_on_line);

void text_member(const std::string& key, const Value& v, std::string& out, int indent, bool first_on_line) {
    if (!first_on_line) out += std::string(size_t(indent) * 2, ' ');
    out += key + ":";
    if (scalar(v)) out += " " + scalar_text(v) + "\n";
    else if (v.members.empty() && v.items.empty()) out += " none\n";
    else out += "\n", text(v, out, indent + 1, false);
}

void text(const Value& v, std::string& out, int indent, bool first_on_line) {
    const std::string pad(size_t(indent) * 2, ' ');
    if (v.kind == Value::object) {
        for (size_t i = 0; i < v.members.size(); ++i)
            text_member(v.members[i].first, v.members[i].second, out, indent, first_on_line && i == 0);
    } else if (v.kind == Value::array) {
        for (const Value& item : v.items) {
            out += pad + "- ";
            if (scalar(item)) out += scalar_text(item) + "\n";
            else if (item.members.empty() && item.items.empty()) out += "none\n";
            else text(item, out, indent + 1, true);
        }
    } else {
        out += pad + scalar_text(v) + "\n";
    }
}

}  // namespace

Value Value::num(int64_t v, bool hex) {
    Value r = of(number);
    r.text = std::to_string(v);
    r.hex = hex;
    return r;
}

Value Value::real(double v) {
    if (!std::isfinite(v)) return str(std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf");
    Value r = of(number);
    char text[32];
    snprintf(text, sizeof text, "%.17g", v);
    r.text = text;
    return r;
}

Value Value::str(std::string s) {
    Value r = of(string);
    r.text = std::move(s);
    return r;
}

Value Value::flag(bool b) {
    Value r = of(boolean);
    r.text = b ? "true" : "false";
    return r;
}

std::string to_json(const Value& v) {
    std::string out;
    json(v, out, 0);
    return out + "\n";
}

std::string to_text(const Value& v) {
    std::string out;
    text(v, out, 0, false);
    return out;
}

}  // namespace panelhost

// Reports (see report.h).
#include "report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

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

nlohmann::ordered_json json(const Value& v) {
    switch (v.kind) {
    case Value::null: return nullptr;
    case Value::boolean: return v.text == "true";
    case Value::number:
        if (v.text.find_first_of(".eE") != std::string::npos) return std::strtod(v.text.c_str(), nullptr);
        return std::strtoll(v.text.c_str(), nullptr, 10);
    case Value::string: return v.text;
    case Value::object: {
        nlohmann::ordered_json o = nlohmann::ordered_json::object();
        for (const auto& [key, member] : v.members) o[key] = json(member);
        return o;
    }
    case Value::array: {
        nlohmann::ordered_json a = nlohmann::ordered_json::array();
        for (const Value& item : v.items) a.push_back(json(item));
        return a;
    }
    }
    return nullptr;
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
    if (r.text.find_first_of(".eE") == std::string::npos) r.text += ".0";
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
    // Bytes past ASCII (a module's names are not UTF-8) are replaced rather than refused.
    return json(v).dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string to_text(const Value& v) {
    std::string out;
    text(v, out, 0, false);
    return out;
}

}  // namespace panelhost

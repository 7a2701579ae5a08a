// Reports (see report.h).
#include "report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace panelhost {
namespace {

// The keys whose numbers the text view shows in hexadecimal too: module-relative
// addresses, resource ids, flags, colours (BGR), version signatures and languages. Each
// key means one kind of number wherever it is, except "language": a resource's is
// decimal, a version block's translation's is hex.
struct HexKey {
    const char* key;
    const char* within = nullptr;  // only under a member of this key; nullptr: anywhere
};
const HexKey hex_keys[] = {
    // Addresses (rva: offsets in the module).
    {"record"}, {"header"}, {"element_list"}, {"callback"}, {"module_init"}, {"module_deinit"},
    {"query"}, {"install"}, {"initialize"}, {"update"}, {"generate"}, {"draw"}, {"kill"},
    // Resource ids and flags.
    {"module_id"}, {"flags"}, {"id"}, {"resource_id"}, {"image"}, {"image_flags"}, {"draw_text_flags"},
    {"help_id"}, {"event_flags"}, {"event_id"},
    // A string element's colours.
    {"text"}, {"background"}, {"highlight"},
    // A version block.
    {"signature"}, {"structure_version"}, {"file_flags_mask"}, {"file_flags"}, {"file_os"},
    {"language", "translations"},
};

// Where a value sits: its key (an array's items take the array's) and the key of the
// nearest member above that.
struct Place {
    const std::string* key = nullptr;
    const std::string* within = nullptr;
};

bool shown_in_hex(const Place& at) {
    if (!at.key) return false;
    for (const HexKey& h : hex_keys)
        if (*at.key == h.key && (!h.within || (at.within && *at.within == h.within))) return true;
    return false;
}

bool scalar(const ordered_json& v) { return !v.is_structured(); }

std::string scalar_text(const ordered_json& v, bool hex) {
    if (v.is_null()) return "none";
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        return s.empty() ? "\"\"" : s;
    }
    if (v.is_number_float()) {
        char text[32];
        snprintf(text, sizeof text, "%.17g", v.get<double>());
        std::string r = text;
        if (r.find_first_of(".eE") == std::string::npos) r += ".0";
        return r;
    }
    if (!v.is_number()) return "";
    const bool is_unsigned = v.is_number_unsigned();
    std::string r = is_unsigned ? std::to_string(v.get<uint64_t>()) : std::to_string(v.get<int64_t>());
    if (!hex) return r;
    const uint64_t bits = is_unsigned ? v.get<uint64_t>() : static_cast<uint64_t>(v.get<int64_t>());
    char text[32];
    snprintf(text, sizeof text, " (0x%" PRIX64 ")", bits & 0xFFFFFFFFu);
    return r + text;
}

void text(const ordered_json& v, std::string& out, int indent, bool first_on_line, const Place& at);

void text_member(const std::string& key, const ordered_json& v, std::string& out, int indent, bool first_on_line, const Place& at) {
    if (!first_on_line) out += std::string(size_t(indent) * 2, ' ');
    out += key + ":";
    if (scalar(v)) out += " " + scalar_text(v, shown_in_hex(at)) + "\n";
    else if (v.empty()) out += " none\n";
    else out += "\n", text(v, out, indent + 1, false, at);
}

void text(const ordered_json& v, std::string& out, int indent, bool first_on_line, const Place& at) {
    const std::string pad(size_t(indent) * 2, ' ');
    if (v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it)
            text_member(it.key(), *it, out, indent, first_on_line && it == v.begin(), Place{&it.key(), at.key});
    } else if (v.is_array()) {
        for (const ordered_json& item : v) {
            out += pad + "- ";
            if (scalar(item)) out += scalar_text(item, shown_in_hex(at)) + "\n";
            else if (item.empty()) out += "none\n";
            else text(item, out, indent + 1, true, at);
        }
    } else {
        out += pad + scalar_text(v, shown_in_hex(at)) + "\n";
    }
}

}  // namespace

ordered_json real_value(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
    return v;
}

std::string to_json(const ordered_json& v) {
    // Bytes past ASCII (a module's names are not UTF-8) are replaced rather than refused.
    return v.dump(2, ' ', true, ordered_json::error_handler_t::replace) + "\n";
}

std::string to_text(const ordered_json& v) {
    std::string out;
    text(v, out, 0, false, Place{});
    return out;
}

}  // namespace panelhost

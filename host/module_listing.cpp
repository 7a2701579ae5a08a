// panelhost inspect: what a module offers, read through the stand-in as the host reads it.
#include <cstring>

#include "panel_host.h"
#include "report.h"
#include "resource_list.h"

namespace panelhost {
namespace {

// Bounds for walks through the module's own tables. They end at a null or end entry that a damaged
// module may lack, and an element that lists itself as a child would otherwise recurse without
// end.
constexpr int max_depth = 8, max_entries = 256;

// Turns an address into an offset from the module's base, which stays the same wherever the module
// is loaded: 0x10001234 in a module at 0x10000000 gives 0x1234. Null gives a default Value, and an
// address elsewhere gives a text instead of a meaningless offset.
Value rva(Host& host, const void* p) {
    if (!p) return Value{};
    if (!host.in_module(p, 1)) return Value::str("outside the module");
    return Value::num(int64_t(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(host.module())), true);
}

Value point(int32_t x, int32_t y) {
    Value v = Value::obj();
    v.add("x", Value::num(x));
    v.add("y", Value::num(y));
    return v;
}

Value size(int32_t w, int32_t h) {
    Value v = Value::obj();
    v.add("width", Value::num(w));
    v.add("height", Value::num(h));
    return v;
}

// An unlisted type gets a name too, so element_value can still show the header fields of such an
// element.
const char* element_kind(uint32_t type) {
    switch (type) {
    case ELEMENT_TYPE_STATIC_IMAGE: return "static image";
    case ELEMENT_TYPE_STRING: return "string";
    case ELEMENT_TYPE_ICON: return "icon";
    default: return "unknown";
    }
}

// The list ends at a record whose key is 0. The test order matters: each record is shown to lie in
// the module before its key is read. A null list gives an empty array.
Value failures(Host& host, const FAILURE_RECORD* list) {
    Value v = Value::arr();
    for (int i = 0; list && i < max_entries && host.in_module(&list[i], sizeof *list) && list[i].failure_key; ++i) {
        Value f = Value::obj();
        f.add("key", Value::num(list[i].failure_key));
        f.add("action", Value::num(list[i].action));
        v.push(std::move(f));
    }
    return v;
}

// The size is given just for a loaded image, so a reader can tell a missing picture from one of
// size zero.
Value image_value(const ImageRecord* image) {
    Value v = Value::obj();
    v.add("id", Value::num(image->resource_id, true));
    v.add("loaded", Value::flag(image->loaded));
    if (image->loaded) v.add("size", size(image->size.x, image->size.y));
    return v;
}

// Writes the fields that all elements share, then those of the element's type, then its children
// by recursion. The images come from the host's state for the element, not from the module's
// record, so the gauge has to be installed first.
Value element_value(Host& host, ELEMENT_HEADER* e, int depth) {
    Value v = Value::obj();
    v.add("type", Value::str(element_kind(e->element_type)));
    v.add("record", rva(host, e));
    v.add("resource_id", Value::num(e->resource_id, true));
    v.add("position", point(e->position.x, e->position.y));
    v.add("image_flags", Value::num(e->image_flags, true));
    v.add("failures", failures(host, e->failure_list));
    // May be null; the cases below then leave the images out or empty.
    ElementState* state = host.state(e);
    // The type decides which larger record the header belongs to, so each cast below is made
    // inside its own case.
    switch (e->element_type) {
    case ELEMENT_TYPE_STATIC_IMAGE:
        if (state && !state->images.empty()) v.add("image", image_value(state->images[0]));
        break;
    case ELEMENT_TYPE_STRING: {
        const auto* s = reinterpret_cast<const ELEMENT_STRING*>(e);
        v.add("box", size(s->box_size.x, s->box_size.y));
        Value tokens = Value::arr();
        for (const MODULE_VAR& var : s->source_var) tokens.push(Value::num(var.token));
        v.add("tokens", std::move(tokens));
        v.add("callback", rva(host, reinterpret_cast<const void*>(s->callback)));
        Value font = Value::obj();
        // The face is a fixed array that may be full with no terminator, hence a length bounded by
        // the array's size.
        font.add("face", Value::str(std::string(s->font_face, strnlen(s->font_face, sizeof s->font_face))));
        font.add("weight", Value::num(s->font_weight));
        font.add("char_set", Value::num(s->char_set));
        v.add("font", std::move(font));
        v.add("draw_text_flags", Value::num(s->draw_text_flags, true));
        v.add("char_count", Value::num(s->char_count));
        Value colours = Value::obj();
        colours.add("text", Value::num(s->text_colour, true));
        colours.add("background", Value::num(s->background_colour, true));
        colours.add("highlight", Value::num(s->highlight_colour, true));
        v.add("colours_bgr", std::move(colours));
        // Left out while the element has no text buffer; otherwise the read stops at the host's
        // buffer size even if no terminator is found.
        if (s->text) v.add("text", Value::str(std::string(s->text, strnlen(s->text, host.text_buffer_size))));
        break;
    }
    case ELEMENT_TYPE_ICON: {
        const auto* icon = reinterpret_cast<const ELEMENT_ICON*>(e);
        v.add("token", Value::num(icon->source_var.token));
        v.add("callback", rva(host, reinterpret_cast<const void*>(icon->callback)));
        v.add("image_count", Value::num(icon->image_count));
        Value images = Value::arr();
        // Without a state the array stays empty, while image_count above still shows what the
        // module's record claims.
        if (state)
            for (const ImageRecord* image : state->images) images.push(image_value(image));
        v.add("images", std::move(images));
        break;
    }
    default:
        break;
    }
    Value children = Value::arr();
    // An array of pointers closed by a null one. Each slot is checked to lie in the module before
    // it is read, then the header it points to. A child outside the module is skipped and the walk
    // goes on. The root has depth 0, so elements at depth 8 are shown with an empty children
    // array.
    ELEMENT_HEADER** list = e->next_element;
    for (int i = 0; list && depth < max_depth && i < max_entries && host.in_module(&list[i], sizeof *list) && list[i]; ++i)
        if (host.in_module(list[i], sizeof(ELEMENT_HEADER))) children.push(element_value(host, list[i], depth + 1));
    v.add("children", std::move(children));
    return v;
}

// Names the two known bits and sums up the rest in one entry, so that no set bit passes unnoticed;
// mouse_areas puts the raw number beside it.
Value event_flags(uint32_t flags) {
    Value v = Value::arr();
    if (flags & MOUSE_EVENT_LEFT_PRESS) v.push(Value::str("left press"));
    if (flags & MOUSE_EVENT_REPEAT_WHILE_DOWN) v.push(Value::str("repeat while down"));
    if (flags & ~(MOUSE_EVENT_LEFT_PRESS | MOUSE_EVENT_REPEAT_WHILE_DOWN)) v.push(Value::str("other bits"));
    return v;
}

// Puts the areas of all registered lists into one array. Entry numbers start at 1 and start again
// with each list, so an entry number alone does not identify an area when several lists are
// registered.
Value mouse_areas(Host& host) {
    Value v = Value::arr();
    for (const MouseList& m : host.registered_mouse_lists()) {
        // A list has no stored length: it runs to its end entry, to the edge of the module or to
        // max_entries, whichever comes first.
        for (int i = 0; i < max_entries && host.in_module(&m.list[i], sizeof(MOUSERECT)); ++i) {
            const MOUSERECT& r = m.list[i];
            static const char* const kinds[] = {"end", "parent", "child", "end of parent"};
            Value a = Value::obj();
            a.add("entry", Value::num(i + 1));
            // Types 0 to 3 index the names above; a larger one is shown as its number instead of
            // reading past the table.
            a.add("kind", r.rect_type < 4 ? Value::str(kinds[r.rect_type]) : Value::num(r.rect_type));
            // The box is added empty and then filled in place through members.back(), so nothing
            // else may be added to the area until its four fields are in.
            a.add("box", Value::obj());
            a.members.back().second.add("x", Value::num(r.x));
            a.members.back().second.add("y", Value::num(r.y));
            a.members.back().second.add("width", Value::num(r.width));
            a.members.back().second.add("height", Value::num(r.height));
            a.add("cursor", Value::num(r.cursor));
            a.add("help_id", Value::num(r.help_id, true));
            a.add("event_flags", Value::num(r.event_flags, true));
            a.add("events_on", event_flags(r.event_flags));
            a.add("event_id", Value::num(r.event_id, true));
            v.push(std::move(a));
            // Tested after the push, so the end entry is listed as well.
            if (r.rect_type == MOUSE_RECT_END) break;
        }
    }
    return v;
}

// Version resources: a tree of blocks, each a length, a value length, a type, a
// UTF-16 key, then the value and the children, all on 32-bit boundaries.
struct VersionBlock {
    // Held as a copy, narrowed to ASCII, since the code compares it with plain names such as
    // "StringFileInfo".
    std::string key;
    // Points into the resource's own bytes, so a block must not outlive the data it was parsed
    // from.
    const uint8_t* value = nullptr;
    size_t value_bytes = 0;
    bool text = false;
    std::vector<VersionBlock> children;
};

// Stops at n units or at the first zero, whichever comes first. Each unit beyond ASCII becomes one
// '?', so a character stored as a surrogate pair becomes two.
std::string narrow(const uint16_t* s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n && s[i]; ++i) out += s[i] < 0x80 ? char(s[i]) : '?';
    return out;
}

// Reads a little-endian word byte by byte, so the address needs no alignment: E4 04 gives 0x04E4.
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Offsets count from base, the start of the resource, and the rounding to 32 bits is done on them,
// not on addresses. Each child is parsed with its parent's end as its limit, so nothing nested can
// reach outside the block around it. False means that the block is malformed, and out may then be
// partly filled.
bool parse_block(const uint8_t* base, size_t at, size_t end, VersionBlock* out, int depth) {
    // Six bytes hold the three 16-bit header fields. The depth limit leaves room for the levels
    // used below: root 0, StringFileInfo 1, table 2, string 3.
    if (depth > 4 || at + 6 > end) return false;
    const size_t length = u16(base + at), value_length = u16(base + at + 2);
    const bool text = u16(base + at + 4) == 1;
    // A length under 6 could not even cover the header. Refusing it also guarantees that the child
    // loop below moves forward.
    if (length < 6 || at + length > end) return false;
    const size_t block_end = at + length;
    size_t p = at + 6;
    size_t key_end = p;
    while (key_end + 2 <= block_end && u16(base + key_end)) key_end += 2;
    // The key's terminator must lie within the block too.
    if (key_end + 2 > block_end) return false;
    for (size_t q = p; q < key_end; q += 2) out->key += u16(base + q) < 0x80 ? char(u16(base + q)) : '?';
    // Skips the terminator and rounds up to a multiple of 4. For a root at 0 with the 15-letter
    // key VS_VERSION_INFO, the key runs from 6 to 36, its terminator ends at 38, and the value
    // starts at 40.
    p = (key_end + 2 + 3) & ~size_t(3);
    out->text = text;
    // A text block counts its value in UTF-16 units, a binary one in bytes.
    out->value_bytes = text ? value_length * 2 : value_length;
    // A value that claims more than the block holds is cut to what is left, or to nothing when the
    // rounding has already passed the end; the block is still accepted.
    if (p + out->value_bytes > block_end) out->value_bytes = p < block_end ? block_end - p : 0;
    out->value = base + p;
    // Children start at the next multiple of 4: a 52-byte value at 40 ends at 92, so the first
    // child is at 92.
    p = (p + out->value_bytes + 3) & ~size_t(3);
    while (p + 6 <= block_end) {
        VersionBlock child;
        // A bad child ends the list but does not fail its parent, so the children read before it
        // are kept.
        if (!parse_block(base, p, block_end, &child, depth + 1)) break;
        const size_t child_length = u16(base + p);
        out->children.push_back(std::move(child));
        // Steps by the child's stated length and rounds up: a child of 30 bytes at 92 ends at 122,
        // and the next begins at 124.
        p = (p + child_length + 3) & ~size_t(3);
    }
    return true;
}

std::string four_part(uint32_t ms, uint32_t ls) {
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xFFFF);
}

// Turns the parsed tree into named fields. If the root itself cannot be parsed, an error entry is
// all there is; a root without a full fixed part still gives its strings and translations.
Value version_value(const uint8_t* data, size_t bytes) {
    Value v = Value::obj();
    VersionBlock root;
    if (!parse_block(data, 0, bytes, &root, 0)) {
        v.add("error", Value::str("malformed version block"));
        return v;
    }
    v.add("key", Value::str(root.key));
    if (root.value_bytes >= sizeof(VS_FIXEDFILEINFO)) {
        VS_FIXEDFILEINFO fixed;
        // Copied out, so that the fields are read from a properly aligned structure.
        memcpy(&fixed, root.value, sizeof fixed);
        Value f = Value::obj();
        f.add("signature", Value::num(fixed.dwSignature, true));
        f.add("structure_version", Value::num(fixed.dwStrucVersion, true));
        f.add("file_version", Value::str(four_part(fixed.dwFileVersionMS, fixed.dwFileVersionLS)));
        f.add("product_version", Value::str(four_part(fixed.dwProductVersionMS, fixed.dwProductVersionLS)));
        f.add("file_flags_mask", Value::num(fixed.dwFileFlagsMask, true));
        f.add("file_flags", Value::num(fixed.dwFileFlags, true));
        f.add("file_os", Value::num(fixed.dwFileOS, true));
        f.add("file_type", Value::num(fixed.dwFileType));
        f.add("file_subtype", Value::num(fixed.dwFileSubtype));
        f.add("file_date", Value::str(std::to_string(fixed.dwFileDateMS) + "." + std::to_string(fixed.dwFileDateLS)));
        v.add("fixed", std::move(f));
    }
    // Children with other keys are passed over.
    for (const VersionBlock& info : root.children) {
        if (info.key == "StringFileInfo") {
            Value tables = Value::arr();
            for (const VersionBlock& table : info.children) {
                Value t = Value::obj();
                t.add("table", Value::str(table.key));
                Value strings = Value::obj();
                // value_bytes is a byte count and narrow takes 16-bit units, hence the halving;
                // narrow also drops the terminator.
                for (const VersionBlock& s : table.children)
                    strings.add(s.key, Value::str(narrow(reinterpret_cast<const uint16_t*>(s.value), s.value_bytes / 2)));
                t.add("strings", std::move(strings));
                tables.push(std::move(t));
            }
            v.add("string_tables", std::move(tables));
        } else if (info.key == "VarFileInfo") {
            Value translations = Value::arr();
            // Each translation is four bytes, a language word and then a code page word: 09 04 E4
            // 04 gives language 0x0409 and code page 1252. A remainder shorter than four bytes is
            // ignored.
            for (const VersionBlock& var : info.children)
                for (size_t i = 0; var.key == "Translation" && i + 4 <= var.value_bytes; i += 4) {
                    Value t = Value::obj();
                    t.add("language", Value::num(u16(var.value + i), true));
                    t.add("code_page", Value::num(u16(var.value + i + 2)));
                    translations.push(std::move(t));
                }
            v.add("translations", std::move(translations));
        }
    }
    return v;
}

// Sorts the resources into three groups by their numeric type: 2 is a bitmap, 16 a version block,
// and the rest, named types included, go to others along with their type.
Value resources(Host& host) {
    Value bitmaps = Value::arr(), versions = Value::arr(), others = Value::arr();
    for (const ModuleResource& r : module_resources(host.module())) {
        const uint8_t* data = r.data;
        const size_t bytes = r.size;
        Value v = Value::obj();
        // An id of 0 means that the resource goes by a name.
        v.add("id", r.id ? Value::num(int64_t(r.id), true) : Value::str(r.id_name));
        v.add("language", Value::num(r.language));
        v.add("bytes", Value::num(int64_t(bytes)));
        if (r.type == 2) {
            BITMAPINFOHEADER info{};
            // A bitmap resource starts right at its info header, with no file header before it.
            // One too short for that is still listed, with just its id, language and byte count.
            if (data && bytes >= sizeof info) {
                memcpy(&info, data, sizeof info);
                // A negative height marks rows stored from the top down: -96 is shown as height
                // 96, with bottom_up false.
                v.add("size", size(info.biWidth, info.biHeight < 0 ? -info.biHeight : info.biHeight));
                v.add("bits_per_pixel", Value::num(info.biBitCount));
                v.add("compression", Value::num(info.biCompression));
                v.add("bottom_up", Value::flag(info.biHeight > 0));
                v.add("colours_used", Value::num(info.biClrUsed));
            }
            bitmaps.push(std::move(v));
        } else if (r.type == 16) {
            if (data) v.add("block", version_value(data, bytes));
            versions.push(std::move(v));
        } else {
            v.add("type", r.type ? Value::num(int64_t(r.type)) : Value::str(r.type_name));
            others.push(std::move(v));
        }
    }
    Value v = Value::obj();
    v.add("bitmaps", std::move(bitmaps));
    v.add("versions", std::move(versions));
    v.add("others", std::move(others));
    return v;
}

}  // namespace

// Reads the linkage record and the gauge table first, then installs the first gauge to read what
// exists only in an installed one, kills it, and ends with the resources and the host's messages.
// The host must already have the module loaded.
Value inspect_module(Host& host, const std::string& path) {
    Value out = Value::obj();
    out.add("module", Value::str(path));
    const LINKAGE* linkage = host.linkage();
    Value link = Value::obj();
    link.add("module_id", Value::num(linkage->module_id, true));
    link.add("module_init", rva(host, reinterpret_cast<const void*>(linkage->module_init)));
    link.add("module_deinit", rva(host, reinterpret_cast<const void*>(linkage->module_deinit)));
    link.add("flags", Value::num(linkage->flags, true));
    link.add("priority", Value::num(linkage->priority));
    link.add("version", Value::num(linkage->version));
    out.add("linkage", std::move(link));

    Value gauges = Value::arr();
    GAUGEHDR* const* table = linkage->gauge_table;
    // The table ends at a null pointer; the count and the module's bounds stop the walk when there
    // is none.
    for (int i = 0; i < 16 && host.in_module(&table[i], sizeof table[i]) && table[i]; ++i) {
        const GAUGEHDR* h = table[i];
        Value g = Value::obj();
        // The whole header must lie in the module before any of its fields is read. A bad entry is
        // listed with an error and keeps its place in the order, and the entries after it are
        // still read.
        if (!host.in_module(h, sizeof *h)) {
            g.add("error", Value::str("gauge table entry outside the module"));
            gauges.push(std::move(g));
            continue;
        }
        g.add("name", host.in_module(h->gauge_name, 1) ? Value::str(std::string(h->gauge_name, strnlen(h->gauge_name, 256)))
                                                        : Value::str("(outside the module)"));
        g.add("header", rva(host, h));
        g.add("header_version", Value::num(h->header_version));
        g.add("width_mm", Value::num(h->width_mm));
        g.add("element_list", rva(host, h->element_list));
        Value routines = Value::obj();
        routines.add("query", rva(host, reinterpret_cast<const void*>(h->query)));
        routines.add("install", rva(host, reinterpret_cast<const void*>(h->install)));
        routines.add("initialize", rva(host, reinterpret_cast<const void*>(h->initialize)));
        routines.add("update", rva(host, reinterpret_cast<const void*>(h->update)));
        routines.add("generate", rva(host, reinterpret_cast<const void*>(h->generate)));
        routines.add("draw", rva(host, reinterpret_cast<const void*>(h->draw)));
        routines.add("kill", rva(host, reinterpret_cast<const void*>(h->kill)));
        g.add("routines", std::move(routines));
        gauges.push(std::move(g));
    }
    out.add("gauges", std::move(gauges));

    // The first gauge, installed: the host's image records, mouse lists and variables
    // exist only from then on.
    host.calls.clear();
    // The call record was emptied just before, so the variables and install_calls below are not
    // mixed with calls made earlier.
    host.install(0);
    Value installed = Value::obj();
    installed.add("gauge", Value::str(host.gauge()->gauge_name));
    const PIXPOINT picture = host.gauge_size();
    installed.add("picture", size(picture.x, picture.y));
    Value tree = Value::arr();
    // The tree starts at the first entry of the element list, at depth 0.
    tree.push(element_value(host, host.gauge()->element_list[0], 0));
    installed.add("elements", std::move(tree));
    installed.add("mouse_areas", mouse_areas(host));
    Value variables = Value::arr();
    for (const ServiceCall& c : host.calls)
        if (c.service == "initialize_var") {
            // The service's first argument is the address of the variable's record, kept as a
            // number.
            const auto* var = reinterpret_cast<const MODULE_VAR*>(c.args[0]);
            Value v = Value::obj();
            v.add("record", rva(host, var));
            // The address came from the module, so it is checked before the token is read through
            // it.
            v.add("token", host.in_module(var, sizeof *var) ? Value::num(var->token) : Value::str("outside the module"));
            variables.push(std::move(v));
        }
    installed.add("variables", std::move(variables));
    // Service names in the order of the calls, repeats included; taken before kill so that its
    // calls do not appear here.
    Value calls = Value::arr();
    for (const ServiceCall& c : host.calls) calls.push(Value::str(c.service));
    installed.add("install_calls", std::move(calls));
    // Everything that depends on the installed gauge has been copied into installed by now.
    host.kill();
    out.add("installed", std::move(installed));
    out.add("resources", resources(host));
    // Collected last, so that messages from the install and the kill are among the notes.
    Value notes = Value::arr();
    for (const std::string& m : host.messages) notes.push(Value::str(m));
    out.add("notes", std::move(notes));
    return out;
}

}  // namespace panelhost

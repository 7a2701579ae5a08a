// Reports: panelhost inspect: what a module offers, read through the stand-in as the host reads it.
#include <algorithm>
#include <cstring>

#include "byte_reader.h"
#include "panel_host.h"
#include "report.h"
#include "resource_list.h"
#include "version_block.h"

namespace panelhost {
namespace {

// Builds the JSON report on a module. inspect_module() describes the linkage record and the
// imports first, then for each gauge its header and, through installed_gauge(), what exists only
// while it is installed, and last the resources. The helpers turn one record or list each into a
// JSON value, and ordered_json keeps the keys in the order they are set. Addresses of records and
// routines appear as offsets from the module's handle, as null, or as "outside the module". A
// gauge must be installed before its element states and mouse lists are read, and killed after.
ordered_json rva(const LoadedModule& module, const void* p) {
    if (!p) return nullptr;
    if (!module.in_module(p, 1)) return "outside the module";
    return reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(module.handle());
}

ordered_json point(int32_t x, int32_t y) {
    ordered_json v = ordered_json::object();
    v["x"] = x;
    v["y"] = y;
    return v;
}

ordered_json size(int32_t w, int32_t h) {
    ordered_json v = ordered_json::object();
    v["width"] = w;
    v["height"] = h;
    return v;
}

const char* element_kind(uint32_t type) {
    switch (type) {
    case ELEMENT_TYPE_STATIC_IMAGE: return "static image";
    case ELEMENT_TYPE_STRING: return "string";
    case ELEMENT_TYPE_ICON: return "icon";
    default: return "unknown";
    }
}

// The list as far as the host reads it; where that is not to a zero entry, what cut it.
void failures(InstalledGauge& host, const ELEMENT_HEADER* e, ordered_json* element) {
    ordered_json v = ordered_json::array();
    // The walk hands over each record it reads and returns the reason it stopped early, empty if
    // it did not. "failures_cut" therefore appears only for a list with no proper end.
    const std::string problem = walk_failure_list(host.map(), e, [&](const FAILURE_RECORD& r) {
        ordered_json f = ordered_json::object();
        f["key"] = r.failure_key;
        f["action"] = r.action;
        v.push_back(std::move(f));
    });
    (*element)["failures"] = std::move(v);
    if (!problem.empty()) (*element)["failures_cut"] = problem;
}

ordered_json image_value(const ImageRecord* image) {
    ordered_json v = ordered_json::object();
    v["id"] = image->resource_id;
    v["loaded"] = image->loaded;
    if (image->loaded) v["size"] = size(image->size.x, image->size.y);
    return v;
}

// Writes the shared fields first and then those of the element's type. What the module's record
// says is given regardless; what the host made from it needs a state, which can be null.
ordered_json element_value(InstalledGauge& host, ELEMENT_HEADER* e) {
    ordered_json v = ordered_json::object();
    v["type"] = element_kind(e->element_type);
    v["record"] = rva(host.module(), e);
    v["resource_id"] = e->resource_id;
    v["position"] = point(e->position.x, e->position.y);
    v["image_flags"] = e->image_flags;
    failures(host, e, &v);
    ElementState* state = host.state(e);
    switch (e->element_type) {
    case ELEMENT_TYPE_STATIC_IMAGE:
        if (state && !state->images.empty()) v["image"] = image_value(state->images[0]);
        break;
    case ELEMENT_TYPE_STRING: {
        const auto* s = reinterpret_cast<const ELEMENT_STRING*>(e);
        v["box"] = size(s->box_size.x, s->box_size.y);
        ordered_json tokens = ordered_json::array();
        for (const MODULE_VAR& var : s->source_var) tokens.push_back(var.token);
        v["tokens"] = std::move(tokens);
        v["callback"] = rva(host.module(), reinterpret_cast<const void*>(s->callback));
        ordered_json font = ordered_json::object();
        // font_face is an array of fixed size that may be filled to its last byte with no closing
        // zero; strnlen stops at the array's end.
        font["face"] = std::string(s->font_face, strnlen(s->font_face, sizeof s->font_face));
        font["weight"] = s->font_weight;
        font["char_set"] = s->char_set;
        v["font"] = std::move(font);
        v["draw_text_flags"] = s->draw_text_flags;
        v["char_count"] = s->char_count;
        ordered_json colours = ordered_json::object();
        colours["text"] = s->text_colour;
        colours["background"] = s->background_colour;
        colours["highlight"] = s->highlight_colour;
        v["colours_bgr"] = std::move(colours);
        if (state) v["text"] = host.text_of(s);
        break;
    }
    case ELEMENT_TYPE_ICON: {
        const auto* icon = reinterpret_cast<const ELEMENT_ICON*>(e);
        v["token"] = icon->source_var.token;
        v["callback"] = rva(host.module(), reinterpret_cast<const void*>(icon->callback));
        // This count is the module's own, while the list below holds the host's image records, so
        // the two need not agree; with no state the list is empty.
        v["image_count"] = icon->image_count;
        ordered_json images = ordered_json::array();
        if (state)
            for (const ImageRecord* image : state->images) images.push_back(image_value(image));
        v["images"] = std::move(images);
        break;
    }
    default:
        break;
    }
    // Set last so that the children follow the element's own fields; element_tree() fills it.
    v["children"] = ordered_json::array();
    return v;
}

// The tree as the host walks it, nested: each element under its parent.
ordered_json element_tree(InstalledGauge& host, ELEMENT_HEADER* first) {
    const std::vector<ElementNode> nodes = host.element_tree(first);
    std::vector<ordered_json> values;
    for (const ElementNode& n : nodes) values.push_back(element_value(host, n.element));
    // Runs backwards because each value is moved into its parent and must have its own children by
    // then; this needs parents to come before children in nodes. Adding at the front restores the
    // order. If nodes 1, 2 and 3 have the parents 0, 1 and 0, node 3 goes into 0, node 2 into 1,
    // and then 1 goes in front of 3. Node 0 is the root and stays.
    for (size_t i = nodes.size(); i-- > 1;) {
        ordered_json& children = values[size_t(nodes[i].parent)]["children"];
        children.insert(children.begin(), std::move(values[i]));
    }
    ordered_json tree = ordered_json::array();
    if (!values.empty()) tree.push_back(std::move(values[0]));
    return tree;
}

// Names the bits it knows; the rest share one entry however many are set, and 0 gives an empty
// list.
ordered_json event_flags(uint32_t flags) {
    ordered_json v = ordered_json::array();
    if (flags & MOUSE_EVENT_LEFT_PRESS) v.push_back("left press");
    if (flags & MOUSE_EVENT_REPEAT_WHILE_DOWN) v.push_back("repeat while down");
    if (flags & ~(MOUSE_EVENT_LEFT_PRESS | MOUSE_EVENT_REPEAT_WHILE_DOWN)) v.push_back("other bits");
    return v;
}

// Every registered list's areas as far as the host reads them; *cut says what ended a
// list short of its end record.
ordered_json mouse_areas(InstalledGauge& host, std::string* cut) {
    ordered_json v = ordered_json::array();
    for (const MouseList& m : host.registered_mouse_lists()) {
        const std::string problem = walk_mouse_list(host.map(), m.list, [&](const MouseEntry& e) {
            const MOUSERECT& r = *e.rect;
            static const char* const kinds[] = {"end", "parent", "child", "end of parent"};
            ordered_json a = ordered_json::object();
            a["entry"] = e.index + 1;
            // Types 0 to 3 pick a name from kinds; a higher one would read past it, so it is
            // reported as its number: 2 gives "child", 7 gives 7.
            a["kind"] = r.rect_type < 4 ? ordered_json(kinds[r.rect_type]) : ordered_json(r.rect_type);
            ordered_json box = ordered_json::object();
            box["x"] = r.x;
            box["y"] = r.y;
            box["width"] = r.width;
            box["height"] = r.height;
            a["box"] = std::move(box);
            a["in_parent"] = e.in_parent;
            a["cursor"] = r.cursor;
            a["help_id"] = r.help_id;
            // Given raw as well, since "other bits" below does not say which.
            a["event_flags"] = r.event_flags;
            a["events_on"] = event_flags(r.event_flags);
            a["event_id"] = r.event_id;
            v.push_back(std::move(a));
        });
        // More than one list can be cut short: their reasons are joined with "; ".
        if (!problem.empty()) *cut += (cut->empty() ? "" : "; ") + problem;
    }
    return v;
}

std::string four_part(uint32_t ms, uint32_t ls) {
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xFFFF);
}

// Reads a version resource as a tree of blocks: fixed numbers from the root's value, texts and
// translations from its children. A block that does not parse gives only an "error" key.
ordered_json version_value(const uint8_t* data, size_t bytes) {
    ordered_json v = ordered_json::object();
    VersionBlock root;
    std::string error;
    if (!parse_version_block(data, bytes, &root, &error)) {
        v["error"] = error;
        return v;
    }
    v["key"] = root.key;
    // A shorter value leaves "fixed" out. The bytes are copied into a structure of their own, so
    // their alignment in memory does not matter.
    if (root.value.size() >= sizeof(VS_FIXEDFILEINFO)) {
        VS_FIXEDFILEINFO fixed;
        memcpy(&fixed, root.value.data(), sizeof fixed);
        ordered_json f = ordered_json::object();
        f["signature"] = fixed.dwSignature;
        f["structure_version"] = fixed.dwStrucVersion;
        f["file_version"] = four_part(fixed.dwFileVersionMS, fixed.dwFileVersionLS);
        f["product_version"] = four_part(fixed.dwProductVersionMS, fixed.dwProductVersionLS);
        f["file_flags_mask"] = fixed.dwFileFlagsMask;
        f["file_flags"] = fixed.dwFileFlags;
        f["file_os"] = fixed.dwFileOS;
        f["file_type"] = fixed.dwFileType;
        f["file_subtype"] = fixed.dwFileSubtype;
        // The two halves are printed as plain decimals with a dot between them, not turned into a
        // date.
        f["file_date"] = std::to_string(fixed.dwFileDateMS) + "." + std::to_string(fixed.dwFileDateLS);
        v["fixed"] = std::move(f);
    }
    for (const VersionBlock& info : root.children) {
        if (info.key == "StringFileInfo") {
            ordered_json tables = ordered_json::array();
            for (const VersionBlock& table : info.children) {
                ordered_json t = ordered_json::object();
                t["table"] = table.key;
                ordered_json strings = ordered_json::object();
                // A key that comes twice in a table keeps its last text.
                for (const VersionBlock& s : table.children) strings[s.key] = version_text(s);
                t["strings"] = std::move(strings);
                tables.push_back(std::move(t));
            }
            v["string_tables"] = std::move(tables);
        } else if (info.key == "VarFileInfo") {
            ordered_json translations = ordered_json::array();
            // A translation is four bytes, a 16-bit language and then a 16-bit code page: 8 bytes
            // give two, 6 bytes give one and the last 2 are passed over. The key test in the
            // loop's condition skips other variables.
            for (const VersionBlock& var : info.children)
                for (size_t i = 0; var.key == "Translation" && i + 4 <= var.value.size(); i += 4) {
                    ordered_json t = ordered_json::object();
                    t["language"] = ByteReader(var.value).u16(i);
                    t["code_page"] = ByteReader(var.value).u16(i + 2);
                    translations.push_back(std::move(t));
                }
            v["translations"] = std::move(translations);
        }
    }
    return v;
}

// Sorts the module's resources into three lists by type number. The id, language and byte count
// are given even where there is no data to read.
ordered_json resources(LoadedModule& module) {
    ordered_json bitmaps = ordered_json::array(), versions = ordered_json::array(), others = ordered_json::array();
    for (const ModuleResource& r : module_resources(module.handle())) {
        const uint8_t* data = r.data;
        const size_t bytes = r.size;
        ordered_json v = ordered_json::object();
        // An id of 0 means that the resource goes by a text name, which is given instead.
        v["id"] = r.id ? ordered_json(r.id) : ordered_json(r.id_name);
        v["language"] = r.language;
        v["bytes"] = bytes;
        // Type 2 is RT_BITMAP, whose data starts at the BITMAPINFOHEADER, with no file header
        // before it. Data too short for that header leaves its fields out.
        if (r.type == 2) {
            BITMAPINFOHEADER info{};
            if (data && bytes >= sizeof info) {
                memcpy(&info, data, sizeof info);
                // A negative height marks a bitmap stored top row first: -480 is reported as 480
                // with bottom_up false.
                v["size"] = size(info.biWidth, info.biHeight < 0 ? -info.biHeight : info.biHeight);
                v["bits_per_pixel"] = info.biBitCount;
                v["compression"] = info.biCompression;
                v["bottom_up"] = info.biHeight > 0;
                v["colours_used"] = info.biClrUsed;
            }
            bitmaps.push_back(std::move(v));
        } else if (r.type == 16) {
            if (data) v["block"] = version_value(data, bytes);
            versions.push_back(std::move(v));
        } else {
            v["type"] = r.type ? ordered_json(r.type) : ordered_json(r.type_name);
            others.push_back(std::move(v));
        }
    }
    ordered_json v = ordered_json::object();
    v["bitmaps"] = std::move(bitmaps);
    v["versions"] = std::move(versions);
    v["others"] = std::move(others);
    return v;
}

// One gauge installed: the host's image records, mouse lists and variables exist only
// from then on. Killed again afterwards.
ordered_json installed_gauge(InstalledGauge& host) {
    // The gauge may have been used before; clearing the log first leaves only the calls from here
    // on to be reported.
    host.calls.clear();
    host.install(0);
    ordered_json installed = ordered_json::object();
    const PIXPOINT picture = host.gauge_size();
    installed["picture"] = size(picture.x, picture.y);
    installed["elements"] = element_tree(host, host.header()->element_list[0]);
    std::string cut;
    installed["mouse_areas"] = mouse_areas(host, &cut);
    if (!cut.empty()) installed["mouse_areas_cut"] = cut;
    ordered_json variables = ordered_json::array();
    // The variables are found from the log: each initialize_var call has the record's address as
    // its first argument. A record initialised twice appears twice.
    for (const ServiceCall& c : host.calls)
        if (c.service == "initialize_var") {
            const auto* var = reinterpret_cast<const MODULE_VAR*>(c.args[0]);
            ordered_json v = ordered_json::object();
            v["record"] = rva(host.module(), var);
            // rva() tests a single byte, but the token needs the whole record: one that straddles
            // the module's end can have an offset and still say "outside the module" here.
            v["token"] = host.map().readable(var, sizeof *var) ? ordered_json(var->token) : ordered_json("outside the module");
            variables.push_back(std::move(v));
        }
    installed["variables"] = std::move(variables);
    ordered_json calls = ordered_json::array();
    for (const ServiceCall& c : host.calls) calls.push_back(c.service);
    installed["install_calls"] = std::move(calls);
    // Comes after the last read of the gauge's state. Service calls made during the kill are not
    // in the report.
    host.kill();
    return installed;
}

ordered_json imports(LoadedModule& module) {
    ordered_json v = ordered_json::array();
    for (const pe::imported_dll& dll : module.file()->pe.imports) {
        ordered_json d = ordered_json::object();
        d["dll"] = dll.name;
        ordered_json names = ordered_json::array();
        // An import without a name goes by number: ordinal 12 becomes "#12".
        for (const pe::imported& fn : dll.entries)
            names.push_back(fn.name.empty() ? "#" + std::to_string(fn.ordinal) : fn.name);
        d["functions"] = std::move(names);
        v.push_back(std::move(d));
    }
    return v;
}

}  // namespace

// Needs a loaded module, since the linkage record is read with no null test. It also changes the
// panel: gauges not yet on it are added, and each gauge is killed once it has been described.
ordered_json inspect_module(Panel& panel, LoadedModule& module, const std::string& path) {
    ordered_json out = ordered_json::object();
    out["module"] = path;
    const LINKAGE* linkage = module.linkage();
    ordered_json link = ordered_json::object();
    link["module_id"] = linkage->module_id;
    link["module_init"] = rva(module, reinterpret_cast<const void*>(linkage->module_init));
    link["module_deinit"] = rva(module, reinterpret_cast<const void*>(linkage->module_deinit));
    link["flags"] = linkage->flags;
    link["priority"] = linkage->priority;
    link["version"] = linkage->version;
    out["linkage"] = std::move(link);
    out["imports"] = imports(module);

    ordered_json gauges = ordered_json::array();
    std::vector<std::string> notes_said;
    for (size_t i = 0; i < module.gauges().size(); ++i) {
        const GAUGEHDR* h = module.gauges()[i];
        ordered_json g = ordered_json::object();
        std::string name;
        module.map().string_at(h->gauge_name, 256, &name);
        g["index"] = i;
        g["name"] = name;
        g["header"] = rva(module, h);
        g["header_version"] = h->header_version;
        g["width_mm"] = h->width_mm;
        g["element_list"] = rva(module, h->element_list);
        ordered_json routines = ordered_json::object();
        routines["query"] = rva(module, reinterpret_cast<const void*>(h->query));
        routines["install"] = rva(module, reinterpret_cast<const void*>(h->install));
        routines["initialize"] = rva(module, reinterpret_cast<const void*>(h->initialize));
        routines["update"] = rva(module, reinterpret_cast<const void*>(h->update));
        routines["generate"] = rva(module, reinterpret_cast<const void*>(h->generate));
        routines["draw"] = rva(module, reinterpret_cast<const void*>(h->draw));
        routines["kill"] = rva(module, reinterpret_cast<const void*>(h->kill));
        g["routines"] = std::move(routines);
        // A gauge already on the panel is used again, so that a second one of the same index is
        // not added.
        InstalledGauge* on_panel = panel.installed(module, int(i));
        InstalledGauge& gauge = on_panel ? *on_panel : panel.add_gauge(module, int(i));
        // Must run before the messages are read, since installing can add notes.
        g["installed"] = installed_gauge(gauge);
        // A note is said once, whichever gauge ran into it.
        for (const std::string& m : gauge.messages)
            if (std::find(notes_said.begin(), notes_said.end(), m) == notes_said.end()) notes_said.push_back(m);
        gauges.push_back(std::move(g));
    }
    out["gauges"] = std::move(gauges);
    out["resources"] = resources(module);
    ordered_json notes = ordered_json::array();
    for (const std::string& m : notes_said) notes.push_back(m);
    out["notes"] = std::move(notes);
    return out;
}

}  // namespace panelhost

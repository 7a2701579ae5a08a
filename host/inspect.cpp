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

Value rva(const LoadedModule& module, const void* p) {
    if (!p) return Value{};
    if (!module.in_module(p, 1)) return Value::str("outside the module");
    return Value::num(int64_t(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(module.handle())), true);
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

const char* element_kind(uint32_t type) {
    switch (type) {
    case ELEMENT_TYPE_STATIC_IMAGE: return "static image";
    case ELEMENT_TYPE_STRING: return "string";
    case ELEMENT_TYPE_ICON: return "icon";
    default: return "unknown";
    }
}

// The list as far as the host reads it; where that is not to a zero entry, what cut it.
void failures(InstalledGauge& host, const ELEMENT_HEADER* e, Value* element) {
    Value v = Value::arr();
    const std::string problem = walk_failure_list(host.map(), e, [&](const FAILURE_RECORD& r) {
        Value f = Value::obj();
        f.add("key", Value::num(r.failure_key));
        f.add("action", Value::num(r.action));
        v.push(std::move(f));
    });
    element->add("failures", std::move(v));
    if (!problem.empty()) element->add("failures_cut", Value::str(problem));
}

Value image_value(const ImageRecord* image) {
    Value v = Value::obj();
    v.add("id", Value::num(image->resource_id, true));
    v.add("loaded", Value::flag(image->loaded));
    if (image->loaded) v.add("size", size(image->size.x, image->size.y));
    return v;
}

Value element_value(InstalledGauge& host, ELEMENT_HEADER* e) {
    Value v = Value::obj();
    v.add("type", Value::str(element_kind(e->element_type)));
    v.add("record", rva(host.module(), e));
    v.add("resource_id", Value::num(e->resource_id, true));
    v.add("position", point(e->position.x, e->position.y));
    v.add("image_flags", Value::num(e->image_flags, true));
    failures(host, e, &v);
    ElementState* state = host.state(e);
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
        v.add("callback", rva(host.module(), reinterpret_cast<const void*>(s->callback)));
        Value font = Value::obj();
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
        if (state) v.add("text", Value::str(host.text_of(s)));
        break;
    }
    case ELEMENT_TYPE_ICON: {
        const auto* icon = reinterpret_cast<const ELEMENT_ICON*>(e);
        v.add("token", Value::num(icon->source_var.token));
        v.add("callback", rva(host.module(), reinterpret_cast<const void*>(icon->callback)));
        v.add("image_count", Value::num(icon->image_count));
        Value images = Value::arr();
        if (state)
            for (const ImageRecord* image : state->images) images.push(image_value(image));
        v.add("images", std::move(images));
        break;
    }
    default:
        break;
    }
    v.add("children", Value::arr());
    return v;
}

// The tree as the host walks it, nested: each element under its parent.
Value element_tree(InstalledGauge& host, ELEMENT_HEADER* first) {
    const std::vector<ElementNode> nodes = host.element_tree(first);
    std::vector<Value> values;
    for (const ElementNode& n : nodes) values.push_back(element_value(host, n.element));
    for (size_t i = nodes.size(); i-- > 1;) {
        Value& children = values[size_t(nodes[i].parent)].members.back().second;
        children.items.insert(children.items.begin(), std::move(values[i]));
    }
    Value tree = Value::arr();
    if (!values.empty()) tree.push(std::move(values[0]));
    return tree;
}

Value event_flags(uint32_t flags) {
    Value v = Value::arr();
    if (flags & MOUSE_EVENT_LEFT_PRESS) v.push(Value::str("left press"));
    if (flags & MOUSE_EVENT_REPEAT_WHILE_DOWN) v.push(Value::str("repeat while down"));
    if (flags & ~(MOUSE_EVENT_LEFT_PRESS | MOUSE_EVENT_REPEAT_WHILE_DOWN)) v.push(Value::str("other bits"));
    return v;
}

// Every registered list's areas as far as the host reads them; *cut says what ended a
// list short of its end record.
Value mouse_areas(InstalledGauge& host, std::string* cut) {
    Value v = Value::arr();
    for (const MouseList& m : host.registered_mouse_lists()) {
        const std::string problem = walk_mouse_list(host.map(), m.list, [&](const MouseEntry& e) {
            const MOUSERECT& r = *e.rect;
            static const char* const kinds[] = {"end", "parent", "child", "end of parent"};
            Value a = Value::obj();
            a.add("entry", Value::num(e.index + 1));
            a.add("kind", r.rect_type < 4 ? Value::str(kinds[r.rect_type]) : Value::num(r.rect_type));
            Value box = Value::obj();
            box.add("x", Value::num(r.x));
            box.add("y", Value::num(r.y));
            box.add("width", Value::num(r.width));
            box.add("height", Value::num(r.height));
            a.add("box", std::move(box));
            a.add("in_parent", Value::flag(e.in_parent));
            a.add("cursor", Value::num(r.cursor));
            a.add("help_id", Value::num(r.help_id, true));
            a.add("event_flags", Value::num(r.event_flags, true));
            a.add("events_on", event_flags(r.event_flags));
            a.add("event_id", Value::num(r.event_id, true));
            v.push(std::move(a));
        });
        if (!problem.empty()) *cut += (cut->empty() ? "" : "; ") + problem;
    }
    return v;
}

std::string four_part(uint32_t ms, uint32_t ls) {
    return std::to_string(ms >> 16) + "." + std::to_string(ms & 0xFFFF) + "." + std::to_string(ls >> 16) + "." +
           std::to_string(ls & 0xFFFF);
}

Value version_value(const uint8_t* data, size_t bytes) {
    Value v = Value::obj();
    VersionBlock root;
    std::string error;
    if (!parse_version_block(data, bytes, &root, &error)) {
        v.add("error", Value::str(error));
        return v;
    }
    v.add("key", Value::str(root.key));
    if (root.value.size() >= sizeof(VS_FIXEDFILEINFO)) {
        VS_FIXEDFILEINFO fixed;
        memcpy(&fixed, root.value.data(), sizeof fixed);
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
    for (const VersionBlock& info : root.children) {
        if (info.key == "StringFileInfo") {
            Value tables = Value::arr();
            for (const VersionBlock& table : info.children) {
                Value t = Value::obj();
                t.add("table", Value::str(table.key));
                Value strings = Value::obj();
                for (const VersionBlock& s : table.children) strings.add(s.key, Value::str(version_text(s)));
                t.add("strings", std::move(strings));
                tables.push(std::move(t));
            }
            v.add("string_tables", std::move(tables));
        } else if (info.key == "VarFileInfo") {
            Value translations = Value::arr();
            for (const VersionBlock& var : info.children)
                for (size_t i = 0; var.key == "Translation" && i + 4 <= var.value.size(); i += 4) {
                    Value t = Value::obj();
                    t.add("language", Value::num(ByteReader(var.value).u16(i), true));
                    t.add("code_page", Value::num(ByteReader(var.value).u16(i + 2)));
                    translations.push(std::move(t));
                }
            v.add("translations", std::move(translations));
        }
    }
    return v;
}

Value resources(LoadedModule& module) {
    Value bitmaps = Value::arr(), versions = Value::arr(), others = Value::arr();
    for (const ModuleResource& r : module_resources(module.handle())) {
        const uint8_t* data = r.data;
        const size_t bytes = r.size;
        Value v = Value::obj();
        v.add("id", r.id ? Value::num(int64_t(r.id), true) : Value::str(r.id_name));
        v.add("language", Value::num(r.language));
        v.add("bytes", Value::num(int64_t(bytes)));
        if (r.type == 2) {
            BITMAPINFOHEADER info{};
            if (data && bytes >= sizeof info) {
                memcpy(&info, data, sizeof info);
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

// One gauge installed: the host's image records, mouse lists and variables exist only
// from then on. Killed again afterwards.
Value installed_gauge(InstalledGauge& host) {
    host.calls.clear();
    host.install(0);
    Value installed = Value::obj();
    const PIXPOINT picture = host.gauge_size();
    installed.add("picture", size(picture.x, picture.y));
    installed.add("elements", element_tree(host, host.header()->element_list[0]));
    std::string cut;
    installed.add("mouse_areas", mouse_areas(host, &cut));
    if (!cut.empty()) installed.add("mouse_areas_cut", Value::str(cut));
    Value variables = Value::arr();
    for (const ServiceCall& c : host.calls)
        if (c.service == "initialize_var") {
            const auto* var = reinterpret_cast<const MODULE_VAR*>(c.args[0]);
            Value v = Value::obj();
            v.add("record", rva(host.module(), var));
            v.add("token", host.map().readable(var, sizeof *var) ? Value::num(var->token) : Value::str("outside the module"));
            variables.push(std::move(v));
        }
    installed.add("variables", std::move(variables));
    Value calls = Value::arr();
    for (const ServiceCall& c : host.calls) calls.push(Value::str(c.service));
    installed.add("install_calls", std::move(calls));
    host.kill();
    return installed;
}

Value imports(LoadedModule& module) {
    Value v = Value::arr();
    for (const pe::imported_dll& dll : module.file()->pe.imports) {
        Value d = Value::obj();
        d.add("dll", Value::str(dll.name));
        Value names = Value::arr();
        for (const pe::imported& fn : dll.entries)
            names.push(fn.name.empty() ? Value::str("#" + std::to_string(fn.ordinal)) : Value::str(fn.name));
        d.add("functions", std::move(names));
        v.push(std::move(d));
    }
    return v;
}

}  // namespace

Value inspect_module(Panel& panel, LoadedModule& module, const std::string& path) {
    Value out = Value::obj();
    out.add("module", Value::str(path));
    const LINKAGE* linkage = module.linkage();
    Value link = Value::obj();
    link.add("module_id", Value::num(linkage->module_id, true));
    link.add("module_init", rva(module, reinterpret_cast<const void*>(linkage->module_init)));
    link.add("module_deinit", rva(module, reinterpret_cast<const void*>(linkage->module_deinit)));
    link.add("flags", Value::num(linkage->flags, true));
    link.add("priority", Value::num(linkage->priority));
    link.add("version", Value::num(linkage->version));
    out.add("linkage", std::move(link));
    out.add("imports", imports(module));

    Value gauges = Value::arr();
    std::vector<std::string> notes_said;
    for (size_t i = 0; i < module.gauges().size(); ++i) {
        const GAUGEHDR* h = module.gauges()[i];
        Value g = Value::obj();
        std::string name;
        module.map().string_at(h->gauge_name, 256, &name);
        g.add("index", Value::num(int64_t(i)));
        g.add("name", Value::str(name));
        g.add("header", rva(module, h));
        g.add("header_version", Value::num(h->header_version));
        g.add("width_mm", Value::num(h->width_mm));
        g.add("element_list", rva(module, h->element_list));
        Value routines = Value::obj();
        routines.add("query", rva(module, reinterpret_cast<const void*>(h->query)));
        routines.add("install", rva(module, reinterpret_cast<const void*>(h->install)));
        routines.add("initialize", rva(module, reinterpret_cast<const void*>(h->initialize)));
        routines.add("update", rva(module, reinterpret_cast<const void*>(h->update)));
        routines.add("generate", rva(module, reinterpret_cast<const void*>(h->generate)));
        routines.add("draw", rva(module, reinterpret_cast<const void*>(h->draw)));
        routines.add("kill", rva(module, reinterpret_cast<const void*>(h->kill)));
        g.add("routines", std::move(routines));
        InstalledGauge* on_panel = panel.installed(module, int(i));
        InstalledGauge& gauge = on_panel ? *on_panel : panel.add_gauge(module, int(i));
        g.add("installed", installed_gauge(gauge));
        // A note is said once, whichever gauge ran into it.
        for (const std::string& m : gauge.messages)
            if (std::find(notes_said.begin(), notes_said.end(), m) == notes_said.end()) notes_said.push_back(m);
        gauges.push(std::move(g));
    }
    out.add("gauges", std::move(gauges));
    out.add("resources", resources(module));
    Value notes = Value::arr();
    for (const std::string& m : notes_said) notes.push(Value::str(m));
    out.add("notes", std::move(notes));
    return out;
}

}  // namespace panelhost

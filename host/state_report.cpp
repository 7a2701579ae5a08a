#include "state_report.h"

#include <set>

namespace panelhost {

Value state_report(InstalledGauge& host) {
    Value out = Value::obj();
    std::string name;
    name = host.name();
    out.add("gauge", Value::str(name));
    Value elements = Value::arr();
    for (ELEMENT_HEADER* e : host.elements()) {
        Value v = Value::obj();
        v.add("record", Value::str(host.map().describe(e)));
        ElementState* s = host.state(e);
        switch (e->element_type) {
        case ELEMENT_TYPE_STATIC_IMAGE: v.add("type", Value::str("static image")); break;
        case ELEMENT_TYPE_STRING: v.add("type", Value::str("string")); break;
        case ELEMENT_TYPE_ICON: v.add("type", Value::str("icon")); break;
        default: v.add("type", Value::num(e->element_type));
        }
        if (!s) {
            v.add("installed", Value::flag(false));
        } else {
            if (e->element_type != ELEMENT_TYPE_STATIC_IMAGE) v.add("value", Value::real(s->value));
            if (e->element_type == ELEMENT_TYPE_STRING) v.add("text", Value::str(host.text_of(reinterpret_cast<ELEMENT_STRING*>(e))));
            if (const ImageRecord* image = host.shown_image(e)) {
                v.add("image", Value::num(image->resource_id, true));
                if (e->element_type == ELEMENT_TYPE_ICON) v.add("lit", Value::flag(s->shown_image == 1));
                v.add("image_loaded", Value::flag(image->loaded));
            }
        }
        elements.push(std::move(v));
    }
    out.add("elements", std::move(elements));
    // The module's variable records, each once, with the value the host last stored.
    Value variables = Value::arr();
    std::set<uintptr_t> seen;
    for (const ServiceCall& c : host.calls) {
        if ((c.service != "initialize_var" && c.service != "lookup_var") || !seen.insert(c.args[0]).second) continue;
        const auto* var = reinterpret_cast<const MODULE_VAR*>(c.args[0]);
        if (!host.map().readable(var, sizeof *var)) continue;
        Value v = Value::obj();
        v.add("record", Value::str(host.map().describe(var)));
        v.add("token", Value::num(var->token));
        v.add("value", Value::real(var->value));
        variables.push(std::move(v));
    }
    out.add("variables", std::move(variables));
    return out;
}

}  // namespace panelhost

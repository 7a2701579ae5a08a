/*
 * Builds one JSON object from what the host holds for a gauge: its name, then its elements, then
 * its module's variables. Elements are paired with the state the host keeps for each. Variables
 * are found through the recorded service calls, so one that no such call named is left out.
 */
#include "state_report.h"

#include <set>

namespace panelhost {

ordered_json state_report(InstalledGauge& host) {
    ordered_json out = ordered_json::object();
    std::string name;
    name = host.name();
    out["gauge"] = name;
    ordered_json elements = ordered_json::array();
    for (ELEMENT_HEADER* e : host.elements()) {
        ordered_json v = ordered_json::object();
        v["record"] = host.map().describe(e);
        ElementState* s = host.state(e);
        switch (e->element_type) {
        case ELEMENT_TYPE_STATIC_IMAGE: v["type"] = "static image"; break;
        case ELEMENT_TYPE_STRING: v["type"] = "string"; break;
        case ELEMENT_TYPE_ICON: v["type"] = "icon"; break;
        default: v["type"] = e->element_type;
        }
        // An element without state still gets an entry, so the list matches host.elements() one
        // for one.
        if (!s) {
            v["installed"] = false;
        } else {
            if (e->element_type != ELEMENT_TYPE_STATIC_IMAGE) v["value"] = real_value(s->value);
            if (e->element_type == ELEMENT_TYPE_STRING) v["text"] = host.text_of(reinterpret_cast<ELEMENT_STRING*>(e));
            if (const ImageRecord* image = host.shown_image(e)) {
                v["image"] = image->resource_id;
                if (e->element_type == ELEMENT_TYPE_ICON) v["lit"] = s->shown_image == 1;
                v["image_loaded"] = image->loaded;
            }
        }
        elements.push_back(std::move(v));
    }
    out["elements"] = std::move(elements);
    // The module's variable records, each once, with the value the host last stored.
    ordered_json variables = ordered_json::array();
    std::set<uintptr_t> seen;
    for (const ServiceCall& c : host.calls) {
        // The service is tested first, so arguments of other calls never enter the set.
        if ((c.service != "initialize_var" && c.service != "lookup_var") || !seen.insert(c.args[0]).second) continue;
        const auto* var = reinterpret_cast<const MODULE_VAR*>(c.args[0]);
        // The address came in as a call argument, so the whole record must be readable before a
        // field is touched.
        if (!host.map().readable(var, sizeof *var)) continue;
        ordered_json v = ordered_json::object();
        v["record"] = host.map().describe(var);
        v["token"] = var->token;
        v["value"] = real_value(var->value);
        variables.push_back(std::move(v));
    }
    out["variables"] = std::move(variables);
    return out;
}

}  // namespace panelhost

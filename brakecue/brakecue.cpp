// The speed-brake annunciator: an amber DRAG REQUIRED and a green SPD BRAKE ARMED light,
// each lit by a fixed rule over six host variables fetched at every update.
#include "light_rules.h"
#include "module_frame.h"

extern GAUGEHDR annunciator_gauge_header;
double HOSTCALL speedbrake_armed_cb(void* element);
double HOSTCALL drag_required_cb(void* element);

// The host stores each variable's value here; the lights read what the previous update
// fetched.
constinit MODULE_VAR var_t61 = host_var(61);
constinit MODULE_VAR var_t325 = host_var(325);
constinit MODULE_VAR var_t324 = host_var(324);
constinit MODULE_VAR var_t115 = host_var(115);
constinit MODULE_VAR var_t116 = host_var(116);
constinit MODULE_VAR var_t65 = host_var(65);

// Install and every update hand the variables over in this order.
static MODULE_VAR* const annunciator_variables[] = {
    &var_t61, &var_t325, &var_t324, &var_t115, &var_t116, &var_t65,
};

constinit FAILURE_RECORD annunciator_failure_list[] = {
    {1, 0, 0},
    failure_list_end,
};

// A light's resource ID is its dark image; the host takes the lit one from three above.
constinit ELEMENT_ICON speedbrake_armed_light = {
    {ELEMENT_TYPE_ICON, 0x3000, {12, 133}, {}, &annunciator_gauge_header, 0, nullptr, annunciator_failure_list, 7, {}},
    host_var(0),
    speedbrake_armed_cb,
    {},
    2,  // dark and lit
    {},
};

constinit ELEMENT_ICON drag_required_light = {
    {ELEMENT_TYPE_ICON, 0x2000, {29, 14}, {}, &annunciator_gauge_header, 0, nullptr, annunciator_failure_list, 7, {}},
    host_var(0),
    drag_required_cb,
    {},
    2,
    {},
};

constinit ELEMENT_HEADER* annunciator_child_list[] = {
    &speedbrake_armed_light.header,
    &drag_required_light.header,
    nullptr,
};

constinit ELEMENT_STATIC_IMAGE annunciator_background = {
    {ELEMENT_TYPE_STATIC_IMAGE, 0x1000, {0, 0}, {}, &annunciator_gauge_header, 0, annunciator_child_list, nullptr, 1, {}},
    nullptr,  // the host's image record, stored during install
    {},
};

constinit ELEMENT_HEADER* annunciator_element_list[] = {&annunciator_background.header, nullptr};

double HOSTCALL speedbrake_armed_cb(void*) { return speedbrake_armed(var_t324.value) ? 1.0 : 0.0; }

double HOSTCALL drag_required_cb(void*) {
    return drag_required(var_t65.value, var_t115.value, var_t325.value, var_t61.value, var_t116.value) ? 1.0 : 0.0;
}

void HOSTCALL gauge_query() { panel()->element_list_query(annunciator_gauge_header.element_list[0]); }

void HOSTCALL gauge_install(uint32_t install_arg) {
    panel()->element_list_install(annunciator_element_list[0], install_arg);
    for (MODULE_VAR* var : annunciator_variables) panel()->initialize_var(var);
}

void HOSTCALL gauge_initialize() { panel()->element_list_initialize(annunciator_element_list[0]); }

// The lights are brought up to date before the variables are fetched, so they follow
// the values of the previous update.
void HOSTCALL gauge_update() {
    panel()->element_list_update(annunciator_element_list[0]);
    for (MODULE_VAR* var : annunciator_variables) panel()->lookup_var(var);
}

void HOSTCALL gauge_generate(uint32_t generate_arg) {
    panel()->element_list_generate(annunciator_element_list[0], generate_arg);
}
void HOSTCALL gauge_draw() { panel()->element_list_plot(annunciator_element_list[0]); }
void HOSTCALL gauge_kill() { panel()->element_list_kill(annunciator_element_list[0]); }

constinit GAUGEHDR annunciator_gauge_header = {
    610,
    "vexa_brakecue",
    annunciator_element_list,
    gauge_query,
    gauge_install,
    gauge_initialize,
    gauge_update,
    gauge_generate,
    gauge_draw,
    gauge_kill,
    0,
    57,  // millimetres wide
    {},
};

MODULE_LINKAGE(annunciator_gauge_header);

// The floors make bench measures the gauges against: a module built and loaded like a
// gauge module, whose routines and callbacks have the gauges' shapes and do only the part
// of the gauges' work that no implementation can leave out, the host's calls in and the
// calls out to the host and to wsprintfA.
#include <windows.h>

#include "floor_table.h"
#include "user32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" FLOOR_TABLE FloorTable;

static ELEMENT_STATIC_IMAGE floor_background;
static MODULE_VAR floor_variables[6];

// The readout: the one wsprintfA call with the text the gauge would pick, handed over.
static double HOSTCALL floor_readout_cb(double value) {
    wsprintfA(FloorTable.text, FloorTable.format, FloorTable.number);
    return value;
}

static double HOSTCALL floor_light_cb(void*) { return 0.0; }

// The annunciator's update: the element update and the six variable fetches.
static void HOSTCALL floor_update() {
    FloorTable.services->element_list_update(&floor_background.header);
    for (MODULE_VAR& var : floor_variables) FloorTable.services->lookup_var(&var);
}

static void HOSTCALL floor_generate(uint32_t generate_arg) {
    FloorTable.services->element_list_generate(&floor_background.header, generate_arg);
}

static void HOSTCALL floor_draw() { FloorTable.services->element_list_plot(&floor_background.header); }

constinit FLOOR_TABLE FloorTable = {
    floor_readout_cb, floor_light_cb, floor_update, floor_generate, floor_draw, nullptr, nullptr, nullptr, 0,
};

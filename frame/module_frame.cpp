// The module's face to the host, built once per module: MODULE_GAUGE_HEADER names the
// module's one gauge header (set by the build).
#include "module_frame.h"

#ifndef MODULE_GAUGE_HEADER
#error "the build names the module's gauge header in MODULE_GAUGE_HEADER"
#endif

extern GAUGEHDR MODULE_GAUGE_HEADER;

static void HOSTCALL module_init() {}
static void HOSTCALL module_deinit() {}

constinit LINKAGE Linkage = {
    0x13, module_init, module_deinit, 0, 0, 0, {&MODULE_GAUGE_HEADER, nullptr},
};

constinit IMPORT_TABLE ImportTable = {
    {IMPORT_ID_PANELS, nullptr},
    {0, nullptr},
};

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

// The entry point: loading and unloading do no work of the module's own.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif

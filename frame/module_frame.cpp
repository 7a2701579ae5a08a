// The module's face to the host that does not depend on its gauge: ImportTable, the
// start and stop hooks Linkage names, and DllMain. Each gauge source defines Linkage
// itself with MODULE_LINKAGE, naming its one gauge header.
#include "module_frame.h"

void HOSTCALL module_init() {}
void HOSTCALL module_deinit() {}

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

// Part of the loaded module.
// Every resource a loaded module carries, as the Windows resource API lists it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace panelhost {

struct ModuleResource {
    uintptr_t type, id;  // integer type and ID; 0 where it is named by a string instead
    std::string type_name, id_name;
    WORD language;
    const uint8_t* data;  // inside the loaded module
    size_t size;
};

std::vector<ModuleResource> module_resources(HMODULE module);

}  // namespace panelhost

// Part of the loaded module (see resource_list.h).
#include "resource_list.h"

namespace panelhost {
namespace {

// Innermost of three nested enumerations: types, names of a type, languages of a name. found
// carries the address of module_resources' vector through the API's LONG_PTR, and each call adds
// one entry.
BOOL CALLBACK add_language(HMODULE module, LPCSTR type, LPCSTR name, WORD language, LONG_PTR found) {
    ModuleResource r{};
    r.type = IS_INTRESOURCE(type) ? reinterpret_cast<uintptr_t>(type) : 0;
    r.id = IS_INTRESOURCE(name) ? reinterpret_cast<uintptr_t>(name) : 0;
    if (!IS_INTRESOURCE(type)) r.type_name = type;
    if (!IS_INTRESOURCE(name)) r.id_name = name;
    r.language = language;
    // A resource that cannot be found or loaded is still listed, with null data and size 0.
    if (HRSRC res = FindResourceExA(module, type, name, language)) {
        HGLOBAL handle = LoadResource(module, res);
        r.data = handle ? static_cast<const uint8_t*>(LockResource(handle)) : nullptr;
        r.size = r.data ? SizeofResource(module, res) : 0;
    }
    reinterpret_cast<std::vector<ModuleResource>*>(found)->push_back(std::move(r));
    return TRUE;
}

BOOL CALLBACK add_name(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR found) {
    EnumResourceLanguagesA(module, type, name, add_language, found);
    return TRUE;
}

BOOL CALLBACK add_type(HMODULE module, LPSTR type, LONG_PTR found) {
    EnumResourceNamesA(module, type, add_name, found);
    return TRUE;
}

}  // namespace

// The enumeration finishes before this returns, so the callbacks may point at the local vector. A
// module without resources gives an empty one.
std::vector<ModuleResource> module_resources(HMODULE module) {
    std::vector<ModuleResource> found;
    EnumResourceTypesA(module, add_type, reinterpret_cast<LONG_PTR>(&found));
    return found;
}

}  // namespace panelhost

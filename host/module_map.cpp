// Part of the loaded module (see module_map.h).
#include "module_map.h"

#include <cstdio>

namespace panelhost {

// Holds one module's address range and section table, and answers whether bytes at an address may
// be read or written. set() fills the map; until then base_ is 0 and the checks refuse every
// address. readable(), writable() and string_at() go through section_of(), while contains() tests
// the image range alone.
void ModuleMap::set(uintptr_t base, uint32_t image_size, std::vector<Section> sections, std::string module_name) {
    base_ = base;
    end_ = base + image_size;
    sections_ = std::move(sections);
    name_ = std::move(module_name);
}

bool ModuleMap::contains(const void* p, size_t size) const {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p);
    // Compares size with the bytes left, since a + size could wrap. With 0x10 bytes left, a size
    // of 0x11 fails; at end_ itself only size 0 passes.
    return base_ && a >= base_ && a <= end_ && size <= end_ - a;
}

const ModuleMap::Section* ModuleMap::section_of(uintptr_t a, size_t size) const {
    if (!base_ || a < base_) return nullptr;
    const uintptr_t rva = a - base_;
    for (const Section& s : sections_)
        if (rva >= s.rva && rva - s.rva <= s.size && size <= s.size - (rva - s.rva)) return &s;
    return nullptr;
}

bool ModuleMap::readable(const void* p, size_t size) const { return section_of(reinterpret_cast<uintptr_t>(p), size) != nullptr; }

bool ModuleMap::writable(const void* p, size_t size) const {
    const Section* s = section_of(reinterpret_cast<uintptr_t>(p), size);
    return s && s->writable;
}

bool ModuleMap::string_at(const void* p, size_t limit, std::string* out) const {
    const Section* s = section_of(reinterpret_cast<uintptr_t>(p), 1);
    if (!s) return false;
    const char* c = static_cast<const char*>(p);
    const size_t room = s->rva + s->size - (reinterpret_cast<uintptr_t>(p) - base_);
    out->clear();
    // i may reach limit so that the null after exactly limit characters is still seen: with limit
    // 3, "abc" succeeds, while "abcd" leaves "abc" in out and returns false.
    for (size_t i = 0; i < room && i <= limit; ++i) {
        if (!c[i]) return true;
        if (i < limit) *out += c[i];
    }
    return false;
}

std::string ModuleMap::describe(uintptr_t address) const {
    char text[64];
    if (base_ && address >= base_ && address < end_)
        snprintf(text, sizeof text, "+0x%lX", static_cast<unsigned long>(address - base_));
    else
        snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(address));
    return base_ && address >= base_ && address < end_ ? name_ + text : text;
}

}  // namespace panelhost

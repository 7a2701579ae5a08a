// Part of the loaded module.
// Where a loaded module lies in memory and what each of its sections allows, so that
// every record the host reads or writes is checked against it first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace panelhost {

class ModuleMap {
public:
    struct Section {
        std::string name;
        uint32_t rva, size;
        bool writable;
    };

    void reset() { *this = ModuleMap{}; }
    void set(uintptr_t base, uint32_t image_size, std::vector<Section> sections, std::string module_name);

    // size bytes at p lie inside the image.
    bool contains(const void* p, size_t size) const;
    // ... and inside one section (the headers are no record's place).
    bool readable(const void* p, size_t size) const;
    // ... and inside one writable section.
    bool writable(const void* p, size_t size) const;
    // A null-ended string at p, read up to limit characters; false when it runs off its
    // section first.
    bool string_at(const void* p, size_t limit, std::string* out) const;

    uintptr_t base() const { return base_; }
    // "vexa_x.gau+0x1234" inside the image, the plain number outside it.
    std::string describe(uintptr_t address) const;
    std::string describe(const void* p) const { return describe(reinterpret_cast<uintptr_t>(p)); }

private:
    const Section* section_of(uintptr_t address, size_t size) const;
    uintptr_t base_ = 0, end_ = 0;
    std::vector<Section> sections_;
    std::string name_;
};

}  // namespace panelhost

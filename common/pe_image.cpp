#include "pe_image.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace pe {
namespace {

// Tables larger than this are not in any module we build; a garbled count stops here
// instead of walking gigabytes of zero-filled memory.
constexpr uint32_t max_entries = 65536;

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(value));
    return text;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }

// Bounds-checked little-endian reads from the file itself.
struct file_reader {
    std::span<const uint8_t> bytes;

    const uint8_t* at(uint64_t offset, uint64_t count, const char* what) const {
        if (offset > bytes.size() || count > bytes.size() - offset)
            throw format_error(std::string(what) + ": " + hex(count) + " bytes at file offset " + hex(offset) +
                               " run past the end of the file (" + hex(bytes.size()) + " bytes)");
        return bytes.data() + offset;
    }
    uint16_t u16(uint64_t offset, const char* what) const { return le16(at(offset, 2, what)); }
    uint32_t u32(uint64_t offset, const char* what) const { return le32(at(offset, 4, what)); }
};

uint32_t rva_add(uint32_t rva, uint64_t delta, const char* what) {
    if (rva + delta > UINT32_MAX) throw format_error(std::string(what) + ": address past 4 GiB");
    return static_cast<uint32_t>(rva + delta);
}

void check_count(uint64_t count, const char* what) {
    if (count > max_entries) throw format_error(std::string(what) + ": " + hex(count) + " entries");
}

void read_headers(image& img, const file_reader& file) {
    if (file.u16(0, "DOS header") != 0x5a4d) throw format_error("no MZ signature");
    const uint32_t pe_offset = file.u32(0x3c, "DOS header");
    if (file.u32(pe_offset, "PE signature") != 0x00004550) throw format_error("no PE signature at " + hex(pe_offset));

    const uint64_t coff = uint64_t{pe_offset} + 4;
    file.at(coff, 20, "COFF header");
    img.machine = file.u16(coff, "COFF header");
    const uint16_t section_count = file.u16(coff + 2, "COFF header");
    img.timestamp = file.u32(coff + 4, "COFF header");
    const uint16_t optional_size = file.u16(coff + 16, "COFF header");
    img.characteristics = file.u16(coff + 18, "COFF header");

    const uint64_t opt = coff + 20;
    file.at(opt, optional_size, "optional header");
    if (optional_size < 96) throw format_error("optional header of " + hex(optional_size) + " bytes is too short");
    img.magic = file.u16(opt, "optional header");
    if (img.magic != optional_magic_pe32) throw format_error("optional header magic " + hex(img.magic) + " is not PE32");
    img.entry_rva = file.u32(opt + 16, "optional header");
    img.image_base = file.u32(opt + 28, "optional header");
    img.dll_characteristics = file.u16(opt + 70, "optional header");
    const uint32_t directory_count = file.u32(opt + 92, "optional header");
    if (96 + uint64_t{directory_count} * 8 > optional_size)
        throw format_error(hex(directory_count) + " data directories do not fit the optional header");
    for (uint32_t i = 0; i < directory_count; ++i)
        img.directories.push_back({file.u32(opt + 96 + 8 * i, "data directory"),
                                   file.u32(opt + 100 + 8 * i, "data directory")});

    const uint64_t table = opt + optional_size;
    file.at(table, uint64_t{section_count} * 40, "section table");
    for (uint16_t i = 0; i < section_count; ++i) {
        const uint8_t* h = file.at(table + 40 * i, 40, "section header");
        section s;
        for (int c = 0; c < 8 && h[c]; ++c) s.name += static_cast<char>(h[c]);
        s.virtual_size = le32(h + 8);
        s.rva = le32(h + 12);
        s.raw_size = le32(h + 16);
        s.raw_offset = le32(h + 20);
        s.characteristics = le32(h + 36);
        file.at(s.raw_offset, s.raw_size, ("data of section " + s.name).c_str());
        if (uint64_t{s.rva} + s.mapped_size() > UINT32_MAX) throw format_error("section " + s.name + " ends past 4 GiB");
        img.sections.push_back(s);
    }
}

void read_exports(image& img) {
    const data_directory dir = img.directory(directory_export);
    if (!dir.rva) return;
    const std::vector<uint8_t> d = img.read(dir.rva, 40);
    img.export_timestamp = le32(&d[4]);
    img.export_name = img.read_string(le32(&d[12]));
    const uint32_t base = le32(&d[16]), function_count = le32(&d[20]), name_count = le32(&d[24]);
    check_count(function_count, "export address table");
    check_count(name_count, "export name table");
    const std::vector<uint8_t> functions = img.read(le32(&d[28]), function_count * 4);
    const std::vector<uint8_t> names = img.read(le32(&d[32]), name_count * 4);
    const std::vector<uint8_t> ordinals = img.read(le32(&d[36]), name_count * 2);

    std::vector<exported> all(function_count);
    for (uint32_t i = 0; i < function_count; ++i) all[i] = {"", base + i, le32(&functions[4 * i])};
    for (uint32_t i = 0; i < name_count; ++i) {
        const uint16_t index = le16(&ordinals[2 * i]);
        if (index >= function_count)
            throw format_error("export name " + std::to_string(i) + " refers to function " + std::to_string(index) +
                               " of " + std::to_string(function_count));
        all[index].name = img.read_string(le32(&names[4 * i]));
    }
    for (exported& e : all)
        if (e.rva) img.exports.push_back(std::move(e));
}

void read_imports(image& img) {
    const data_directory dir = img.directory(directory_import);
    if (!dir.rva) return;
    for (uint32_t k = 0;; ++k) {
        check_count(k, "import directory");
        const std::vector<uint8_t> d = img.read(rva_add(dir.rva, uint64_t{k} * 20, "import directory"), 20);
        const uint32_t lookup = le32(&d[0]), name = le32(&d[12]), address_table = le32(&d[16]);
        if (!lookup && !name && !address_table) break;
        imported_dll dll{img.read_string(name), {}};
        const uint32_t thunks = lookup ? lookup : address_table;
        for (uint32_t j = 0;; ++j) {
            check_count(j, ("imports from " + dll.name).c_str());
            const uint32_t t = img.read_u32(rva_add(thunks, uint64_t{j} * 4, "import lookup table"));
            if (!t) break;
            if (t & 0x80000000)
                dll.entries.push_back({"", static_cast<uint16_t>(t)});
            else
                dll.entries.push_back({img.read_string(rva_add(t, 2, "import name")), 0});
        }
        img.imports.push_back(std::move(dll));
    }
}

void read_relocations(image& img) {
    const data_directory dir = img.directory(directory_base_relocation);
    if (!dir.rva) return;
    const std::vector<uint8_t> d = img.read(dir.rva, dir.size);
    for (size_t block = 0; block < d.size();) {
        if (d.size() - block < 8) throw format_error("relocation block header cut off at " + hex(block));
        const uint32_t page = le32(&d[block]), size = le32(&d[block + 4]);
        if (size < 8 || size > d.size() - block)
            throw format_error("relocation block at " + hex(block) + " has size " + hex(size));
        for (size_t e = block + 8; e + 2 <= block + size; e += 2) {
            const uint16_t entry = le16(&d[e]);
            if (entry >> 12 == 3) img.relocations.push_back(rva_add(page, entry & 0xfff, "relocation"));
        }
        block += size;
    }
}

struct resource_walker {
    image& img;
    uint32_t base;
    uint32_t visited = 0;
    uint64_t total_size = 0;

    resource_id entry_id(uint32_t value) {
        if (!(value & 0x80000000)) return {value, ""};
        const uint32_t at = rva_add(base, value & 0x7fffffff, "resource name");
        const uint16_t length = le16(img.read(at, 2).data());
        const std::vector<uint8_t> chars = img.read(rva_add(at, 2, "resource name"), length * 2u);
        resource_id id{0, ""};
        for (size_t i = 0; i < chars.size(); i += 2) {
            const uint16_t c = le16(&chars[i]);
            id.name += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return id;
    }

    // Levels: 0 type, 1 name, 2 language; the language level holds the data entries.
    void walk(uint32_t offset, int level, resource_id type, resource_id name) {
        const std::vector<uint8_t> h = img.read(rva_add(base, offset, "resource directory"), 16);
        const uint32_t count = uint32_t{le16(&h[12])} + le16(&h[14]);
        for (uint32_t i = 0; i < count; ++i) {
            if (++visited > max_entries) throw format_error("resource tree has more than " + hex(max_entries) + " entries");
            const std::vector<uint8_t> e =
                img.read(rva_add(base, uint64_t{offset} + 16 + uint64_t{i} * 8, "resource entry"), 8);
            const resource_id id = entry_id(le32(&e[0]));
            const uint32_t child = le32(&e[4]);
            if (child & 0x80000000) {
                if (level == 2) throw format_error("resource tree deeper than type, name and language");
                if (level == 0) walk(child & 0x7fffffff, 1, id, {});
                else walk(child & 0x7fffffff, 2, type, id);
                continue;
            }
            if (level != 2) throw format_error("resource data entry above the language level");
            const std::vector<uint8_t> data = img.read(rva_add(base, child, "resource data entry"), 16);
            resource r{type, name, id, le32(&data[0]), le32(&data[4]), {}};
            // Entries may share data; a garbled tree must not copy it without end.
            if ((total_size += r.size) > img.file.size())
                throw format_error("resource data adds up to more than the file's size");
            r.bytes = img.read(r.rva, r.size);
            img.resources.push_back(std::move(r));
        }
    }
};

void read_resources(image& img) {
    const data_directory dir = img.directory(directory_resource);
    if (!dir.rva) return;
    resource_walker{img, dir.rva}.walk(0, 0, {}, {});
}

}  // namespace

const section* image::section_at(uint32_t rva) const {
    for (const section& s : sections)
        if (rva >= s.rva && rva - s.rva < s.mapped_size()) return &s;
    return nullptr;
}

std::optional<uint32_t> image::file_offset(uint32_t rva) const {
    const section* s = section_at(rva);
    if (!s || rva - s->rva >= s->raw_size) return std::nullopt;
    return s->raw_offset + (rva - s->rva);
}

std::vector<uint8_t> image::read(uint32_t rva, uint32_t count) const {
    const section* s = section_at(rva);
    if (!s) throw format_error("address " + hex(rva) + " lies in no section");
    const uint32_t offset = rva - s->rva;
    if (count > s->mapped_size() - offset)
        throw format_error(hex(count) + " bytes at " + hex(rva) + " run past the end of section " + s->name);
    std::vector<uint8_t> out(count, 0);
    // Section data was checked against the file when the headers were read.
    for (uint32_t i = 0; i < count && offset + i < s->raw_size; ++i) out[i] = file[s->raw_offset + offset + i];
    return out;
}

uint32_t image::read_u32(uint32_t rva) const { return le32(read(rva, 4).data()); }

std::string image::read_string(uint32_t rva) const {
    const section* s = section_at(rva);
    if (!s) throw format_error("string at " + hex(rva) + " lies in no section");
    std::string text;
    for (uint32_t offset = rva - s->rva; offset < s->mapped_size(); ++offset) {
        const uint8_t c = offset < s->raw_size ? file[s->raw_offset + offset] : 0;
        if (!c) return text;
        text += static_cast<char>(c);
    }
    throw format_error("string at " + hex(rva) + " runs past the end of section " + s->name);
}

image parse(std::vector<uint8_t> bytes) {
    image img;
    img.file = std::move(bytes);
    read_headers(img, file_reader{img.file});
    read_exports(img);
    read_imports(img);
    read_relocations(img);
    read_resources(img);
    return img;
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw format_error("cannot open " + path);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw format_error("cannot read " + path);
    return bytes;
}

image load(const std::string& path) { return parse(read_file(path)); }

}  // namespace pe

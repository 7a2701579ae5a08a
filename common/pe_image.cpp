/*
 * Turns the bytes of a PE32 module into a pe_file. The header step fills the directory and section
 * tables, and the steps for exports, imports, relocations and resources then find their data
 * through those tables, so the headers must come first. Positions come in two kinds that must not
 * be mixed: file offsets go through file_reader, while RVAs go through pe_file's read, read_u32
 * and read_string, which look up the section and supply zeros past its file data. The steps share
 * one pe_file, and its file member must hold the bytes before they run. A failed parse throws, so
 * no partly filled pe_file reaches the caller.
 */
#include "pe_image.h"

#include "byte_reader.h"
#include "text_helpers.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace pe {
namespace {

// Tables larger than this are not in any module we build; a garbled count stops here
// instead of walking gigabytes of zero-filled memory.
constexpr uint32_t max_entries = 65536;

// Reads from the file itself, each field checked first and named in the error.
struct file_reader {
    ByteReader bytes;

    // The pointer leads into the buffer behind the view, so it is good only while that buffer is
    // neither freed nor resized.
    const uint8_t* at(uint64_t offset, uint64_t count, const char* what) const {
        if (!bytes.holds(offset, count))
            throw format_error(std::string(what) + ": " + hex(count) + " bytes at file offset " + hex(offset) +
                               " run past the end of the file (" + hex(bytes.size()) + " bytes)");
        return bytes.at(offset, count);
    }
    uint16_t u16(uint64_t offset, const char* what) const { return ByteReader(at(offset, 2, what), 2).u16(0); }
    uint32_t u32(uint64_t offset, const char* what) const { return ByteReader(at(offset, 4, what), 4).u32(0); }
};

// delta is 64 bits wide, so the sum is too: 0xfffffff0 + 0x20 gives 0x100000010 and throws, where
// 32 bits would wrap to 0x10 and read the wrong place.
uint32_t rva_add(uint32_t rva, uint64_t delta, const char* what) {
    if (rva + delta > UINT32_MAX) throw format_error(std::string(what) + ": address past 4 GiB");
    return static_cast<uint32_t>(rva + delta);
}

// A count of exactly max_entries passes. Loops without a stored count pass their index here, which
// ends a table that has no terminator.
void check_count(uint64_t count, const char* what) {
    if (count > max_entries) throw format_error(std::string(what) + ": " + hex(count) + " entries");
}

// Each structure is found from the one before it. With pe_offset 0x80, the COFF header is at 0x84,
// the optional header at 0x98 and, if that is 0xe0 bytes long, the section table at 0x178.
void read_headers(pe_file& img) {
    const file_reader file{img.file};
    const first_headers first = read_first_headers(img.file);
    if (!first.mz) throw format_error("no MZ signature, or a DOS header cut short");
    if (!first.pe) throw format_error("no PE signature, or a COFF header cut short, at " + hex(first.pe_offset));
    img.pe_offset = first.pe_offset;
    img.machine = first.machine;
    img.characteristics = first.characteristics;
    img.magic = first.optional_magic;

    const uint64_t coff = uint64_t{img.pe_offset} + 4;
    const uint16_t section_count = file.u16(coff + 2, "COFF header");
    img.timestamp = file.u32(coff + 4, "COFF header");
    const uint16_t optional_size = file.u16(coff + 16, "COFF header");

    const uint64_t opt = coff + 20;
    file.at(opt, optional_size, "optional header");
    // 96 bytes is the fixed part of a PE32 optional header, before the data directories. In a
    // shorter one the reads below would take fields from whatever follows it.
    if (optional_size < 96) throw format_error("optional header of " + hex(optional_size) + " bytes is too short");
    // The 64-bit format widens the image base and later fields, so the offsets below hold for PE32
    // alone.
    if (img.magic != optional_magic_pe32) throw format_error("optional header magic " + hex(img.magic) + " is not PE32");
    // Within the 96 bytes checked above.
    const ByteReader o(file.at(opt, 96, "optional header"), 96);
    img.entry_rva = o.u32(16);
    img.image_base = o.u32(28);
    img.section_alignment = o.u32(32);
    img.file_alignment = o.u32(36);
    img.os_version = {o.u16(40), o.u16(42)};
    img.image_version = {o.u16(44), o.u16(46)};
    img.subsystem_version = {o.u16(48), o.u16(50)};
    img.image_size = o.u32(56);
    img.headers_size = o.u32(60);
    img.checksum = o.u32(64);
    img.subsystem = o.u16(68);
    img.dll_characteristics = o.u16(70);
    const uint32_t directory_count = file.u32(opt + 92, "optional header");
    // Multiplied in 64 bits, as a count of 0x20000000 would wrap to 0 in 32 and pass. An optional
    // header of 224 bytes has room for 16 directories: 96 + 16 * 8 = 224.
    if (96 + uint64_t{directory_count} * 8 > optional_size)
        throw format_error(hex(directory_count) + " data directories do not fit the optional header");
    for (uint32_t i = 0; i < directory_count; ++i)
        img.directories.push_back({file.u32(opt + 96 + 8 * i, "data directory"),
                                   file.u32(opt + 100 + 8 * i, "data directory")});

    // The table starts after the size the COFF header gives, even if the directories end sooner.
    const uint64_t table = opt + optional_size;
    file.at(table, uint64_t{section_count} * 40, "section table");
    for (uint16_t i = 0; i < section_count; ++i) {
        const ByteReader h(file.at(table + 40 * i, 40, "section header"), 40);
        section s;
        // A name of eight characters has no NUL after it, so the bound is tested before the byte
        // is read.
        for (int c = 0; c < 8 && h.u8(c); ++c) s.name += static_cast<char>(h.u8(c));
        s.virtual_size = h.u32(8);
        s.rva = h.u32(12);
        s.raw_size = h.u32(16);
        s.raw_offset = h.u32(20);
        s.characteristics = h.u32(36);
        s.header_offset = static_cast<uint32_t>(table + 40 * i);
        // pe_file's read and read_string index the file by raw_offset without another check, and
        // rely on this one.
        file.at(s.raw_offset, s.raw_size, ("data of section " + s.name).c_str());
        // Keeps rva + mapped_size within 32 bits for the address arithmetic done later on
        // sections.
        if (uint64_t{s.rva} + s.mapped_size() > UINT32_MAX) throw format_error("section " + s.name + " ends past 4 GiB");
        img.sections.push_back(s);
    }
}

// Names and ordinals are parallel tables. An ordinal entry is an index into the function table,
// without the base added: with base 5, an entry of 2 names the function exported as ordinal 7.
void read_exports(pe_file& img) {
    const data_directory dir = img.directory(directory_export);
    if (!dir.rva) return;
    const std::vector<uint8_t> bytes = img.read(dir.rva, 40);
    const ByteReader d(bytes);
    img.export_timestamp = d.u32(4);
    img.export_name = img.read_string(d.u32(12));
    const uint32_t base = d.u32(16), function_count = d.u32(20), name_count = d.u32(24);
    // Checked before the tables are read, which also keeps count * 4 from wrapping: 0x40000001 * 4
    // would come out as 4.
    check_count(function_count, "export address table");
    check_count(name_count, "export name table");
    const std::vector<uint8_t> functions = img.read(d.u32(28), function_count * 4);
    const std::vector<uint8_t> names = img.read(d.u32(32), name_count * 4);
    const std::vector<uint8_t> ordinals = img.read(d.u32(36), name_count * 2);

    std::vector<exported> all(function_count);
    for (uint32_t i = 0; i < function_count; ++i) all[i] = {"", base + i, ByteReader(functions).u32(4 * i)};
    for (uint32_t i = 0; i < name_count; ++i) {
        const uint16_t index = ByteReader(ordinals).u16(2 * i);
        if (index >= function_count)
            throw format_error("export name " + std::to_string(i) + " refers to function " + std::to_string(index) +
                               " of " + std::to_string(function_count));
        all[index].name = img.read_string(ByteReader(names).u32(4 * i));
    }
    // A zero address marks an unused ordinal. These slots are dropped last because the name
    // indexes above count them; the ordinals of the rest are already stored and keep their gaps.
    for (exported& e : all)
        if (e.rva) img.exports.push_back(std::move(e));
}

void read_imports(pe_file& img) {
    const data_directory dir = img.directory(directory_import);
    if (!dir.rva) return;
    for (uint32_t k = 0;; ++k) {
        check_count(k, "import directory");
        const std::vector<uint8_t> bytes = img.read(rva_add(dir.rva, uint64_t{k} * 20, "import directory"), 20);
        const ByteReader d(bytes);
        const uint32_t lookup = d.u32(0), name = d.u32(12), address_table = d.u32(16);
        // The directory ends at a descriptor with these three fields zero, not at dir.size.
        if (!lookup && !name && !address_table) break;
        imported_dll dll{img.read_string(name), {}};
        // Without a lookup table the address table serves, since in the file it holds the same
        // entries until the loader overwrites them.
        const uint32_t thunks = lookup ? lookup : address_table;
        for (uint32_t j = 0;; ++j) {
            check_count(j, ("imports from " + dll.name).c_str());
            const uint32_t t = img.read_u32(rva_add(thunks, uint64_t{j} * 4, "import lookup table"));
            if (!t) break;
            // The top bit marks an import by ordinal, kept in the low 16 bits: 0x80000011 is
            // ordinal 17. Otherwise the entry is the RVA of a two-byte hint with the name after
            // it, hence the 2 added below.
            if (t & 0x80000000)
                dll.entries.push_back({"", static_cast<uint16_t>(t)});
            else
                dll.entries.push_back({img.read_string(rva_add(t, 2, "import name")), 0});
        }
        img.imports.push_back(std::move(dll));
    }
}

void read_relocations(pe_file& img) {
    const data_directory dir = img.directory(directory_base_relocation);
    if (!dir.rva) return;
    const std::vector<uint8_t> bytes = img.read(dir.rva, dir.size);
    const ByteReader d(bytes);
    // Blocks follow one another to the end of dir.size, each with an 8-byte header that gives its
    // page and its whole size, header included.
    for (size_t block = 0; block < d.size();) {
        if (d.size() - block < 8) throw format_error("relocation block header cut off at " + hex(block));
        const uint32_t page = d.u32(block), size = d.u32(block + 4);
        // A size below 8 must be refused, as a size of 0 would leave block where it is and the
        // loop would never end.
        if (size < 8 || size > d.size() - block)
            throw format_error("relocation block at " + hex(block) + " has size " + hex(size));
        for (size_t e = block + 8; e + 2 <= block + size; e += 2) {
            const uint16_t entry = d.u16(e);
            // The top four bits are the type and the low twelve the offset in the page: 0x3abc on
            // page 0x1000 gives 0x1abc. Type 3 adjusts a whole 32-bit word; other types, such as
            // the type 0 used as padding, are passed over.
            if (entry >> 12 == 3) img.relocations.push_back(rva_add(page, entry & 0xfff, "relocation"));
        }
        block += size;
    }
}

// Offsets inside the tree count from base, the start of the resource directory. The two counters
// run over the whole walk, not per directory, because several entries may lead to the same
// subdirectory.
struct resource_walker {
    pe_file& img;
    uint32_t base;
    uint32_t visited = 0;
    uint64_t total_size = 0;

    // With the top bit set, the rest is an offset to a name stored as a 16-bit length in UTF-16
    // units and then the units, with no NUL. A character stored as a surrogate pair reads as two
    // '?'.
    resource_id entry_id(uint32_t value) {
        if (!(value & 0x80000000)) return {value, ""};
        const uint32_t at = rva_add(base, value & 0x7fffffff, "resource name");
        const std::vector<uint8_t> length_bytes = img.read(at, 2);
        const uint16_t length = ByteReader(length_bytes).u16(0);
        const std::vector<uint8_t> chars = img.read(rva_add(at, 2, "resource name"), length * 2u);
        resource_id id{0, ""};
        for (size_t i = 0; i < chars.size(); i += 2) {
            const uint16_t c = ByteReader(chars).u16(i);
            id.name += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return id;
    }

    // Levels: 0 type, 1 name, 2 language; the language level holds the data entries.
    void walk(uint32_t offset, int level, resource_id type, resource_id name) {
        const std::vector<uint8_t> header = img.read(rva_add(base, offset, "resource directory"), 16);
        const ByteReader h(header);
        // Named entries and numbered ones have separate counts but lie in one run; entry_id tells
        // them apart by the top bit.
        const uint32_t count = uint32_t{h.u16(12)} + h.u16(14);
        for (uint32_t i = 0; i < count; ++i) {
            if (++visited > max_entries) throw format_error("resource tree has more than " + hex(max_entries) + " entries");
            const std::vector<uint8_t> entry =
                img.read(rva_add(base, uint64_t{offset} + 16 + uint64_t{i} * 8, "resource entry"), 8);
            const ByteReader e(entry);
            const resource_id id = entry_id(e.u32(0));
            const uint32_t child = e.u32(4);
            if (child & 0x80000000) {
                // This also bounds the recursion: a directory that leads back to itself is stopped
                // at the third level.
                if (level == 2) throw format_error("resource tree deeper than type, name and language");
                if (level == 0) walk(child & 0x7fffffff, 1, id, {});
                else walk(child & 0x7fffffff, 2, type, id);
                continue;
            }
            if (level != 2) throw format_error("resource data entry above the language level");
            const std::vector<uint8_t> data = img.read(rva_add(base, child, "resource data entry"), 16);
            // The data entry was found from base, but the address it holds is an RVA and is used
            // as it stands.
            resource r{type, name, id, ByteReader(data).u32(0), ByteReader(data).u32(4), {}};
            // Entries may share data; a garbled tree must not copy it without end.
            if ((total_size += r.size) > img.file.size())
                throw format_error("resource data adds up to more than the file's size");
            r.bytes = img.read(r.rva, r.size);
            img.resources.push_back(std::move(r));
        }
    }
};

void read_resources(pe_file& img) {
    const data_directory dir = img.directory(directory_resource);
    if (!dir.rva) return;
    resource_walker{img, dir.rva}.walk(0, 0, {}, {});
}

}  // namespace

// The first section that matches wins. The pointer leads into sections and is lost if that vector
// changes. An address in the headers gives null unless a section covers it.
const section* pe_file::section_at(uint32_t rva) const {
    for (const section& s : sections)
        if (rva >= s.rva && rva - s.rva < s.mapped_size()) return &s;
    return nullptr;
}

// For a section at rva 0x1000 with 0x200 bytes at file offset 0x400, 0x1010 gives 0x410 and 0x1200
// gives none.
std::optional<uint32_t> pe_file::file_offset(uint32_t rva) const {
    const section* s = section_at(rva);
    if (!s || rva - s->rva >= s->raw_size) return std::nullopt;
    return s->raw_offset + (rva - s->rva);
}

std::vector<uint8_t> pe_file::read(uint32_t rva, uint32_t count) const {
    const section* s = section_at(rva);
    if (!s) throw format_error("address " + hex(rva) + " lies in no section");
    const uint32_t offset = rva - s->rva;
    // section_at has made sure that offset is below mapped_size, so the subtraction cannot wrap,
    // where offset + count could.
    if (count > s->mapped_size() - offset)
        throw format_error(hex(count) + " bytes at " + hex(rva) + " run past the end of section " + s->name);
    std::vector<uint8_t> out(count, 0);
    // Section data was checked against the file when the headers were read.
    for (uint32_t i = 0; i < count && offset + i < s->raw_size; ++i) out[i] = file[s->raw_offset + offset + i];
    return out;
}

uint32_t pe_file::read_u32(uint32_t rva) const {
    const std::vector<uint8_t> bytes = read(rva, 4);
    return ByteReader(bytes).u32(0);
}

std::string pe_file::read_string(uint32_t rva) const {
    const section* s = section_at(rva);
    if (!s) throw format_error("string at " + hex(rva) + " lies in no section");
    std::string text;
    // Bytes past the file data count as zero, so a string that reaches the end of that data ends
    // there if the section goes on in memory.
    for (uint32_t offset = rva - s->rva; offset < s->mapped_size(); ++offset) {
        const uint8_t c = offset < s->raw_size ? file[s->raw_offset + offset] : 0;
        if (!c) return text;
        text += static_cast<char>(c);
    }
    throw format_error("string at " + hex(rva) + " runs past the end of section " + s->name);
}

first_headers read_first_headers(std::span<const uint8_t> bytes) {
    const ByteReader file(bytes);
    first_headers h;
    // The size is tested first, so u16 cannot throw; the 64 bytes also cover the four read at
    // 0x3c.
    h.mz = file.holds(0, 64) && file.u16(0) == 0x5a4d;
    if (!h.mz) return h;
    h.pe_offset = file.u32(0x3c);
    // The signature, the 20-byte COFF header and the optional header's magic.
    h.pe = file.holds(h.pe_offset, 26) && file.u32(h.pe_offset) == 0x00004550;
    if (!h.pe) return h;
    // These three fields end at bytes 6, 24 and 26 from the signature, within the 26 just checked.
    h.machine = file.u16(uint64_t{h.pe_offset} + 4);
    h.characteristics = file.u16(uint64_t{h.pe_offset} + 22);
    h.optional_magic = file.u16(uint64_t{h.pe_offset} + 24);
    return h;
}

namespace {

// Every directory, or the exports alone.
pe_file parse_directories(std::vector<uint8_t> bytes, bool all) {
    pe_file img;
    // Must come before the header step, as the readers take their bytes from img.file.
    img.file = std::move(bytes);
    try {
        read_headers(img);
    } catch (const std::out_of_range& e) {
        // A field read past what was checked for it: still a damaged file, never a stray read.
        throw format_error(e.what());
    }
    // A fault inside a directory names the directory, so that a damaged file says which.
    const std::pair<const char*, void (*)(pe_file&)> directories[] = {
        {"export directory", read_exports}, {"import directory", read_imports},
        {"relocation directory", read_relocations}, {"resource directory", read_resources}};
    for (const auto& [name, read] : directories) {
        // Exports are picked out by comparing the function pointer, so reordering the table does
        // no harm.
        if (!all && read != read_exports) continue;
        try {
            read(img);
        } catch (const format_error& e) {
            throw format_error(std::string(name) + ": " + e.what());
        } catch (const std::out_of_range& e) {
            throw format_error(std::string(name) + ": " + e.what());
        }
    }
    return img;
}

}  // namespace

pe_file parse(std::vector<uint8_t> bytes) { return parse_directories(std::move(bytes), true); }

std::vector<uint8_t> read_file(const std::string& path) {
    // Opened at the end so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) throw format_error("cannot open " + path);
    const std::streamoff size = in.tellg();
    if (size < 0) throw format_error("cannot read " + path);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    // A read that comes up short fails too. An empty file passes here and is refused by the parser
    // for want of an MZ signature.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) throw format_error("cannot read " + path);
    return bytes;
}

pe_file load(const std::string& path) { return parse(read_file(path)); }

// The whole file is still read, and its headers and section bounds checked as in a full parse.
pe_file load_exports(const std::string& path) { return parse_directories(read_file(path), false); }

}  // namespace pe

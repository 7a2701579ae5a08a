// A reader for 32-bit Windows module files (PE32): headers, sections, exports, imports,
// relocations and resources. panelhost reads every module with it before the loader
// sees the file, and the native tests check with it what the linker wrote. It reads from
// a byte buffer, checks every offset against it, and throws pe::format_error on anything
// malformed rather than reading outside it. Plain C++, no third-party code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe {

struct format_error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum : uint16_t {
    machine_i386 = 0x14c,
    optional_magic_pe32 = 0x10b,
    file_executable_image = 0x0002,
    file_dll = 0x2000,
    dll_dynamic_base = 0x0040,
    dll_nx_compat = 0x0100,
};

enum : uint32_t {
    section_code = 0x00000020,
    section_execute = 0x20000000,
    section_read = 0x40000000,
    section_write = 0x80000000,
};

enum directory_index : size_t {
    directory_export = 0,
    directory_import = 1,
    directory_resource = 2,
    directory_base_relocation = 5,
    directory_tls = 9,
};

struct data_directory {
    uint32_t rva = 0;
    uint32_t size = 0;
};

struct section {
    std::string name;
    uint32_t rva = 0;
    uint32_t virtual_size = 0;
    uint32_t raw_offset = 0;
    uint32_t raw_size = 0;
    uint32_t characteristics = 0;
    uint32_t header_offset = 0;  // where its 40-byte header lies in the file

    bool executable() const { return characteristics & (section_execute | section_code); }
    bool writable() const { return characteristics & section_write; }
    // Bytes the section takes in memory; the part past raw_size is zero-filled by the loader.
    uint32_t mapped_size() const { return virtual_size ? virtual_size : raw_size; }
};

struct exported {
    std::string name;  // empty for an export by ordinal only
    uint32_t ordinal = 0;
    uint32_t rva = 0;
};

struct imported {
    std::string name;  // empty for an import by ordinal
    uint16_t ordinal = 0;
};

struct imported_dll {
    std::string name;
    std::vector<imported> entries;
};

// A resource type, name or language: a number, or a name where the directory entry has one.
struct resource_id {
    uint32_t id = 0;
    std::string name;  // UTF-16 in the file; characters past 0x7f read as '?'

    bool operator==(const resource_id&) const = default;
};

struct resource {
    resource_id type;
    resource_id name;
    resource_id language;
    uint32_t rva = 0;
    uint32_t size = 0;
    std::vector<uint8_t> bytes;
};

// What the first headers say, read without a throw, so that a file that is no module at
// all can be told apart from a damaged module. Fields after a missing part stay zero.
struct first_headers {
    bool mz = false;  // a whole 64-byte DOS header, starting "MZ"
    bool pe = false;  // "PE\0\0" at pe_offset, then the COFF header and the optional header's magic
    uint32_t pe_offset = 0;
    uint16_t machine = 0;
    uint16_t characteristics = 0;
    uint16_t optional_magic = 0;
};
first_headers read_first_headers(std::span<const uint8_t> file);

struct version {
    uint16_t major = 0;
    uint16_t minor = 0;
};

struct pe_file {
    uint32_t pe_offset = 0;  // file offset of the PE signature; the COFF header follows it
    uint16_t machine = 0;
    uint32_t timestamp = 0;
    uint16_t characteristics = 0;

    uint16_t magic = 0;
    uint32_t entry_rva = 0;
    uint32_t image_base = 0;
    uint32_t section_alignment = 0;
    uint32_t file_alignment = 0;
    version os_version;
    version image_version;
    version subsystem_version;
    uint32_t image_size = 0;    // bytes the image takes in memory
    uint32_t headers_size = 0;  // bytes of headers in the file
    uint32_t checksum = 0;
    uint16_t subsystem = 0;
    uint16_t dll_characteristics = 0;
    std::vector<data_directory> directories;
    std::vector<section> sections;

    std::optional<std::string> export_name;  // absent without an export directory
    uint32_t export_timestamp = 0;
    std::vector<exported> exports;
    std::vector<imported_dll> imports;
    std::vector<uint32_t> relocations;  // RVAs of the 32-bit words the loader adjusts on rebasing
    std::vector<resource> resources;

    std::vector<uint8_t> file;

    uint32_t optional_header_offset() const { return pe_offset + 24; }
    uint32_t checksum_offset() const { return optional_header_offset() + 64; }

    data_directory directory(size_t index) const {
        return index < directories.size() ? directories[index] : data_directory{};
    }
    bool has_tls() const { return directory(directory_tls).rva != 0; }
    bool has_relocations() const { return directory(directory_base_relocation).rva != 0; }

    // The section that holds rva in memory, or null.
    const section* section_at(uint32_t rva) const;
    // Where the byte at rva lies in the file; none for bytes outside the sections' file data.
    std::optional<uint32_t> file_offset(uint32_t rva) const;
    // count bytes as loaded at rva, zeros past the section's file data; throws unless
    // they lie within one section.
    std::vector<uint8_t> read(uint32_t rva, uint32_t count) const;
    uint32_t read_u32(uint32_t rva) const;
    // A NUL-ended string at rva; throws if it runs past its section.
    std::string read_string(uint32_t rva) const;
};

// Parses a whole module file; throws format_error.
pe_file parse(std::vector<uint8_t> file);
// Reads and parses the file at path; throws format_error, also when it cannot be read.
pe_file load(const std::string& path);
// The headers and exports alone (imports, relocations and resources left empty): what is
// asked of a system DLL, whose resources can be most of a large file.
pe_file load_exports(const std::string& path);
std::vector<uint8_t> read_file(const std::string& path);

}  // namespace pe

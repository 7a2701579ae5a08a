// The module-file reader on damaged copies of a real module: each must give a
// format_error, never a read out of range (the sanitizers watch) or an endless walk.
// Also the resource tree, on one small tree of known shape.
#include <doctest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "pe_image.h"
#include "test_modules.h"

namespace {

// A real module that imports something, named by --module levelwin=PATH.
std::string original_path() {
    const char* path = module_path("levelwin");
    // A failed REQUIRE ends the test case here, so a null path never reaches the std::string made
    // on return.
    REQUIRE_MESSAGE(path, "no --module levelwin=PATH on the command line");
    return path;
}

using bytes = std::vector<uint8_t>;

// n bytes of the copy at offset; the table's offsets come from the original, so this
// only trips if a case is written wrong.
uint8_t* at(bytes& b, size_t offset, size_t n) {
    REQUIRE_MESSAGE(offset + n <= b.size(), "case writes past its copy: ", offset, " + ", n);
    return b.data() + offset;
}
// memcpy allows any alignment. The value goes in using the host's byte order, so the host has to
// be little-endian, as the file format is.
void put16(bytes& b, size_t offset, uint16_t v) { std::memcpy(at(b, offset, 2), &v, 2); }
void put32(bytes& b, size_t offset, uint32_t v) { std::memcpy(at(b, offset, 4), &v, 4); }
uint32_t get32(const bytes& b, size_t offset) {
    REQUIRE_MESSAGE(offset + 4 <= b.size(), "case reads past the original: ", offset);
    return ByteReader(b).u32(offset);
}

// Where the headers and tables lie in the original file.
struct layout {
    // These are byte offsets into the file. Only data_rva is an address in the loaded image,
    // because data directories and resource data entries hold RVAs.
    size_t coff, optional, directories, sections, exports, imports, data;
    uint32_t data_rva;

    // The module must have an export directory, an import directory and a .data section, with file
    // bytes behind both directories: their file offsets are dereferenced unchecked.
    explicit layout(const pe::pe_file& img) {
        // The word at 0x3c gives the offset of the PE signature, and 4 skips that signature. With
        // 0x80 stored there, coff is 0x84, optional 0x98 and directories 0xf8.
        coff = get32(img.file, 0x3c) + 4;
        optional = coff + 20;
        // 96 is where the data directories start in a 32-bit (PE32) optional header; a 64-bit one
        // has them elsewhere.
        directories = optional + 96;
        // The section table follows the optional header, whose length comes from the COFF header's
        // own size field.
        sections = optional + ByteReader(img.file).u16(coff + 16);
        exports = *img.file_offset(img.directory(pe::directory_export).rva);
        imports = *img.file_offset(img.directory(pe::directory_import).rva);
        const pe::section* d = nullptr;
        for (const pe::section& s : img.sections)
            if (s.name == ".data") d = &s;
        REQUIRE_MESSAGE(d, "no .data section to build a resource tree in");
        data = d->raw_offset;
        data_rva = d->rva;
    }
};

// A resource tree written over the start of .data: type 2, name 4096, language 1033,
// four bytes of data; root_target replaces the root entry's subdirectory offset.
void write_resource_tree(bytes& b, const layout& l, uint32_t root_target = 0x80000018) {
    for (size_t dir : {0x00, 0x18, 0x30}) {
        std::memset(at(b, l.data + dir, 24), 0, 24);
        // Offset 14 counts the entries identified by number. The count of named entries at 12
        // stays zero from the memset.
        put16(b, l.data + dir + 14, 1);
    }
    // Each directory's one entry: its id, then a subdirectory (high bit) or data entry offset.
    const uint32_t entries[][2] = {{2, root_target}, {4096, 0x80000030}, {1033, 0x48}};
    for (size_t level = 0; level < 3; ++level) {
        // A directory's entry follows its 16-byte header. For level 1 the id 4096 goes to 0x28 and
        // 0x80000030 to 0x2c, which leads to the directory at 0x30. These offsets count from the
        // start of the tree, whereas the data entry below holds an RVA.
        put32(b, l.data + 0x18 * level + 16, entries[level][0]);
        put32(b, l.data + 0x18 * level + 20, entries[level][1]);
    }
    // The data entry: RVA, size, code page, reserved.
    put32(b, l.data + 0x48, l.data_rva + 0x58);
    put32(b, l.data + 0x4c, 4);
    put32(b, l.data + 0x50, 0);
    put32(b, l.data + 0x54, 0);
    std::memcpy(at(b, l.data + 0x58, 4), "BM\x01\x02", 4);
    // The resource directory must be pointed at the new tree, or the module's own resources, if it
    // has any, would be found instead.
    put32(b, l.directories + 8 * pe::directory_resource, l.data_rva);
    put32(b, l.directories + 8 * pe::directory_resource + 4, 0x5c);
}

}  // namespace

TEST_CASE("reader: damaged module files give an error, not a crash") {
    const pe::pe_file original = pe::load(original_path());
    const layout l(original);
    const bytes& file = original.file;
    // The export directory's field at 36 is the RVA of the name ordinal table, so the case that
    // uses it still has to convert it to a file offset.
    const uint32_t ordinals = get32(file, l.exports + 36);
    // The first import descriptor starts with the RVA of its lookup table. The case that damages a
    // lookup entry writes through it, so zero would leave it nothing to overwrite.
    const uint32_t first_thunk_rva = get32(file, l.imports);
    REQUIRE_MESSAGE(first_thunk_rva, "the module given imports nothing");

    const struct {
        const char* what;
        std::function<void(bytes&)> damage;
        const char* says = nullptr;  // where the error must say the damage is
    } cases[] = {
        {"empty file", [](bytes& b) { b.clear(); }},
        {"cut inside the DOS header", [](bytes& b) { b.resize(0x3e); }},
        {"cut inside the COFF header", [&](bytes& b) { b.resize(l.coff + 10); }},
        {"cut inside the section table", [&](bytes& b) { b.resize(l.sections + 60); }},
        {"cut inside the last section's data",
         [&](bytes& b) { b.resize(original.sections.back().raw_offset + original.sections.back().raw_size / 2); }},
        {"PE header offset past the end", [](bytes& b) { put32(b, 0x3c, 0xfffffff0); }},
        {"65535 sections", [&](bytes& b) { put16(b, l.coff + 2, 0xffff); }},
        {"optional header larger than the file", [&](bytes& b) { put16(b, l.coff + 16, 0xffff); }},
        {"2^32-1 data directories", [&](bytes& b) { put32(b, l.optional + 92, 0xffffffff); }},
        {"section data offset wraps around", [&](bytes& b) { put32(b, l.sections + 20, 0xffffff00); }},
        {"section ends past 4 GiB", [&](bytes& b) { put32(b, l.sections + 8, 0xfffff800); }},
        {"export directory in no section", [&](bytes& b) { put32(b, l.directories, 0x7fff0000); },
         "export directory: address 0x7FFF0000 lies in no section"},
        {"2^32-1 exported functions", [&](bytes& b) { put32(b, l.exports + 20, 0xffffffff); }},
        {"export name for a function that does not exist",
         [&](bytes& b) { put16(b, *original.file_offset(ordinals), 0x7fff); }},
        {"library name without its end",
         [&](bytes& b) {
             // The last four bytes the section maps, none of them NUL.
             const pe::section* s = original.section_at(get32(file, l.exports + 12));
             // Only bytes both stored in the file and mapped count, hence the smaller size. With
             // raw size 0x200 and mapped size 0x1a4, tail is the section's RVA plus 0x1a0.
             const uint32_t tail = s->rva + std::min(s->raw_size, s->mapped_size()) - 4;
             std::memset(at(b, *original.file_offset(tail), 4), 'x', 4);
             // The library name now starts at those four bytes, so a search for its NUL reaches
             // the section's end without finding one.
             put32(b, l.exports + 12, tail);
         }},
        {"import lookup entry pointing nowhere",
         [&](bytes& b) {
             // The high bit is clear, so the entry counts as the RVA of an imported name. With the
             // bit set it would be an import by ordinal, with no address to follow.
             put32(b, *original.file_offset(first_thunk_rva), 0x7ffffff0);
         },
         "import directory: "},
        {"relocation block of size 0",
         [&](bytes& b) { put32(b, *original.file_offset(original.directory(pe::directory_base_relocation).rva) + 4, 0); },
         "relocation directory: "},
        {"resource subdirectory that is its own parent",
         [&](bytes& b) { write_resource_tree(b, l, 0x80000000); }},
        {"resource data past its section",
         [&](bytes& b) {
             // The tree is written whole first, so that the size is the only thing wrong with it.
             write_resource_tree(b, l);
             put32(b, l.data + 0x4c, 0x7fffffff);
         },
         "resource directory: "},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        INFO("case ", i, ": ", std::string(cases[i].what));
        // Each case starts from a fresh copy, so damage does not add up from one case to the next.
        bytes copy = file;
        cases[i].damage(copy);
        CHECK_THROWS_AS(pe::parse(copy), pe::format_error);
        // A second parse of the same copy checks the message, which needs only to contain the
        // given text. Cases without one check just the exception's type.
        if (cases[i].says) CHECK_THROWS_WITH_AS(pe::parse(copy), doctest::Contains(cases[i].says), pe::format_error);
    }
}

TEST_CASE("reader: resource tree by type, name and language") {
    const pe::pe_file original = pe::load(original_path());
    bytes copy = original.file;
    const layout l(original);
    write_resource_tree(copy, l);

    const pe::pe_file img = pe::parse(copy);
    // Exactly one is required before resources[0] is read; a second would mean that the walk found
    // an entry the tree does not have.
    REQUIRE_MESSAGE(img.resources.size() == 1, "got ", img.resources.size(), " resources, expected 1");
    const pe::resource& r = img.resources[0];
    // The extra parentheses are needed because doctest cannot take apart an expression joined by
    // &&.
    CHECK_MESSAGE((r.type.id == 2 && r.name.id == 4096 && r.language.id == 1033), "got type ", r.type.id, " name ",
                  r.name.id, " language ", r.language.id, ", expected 2, 4096, 1033");
    CHECK(r.rva == l.data_rva + 0x58);
    // Comparing whole strings checks the length as well as the content: exactly four bytes, none
    // of them NUL.
    CHECK(std::string(r.bytes.begin(), r.bytes.end()) == "BM\x01\x02");
}

TEST_CASE("reader: the first headers tell a file that is no module from a damaged one") {
    const pe::pe_file original = pe::load(original_path());
    const layout l(original);
    const struct {
        const char* what;
        std::function<void(bytes&)> change;
        // The expected answers. A DOS header is 64 bytes, so 63 fail even mz. For pe, both bytes
        // of the optional header's magic must be present: a cut at optional + 1 fails and one at
        // optional + 2 passes.
        bool mz, pe;
    } cases[] = {
        {"the module itself", [](bytes&) {}, true, true},
        {"empty file", [](bytes& b) { b.clear(); }, false, false},
        {"no MZ", [](bytes& b) { b[0] = 'X'; }, false, false},
        {"DOS header cut short", [](bytes& b) { b.resize(63); }, false, false},
        {"PE header offset past the end", [](bytes& b) { put32(b, 0x3c, 0xfffffff0); }, true, false},
        {"no PE signature", [&](bytes& b) { put32(b, l.coff - 4, 0x4c45); }, true, false},
        {"cut before the optional header's magic", [&](bytes& b) { b.resize(l.optional + 1); }, true, false},
        {"cut just after it", [&](bytes& b) { b.resize(l.optional + 2); }, true, true},
    };
    for (const auto& c : cases) {
        INFO(c.what);
        bytes copy = original.file;
        c.change(copy);
        // Unlike parse in the damage cases, this must return for every copy, even the empty one;
        // an exception would fail the test.
        const pe::first_headers h = pe::read_first_headers(copy);
        CHECK(h.mz == c.mz);
        CHECK(h.pe == c.pe);
        if (h.pe) {
            CHECK(h.pe_offset == l.coff - 4);
            CHECK(h.machine == pe::machine_i386);
            CHECK(h.optional_magic == pe::optional_magic_pe32);
            CHECK(h.characteristics == original.characteristics);
        } else {
            // The machine must stay zero even where the COFF header is whole, as in the copy cut
            // inside the magic.
            CHECK(h.machine == 0);
        }
    }
}

TEST_CASE("reader: the optional header's fields and where the headers lie, as the file has them") {
    const pe::pe_file img = pe::load(original_path());
    const layout l(img);
    const ByteReader file(img.file);
    CHECK(img.pe_offset == l.coff - 4);
    CHECK(img.optional_header_offset() == l.optional);
    const struct {
        const char* what;
        uint32_t got;
        // The offset counts from the start of the optional header, and size is 2 or 4 bytes; got
        // is wide enough for both.
        size_t offset, size;
    } fields[] = {
        {"section alignment", img.section_alignment, 32, 4},
        {"file alignment", img.file_alignment, 36, 4},
        {"OS version major", img.os_version.major, 40, 2},
        {"OS version minor", img.os_version.minor, 42, 2},
        {"image version major", img.image_version.major, 44, 2},
        {"image version minor", img.image_version.minor, 46, 2},
        {"subsystem version major", img.subsystem_version.major, 48, 2},
        {"subsystem version minor", img.subsystem_version.minor, 50, 2},
        {"image size", img.image_size, 56, 4},
        {"headers size", img.headers_size, 60, 4},
        {"checksum", img.checksum, 64, 4},
        {"subsystem", img.subsystem, 68, 2},
        {"DLL characteristics", img.dll_characteristics, 70, 2},
    };
    for (const auto& f : fields) {
        INFO(f.what);
        CHECK(f.got == (f.size == 4 ? file.u32(l.optional + f.offset) : file.u16(l.optional + f.offset)));
    }
    // This ties the reported checksum offset to the field itself: the word found there must be the
    // checksum that was parsed.
    CHECK(file.u32(img.checksum_offset()) == img.checksum);
    // With no sections the loop below would check nothing and still pass.
    REQUIRE(!img.sections.empty());
    for (size_t i = 0; i < img.sections.size(); ++i) {
        const pe::section& s = img.sections[i];
        INFO("section ", s.name);
        // Section headers are 40 bytes each and must be kept in file order, so the third one lies
        // 80 bytes into the table.
        CHECK(s.header_offset == l.sections + 40 * i);
        // Only as many bytes as the parsed name has are compared, so the padding after a short
        // name in the header plays no part.
        CHECK(std::string(reinterpret_cast<const char*>(file.at(s.header_offset, s.name.size())), s.name.size()) == s.name);
        CHECK(file.u32(s.header_offset + 36) == s.characteristics);
    }
}

// Checks the built module files as the Windows loader and the host see them: what they
// export and import, where the two records lie and what they hold before the host
// touches them, and the loader flags. Each module's path comes as --module NAME=PATH, and
// every module given is checked against its folder's expectations.txt.
#include <doctest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "expectations.h"
#include "pe_image.h"
#include "test_modules.h"
#include "text_helpers.h"

namespace {

struct module_case {
    std::string name;  // the gauge's folder, as --module names it
    std::string file_name;
    std::string imports;  // as describe_imports writes them
    std::vector<std::string> read_only_texts;  // texts the module only reads, each ended by its NUL
};

// Each module's expectations, from its folder's expectations.txt.
module_case expected_of(const std::string& folder, const std::string& path) {
    const GaugeExpectations expected = gauge_expectations(folder);
    const auto texts = expected.find("read_only");
    return {folder, path.substr(path.find_last_of('/') + 1), expected_once(expected, folder, "imports"),
            texts == expected.end() ? std::vector<std::string>{} : texts->second};
}

std::string section_name(const pe::section* s) { return s ? s->name : "(none)"; }

// The section whose file data holds the byte at offset, or null.
const pe::section* section_of_file_offset(const pe::pe_file& img, size_t offset) {
    for (const pe::section& s : img.sections)
        if (offset >= s.raw_offset && offset < size_t(s.raw_offset) + s.raw_size) return &s;
    return nullptr;
}

// The gauge name and the readout's formats are never written: they belong in read-only data.
void check_read_only_texts(const module_case& m, const pe::pe_file& img) {
    for (const std::string& text : m.read_only_texts) {
        const std::string needle(text.c_str(), text.size() + 1);
        const auto found = std::search(img.file.begin(), img.file.end(), needle.begin(), needle.end());
        if (found == img.file.end()) {
            FAIL_CHECK("text \"", text, "\" not found in the file");
            continue;
        }
        const pe::section* s = section_of_file_offset(img, size_t(found - img.file.begin()));
        CHECK_MESSAGE((s && !s->writable() && !s->executable()), "text \"", text, "\" lies in section ",
                      section_name(s), ", expected read-only data");
    }
}

std::string describe_imports(const pe::pe_file& img) {
    std::string text;
    for (const pe::imported_dll& dll : img.imports) {
        std::string name = dll.name;
        // The loader matches DLL names without regard to case.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        text += (text.empty() ? "" : "; ") + name + ":";
        for (const pe::imported& entry : dll.entries)
            text += " " + (entry.name.empty() ? "#" + std::to_string(entry.ordinal) : entry.name);
    }
    return text;
}

// The section holding a pointer the module's data carries, as an absolute address.
const pe::section* section_of_address(const pe::pe_file& img, uint32_t address) {
    return address >= img.image_base ? img.section_at(address - img.image_base) : nullptr;
}

bool relocated(const pe::pe_file& img, uint32_t rva) {
    return std::find(img.relocations.begin(), img.relocations.end(), rva) != img.relocations.end();
}

void check_linkage(const pe::pe_file& img, uint32_t rva) {
    const std::vector<uint8_t> bytes = img.read(rva, 32);
    uint32_t word[9] = {};  // word[1] to word[8], numbered as the host's record
    for (int n = 1; n <= 8; ++n) std::memcpy(&word[n], &bytes[4 * (n - 1)], 4);

    CHECK_MESSAGE(word[1] == 0x13, "module ID: got ", hex(word[1]), ", expected 0x13");
    for (int n : {4, 5, 6, 8}) CHECK_MESSAGE(word[n] == 0, "Linkage word ", n, ": got ", hex(word[n]), ", expected 0");

    // The hooks and the gauge header are absolute addresses: they must point at code and
    // at writable data, and be adjusted when the loader moves the module.
    const struct {
        int n;
        const char* role;
        bool code;
    } pointers[] = {{2, "start hook", true}, {3, "stop hook", true}, {7, "gauge header", false}};
    for (const auto& p : pointers) {
        const pe::section* s = section_of_address(img, word[p.n]);
        CHECK_MESSAGE((s && (p.code ? s->executable() : s->writable() && !s->executable())), p.role, " at ",
                      hex(word[p.n]), " lies in section ", section_name(s), ", expected ",
                      p.code ? "code" : "writable data");
        CHECK_MESSAGE(relocated(img, rva + 4 * (p.n - 1)), p.role, " (Linkage word ", p.n,
                      ") has no base relocation");
    }
}

void check_import_table(const pe::pe_file& img, uint32_t rva) {
    const std::vector<uint8_t> bytes = img.read(rva, 16);
    const uint32_t expected[4] = {0x0F, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        uint32_t got;
        std::memcpy(&got, &bytes[4 * i], 4);
        CHECK_MESSAGE(got == expected[i], "ImportTable word ", i + 1, ": got ", hex(got), ", expected ",
                      hex(expected[i]));
    }
}

void check_module(const module_case& m, const pe::pe_file& img) {
    CHECK_MESSAGE(img.machine == pe::machine_i386, "machine: got ", hex(img.machine), ", expected 0x14c");
    CHECK_MESSAGE(img.magic == pe::optional_magic_pe32, "optional header magic: got ", hex(img.magic));
    const uint16_t dll = pe::file_dll | pe::file_executable_image;
    CHECK_MESSAGE((img.characteristics & dll) == dll, "characteristics ", hex(img.characteristics),
                  " lack DLL | EXECUTABLE_IMAGE");
    CHECK_MESSAGE(img.timestamp == 0, "COFF timestamp: got ", hex(img.timestamp), ", expected 0");

    const uint16_t loader_flags = pe::dll_nx_compat | pe::dll_dynamic_base;
    CHECK_MESSAGE((img.dll_characteristics & loader_flags) == loader_flags, "DllCharacteristics ",
                  hex(img.dll_characteristics), " lack NX_COMPAT | DYNAMIC_BASE");
    CHECK_MESSAGE(img.has_relocations(), "no base relocation directory: the module cannot be moved");
    CHECK_MESSAGE(!img.has_tls(), "TLS directory at ", hex(img.directory(pe::directory_tls).rva));

    for (const pe::section& s : img.sections) {
        CHECK_MESSAGE(!(s.writable() && s.executable()), "section ", s.name, " is writable and executable (",
                      hex(s.characteristics), ")");
        // The C runtime's start-up lists and thread-local data live in these.
        CHECK_MESSAGE((s.name != ".CRT" && s.name != ".tls"), "section ", s.name, " comes from the C runtime");
    }
    const pe::section* entry = img.section_at(img.entry_rva);
    CHECK_MESSAGE((img.entry_rva && entry && entry->executable()), "entry point ", hex(img.entry_rva),
                  " lies in section ", section_name(entry), ", expected code");

    const std::string library = img.export_name.value_or("(no export directory)");
    CHECK_MESSAGE(library == m.file_name, "library name: got ", library, ", expected ", m.file_name);
    CHECK_MESSAGE(img.export_timestamp == 0, "export timestamp: got ", hex(img.export_timestamp), ", expected 0");

    std::string names;
    for (const pe::exported& e : img.exports) names += (names.empty() ? "" : ", ") + e.name;
    CHECK_MESSAGE(names == "ImportTable, Linkage", "exports: got ", names, ", expected ImportTable, Linkage");
    for (const pe::exported& e : img.exports) {
        const pe::section* s = img.section_at(e.rva);
        CHECK_MESSAGE((s && s->writable() && !s->executable()), e.name, " at ", hex(e.rva), " lies in section ",
                      section_name(s), ", expected writable data");
        if (!s) continue;
        if (e.name == "Linkage") check_linkage(img, e.rva);
        if (e.name == "ImportTable") check_import_table(img, e.rva);
    }

    check_read_only_texts(m, img);
    // Nothing writes the resources; and a module that imports nothing carries no import
    // directory, not even its terminator.
    const pe::section* resources = img.section_at(img.directory(pe::directory_resource).rva);
    CHECK_MESSAGE((resources && !resources->writable() && !resources->executable()), "resources lie in section ",
                  section_name(resources), " (", hex(resources ? resources->characteristics : 0),
                  "), expected read-only data");
    if (m.imports.empty()) {
        const pe::data_directory imports = img.directory(pe::directory_import);
        CHECK_MESSAGE((imports.rva == 0 && imports.size == 0), "import directory at ", hex(imports.rva), ", size ",
                      hex(imports.size), ", expected none");
        for (const pe::section& s : img.sections)
            CHECK_MESSAGE(s.name != ".idata", "section .idata in a module that imports nothing");
    }
    CHECK_MESSAGE(describe_imports(img) == m.imports, "imports: got \"", describe_imports(img), "\", expected \"",
                  m.imports, "\"");
}

}  // namespace

TEST_CASE("module files: exports, imports, records and loader flags") {
    const std::vector<std::string> names = module_names();
    REQUIRE_MESSAGE(!names.empty(), "no --module NAME=PATH on the command line");
    for (const std::string& name : names) {
        const std::string path = module_path(name.c_str());
        INFO(path);
        const module_case m = expected_of(name, path);
        try {
            check_module(m, pe::load(path.c_str()));
        } catch (const pe::format_error& e) {
            FAIL_CHECK(path, ": ", std::string(e.what()));
        }
    }
}

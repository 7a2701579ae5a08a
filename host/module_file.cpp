// Part of the loaded module (see module_file.h).
#include "module_file.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "text_helpers.h"

namespace panelhost {
namespace {

// Where the loader would find a DLL: the module's own folder first, then the usual places.
std::string find_dll(const std::string& name, const std::string& module_folder) {
    // SearchPathA gets no default extension, so the import name is looked up exactly as the module
    // spells it.
    char found[MAX_PATH];
    // With a folder given, only that folder is searched; a copy of the DLL beside the module
    // therefore wins over one in the usual places.
    if (SearchPathA(module_folder.c_str(), name.c_str(), nullptr, sizeof found, found, nullptr)) return found;
    if (SearchPathA(nullptr, name.c_str(), nullptr, sizeof found, found, nullptr)) return found;
    return "";
}

// A DLL's export names, read from its file; cached, as every module imports the same few.
const std::vector<std::string>* export_names(const std::string& file) {
    // A std::map keeps its elements in place as others are added, so the pointers returned here
    // stay good across later calls. The key is the full path, not the bare DLL name.
    static std::map<std::string, std::vector<std::string>> cache;
    if (auto known = cache.find(file); known != cache.end()) return &known->second;
    // A failed read leaves nothing in the cache, so the next module that imports this DLL tries it
    // again.
    try {
        const pe::pe_file dll = pe::load_exports(file);
        std::vector<std::string> names;
        // Exports known by ordinal alone have no name and are left out.
        for (const pe::exported& e : dll.exports)
            if (!e.name.empty()) names.push_back(e.name);
        // read_module_file looks names up with binary_search, which needs this order.
        std::sort(names.begin(), names.end());
        return &(cache[file] = std::move(names));
    } catch (const std::exception&) {
        return nullptr;  // not a file this reader takes: the loader has the last word
    }
}

}  // namespace

// Nearly all tests are for a prefix, to cover the numbered releases: "MSVCR90.DLL" is lowered to
// "msvcr90.dll" and matches "msvcr". The answer does not reject a module by itself;
// read_module_file records it and uses it to word the reason for a DLL that is not found.
bool is_c_runtime(const std::string& dll) {
    const std::string n = lower(dll);
    return n.rfind("msvcr", 0) == 0 || n.rfind("msvcp", 0) == 0 || n.rfind("vcruntime", 0) == 0 ||
           n.rfind("ucrtbase", 0) == 0 || n.rfind("api-ms-win-crt-", 0) == 0 || n == "msvcrt.dll" ||
           n.rfind("libstdc++", 0) == 0 || n.rfind("libgcc", 0) == 0 || n.rfind("cygwin1", 0) == 0;
}

// Whole names are compared, without regard to case but with the extension: "USER32.dll" matches,
// "user32" does not.
bool is_system_dll(const std::string& dll) {
    static const char* const known[] = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "winmm.dll",
                                        "shell32.dll", "comctl32.dll", "comdlg32.dll", "ole32.dll", "oleaut32.dll",
                                        "version.dll", "ntdll.dll", "ddraw.dll", "dinput.dll", "dsound.dll"};
    const std::string n = lower(dll);
    return std::find(std::begin(known), std::end(known), n) != std::end(known);
}

// Checks run from the most basic to the most specific, so the reason given is the first thing
// wrong; the machine is not looked at until both signatures are there.
std::string module_file_problem(const std::vector<uint8_t>& b) {
    if (b.empty()) return "the file is empty";
    const pe::first_headers h = pe::read_first_headers(b);
    if (!h.mz) return "not a Windows module: no MZ header";
    if (!h.pe) return "not a Windows module: no PE header";
    // Both the machine and the optional header's magic must say 32-bit x86. An x64 DLL fails here
    // and is reported as machine 0x8664.
    if (h.machine != IMAGE_FILE_MACHINE_I386 || h.optional_magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        char text[96];
        snprintf(text, sizeof text, "not a 32-bit x86 module (machine 0x%x); gauges are 32-bit DLLs", h.machine);
        return text;
    }
    if (!(h.characteristics & IMAGE_FILE_DLL)) return "a program, not a DLL: gauges are DLLs";
    return "";
}

bool read_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    // The comma expression stores the reason and then yields false as the result.
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info)) return *error = "no such file", false;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return *error = "a folder, not a file", false;
    // The cast comes before the shift so that the high half is not lost: high 1 and low 0x40000000
    // give 0x140000000, which is 5 GiB.
    const uint64_t size = uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
    // Serves both limits. A file of 70000000 bytes is refused with that exact size; one that
    // measured 1000 bytes and grew past the limit while being read is "over 67108864 bytes".
    const auto too_large = [&](uint64_t at_least) {
        char text[128];
        snprintf(text, sizeof text, "%s%llu bytes, larger than any gauge module (panelhost reads at most %llu MiB)",
                 at_least > size ? "over " : "", static_cast<unsigned long long>(at_least),
                 static_cast<unsigned long long>(max_file_size >> 20));
        *error = text;
        return false;
    };
    if (size > max_file_size) return too_large(size);
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return *error = "cannot be read", false;
    bytes->clear();
    // The size is at most 64 MiB here, so it fits a 32-bit size_t.
    bytes->reserve(size_t(size));
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        // The file may have grown since its size was taken.
        if (bytes->size() + n > max_file_size) {
            fclose(f);
            return too_large(max_file_size);
        }
        bytes->insert(bytes->end(), chunk, chunk + n);
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart and has to be asked
    // before the file is closed.
    const bool failed = ferror(f);
    fclose(f);
    if (failed) return *error = "cannot be read", false;
    return true;
}

// Stops at the first problem. out is filled along the way, so after false it can hold part of a
// module and should not be used.
bool read_module_file(const std::string& path, ModuleFile* out, std::string* error) {
    auto fail = [&](const std::string& why) {
        *error = path + ": " + why;
        return false;
    };
    std::vector<uint8_t> bytes;
    std::string why;
    if (!read_file(path, &bytes, &why)) return fail(why);
    if (std::string problem = module_file_problem(bytes); !problem.empty()) return fail(problem);
    try {
        // bytes is moved from here, so the steps below read the parsed image.
        out->pe = pe::parse(std::move(bytes));
    } catch (const pe::format_error& e) {
        return fail(std::string("bad module: ") + e.what());
    }
    const pe::pe_file& img = out->pe;
    // Names must match in case as well; an RVA left at 0 means that the export was not seen, which
    // is tested at the end.
    for (const pe::exported& e : img.exports) {
        if (e.name == "Linkage") out->linkage_rva = e.rva;
        if (e.name == "ImportTable") out->import_table_rva = e.rva;
    }
    std::string folder = folder_of(path);
    // A bare file name has no folder part; its DLLs are then looked for in the current folder
    // first.
    if (folder.empty()) folder = ".";
    for (const pe::imported_dll& dll : img.imports) {
        ImportedDll d;
        d.name = dll.name;
        d.system = is_system_dll(dll.name);
        d.c_runtime = is_c_runtime(dll.name);
        d.found_at = find_dll(dll.name, folder);
        if (d.found_at.empty())
            return fail("imports " + dll.name + ", which is not installed" +
                        (d.c_runtime ? " (a C runtime: the gauge must carry none, or the user must install it)" : ""));
        // Asked by full path, so a DLL of the same name loaded from elsewhere does not answer for
        // this one. GetModuleHandleA adds no reference, so there is none to release.
        if (HMODULE in_process = GetModuleHandleA(d.found_at.c_str())) {
            // The same file is loaded here already (a system DLL the host uses): asked as
            // the loader will ask it, without reading the file.
            for (const pe::imported& fn : dll.entries)
                if (!fn.name.empty() && !GetProcAddress(in_process, fn.name.c_str())) d.missing.push_back(fn.name);
        } else if (const std::vector<std::string>* names = export_names(d.found_at)) {
            // Imports by ordinal have no name and are passed over. When the export names could not
            // be read, neither branch runs and missing stays empty, so the import is accepted.
            for (const pe::imported& fn : dll.entries)
                if (!fn.name.empty() && !std::binary_search(names->begin(), names->end(), fn.name)) d.missing.push_back(fn.name);
        }
        // One missing function is enough to refuse the module, and the first is named: "imports
        // abc.dll!Foo, which abc does not export".
        if (!d.missing.empty()) {
            std::string base = dll.name;
            if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
            return fail("imports " + dll.name + "!" + d.missing[0] + ", which " + base + " does not export");
        }
        out->imports.push_back(std::move(d));
    }
    // Tested after the imports, so a module with both problems is reported for its imports.
    if (!out->linkage_rva) return fail("not a gauge module: it exports no Linkage record");
    if (!out->import_table_rva) return fail("not a gauge module: it exports no ImportTable record");
    return true;
}

}  // namespace panelhost

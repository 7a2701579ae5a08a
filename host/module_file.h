// Part of the loaded module.
// Reads a module file before the loader is let near it: the headers, the exports, the
// imports and the resources, each bounded by the file, so that a wrong or damaged file
// gets a clear reason instead of whatever LoadLibrary or GetProcAddress make of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pe_image.h"

namespace panelhost {

// Empty when the bytes are a 32-bit x86 DLL image; otherwise a short reason.
std::string module_file_problem(const std::vector<uint8_t>& bytes);

// The largest file panelhost reads, far above any real gauge module (a few hundred KB)
// or panel bitmap, and small enough for a 32-bit process to hold twice.
constexpr uint64_t max_file_size = 64u << 20;

// Reads a whole file; false with a reason when it cannot, or when it is larger than
// max_file_size, which is known before a byte is read.
bool read_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

struct ImportedDll {
    std::string name;
    std::string found_at;  // the file the loader would take; empty when there is none
    bool system = false;   // part of Windows
    bool c_runtime = false;
    std::vector<std::string> missing;  // functions the DLL found does not export
};

struct ModuleFile {
    pe::pe_file pe;  // the parsed file
    uint32_t linkage_rva = 0, import_table_rva = 0;  // 0: not exported
    std::vector<ImportedDll> imports;
};

// Reads and checks a module file: a 32-bit DLL whose headers, exports, imports and
// resources parse within the file, and whose imports the loader can resolve. False
// with the one-line reason otherwise.
bool read_module_file(const std::string& path, ModuleFile* out, std::string* error);

// A DLL name a C runtime goes by (msvcrt, msvcr*, msvcp*, vcruntime*, ucrtbase, api-ms-win-crt-*).
bool is_c_runtime(const std::string& dll);
// A DLL that every Windows has.
bool is_system_dll(const std::string& dll);

}  // namespace panelhost

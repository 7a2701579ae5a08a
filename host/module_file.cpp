#include "module_file.h"

#include <windows.h>

#include <cstdio>

namespace panelhost {
namespace {

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

}  // namespace

std::string module_file_problem(const std::vector<uint8_t>& b) {
    if (b.empty()) return "the file is empty";
    if (b.size() < 64 || b[0] != 'M' || b[1] != 'Z') return "not a Windows module: no MZ header";
    const uint32_t pe = u32(b, 0x3C);
    if (pe > b.size() || b.size() - pe < 24 + 2 || u32(b, pe) != 0x00004550) return "not a Windows module: no PE header";
    const uint16_t machine = u16(b, pe + 4);
    const uint16_t characteristics = u16(b, pe + 22);
    const uint16_t optional_magic = u16(b, pe + 24);
    if (machine != IMAGE_FILE_MACHINE_I386 || optional_magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
        char text[96];
        snprintf(text, sizeof text, "not a 32-bit x86 module (machine 0x%x); gauges are 32-bit DLLs", machine);
        return text;
    }
    if (!(characteristics & IMAGE_FILE_DLL)) return "a program, not a DLL: gauges are DLLs";
    return "";
}

bool read_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return *error = "no such file", false;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return *error = "a folder, not a file", false;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return *error = "cannot be read", false;
    bytes->clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes->insert(bytes->end(), chunk, chunk + n);
        if (bytes->size() > (256u << 20)) {
            fclose(f);
            return *error = "larger than any gauge module (over 256 MB)", false;
        }
    }
    const bool failed = ferror(f);
    fclose(f);
    if (failed) return *error = "cannot be read", false;
    return true;
}

}  // namespace panelhost

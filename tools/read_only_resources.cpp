// Marks a linked module's resource section read-only and sets its header checksum again.
// GNU ld marks .rsrc writable in every image it writes, whatever its input says; nothing
// writes the resources, and Microsoft's linker maps them read-only.
//   read_only_resources LINKED.gau OUT.gau
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "pe_image.h"

namespace {

constexpr uint32_t scn_mem_write = 0x80000000;

// The image checksum as the loader computes it: the file's 16-bit words summed with the
// carries folded back, the checksum field itself left out, plus the file's length.
uint32_t image_checksum(const std::vector<uint8_t>& f, size_t checksum_at) {
    uint32_t sum = 0;
    for (size_t i = 0; i < f.size(); i += 2) {
        if (i == checksum_at || i == checksum_at + 2) continue;
        sum += f[i] | (i + 1 < f.size() ? f[i + 1] << 8 : 0);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return ((sum & 0xFFFF) + (sum >> 16)) + uint32_t(f.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: read_only_resources LINKED.gau OUT.gau\n");
        return 2;
    }
    pe::pe_file img;
    try {
        img = pe::load(argv[1]);
    } catch (const pe::format_error& e) {
        std::fprintf(stderr, "read_only_resources: %s is not a PE image: %s\n", argv[1], e.what());
        return 1;
    }
    std::vector<uint8_t>& f = img.file;
    bool found = false;
    for (const pe::section& s : img.sections) {
        if (s.name != ".rsrc") continue;
        const uint32_t flags = s.characteristics & ~scn_mem_write;
        std::memcpy(&f[s.header_offset + 36], &flags, 4);
        found = true;
    }
    if (!found) {
        std::fprintf(stderr, "read_only_resources: %s has no .rsrc section\n", argv[1]);
        return 1;
    }
    // The reader checked the optional header, and the checksum with it, against the file.
    const uint32_t checksum = image_checksum(f, img.checksum_offset());
    std::memcpy(&f[img.checksum_offset()], &checksum, 4);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    return out ? 0 : 1;
}

// Marks a linked module's resource section read-only and sets its header checksum again.
// GNU ld marks .rsrc writable in every image it writes, whatever its input says; nothing
// writes the resources, and Microsoft's linker maps them read-only.
//   read_only_resources LINKED.gau OUT.gau
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr uint32_t scn_mem_write = 0x80000000;

// Little-endian reads; at() on the last byte throws for a field past the file's end.
uint32_t u32(const std::vector<uint8_t>& f, size_t at) {
    uint32_t v;
    std::memcpy(&v, &f.at(at + 3) - 3, 4);
    return v;
}
uint16_t u16(const std::vector<uint8_t>& f, size_t at) {
    uint16_t v;
    std::memcpy(&v, &f.at(at + 1) - 1, 2);
    return v;
}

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
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        const size_t pe = u32(f, 0x3C);
        if (f.size() < 2 || f[0] != 'M' || f[1] != 'Z' || u32(f, pe) != 0x00004550) throw std::out_of_range("");
        const size_t sections = u16(f, pe + 6), optional_size = u16(f, pe + 20);
        const size_t optional = pe + 24, checksum_at = optional + 64;
        bool found = false;
        for (size_t s = 0; s < sections; ++s) {
            const size_t header = optional + optional_size + 40 * s;
            if (std::memcmp(&f.at(header + 7) - 7, ".rsrc\0\0\0", 8) != 0) continue;
            const uint32_t flags = u32(f, header + 36) & ~scn_mem_write;
            std::memcpy(&f[header + 36], &flags, 4);
            found = true;
        }
        if (!found) {
            std::fprintf(stderr, "read_only_resources: %s has no .rsrc section\n", argv[1]);
            return 1;
        }
        const uint32_t checksum = image_checksum(f, checksum_at);
        std::memcpy(&f.at(checksum_at + 3) - 3, &checksum, 4);
    } catch (const std::out_of_range&) {
        std::fprintf(stderr, "read_only_resources: %s is not a PE image\n", argv[1]);
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    return out ? 0 : 1;
}

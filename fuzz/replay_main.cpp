// Runs a fuzz harness without libFuzzer, so that it can be an ordinary test: replays
// the files and folders named (a corpus, or a crash libFuzzer kept), then feeds it
// -runs=N pseudo-random inputs drawn from seed S, given as libFuzzer's -seed=S (1000000
// inputs from seed 1 when no file is named).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"

namespace {

unsigned long replay_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

unsigned long replay(const std::filesystem::path& path) {
    if (!std::filesystem::is_directory(path)) return replay_file(path);
    unsigned long count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
        if (entry.is_regular_file()) count += replay_file(entry.path());
    return count;
}

uint64_t splitmix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
}

}  // namespace

int main(int argc, char** argv) {
    long runs = -1;
    uint64_t seed = 1;
    unsigned long replayed = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-runs=", 6) == 0) runs = std::atol(argv[i] + 6);
        else if (std::strncmp(argv[i], "-seed=", 6) == 0) seed = std::strtoull(argv[i] + 6, nullptr, 10);
        else replayed += replay(argv[i]);
    }
    if (runs < 0) runs = replayed > 0 ? 0 : 1000000;

    uint64_t state = seed;
    uint8_t bytes[96];
    for (long run = 0; run < runs; ++run) {
        const size_t size = splitmix64(state) % (sizeof bytes + 1);
        for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(splitmix64(state));
        LLVMFuzzerTestOneInput(bytes, size);
    }
    std::printf("%lu files replayed, %ld pseudo-random inputs from seed %llu\n", replayed, runs,
                (unsigned long long)seed);
    fuzz_report_outcomes();
    return 0;
}

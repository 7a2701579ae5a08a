// Little-endian fields of a buffer of bytes, each read checked against the buffer. The
// one rule past the end: a field that does not lie wholly within the bytes throws
// std::out_of_range, and nothing outside them is read. Readers of untrusted formats
// check the lengths the format gives first and word their own errors; this is the floor
// under those checks, so that a slip in one shows as an error rather than a stray read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

class ByteReader {
public:
    ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    ByteReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    // It keeps no copy: a temporary's bytes would be gone before the first read.
    ByteReader(std::vector<uint8_t>&&) = delete;
    ByteReader(const uint8_t* data, size_t size) : bytes_(data, size) {}

    size_t size() const { return bytes_.size(); }
    // Whether count bytes at offset lie within the buffer, for any offset and count.
    bool holds(uint64_t offset, uint64_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    // The count bytes at offset; throws std::out_of_range unless they lie within the buffer.
    const uint8_t* at(uint64_t offset, uint64_t count) const {
        if (!holds(offset, count))
            throw std::out_of_range(std::to_string(count) + " bytes at offset " + std::to_string(offset) +
                                    " run past the end of " + std::to_string(bytes_.size()) + " bytes");
        return bytes_.data() + offset;
    }
    uint8_t u8(uint64_t offset) const { return *at(offset, 1); }
    uint16_t u16(uint64_t offset) const {
        const uint8_t* p = at(offset, 2);
        return uint16_t(p[0] | p[1] << 8);
    }
    uint32_t u32(uint64_t offset) const {
        const uint8_t* p = at(offset, 4);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int32_t i32(uint64_t offset) const { return int32_t(u32(offset)); }

private:
    std::span<const uint8_t> bytes_;
};

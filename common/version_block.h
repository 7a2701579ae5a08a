// The one reader of version resources: a tree of blocks, each a length, a value length,
// a type, a UTF-16 key, then the value and the children, all on 32-bit boundaries.
// Every length is checked against its parent; a block that breaks them is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VersionBlock {
    std::string key;  // characters past 0x7f read as '?'
    std::vector<uint8_t> value;
    bool text = false;  // the value is UTF-16 text
    std::vector<VersionBlock> children;
};

// Parses the block at the start of bytes; false with a reason in *error when malformed.
bool parse_version_block(const uint8_t* bytes, size_t size, VersionBlock* out, std::string* error);

// A text value, narrowed as the keys are, without its closing nulls.
std::string version_text(const VersionBlock& block);

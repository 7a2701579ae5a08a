// A PNG encoder of our own for the stand-in's pictures. A picture of at most 256
// colours (as every gauge picture is: 8-bit bitmaps and a few text colours) is written
// with a palette, any other as 8-bit RGB; rows are not filtered, and the data is
// deflated with the fixed Huffman codes and a simple greedy match search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace panelhost {

// pixels: width x height values 0x00RRGGBB, top row first.
std::vector<uint8_t> encode_png(int width, int height, const std::vector<uint32_t>& pixels);

// zlib stream (RFC 1950) of the data, deflated (RFC 1951) with fixed codes.
std::vector<uint8_t> zlib_compress(const std::vector<uint8_t>& data);

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t adler32(const uint8_t* data, size_t size);

}  // namespace panelhost

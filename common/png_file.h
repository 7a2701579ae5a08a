// The one PNG writer of the project: the host stand-in's pictures and the artwork
// generator's previews go through it. Pixels are 0x00RRGGBB, top row first; the file
// is 8-bit RGB, written by stb_image_write.
#pragma once

#include <cstdint>
#include <vector>

std::vector<uint8_t> png_file(int width, int height, const std::vector<uint32_t>& pixels);

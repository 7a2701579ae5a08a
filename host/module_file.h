// Checks that a file is a 32-bit x86 Windows DLL before the loader is let near it, so
// that a wrong file gets a clear reason instead of whatever LoadLibrary makes of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace panelhost {

// Empty when the bytes are a 32-bit x86 DLL image; otherwise a short reason.
std::string module_file_problem(const std::vector<uint8_t>& bytes);

// Reads a whole file; false with a reason when it cannot.
bool read_file(const std::string& path, std::vector<uint8_t>* bytes, std::string* error);

}  // namespace panelhost

// Faces that come with panelhost: font files lying beside panelhost.exe, as the package
// ships them, so that a machine without them installed still draws the readout in them.
#pragma once

#include <string>
#include <vector>

namespace panelhost {

// Loads the known font files found beside the program for this process only (nothing is
// installed); called once, before any face is looked up. Returns a line for each file
// that is there but could not be loaded; a file that is not there is no fault.
std::vector<std::string> load_fonts_beside_program();

}  // namespace panelhost

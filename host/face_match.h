// The face to draw in when a gauge asks for one that is not installed: the answer
// fontconfig's fc-match gives on a Debian system, chosen among the faces GDI offers.
// Under Wine the program cannot ask fontconfig itself, so its rules are kept here: a face
// with a metric-compatible stand-in gets that, any other goes to its generic family
// (serif, monospace, or sans-serif for a name fontconfig does not know) and takes the
// first installed face of that family's preference list.
#pragma once

#include <string>
#include <vector>

namespace panelhost {

// Empty when no face of the family is installed.
std::string nearest_face(const std::string& asked, const std::vector<std::string>& installed);

}  // namespace panelhost

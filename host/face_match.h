// Drawing.
// The face to draw in when a gauge asks for one that is not installed. The rule is our
// own and looks only at the names of the installed faces, so a machine with the same faces
// gets the same answer, whatever order GDI lists them in:
//   1. a metric-compatible stand-in for the asked face (Arial and Helvetica: Liberation
//      Sans, Arimo, Nimbus Sans...; Times New Roman and Times: Liberation Serif, Tinos,
//      Nimbus Roman...; Courier New and Courier: Liberation Mono, Cousine, Nimbus Mono
//      PS...), the first installed in the table's order;
//   2. the first installed face of the preference list of the asked face's generic family
//      (serif, monospace or sans; by a table of well-known names and words in the name
//      such as "Serif" or "Mono"; a name we do not know counts as sans);
//   3. any other installed face known to be of that family, the first in alphabetical order;
//   4. steps 2 and 3 for the other families, in the order sans, serif, monospace;
//   5. any other installed face, the first in alphabetical order.
// Steps 2 to 5 never answer a segmented face (DSEG7, DSEG14...), a symbol face (Symbol,
// Wingdings, D050000L...) or a vertical face ("@..."): their letters are not text.
// Letter case does not matter.
#pragma once

#include <string>
#include <vector>

namespace panelhost {

enum class FaceFamily { sans, serif, monospace };

// Empty when no face but segmented, symbol and vertical ones is installed: GDI's default.
std::string nearest_face(const std::string& asked, const std::vector<std::string>& installed);

// The generic family a face's name belongs to (sans for a name we do not know).
FaceFamily face_family(const std::string& face);
// False for segmented, symbol and vertical faces.
bool text_face(const std::string& face);

}  // namespace panelhost

// The nearest face among the faces GDI offers on this machine, under Wine. Which faces
// those are varies, so only what holds on every machine make has run on is checked: the
// answer is installed and not segmented, of the asked face's family where one is installed,
// and Liberation (which make installs) for the faces it is metric-compatible with.
#include <doctest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "face_match.h"

using namespace panelhost;

namespace {

int CALLBACK add_family(const LOGFONTA* font, const TEXTMETRICA*, DWORD, LPARAM names) {
    reinterpret_cast<std::vector<std::string>*>(names)->push_back(font->lfFaceName);
    return 1;
}

std::vector<std::string> gdi_faces() {
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTA all{};
    all.lfCharSet = DEFAULT_CHARSET;
    std::vector<std::string> names;
    EnumFontFamiliesExA(dc, &all, add_family, reinterpret_cast<LPARAM>(&names), 0);
    DeleteDC(dc);
    return names;
}

}  // namespace

TEST_CASE("among this machine's faces: an installed text face of the asked family") {
    const std::vector<std::string> faces = gdi_faces();
    REQUIRE_MESSAGE(!faces.empty(), "GDI lists no faces");
    auto installed = [&](const std::string& face) { return std::find(faces.begin(), faces.end(), face) != faces.end(); };
    auto family_installed = [&](FaceFamily family) {
        return std::any_of(faces.begin(), faces.end(), [&](const std::string& f) { return text_face(f) && face_family(f) == family; });
    };
    for (const char* asked : {"Verdana", "Tahoma", "MS Sans Serif", "Comic Sans MS", "Georgia", "Garamond", "Palatino",
                              "MS Serif", "Consolas", "Lucida Console", "Fixedsys", "Quartz", "No Such Face"}) {
        const std::string got = nearest_face(asked, faces);
        INFO("asked for '" << asked << "', got '" << got << "'");
        CHECK(installed(got));
        CHECK(text_face(got));
        if (family_installed(face_family(asked))) CHECK(face_family(got) == face_family(asked));
    }
    for (auto [asked, expected] : {std::pair{"Arial", "Liberation Sans"}, {"Helvetica", "Liberation Sans"},
                                   {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"}}) {
        INFO("asked for '" << asked << "'");
        CHECK(nearest_face(asked, faces) == expected);
    }
}

#include "face_match.h"

#include <algorithm>

#include "text_helpers.h"

namespace panelhost {
namespace {

struct Alias {
    const char* asked;
    std::vector<const char*> faces;
};

// fontconfig's metric aliases (30-metric-aliases.conf): same widths, other letters.
const Alias metric_aliases[] = {
    {"arial", {"Liberation Sans", "Arimo", "Albany", "Albany AMT"}},
    {"helvetica", {"Liberation Sans", "Arimo", "Albany", "Albany AMT"}},
    {"times new roman", {"Liberation Serif", "Tinos", "Thorndale", "Thorndale AMT"}},
    {"times", {"Liberation Serif", "Tinos", "Thorndale", "Thorndale AMT"}},
    {"courier new", {"Liberation Mono", "Cousine", "Cumberland", "Cumberland AMT"}},
    {"courier", {"Liberation Mono", "Cousine", "Cumberland", "Cumberland AMT"}},
    {"arial narrow", {"Liberation Sans Narrow"}},
};

// Its generic families (45-latin.conf) for the faces a Windows panel is likely to name.
const char* const serif_faces[] = {"georgia", "garamond", "palatino", "palatino linotype", "book antiqua",
                                   "bookman old style", "century schoolbook", "cambria", "constantia",
                                   "ms serif", "baskerville", "new york", "bitstream vera serif", "dejavu serif"};
const char* const mono_faces[] = {"consolas", "andale mono", "fixedsys", "terminal",
                                  "bitstream vera sans mono", "dejavu sans mono"};

// The first installed of each family's preferred faces (60-latin.conf).
const std::vector<const char*> sans_preferred = {"DejaVu Sans", "Bitstream Vera Sans", "Verdana", "Arial",
                                                 "Liberation Sans", "Tahoma", "MS Sans Serif"};
const std::vector<const char*> serif_preferred = {"DejaVu Serif", "Bitstream Vera Serif", "Times New Roman",
                                                  "Liberation Serif", "Georgia"};
const std::vector<const char*> mono_preferred = {"DejaVu Sans Mono", "Bitstream Vera Sans Mono", "Courier New",
                                                 "Liberation Mono", "Consolas"};

bool listed(const std::string& name, const char* const* begin, const char* const* end) {
    return std::find(begin, end, name) != end;
}

}  // namespace

std::string nearest_face(const std::string& asked, const std::vector<std::string>& installed) {
    auto first_installed = [&](const std::vector<const char*>& faces) -> std::string {
        for (const char* face : faces)
            for (const std::string& have : installed)
                if (lower(have) == lower(face)) return have;
        return {};
    };
    const std::string name = lower(asked);
    for (const Alias& alias : metric_aliases)
        if (name == alias.asked)
            if (std::string face = first_installed(alias.faces); !face.empty()) return face;
    const bool mono = listed(name, std::begin(mono_faces), std::end(mono_faces)) || name.find("mono") != std::string::npos ||
                      name.find("courier") != std::string::npos;
    const bool serif = !mono && (listed(name, std::begin(serif_faces), std::end(serif_faces)) || name.find("times") != std::string::npos ||
                                 (name.find("serif") != std::string::npos && name.find("sans") == std::string::npos));
    return first_installed(mono ? mono_preferred : serif ? serif_preferred : sans_preferred);
}

}  // namespace panelhost

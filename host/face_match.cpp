// Drawing (see face_match.h).
#include "face_match.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>

#include "text_helpers.h"

namespace panelhost {
namespace {

// Matches case exactly, and the words passed in are lower case, so the name must have gone through
// lower() first.
bool has(const std::string& name, const char* word) { return name.find(word) != std::string::npos; }

// Compares whole names, so a listed "times" does not match "times new roman"; each variant needs
// its own entry.
template <size_t N>
bool listed(const std::string& name, const char* const (&names)[N]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The asked names must be lower case, since nearest_face compares them with a lowered name as they
// stand. The faces may be in any case and stand in order of preference.
struct StandIns {
    std::vector<const char*> asked, faces;
};

// Same advance widths, other letters: Liberation and Croscore first (Liberation is what
// make installs), then URW's clones of the PostScript faces, TeX Gyre's and GNU FreeFont's.
const StandIns metric_compatible[] = {
    {{"arial", "helvetica"}, {"Liberation Sans", "Arimo", "Nimbus Sans", "Nimbus Sans L", "TeX Gyre Heros", "FreeSans"}},
    {{"arial narrow", "helvetica narrow"}, {"Liberation Sans Narrow", "Nimbus Sans Narrow", "TeX Gyre Heros Cn"}},
    {{"times new roman", "times"}, {"Liberation Serif", "Tinos", "Nimbus Roman", "Nimbus Roman No9 L", "TeX Gyre Termes", "FreeSerif"}},
    {{"courier new", "courier"}, {"Liberation Mono", "Cousine", "Nimbus Mono PS", "Nimbus Mono L", "TeX Gyre Cursor", "FreeMono"}},
    {{"calibri"}, {"Carlito"}},
    {{"cambria"}, {"Caladea"}},
    {{"palatino", "palatino linotype", "book antiqua"}, {"P052", "URW Palladio L", "TeX Gyre Pagella"}},
    {{"bookman", "bookman old style", "itc bookman"}, {"URW Bookman", "URW Bookman L", "TeX Gyre Bonum"}},
    {{"century schoolbook", "new century schoolbook"}, {"C059", "Century Schoolbook L", "TeX Gyre Schola"}},
    {{"avant garde", "itc avant garde gothic"}, {"URW Gothic", "URW Gothic L", "TeX Gyre Adventor"}},
    {{"zapf chancery", "itc zapf chancery"}, {"Z003", "URW Chancery L", "TeX Gyre Chorus"}},
    {{"symbol"}, {"Standard Symbols PS", "Standard Symbols L"}},
    {{"zapf dingbats", "itc zapf dingbats", "zapfdingbats"}, {"D050000L", "Dingbats"}},
};

// Well-known faces whose names do not say their family; the words below cover the rest.
const char* const serif_names[] = {"times new roman", "times", "georgia", "garamond", "palatino", "palatino linotype",
                                   "book antiqua", "bookman", "bookman old style", "urw bookman", "century schoolbook",
                                   "new century schoolbook", "century", "c059", "p052", "cambria", "caladea", "constantia",
                                   "baskerville", "new york", "bodoni", "didot", "perpetua", "rockwell", "charter",
                                   "bitstream charter", "gentium", "tinos", "nimbus roman", "nimbus roman no9 l", "tex gyre termes",
                                   "tex gyre pagella", "tex gyre bonum", "tex gyre schola", "goudy old style", "sylfaen"};
// Needed for names without one of the words that known_family looks for: "consolas", for one, does
// not contain "console".
const char* const mono_names[] = {"consolas", "lucida console", "andale mono", "monaco", "menlo", "fixedsys", "terminal",
                                  "inconsolata", "source code pro", "fira code", "hack", "cousine", "letter gothic",
                                  "tex gyre cursor"};
// An unlisted face is still treated as sans when it is the one asked for. As an installed face it
// would be of unknown family, though, and of_family would pass it over, so the list matters for
// candidates.
const char* const sans_names[] = {"arial", "helvetica", "verdana", "tahoma", "trebuchet ms", "calibri", "carlito", "candara",
                                  "corbel", "segoe ui", "franklin gothic", "futura", "gill sans", "optima", "frutiger", "univers",
                                  "avant garde", "urw gothic", "century gothic", "arimo", "roboto", "ubuntu", "cantarell",
                                  "lato", "tex gyre heros", "tex gyre adventor"};

// For names that the words in text_face miss, such as "wingdings" and "marlett".
const char* const symbol_names[] = {"symbol", "standard symbols ps", "standard symbols l", "d050000l", "dingbats",
                                    "zapf dingbats", "wingdings", "wingdings 2", "wingdings 3", "webdings", "marlett",
                                    "opensymbol", "mt extra"};
const char* const segmented_names[] = {"ds-digital", "digital-7", "lcd", "lcdmono", "lcdmono2"};

// The first installed of these is step 2's answer for each family.
const std::vector<const char*> sans_preferred = {"DejaVu Sans", "Bitstream Vera Sans", "Verdana", "Tahoma", "Noto Sans",
                                                 "Arial", "Helvetica", "Liberation Sans", "Arimo", "Nimbus Sans", "FreeSans",
                                                 "MS Sans Serif"};
// In the preferred lists the order is the ranking, while case is free because first_of lowers both
// sides.
const std::vector<const char*> serif_preferred = {"DejaVu Serif", "Bitstream Vera Serif", "Times New Roman", "Georgia",
                                                  "Noto Serif", "Liberation Serif", "Tinos", "Nimbus Roman", "FreeSerif"};
const std::vector<const char*> mono_preferred = {"DejaVu Sans Mono", "Bitstream Vera Sans Mono", "Consolas", "Courier New",
                                                 "Noto Sans Mono", "Liberation Mono", "Cousine", "Nimbus Mono PS", "FreeMono"};

// The family the name shows, if it shows one. "Mono" before "Serif" before "Sans":
// DejaVu Sans Mono is monospace, MS Sans Serif is sans, Noto Serif Display serif.
std::optional<FaceFamily> known_family(const std::string& name) {
    // The monospace test has to come first, because such names often carry "sans" or "serif" too.
    if (listed(name, mono_names) || has(name, "mono") || has(name, "courier") || has(name, "typewriter") ||
        has(name, "console"))
        return FaceFamily::monospace;
    if (listed(name, serif_names) || ((has(name, "serif") || has(name, "roman")) && !has(name, "sans")))
        return FaceFamily::serif;
    if (listed(name, sans_names) || has(name, "sans") || has(name, "grotesk")) return FaceFamily::sans;
    // Kept apart from sans on purpose: face_family turns it into sans, while of_family skips such
    // a face when it looks for a member of a family.
    return std::nullopt;
}

const std::vector<const char*>& preferred(FaceFamily family) {
    return family == FaceFamily::serif ? serif_preferred : family == FaceFamily::monospace ? mono_preferred : sans_preferred;
}

}  // namespace

FaceFamily face_family(const std::string& face) { return known_family(lower(face)).value_or(FaceFamily::sans); }

// Tells whether a face can serve for ordinary text. It looks at the name alone, and an empty name
// is refused.
bool text_face(const std::string& face) {
    const std::string name = lower(face);
    // The rfind from position 0 is a test for a prefix, so "dseg" counts only at the start of the
    // name.
    const bool segmented = name.rfind("dseg", 0) == 0 || has(name, "segment") || listed(name, segmented_names);
    const bool symbols = listed(name, symbol_names) || has(name, "symbol") || has(name, "dingbat") || has(name, "emoji") ||
                         has(name, "math") || has(name, "music");
    // Windows puts "@" before the names of faces turned for vertical writing. The test for an
    // empty name has to come before name[0].
    return !name.empty() && name[0] != '@' && !segmented && !symbols;
}

std::string nearest_face(const std::string& asked, const std::vector<std::string>& installed) {
    // Sorted, so that neither GDI's order nor a name listed twice in two spellings changes the answer.
    std::vector<std::string> faces = installed;
    // Ignores case first, then breaks ties by the exact spelling, so "Arial" comes before "arial"
    // whatever order they arrived in.
    std::sort(faces.begin(), faces.end(), [](const std::string& a, const std::string& b) {
        const std::string la = lower(a), lb = lower(b);
        return la != lb ? la < lb : a < b;
    });
    // The wanted list is the outer loop, so its ranking beats the alphabet: with Arimo and
    // Liberation Sans both installed, Arial gets Liberation Sans. The result is the installed
    // spelling, not the one in the table.
    auto first_of = [](const std::vector<const char*>& wanted, const std::vector<std::string>& among) -> std::string {
        for (const char* face : wanted)
            for (const std::string& have : among)
                if (lower(have) == lower(face)) return have;
        return {};
    };
    const std::string name = lower(asked);
    for (const StandIns& s : metric_compatible)
        if (std::find(s.asked.begin(), s.asked.end(), name) != s.asked.end())
            if (std::string face = first_of(s.faces, faces); !face.empty()) return face;

    std::vector<std::string> text;
    // Copying keeps the sorted order, which the later picks of a first match rely on.
    std::copy_if(faces.begin(), faces.end(), std::back_inserter(text), text_face);
    // Takes the best of the preferred list, or else the alphabetically first face whose name shows
    // the family. An empty string means that there is none.
    auto of_family = [&](FaceFamily family) -> std::string {
        if (std::string face = first_of(preferred(family), text); !face.empty()) return face;
        for (const std::string& have : text)
            if (known_family(lower(have)) == family) return have;
        return {};
    };
    const FaceFamily own = face_family(asked);
    if (std::string face = of_family(own); !face.empty()) return face;
    // The asked face's own family has just failed, so it is skipped; a serif request goes on to
    // sans and then monospace.
    for (FaceFamily other : {FaceFamily::sans, FaceFamily::serif, FaceFamily::monospace})
        if (other != own)
            if (std::string face = of_family(other); !face.empty()) return face;
    // Reached when no installed text face shows a family by its name. The result is empty only if
    // there is no text face at all.
    return text.empty() ? std::string() : text.front();
}

}  // namespace panelhost

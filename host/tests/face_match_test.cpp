// The face drawn for a missing one, on fixed lists of installed faces: what a minimal
// Debian has after make, a machine with URW's, DejaVu and Noto faces too, lists without a
// metric-compatible face or without a face of the asked family, and no faces at all.
#include <doctest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "face_match.h"

using namespace panelhost;

namespace {

// Cuts at each ';' and drops empty pieces, so a list may end in ';' as dseg does, and an empty
// string gives no names.
std::vector<std::string> split(const std::string& names) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < names.size()) {
        // After the last ';' find gives npos, and the min brings that down to the string's size so
        // that the last name is kept. For "Liberation Mono;Wingdings" end is 15, then 25; at then
        // becomes 26 and the loop stops.
        const size_t end = std::min(names.find(';', at), names.size());
        if (end > at) out.push_back(names.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// The segmented faces, shared by several lists. It is a std::string so that a literal can be
// joined to it with +, and it must stand above the lists that use it, because these objects are
// initialised in the order they are written. No case expects one of these faces.
const std::string dseg =
    "DSEG Weather;DSEG14 Classic;DSEG14 Classic Mini;DSEG14 Modern;DSEG14 Modern Mini;DSEG7 7SEGGCHAN;"
    "DSEG7 7SEGGCHAN MINI;DSEG7 Classic;DSEG7 Classic Mini;DSEG7 Modern;DSEG7 Modern Mini;";
// What GDI lists under Wine after make on a fresh Debian: fonts-liberation2 and fonts-dseg.
const std::vector<std::string> minimal = split("Liberation Mono;Liberation Sans;Liberation Serif;" + dseg);
// GDI's list on a machine that also has fonts-urw-base35, fonts-dejavu and fonts-noto-core.
const std::vector<std::string> rich = split(
    "C059;D050000L;DSEG Weather;DSEG14 Classic;DSEG14 Classic Mini;DSEG14 Modern;DSEG14 Modern Mini;"
    "DSEG7 7SEGGCHAN;DSEG7 7SEGGCHAN MINI;DSEG7 Classic;DSEG7 Classic Mini;DSEG7 Modern;"
    "DSEG7 Modern Mini;DejaVu Math TeX Gyre;DejaVu Sans;DejaVu Sans Condensed;DejaVu Sans Light;"
    "DejaVu Sans Mono;DejaVu Serif;DejaVu Serif Condensed;Liberation Mono;Liberation Sans;"
    "Liberation Serif;Nimbus Mono PS;Nimbus Roman;Nimbus Sans;Nimbus Sans Narrow;Noto Kufi Arabic;"
    "Noto Looped Lao Bold;Noto Looped Lao Regular;Noto Looped Thai Bold;Noto Looped Thai Regular;"
    "Noto Music;Noto Naskh Arabic;Noto Nastaliq Urdu;Noto Rashi Hebrew;Noto Sans;Noto Sans Adlam;"
    "Noto Sans Adlam Unjoined;Noto Sans AnatoHiero;Noto Sans Arabic;Noto Sans Armenian;Noto Sans Avestan;"
    "Noto Sans Balinese;Noto Sans Bamum;Noto Sans Bassa Vah;Noto Sans Batak;Noto Sans Bengali;"
    "Noto Sans Bhaiksuki;Noto Sans Brahmi;Noto Sans Buginese;Noto Sans Buhid;Noto Sans CanAborig;"
    "Noto Sans Carian;Noto Sans CaucAlban;Noto Sans Chakma;Noto Sans Cham;Noto Sans Cherokee;"
    "Noto Sans Coptic;Noto Sans Cuneiform;Noto Sans Cypriot;Noto Sans Deseret;Noto Sans Devanagari;"
    "Noto Sans Display;Noto Sans Duployan;Noto Sans EgyptHiero;Noto Sans Elbasan;Noto Sans Elymaic;"
    "Noto Sans Ethiopic;Noto Sans Georgian;Noto Sans Glagolitic;Noto Sans Gothic;Noto Sans Grantha;"
    "Noto Sans Gujarati;Noto Sans Gunjala Gondi;Noto Sans Gurmukhi;Noto Sans Hanifi Rohingya;"
    "Noto Sans Hanunoo;Noto Sans Hatran;Noto Sans Hebrew;Noto Sans ImpAramaic;"
    "Noto Sans Indic Siyaq Numbers;Noto Sans InsPahlavi;Noto Sans InsParthi;Noto Sans Javanese;"
    "Noto Sans Kaithi;Noto Sans Kannada;Noto Sans Kayah Li;Noto Sans Kharoshthi;Noto Sans Khmer;"
    "Noto Sans Khojki;Noto Sans Khudawadi;Noto Sans Lao;Noto Sans Lepcha;Noto Sans Limbu;"
    "Noto Sans Linear A;Noto Sans Linear B;Noto Sans Lisu;Noto Sans Lycian;Noto Sans Lydian;"
    "Noto Sans Mahajani;Noto Sans Malayalam;Noto Sans Mandaic;Noto Sans Manichaean;Noto Sans Marchen;"
    "Noto Sans Masaram Gondi;Noto Sans Math;Noto Sans Mayan Numerals;Noto Sans Medefaidrin;"
    "Noto Sans MeeteiMayek;Noto Sans Mende Kikakui;Noto Sans Meroitic;Noto Sans Miao;Noto Sans Modi;"
    "Noto Sans Mongolian;Noto Sans Mro;Noto Sans Multani;Noto Sans Myanmar;Noto Sans NKo;"
    "Noto Sans Nabataean;Noto Sans NewTaiLue;Noto Sans Newa;Noto Sans Nushu;Noto Sans Ogham;"
    "Noto Sans Ol Chiki;Noto Sans Old Italic;Noto Sans Old Permic;Noto Sans Old Turkic;Noto Sans OldHung;"
    "Noto Sans OldNorArab;Noto Sans OldPersian;Noto Sans OldSogdian;Noto Sans OldSouArab;Noto Sans Oriya;"
    "Noto Sans Osage;Noto Sans Osmanya;Noto Sans Pahawh Hmong;Noto Sans Palmyrene;Noto Sans PauCinHau;"
    "Noto Sans PhagsPa;Noto Sans Phoenician;Noto Sans PsaPahlavi;Noto Sans Rejang;Noto Sans Runic;"
    "Noto Sans Samaritan;Noto Sans Saurashtra;Noto Sans Sharada;Noto Sans Shavian;Noto Sans Siddham;"
    "Noto Sans SignWrit;Noto Sans Sinhala;Noto Sans Sogdian;Noto Sans Sora Sompeng;Noto Sans Soyombo;"
    "Noto Sans Sundanese;Noto Sans Syloti Nagri;Noto Sans Symbols;Noto Sans Symbols2;Noto Sans Syriac;"
    "Noto Sans Tagalog;Noto Sans Tagbanwa;Noto Sans Tai Le;Noto Sans Tai Tham;Noto Sans Tai Viet;"
    "Noto Sans Takri;Noto Sans Tamil;Noto Sans Tamil Supplement;Noto Sans Telugu;Noto Sans Thaana;"
    "Noto Sans Thai;Noto Sans Tifinagh;Noto Sans Tifinagh APT;Noto Sans Tifinagh Adrar;"
    "Noto Sans Tifinagh Agraw Imazig;Noto Sans Tifinagh Ahaggar;Noto Sans Tifinagh Air;"
    "Noto Sans Tifinagh Azawagh;Noto Sans Tifinagh Ghat;Noto Sans Tifinagh Hawad;"
    "Noto Sans Tifinagh Rhissa Ixa;Noto Sans Tifinagh SIL;Noto Sans Tifinagh Tawellemmet;"
    "Noto Sans Tirhuta;Noto Sans Ugaritic;Noto Sans Vai;Noto Sans Wancho;Noto Sans WarangCiti;"
    "Noto Sans Yi;Noto Sans Zanabazar;Noto Serif;Noto Serif Ahom;Noto Serif Armenian;Noto Serif Balinese;"
    "Noto Serif Bengali;Noto Serif Devanagari;Noto Serif Display;Noto Serif Dogra;Noto Serif Ethiopic;"
    "Noto Serif Georgian;Noto Serif Grantha;Noto Serif Gujarati;Noto Serif Gurmukhi;Noto Serif Hebrew;"
    "Noto Serif Hmong Nyiakeng;Noto Serif Kannada;Noto Serif Khmer;Noto Serif Khojki;Noto Serif Lao;"
    "Noto Serif Malayalam;Noto Serif Myanmar;Noto Serif Sinhala;Noto Serif Tamil;Noto Serif Tangut;"
    "Noto Serif Telugu;Noto Serif Thai;Noto Serif Tibetan;Noto Serif Yezidi;Noto Traditional Nushu;"
    "NotoSerifTamilSlanted;P052;Standard Symbols PS;URW Bookman;URW Gothic;Z003;");
// With no Liberation or Nimbus face here, Arial, Times New Roman and Courier New have to settle
// for the DejaVu face of their family. Noto Sans and Noto Serif are of the right families too and
// must lose to DejaVu.
const std::vector<std::string> no_metric = split("DejaVu Sans;DejaVu Serif;DejaVu Sans Mono;Noto Sans;Noto Serif;" + dseg);
// One text face in all: the symbol and segmented ones do not count, so even Georgia and Consolas
// get Liberation Sans.
const std::vector<std::string> sans_only = split("Liberation Sans;Standard Symbols PS;" + dseg);
// Without a sans face, Verdana and Arial must go to the serif face and not to the monospaced one,
// so the order in which other families are tried matters too.
const std::vector<std::string> serif_and_mono = split("Liberation Serif;Liberation Mono");
const std::vector<std::string> mono_only = split("Liberation Mono;Wingdings");
// Z003 passes as a text face, yet Quixote must be preferred to it for both Verdana and Courier
// New.
const std::vector<std::string> unknown_only = split("Z003;Quixote;DSEG7 Classic");
// A face for another script yields to a general one of the same family: Verdana gets Fira Sans
// although Noto Sans Arabic is listed first. It is still taken when nothing else has the family,
// as Noto Serif Thai is for Georgia. Consolas, with no monospaced face here, gets Fira Sans.
const std::vector<std::string> script_faces = split("Noto Sans Arabic;Noto Serif Thai;Fira Sans;Noto Music");
// Every name here fails as a text face, being a symbol, vertical ('@') or segmented one, so the
// answer is an empty string even for Arial.
const std::vector<std::string> no_text = split("Symbol;Wingdings;D050000L;Noto Sans Symbols;@Noto Sans CJK JP;" + dseg);
const std::vector<std::string> none;

// The row points at a list above rather than copying it, so many rows can share the long ones;
// set_name goes only into messages. An empty expected means that no face may be chosen.
struct Case {
    const char* set_name;
    const std::vector<std::string>* set;
    const char* asked;
    const char* expected;
};

// The same request against different lists shows what the choice depends on. Verdana is Liberation
// Sans in minimal but DejaVu Sans in rich, while Arial stays with Liberation Sans in both. Symbol
// and Zapf Dingbats do get symbol faces in rich, so the rule against faces that are not text must
// not shut those out when such a face is asked for; Wingdings gets DejaVu Sans there.
const Case cases[] = {
    {"minimal", &minimal, "Verdana", "Liberation Sans"},
    {"minimal", &minimal, "Arial", "Liberation Sans"},
    {"minimal", &minimal, "Helvetica", "Liberation Sans"},
    {"minimal", &minimal, "Arial Narrow", "Liberation Sans"},
    {"minimal", &minimal, "Tahoma", "Liberation Sans"},
    {"minimal", &minimal, "MS Sans Serif", "Liberation Sans"},
    {"minimal", &minimal, "Comic Sans MS", "Liberation Sans"},
    {"minimal", &minimal, "Times New Roman", "Liberation Serif"},
    {"minimal", &minimal, "times", "Liberation Serif"},
    {"minimal", &minimal, "Georgia", "Liberation Serif"},
    {"minimal", &minimal, "Palatino", "Liberation Serif"},
    {"minimal", &minimal, "MS Serif", "Liberation Serif"},
    {"minimal", &minimal, "Courier New", "Liberation Mono"},
    {"minimal", &minimal, "Courier", "Liberation Mono"},
    {"minimal", &minimal, "Consolas", "Liberation Mono"},
    {"minimal", &minimal, "Lucida Console", "Liberation Mono"},
    {"minimal", &minimal, "Fixedsys", "Liberation Mono"},
    {"minimal", &minimal, "Quartz", "Liberation Sans"},
    {"minimal", &minimal, "Zapf Chancery", "Liberation Sans"},
    {"minimal", &minimal, "No Such Face", "Liberation Sans"},
    {"rich", &rich, "Verdana", "DejaVu Sans"},
    {"rich", &rich, "Arial", "Liberation Sans"},
    {"rich", &rich, "Helvetica", "Liberation Sans"},
    {"rich", &rich, "Arial Narrow", "Nimbus Sans Narrow"},
    {"rich", &rich, "Calibri", "DejaVu Sans"},
    {"rich", &rich, "Times New Roman", "Liberation Serif"},
    {"rich", &rich, "Georgia", "DejaVu Serif"},
    {"rich", &rich, "Cambria", "DejaVu Serif"},
    {"rich", &rich, "Palatino Linotype", "P052"},
    {"rich", &rich, "Bookman Old Style", "URW Bookman"},
    {"rich", &rich, "Century Schoolbook", "C059"},
    {"rich", &rich, "Avant Garde", "URW Gothic"},
    {"rich", &rich, "Zapf Chancery", "Z003"},
    {"rich", &rich, "Courier New", "Liberation Mono"},
    {"rich", &rich, "Consolas", "DejaVu Sans Mono"},
    {"rich", &rich, "Monaco", "DejaVu Sans Mono"},
    {"rich", &rich, "Symbol", "Standard Symbols PS"},
    {"rich", &rich, "Zapf Dingbats", "D050000L"},
    {"rich", &rich, "Wingdings", "DejaVu Sans"},
    {"rich", &rich, "Quartz", "DejaVu Sans"},
    {"rich", &rich, "No Such Face", "DejaVu Sans"},
    {"no metric-compatible face", &no_metric, "Arial", "DejaVu Sans"},
    {"no metric-compatible face", &no_metric, "Times New Roman", "DejaVu Serif"},
    {"no metric-compatible face", &no_metric, "Courier New", "DejaVu Sans Mono"},
    {"no metric-compatible face", &no_metric, "Palatino", "DejaVu Serif"},
    {"sans only", &sans_only, "Georgia", "Liberation Sans"},
    {"sans only", &sans_only, "Times New Roman", "Liberation Sans"},
    {"sans only", &sans_only, "Consolas", "Liberation Sans"},
    {"sans only", &sans_only, "Quartz", "Liberation Sans"},
    {"serif and monospace", &serif_and_mono, "Verdana", "Liberation Serif"},
    {"serif and monospace", &serif_and_mono, "Arial", "Liberation Serif"},
    {"serif and monospace", &serif_and_mono, "Consolas", "Liberation Mono"},
    {"monospace only", &mono_only, "Georgia", "Liberation Mono"},
    {"monospace only", &mono_only, "Verdana", "Liberation Mono"},
    {"faces of no known family", &unknown_only, "Verdana", "Quixote"},
    {"faces of no known family", &unknown_only, "Courier New", "Quixote"},
    {"faces for other scripts", &script_faces, "Verdana", "Fira Sans"},
    {"faces for other scripts", &script_faces, "Georgia", "Noto Serif Thai"},
    {"faces for other scripts", &script_faces, "Consolas", "Fira Sans"},
    {"segmented, symbol and vertical faces only", &no_text, "Verdana", ""},
    {"segmented, symbol and vertical faces only", &no_text, "Quartz", ""},
    {"segmented, symbol and vertical faces only", &no_text, "Arial", ""},
    {"no faces", &none, "Verdana", ""},
    {"no faces", &none, "Arial", ""},
    {"no faces", &none, "Quartz", ""},
};

}  // namespace

TEST_CASE("a missing face gets a metric-compatible one, else one of its family, else any text face") {
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // CHECK lets the loop go on after a failure, so one run reports all the wrong rows, and
        // this says which row each was.
        INFO("case " << i << ": '" << c.asked << "' among the " << c.set_name << " faces");
        CHECK_MESSAGE(nearest_face(c.asked, *c.set) == c.expected, "got '" << nearest_face(c.asked, *c.set) << "', expected '" << c.expected << "'");
        // The same whatever order the faces are listed in.
        std::vector<std::string> reversed(c.set->rbegin(), c.set->rend());
        // Both orders are needed to catch a choice that rests on position: with Z003 listed before
        // Quixote, a search that took the last text face would pass the first check and fail here.
        CHECK_MESSAGE(nearest_face(c.asked, reversed) == c.expected, "listed the other way round: got '" << nearest_face(c.asked, reversed) << "'");
    }
}

TEST_CASE("names match in any letter case; a face listed in two spellings gives one answer") {
    // The answer must keep the spelling found in the list, here all lower case, whatever the case
    // of the name asked for.
    CHECK(nearest_face("ARIAL", {"liberation sans"}) == "liberation sans");
    // The two spellings are tried in both orders, so neither first nor last in the list can decide
    // it.
    CHECK(nearest_face("Verdana", {"dejavu sans", "DejaVu Sans"}) == "DejaVu Sans");
    CHECK(nearest_face("Verdana", {"DejaVu Sans", "dejavu sans"}) == "DejaVu Sans");
    // The '@' name is the vertical form of the same font; it comes first here and must still be
    // passed over.
    CHECK(nearest_face("Verdana", {"@Noto Sans CJK JP", "Noto Sans CJK JP"}) == "Noto Sans CJK JP");
}

TEST_CASE("generic families by name: the table, then words in the name, else sans") {
    struct Named {
        const char* face;
        FaceFamily family;
    };
    // Some names hold the words of two families. DejaVu Sans Mono must be monospace and MS Sans
    // Serif must be sans, so neither the first such word nor the last can simply win. P052 has no
    // such word and has to be known by its whole name, while No Such Face ends at the sans
    // default.
    const Named named[] = {{"Verdana", FaceFamily::sans},          {"Quartz", FaceFamily::sans},
                           {"No Such Face", FaceFamily::sans},     {"MS Sans Serif", FaceFamily::sans},
                           {"Nimbus Sans Narrow", FaceFamily::sans}, {"Georgia", FaceFamily::serif},
                           {"times", FaceFamily::serif},           {"Nimbus Roman", FaceFamily::serif},
                           {"Noto Serif Display", FaceFamily::serif}, {"P052", FaceFamily::serif},
                           {"Courier", FaceFamily::monospace},     {"DejaVu Sans Mono", FaceFamily::monospace},
                           {"Lucida Console", FaceFamily::monospace}, {"Consolas", FaceFamily::monospace}};
    for (const Named& n : named) {
        INFO(n.face);
        CHECK(face_family(n.face) == n.family);
    }
    // None of these may pass as a text face. The lower-case DSEG name checks that case is ignored,
    // Noto Sans Symbols2 that the word Sans is not enough, and the last one that an empty name is
    // refused.
    for (const char* face : {"DSEG14 Classic", "dseg7 modern mini", "Symbol", "Standard Symbols PS", "D050000L",
                             "Wingdings", "Noto Sans Symbols2", "Noto Color Emoji", "@Noto Sans CJK JP", ""}) {
        INFO(face);
        CHECK_FALSE(text_face(face));
    }
    // Near misses on the other side: Z003 is as much a code as D050000L above, and Nimbus Mono PS
    // ends like Standard Symbols PS, yet both are text faces.
    for (const char* face : {"Liberation Sans", "Z003", "Nimbus Mono PS"}) {
        INFO(face);
        CHECK(text_face(face));
    }
}

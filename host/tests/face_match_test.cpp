// The face drawn for a missing one agrees with fontconfig's fc-match on this machine,
// among the faces fontconfig lists here.
#include <doctest.h>

#include <cstdio>
#include <set>

#include "face_match.h"

using namespace panelhost;

namespace {

std::string run(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

// fc-list's families, each once; a font with several names lists them with commas.
std::vector<std::string> installed() {
    std::set<std::string> names;
    const std::string listed = run("fc-list : family");
    size_t at = 0;
    while (at < listed.size()) {
        const size_t end = listed.find_first_of(",\n", at);
        const std::string name = listed.substr(at, end - at);
        if (!name.empty()) names.insert(name);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {names.begin(), names.end()};
}

}  // namespace

TEST_CASE("a missing face gets fontconfig's answer: a sans for a sans, a serif for a serif") {
    const std::vector<std::string> faces = installed();
    REQUIRE_MESSAGE(!faces.empty(), "fc-list lists no faces");
    for (const char* asked : {"Verdana", "Arial", "Helvetica", "Tahoma", "MS Sans Serif", "Comic Sans MS", "Times New Roman",
                              "Georgia", "Garamond", "Palatino", "Cambria", "MS Serif", "Courier New", "Courier", "Consolas", "Andale Mono",
                              "Fixedsys", "Lucida Console", "Monaco", "Quartz", "No Such Face"}) {
        const std::string expected = run(std::string("fc-match -f '%{family[0]}' '") + asked + "'");
        INFO("asked for " << std::string(asked));
        CHECK_MESSAGE(nearest_face(asked, faces) == expected, "got '" << nearest_face(asked, faces) << "', expected fc-match's '" << expected << "'");
    }
}

TEST_CASE("with none of a family's faces installed there is no answer, and never a segmented face") {
    CHECK(nearest_face("Verdana", {"DSEG7 Classic", "DSEG14 Classic"}).empty());
    CHECK(nearest_face("Times New Roman", {"Liberation Sans"}).empty());
    CHECK(nearest_face("Arial", {"liberation sans"}) == "liberation sans");
}

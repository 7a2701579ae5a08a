// The two views of a report: the indented text people read, with the numbers of the
// address, id, flag and colour keys in hex too, and the JSON scripts read, whose bytes
// must not move. Natively, as both are plain functions of the tree.
#include <doctest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "report.h"

using panelhost::ordered_json;
using panelhost::real_value;
using panelhost::to_json;
using panelhost::to_text;

// The rows fix when hex follows a number: the key and the value's type must both call for it. An
// integer under "image" or "text" gets hex, but the double 2.5 and the string "SET35000" under
// those keys do not. The key's place counts as well: "language" is hex inside "translations" and
// decimal inside "bitmaps" or at the top. A negative number is shown as its 32-bit pattern, so -1
// becomes 0xFFFFFFFF.
TEST_CASE("report text: each kind of value, and which numbers show hex too") {
    const struct {
        const char* what;
        // The JSON library reads a braced list as an object when its elements are all pairs that
        // begin with a string, and as an array otherwise. So {109, 324} is an array, and one more
        // pair of braces around an object makes an array holding that object.
        ordered_json value;
        const char* text;
    } cases[] = {
        {"a null", {{"callback", nullptr}}, "callback: none\n"},
        {"a flag", {{"loaded", true}, {"lit", false}}, "loaded: true\nlit: false\n"},
        {"an empty string", {{"text", ""}}, "text: \"\"\n"},
        {"a string under a hex key stays a string", {{"text", "SET35000"}}, "text: SET35000\n"},
        {"a signed number", {{"width", -3}}, "width: -3\n"},
        {"an unsigned number", {{"bytes", 4294967295u}}, "bytes: 4294967295\n"},
        {"a whole double keeps its point", {{"value", 35000.0}}, "value: 35000.0\n"},
        {"a double shows every digit", {{"value", 0.1}}, "value: 0.10000000000000001\n"},
        {"a double's exponent", {{"value", 1e300}}, "value: 1.0000000000000001e+300\n"},
        {"a double under a hex key shows no hex", {{"image", 2.5}}, "image: 2.5\n"},
        {"an address", {{"record", 8576}}, "record: 8576 (0x2180)\n"},
        {"a negative id, as its 32 bits", {{"resource_id", -1}}, "resource_id: -1 (0xFFFFFFFF)\n"},
        {"an unsigned flag word", {{"flags", 0xFEEF04BDu}}, "flags: 4277077181 (0xFEEF04BD)\n"},
        {"colours", {{"text", 255}, {"background", 0}, {"highlight", 65280}},
         "text: 255 (0xFF)\nbackground: 0 (0x0)\nhighlight: 65280 (0xFF00)\n"},
        {"a version block's translation language is hex",
         {{"translations", {{{"language", 1033}, {"code_page", 1200}}}}},
         "translations:\n  - language: 1033 (0x409)\n    code_page: 1200\n"},
        {"a resource's language is decimal", {{"bitmaps", {{{"id", 4096}, {"language", 1033}}}}},
         "bitmaps:\n  - id: 4096 (0x1000)\n    language: 1033\n"},
        {"a language directly under the top is decimal", {{"language", 1033}}, "language: 1033\n"},
        {"an array's numbers take the array's key", {{"tokens", {109, 324}}}, "tokens:\n  - 109\n  - 324\n"},
        {"empty containers say none", {{"failures", ordered_json::array()}, {"strings", ordered_json::object()}},
         "failures: none\nstrings: none\n"},
        {"an empty item says none", {{"images", {ordered_json::object()}}}, "images:\n  - none\n"},
        {"nesting indents two spaces a level; an item's first member follows its dash",
         {{"gauges", {{{"index", 0}, {"routines", {{"draw", 4368}, {"kill", 4400}}}}}}},
         "gauges:\n  - index: 0\n    routines:\n      draw: 4368 (0x1110)\n      kill: 4400 (0x1130)\n"},
    };
    // CHECK carries on after a mismatch, so one run reports each failing row, named by its
    // description and followed by the text it really gave.
    for (const auto& c : cases) CHECK_MESSAGE(to_text(c.value) == c.text, c.what << ":\n" << to_text(c.value));
}

TEST_CASE("report JSON: two-space indent, members in their order, bytes past ASCII replaced, one newline") {
    ordered_json v = ordered_json::object();
    v["module"] = "a\xE9.gau";
    v["record"] = 8576;
    v["value"] = 35000.0;
    v["worst"] = nullptr;
    v["empty"] = ordered_json::array();
    v["checks"] = {{{"check", "x"}, {"passed", true}}};
    // The whole output is compared as one string, so a change in spacing, member order or number
    // format fails here. The record shows no hex in this view.
    CHECK(to_json(v) ==
          "{\n"
          "  \"module\": \"a\\ufffd.gau\",\n"
          "  \"record\": 8576,\n"
          "  \"value\": 35000.0,\n"
          "  \"worst\": null,\n"
          "  \"empty\": [],\n"
          "  \"checks\": [\n"
          "    {\n"
          "      \"check\": \"x\",\n"
          "      \"passed\": true\n"
          "    }\n"
          "  ]\n"
          "}\n");
}

TEST_CASE("report numbers: what JSON cannot hold is a word in both views") {
    const struct {
        double value;
        // The quotes are part of the expected JSON, because NaN and the infinities come out as
        // strings while -0.0 stays a number and keeps its sign.
        const char* json;
    } cases[] = {
        {std::nan(""), "\"nan\""},
        {HUGE_VAL, "\"inf\""},
        {-HUGE_VAL, "\"-inf\""},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
    };
    for (const auto& c : cases) {
        CHECK(to_json(real_value(c.value)) == std::string(c.json) + "\n");
        // The text view prints such words bare, so the quotes are cut off: "nan" with quotes is 5
        // characters, and substr(1, 3) leaves nan. Finite values are skipped because the text view
        // writes more digits, 0.10000000000000001 where JSON has 0.1.
        if (!std::isfinite(c.value)) CHECK(to_text(real_value(c.value)) == std::string(c.json).substr(1, strlen(c.json) - 2) + "\n");
    }
}

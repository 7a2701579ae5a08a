// The command line's values: each form reads to the value it writes, and each bad or
// out-of-range one is refused with a message naming the range.
#include <doctest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "exit_codes.h"
#include "test_modules.h"
#include "values.h"

using namespace panelhost::cli;

namespace {

// Takes any callable and returns the message of the Failure it throws. The exit code is checked
// here for each refusal, so the callers look only at the message. "(accepted)" contains none of
// the phrases they search for, so a value wrongly accepted fails their check.
std::string refusal(auto read) {
    try {
        read();
    } catch (const Failure& f) {
        CHECK_MESSAGE(f.code == panelhost::exit_bad_value, "exit code " << f.code << ", expected " << panelhost::exit_bad_value);
        return f.message;
    }
    return "(accepted)";
}

uint64_t bits(double d) {
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

}  // namespace

// The subnormal rows matter because C's strtod may report a range error for them although the
// result is usable. They must be read, while 1e-400 in the next test, which would round to zero,
// must be refused.
TEST_CASE("real numbers: decimal, hex, hex-float, subnormals, infinities and NaNs") {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"35000", 35000.0},
        {"-12.5", -12.5},
        {"+0.25", 0.25},
        {"1e3", 1000.0},
        {"0x10", 16.0},
        {"0x1.8p3", 12.0},
        {"-0x1p-2", -0.25},
        {"4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
        {"0x1p-1074", std::numeric_limits<double>::denorm_min()},
        {"2.2250738585072009e-308", 2.2250738585072009e-308},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"inf", std::numeric_limits<double>::infinity()},
        {"-infinity", -std::numeric_limits<double>::infinity()},
        {"-0", -0.0},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"+nan", std::numeric_limits<double>::quiet_NaN()},
        {"-nan", -std::numeric_limits<double>::quiet_NaN()},
    };
    for (const auto& c : cases) {
        const double got = real_number("--set value", c.text);
        // Bits again, not ==: the "-0" row must keep its sign, and the NaN rows would never
        // compare equal. By value, 0x1.8p3 is 1.5 * 8 = 12.
        CHECK_MESSAGE(bits(got) == bits(c.value), c.text << " reads " << got << ", expected " << c.value);
    }
}

// Several rows are texts strtod would take at least in part: it skips the space in " 12", stops
// after the 12 of "12ft" and reads the 0 of "0x". Here the whole text has to be the number.
TEST_CASE("real numbers out of range or malformed are refused, naming what and why") {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"1e999", "is out of range: a double is 4.9406564584124654e-324 to 1.7976931348623157e308"},
        {"1e-400", "is out of range"},
        {"high", "is not a number"},
        {"", "is not a number"},
        {"12ft", "is not a number"},
        {" 12", "is not a number"},
        {"--1", "is not a number"},
        {"nan(1)", "a NaN is written nan or -nan, without a payload"},
        {"-nan(0x8)", "is not a number"},
        {"nanx", "is not a number"},
        {"--nan", "is not a number"},
        {"0x", "is not a number"},
    };
    for (const auto& c : cases) {
        const std::string message = refusal([&] { real_number("--set value", c.text); });
        // Searches for a phrase instead of comparing the whole message, so a row pins only the
        // part it names.
        CHECK_MESSAGE(message.find(c.says) != std::string::npos, "'" << c.text << "': " << message << "; expected it to say " << c.says);
    }
}

// Both ends of the range belong to it: -5 and 4294967295 are accepted as their own limits. 0x6D is
// 6 * 16 + 13 = 109.
TEST_CASE("whole numbers: decimal and hex, within their range") {
    CHECK(whole_number("X", "0", -5, 5) == 0);
    CHECK(whole_number("X", "-5", -5, 5) == -5);
    CHECK(whole_number("--set token", "0x6D", 1, 0xFFFFFFFF) == 109);
    CHECK(whole_number("--set token", "4294967295", 1, 0xFFFFFFFF) == 0xFFFFFFFF);
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"6", "'6' is out of range: -5 to 5"},
        {"-6", "is out of range: -5 to 5"},
        {"99999999999999999999999", "is out of range: -5 to 5"},
        {"1.5", "is not a whole number from -5 to 5"},
        {"two", "is not a whole number from -5 to 5"},
        {"0x", "is not a whole number"},
        {"", "is not a whole number"},
    };
    for (const auto& c : cases) {
        // The 23-digit row is too big for a 64-bit integer, yet must be reported as outside the
        // caller's range, not as malformed. "1.5" is the other case: it lies between -5 and 5 but
        // is not whole.
        const std::string message = refusal([&] { whole_number("X", c.text, -5, 5); });
        CHECK_MESSAGE(message.find(c.says) != std::string::npos, "'" << c.text << "': " << message << "; expected " << c.says);
    }
}

TEST_CASE("settings are TOKEN=VALUE with a token from 1 to 4294967295") {
    CHECK(setting("109=35000") == std::pair<uint32_t, double>{109, 35000.0});
    CHECK(setting("0x6D=0x1p4") == std::pair<uint32_t, double>{109, 16.0});
    CHECK(refusal([] { setting("109"); }).find("is not TOKEN=VALUE") != std::string::npos);
    // 0 is a well-formed number just below the lowest token, so the message is about the range;
    // "speed" in the next check is not a number at all.
    CHECK(refusal([] { setting("0=1"); }).find("token '0' is out of range: 1 to 4294967295") != std::string::npos);
    CHECK(refusal([] { setting("speed=1"); }).find("token 'speed' is not a whole number") != std::string::npos);
    CHECK(refusal([] { setting("109=high"); }).find("value 'high' is not a number") != std::string::npos);
    CHECK(seconds("--timeout", "0.5") == 0.5);
    CHECK(refusal([] { seconds("--timeout", "0"); }).find("more than 0 and at most 86400") != std::string::npos);
    // A NaN is false in every ordered comparison, so a test for "too small or too large" alone
    // would let it through.
    CHECK(refusal([] { seconds("--timeout", "nan"); }).find("more than 0 and at most 86400") != std::string::npos);
}

TEST_CASE("exit codes: one table, which --help lists and the README's table follows") {
    using panelhost::exit_code_table;
    for (size_t i = 0; i < std::size(exit_code_table); ++i) {
        INFO("row ", i, ": ", exit_code_table[i].name);
        // Each row's code must equal its index, because the README check at the end of this test
        // looks rows up with exit_code_table[code].
        CHECK(exit_code_table[i].code == int(i));
    }

    const std::string help = panelhost::exit_codes_help();
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) CHECK_MESSAGE(line.size() <= 100, "help line too long: ", line);
    // The help as one line: each line break and the indent after it become one space.
    std::string flat;
    // Undoes the help's line wrapping so that a meaning split over two lines can be found as one
    // string: "bad module", a line break, four spaces and "file" become "bad module file".
    for (size_t i = 0; i < help.size(); ++i) {
        if (help[i] != '\n') {
            flat += help[i];
            continue;
        }
        flat += ' ';
        while (i + 1 < help.size() && help[i + 1] == ' ') ++i;
    }
    // Where the next search starts. It moves past each item found, which is what makes the order
    // count. After a miss it stays put, so one absent row does not make the later ones fail too.
    size_t at = 0;
    for (const auto& row : exit_code_table) {
        const std::string item = std::to_string(row.code) + " " + row.meaning;
        const size_t found = flat.find(item, at);
        CHECK_MESSAGE(found != std::string::npos, "--help does not list '", item, "' in order: ", help);
        if (found != std::string::npos) at = found + item.size();
    }

    const char* readme = path_named("readme");
    REQUIRE_MESSAGE(readme, "no --path readme=PATH on the command line");
    std::ifstream in(readme);
    REQUIRE_MESSAGE(in, "cannot read ", readme);
    std::vector<std::pair<int, std::string>> rows;  // the README's table: code, meaning
    // Set at the header row and never cleared; the loop ends at the first later line that does not
    // start with a bar. The header and the dashes below it are skipped because their third
    // character is not a digit.
    bool in_table = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("| exit code | meaning |", 0) == 0) in_table = true;
        else if (in_table && line.rfind("|", 0) != 0) break;
        // "| 3 | bad module file | ...": the code, then the meaning without its padding.
        if (!in_table || line.size() < 3 || line[0] != '|' || !isdigit(static_cast<unsigned char>(line[2]))) continue;
        // When there is no second bar, the search for a third is not made: npos + 1 wraps to 0 and
        // would search from the start of the line. In "| 3 | bad module file | ..." the bars are
        // at 0, 4 and 22, so the meaning is cut from 5 to 21 and then trimmed.
        const size_t second = line.find('|', 2), third = second == std::string::npos ? second : line.find('|', second + 1);
        if (third == std::string::npos) continue;
        std::string meaning = line.substr(second + 1, third - second - 1);
        meaning.erase(0, meaning.find_first_not_of(' '));
        meaning.erase(meaning.find_last_not_of(' ') + 1);
        // The text passed is "3 " with its padding; stoi stops at the space. The digit check above
        // ensures that it starts with a number.
        rows.emplace_back(std::stoi(line.substr(2, second - 2)), meaning);
    }
    CHECK_MESSAGE(rows.size() == std::size(exit_code_table), "the README lists ", rows.size(), " exit codes, the table ",
                  std::size(exit_code_table));
    for (const auto& [code, meaning] : rows) {
        INFO("README row for ", code);
        // REQUIRE, not CHECK: a code outside the table must end the test before it is used as an
        // index below. The inner parentheses are needed because doctest cannot take apart an
        // expression with &&.
        REQUIRE((code >= 0 && size_t(code) < std::size(exit_code_table)));
        CHECK(meaning == std::string(exit_code_table[code].meaning));
    }
}

/*
 * Turns option texts into numbers, or throws a Failure whose message names the option. Both number
 * readers take off the sign and the 0x themselves, because std::from_chars accepts neither a plus
 * nor a prefix, then insist that the rest is used up to its last character. setting and seconds
 * build on them and add their own limits. The code after each check relies on fail never
 * returning.
 */
#include "values.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace panelhost::cli {
namespace {

bool hex_prefix(const std::string& t, size_t at) {
    // At least one character must follow the x, which also keeps the indexing in bounds. A bare
    // "0x" is therefore read as decimal, stops at the x and is refused.
    return t.size() > at + 2 && t[at] == '0' && (t[at + 1] == 'x' || t[at + 1] == 'X');
}

std::string range_text(long long min, long long max) { return std::to_string(min) + " to " + std::to_string(max); }

}  // namespace

void fail(int code, const std::string& message) { throw Failure{code, message}; }

long long whole_number(const std::string& what, const std::string& text, long long min, long long max) {
    const std::string bad = what + " '" + text + "' is not a whole number from " + range_text(min, max);
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+')) at = 1;
    const bool hex = hex_prefix(text, at);
    if (hex) at += 2;
    // Catches an empty text, a lone sign and a second sign. A letter such as the a of "a5" passes
    // even in decimal, but from_chars then stops at it and the next check refuses it.
    if (at >= text.size() || !isxdigit(static_cast<unsigned char>(text[at]))) fail(exit_bad_value, bad);
    unsigned long long magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), magnitude, hex ? 16 : 10);
    // Tested before the range, since from_chars moves past all the digits even on overflow:
    // 99999999999999999999 is out of range, while the same with an x at its end is not a number.
    if (end != text.data() + text.size()) fail(exit_bad_value, bad);
    // The cap of 2^62 lies within long long, so the casts and the negation below cannot overflow,
    // whatever range the caller gives.
    if (ec == std::errc::result_out_of_range || magnitude > (1ull << 62))
        fail(exit_bad_value, what + " '" + text + "' is out of range: " + range_text(min, max));
    const long long v = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    if (v < min || v > max) fail(exit_bad_value, what + " '" + text + "' is out of range: " + range_text(min, max));
    return v;
}

double real_number(const std::string& what, const std::string& text) {
    const std::string bad = what + " '" + text + "' is not a number (decimal, 0x hex, hex-float such as 0x1.8p3, inf or nan)";
    size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative || (!text.empty() && text[0] == '+')) at = 1;
    // A quiet NaN with the sign as written; a payload, nan(...), is not taken.
    if (text.size() - at == 3 && tolower(static_cast<unsigned char>(text[at])) == 'n' &&
        tolower(static_cast<unsigned char>(text[at + 1])) == 'a' && tolower(static_cast<unsigned char>(text[at + 2])) == 'n')
        return std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
    // The hex format expects its digits without the 0x: "-0x1.8p3" is read from "1.8p3" as 1.5
    // times 8, and the sign makes it -12.
    std::chars_format format = std::chars_format::general;
    if (hex_prefix(text, at)) at += 2, format = std::chars_format::hex;
    // from_chars takes a minus of its own, so without this check "--5" would be read as -5 and
    // negated to 5.
    if (at >= text.size() || text[at] == '-' || text[at] == '+' || isspace(static_cast<unsigned char>(text[at])))
        fail(exit_bad_value, bad);
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), v, format);
    // An out-of-range result passes here so that it gets its own message below.
    if (end != text.data() + text.size() || (ec != std::errc{} && ec != std::errc::result_out_of_range)) fail(exit_bad_value, bad);
    // A NaN with a payload, such as nan(1), is longer than the three letters tested above and ends
    // up here.
    if (std::isnan(v)) fail(exit_bad_value, what + " '" + text + "' is not a number: a NaN is written nan or -nan, without a payload");
    if (ec == std::errc::result_out_of_range) {
        // Past the largest double, or below the smallest subnormal: not what was written.
        fail(exit_bad_value, what + " '" + text + "' is out of range: a double is 4.9406564584124654e-324 to " +
                                 "1.7976931348623157e308 in size (write inf for an infinity)");
    }
    // Negating, rather than subtracting from zero, keeps the sign of "-0".
    return negative ? -v : v;
}

std::pair<uint32_t, double> setting(const std::string& text) {
    // Splits at the first equals sign: "109=0x10" gives token 109 and value 16, and a second sign
    // would fall into the value and be refused there.
    const size_t eq = text.find('=');
    if (eq == std::string::npos) fail(exit_bad_value, "--set '" + text + "' is not TOKEN=VALUE");
    const long long token = whole_number("--set '" + text + "': token", text.substr(0, eq), 1, 0xFFFFFFFFll);
    return {static_cast<uint32_t>(token), real_number("--set '" + text + "': value", text.substr(eq + 1))};
}

double seconds(const std::string& what, const std::string& text) {
    const double s = real_number(what, text);
    // Written as !(s > 0) so that a NaN, which fails every comparison, is refused too; the upper
    // limit stops inf.
    if (!(s > 0) || s > 86400) fail(exit_bad_value, what + " '" + text + "' is out of range: more than 0 and at most 86400 seconds");
    return s;
}

}  // namespace panelhost::cli

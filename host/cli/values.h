// Values given on the command line, read one way everywhere: whole numbers in decimal
// or 0x hex; real numbers in decimal, 0x hex or hex-float, subnormals, infinities and
// quiet NaNs (nan, -nan) included. A value that does not read, or lies out of its range, is an error that
// names the option and the range. Plain C++, so that it is tested natively.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "exit_codes.h"

namespace panelhost::cli {

// A command's end: its exit code and one line for stderr.
struct Failure {
    int code;
    std::string message;
};

[[noreturn]] void fail(int code, const std::string& message);

// what names the value in a message ("--frames"); [min, max] is its range.
long long whole_number(const std::string& what, const std::string& text, long long min, long long max);
double real_number(const std::string& what, const std::string& text);
// TOKEN=VALUE: a token from 1 to 4294967295 and a real number.
std::pair<uint32_t, double> setting(const std::string& text);
// --timeout: seconds, more than 0 and at most a day.
double seconds(const std::string& what, const std::string& text);

}  // namespace panelhost::cli

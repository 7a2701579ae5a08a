// The command line: its exit codes.
// The outcomes a panelhost command ends in, as its exit code: one table, from which the
// code takes its names and --help its list. The README's table gives the same meanings,
// with examples. Plain C++, so that the native tests of the command line take it too.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>

namespace panelhost {

// X(code, name, meaning): the enumerator is exit_<name>.
#define PANELHOST_EXIT_CODES(X)                                        \
    X(0, done, "done")                                                 \
    X(1, wrapper_cannot_run, "the wrapper cannot run panelhost.exe")   \
    X(2, usage, "bad command line")                                    \
    X(3, bad_module, "bad module file")                                \
    X(4, bad_value, "bad value")                                       \
    X(5, picture_not_written, "the picture could not be written")      \
    X(6, gauge_crashed, "the gauge crashed")                           \
    X(7, gauge_hung, "the gauge did not return")                       \
    X(8, host_rule_broken, "the gauge broke a host rule")                \
    X(9, run_differed, "the run differed from the expected trace")

enum ExitCode : int {
#define PANELHOST_EXIT_ENUMERATOR(code, name, meaning) exit_##name = code,
    PANELHOST_EXIT_CODES(PANELHOST_EXIT_ENUMERATOR)
#undef PANELHOST_EXIT_ENUMERATOR
};

struct ExitCodeRow {
    ExitCode code;
    const char* name;
    const char* meaning;
};

inline constexpr ExitCodeRow exit_code_table[] = {
#define PANELHOST_EXIT_ROW(code, name, meaning) {exit_##name, #name, meaning},
    PANELHOST_EXIT_CODES(PANELHOST_EXIT_ROW)
#undef PANELHOST_EXIT_ROW
};

// The table for --help: "exit codes: 0 done, 1 ...", wrapped before width columns, each
// further line indented under the first code.
inline std::string exit_codes_help(size_t width = 100) {
    const std::string indent(12, ' ');
    std::string text = "exit codes:";
    size_t line = text.size();
    for (const ExitCodeRow& row : exit_code_table) {
        std::string item = std::to_string(row.code) + " " + row.meaning;
        if (&row + 1 != std::end(exit_code_table)) item += ",";
        if (line > indent.size() && line + 1 + item.size() > width) {
            text += "\n" + indent;
            line = indent.size();
        } else {
            text += " ";
            ++line;
        }
        text += item;
        line += item.size();
    }
    return text;
}

}  // namespace panelhost

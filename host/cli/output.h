// What a command leaves behind: its report on stdout, printed once and only once it is
// complete; notes and the one error line on stderr; pictures written whole or not at all.
// While module code runs, the process's standard output is a temporary file of the host's, so
// anything the module writes there is caught and never mixed into the report.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace panelhost {
class InstalledGauge;
}

namespace panelhost::cli {

// Takes the standard output away from module code; call before anything is loaded.
void capture_stdout();
// Throws GaugeFailure when module code has written to standard output since the last look.
void check_stdout(const std::string& what);
// The report, on the real standard output.
void print_report(const std::string& text);
void print_notes(const InstalledGauge& gauge);
// The file appears complete or not at all: written beside the target, then moved over it.
void write_atomically(const std::string& path, const std::vector<uint8_t>& bytes);
// The same for a file written as a run goes: the stream writes beside the target, and
// commit() moves it over the target; without a commit nothing of it is left. Exit code
// 5 where it cannot be made or moved.
class AtomicFile {
public:
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    std::ostream& stream() { return out_; }
    void commit();

private:
    std::string path_, temporary_;
    std::ofstream out_;
    bool committed_ = false;
};
// A picture's file name must end in .png (exit code 2 otherwise).
void require_png_name(const std::string& path);
// Ends the process without running anything of a module that failed (its DllMain, or a
// loader lock it still holds).
[[noreturn]] void end_process(int code);

}  // namespace panelhost::cli

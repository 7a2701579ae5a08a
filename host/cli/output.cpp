/*
 * Keeps the command's report apart from whatever a module prints, and writes result files so that
 * a failed write leaves no partial file under the final name. capture_stdout saves the real
 * standard output for print_report and points the process's own at a temporary file; check_stdout
 * then looks in that file after a call and throws if anything was written. Before the capture,
 * print_report uses the ordinary C stream. Files are written under a temporary name and renamed
 * into place on commit.
 */
#include "output.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "panel_host.h"
#include "values.h"

namespace panelhost::cli {
namespace {

// The real standard output, once capture_stdout has duplicated it; until then print_report goes
// through stdout.
HANDLE report_handle = INVALID_HANDLE_VALUE;
// Set only when the whole capture worked; while it is null, check_stdout does nothing.
HANDLE caught_read = nullptr;

void write_all(HANDLE h, const std::string& text) {
    // WriteFile may take only part of the text, so the rest is offered again. An error or a write
    // of zero bytes ends the loop, which could otherwise spin forever.
    for (size_t done = 0; done < text.size();) {
        DWORD n = 0;
        if (!WriteFile(h, text.data() + done, DWORD(text.size() - done), &n, nullptr) || n == 0) return;
        done += n;
    }
}

}  // namespace

// Module output goes to a temporary file rather than a pipe: its size is a look at the
// file the process already holds, where a pipe's bytes are a round trip to the system
// each call. Written append-only, so that emptying it leaves the next write at the start.
void capture_stdout() {
    HANDLE process = GetCurrentProcess();
    DuplicateHandle(process, GetStdHandle(STD_OUTPUT_HANDLE), process, &report_handle, 0, FALSE, DUPLICATE_SAME_ACCESS);
    char folder[MAX_PATH], name[MAX_PATH];
    // GetTempFileNameA, given 0, creates the file itself, which is why both opens below use
    // OPEN_EXISTING.
    if (!GetTempPathA(sizeof folder, folder) || !GetTempFileNameA(folder, "phs", 0, name)) return;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // Delete-on-close removes the file even when the process is terminated. The second open must
    // share deletion too, or it would be refused.
    HANDLE read_end = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (read_end == INVALID_HANDLE_VALUE) {
        DeleteFileA(name);
        return;
    }
    HANDLE write_end = CreateFileA(name, FILE_APPEND_DATA | SYNCHRONIZE, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (write_end == INVALID_HANDLE_VALUE) {
        CloseHandle(read_end);
        return;
    }
    caught_read = read_end;
    SetStdHandle(STD_OUTPUT_HANDLE, write_end);
    // The C runtime's standard output too, for a module that prints through it.
    fflush(stdout);
    // The flush before this sends text still buffered to the old output; after _dup2 the C stream
    // writes to the temporary file.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_BINARY | _O_WRONLY);
    if (fd >= 0) _dup2(fd, _fileno(stdout));
}

void check_stdout(const std::string& what) {
    if (!caught_read) return;
    // Text still in the C buffer would not show in the file's size.
    fflush(stdout);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(caught_read, &size) || size.QuadPart <= 0) return;
    // Only the first 63 bytes are quoted, while the message gives the full size: 200 bytes written
    // are reported as 200.
    char first[64] = {};
    DWORD n = 0;
    SetFilePointer(caught_read, 0, nullptr, FILE_BEGIN);
    ReadFile(caught_read, first, sizeof first - 1, &n, nullptr);
    std::string shown(first, n);
    // Emptied, so that the next call starts from nothing written.
    SetFilePointer(caught_read, 0, nullptr, FILE_BEGIN);
    // Cuts the file at the pointer just moved to 0.
    SetEndOfFile(caught_read);
    // Keeps the message on one line: "Hi" with a carriage return and newline shows as "Hi..".
    for (char& c : shown)
        if (c < 0x20 || c > 0x7E) c = '.';
    throw GaugeFailure(exit_host_rule_broken, what + " wrote " + std::to_string(size.QuadPart) +
                                                  " bytes to standard output, which belongs to the host's report (\"" + shown + "\")");
}

void print_report(const std::string& text) {
    if (report_handle == INVALID_HANDLE_VALUE) {
        fputs(text.c_str(), stdout);
        fflush(stdout);
    } else {
        write_all(report_handle, text);
    }
}

void print_notes(const InstalledGauge& gauge) {
    for (const std::string& m : gauge.messages) fprintf(stderr, "panelhost: note: %s\n", m.c_str());
}

// The temporary file sits beside the target, so the rename stays on one volume. The process id
// keeps two runs apart: out.png in process 1234 is written as out.png.tmp1234.
AtomicFile::AtomicFile(const std::string& path) : path_(path), temporary_(path + ".tmp" + std::to_string(GetCurrentProcessId())) {
    out_.open(temporary_, std::ios::binary | std::ios::trunc);
    if (!out_) fail(exit_picture_not_written, path + ": cannot be written (" + strerror(errno) + ")");
}

AtomicFile::~AtomicFile() {
    if (committed_) return;
    out_.close();
    DeleteFileA(temporary_.c_str());
}

void AtomicFile::commit() {
    out_.close();
    // The stream's state also covers earlier failed writes, so an incomplete file never replaces
    // the one already at the path.
    if (!out_ || !MoveFileExA(temporary_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(temporary_.c_str());
        fail(exit_picture_not_written, path_ + ": cannot be written");
    }
    committed_ = true;
}

void write_atomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) fail(exit_picture_not_written, path + ": no picture to write");
    AtomicFile file(path);
    file.stream().write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    file.commit();
}

void require_png_name(const std::string& path) {
    // The length test comes first because the subtraction would wrap on a shorter name. Case is
    // ignored, so .PNG passes.
    if (path.size() < 4 || _stricmp(path.c_str() + path.size() - 4, ".png") != 0)
        fail(exit_usage, "--out " + path + ": the picture's name must end in .png");
}

void end_process(int code) {
    // TerminateProcess runs no C runtime cleanup, so buffered text would be lost without these
    // flushes.
    fflush(stdout);
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), UINT(code));
    for (;;) Sleep(INFINITE);
}

}  // namespace panelhost::cli

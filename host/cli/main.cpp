// panelhost: looks at a gauge module without the simulator. It loads the module into the
// host stand-in and lists what it offers, draws it, reports what a click sends, or checks
// it against what the host relies on. Every failure is one line on stderr and an exit
// code of its own; the report goes to stdout only once it is complete.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundled_fonts.h"
#include "command.h"
#include "module_call.h"
#include "output.h"
#include "values.h"

using namespace panelhost;
using namespace panelhost::cli;

namespace {

bool ending_on_purpose = false;

// Module code that ends the process (ExitProcess from DllMain or a routine) comes here
// instead: the end is reported rather than passing for the command's own. The command's
// own end, once everything is written, comes here too and ends the process directly.
void WINAPI on_exit_process(UINT code) {
    if (!ending_on_purpose) {
        // On the worker, the call into the module fails instead, and the command reports it.
        stop_module_ending_process(code);
        const char* running = routine_running();
        char line[256];
        snprintf(line, sizeof line, "panelhost: %s ended the process (exit code %u): only the host may end it\n",
                 running[0] ? running : "the module", code);
        DWORD written;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, DWORD(strlen(line)), &written, nullptr);
        code = exit_host_rule_broken;
    }
    TerminateProcess(GetCurrentProcess(), code);
}

// Points ExitProcess at on_exit_process: a jump written over its first bytes.
void catch_exit_process() {
    auto* target = reinterpret_cast<uint8_t*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "ExitProcess"));
    DWORD old;
    if (!target || !VirtualProtect(target, 5, PAGE_EXECUTE_READWRITE, &old)) return;
    const int32_t jump = int32_t(reinterpret_cast<uintptr_t>(on_exit_process) - (reinterpret_cast<uintptr_t>(target) + 5));
    target[0] = 0xE9;
    memcpy(target + 1, &jump, 4);
    VirtualProtect(target, 5, old, &old);
    FlushInstructionCache(GetCurrentProcess(), target, 5);
}

// GDI makes its fonts ready at its first drawing surface, which takes a while under Wine;
// begun on a thread of its own at the start, it goes on while the command reads its files
// and loads modules. The thread is running (past the notices a new thread gives every
// loaded DLL) before any module is loaded, and never ends, so no module's DllMain ever
// hears of it.
DWORD WINAPI ready_gdi(void* started) {
    SetEvent(static_cast<HANDLE>(started));
    DeleteDC(CreateCompatibleDC(nullptr));
    for (;;) Sleep(INFINITE);
}

void start_readying_gdi() {
    HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!started) return;
    if (HANDLE t = CreateThread(nullptr, 64 * 1024, ready_gdi, started, 0, nullptr)) {
        WaitForSingleObject(started, 10000);
        CloseHandle(t);
    }
    CloseHandle(started);
}

}  // namespace

int main(int argc, char** argv) {
    // Lines end in a bare newline on every system, so output piped under Wine reads as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    CLI::App app{"panelhost: runs a flight simulator gauge module in a stand-in of its host", "panelhost"};
    app.set_version_flag("--version", "panelhost 1.0.0");
    app.require_subcommand(1);
    // A path such as /tmp/x.gau is an argument, not a Windows-style option.
    app.allow_windows_style_options(false);
    app.footer(exit_codes_help() + "\n            check ends with the code of its worst finding (see its report's last line)");
    std::vector<Command> commands = {add_inspect(app), add_render(app), add_state(app), add_click(app), add_check(app),
                                     add_panel(app), add_view(app), add_play(app)};
    int code = 0;
    try {
        if (argc >= 2 && argv[1][0] != '-') {
            bool known = false;
            for (const Command& c : commands) known = known || c.app->get_name() == argv[1];
            if (!known) fail(exit_usage, std::string("unknown command '") + argv[1] + "' (inspect, render, state, click, check, panel, view or play)");
        }
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp&) {
            print_report(app.help());
            ending_on_purpose = true;
            return 0;
        } catch (const CLI::CallForAllHelp&) {
            print_report(app.help("", CLI::AppFormatMode::All));
            ending_on_purpose = true;
            return 0;
        } catch (const CLI::Success&) {
            // --help of a command, or --version
            for (const Command& c : commands)
                if (c.app->parsed()) {
                    print_report(c.app->help());
                    ending_on_purpose = true;
                    return 0;
                }
            print_report(app.version() + "\n");
            ending_on_purpose = true;
            return 0;
        } catch (const CLI::ParseError& e) {
            fail(exit_usage, std::string(e.what()));
        }
        capture_stdout();
        catch_exit_process();
        start_readying_gdi();
        for (const std::string& line : load_fonts_beside_program()) fprintf(stderr, "panelhost: note: %s\n", line.c_str());
        for (const Command& c : commands)
            if (c.app->parsed()) code = c.run();
    } catch (const Failure& f) {
        fprintf(stderr, "panelhost: %s%s\n", f.message.c_str(), f.code == exit_usage ? " (see panelhost --help)" : "");
        code = f.code;
    } catch (const GaugeFailure& f) {
        fprintf(stderr, "panelhost: %s\n", f.what());
        // Nothing of the module runs again: no DllMain on the way out.
        end_process(f.code);
    }
    ending_on_purpose = true;
    return code;
}

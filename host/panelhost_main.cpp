// panelhost: looks at a gauge module without the simulator. It loads the module into the
// host stand-in and lists what it offers, draws it to a PNG, or reports what a click on
// it sends. Every failure is one line on stderr and a non-zero exit code.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "module_file.h"
#include "panel_command.h"
#include "panel_compose.h"
#include "panel_host.h"
#include "png.h"
#include "report.h"

using namespace panelhost;

namespace {

// What main returns to the shell; usage_error also makes main add the pointer to --help.
enum Exit { ok = 0, usage_error = 2, bad_module = 3, bad_value = 4, output_failed = 5 };

// This is a printf format: its one %s takes panel_usage, the lines on the panel command. A literal
// percent sign added here has to be written as %%.
const char usage_text[] =
    "usage: panelhost inspect MODULE [--json]\n"
    "       panelhost render MODULE [--set TOKEN=VALUE]... --out FILE.png [--overlay] [--frames N]\n"
    "                        [--see-through [--backdrop COLOUR|checker]]\n"
    "       panelhost click MODULE X Y [--button left|right] [--hold UPDATES]\n"
    "%s"
    "\n"
    "  inspect  lists the module's gauges, element tree, mouse areas, variables and resources\n"
    "  render   installs the gauge, sets the variables, runs N updates (default 2) and draws it\n"
    "  click    reports the key events a press at gauge pixel (X, Y) sends, and while held\n"
    "  panel    composes one window of a panel.cfg: its bitmap, each gauge at its place and width\n"
    "\n"
    "exit codes: 0 done, 2 bad command line, 3 bad module, 4 bad value, 5 output not written\n";

// Thrown by fail wherever a problem is found and caught in main, which prints the message and
// returns the code. Nothing in between catches it, so the commands need no error returns of their
// own.
struct Failure {
    Exit code;
    std::string message;
};

[[noreturn]] void fail(Exit code, const std::string& message) { throw Failure{code, message}; }

// Leaves *out alone unless it returns true. The base is passed explicitly, so a leading zero does
// not mean octal: "010" is 10 and "0x10" is 16. A signed hex such as "-0x10" is read as decimal,
// stops at the x and is refused.
bool parse_int(const std::string& text, long long min, long long max, long long* out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const long long v = strtoll(text.c_str(), &end, hex ? 16 : 10);
    // strtoll skips leading white space and stops quietly at the first odd character, so " 5" and
    // "5px" are caught here. errno was cleared above because a success does not reset it.
    if (errno || *end || end == text.c_str() || v < min || v > max || isspace(static_cast<unsigned char>(text[0])))
        return false;
    *out = v;
    return true;
}

// As strict as parse_int about spaces and trailing characters. strtod also takes exponents, inf
// and nan, so those pass; 1e999 comes back as ERANGE and is refused.
bool parse_double(const std::string& text, double* out) {
    if (text.empty() || isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    errno = 0;
    const double v = strtod(text.c_str(), &end);
    if (*end || end == text.c_str() || errno == ERANGE) return false;
    *out = v;
    return true;
}

// What parse makes of the command line. X and Y of a click stay text in positional until click
// reads them; of two sets for one token, the later is applied last.
struct Options {
    std::string command, module;
    std::vector<std::string> positional;
    std::vector<std::pair<uint32_t, double>> sets;
    std::string out;
    bool overlay = false, json = false;
    bool see_through = false, backdrop_given = false;
    Backdrop backdrop;
    long long frames = 2, hold = 0;
    MouseButton button = MouseButton::left;
};

// Fixes the command first, since takes checks each option against it, then reads options and
// positional words in whatever order they come. Rules that join two options wait until the loop is
// over. The panel command is not accepted here, because main hands it off earlier.
Options parse(int argc, char** argv) {
    Options o;
    if (argc < 2) fail(usage_error, "no command given (inspect, render, click or panel)");
    o.command = argv[1];
    if (o.command != "inspect" && o.command != "render" && o.command != "click")
        fail(usage_error, "unknown command '" + o.command + "' (inspect, render, click or panel)");
    auto takes = [&](const char* option, const char* command) {
        if (o.command != command) fail(usage_error, std::string(option) + " belongs to the " + command + " command");
    };
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i onto the value, and the loop's own ++i then steps past it. The word is taken
        // whatever it looks like, so "--out --json" makes the second word the file name.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) fail(usage_error, a + " needs a value");
            return argv[++i];
        };
        if (a == "--json") {
            takes("--json", "inspect");
            o.json = true;
        } else if (a == "--overlay") {
            takes("--overlay", "render");
            o.overlay = true;
        } else if (a == "--see-through") {
            takes("--see-through", "render");
            o.see_through = true;
        } else if (a == "--backdrop") {
            takes("--backdrop", "render");
            const std::string v = next();
            if (!parse_backdrop(v, &o.backdrop)) fail(bad_value, "--backdrop '" + v + "' is neither #RRGGBB nor checker");
            o.backdrop_given = true;
        } else if (a == "--out") {
            takes("--out", "render");
            o.out = next();
            if (o.out.empty()) fail(usage_error, "--out needs a file name");
        } else if (a == "--frames") {
            takes("--frames", "render");
            const std::string v = next();
            if (!parse_int(v, 0, 100000, &o.frames)) fail(bad_value, "--frames '" + v + "' is not a whole number from 0 to 100000");
        } else if (a == "--set") {
            takes("--set", "render");
            const std::string v = next();
            // The first '=' divides the word, so "0x10=1.5" gives token 16 and the value 1.5. With
            // nothing after it, parse_double gets an empty string and refuses it.
            const size_t eq = v.find('=');
            long long token;
            double value;
            if (eq == std::string::npos) fail(bad_value, "--set '" + v + "' is not TOKEN=VALUE");
            if (!parse_int(v.substr(0, eq), 1, 0xFFFFFFFFll, &token))
                fail(bad_value, "--set '" + v + "': token '" + v.substr(0, eq) + "' is not a number from 1 to 4294967295");
            if (!parse_double(v.substr(eq + 1), &value))
                fail(bad_value, "--set '" + v + "': value '" + v.substr(eq + 1) + "' is not a number");
            o.sets.emplace_back(static_cast<uint32_t>(token), value);
        } else if (a == "--button") {
            takes("--button", "click");
            const std::string v = next();
            if (v == "left") o.button = MouseButton::left;
            else if (v == "right") o.button = MouseButton::right;
            else fail(bad_value, "--button '" + v + "' is neither left nor right");
        } else if (a == "--hold") {
            takes("--hold", "click");
            const std::string v = next();
            if (!parse_int(v, 0, 100000, &o.hold)) fail(bad_value, "--hold '" + v + "' is not a whole number from 0 to 100000");
        } else if (a.size() > 1 && a[0] == '-' && !isdigit(static_cast<unsigned char>(a[1]))) {
            fail(usage_error, "unknown option '" + a + "'");
        } else {
            // A word such as -5 also lands here, since a dash followed by a digit is no option. A
            // negative X or Y thus reaches click, which answers with the gauge's limits.
            o.positional.push_back(a);
        }
    }
    const size_t wanted = o.command == "click" ? 3 : 1;
    if (o.positional.size() < wanted)
        fail(usage_error, o.command == "click" ? "click needs MODULE X Y" : o.command + " needs a MODULE");
    if (o.positional.size() > wanted) fail(usage_error, "unexpected argument '" + o.positional[wanted] + "'");
    o.module = o.positional[0];
    if (o.command == "render" && o.out.empty()) fail(usage_error, "render needs --out FILE.png");
    if (o.command == "render" && (o.out.size() < 4 || _stricmp(o.out.c_str() + o.out.size() - 4, ".png") != 0))
        fail(usage_error, "--out " + o.out + ": the picture's name must end in .png");
    if (o.backdrop_given && !o.see_through) fail(usage_error, "--backdrop goes with --see-through");
    return o;
}

// The file is read and its bytes pass module_file_problem, where an empty string means no
// objection, before host.load is asked to load it. A failure at any step ends in exit code 3.
void load(Host& host, const std::string& path) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(path, &bytes, &error)) fail(bad_module, path + ": " + error);
    const std::string problem = module_file_problem(bytes);
    if (!problem.empty()) fail(bad_module, path + ": " + problem);
    if (!host.load(path, &error)) fail(bad_module, error);
}

void print_notes(const Host& host) {
    for (const std::string& m : host.messages) fprintf(stderr, "panelhost: note: %s\n", m.c_str());
}

// The picture goes to a temporary file beside the target, which replaces the target only
// once it is complete.
void write_atomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The process id keeps two runs with the same target apart. Being beside the target, the file
    // can be moved without crossing to another volume, which MoveFileExA would refuse with these
    // flags.
    const std::string temporary = path + ".tmp" + std::to_string(GetCurrentProcessId());
    FILE* f = fopen(temporary.c_str(), "wb");
    if (!f) fail(output_failed, path + ": cannot be written (" + strerror(errno) + ")");
    const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It is called
    // even after a short write, because an open file normally cannot be moved or deleted.
    const bool closed = fclose(f) == 0;
    if (!written || !closed || !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileA(temporary.c_str());
        fail(output_failed, path + ": cannot be written");
    }
}

int inspect(const Options& o) {
    Host host;
    load(host, o.module);
    const Value report = inspect_module(host, o.module);
    fputs((o.json ? to_json(report) : to_text(report)).c_str(), stdout);
    return ok;
}

// Takes the gauge through its life in order: variables, install, initialize, the updates, draw,
// and kill once the picture is written. With --frames 0 the drawing shows the state right after
// initialize.
int render(const Options& o) {
    Host host;
    load(host, o.module);
    // Set before install, so that variables fetched at install already see them.
    for (const auto& [token, value] : o.sets) host.set_var(token, value);
    host.install(0);
    host.initialize();
    for (long long i = 0; i < o.frames; ++i) {
        host.update();
        host.generate(0);
    }
    host.draw();
    Frame picture = o.overlay ? overlay(host) : host.frame();
    if (o.see_through) picture = show_through(picture, host.see_through_mask(), o.backdrop);
    write_atomically(o.out, encode_png(picture.width, picture.height, picture.pixels));
    host.kill();
    print_notes(host);
    printf("wrote %s: %s, %d x %d%s%s\n", o.out.c_str(), host.gauge()->gauge_name, picture.width, picture.height,
           host.text_face().empty() ? "" : ", text in ", host.text_face().c_str());
    return ok;
}

// The first range check only keeps X and Y small enough for the casts to int; the real limits come
// from the gauge's size, read after install. A gauge of 100 x 50 takes x 0..99, so x = 100 is
// refused.
int click(const Options& o) {
    long long x, y;
    if (!parse_int(o.positional[1], -1000000, 1000000, &x) || !parse_int(o.positional[2], -1000000, 1000000, &y))
        fail(bad_value, "X and Y must be whole numbers: got '" + o.positional[1] + "' '" + o.positional[2] + "'");
    Host host;
    load(host, o.module);
    host.install(0);
    host.initialize();
    host.update();
    const PIXPOINT size = host.gauge_size();
    if (x < 0 || y < 0 || x >= size.x || y >= size.y)
        fail(bad_value, "(" + std::to_string(x) + ", " + std::to_string(y) + ") lies outside the gauge, which is " +
                            std::to_string(size.x) + " x " + std::to_string(size.y) + " (x 0.." + std::to_string(size.x - 1) +
                            ", y 0.." + std::to_string(size.y - 1) + ")");
    const std::vector<uint32_t> events = host.press(int(x), int(y), o.button, int(o.hold));
    // The area under the pointer, for the report: the first child area that holds it.
    std::string area = "no mouse area";
    // The starting text of area doubles as the flag that nothing is found yet, so the first match
    // ends the search in this list and the following ones. The cap of 256 and the in_module test
    // stop the walk when no MOUSE_RECT_END comes.
    for (const MouseList& m : host.registered_mouse_lists())
        for (int i = 0; i < 256 && host.in_module(&m.list[i], sizeof(MOUSERECT)) && area == "no mouse area"; ++i) {
            const MOUSERECT& r = m.list[i];
            if (r.rect_type == MOUSE_RECT_END) break;
            // The far edges are exclusive: x 10 and width 5 cover 10..14, as the report prints
            // them. The number shown counts entries of other types too, so it is the place in the
            // list.
            if (r.rect_type == MOUSE_RECT_CHILD && x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
                area = "mouse area #" + std::to_string(i + 1) + " (x " + std::to_string(r.x) + ".." + std::to_string(r.x + r.width - 1) +
                       ", y " + std::to_string(r.y) + ".." + std::to_string(r.y + r.height - 1) + ", cursor " + std::to_string(r.cursor) + ")";
        }
    printf("%s press at (%lld, %lld), held for %lld further updates, on %s: %zu key event%s\n",
           o.button == MouseButton::left ? "left" : "right", x, y, o.hold, area.c_str(), events.size(), events.size() == 1 ? "" : "s");
    for (uint32_t e : events) printf("0x%X (%u)\n", e, e);
    host.kill();
    print_notes(host);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Lines end in a bare newline on every system, so output piped under Wine reads as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf(usage_text, panel_usage);
        return ok;
    }
    // panel is dispatched before parse and outside the try block. The arguments are shifted by
    // one, so panel_command finds "panel" as its argv[0].
    if (argc >= 2 && strcmp(argv[1], "panel") == 0) return panel_command(argc - 1, argv + 1);
    try {
        const Options o = parse(argc, argv);
        if (o.command == "inspect") return inspect(o);
        if (o.command == "render") return render(o);
        return click(o);
    } catch (const Failure& f) {
        fprintf(stderr, "panelhost: %s%s\n", f.message.c_str(), f.code == usage_error ? " (see panelhost --help)" : "");
        return f.code;
    }
}

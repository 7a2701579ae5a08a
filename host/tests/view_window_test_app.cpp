// A stand-in driver of the view window, for its test under a real X server: a synthetic
// picture that shows its own state, and a trace of every frame, so that a screenshot can be
// matched to the frame it shows and compared with what that frame drew.
//
//   view_window_test_app TRACE [RATE [fail-on-press]]
//
// The picture (160 x 100, see draw()): on a dark ground, the frame number's low 16 bits as
// a row of blocks (white a one, grey a zero, the highest bit first), the counter's low 16
// bits in green below it, and the area, a 50 x 50 square whose colour says whether the
// pointer is over it and whether it is held. A left press on the area adds one to the
// counter, and each frame it is held one more; a right press on it takes one away, once.
// With fail-on-press, a press throws instead, as a driver's error would.
// Each frame writes a line to TRACE:
//   frame=N counter=C over=0|1 hand=0|1 held=0|1 events=E hash=XXXXXXXX
// over: the last answer to over_area; hand: whether the thread's cursor is the hand;
// events: the presses and releases so far, wherever they were; hash:
// FNV-1a of the frame's pixels (each 0x00RRGGBB as four bytes, least significant first).
#include "view_window.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace {

const int picture_width = 160, picture_height = 100;
const int area_left = 100, area_top = 40, area_size = 50;

struct TestSource : panelhost::ViewSource {
    std::vector<uint32_t> picture = std::vector<uint32_t>(picture_width * picture_height);
    FILE* trace;
    unsigned frame_number = 0;
    int counter = 0, events = 0;
    bool over = false, held = false, fail_on_press = false;
    std::string last_event = "none";

    explicit TestSource(FILE* t) : trace(t) { draw(); }

    static bool on_area(int x, int y) {
        return x >= area_left && x < area_left + area_size && y >= area_top && y < area_top + area_size;
    }

    void fill(int x0, int y0, int w, int h, uint32_t colour) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x) picture[y * picture_width + x] = colour;
    }

    void bits(unsigned value, int y, uint32_t one) {
        for (int i = 0; i < 16; ++i) fill(4 + i * 9, y, 8, 8, (value >> (15 - i)) & 1 ? one : 0x404040);
    }

    void draw() {
        fill(0, 0, picture_width, picture_height, 0x202020);
        bits(frame_number & 0xffff, 4, 0xffffff);
        bits(static_cast<unsigned>(counter) & 0xffff, 16, 0x40ff40);
        fill(area_left, area_top, area_size, area_size, held ? 0xffc040 : over ? 0x60a0ff : 0x3060c0);
    }

    uint32_t hash() const {
        uint32_t h = 2166136261u;
        for (uint32_t p : picture)
            for (int b = 0; b < 4; ++b) h = (h ^ ((p >> (8 * b)) & 0xff)) * 16777619u;
        return h;
    }

    int width() const override { return picture_width; }
    int height() const override { return picture_height; }

    void frame() override {
        ++frame_number;
        if (held) ++counter;
        bool hand = GetCursor() == LoadCursorA(nullptr, IDC_HAND);
        draw();
        std::fprintf(trace, "frame=%u counter=%d over=%d hand=%d held=%d events=%d hash=%08x\n", frame_number, counter,
                     over, hand, held, events, hash());
        std::fflush(trace);
    }

    const uint32_t* pixels() override { return picture.data(); }

    bool over_area(int x, int y) override { return over = on_area(x, y); }

    void press(int x, int y, bool left) override {
        ++events;
        if (fail_on_press)
            throw std::runtime_error("the driver failed on a press at " + std::to_string(x) + "," + std::to_string(y));
        last_event = std::string(left ? "left" : "right") + " press at " + std::to_string(x) + "," + std::to_string(y);
        if (!on_area(x, y)) return;
        if (left) {
            ++counter;
            held = true;
        } else {
            --counter;
        }
    }

    void release(int x, int y, bool left) override {
        ++events;
        last_event = std::string(left ? "left" : "right") + " release at " + std::to_string(x) + "," + std::to_string(y);
        if (left) held = false;
    }

    std::string status() override { return "counter " + std::to_string(counter) + "; last: " + last_event; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4 || (argc == 4 && std::string(argv[3]) != "fail-on-press")) {
        std::fprintf(stderr, "usage: view_window_test_app TRACE [RATE [fail-on-press]]\n");
        return 2;
    }
    FILE* trace = std::fopen(argv[1], "w");
    if (!trace) {
        std::fprintf(stderr, "error: cannot write %s\n", argv[1]);
        return 2;
    }
    TestSource source(trace);
    source.fail_on_press = argc == 4;
    panelhost::ViewOptions options{"view window test", argc >= 3 ? std::atof(argv[2]) : 18};
    try {
        int code = panelhost::run_view(source, options);
        std::fclose(trace);
        return code;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}

// The view window: a plain Win32 window that shows a picture the driver draws, one
// frame at a time at a fixed rate, and hands the pointer's presses to the driver.
//
// What it does
// - Its client area is exactly the picture (width x height pixels, shown 1:1, so a client
//   coordinate is a picture coordinate) with one status line below it. It cannot be
//   resized or maximized; it can be moved and minimized.
// - A frame clock calls ViewSource::frame() `rate` times a second (18 by default, the
//   panel's rate), on the thread that called run_view, then shows pixels() at once: what
//   is on screen after a frame is what that frame drew. Frames that the clock misses (a
//   slow frame, the machine busy) are skipped, not made up in a burst. While the window is
//   dragged or its menu is open the frames go on.
// - The pointer over the picture where over_area(x, y) says yes shows the hand cursor,
//   elsewhere the arrow. A left or right press over the picture calls press(x, y, left)
//   and captures the pointer, so that its release calls release(x, y, left) wherever the
//   pointer is then; a lost capture (another window taking it) counts as a release at the
//   last position. move(x, y) follows the pointer over the picture. The window only
//   tracks the buttons and the position: a held press that repeats its event each frame
//   is the driver's to do, in frame().
// - Below the picture, status() is drawn in the stock GUI font, left-aligned, ending in
//   "..." where it is wider than the window; it is asked for after every frame and
//   redrawn when it changes. pixels() and status() may be asked for before the first
//   frame: the window shows the picture as it is when run_view is called.
// - Closing the window (its close box, Alt+F4, a close request from the desktop) ends
//   run_view with 0. Nothing is left behind: the window and its class are gone and no
//   thread was started.
//
// How a driver plugs in
//     struct PanelView : panelhost::ViewSource { ... };   // wraps the loaded panel
//     PanelView view(panel);
//     return panelhost::run_view(view, {"panel.cfg - panelhost", 18});
// Every call into the driver comes from inside run_view, on its thread, one at a time.
// A call that throws ends the window and run_view rethrows the exception, once the
// window is gone; the driver's own error handling (a gauge that crashed or hung) applies
// unchanged.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace panelhost {

struct ViewSource {
    virtual ~ViewSource() = default;
    // The picture's size, fixed for the window's life.
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Advances one frame: the driver updates and draws its picture.
    virtual void frame() = 0;
    // width() * height() pixels, 0x00RRGGBB, the top row first; valid until the next call
    // into the driver.
    virtual const uint32_t* pixels() = 0;
    // Whether (x, y) of the picture lies on something the pointer can press.
    virtual bool over_area(int x, int y) = 0;
    virtual void press(int x, int y, bool left) = 0;
    virtual void release(int x, int y, bool left) = 0;
    virtual void move(int /*x*/, int /*y*/) {}
    // One line, UTF-8: for a panel, its last events and the variables they changed.
    virtual std::string status() = 0;
};

struct ViewOptions {
    std::string title;  // UTF-8
    double rate = 18;   // frames a second
};

// The window could not be made (no desktop to show it on, a picture of no size): its
// message says why, in one line.
struct ViewError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Shows the window and runs its frames until it is closed; returns 0 then.
int run_view(ViewSource& source, const ViewOptions& options);

}  // namespace panelhost

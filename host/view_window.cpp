// The view window (see view_window.h): one window, its frame clock and its message loop,
// all on the caller's thread.
#include "view_window.h"

#include <windows.h>
#include <windowsx.h>
#include <mmsystem.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

namespace panelhost {
namespace {

const wchar_t class_name[] = L"panelhost view";
const int status_padding = 3;  // pixels above and below the status text
const UINT_PTR modal_timer = 1;

// Converts UTF-8 to UTF-16 in two calls: the first measures, the second fills. The length is
// passed explicitly, so no terminator is counted or written. Empty text, or text that cannot be
// converted, gives an empty string.
std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(length > 0 ? length : 0, L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
    return out;
}

// The state behind one window, reached from window_procedure through the window's user data. It
// must stay at one address and outlive the window. hwnd is set at WM_NCCREATE and null again after
// WM_NCDESTROY, so a null hwnd means there is nothing left to draw on.
struct Window {
    ViewSource& source;
    int width, height, status_height;
    HWND hwnd = nullptr;
    // A stock object, owned by the system, so nothing here deletes it.
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    BITMAPINFO picture_info{};
    std::wstring status;
    // The frame clock, in performance-counter ticks.
    LONGLONG ticks_per_second = 0, period = 0, due = 0;
    bool modal = false;  // a move, a size or a menu loop runs and the timer drives the frames
    bool left_down = false, right_down = false;
    // The last client position seen by a move or a release, which capture_lost reports because
    // WM_CAPTURECHANGED carries none.
    int pointer_x = 0, pointer_y = 0;
    std::exception_ptr failure;

    Window(ViewSource& s, int status_h) : source(s), width(s.width()), height(s.height()), status_height(status_h) {
        picture_info.bmiHeader.biSize = sizeof picture_info.bmiHeader;
        picture_info.bmiHeader.biWidth = width;
        picture_info.bmiHeader.biHeight = -height;  // top row first
        picture_info.bmiHeader.biPlanes = 1;
        picture_info.bmiHeader.biBitCount = 32;
        picture_info.bmiHeader.biCompression = BI_RGB;
    }

    // The status line lies at y >= height, so a press on it is not one on the picture.
    bool in_picture(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }

    // Calls into the driver go through here: an exception must not cross the system's
    // frames between DispatchMessage and the window procedure, so it is kept, the window
    // closed, and run_view rethrows it. After one, the driver is not called again.
    template <class F>
    void guarded(F&& call) {
        if (failure) return;
        try {
            call();
        } catch (...) {
            // Stored before the window is destroyed: DestroyWindow sends its messages straight
            // back into handle, and a lost capture among them would otherwise call the driver
            // again through guarded.
            failure = std::current_exception();
            if (hwnd) DestroyWindow(hwnd);
        }
    }

    LONGLONG now() const {
        LARGE_INTEGER t;
        QueryPerformanceCounter(&t);
        return t.QuadPart;
    }

    // Runs the frame that is due, if one is, and shows it at once.
    void tick() {
        LONGLONG t = now();
        if (t < due || failure || !hwnd) return;
        // The next frame is counted from when this one was due, not from when it ran, so small
        // delays do not add up. With a period of 100 and due at 1000, running at 1050 gives 1100;
        // running at 1350 finds 1100 already past and gives 1450.
        due += period;
        if (due <= t) due = t + period;  // behind: skip the missed frames
        guarded([&] {
            source.frame();
            std::wstring line = wide(source.status());
            RECT picture{0, 0, width, height};
            InvalidateRect(hwnd, &picture, FALSE);
            // The status line is repainted only when its text differs; the picture is invalidated
            // on every frame.
            if (line != status) {
                status = std::move(line);
                RECT below{0, height, width, height + status_height};
                InvalidateRect(hwnd, &below, FALSE);
            }
        });
        // Sends WM_PAINT directly instead of leaving it to the queue, where it would wait behind
        // other messages.
        if (!failure) UpdateWindow(hwnd);
    }

    // The time until the next frame, rounded up so that the wait does not end just before the
    // frame is due and spin. At 10,000,000 ticks a second, 15,000 ticks left are 1.5 ms and give
    // 2.
    DWORD wait_ms() const {
        LONGLONG left = due - now();
        if (left <= 0) return 0;
        return static_cast<DWORD>((left * 1000 + ticks_per_second - 1) / ticks_per_second);
    }

    void paint() {
        HWND self = hwnd;  // a failing driver destroys the window in the middle
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(self, &ps);
        guarded([&] {
            // The pixels are used at once, as the pointer holds only until the next call into the
            // driver. At 32 bits a pixel the rows need no padding, so width * height values are
            // the whole image.
            SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, source.pixels(), &picture_info,
                              DIB_RGB_COLORS);
        });
        if (failure) {
            // The painting is ended with the saved handle, because destroying the window has
            // already set hwnd to null.
            EndPaint(self, &ps);
            return;
        }
        RECT below{0, height, width, height + status_height};
        FillRect(dc, &below, GetSysColorBrush(COLOR_BTNFACE));
        HGDIOBJ old_font = SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        RECT text = below;
        text.left += status_padding;
        text.right -= status_padding;
        // DT_NOPREFIX draws an ampersand in the status as it is, rather than underlining the
        // letter after it.
        DrawTextW(dc, status.c_str(), static_cast<int>(status.size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        SelectObject(dc, old_font);
        EndPaint(hwnd, &ps);
    }

    // A press that starts outside the picture sets no flag, so button_up ignores its release too.
    // The driver therefore gets a release only for a button whose press was taken here.
    void button_down(LPARAM lparam, bool left) {
        int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        if (!in_picture(x, y)) return;
        (left ? left_down : right_down) = true;
        // With the second button the capture is already ours, and one capture serves both.
        if (GetCapture() != hwnd) SetCapture(hwnd);
        guarded([&] { source.press(x, y, left); });
    }

    void button_up(LPARAM lparam, bool left) {
        bool& down = left ? left_down : right_down;
        if (!down) return;
        // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED at once: capture_lost must
        // find no button held, or the driver would get the release twice.
        down = false;
        int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
        pointer_x = x;
        pointer_y = y;
        // While the other button is still held the capture stays, so that its release also arrives
        // from outside the window.
        if (!left_down && !right_down) ReleaseCapture();
        guarded([&] { source.release(x, y, left); });
    }

    // The capture taken from us (another window, a menu): the held buttons are let go
    // where the pointer last was.
    void capture_lost() {
        for (bool left : {true, false}) {
            bool& down = left ? left_down : right_down;
            if (!down) continue;
            // Cleared before the call, so that a message handled during release cannot let the
            // same button go again.
            down = false;
            guarded([&] { source.release(pointer_x, pointer_y, left); });
        }
    }

    bool set_cursor() {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(hwnd, &p);
        bool hand = false;
        if (in_picture(p.x, p.y)) guarded([&] { hand = source.over_area(p.x, p.y); });
        SetCursor(LoadCursorA(nullptr, hand ? IDC_HAND : IDC_ARROW));
        return true;
    }

    // While the system runs its own loop for a move or a menu, the loop in run_view stands still,
    // so a timer calls tick instead.
    void modal_loop(bool entering) {
        modal = entering;
        if (entering) {
            // Half a period, since tick decides by itself whether a frame is due and a timer of a
            // whole period could miss one by almost as much. At 18 frames a second the period is
            // 55.6 ms and the timer 28 ms.
            UINT ms = static_cast<UINT>(std::lround(period * 1000.0 / ticks_per_second / 2));
            SetTimer(hwnd, modal_timer, ms > USER_TIMER_MINIMUM ? ms : USER_TIMER_MINIMUM, nullptr);
        } else {
            KillTimer(hwnd, modal_timer);
        }
    }

    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
        case WM_PAINT: paint(); return 0;
        case WM_ERASEBKGND: return 1;  // the picture and the status line cover the client area
        case WM_SETCURSOR:
            // Over the title bar and the borders the default procedure picks the cursor.
            if (LOWORD(lparam) == HTCLIENT && reinterpret_cast<HWND>(wparam) == hwnd) return set_cursor();
            break;
        case WM_MOUSEMOVE: {
            // The coordinates are signed: with the pointer captured, they go negative left of or
            // above the client area.
            int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
            pointer_x = x;
            pointer_y = y;
            if (in_picture(x, y) || left_down || right_down) guarded([&] { source.move(x, y); });
            return 0;
        }
        case WM_LBUTTONDOWN: button_down(lparam, true); return 0;
        case WM_RBUTTONDOWN: button_down(lparam, false); return 0;
        case WM_LBUTTONUP: button_up(lparam, true); return 0;
        case WM_RBUTTONUP: button_up(lparam, false); return 0;
        case WM_CAPTURECHANGED: capture_lost(); return 0;
        case WM_ENTERSIZEMOVE: case WM_ENTERMENULOOP: modal_loop(true); return 0;
        case WM_EXITSIZEMOVE: case WM_EXITMENULOOP: modal_loop(false); return 0;
        case WM_TIMER:
            // KillTimer does not remove a WM_TIMER already queued, so one that arrives after the
            // modal loop is ignored.
            if (wparam == modal_timer && modal) tick();
            return 0;
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_DESTROY:
            KillTimer(hwnd, modal_timer);
            // Both a close request and a failure in guarded end here, and the WM_QUIT this posts
            // is what lets run_view leave its loop.
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY: hwnd = nullptr; break;
        }
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
};

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE carries the pointer given to CreateWindowExW. Storing it here makes hwnd valid
    // for the messages that follow while the window is still being created.
    if (message == WM_NCCREATE) {
        auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        window->hwnd = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Some messages, such as WM_GETMINMAXINFO, can come before WM_NCCREATE, when no Window is
    // attached yet.
    if (!window) return DefWindowProcW(hwnd, message, wparam, lparam);
    LRESULT result = window->handle(message, wparam, lparam);
    if (message == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    return result;
}

// Must be called right after the call that failed, before another one replaces the thread's last
// error.
std::string last_error_text(const char* what) {
    return std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")";
}

// The height of the stock font plus the padding: a font 13 pixels high gives 19. Where the font
// cannot be measured, 16 stands in for it and gives 22.
int status_line_height() {
    HDC screen = GetDC(nullptr);
    if (!screen) return 16 + 2 * status_padding;
    HGDIOBJ old_font = SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen, &metrics);
    SelectObject(screen, old_font);
    ReleaseDC(nullptr, screen);
    return (metrics.tmHeight > 0 ? metrics.tmHeight : 16) + 2 * status_padding;
}

// The clock's resolution is raised to a millisecond for the window's life, so that a
// wait for the next frame ends on time rather than on the next 15.6 ms tick.
struct TimerResolution {
    bool raised = timeBeginPeriod(1) == TIMERR_NOERROR;
    // Each successful timeBeginPeriod needs a matching timeEndPeriod with the same value, and a
    // failed one needs none.
    ~TimerResolution() {
        if (raised) timeEndPeriod(1);
    }
};

}  // namespace

int run_view(ViewSource& source, const ViewOptions& options) {
    int width = source.width(), height = source.height();
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        throw ViewError("cannot show a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                        " pixels in a window");
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(options.rate > 0 && options.rate <= 1000))
        throw ViewError("the view's frame rate must lie above 0 and at most 1000 a second");

    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    window_class.hCursor = nullptr;  // set on each WM_SETCURSOR: the hand over an area
    window_class.lpszClassName = class_name;
    if (!RegisterClassExW(&window_class)) throw ViewError(last_error_text("cannot register the view's window class"));
    // Declared before the window is made, so the class is also unregistered when a later step
    // throws.
    struct Unregister {
        HINSTANCE instance;
        ~Unregister() { UnregisterClassW(class_name, instance); }
    } unregister{instance};

    Window window(source, status_line_height());
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    window.ticks_per_second = frequency.QuadPart;
    // Rounded to whole ticks: 10,000,000 ticks a second at 18 frames gives 555,556. The lower
    // bound of 1 keeps the clock moving forward.
    window.period = std::max<LONGLONG>(1, std::llround(frequency.QuadPart / options.rate));

    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // The rectangle goes in as the wanted client area and comes out as the outer frame, hence the
    // differences of its edges below.
    RECT frame{0, 0, width, height + window.status_height};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    std::wstring title = wide(options.title);
    if (!CreateWindowExW(0, class_name, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                         frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, &window))
        throw ViewError(last_error_text("cannot open the view's window"));
    // The client area is exactly the picture and its status line, whatever the frame's
    // metrics on this desktop turned out to be.
    RECT client;
    GetClientRect(window.hwnd, &client);
    if (client.right != width || client.bottom != height + window.status_height) {
        // The outer size grows by what the client area lacks: a client 630 wide for a picture of
        // 640 adds 10, and one too wide takes the excess off.
        SetWindowPos(window.hwnd, nullptr, 0, 0, frame.right - frame.left + width - client.right,
                     frame.bottom - frame.top + height + window.status_height - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    TimerResolution resolution;
    // Asked for before the window is shown, so the first paint has its text. If it throws, the
    // window is destroyed and the loop below meets WM_QUIT and rethrows.
    window.guarded([&] { window.status = wide(source.status()); });
    window.due = window.now() + window.period;
    ShowWindow(window.hwnd, SW_SHOWNORMAL);
    UpdateWindow(window.hwnd);

    MSG message;
    for (;;) {
        // No window is named as a filter, because WM_QUIT belongs to the thread and a filter would
        // pass it over.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                if (window.failure) std::rethrow_exception(window.failure);
                return 0;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        window.tick();
        // Sleeps until the next frame is due or a message comes. MWMO_INPUTAVAILABLE also wakes it
        // for input that was already in the queue when the wait began.
        MsgWaitForMultipleObjectsEx(0, nullptr, window.wait_ms(), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}

}  // namespace panelhost

/*
 * Implements the main window on the system's window API. Open registers the class or reuses an
 * existing one, creates and centres the window, and passes `this` so the static Procedure can
 * store it in the window's user data and forward each message to Handle. Handle lets an optional
 * message hook answer first, then turns messages into WindowEvents and hands them to events_,
 * which sends them to a sink at once or keeps them for PollEvents. Input method messages go
 * through helpers that read compositions into fixed buffers, answer reconversion requests and copy
 * candidate lists, leaving candidate lists to the text services sink while it runs. Most other
 * members are thin system calls that act only while hwnd_ is set.
 */
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/container_growth.h"
#include "platform/windows/win32_text_services.h"
#include "platform/windows/win_api_table.h"

// alloc-ok-file: class names of the program's making, and the title, which the layer keeps to its own window-text buffer

namespace Platform::Native {

namespace {

// The class used whenever a caller gives no class name.
constexpr wchar_t kClassName[] = L"TarqMainWindow";
constexpr int kDefaultIconId = 0x7F00;
constexpr UINT kTouchUpFlag = 0x0004;  // TOUCHEVENTF_UP
constexpr UINT kSpiGetForegroundLockTimeout = 0x2000;
constexpr UINT kSpiSetForegroundLockTimeout = 0x2001;
// The input part's two notices and the network part's socket notice.
constexpr UINT kMessageInputNotify1 = 0x046F;
constexpr UINT kMessageInputNotify2 = 0x0470;
constexpr UINT kMessageSocket = 0x0505;

std::wstring ClassNameOf(std::string_view className) {
    // An empty name means the default class, so Open, UnregisterClass and DestroyClassWindows all
    // agree on which class they mean.
    return className.empty() ? std::wstring(kClassName) : Widen(className);
}

HMONITOR PrimaryMonitor() {
    // The point 0,0 lies on the primary monitor, and the flag returns that monitor when no monitor
    // contains the point.
    return MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
}

// The signed words of a message parameter (coordinates may be negative).
int LowSigned(LPARAM value) {
    // The word is read as a short before widening: a low word of 0xFFF6 gives -10, not 65526.
    return int(short(LOWORD(value)));
}
int HighSigned(LPARAM value) {
    return int(short(HIWORD(value)));
}

// Every field but the type keeps its default value.
WindowEvent EventOf(WindowEvent::Type type) {
    WindowEvent event;
    event.type = type;
    return event;
}

// Limits of what is read of a composition: 512 units of the text being composed, 1024 of
// a result (the layer keeps 1024 units), 1024 clause boundaries and 1024 attribute bytes.
constexpr DWORD kImeCompositionBytes = 1024;
constexpr DWORD kImeTextBytes = 2048;
constexpr DWORD kImeClauseBytes = 4096;
constexpr DWORD kImeAttributeBytes = 1024;

// One part of the composition as the system gives it, read into `out` (at most `limit`
// bytes, which `out` holds); the count of elements read. Fixed buffers: the window procedure
// reads a composition without asking for memory.
template <typename T>
size_t ImePart(HIMC context, DWORD part, T* out, DWORD limit) {
    // The call returns a byte count, or a negative value on error, which gives 0 elements.
    const LONG bytes = WinApi().ImmGetCompositionStringW(context, part, out, limit);
    // The count is clamped to `limit` and divided by the element size: 10 bytes of wide text give
    // 5 units.
    return bytes > 0 ? std::min(size_t(bytes), size_t(limit)) / sizeof(T) : 0;
}

// The window's input context, released when this goes.
class ImeContext {
public:
    // The import may be absent from the table; then the context is null and every user of get()
    // gives up.
    explicit ImeContext(HWND window)
        : window_(window), context_(WinApi().ImmGetContext ? WinApi().ImmGetContext(window) : nullptr) {}
    ~ImeContext() {
        if (context_) WinApi().ImmReleaseContext(window_, context_);
    }
    ImeContext(const ImeContext&) = delete;
    ImeContext& operator=(const ImeContext&) = delete;
    HIMC get() const { return context_; }

private:
    HWND window_;
    HIMC context_;
};

}  // namespace

Win32Window::~Win32Window() {
    // At exit the owner of the sink and the hook may already be gone, and with them COM.
    events_.SetSink(nullptr, nullptr);
    hook_ = nullptr;
    (void)textServices_.release();
    // Runs last, after the sink and hook are gone, so destroying the window calls nothing outside
    // this object.
    Close();
}

bool Win32Window::Open(const WindowDesc& desc) {
    // A second window is refused while one is open.
    if (hwnd_) return false;
    HINSTANCE instance = WinGetModuleHandle(nullptr);
    const std::wstring className = ClassNameOf(desc.className);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &Win32Window::Procedure;
    wc.hInstance = instance;
    // A zero icon id in the description takes the default icon resource.
    wc.hIcon = WinLoadIcon(instance, MAKEINTRESOURCEW(desc.iconId != 0 ? desc.iconId : kDefaultIconId));
    wc.hCursor = WinLoadCursor(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    // Nothing erases the background: the first paint fills black, then frames cover it.
    wc.hbrBackground = static_cast<HBRUSH>(WinApi().GetStockObject(NULL_BRUSH));
    wc.lpszClassName = className.c_str();
    // Registration failing only because the class already exists is accepted, so a later Open in
    // the same process reuses the class.
    const bool registered = WinRegisterClassEx(&wc) != 0;
    if (!registered && WinApi().GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

    // A zero style in the description takes a fixed-size captioned window with system menu and
    // minimise box; resizable adds the sizing frame.
    DWORD style = desc.style != 0 ? DWORD(desc.style) : DWORD(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    if (desc.resizable) style |= WS_THICKFRAME;
    const DWORD exStyle = desc.exStyle;
    RECT rect{0, 0, desc.clientWidth, desc.clientHeight};
    // Grows the client rectangle by the frame, so width and height are the outer size that leaves
    // clientWidth by clientHeight inside.
    WinApi().AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    int x = desc.x, y = desc.y;
    if (!desc.positioned) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        // The whole screen stands in for the work area when the monitor cannot be asked.
        RECT work{0, 0, WinApi().GetSystemMetrics(SM_CXSCREEN), WinApi().GetSystemMetrics(SM_CYSCREEN)};
        if (WinGetMonitorInfo(PrimaryMonitor(), &info)) work = info.rcWork;
        // Centred in the work area: a work area from 0 to 1920 and a window 1000 wide give x =
        // 460.
        x = work.left + (work.right - work.left - width) / 2;
        y = work.top + (work.bottom - work.top - height) / 2;
    }
    const std::wstring title = Widen(desc.title);
    sizing_ = desc.sizing;
    sizingUser_ = desc.sizingUser;
    // Per-window state starts fresh, so nothing from a previous window carries over.
    positionLocked_ = false;
    menuBand_ = 0;
    highSurrogate_ = 0;
    events_.ClearKept();
    // A quit left behind by our previous window says nothing about this one.
    if (quitPending_) {
        MSG msg;
        WinPeekMessage(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        quitPending_ = false;
    }
    // Lets Procedure set hwnd_ while creation messages arrive, before the call below returns.
    creating_ = true;
    // The last argument reaches Procedure as lpCreateParams at WM_NCCREATE.
    hwnd_ = WinCreateWindowEx(exStyle, className.c_str(), title.c_str(), style, x, y, width, height, nullptr, nullptr,
                              instance, this);
    creating_ = false;
    if (!hwnd_) return false;
    // A class an earlier window of this process registered keeps the icon it was given then.
    if (!registered) WinSetClassLong(hwnd_, GCLP_HICON, reinterpret_cast<LONG_PTR>(wc.hIcon));
    // A zero show command in the description means a plain show.
    WinApi().ShowWindow(hwnd_, desc.showCommand != 0 ? desc.showCommand : SW_SHOW);
    WinApi().UpdateWindow(hwnd_);
    return true;
}

void Win32Window::Close() {
    if (!hwnd_) return;
    // WM_DESTROY reports Destroyed on the way; WM_NCDESTROY forgets the handle.
    HWND hwnd = hwnd_;
    WinApi().DestroyWindow(hwnd);
    hwnd_ = nullptr;
}

bool Win32Window::ClassInUse(std::string_view className) {
    // Finds a top-level window of this class from any program, not only this one.
    return !className.empty() && WinFindWindow(Widen(className).c_str(), nullptr) != nullptr;
}

void Win32Window::SetTitle(std::string_view utf8) {
    if (hwnd_) WinSetWindowText(hwnd_, Widen(utf8).c_str());
}

// Both sizes are 0 when there is no window.
void Win32Window::GetClientSize(int& width, int& height) const {
    RECT rect{};
    if (hwnd_) WinApi().GetClientRect(hwnd_, &rect);
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
}

void Win32Window::SetEventSink(WindowEventSink sink, void* user) {
    events_.SetSink(sink, user);
}

void Win32Window::SetMessageHook(WindowMessageHook hook, void* user) {
    hook_ = hook;
    hookUser_ = user;
}

void Win32Window::SetDialogWindow(uintptr_t dialog) {
    dialog_ = reinterpret_cast<HWND>(dialog);
}

uintptr_t Win32Window::NativeHandle() const {
    return reinterpret_cast<uintptr_t>(hwnd_);
}

int Win32Window::PumpMessages() {
    // TakeMessages alone is what ImeSettle uses, without this start step.
    events_.PumpStart();
    return TakeMessages();
}

int Win32Window::TakeMessages() {
    int taken = 0;
    MSG msg;
    // The loop ends as soon as events_ reports stopped, which can happen while a message is being
    // delivered.
    while (!events_.Stopped() && WinPeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ++taken;
        // A quit does not end the loop: it becomes a Quit event, and since it is now consumed Open
        // has no stale quit to remove.
        if (msg.message == WM_QUIT) {
            quitPending_ = false;
            events_.Deliver(EventOf(WindowEvent::Type::Quit));
            continue;
        }
        // With a dialog set, its keyboard navigation messages go to it and not to this window.
        if (dialog_ && WinIsDialogMessage(dialog_, &msg)) continue;
        WinApi().TranslateMessage(&msg);
        WinDispatchMessage(&msg);
    }
    return taken;
}

void Win32Window::PollEvents(std::vector<WindowEvent>& out) {
    // With a sink every event has gone there as the pump took it.
    if (!events_.HasSink()) PumpMessages();
    events_.TakeKept(out);
}

bool Win32Window::Present(const PixelBuffer& buffer) {
    if (!hwnd_ || !buffer.pixels) return false;
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    // The width comes from the pitch so padded rows stay aligned: a pitch of 2560 in XRGB8888
    // gives 640 pixels, while only buffer.width columns are read as the source.
    info.header.biWidth = buffer.pitch / (buffer.format == PixelFormat::XRGB8888 ? 4 : 2);
    info.header.biHeight = -buffer.height;  // top-down rows
    info.header.biPlanes = 1;
    info.header.biBitCount = buffer.format == PixelFormat::XRGB8888 ? 32 : 16;
    info.header.biCompression = BI_BITFIELDS;
    if (buffer.format == PixelFormat::XRGB8888) {
        info.masks[0] = 0x00FF0000, info.masks[1] = 0x0000FF00, info.masks[2] = 0x000000FF;
    } else {
        info.masks[0] = 0xF800, info.masks[1] = 0x07E0, info.masks[2] = 0x001F;
    }
    int width, height;
    GetClientSize(width, height);
    HDC dc = WinApi().GetDC(hwnd_);
    if (!dc) return false;
    // The buffer is stretched to the whole client area, whatever its size.
    const int lines = WinApi().StretchDIBits(dc, 0, 0, width, height, 0, 0, buffer.width, buffer.height, buffer.pixels,
                                             reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
    WinApi().ReleaseDC(hwnd_, dc);
    // True only when at least one line was drawn.
    return lines > 0;
}

void Win32Window::PaintAreaFill(int x, int y, int width, int height) {
    // Coordinates are client coordinates; an empty or negative area draws nothing.
    if (!hwnd_ || width <= 0 || height <= 0) return;
    HDC dc = WinApi().GetDC(hwnd_);
    if (!dc) return;
    const RECT area{x, y, x + width, y + height};
    WinApi().FillRect(dc, &area, static_cast<HBRUSH>(WinApi().GetStockObject(BLACK_BRUSH)));
    WinApi().ReleaseDC(hwnd_, dc);
}

DesktopInfo Win32Window::Desktop() const {
    DesktopInfo desktop;
    // The monitor holding the window, or the primary one before a window exists.
    HMONITOR monitor = hwnd_ ? MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY) : PrimaryMonitor();
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (monitor && WinGetMonitorInfo(monitor, &info)) {
        desktop.left = info.rcMonitor.left;
        desktop.top = info.rcMonitor.top;
        desktop.width = info.rcMonitor.right - info.rcMonitor.left;
        desktop.height = info.rcMonitor.bottom - info.rcMonitor.top;
        desktop.workLeft = info.rcWork.left;
        desktop.workTop = info.rcWork.top;
        desktop.workRight = info.rcWork.right;
        desktop.workBottom = info.rcWork.bottom;
    } else {
        // Without monitor information the full screen metrics stand in, with a work area equal to
        // the screen at origin 0,0.
        desktop.width = WinApi().GetSystemMetrics(SM_CXSCREEN);
        desktop.height = WinApi().GetSystemMetrics(SM_CYSCREEN);
        desktop.workRight = desktop.width;
        desktop.workBottom = desktop.height;
    }
    HDC dc = WinApi().GetDC(nullptr);
    if (dc) {
        desktop.dpi = WinApi().GetDeviceCaps(dc, LOGPIXELSX);
        // Bits per pixel are the bits per plane times the planes.
        desktop.bitsPerPixel = WinApi().GetDeviceCaps(dc, BITSPIXEL) * WinApi().GetDeviceCaps(dc, PLANES);
        WinApi().ReleaseDC(nullptr, dc);
    }
    UINT dpiX = 0, dpiY = 0;
    // The effective per-monitor DPI, when the system offers it, replaces the desktop device
    // context's value.
    if (monitor && WinApi().GetDpiForMonitor &&
        SUCCEEDED(WinApi().GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)) && dpiX != 0)
        desktop.dpi = int(dpiX);
    return desktop;
}

WindowRects Win32Window::Rects() const {
    WindowRects rects;
    // All fields keep their defaults when there is no window.
    if (!hwnd_) return rects;
    RECT window{}, client{};
    WinApi().GetWindowRect(hwnd_, &window);
    WinApi().GetClientRect(hwnd_, &client);
    POINT topLeft{client.left, client.top}, bottomRight{client.right, client.bottom};
    // Client corners are turned into screen coordinates so they compare with the window rectangle
    // and the cursor position.
    WinApi().ClientToScreen(hwnd_, &topLeft);
    WinApi().ClientToScreen(hwnd_, &bottomRight);
    rects.windowLeft = window.left, rects.windowTop = window.top;
    rects.windowRight = window.right, rects.windowBottom = window.bottom;
    rects.clientLeft = topLeft.x, rects.clientTop = topLeft.y;
    rects.clientRight = bottomRight.x, rects.clientBottom = bottomRight.y;
    return rects;
}

// The same calculation Open uses, for any style pair, without a window.
void Win32Window::FrameSize(uint32_t style, uint32_t exStyle, int clientWidth, int clientHeight, int& windowWidth,
                            int& windowHeight) const {
    RECT rect{0, 0, clientWidth, clientHeight};
    WinApi().AdjustWindowRectEx(&rect, DWORD(style), FALSE, DWORD(exStyle));
    windowWidth = rect.right - rect.left;
    windowHeight = rect.bottom - rect.top;
}

void Win32Window::SetStyles(uint32_t style, uint32_t exStyle) {
    if (!hwnd_) return;
    WinSetWindowLong(hwnd_, GWL_STYLE, LONG(style));
    WinSetWindowLong(hwnd_, GWL_EXSTYLE, LONG(exStyle));
    // The frame is recomputed only when the system is told it changed.
    WinApi().SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                          SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Window::FrameChanged() {
    if (!hwnd_) return;
    WinApi().SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
    WinApi().UpdateWindow(hwnd_);
}

// TRUE asks for a repaint after the move.
void Win32Window::MoveTo(int left, int top, int width, int height) {
    if (hwnd_) WinApi().MoveWindow(hwnd_, left, top, width, height, TRUE);
}

void Win32Window::SetTopmost(bool topmost) {
    if (!hwnd_) return;
    constexpr UINT keep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    if (topmost) {
        // SWP_NOACTIVATE keeps focus where it is while the z-order changes.
        WinApi().SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, keep);
    } else {
        WinApi().SetWindowPos(hwnd_, HWND_NOTOPMOST, 0, 0, 0, 0, keep);
        // After leaving the topmost band the window is raised again among ordinary windows.
        WinApi().SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, keep);
    }
}

void Win32Window::Show(int showCommand) {
    if (hwnd_) WinApi().ShowWindow(hwnd_, showCommand);
}

void Win32Window::BringToTop() {
    if (hwnd_) WinApi().BringWindowToTop(hwnd_);
}

void Win32Window::ForceForeground() {
    if (!hwnd_) return;
    // The system lets only the foreground thread hand the foreground on: borrow its input
    // state and lift the lock time-out for the moment of the switch.
    const DWORD own = WinApi().GetWindowThreadProcessId(hwnd_, nullptr);
    HWND foreground = WinApi().GetForegroundWindow();
    const DWORD other = foreground ? WinApi().GetWindowThreadProcessId(foreground, nullptr) : 0;
    // Attaching is tried only for another thread's foreground window; a failed attach is not
    // undone.
    const bool attached = other != 0 && other != own && WinApi().AttachThreadInput(other, own, TRUE);
    DWORD timeout = 0;
    // The time-out is restored only when it could be read.
    const bool saved = WinSystemParametersInfo(kSpiGetForegroundLockTimeout, 0, &timeout, 0);
    WinSystemParametersInfo(kSpiSetForegroundLockTimeout, 0, nullptr, 0);
    WinApi().SetForegroundWindow(hwnd_);
    // The set call takes the value itself in the pointer argument, not an address.
    if (saved) WinSystemParametersInfo(kSpiSetForegroundLockTimeout, 0, reinterpret_cast<void*>(uintptr_t(timeout)), 0);
    if (attached) WinApi().AttachThreadInput(other, own, FALSE);
}

void Win32Window::SetPositionLocked(bool locked) {
    positionLocked_ = locked;
}

void Win32Window::SetMenuBand(int rows) {
    menuBand_ = rows;
}

void Win32Window::SetIcon(int resourceId) {
    if (!hwnd_) return;
    HICON icon =
        WinLoadIcon(WinGetModuleHandle(nullptr), MAKEINTRESOURCEW(resourceId != 0 ? resourceId : kDefaultIconId));
    WinSetClassLong(hwnd_, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
}

void Win32Window::ShowCursor(bool show) {
    // The display count is the system's: step it until it says what we want, and no
    // further, so that later calls stay cheap.
    if (show) {
        // Showing ends with the count at 0: a count of -3 is stepped up to 0 and no higher.
        int count = WinApi().ShowCursor(TRUE);
        while (count < 0) count = WinApi().ShowCursor(TRUE);
        while (count > 0) count = WinApi().ShowCursor(FALSE);
    } else {
        // Hiding ends with the count at -1.
        int count = WinApi().ShowCursor(FALSE);
        while (count >= 0) count = WinApi().ShowCursor(FALSE);
        while (count < -1) count = WinApi().ShowCursor(TRUE);
    }
}

void Win32Window::SetNoCursor() {
    // The cursor image is removed until the next cursor is set.
    WinApi().SetCursor(nullptr);
}

bool Win32Window::CursorInClientArea() const {
    if (!hwnd_) return false;
    POINT point{};
    if (!WinApi().GetCursorPos(&point)) return false;
    const WindowRects rects = Rects();
    // Right and bottom edges are exclusive, matching the client rectangle.
    return point.x >= rects.clientLeft && point.x < rects.clientRight && point.y >= rects.clientTop &&
           point.y < rects.clientBottom;
}

void Win32Window::RefreshCursor() {
    // A posted, synthetic cursor message as if the mouse moved over the client area, so Handle
    // delivers a SetCursor event when the pump next runs.
    if (hwnd_) WinPostMessage(hwnd_, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
}

void Win32Window::ClipCursor(bool clip, int left, int top, int right, int bottom) {
    if (!clip) {
        WinApi().ClipCursor(nullptr);
        return;
    }
    // Coordinates are screen coordinates; passing clip false releases any clipping.
    const RECT area{left, top, right, bottom};
    WinApi().ClipCursor(&area);
}

void Win32Window::SetScreenSaverEnabled(bool enabled) {
    // A system-wide setting, broadcast to other programs by SPIF_SENDCHANGE.
    WinSystemParametersInfo(SPI_SETSCREENSAVEACTIVE, enabled ? TRUE : FALSE, nullptr, SPIF_SENDCHANGE);
}

void Win32Window::SetImeEnabled(bool enabled) {
    if (!hwnd_) return;
    auto& api = WinApi();
    if (api.WINNLSEnableIME) api.WINNLSEnableIME(hwnd_, enabled ? TRUE : FALSE);
    // The old switch is a no-op on later systems: the input context taken away (and the same
    // one given back) is what turns the input method off there.
    if (api.ImmAssociateContext) {
        if (!enabled) {
            // Only a non-null previous context is kept, so disabling twice does not lose the one
            // taken first.
            if (HIMC previous = api.ImmAssociateContext(hwnd_, nullptr)) imeContext_ = previous;
        } else if (imeContext_) {
            // Re-enabling with no context kept does nothing on this path.
            api.ImmAssociateContext(hwnd_, reinterpret_cast<HIMC>(imeContext_));
        }
    }
}

bool Win32Window::ImeCompositionCancel() {
    if (!hwnd_ || !WinApi().ImmNotifyIME) return false;
    const ImeContext context(hwnd_);
    // False when there is no window, no import or no input context.
    return context.get() && WinApi().ImmNotifyIME(context.get(), NI_COMPOSITIONSTR, CPS_CANCEL, 0);
}

bool Win32Window::ImeIsOpen() {
    auto& api = WinApi();
    if (!hwnd_) return false;
    const ImeContext context(hwnd_);
    if (!context.get()) return false;
    if (api.ImmGetOpenStatus && api.ImmGetOpenStatus(context.get())) return true;
    // Some input methods report closed while they compose.
    return api.ImmGetCompositionStringW && api.ImmGetCompositionStringW(context.get(), GCS_COMPSTR, nullptr, 0) > 0;
}

void Win32Window::ImeCandidatePageSet(int pageSize, int pageStart) {
    if (!hwnd_ || !WinApi().ImmNotifyIME) return;
    const ImeContext context(hwnd_);
    if (!context.get()) return;
    // Page size is sent before the page start.
    WinApi().ImmNotifyIME(context.get(), NI_SETCANDIDATE_PAGESIZE, 0, DWORD(pageSize));
    WinApi().ImmNotifyIME(context.get(), NI_SETCANDIDATE_PAGESTART, 0, DWORD(pageStart));
}

void Win32Window::ImeReopen() {
    auto& api = WinApi();
    // Saves the composition, cancels it, cycles the open status and puts the saved text back, so
    // all four imports are required.
    if (!hwnd_ || !api.ImmSetOpenStatus || !api.ImmNotifyIME || !api.ImmGetCompositionStringW) return;
    const ImeContext context(hwnd_);
    if (!context.get()) return;
    // One unit more than the read limit, for the terminator written below.
    wchar_t saved[kImeTextBytes / 2 + 1];
    const size_t units = ImePart(context.get(), GCS_COMPSTR, saved, kImeTextBytes);
    saved[units] = 0;
    api.ImmNotifyIME(context.get(), NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    api.ImmSetOpenStatus(context.get(), FALSE);
    api.ImmSetOpenStatus(context.get(), TRUE);
    api.ImmSetOpenStatus(context.get(), TRUE);
    // The byte count includes the terminator: 5 units give 12 bytes, and an empty composition sets
    // nothing.
    const DWORD bytes = units == 0 ? 0 : DWORD(units + 1) * 2;
    if (api.ImmSetCompositionStringW) api.ImmSetCompositionStringW(context.get(), SCS_SETSTR, saved, bytes, nullptr, 0);
}

bool Win32Window::ImeReconvert(LPARAM lParam, LRESULT& result) {
    std::u16string text;
    int cursor = 0;
    bool selected = false;
    // The offer callback supplies the text and cursor; false when there is none lets the default
    // handling run.
    if (!reconversion_.offer || !reconversion_.offer(text, cursor, selected, reconversion_.user)) return false;
    constexpr DWORD kHeader = sizeof(RECONVERTSTRING);
    const DWORD units = DWORD(text.size());
    // Header, text and terminator: 3 units need 6 + sizeof(RECONVERTSTRING) + 2 bytes.
    const DWORD needed = units * 2 + kHeader + 2;
    result = 0;
    // A null parameter is the system asking for the size only.
    if (lParam == 0) {
        result = LRESULT(needed);
        return true;
    }
    auto* request = reinterpret_cast<RECONVERTSTRING*>(lParam);
    // The block is the system's: never write past the size it gives.
    if (request->dwSize < needed) return true;
    auto* at = reinterpret_cast<char16_t*>(reinterpret_cast<char*>(request) + kHeader);
    std::memcpy(at, text.data(), size_t(units) * 2);
    at[units] = 0;
    request->dwStrLen = units;
    request->dwStrOffset = kHeader;
    request->dwTargetStrLen = 0;
    request->dwTargetStrOffset = 0;
    // A selection makes the whole text the span, from offset 0; otherwise the span starts at the
    // cursor, in bytes.
    request->dwCompStrOffset = selected ? 0 : DWORD(cursor) * 2;
    request->dwCompStrLen = units;
    auto& api = WinApi();
    const ImeContext context(hwnd_);
    if (!context.get() || !api.ImmSetCompositionStringW) return true;
    // The query lets the input method adjust the span fields before the set call uses them.
    api.ImmSetCompositionStringW(context.get(), SCS_QUERYRECONVERTSTRING, request, request->dwSize, nullptr, 0);
    if (!api.ImmSetCompositionStringW(context.get(), SCS_SETRECONVERTSTRING, request, request->dwSize, nullptr, 0))
        return true;
    if (reconversion_.take) {
        // The input method may have narrowed the span it takes while answering the query.
        const int start = selected ? -1 : int(request->dwCompStrOffset / 2);
        const int end = selected ? -1 : start + int(request->dwCompStrLen);
        reconversion_.take(start, end, reconversion_.user);
    }
    return true;
}

bool Win32Window::TextServicesStart() {
    // Created once and kept across calls; any failure tears it down, and a null textServices_ is
    // what sends candidate lists back through IMM.
    if (!textServices_) textServices_.reset(new (std::nothrow) TextServices);
    if (textServices_ && textServices_->Start(events_)) return true;
    textServices_.reset();
    return false;
}

void Win32Window::TextServicesEnd() {
    textServices_.reset();
}

void Win32Window::ImeComposition(LPARAM parts) {
    if (!WinApi().ImmGetCompositionStringW) return;
    const ImeContext context(hwnd_);
    if (!context.get()) return;
    WindowEvent event = EventOf(WindowEvent::Type::ImeChange);
    // Only the part flags events know about are passed on.
    event.imeParts = uint32_t(parts) &
                     (kImePartComposition | kImePartResult | kImePartCursor | kImePartClauses | kImePartAttributes);
    char16_t result[kImeTextBytes / 2], text[kImeCompositionBytes / 2];
    uint32_t clauses[kImeClauseBytes / 4];
    uint8_t attributes[kImeAttributeBytes];
    size_t resultUnits = 0, textUnits = 0, clauseCount = 0, attributeCount = 0;
    // Read first, into a buffer twice the size of the composition one.
    if (parts & GCS_RESULTSTR) resultUnits = ImePart(context.get(), GCS_RESULTSTR, result, kImeTextBytes);
    // After a result the composition holds what is left to convert.
    if (parts & (GCS_COMPSTR | GCS_RESULTSTR)) {
        textUnits = ImePart(context.get(), GCS_COMPSTR, text, kImeCompositionBytes);
        // A text cut at the limit keeps no half of a pair.
        if (textUnits == kImeCompositionBytes / 2 && text[textUnits - 1] >= 0xD800 && text[textUnits - 1] <= 0xDBFF)
            --textUnits;
    }
    // The cursor position comes back as the call's value, not as a byte count.
    if (parts & GCS_CURSORPOS)
        event.x = int(WinApi().ImmGetCompositionStringW(context.get(), GCS_CURSORPOS, nullptr, 0));
    if (parts & GCS_COMPCLAUSE) clauseCount = ImePart(context.get(), GCS_COMPCLAUSE, clauses, kImeClauseBytes);
    if (parts & GCS_COMPATTR) attributeCount = ImePart(context.get(), GCS_COMPATTR, attributes, kImeAttributeBytes);
    // Without memory for the event the update is dropped, as when the input method gives
    // nothing: an exception must not leave the window procedure.
    const size_t bytes = (resultUnits + textUnits) * 2 + clauseCount * 4 + attributeCount;
    if (!TryGrow(bytes, [&] {
            event.result.assign(result, resultUnits);
            event.text.assign(text, textUnits);  // alloc-ok: inside TryGrow, which drops the update
            event.clauses.assign(clauses, clauses + clauseCount);
            event.attributes.assign(attributes, attributes + attributeCount);
        }))
        return;
    events_.Deliver(event);
}

void Win32Window::ImeSettle() {
    auto& api = WinApi();
    LARGE_INTEGER frequency{}, start{}, now{};
    // Without a usable performance counter there is no settling at all.
    if (!api.QueryPerformanceFrequency || !api.QueryPerformanceCounter || !api.QueryPerformanceFrequency(&frequency) ||
        frequency.QuadPart <= 0)
        return;
    api.QueryPerformanceCounter(&start);
    // Takes messages again and again until about two milliseconds have passed, or until events_
    // stops.
    do {
        TakeMessages();
        if (events_.Stopped()) return;
        api.QueryPerformanceCounter(&now);
    } while ((now.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart <= 1999);
}

void Win32Window::ImeOpenStatus() {
    if (!WinApi().ImmGetOpenStatus) return;
    const ImeContext context(hwnd_);
    WindowEvent event = EventOf(WindowEvent::Type::ImeOpenStatus);
    // x is 1 when open, and 0 when closed or when there is no input context.
    event.x = context.get() && WinApi().ImmGetOpenStatus(context.get()) ? 1 : 0;
    events_.Deliver(event);
}

LRESULT Win32Window::ImeCandidates() {
    // While text services run their sink delivers candidate lists, so the IMM path does nothing.
    if (textServices_ || !WinApi().ImmGetCandidateListW) return 0;
    const ImeContext context(hwnd_);
    if (!context.get()) return 0;
    // A null buffer asks for the size of the list in bytes.
    const DWORD bytes = WinApi().ImmGetCandidateListW(context.get(), 0, nullptr, 0);
    if (bytes == 0) return 0;
    WindowEvent event = EventOf(WindowEvent::Type::ImeCandidates);
    // The full size goes in x even when the block cannot be held, clamped to fit an int.
    event.x = int(std::min<DWORD>(bytes, INT_MAX));
    try {
        // A block over kImeCandidateBlockMaxBytes is never allocated and is reported as NoMemory,
        // like a failed allocation.
        if (bytes <= kImeCandidateBlockMaxBytes) event.candidates.resize(bytes);
    } catch (const std::bad_alloc&) {
    }
    if (event.candidates.empty()) {
        event.candidateLoss = ImeCandidateLoss::NoMemory;
    } else if (WinApi().ImmGetCandidateListW(context.get(), 0, reinterpret_cast<CANDIDATELIST*>(event.candidates.data()),
                                             bytes) == 0) {
        event.candidates.clear();
        event.candidateLoss = ImeCandidateLoss::Unread;
    }
    events_.Deliver(event);
    // A list that found no memory fails the notice, as the system's own allocation would.
    return event.candidateLoss == ImeCandidateLoss::NoMemory ? -1 : 0;
}

void Win32Window::RegisterTouch() {
    // Does nothing when the import is absent.
    if (hwnd_ && WinApi().RegisterTouchWindow) WinApi().RegisterTouchWindow(hwnd_, 0);
}

void Win32Window::SetDesktopComposition(bool enabled) {
    // Does nothing when the import is absent.
    if (WinApi().DwmEnableComposition) WinApi().DwmEnableComposition(enabled ? 1 : 0);
}

void Win32Window::UnregisterClass(std::string_view className) {
    WinUnregisterClass(ClassNameOf(className).c_str(), WinGetModuleHandle(nullptr));
}

void Win32Window::DestroyClassWindows(std::string_view className) {
    const std::wstring name = ClassNameOf(className);
    // Only a window of this thread can be destroyed here: another program's window of the
    // same class would otherwise be found for ever.
    const DWORD self = WinApi().GetCurrentThreadId();
    // Finds the first window of the class owned by this thread, destroys it, waits 100 ms, and
    // looks again, until none is left or a destroy fails.
    for (;;) {
        HWND found = nullptr;
        for (HWND next = FindWindowExW(nullptr, nullptr, name.c_str(), nullptr); next;
             next = FindWindowExW(nullptr, next, name.c_str(), nullptr)) {
            if (WinApi().GetWindowThreadProcessId(next, nullptr) == self) {
                found = next;
                break;
            }
        }
        if (!found) return;
        // The own window goes through Close so that hwnd_ is cleared as well.
        if (found == hwnd_) {
            Close();
        } else if (!WinApi().DestroyWindow(found)) {
            return;
        }
        WinApi().Sleep(100);
    }
}

LRESULT CALLBACK Win32Window::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* owner = static_cast<Win32Window*>(create->lpCreateParams);
        // The owner pointer is stored before any other message, so every later one can find the
        // object.
        WinSetWindowLong(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
        // Messages sent during creation arrive before CreateWindowExW returns the handle.
        if (owner && owner->creating_) owner->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<Win32Window*>(WinGetWindowLong(hwnd, GWLP_USERDATA));
    // Only messages for the owner's current window reach Handle; a window whose link was cleared,
    // or any other window, gets default handling.
    if (self && self->hwnd_ == hwnd) {
        // The last message a window receives: the link is cleared so nothing later reaches the
        // object.
        if (message == WM_NCDESTROY) {
            self->hwnd_ = nullptr;
            WinSetWindowLong(hwnd, GWLP_USERDATA, 0);
            return WinDefWindowProc(hwnd, message, wParam, lParam);
        }
        return self->Handle(message, wParam, lParam);
    }
    return WinDefWindowProc(hwnd, message, wParam, lParam);
}

bool Win32Window::Sizing(WPARAM edge, RECT& proposed) {
    // Without a sizing callback the system's proposed rectangle stands.
    if (!sizing_) return false;
    RECT window{}, client{};
    WinApi().GetWindowRect(hwnd_, &window);
    WinApi().GetClientRect(hwnd_, &client);
    SizingRequest request;
    request.left = proposed.left;
    request.top = proposed.top;
    request.right = proposed.right;
    request.bottom = proposed.bottom;
    request.edge = int(edge);
    // Frame sizes let the callback turn the outer rectangle into a client size.
    request.frameWidth = (window.right - window.left) - (client.right - client.left);
    request.frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
    const DesktopInfo desktop = Desktop();
    request.desktopWidth = desktop.width;
    request.desktopHeight = desktop.height;
    // The callback may rewrite any side of the request, which becomes the new proposed rectangle.
    sizing_(request, sizingUser_);
    proposed = RECT{request.left, request.top, request.right, request.bottom};
    return true;
}

LRESULT Win32Window::Touch(WPARAM wParam, LPARAM lParam) {
    auto& api = WinApi();
    const UINT count = LOWORD(wParam);
    auto handle = reinterpret_cast<HTOUCHINPUT>(lParam);
    if (!api.GetTouchInputInfo || count == 0) return WinDefWindowProc(hwnd_, WM_TOUCH, wParam, lParam);
    // Points up to kTouchPointMax fit on the stack; more are read into a heap array, and default
    // handling takes over when that array cannot be had.
    TOUCHINPUT local[kTouchPointMax];
    std::unique_ptr<TOUCHINPUT[]> allocated;
    TOUCHINPUT* inputs = local;
    if (count > UINT(kTouchPointMax)) {
        allocated.reset(new (std::nothrow) TOUCHINPUT[count]);
        if (!allocated) return WinDefWindowProc(hwnd_, WM_TOUCH, wParam, lParam);
        inputs = allocated.get();
    }
    if (!api.GetTouchInputInfo(handle, count, inputs, int(sizeof(TOUCHINPUT))))
        return WinDefWindowProc(hwnd_, WM_TOUCH, wParam, lParam);
    WindowEvent event = EventOf(WindowEvent::Type::Touch);
    // Milliseconds from the first point, turned into microseconds.
    event.time = int64_t(inputs[0].dwTime) * 1000;
    for (UINT i = 0; i < count && event.touchCount < kTouchPointMax; ++i) {
        // Lifted points are skipped, so the event lists only points still down, at most
        // kTouchPointMax of them.
        if (inputs[i].dwFlags & kTouchUpFlag) continue;
        TouchPoint& point = event.touches[event.touchCount++];
        point.id = int(inputs[i].dwID);
        point.x = inputs[i].x / 100;  // hundredths of a pixel
        point.y = inputs[i].y / 100;
    }
    // Closed only on this path; each earlier exit leaves the handle to the default procedure.
    if (api.CloseTouchInputHandle) api.CloseTouchInputHandle(handle);
    events_.Deliver(event);
    return 0;
}

LRESULT Win32Window::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (hook_) {
        bool skipDefault = false;
        // The hook sees every message first; setting skipDefault makes its value the answer and
        // skips everything below.
        const intptr_t result = hook_(reinterpret_cast<uintptr_t>(hwnd_), message, uintptr_t(wParam), intptr_t(lParam),
                                      skipDefault, hookUser_);
        if (skipDefault) return LRESULT(result);
    }
    using Type = WindowEvent::Type;
    WindowEvent event;
    // Signed client coordinates; buttons are 1 for left, 2 for right and 4 for middle.
    auto mouse = [&](Type type, int button) {
        event.type = type;
        event.x = LowSigned(lParam);
        event.y = HighSigned(lParam);
        event.button = button;
        events_.Deliver(event);
    };
    switch (message) {
        case WM_CLOSE:
            // The owner decides; the window stays until Close.
            events_.Deliver(EventOf(Type::Close));
            return 0;
        case WM_DESTROY:
            events_.Deliver(EventOf(Type::Destroyed));
            // Marks the quit posted next, so a following Open can remove it if the pump never
            // takes it.
            quitPending_ = true;
            WinApi().PostQuitMessage(0);
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) {
                event.type = Type::Activate;
                // The high word is nonzero when the window is minimised as it activates.
                event.minimised = HIWORD(wParam) != 0;
            } else {
                event.type = Type::Deactivate;
            }
            events_.Deliver(event);
            break;
        case WM_ACTIVATEAPP: events_.Deliver(EventOf(wParam ? Type::AppActivate : Type::AppDeactivate)); break;
        case WM_SIZE:
            if (wParam > SIZE_MAXIMIZED) break;  // another window was maximised or restored
            event.type = Type::Resize;
            // Sizes are read unsigned from the two words.
            event.width = LOWORD(lParam);
            event.height = HIWORD(lParam);
            event.sizeKind = wParam == SIZE_MINIMIZED   ? WindowEvent::SizeKind::Minimised
                             : wParam == SIZE_MAXIMIZED ? WindowEvent::SizeKind::Maximised
                                                        : WindowEvent::SizeKind::Restored;
            events_.Deliver(event);
            break;
        case WM_MOVE:
            event.type = Type::Move;
            event.x = LowSigned(lParam);
            event.y = HighSigned(lParam);
            events_.Deliver(event);
            break;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            // What the area shows is the layer's: black before it starts, the frame after.
            WinApi().BeginPaint(hwnd_, &paint);
            event.type = Type::Paint;
            event.x = paint.rcPaint.left;
            event.y = paint.rcPaint.top;
            event.width = paint.rcPaint.right - paint.rcPaint.left;
            event.height = paint.rcPaint.bottom - paint.rcPaint.top;
            events_.Deliver(event);
            WinApi().EndPaint(hwnd_, &paint);
            return 0;
        }
        case WM_SETCURSOR: events_.Deliver(EventOf(Type::SetCursor)); break;
        case WM_DISPLAYCHANGE:
            event.type = Type::DisplayChange;
            event.bits = int(wParam);
            events_.Deliver(event);
            break;
        case WM_NCRBUTTONDOWN:
        case WM_ENTERMENULOOP:
        // Entered holds are paired with the HoldLeave cases below; a system move command also
        // enters a hold.
        case WM_ENTERSIZEMOVE: events_.Deliver(EventOf(Type::HoldEnter)); break;
        case WM_EXITMENULOOP:
        case WM_EXITSIZEMOVE: events_.Deliver(EventOf(Type::HoldLeave)); break;
        case WM_SYSCOMMAND:
            // The display is not to power down or start its screen saver under the game.
            if ((wParam & 0xFFF0) == SC_MONITORPOWER || (wParam & 0xFFF0) == SC_SCREENSAVE) return 1;
            if ((wParam & 0xFFF0) == SC_MOVE) events_.Deliver(EventOf(Type::HoldEnter));
            break;
        case WM_CHAR: {
            // A pair's halves come as two messages and leave as one character; a half without
            // its partner is dropped, since stored alone it would pair with the next typed unit.
            const auto unit = static_cast<wchar_t>(wParam);
            // A high half is stored and delivered only when its low half follows.
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                highSurrogate_ = unit;
                return 0;
            }
            event.type = Type::Char;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                if (!highSurrogate_) return 0;
                // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                event.ch = 0x10000 + ((char32_t(highSurrogate_) - 0xD800) << 10) + (char32_t(unit) - 0xDC00);
            } else {
                event.ch = unit;
            }
            highSurrogate_ = 0;
            events_.Deliver(event);
            return 0;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
            event.type = message == WM_KEYDOWN ? Type::KeyDown : Type::KeyUp;
            event.key = static_cast<int>(wParam);
            events_.Deliver(event);
            break;
        case WM_SYSCHAR:
            // No beep and no menu for Alt with a character key.
            return 0;
        case WM_MOUSEMOVE: mouse(Type::MouseMove, 0); break;
        case WM_LBUTTONDOWN: mouse(Type::MouseDown, 1); break;
        case WM_RBUTTONDOWN: mouse(Type::MouseDown, 2); break;
        case WM_MBUTTONDOWN: mouse(Type::MouseDown, 4); break;
        case WM_LBUTTONUP: mouse(Type::MouseUp, 1); break;
        case WM_RBUTTONUP: mouse(Type::MouseUp, 2); break;
        case WM_MBUTTONUP: mouse(Type::MouseUp, 4); break;
        case WM_MOUSEWHEEL:
        case WM_MOUSEHWHEEL:
            event.type = message == WM_MOUSEWHEEL ? Type::Wheel : Type::HWheel;
            // The delta is the signed high word of wParam.
            event.delta = HighSigned(LPARAM(wParam));
            events_.Deliver(event);
            break;
        case WM_SIZING:
            // TRUE tells the system the rectangle may have been changed.
            if (Sizing(wParam, *reinterpret_cast<RECT*>(lParam))) return TRUE;
            break;
        case WM_NCHITTEST:
            // The screen y, read unsigned: a point above the screen is never in the band.
            if (menuBand_ > 0 && HIWORD(lParam) < unsigned(menuBand_)) return HTMENU;
            break;
        case WM_MOVING:
            if (positionLocked_) {
                // The proposed rectangle is overwritten with the current one, so the window does
                // not move.
                WinApi().GetWindowRect(hwnd_, reinterpret_cast<RECT*>(lParam));
                return TRUE;
            }
            break;
        case WM_DEVICECHANGE:
            if (wParam == 7) events_.Deliver(EventOf(Type::DeviceChange));  // DBT_DEVNODES_CHANGED
            break;
        case WM_TOUCH: return Touch(wParam, lParam);
        case kMessageInputNotify1:
        case kMessageInputNotify2:
            event.type = Type::InputNotify;
            event.key = message == kMessageInputNotify1 ? 1 : 2;
            // x is 1 only when wParam is exactly 1.
            event.x = wParam == 1 ? 1 : 0;
            events_.Deliver(event);
            break;
        case MM_MCINOTIFY: events_.Deliver(EventOf(Type::MciNotify)); break;
        case kMessageSocket:
            // The network part answers 0 to every socket notice.
            event.type = Type::SocketMessage;
            event.x = int(uint32_t(wParam));
            event.y = int(uint32_t(lParam));
            events_.Deliver(event);
            return 0;
        // The layer draws the composition and the candidates: none of the system's own IME
        // windows show, and a result comes as one string instead of characters.
        case WM_IME_SETCONTEXT: return WinDefWindowProc(hwnd_, message, wParam, 0);
        case WM_IME_STARTCOMPOSITION: events_.Deliver(EventOf(Type::ImeStart)); return 0;
        case WM_IME_ENDCOMPOSITION: events_.Deliver(EventOf(Type::ImeEnd)); return 0;
        case WM_IME_COMPOSITION: ImeComposition(lParam); return 0;
        case WM_IME_REQUEST:
            if (wParam == IMR_RECONVERTSTRING) {
                LRESULT result = 0;
                // When ImeReconvert declines, the request gets default handling and answers 0.
                if (ImeReconvert(lParam, result)) return result;
            }
            WinDefWindowProc(hwnd_, message, wParam, lParam);
            return 0;
        case WM_IME_NOTIFY:
            switch (wParam) {
                case IMN_OPENCANDIDATE:
                case IMN_CHANGECANDIDATE:
                case IMN_SETCANDIDATEPOS: return ImeCandidates();
                case IMN_CLOSECANDIDATE: events_.Deliver(EventOf(Type::ImeCandidates)); return 0;
                case IMN_SETOPENSTATUS:
                    // Settling pumps messages and may bring another open-status notice; nested
                    // ones are dropped, and one status event is sent after settling.
                    if (imeSettling_) return 0;
                    imeSettling_ = true;
                    WinDefWindowProc(hwnd_, message, wParam, lParam);
                    ImeSettle();
                    imeSettling_ = false;
                    ImeOpenStatus();
                    return 0;
                default: WinDefWindowProc(hwnd_, message, wParam, lParam); return 0;
            }
        default: break;
    }
    return WinDefWindowProc(hwnd_, message, wParam, lParam);
}

// A kind not listed falls back to a plain OK box.
UINT MessageBoxFlagsOf(MessageBoxKind kind) {
    switch (kind) {
        case MessageBoxKind::Error: return MB_OK | MB_ICONERROR;
        case MessageBoxKind::Warning: return MB_OK | MB_ICONWARNING;
        case MessageBoxKind::Information: return MB_OK | MB_ICONINFORMATION;
        case MessageBoxKind::Plain: return MB_OK;
        case MessageBoxKind::PlainOkCancel: return MB_OKCANCEL;
        case MessageBoxKind::PlainSystemModal: return MB_OK | MB_SYSTEMMODAL;
    }
    return MB_OK;
}

void Win32MessageBox::Show(std::string_view title, std::string_view text, MessageBoxKind kind) {
    // No owner window, so the box is not tied to the main window.
    WinMessageBox(nullptr, Widen(text).c_str(), Widen(title).c_str(), MessageBoxFlagsOf(kind));
}

bool Win32MessageBox::AskYesNo(std::string_view title, std::string_view text, uintptr_t owner) {
    // True only for Yes; any other answer, or a box that fails to show, gives false.
    return WinMessageBox(reinterpret_cast<HWND>(owner), Widen(text).c_str(), Widen(title).c_str(), MB_YESNO) == IDYES;
}

}  // namespace Platform::Native

/*
 * Lets tests inspect and drive a real window of the game from outside. A test first locates it by
 * title or by owning process, then reads its size, pixels, styles and icon, or sends it close
 * requests, messages, keys, pointer events, moves and resizes. WindowProbe keeps a platform State:
 * on Windows only the found HWND, on X11 a display connection opened by the constructor plus the
 * chosen Window. Methods that act on the window return false until a find has succeeded. Each
 * platform implements only what it can, and the rest return false or 0. IconMatches compares the
 * read pixels with an expected table.
 */
#include "support/window_probe.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#endif

namespace TestSupport {

::testing::AssertionResult IconMatches(const IconPixels& icon, const uint32_t* expected, int side) {
    // The size check comes first because the loop below walks icon.argb, so `expected` must hold
    // side × side values; a 32 × 32 icon checked at 16 fails with "32 x 32 where 16 was due".
    if (icon.width != side || icon.height != side)
        return ::testing::AssertionFailure() << icon.width << " x " << icon.height << " where " << side << " was due";
    for (size_t i = 0; i < icon.argb.size(); ++i) {
        // An opaque expected pixel must match in every bit; any other expected pixel only pins the
        // alpha byte. So 0x00123456 accepts any colour with alpha 0, while 0xFF102030 accepts only
        // itself.
        const uint32_t mask = expected[i] >> 24 == 0xFF ? 0xFFFFFFFFu : 0xFF000000u;
        if ((icon.argb[i] & mask) != (expected[i] & mask))
            return ::testing::AssertionFailure()
                   << "pixel " << i << ": " << std::hex << icon.argb[i] << " where " << expected[i] << " was due";
    }
    return ::testing::AssertionSuccess();
}

#ifdef _WIN32
// The window that Find or FindOfProcess last found; null until one succeeds, and the window
// methods check it.
struct WindowProbe::State {
    HWND hwnd = nullptr;
};

WindowProbe::WindowProbe() : state_(std::make_unique<State>()) {}
WindowProbe::~WindowProbe() = default;

bool WindowProbe::Connected() const {
    return true;
}

namespace {

struct ProcessWindowSearch {
    DWORD processId;
    HWND found;
};

// EnumWindows callback over top-level windows: TRUE skips a hidden window or one owned by another
// process, FALSE stops the enumeration at the first visible window of the process.
BOOL CALLBACK FindProcessWindow(HWND hwnd, LPARAM search) {
    auto* s = reinterpret_cast<ProcessWindowSearch*>(search);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    if (owner != s->processId || !IsWindowVisible(hwnd)) return TRUE;
    s->found = hwnd;
    return FALSE;
}

}  // namespace

// Takes the first match in enumeration order, so a process with several visible top-level windows
// yields whichever the system lists first.
bool WindowProbe::FindOfProcess(unsigned long processId) {
    ProcessWindowSearch search{DWORD(processId), nullptr};
    EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return false;
    state_->hwnd = search.found;
    return true;
}

bool WindowProbe::Find(const std::string& title) {
    // The first call only measures the UTF-16 length and the second converts. FindWindowW then
    // needs an exact whole-title match among top-level windows, and a hidden match counts as not
    // found.
    int n = MultiByteToWideChar(CP_UTF8, 0, title.data(), int(title.size()), nullptr, 0);
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, title.data(), int(title.size()), wide.data(), n);
    HWND hwnd = FindWindowW(nullptr, wide.c_str());
    if (!hwnd || !IsWindowVisible(hwnd)) return false;
    state_->hwnd = hwnd;
    return true;
}

bool WindowProbe::ClientSize(int& width, int& height) {
    RECT rect;
    if (!state_->hwnd || !GetClientRect(state_->hwnd, &rect)) return false;
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
    return true;
}

bool WindowProbe::ReadPixel(int x, int y, uint32_t& xrgb) {
    if (!state_->hwnd) return false;
    HDC dc = GetDC(state_->hwnd);
    if (!dc) return false;
    const COLORREF color = GetPixel(dc, x, y);
    ReleaseDC(state_->hwnd, dc);
    if (color == CLR_INVALID) return false;
    // COLORREF keeps red in the low byte; this reorders it to 0x00RRGGBB, so red 0x12, green 0x34
    // and blue 0x56 give 0x123456.
    xrgb = uint32_t(GetRValue(color)) << 16 | uint32_t(GetGValue(color)) << 8 | GetBValue(color);
    return true;
}

bool WindowProbe::RequestClose() {
    return state_->hwnd && PostMessageW(state_->hwnd, WM_CLOSE, 0, 0);
}

bool WindowProbe::Styles(uint32_t& style, uint32_t& exStyle) {
    if (!state_->hwnd) return false;
    style = uint32_t(GetWindowLongW(state_->hwnd, GWL_STYLE));
    exStyle = uint32_t(GetWindowLongW(state_->hwnd, GWL_EXSTYLE));
    return true;
}

bool WindowProbe::FrameSize(int& width, int& height) {
    RECT window{}, client{};
    if (!state_->hwnd || !GetWindowRect(state_->hwnd, &window) || !GetClientRect(state_->hwnd, &client)) return false;
    // The frame is the outer rectangle less the client area: a 336 × 279 window around a 320 × 240
    // client gives 16 × 39.
    width = (window.right - window.left) - (client.right - client.left);
    height = (window.bottom - window.top) - (client.bottom - client.top);
    return true;
}

// `edge` is the WMSZ_ code of the border being dragged. When the procedure answers WM_SIZING with
// FALSE, the result is false and the four values stay as given.
bool WindowProbe::ProposeSize(int edge, int& left, int& top, int& right, int& bottom) {
    if (!state_->hwnd) return false;
    RECT rect{left, top, right, bottom};
    // Sent, not posted: the procedure rewrites the rectangle before the call returns.
    if (!SendMessageW(state_->hwnd, WM_SIZING, WPARAM(edge), reinterpret_cast<LPARAM>(&rect))) return false;
    left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    return true;
}

bool WindowProbe::ClientOrigin(int& x, int& y) {
    POINT origin{0, 0};
    if (!state_->hwnd || !ClientToScreen(state_->hwnd, &origin)) return false;
    x = origin.x, y = origin.y;
    return true;
}

bool WindowProbe::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return state_->hwnd && PostMessageW(state_->hwnd, message, WPARAM(wParam), LPARAM(lParam));
}

// SendInput feeds the system's input stream, so the key reaches whichever window has the focus,
// not necessarily the stored one, and no found window is needed.
bool WindowProbe::SendSystemKey(int virtualKey, bool down) {
    INPUT key{};
    key.type = INPUT_KEYBOARD;
    key.ki.wVk = WORD(virtualKey);
    key.ki.wScan = WORD(MapVirtualKeyW(UINT(virtualKey), MAPVK_VK_TO_VSC));
    key.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    return SendInput(1, &key, sizeof key) == 1;
}

bool WindowProbe::Invalidate() {
    return state_->hwnd && InvalidateRect(state_->hwnd, nullptr, FALSE);
}

bool WindowProbe::InvalidateArea(int left, int top, int right, int bottom) {
    const RECT area{left, top, right, bottom};
    return state_->hwnd && InvalidateRect(state_->hwnd, &area, FALSE);
}

bool WindowProbe::HitTest(int screenX, int screenY, int& result) {
    if (!state_->hwnd) return false;
    // Sent, so the result is the window procedure's own hit-test code; MAKELPARAM packs each
    // screen coordinate into 16 bits.
    result = int(SendMessageW(state_->hwnd, WM_NCHITTEST, 0, MAKELPARAM(screenX, screenY)));
    return true;
}

bool WindowProbe::CursorDisplayCount(int& count) {
    // The system tells the count only as the result of a change: step down and back.
    count = ShowCursor(FALSE) + 1;
    ShowCursor(TRUE);
    return true;
}

// Pointer events, ResizeClient and SetFrameExtents are X11-only here and return false, so a test
// can tell the platform lacks them.
bool WindowProbe::SendPointer(Pointer, int, int, int) {
    return false;
}

bool WindowProbe::ProposeMove(int& left, int& top, int& right, int& bottom) {
    if (!state_->hwnd) return false;
    // WMSZ_LEFT goes as wParam and the send's result is ignored, so the call is true whenever a
    // window is stored; it returns the rectangle as the procedure left it.
    RECT rect{left, top, right, bottom};
    // Sent, not posted: the procedure rewrites the rectangle before the call returns.
    SendMessageW(state_->hwnd, WM_MOVING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&rect));
    left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    return true;
}

bool WindowProbe::ResizeClient(int, int) {
    return false;
}

bool WindowProbe::TypeText(const std::string& ascii) {
    if (!state_->hwnd) return false;
    // Each byte is posted as one WM_CHAR with lParam 1, a repeat count of one, and is
    // zero-extended so bytes above 0x7F stay positive. The first failed post stops the loop, and
    // earlier characters stay queued.
    for (const char c : ascii)
        if (!PostMessageW(state_->hwnd, WM_CHAR, WPARAM(static_cast<unsigned char>(c)), 1)) return false;
    return true;
}

bool WindowProbe::SetFrameExtents(int, int, int, int) {
    return false;
}

namespace {

// The colour pixels of an icon, ARGB top-down.
bool PixelsOfIcon(HICON icon, IconPixels& out) {
    // GetIconInfo hands back colour and mask bitmaps that the caller owns, hence the DeleteObject
    // calls on every path after it succeeds. An icon without a colour bitmap reads as false.
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return false;
    BITMAP bitmap{};
    bool read = false;
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
        BITMAPINFO request{};
        request.bmiHeader.biSize = sizeof request.bmiHeader;
        request.bmiHeader.biWidth = bitmap.bmWidth;
        // A negative height asks for rows top to bottom; at 32 bits with BI_RGB, each pixel lands
        // as a little-endian 0xAARRGGBB value.
        request.bmiHeader.biHeight = -bitmap.bmHeight;  // top-down
        request.bmiHeader.biPlanes = 1;
        request.bmiHeader.biBitCount = 32;
        request.bmiHeader.biCompression = BI_RGB;
        out.width = bitmap.bmWidth;
        out.height = bitmap.bmHeight;
        out.argb.assign(size_t(bitmap.bmWidth) * size_t(bitmap.bmHeight), 0);
        HDC dc = GetDC(nullptr);
        // GetDIBits returns the rows copied, and anything short of the full height is a failed
        // read, though width, height and a zero-filled argb are already set.
        read = GetDIBits(dc, info.hbmColor, 0, UINT(bitmap.bmHeight), out.argb.data(), &request, DIB_RGB_COLORS) ==
               bitmap.bmHeight;
        ReleaseDC(nullptr, dc);
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return read;
}

}  // namespace

bool WindowProbe::Icon(IconPixels& icon) {
    if (!state_->hwnd) return false;
    return PixelsOfIcon(reinterpret_cast<HICON>(GetClassLongPtrW(state_->hwnd, GCLP_HICON)), icon);
}

uintptr_t WindowProbe::ClassIcon() {
    return state_->hwnd ? uintptr_t(GetClassLongPtrW(state_->hwnd, GCLP_HICON)) : 0;
}

uintptr_t ProgramIconHandle(int resourceId) {
    return reinterpret_cast<uintptr_t>(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(resourceId)));
}

bool ModuleIcon(const std::string& modulePath, int resourceId, int side, bool& found, IconPixels& icon) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, modulePath.data(), int(modulePath.size()), nullptr, 0);
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, modulePath.data(), int(modulePath.size()), wide.data(), n);
    // Loaded only as data and image resources, so no code of the module runs.
    HMODULE module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return false;
    found = FindResourceW(module, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(14)) != nullptr;  // RT_GROUP_ICON
    bool read = false;
    if (found) {
        // LoadImageW takes the image in the group that best fits side × side and sizes it to that.
        HANDLE image = LoadImageW(module, MAKEINTRESOURCEW(resourceId), IMAGE_ICON, side, side, LR_DEFAULTCOLOR);
        read = PixelsOfIcon(static_cast<HICON>(image), icon);
        if (image) DestroyIcon(static_cast<HICON>(image));
    }
    FreeLibrary(module);
    // True when the icon was read, and also when the module has no such group icon, which `found`
    // then reports. False when the module does not load or a found icon cannot be read.
    return read || !found;
}

#else
// The display the constructor opened (null when none) and the window the last find chose (0 when
// none); the destructor closes the display.
struct WindowProbe::State {
    Display* display = nullptr;
    Window window = 0;
};

namespace {
// The default handler ends the process; a window that vanished is an ordinary failure here.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}
}  // namespace

WindowProbe::WindowProbe() : state_(std::make_unique<State>()) {
    XSetErrorHandler(&IgnoreXError);
    // A loaded server can refuse a connection for a moment; with DISPLAY set, try for a while.
    state_->display = XOpenDisplay(nullptr);
    // Up to 50 retries 100 ms apart, about five seconds, and only while DISPLAY is set; otherwise
    // the first failure stands and Connected is false.
    for (int tries = 0; !state_->display && std::getenv("DISPLAY") && tries < 50; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state_->display = XOpenDisplay(nullptr);
    }
}

WindowProbe::~WindowProbe() {
    if (state_->display) XCloseDisplay(state_->display);
}

bool WindowProbe::Connected() const {
    return state_->display != nullptr;
}

namespace {

std::string TitleOf(Display* display, Window window) {
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    // _NET_WM_NAME in UTF-8 comes first, capped at 1024 32-bit units, so at most 4096 bytes. When
    // no data comes back, XFetchName's legacy name is used, and a window with neither has an empty
    // title.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

// Depth-first from `parent`: a viewable InputOutput child whose title equals `title` wins. Any
// other child is searched in turn, and the loop stops at the first hit.
Window Search(Display* display, Window parent, const std::string& title) {
    Window root, up, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.c_class == InputOutput && TitleOf(display, children[i]) == title)
            found = children[i];
        else
            found = Search(display, children[i], title);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

namespace {

// The process id a client put on its window (_NET_WM_PID), or 0.
unsigned long ProcessOf(Display* display, Window window) {
    Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    unsigned long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        // Format-32 property data arrives as longs per Xlib, so the one pid is read as a long; any
        // other shape leaves 0.
        if (count == 1 && format == 32) pid = static_cast<unsigned long>(*reinterpret_cast<long*>(data));
        XFree(data);
    }
    return pid;
}

Window SearchOfProcess(Display* display, Window parent, unsigned long processId) {
    Window root, up, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            attributes.c_class == InputOutput && ProcessOf(display, children[i]) == processId)
            found = children[i];
        else
            found = SearchOfProcess(display, children[i], processId);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

bool WindowProbe::FindOfProcess(unsigned long processId) {
    if (!state_->display) return false;
    state_->window = SearchOfProcess(state_->display, DefaultRootWindow(state_->display), processId);
    return state_->window != 0;
}

bool WindowProbe::Find(const std::string& title) {
    if (!state_->display) return false;
    state_->window = Search(state_->display, DefaultRootWindow(state_->display), title);
    return state_->window != 0;
}

bool WindowProbe::ClientSize(int& width, int& height) {
    XWindowAttributes attributes;
    if (!state_->window || !XGetWindowAttributes(state_->display, state_->window, &attributes)) return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

bool WindowProbe::ReadPixel(int x, int y, uint32_t& xrgb) {
    if (!state_->window) return false;
    // A 1 × 1 image at client coordinates. The server refuses it when the point lies outside the
    // window, and XGetImage then gives null, ending the call with false.
    XImage* image = XGetImage(state_->display, state_->window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    // Scales one channel to 8 bits from its mask. For a 565 red mask 0xF800 the shift is 11 and
    // the mask 0x1F, so a full 31 gives 31 × 255 / 31 = 255; an 8-bit mask such as 0xFF0000 leaves
    // values unchanged.
    auto channel = [&](unsigned long mask) {
        if (!mask) return 0u;
        int shift = 0;
        while (!(mask & 1)) mask >>= 1, ++shift;
        unsigned long value = (pixel >> shift) & mask;
        return unsigned(value * 255 / mask);
    };
    xrgb = channel(image->red_mask) << 16 | channel(image->green_mask) << 8 | channel(image->blue_mask);
    XDestroyImage(image);
    return true;
}

// Sends the same WM_PROTOCOLS client message carrying WM_DELETE_WINDOW that a window manager sends
// for a close. The flush sends it now instead of leaving it in Xlib's buffer.
bool WindowProbe::RequestClose() {
    if (!state_->window) return false;
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = state_->window;
    event.xclient.message_type = XInternAtom(state_->display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(state_->display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(state_->display, state_->window, False, NoEventMask, &event) != 0;
    XFlush(state_->display);
    return sent;
}

// Styles, frame sizes, WM_SIZING, posted messages, system keys, invalidation, hit tests and the
// cursor count exist only as Win32 ideas; on X11 these return false.
bool WindowProbe::Styles(uint32_t&, uint32_t&) {
    return false;
}

bool WindowProbe::FrameSize(int&, int&) {
    return false;
}

bool WindowProbe::ProposeSize(int, int&, int&, int&, int&) {
    return false;
}

bool WindowProbe::ClientOrigin(int& x, int& y) {
    Window child;
    if (!state_->window) return false;
    return XTranslateCoordinates(state_->display, state_->window, DefaultRootWindow(state_->display), 0, 0, &x, &y,
                                 &child) != 0;
}

bool WindowProbe::Post(uint32_t, uintptr_t, intptr_t) {
    return false;
}

bool WindowProbe::SendSystemKey(int, bool) {
    return false;
}

bool WindowProbe::Invalidate() {
    return false;
}

bool WindowProbe::InvalidateArea(int, int, int, int) {
    return false;
}

bool WindowProbe::HitTest(int, int, int&) {
    return false;
}

bool WindowProbe::CursorDisplayCount(int&) {
    return false;
}

bool WindowProbe::SendPointer(Pointer kind, int button, int x, int y) {
    if (!state_->window) return false;
    Display* display = state_->display;
    int rootX = 0, rootY = 0;
    // The event also carries root coordinates taken from the client origin: origin (100, 50) with
    // x, y (10, 20) gives x_root, y_root (110, 70).
    ClientOrigin(rootX, rootY);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    long mask;
    if (kind == Pointer::Move) {
        event.xmotion.type = MotionNotify;
        event.xmotion.display = display;
        event.xmotion.window = state_->window;
        event.xmotion.root = DefaultRootWindow(display);
        event.xmotion.x = x, event.xmotion.y = y;
        event.xmotion.x_root = rootX + x, event.xmotion.y_root = rootY + y;
        event.xmotion.same_screen = True;
        mask = PointerMotionMask;
    } else {
        event.xbutton.type = kind == Pointer::Press ? ButtonPress : ButtonRelease;
        event.xbutton.display = display;
        event.xbutton.window = state_->window;
        event.xbutton.root = DefaultRootWindow(display);
        event.xbutton.x = x, event.xbutton.y = y;
        event.xbutton.x_root = rootX + x, event.xbutton.y_root = rootY + y;
        event.xbutton.button = unsigned(button);
        event.xbutton.same_screen = True;
        mask = kind == Pointer::Press ? ButtonPressMask : ButtonReleaseMask;
    }
    // With propagate True, the event goes to the window if it selects `mask`, and otherwise up to
    // the nearest ancestor that does.
    const bool sent = XSendEvent(display, state_->window, True, mask, &event) != 0;
    XFlush(display);
    return sent;
}

// XResizeWindow is asynchronous, so true means the request was flushed, not that the size has
// changed.
bool WindowProbe::ResizeClient(int width, int height) {
    if (!state_->window) return false;
    XResizeWindow(state_->display, state_->window, unsigned(width), unsigned(height));
    XFlush(state_->display);
    return true;
}

// Only left and top are used, as the new position; right and bottom are ignored and nothing is
// written back.
bool WindowProbe::ProposeMove(int& left, int& top, int&, int&) {
    if (!state_->window) return false;
    XMoveWindow(state_->display, state_->window, left, top);
    XFlush(state_->display);
    return true;
}

bool WindowProbe::TypeText(const std::string& ascii) {
    if (!state_->window) return false;
    Display* display = state_->display;
    // Keyboard events go to the focused window: give the window the focus first.
    XSetInputFocus(display, state_->window, RevertToParent, CurrentTime);
    for (const char c : ascii) {
        const char name[2] = {c, 0};
        // The keysym names of single letters and digits are those characters, while a space needs
        // XK_space. A character with no keysym or keycode ends the call with false, after the
        // earlier characters were already sent.
        KeySym symbol = c == ' ' ? XK_space : XStringToKeysym(name);
        const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (code == 0) return false;
        // When the key's unshifted keysym differs from the wanted one, Shift is set: 'A' maps to
        // the 'a' key, whose level-0 keysym is 'a', so it goes with ShiftMask.
        const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != symbol;
        for (const int type : {KeyPress, KeyRelease}) {
            XEvent event;
            std::memset(&event, 0, sizeof event);
            event.xkey.type = type;
            event.xkey.display = display;
            event.xkey.window = state_->window;
            event.xkey.root = DefaultRootWindow(display);
            event.xkey.time = CurrentTime;
            event.xkey.same_screen = True;
            event.xkey.keycode = code;
            event.xkey.state = shifted ? ShiftMask : 0;
            if (!XSendEvent(display, state_->window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event))
                return false;
        }
    }
    XFlush(display);
    return true;
}

// Writes _NET_FRAME_EXTENTS on the window itself, in the left, right, top, bottom order that
// property uses, as a window manager would.
bool WindowProbe::SetFrameExtents(int left, int right, int top, int bottom) {
    if (!state_->window) return false;
    const long extents[4] = {left, right, top, bottom};
    XChangeProperty(state_->display, state_->window, XInternAtom(state_->display, "_NET_FRAME_EXTENTS", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(extents), 4);
    XFlush(state_->display);
    return true;
}

bool WindowProbe::Icon(IconPixels& icon) {
    if (!state_->window) return false;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // Reads up to 1 << 20 32-bit units; a longer property is cut, and the size check below judges
    // only what arrived.
    if (XGetWindowProperty(state_->display, state_->window, XInternAtom(state_->display, "_NET_WM_ICON", False), 0,
                           1 << 20, False, XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
        return false;
    bool read = false;
    // Width, height, then the pixels, each a 32-bit value held in a long.
    const long* values = reinterpret_cast<const long*>(data);
    // The declared width × height must fit after the two size values, so a 16 × 16 icon needs a
    // count of at least 258. Only the first icon in the property is read.
    if (data && format == 32 && count >= 2 && values[0] > 0 && values[1] > 0 &&
        count - 2 >= static_cast<unsigned long>(values[0] * values[1])) {
        icon.width = int(values[0]);
        icon.height = int(values[1]);
        icon.argb.resize(size_t(icon.width) * size_t(icon.height));
        for (size_t i = 0; i < icon.argb.size(); ++i) icon.argb[i] = uint32_t(values[2 + i]);
        read = true;
    }
    if (data) XFree(data);
    return read;
}

uintptr_t WindowProbe::ClassIcon() {
    return 0;
}

#endif

}  // namespace TestSupport

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <utility>

#include "platform/linux/native.h"
#include "platform/linux/program_icon.h"
#include "platform/linux/sdl_virtual_keys.h"

// alloc-ok-file: the events of one pass of the pump and one event's typed text, class names of the program's making,
// failure texts, and the title, which the layer keeps to its own window-text buffer

namespace Platform::Native {

namespace {

constexpr char kClassName[] = "TarqMainWindow";  // the class when the owner names none
constexpr uint32_t kWmSysCommand = 0x0112;
constexpr uintptr_t kScMaximize = 0xF030;
constexpr uintptr_t kScRestore = 0xF120;
constexpr uint32_t kWsCaption = 0x00C00000;
constexpr uint32_t kWsThickFrame = 0x00040000;
constexpr int kEdgeRight = 2;  // as WM_SIZING numbers the edges
constexpr int kEdgeBottom = 6;
constexpr int kEdgeBottomRight = 8;
constexpr int kWheelNotch = 120;

// Windows' button numbers: 1 left, 2 right, 4 middle; 0 for the others.
int ButtonOf(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return 1;
        case SDL_BUTTON_RIGHT: return 2;
        case SDL_BUTTON_MIDDLE: return 4;
        default: return 0;
    }
}

// Appends the code points of UTF-8 text as Char events; malformed bytes are skipped.
void AppendTypedText(const char* text, std::vector<WindowEvent>& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        char32_t cp;
        int length;
        if (*p < 0x80)
            cp = *p, length = 1;
        else if ((*p & 0xE0) == 0xC0)
            cp = *p & 0x1F, length = 2;
        else if ((*p & 0xF0) == 0xE0)
            cp = *p & 0x0F, length = 3;
        else if ((*p & 0xF8) == 0xF0)
            cp = *p & 0x07, length = 4;
        else {
            ++p;
            continue;
        }
        int i = 1;
        for (; i < length && (p[i] & 0xC0) == 0x80; ++i) cp = cp << 6 | (p[i] & 0x3F);
        p += i;
        if (i != length) continue;
        WindowEvent event;
        event.type = WindowEvent::Type::Char;
        event.ch = cp;
        out.push_back(event);
    }
}

// The control character a key types as Windows translates it (0 for none): Enter, Back
// space, Tab and Escape; with Ctrl (and no Alt) a letter types its code less 0x40, [ \ and ]
// type 0x1B to 0x1D and Back space types Delete.
char32_t ControlCharacterOf(const SDL_Keysym& key) {
    if ((key.mod & KMOD_CTRL) && !(key.mod & KMOD_ALT)) {
        if (key.sym >= SDLK_a && key.sym <= SDLK_z) return char32_t(key.sym - SDLK_a + 1);
        switch (key.sym) {
            case SDLK_LEFTBRACKET: return 0x1B;
            case SDLK_BACKSLASH: return 0x1C;
            case SDLK_RIGHTBRACKET: return 0x1D;
            case SDLK_BACKSPACE: return 0x7F;
            default: break;
        }
    }
    switch (key.sym) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return U'\r';
        case SDLK_BACKSPACE: return 0x08;
        case SDLK_TAB: return 0x09;
        case SDLK_ESCAPE: return 0x1B;
        default: return 0;
    }
}

}  // namespace

SdlWindow::~SdlWindow() {
    // At exit the owner of the sink and the hook may already be gone.
    events_.SetSink(nullptr, nullptr);
    hook_ = nullptr;
    Close();
}

bool SdlWindow::Open(const WindowDesc& desc) {
    if (window_) return false;
    openFailure_.clear();
    // Closing the window is a request the layer answers, not the end of the program.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    className_ = desc.className.empty() ? std::string(kClassName) : desc.className;
    // SDL names the X class of its windows from this variable when video starts; a window
    // opened after that gets the class set on it directly below.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) SDL_setenv("SDL_VIDEO_X11_WMCLASS", className_.c_str(), 1);
    // The cause is kept for the owner to report (the player tells it on standard error and
    // in its error log).
    const auto noDisplay = [this] {
        openFailure_ =
            "No display: the player needs one to show its window (set DISPLAY; SDL_VIDEODRIVER=offscreen runs it "
            "without a window).";
        return false;
    };
    if (!SdlDisplayNamed()) return noDisplay();
    if (!SdlVideoStart()) {
        openFailure_ = std::string("SDL video: ") + SDL_GetError();
        return false;
    }
    // Without a display SDL falls back to a driver that shows nothing, and the player would
    // seem to hang; a run without a window has to be asked for (SDL_VIDEODRIVER).
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        !SDL_getenv("SDL_VIDEODRIVER")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return noDisplay();
    }
    const int x = desc.positioned ? desc.x : int(SDL_WINDOWPOS_CENTERED);
    const int y = desc.positioned ? desc.y : int(SDL_WINDOWPOS_CENTERED);
    window_ = SDL_CreateWindow(desc.title.c_str(), x, y, desc.clientWidth, desc.clientHeight,
                               SDL_WINDOW_SHOWN | (desc.resizable ? SDL_WINDOW_RESIZABLE : 0));
    if (!window_) {
        openFailure_ = std::string("SDL window: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    windowId_ = SDL_GetWindowID(window_);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
        XClassHint hint;
        hint.res_name = className_.data();
        hint.res_class = className_.data();
        XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
        XFlush(info.info.x11.display);
    }
    SetIcon(desc.iconId);
    sizing_ = desc.sizing;
    sizingUser_ = desc.sizingUser;
    resizable_ = desc.resizable;
    positionLocked_ = false;
    cursorRefresh_ = false;
    expectWidth_ = expectHeight_ = -1;
    maximisedHere_ = false;
    commandHooked_ = 0;
    SDL_GetWindowSize(window_, &lastWidth_, &lastHeight_);
    events_.ClearKept();
    // SDL starts text input with its video part; the window takes none until it is wanted.
    TextInputApply();
    return true;
}

void SdlWindow::SetIcon(int resourceId) {
    if (!window_) return;
    IconImage icon;
    if (ProgramIcon(resourceId, icon)) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.argb.data(), icon.width, icon.height, 32,
                                                                  icon.width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (surface) {
            SDL_SetWindowIcon(window_, surface);
            SDL_FreeSurface(surface);
        }
        return;
    }
    // An icon the program does not have leaves the window manager's own, as Windows shows its
    // default icon (SDL cannot take an icon away).
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
        XDeleteProperty(info.info.x11.display, info.info.x11.window,
                        XInternAtom(info.info.x11.display, "_NET_WM_ICON", False));
        XFlush(info.info.x11.display);
    }
}

void SdlWindow::SetImeEnabled(bool enabled) {
    imeEnabled_ = enabled;
    TextInputApply();
}

void SdlWindow::SetTypingWanted(bool wanted) {
    typingWanted_ = wanted;
    TextInputApply();
}

void SdlWindow::TextInputApply() {
    if (!window_) return;
    const bool on = imeEnabled_ || typingWanted_;
    if (on == (SDL_IsTextInputActive() == SDL_TRUE)) return;
    if (on)
        SDL_StartTextInput();
    else
        SDL_StopTextInput();
}

void SdlWindow::Close() {
    if (!window_) return;
    SDL_StopTextInput();
    imeEnabled_ = typingWanted_ = false;
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    windowId_ = 0;
    // The video subsystem stays up until the process ends: quitting it unloads the X
    // libraries, and their leak reports could then no longer be told from ours.
    WindowEvent event;
    event.type = WindowEvent::Type::Destroyed;
    events_.Deliver(event);
}

namespace {

// X errors about windows that vanished while we looked at them are no failure here.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

bool HasClass(Display* display, ::Window window, const std::string& name) {
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return false;
    const bool same = hint.res_class && name == hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return same;
}

// The top-level windows and, for window managers that reparent them into frames, the
// windows one level below.
bool FindClass(Display* display, ::Window parent, const std::string& name, int depth) {
    ::Window root, up, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i)
        found = HasClass(display, children[i], name) || (depth > 0 && FindClass(display, children[i], name, depth - 1));
    if (children) XFree(children);
    return found;
}

}  // namespace

bool SdlWindow::ClassInUse(std::string_view className) {
    if (className.empty()) return false;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const auto previous = XSetErrorHandler(&IgnoreXError);
    const bool found = FindClass(display, DefaultRootWindow(display), std::string(className), 1);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
    return found;
}

bool SdlDisplayNamed() {
    const auto named = [](const char* name) {
        const char* value = SDL_getenv(name);
        return value && *value;
    };
    return named("DISPLAY") || named("WAYLAND_DISPLAY") || named("SDL_VIDEODRIVER");
}

bool SdlVideoStart() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // With no display named at all there is none to find: SDL's probe would only have
    // Wayland's client library complain of XDG_RUNTIME_DIR on standard error.
    if (!SdlDisplayNamed()) return false;
    // The player draws in software: its windows present through the plain X framebuffer,
    // never through an OpenGL texture, whose renderer would re-create the window under a
    // different visual (a tool holding the first window's id loses it) and whose software
    // driver can stall on a virtual display. Set once, before any window exists.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // On an X session SDL would still probe Wayland first, whose client library complains
    // on standard error; SDL_VIDEODRIVER, when set, still decides.
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const char* x11 = SDL_getenv("DISPLAY");
    if ((!wayland || !*wayland) && x11 && *x11) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_DEFAULT);
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

void SdlWindow::SetTitle(std::string_view utf8) {
    if (!window_) return;
    const std::string title(utf8);
    SDL_SetWindowTitle(window_, title.c_str());
    // SDL puts the UTF-8 bytes into the legacy WM_NAME as a Latin-1 STRING, which older
    // window managers and tools show as mojibake: give it the standard encoding instead
    // (STRING where Latin-1 holds the title, COMPOUND_TEXT otherwise).
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info) || info.subsystem != SDL_SYSWM_X11) return;
    char* list[] = {const_cast<char*>(title.c_str())};
    XTextProperty property{};
    if (Xutf8TextListToTextProperty(info.info.x11.display, list, 1, XStdICCTextStyle, &property) < Success) return;
    XSetWMName(info.info.x11.display, info.info.x11.window, &property);
    XFree(property.value);
}

void SdlWindow::GetClientSize(int& width, int& height) const {
    width = height = 0;
    if (window_) SDL_GetWindowSize(window_, &width, &height);
}

void SdlWindow::SetEventSink(WindowEventSink sink, void* user) {
    events_.SetSink(sink, user);
}

void SdlWindow::SetMessageHook(WindowMessageHook hook, void* user) {
    hook_ = hook;
    hookUser_ = user;
}

uintptr_t SdlWindow::NativeHandle() const {
    if (!window_) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) return uintptr_t(info.info.x11.window);
    return reinterpret_cast<uintptr_t>(window_);
}

bool SdlWindow::CallHook(uint32_t message, uintptr_t wParam) {
    if (!hook_) return false;
    bool skipDefault = false;
    hook_(NativeHandle(), message, wParam, 0, skipDefault, hookUser_);
    return skipDefault;
}

int SdlWindow::PumpMessages() {
    int taken = 0;
    events_.PumpStart();
    if (cursorRefresh_ && window_) {
        cursorRefresh_ = false;
        ++taken;
        WindowEvent event;
        event.type = WindowEvent::Type::SetCursor;
        events_.Deliver(event);
    }
    SDL_Event e;
    while (!events_.Stopped() && SDL_PollEvent(&e)) {
        ++taken;
        Translate(e);
    }
    return taken;
}

void SdlWindow::PollEvents(std::vector<WindowEvent>& out) {
    // With a sink every event has gone there as the pump took it.
    if (!events_.HasSink()) PumpMessages();
    events_.TakeKept(out);
}

void SdlWindow::Translate(const SDL_Event& e) {
    using Type = WindowEvent::Type;
    WindowEvent event;
    auto deliver = [&](Type type) {
        event.type = type;
        events_.Deliver(event);
    };
    if (SdlDisplayTimerEventRun(e)) return;
    switch (e.type) {
        case SDL_QUIT: deliver(Type::Quit); break;
        case SDL_WINDOWEVENT: {
            if (!window_ || e.window.windowID != windowId_) break;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: deliver(Type::Close); break;
                // One window: the application is active exactly when the window is.
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    deliver(Type::AppActivate);
                    event.minimised = (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0;
                    deliver(Type::Activate);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    deliver(Type::Deactivate);
                    deliver(Type::AppDeactivate);
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    event.sizeKind = WindowEvent::SizeKind::Minimised;
                    deliver(Type::Resize);
                    break;
                case SDL_WINDOWEVENT_MAXIMIZED:
                    // The system has already maximised: a hook that refuses it undoes it.
                    if (std::exchange(commandHooked_, 0) != kScMaximize && CallHook(kWmSysCommand, kScMaximize)) {
                        SDL_RestoreWindow(window_);
                        break;
                    }
                    SDL_GetWindowSize(window_, &event.width, &event.height);
                    event.sizeKind = WindowEvent::SizeKind::Maximised;
                    deliver(Type::Resize);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                    if (std::exchange(commandHooked_, 0) != kScRestore) CallHook(kWmSysCommand, kScRestore);
                    SDL_GetWindowSize(window_, &event.width, &event.height);
                    deliver(Type::Resize);
                    break;
                // SDL queues the user's RESIZED behind SIZE_CHANGED and drops it when a later size
                // change comes first (ours, in answer to the first): SIZE_CHANGED alone is reliable.
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // A corrected size follows as a change of its own.
                    if (UserResized(e.window.data1, e.window.data2)) break;
                    event.width = e.window.data1;
                    event.height = e.window.data2;
                    if (maximisedHere_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED))
                        event.sizeKind = WindowEvent::SizeKind::Maximised;
                    deliver(Type::Resize);
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    if (positionLocked_ && (e.window.data1 != lockedX_ || e.window.data2 != lockedY_)) {
                        SDL_SetWindowPosition(window_, lockedX_, lockedY_);
                        break;
                    }
                    event.x = e.window.data1;
                    event.y = e.window.data2;
                    deliver(Type::Move);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    SDL_GetWindowSize(window_, &event.width, &event.height);
                    deliver(Type::Paint);
                    break;
                case SDL_WINDOWEVENT_ENTER: deliver(Type::SetCursor); break;
                default: break;
            }
            break;
        }
        // The input method's composition: SDL gives the text and its cursor in characters.
        case SDL_TEXTEDITING: {
            std::vector<WindowEvent> typed;
            AppendTypedText(e.edit.text, typed);
            event.text.clear();
            event.x = -1;
            for (size_t i = 0; i < typed.size(); ++i) {
                if (int(i) == e.edit.start) event.x = int(event.text.size());
                const char32_t cp = typed[i].ch;
                if (cp >= 0x10000) {
                    event.text += char16_t(0xD800 + ((cp - 0x10000) >> 10));
                    event.text += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    event.text += char16_t(cp);
                }
            }
            if (event.x < 0) event.x = int(event.text.size());
            deliver(Type::Composition);
            break;
        }
        case SDL_TEXTINPUT: {
            std::vector<WindowEvent> typed;
            AppendTypedText(e.text.text, typed);
            for (const WindowEvent& one : typed) events_.Deliver(one);
            break;
        }
        // A game pad plugged in or pulled out: the pads are registered again.
        case SDL_JOYDEVICEADDED:
        case SDL_JOYDEVICEREMOVED: deliver(Type::DeviceChange); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            event.key = SdlVirtualKeyOf(e.key.keysym.scancode);
            deliver(e.type == SDL_KEYDOWN ? Type::KeyDown : Type::KeyUp);
            // SDL's text input carries printable text only; the keys that type control
            // characters on Windows (Enter ends a text field, Back space deletes) type them here.
            if (e.type == SDL_KEYDOWN) {
                if (const char32_t control = ControlCharacterOf(e.key.keysym)) {
                    WindowEvent typed;
                    typed.type = Type::Char;
                    typed.ch = control;
                    events_.Deliver(typed);
                }
            }
            break;
        case SDL_MOUSEMOTION:
            if (e.motion.windowID != windowId_) break;
            event.x = e.motion.x;
            event.y = e.motion.y;
            deliver(Type::MouseMove);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.windowID != windowId_) break;
            event.button = ButtonOf(e.button.button);
            if (event.button == 0) break;
            event.x = e.button.x;
            event.y = e.button.y;
            deliver(e.type == SDL_MOUSEBUTTONDOWN ? Type::MouseDown : Type::MouseUp);
            break;
        case SDL_MOUSEWHEEL: {
            if (e.wheel.windowID != windowId_) break;
            const int sign = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1;
            if (e.wheel.y != 0) {
                event.delta = e.wheel.y * sign * kWheelNotch;
                deliver(Type::Wheel);
            }
            if (e.wheel.x != 0) {
                event.delta = e.wheel.x * sign * kWheelNotch;
                deliver(Type::HWheel);
            }
            break;
        }
        default: break;
    }
}

bool SdlWindow::UserResized(int width, int height) {
    if (width == expectWidth_ && height == expectHeight_) {
        // The answer to our own size change: nothing to correct.
        expectWidth_ = expectHeight_ = -1;
        lastWidth_ = width, lastHeight_ = height;
        return false;
    }
    const int previousWidth = lastWidth_, previousHeight = lastHeight_;
    lastWidth_ = width, lastHeight_ = height;
    if (!sizing_ || !resizable_ || !window_ || (width == previousWidth && height == previousHeight)) return false;
    if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED | SDL_WINDOW_FULLSCREEN))
        return false;
    const Borders borders = FrameBorders();
    int x = 0, y = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SizingRequest request;
    request.frameWidth = borders.left + borders.right;
    request.frameHeight = borders.top + borders.bottom;
    request.left = x - borders.left;
    request.top = y - borders.top;
    request.right = request.left + width + request.frameWidth;
    request.bottom = request.top + height + request.frameHeight;
    // Which side moved cannot be told here: the right and bottom edges stand for it.
    const bool widthChanged = width != previousWidth, heightChanged = height != previousHeight;
    request.edge = widthChanged && heightChanged ? kEdgeBottomRight : widthChanged ? kEdgeRight : kEdgeBottom;
    const DesktopInfo desktop = Desktop();
    request.desktopWidth = desktop.width;
    request.desktopHeight = desktop.height;
    sizing_(request, sizingUser_);
    const int newWidth = request.right - request.left - request.frameWidth;
    const int newHeight = request.bottom - request.top - request.frameHeight;
    if (newWidth <= 0 || newHeight <= 0 || (newWidth == width && newHeight == height)) return false;
    expectWidth_ = newWidth, expectHeight_ = newHeight;
    SDL_SetWindowSize(window_, newWidth, newHeight);
    return true;
}

SdlWindow::Borders SdlWindow::FrameBorders() const {
    Borders borders;
    // Without a window manager there is no frame, and SDL says so with an error.
    if (!window_ ||
        SDL_GetWindowBordersSize(window_, &borders.top, &borders.left, &borders.bottom, &borders.right) != 0)
        return Borders{};
    // The frame the window manager drew round the window with its caption, for FrameSize to
    // give while the window has none.
    if (!(SDL_GetWindowFlags(window_) & SDL_WINDOW_BORDERLESS) &&
        (borders.top | borders.left | borders.bottom | borders.right) != 0)
        captionFrame_ = borders;
    return borders;
}

DesktopInfo SdlWindow::Desktop() const {
    DesktopInfo desktop;
    // Asked before the window opens too (to place it): the displays need video started.
    if (!SdlVideoStart()) return desktop;
    int display = window_ ? SDL_GetWindowDisplayIndex(window_) : 0;
    if (display < 0) display = 0;
    SDL_Rect bounds{}, usable{};
    if (SDL_GetDisplayBounds(display, &bounds) == 0) {
        desktop.left = bounds.x, desktop.top = bounds.y;
        desktop.width = bounds.w, desktop.height = bounds.h;
    }
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) usable = bounds;
    desktop.workLeft = usable.x, desktop.workTop = usable.y;
    desktop.workRight = usable.x + usable.w, desktop.workBottom = usable.y + usable.h;
    // X servers report an arbitrary physical DPI; the layer's scaling follows the system
    // information's figure, which reads no desktop scaling here either.
    desktop.dpi = 96;
    SDL_DisplayMode mode;
    // The pixel's storage size, as Windows counts it (a 24-bit X visual is 32 bits a pixel).
    if (SDL_GetDesktopDisplayMode(display, &mode) == 0 && SDL_BYTESPERPIXEL(mode.format) > 0)
        desktop.bitsPerPixel = int(SDL_BYTESPERPIXEL(mode.format)) * 8;
    return desktop;
}

WindowRects SdlWindow::Rects() const {
    WindowRects rects;
    if (!window_) return rects;
    int x = 0, y = 0, width = 0, height = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &width, &height);
    const Borders borders = FrameBorders();
    rects.clientLeft = x, rects.clientTop = y;
    rects.clientRight = x + width, rects.clientBottom = y + height;
    rects.windowLeft = x - borders.left, rects.windowTop = y - borders.top;
    rects.windowRight = rects.clientRight + borders.right, rects.windowBottom = rects.clientBottom + borders.bottom;
    return rects;
}

void SdlWindow::FrameSize(uint32_t style, uint32_t, int clientWidth, int clientHeight, int& windowWidth,
                          int& windowHeight) const {
    // The window manager frames the window exactly when its style has a caption (SetStyles),
    // and draws the frame it likes whatever the other style bits say: the frame round the
    // window now, or, while the window has no caption, the one it had with its caption.
    Borders borders;
    if ((style & kWsCaption) == kWsCaption) {
        borders = FrameBorders();
        if ((borders.top | borders.left | borders.bottom | borders.right) == 0) borders = captionFrame_;
    }
    windowWidth = clientWidth + borders.left + borders.right;
    windowHeight = clientHeight + borders.top + borders.bottom;
}

void SdlWindow::SetStyles(uint32_t style, uint32_t) {
    if (!window_) return;
    resizable_ = (style & kWsThickFrame) != 0;
    SDL_SetWindowResizable(window_, resizable_ ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowBordered(window_, (style & kWsCaption) == kWsCaption ? SDL_TRUE : SDL_FALSE);
}

void SdlWindow::MoveTo(int left, int top, int width, int height) {
    if (!window_) return;
    const Borders borders = FrameBorders();
    const int clientWidth = width - borders.left - borders.right;
    const int clientHeight = height - borders.top - borders.bottom;
    SDL_SetWindowPosition(window_, left + borders.left, top + borders.top);
    if (positionLocked_) lockedX_ = left + borders.left, lockedY_ = top + borders.top;
    if (clientWidth > 0 && clientHeight > 0) {
        int current = 0, currentHeight = 0;
        SDL_GetWindowSize(window_, &current, &currentHeight);
        if (current != clientWidth || currentHeight != clientHeight) {
            // A window given another size is no longer the one we maximised.
            maximisedHere_ = false;
            // Our own size change is not the user's drag.
            expectWidth_ = clientWidth, expectHeight_ = clientHeight;
            SDL_SetWindowSize(window_, clientWidth, clientHeight);
        }
    }
}

void SdlWindow::SetTopmost(bool topmost) {
    if (window_) SDL_SetWindowAlwaysOnTop(window_, topmost ? SDL_TRUE : SDL_FALSE);
}

void SdlWindow::Show(int showCommand) {
    if (!window_) return;
    switch (showCommand) {
        case 0: SDL_HideWindow(window_); break;  // SW_HIDE
        case 2:
        case 6:
        case 7: SDL_MinimizeWindow(window_); break;  // the minimising ones
        case 3: SDL_MaximizeWindow(window_); break;  // SW_MAXIMIZE
        case 1:
        case 9: SDL_ShowWindow(window_), SDL_RestoreWindow(window_); break;  // normal, restore
        default: SDL_ShowWindow(window_); break;
    }
}

void SdlWindow::BringToTop() {
    if (window_) SDL_RaiseWindow(window_);
}

void SdlWindow::ForceForeground() {
    if (!window_) return;
    SDL_RaiseWindow(window_);
    SDL_SetWindowInputFocus(window_);
}

void SdlWindow::SetPositionLocked(bool locked) {
    positionLocked_ = locked && window_;
    if (positionLocked_) SDL_GetWindowPosition(window_, &lockedX_, &lockedY_);
}

void SdlWindow::ShowCursor(bool show) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void SdlWindow::SetNoCursor() {
    SDL_ShowCursor(SDL_DISABLE);
}

bool SdlWindow::CursorInClientArea() const {
    if (!window_) return false;
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    const WindowRects rects = Rects();
    return x >= rects.clientLeft && x < rects.clientRight && y >= rects.clientTop && y < rects.clientBottom;
}

void SdlWindow::RefreshCursor() {
    cursorRefresh_ = window_ != nullptr;
}

void SdlWindow::ClipCursor(bool clip, int left, int top, int right, int bottom) {
    if (!window_) return;
    if (!clip) {
        SDL_SetWindowMouseRect(window_, nullptr);
        return;
    }
    // SDL keeps the rectangle relative to the window's client area.
    const WindowRects rects = Rects();
    const SDL_Rect area{left - rects.clientLeft, top - rects.clientTop, right - left, bottom - top};
    SDL_SetWindowMouseRect(window_, &area);
}

void SdlWindow::SetScreenSaverEnabled(bool enabled) {
    if (enabled)
        SDL_EnableScreenSaver();
    else
        SDL_DisableScreenSaver();
}

namespace {

// An X window manager that follows the desktop conventions announces itself on the root
// window; without one a request to maximise goes unanswered.
bool WindowManagerRunning(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // Other systems (Wayland) always have a compositor that answers.
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
    Display* display = info.info.x11.display;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                                          &type, &format, &count, &after, &data);
    const bool found = status == Success && data && count == 1;
    if (data) XFree(data);
    return found;
}

}  // namespace

void SdlWindow::SystemCommand(uintptr_t command) {
    if (!window_) return;
    const bool maximised = maximisedHere_ || (SDL_GetWindowFlags(window_) & SDL_WINDOW_MAXIMIZED);
    WindowEvent event;
    event.type = WindowEvent::Type::Resize;
    if (command == kScMaximize) {
        // As the system command does: the hook may refuse it, and a maximised window stays.
        if (CallHook(kWmSysCommand, kScMaximize) || maximised) return;
        if (WindowManagerRunning(window_)) {
            commandHooked_ = kScMaximize;
            SDL_MaximizeWindow(window_);
            return;
        }
        int display = SDL_GetWindowDisplayIndex(window_);
        if (display < 0) display = 0;
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(display, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
        SDL_GetWindowPosition(window_, &restoreX_, &restoreY_);
        SDL_GetWindowSize(window_, &restoreWidth_, &restoreHeight_);
        maximisedHere_ = true;
        expectWidth_ = usable.w, expectHeight_ = usable.h;
        SDL_SetWindowPosition(window_, usable.x, usable.y);
        SDL_SetWindowSize(window_, usable.w, usable.h);
        event.width = usable.w;
        event.height = usable.h;
        event.sizeKind = WindowEvent::SizeKind::Maximised;
        events_.Deliver(event);
    } else if (command == kScRestore) {
        if (CallHook(kWmSysCommand, kScRestore) || !maximised) return;
        if (!maximisedHere_) {
            commandHooked_ = kScRestore;
            SDL_RestoreWindow(window_);
            return;
        }
        maximisedHere_ = false;
        expectWidth_ = restoreWidth_, expectHeight_ = restoreHeight_;
        SDL_SetWindowPosition(window_, restoreX_, restoreY_);
        SDL_SetWindowSize(window_, restoreWidth_, restoreHeight_);
        event.width = restoreWidth_;
        event.height = restoreHeight_;
        events_.Deliver(event);
    }
}

void SdlWindow::DestroyClassWindows(std::string_view className) {
    // Other programs' windows are theirs to close; ours goes like any close.
    if (window_ && className == className_) Close();
}

bool SdlWindow::Present(const PixelBuffer& buffer) {
    if (!window_ || !buffer.pixels) return false;
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!target) return false;
    const Uint32 format = buffer.format == PixelFormat::XRGB8888 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565;
    SDL_Surface* source =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void*>(buffer.pixels), buffer.width, buffer.height,
                                           buffer.format == PixelFormat::XRGB8888 ? 32 : 16, buffer.pitch, format);
    if (!source) return false;
    bool ok;
    if (source->w == target->w && source->h == target->h) {
        ok = SDL_BlitSurface(source, nullptr, target, nullptr) == 0;
    } else {
        ok = SDL_BlitScaled(source, nullptr, target, nullptr) == 0;
    }
    SDL_FreeSurface(source);
    return ok && SDL_UpdateWindowSurface(window_) == 0;
}

}  // namespace Platform::Native

#pragma once
// Window and events: one main window that shows a portable pixel buffer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// alloc-ok-file: the events of one pass of the pump, as the system delivers them

namespace Platform {

enum class PixelFormat { XRGB8888, RGB565 };

struct PixelBuffer {
    const void* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // bytes from one row to the next
    PixelFormat format = PixelFormat::XRGB8888;
};

// A resize the user is dragging: the proposed window rectangle, which the hook may
// rewrite. `edge` numbers the dragged edge as Windows does (1 left .. 8 bottom-right).
struct SizingRequest {
    int left = 0, top = 0, right = 0, bottom = 0;
    int edge = 0;
    int frameWidth = 0;  // window size minus client size
    int frameHeight = 0;
    int desktopWidth = 0;  // the display the window is on
    int desktopHeight = 0;
};
using SizingHook = void (*)(SizingRequest& request, void* user);

struct WindowDesc {
    int clientWidth = 640;
    int clientHeight = 480;
    std::string title;  // UTF-8
    // The window class (UTF-8) where the system has classes; empty: the platform's own.
    std::string className{};
    // Window-system styles as Windows numbers them; 0 leaves the platform's own frame.
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int showCommand = 0;     // 0: shown normally
    bool resizable = false;  // the user may drag the frame
    // Where the window's top-left corner goes (screen coordinates); otherwise centred on the
    // display's work area.
    bool positioned = false;
    int x = 0;
    int y = 0;
    int iconId = 0;  // the program's icon resource; 0: the default one
    SizingHook sizing = nullptr;
    void* sizingUser = nullptr;
};

// One touch point of a Touch event, in screen pixels.
struct TouchPoint {
    int id = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TouchPoint&) const = default;
};
inline constexpr int kTouchPointMax = 16;

// The parts of an ImeChange event, numbered as the system's GCS_ bits.
enum ImePart : uint32_t {
    kImePartComposition = 0x8,
    kImePartAttributes = 0x10,
    kImePartClauses = 0x20,
    kImePartCursor = 0x80,
    kImePartResult = 0x800,
};

// Why an ImeCandidates event carries no list though the system had one of `x` bytes.
enum class ImeCandidateLoss {
    None,
    Unread,    // the input method's list could not be read
    NoMemory,  // no block could hold it (one beyond kImeCandidateBlockMaxBytes is not taken)
};
// A candidate list beyond this size is not taken from the system.
inline constexpr uint32_t kImeCandidateBlockMaxBytes = 1 << 20;

struct WindowEvent {
    enum class Type {
        Close,       // the user (or the system) asks the window to close
        Activate,    // the window became the active window; `minimised` when it is still iconic
        Deactivate,  // the window lost activation
        Resize,      // new client size; `sizeKind` says restored, minimised or maximised
        Char,
        KeyDown,
        KeyUp,
        AppDeactivate,  // the whole application lost the foreground (after Deactivate)
        AppActivate,    // the whole application came to the foreground
        Move,           // `x`, `y`: the client area's new origin in screen coordinates
        Paint,          // `x`, `y`, `width`, `height`: the rectangle of the client area to redraw
        MouseMove,      // `x`, `y`: client coordinates
        MouseDown,      // `x`, `y` and `button` (1 left, 2 right, 4 middle)
        MouseUp,
        Wheel,          // `delta` in the system's units (120 a notch), positive away from the user
        HWheel,         // horizontal wheel, positive to the right
        HoldEnter,      // a modal loop starts (size/move, menu, the frame's right button)
        HoldLeave,      // that modal loop ended
        SetCursor,      // the system asks for the cursor shape (the pointer moved over the window)
        DisplayChange,  // the desktop's mode changed; `bits` is its new colour depth
        DeviceChange,   // the set of devices changed
        Touch,          // `time` in microseconds, `touchCount` points in `touches` (screen pixels)
        Destroyed,      // the window is gone; no event follows
        Quit,           // a quit message arrived for the thread
        Composition,    // the input method's text being composed: `text`, cursor `x` in units; empty ends it
        // The system's input method (IMM), in its own steps:
        ImeStart,       // a composition starts
        ImeChange,      // `imeParts` (GCS_ bits) say which of text, result, cursor, clauses, attributes came
        ImeEnd,         // the composition ends
        ImeCandidates,  // `candidates` holds the system's CANDIDATELIST block; empty: the list closed,
                        // or it was lost (`candidateLoss`, `x` its size)
        ImeOpenStatus,  // `x`: 1 when the input method is open
        // Two notices of the input part, as messages 0x046F (`key` 1) and 0x0470 (`key` 2): `x`
        // is 1 when the message's wParam was 1 (the notice set), else 0 (cleared).
        InputNotify,
        MciNotify,      // the media control's notice (MIDI playback)
        SocketMessage,  // a network socket's notice: `x` the socket, `y` the event (low 32 bits each)
    };
    enum class SizeKind { Restored = 0, Minimised = 1, Maximised = 2 };

    Type type = Type::Close;
    int width = 0;  // Resize: new client size; Paint: the rectangle
    int height = 0;
    char32_t ch = 0;  // Char: one typed code point
    int key = 0;      // KeyDown / KeyUp: the Windows virtual-key number; 0 for a key without one
    int x = 0;        // Move, Paint, mouse events
    int y = 0;
    int button = 0;          // MouseDown / MouseUp
    int delta = 0;           // Wheel / HWheel
    int bits = 0;            // DisplayChange
    bool minimised = false;  // Activate
    SizeKind sizeKind = SizeKind::Restored;
    int64_t time = 0;  // Touch
    int touchCount = 0;
    TouchPoint touches[kTouchPointMax] = {};
    std::u16string text = {};  // Composition, ImeChange: the composition string
    // ImeChange: the parts that came, as the system's GCS_ bits, the result string, the clause
    // boundaries (units) and one attribute byte per unit (1 marks the clause being converted).
    uint32_t imeParts = 0;
    std::u16string result = {};
    std::vector<uint32_t> clauses = {};
    std::vector<uint8_t> attributes = {};
    std::vector<uint8_t> candidates = {};  // ImeCandidates
    ImeCandidateLoss candidateLoss = ImeCandidateLoss::None;
    bool fromTextServices = false;  // ImeCandidates: the list came from the text services, not the IME's messages

    bool operator==(const WindowEvent&) const = default;
};

// Events delivered as they happen, from inside PumpMessages and from inside the system's
// own modal loops (dragging the frame), so the layer reacts before the loop ends. Returning
// false asks PumpMessages to stop taking further messages.
using WindowEventSink = bool (*)(const WindowEvent& event, void* user);

// A procedure that sees every raw message of the main window before the layer does, with
// the system's numbers (Windows message numbers; the SDL window calls it for the messages
// it can stand for). Setting `skipDefault` makes its result the window's answer.
using WindowMessageHook = intptr_t (*)(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                                       bool& skipDefault, void* user);

// The active text field's side of a reconversion by the input method.
struct ReconversionSource {
    // The field's selection (`selected` true) or, with nothing selected, its whole text, and
    // its cursor; false when no field is active.
    bool (*offer)(std::u16string& text, int& cursor, bool& selected, void* user) = nullptr;
    // The input method takes units [start, end) of the field's text back into a composition
    // (start -1: the selection as it stands): the field selects them and deletes them.
    void (*take)(int start, int end, void* user) = nullptr;
    void* user = nullptr;
};

// The display the window is on.
struct DesktopInfo {
    int left = 0, top = 0, width = 0, height = 0;  // the whole desktop of the display
    // The area not covered by the task bar (or other docked bars).
    int workLeft = 0, workTop = 0, workRight = 0, workBottom = 0;
    int dpi = 96;
    int bitsPerPixel = 32;  // the desktop's colour depth (bits times planes)
};

// The main window's rectangles in screen coordinates.
struct WindowRects {
    int windowLeft = 0, windowTop = 0, windowRight = 0, windowBottom = 0;
    int clientLeft = 0, clientTop = 0, clientRight = 0, clientBottom = 0;
};

// Where a system window's events go: to the sink as they happen, or kept for PollEvents.
class WindowEventRoute {
public:
    void SetSink(WindowEventSink sink, void* user) {
        sink_ = sink;
        user_ = user;
    }
    // A pump starts taking messages; it stops once the sink refuses an event.
    void PumpStart() { stopped_ = false; }
    bool Stopped() const { return stopped_; }
    void Deliver(const WindowEvent& event) {
        if (!sink_)
            kept_.push_back(event);
        else if (!sink_(event, user_))
            stopped_ = true;
    }
    void TakeKept(std::vector<WindowEvent>& out) {
        out.insert(out.end(), kept_.begin(), kept_.end());
        kept_.clear();
    }
    void ClearKept() { kept_.clear(); }
    bool HasSink() const { return sink_ != nullptr; }

private:
    WindowEventSink sink_ = nullptr;
    void* user_ = nullptr;
    std::vector<WindowEvent> kept_;
    bool stopped_ = false;
};

class WindowService {
public:
    virtual ~WindowService() = default;
    // Opens the main window; false when the system refuses it.
    virtual bool Open(const WindowDesc& desc) = 0;
    // Why the last Open failed, in a line for the player (UTF-8); empty after a success or
    // where the system gives no reason.
    virtual std::string OpenFailureText() const { return {}; }
    // Destroys the window; a sink that is set receives Destroyed before this returns.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual void SetTitle(std::string_view utf8) = 0;
    // Appends every event waiting now; never blocks.
    virtual void PollEvents(std::vector<WindowEvent>& out) = 0;
    // Shows the buffer scaled to the client area; false when it could not be shown.
    virtual bool Present(const PixelBuffer& buffer) = 0;
    virtual void GetClientSize(int& width, int& height) const = 0;
    // True when a window of this class is open anywhere on the system (a second instance
    // of the program); systems without window classes answer false.
    virtual bool ClassInUse(std::string_view className) { return false; }
    // Registers the main window's class (its icon the resource of that id, 0 for the default);
    // true also when this program registered it before. False when the system refuses it, and
    // Open then fails too. Systems without window classes, and those whose Open registers the
    // class itself, answer true.
    virtual bool RegisterWindowClass(std::string_view className, int iconId) { return true; }

    // --- The main window's run-time control. Defaults do nothing, for systems without it.

    // With a sink, events go to it as they happen instead of waiting for PollEvents.
    virtual void SetEventSink(WindowEventSink sink, void* user) {}
    // Takes every message waiting now, delivering events to the sink; returns how many
    // messages were taken (events or not). Never blocks.
    virtual int PumpMessages() { return 0; }
    virtual void SetMessageHook(WindowMessageHook hook, void* user) {}
    // A modeless dialog whose messages the pump routes through the system's dialog handling.
    virtual void SetDialogWindow(uintptr_t dialog) {}
    // The system's handle of the main window (HWND on Windows); 0 when none is open.
    virtual uintptr_t NativeHandle() const { return 0; }

    virtual DesktopInfo Desktop() const { return {}; }
    virtual WindowRects Rects() const { return {}; }
    // The window size for a client size under these styles (Windows numbers the styles).
    virtual void FrameSize(uint32_t style, uint32_t exStyle, int clientWidth, int clientHeight, int& windowWidth,
                           int& windowHeight) const {
        windowWidth = clientWidth;
        windowHeight = clientHeight;
    }
    virtual void SetStyles(uint32_t style, uint32_t exStyle) {}
    // Has the system recompute the frame, then paints at once what waits to be repainted.
    virtual void FrameChanged() {}
    // Fills a rectangle of the client area (client coordinates) with black: the background of
    // a paint that comes before there is a frame to show. The window never fills by itself.
    virtual void PaintAreaFill(int x, int y, int width, int height) {}
    // Moves and sizes the whole window (screen coordinates) and repaints it.
    virtual void MoveTo(int left, int top, int width, int height) {}
    // Raises the window to the top of the z-order, keeping it above all others when topmost.
    virtual void SetTopmost(bool topmost) {}
    virtual void Show(int showCommand) {}  // Windows' show commands (5 show, 3 maximised, 6 minimised)
    virtual void BringToTop() {}
    // Brings the window to the foreground even when another program holds it.
    virtual void ForceForeground() {}
    // While locked, the user cannot move the window (exclusive full screen).
    virtual void SetPositionLocked(bool locked) {}
    // The top rows of the screen, this many, answer hit tests as the menu bar (0: none).
    virtual void SetMenuBand(int rows) {}
    virtual void SetIcon(int resourceId) {}
    // The caption's maximise and restore, numbered as Windows' system commands (0xF030,
    // 0xF120), for systems whose window does not send them itself: the message hook sees the
    // command first, then the window is maximised (to the display's work area) or put back.
    virtual void SystemCommand(uintptr_t command) {}

    // Shows or hides the system cursor over the window (the system's display count is
    // driven until it agrees); `none` also takes the cursor shape away.
    virtual void ShowCursor(bool show) {}
    virtual void SetNoCursor() {}
    virtual bool CursorInClientArea() const { return false; }
    // Asks the system to send SetCursor again.
    virtual void RefreshCursor() {}
    // Keeps the cursor inside a rectangle of the screen (right and bottom exclusive); with
    // `clip` false the cursor may go anywhere again.
    virtual void ClipCursor(bool clip, int left, int top, int right, int bottom) {}

    virtual void SetScreenSaverEnabled(bool enabled) {}
    // Lets the system's input method compose text in the window, or keeps it off.
    virtual void SetImeEnabled(bool enabled) {}
    // Typed characters are wanted (a text field is being edited). A system that sends
    // characters only together with its input method (SDL) keeps both off otherwise.
    virtual void SetTypingWanted(bool wanted) {}
    // Cancels the input method's composition; false when the system cannot.
    virtual bool ImeCompositionCancel() { return false; }
    // Whether the input method is open now, or composing (some input methods report closed
    // while a composition is under way); false when the system cannot tell.
    virtual bool ImeIsOpen() { return false; }
    // Tells the input method which page of its candidate list the window shows.
    virtual void ImeCandidatePageSet(int pageSize, int pageStart) {}
    // Closes and reopens the input method, keeping the composition under way (some input
    // methods come back from a switch of windows in a broken state).
    virtual void ImeReopen() {}
    // What the input method reconverts comes from, and goes back to, the active text field.
    virtual void SetReconversionSource(const ReconversionSource& source) {}
    // Takes candidate lists from the system's text services instead of the input method's
    // messages; false when they cannot be had. Ended by TextServicesEnd.
    virtual bool TextServicesStart() { return false; }
    virtual void TextServicesEnd() {}
    virtual void RegisterTouch() {}
    virtual void SetDesktopComposition(bool enabled) {}
    // Removes the window class once its window is gone; destroys any window still left of
    // that class (waiting 100 ms after each, as closing takes the system a moment).
    virtual void UnregisterClass(std::string_view className) {}
    virtual void DestroyClassWindows(std::string_view className) {}
};

}  // namespace Platform

// The main window's mode, style, size, scale, position and cursor.
#include <algorithm>

#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_geometry.h"
#include "mxlib/core/window_state.h"
#include "platform/services.h"

namespace MxLib {

namespace {

// Used when the graphics part gives no main-screen size hook.
constexpr int kDefaultDrawWidth = 640;
constexpr int kDefaultDrawHeight = 480;
// With a Direct3D device in exclusive full screen the cursor is re-applied once the
// pointer leaves the top band (where the system's menu bar may appear).
constexpr int kCursorBandPx = 60;
// With a Direct3D device in exclusive full screen this many top rows of the screen answer
// hit tests as the menu bar.
constexpr int kMenuBandRows = 8;

// Without the hook the mode is 0, which makes full screen desktop-covering rather than exclusive.
int FullScreenMode() {
    const auto get = WindowPartHooksGet().FullScreenModeGet;
    return get ? get() : 0;
}

// Guards the calls that change the platform window: open, and not yet destroyed.
bool WindowUsable() {
    const WINDOW_STATE& w = WindowStateGet();
    return w.mainWindow && !w.windowDestroyed;
}

// Turns a corner and a size into edges: Rect(10, 20, 640, 480) is (10,20)-(650,500).
WindowRect Rect(int left, int top, int width, int height) {
    return WindowRect{left, top, left + width, top + height};
}

// Shows or hides the system cursor; hiding only takes over the pointer in exclusive full
// screen or inside the client area.
void CursorStateApply(int show, bool force) {
    WINDOW_STATE& w = WindowStateGet();
    // cursorApplied caches the last state, so an unforced call with the same value does nothing;
    // MouseCursorShow(-1) forces one.
    if (!force && show == w.cursorApplied) return;
    if (WindowUsable()) {
        Platform::WindowService& window = Platform::Window();
        // The cursor is hidden only when asked, and only in exclusive full screen or with the
        // pointer in the client area; a windowed pointer over the frame keeps the cursor.
        window.ShowCursor(!(show == 0 && (!WindowIsWindowLike() || window.CursorInClientArea())));
        window.RefreshCursor();
    }
    // Recorded even without a usable window, so a later unforced call with the same value is
    // skipped.
    w.cursorApplied = show;
}

void MenuBandApply() {
    if (!WindowUsable()) return;
    const auto device = WindowPartHooksGet().Direct3DDeviceExists;
    // The 8-row band exists only in exclusive full screen with a Direct3D device; in every other
    // case it is set to 0.
    const bool band = !WindowIsWindowLike() && device && device();
    Platform::Window().SetMenuBand(band ? kMenuBandRows : 0);
}

}  // namespace

int WindowIsWindowLike() {
    // Windowed mode always counts, whatever the full-screen mode; full screen counts only in mode
    // 0, including when no hook answers.
    return WindowStateGet().windowMode == 1 || FullScreenMode() == 0 ? 1 : 0;
}

int WindowIsDesktopCovering() {
    return WindowStateGet().windowMode != 1 && FullScreenMode() == 0 ? 1 : 0;
}

void WindowDrawSizeGet(int* width, int* height) {
    int w = kDefaultDrawWidth, h = kDefaultDrawHeight;
    if (const auto get = WindowPartHooksGet().MainScreenSizeGet) get(&w, &h);
    // Both sizes are clamped to at least 1, so WindowScaleGet can divide by them; null outputs are
    // skipped.
    if (width) *width = std::max(w, 1);
    if (height) *height = std::max(h, 1);
}

bool DesktopInfoGet(Platform::DesktopInfo& out) {
    // out is filled with the window's desktop first, and the chosen-display hook may overwrite it.
    // The result is true only when that hook exists and returns nonzero.
    out = Platform::Window().Desktop();
    const auto chosen = WindowPartHooksGet().ChosenDisplayDesktopGet;
    return chosen && chosen(&out) != 0;
}

void WindowRectsRefresh() {
    WINDOW_STATE& w = WindowStateGet();
    if (!WindowUsable()) return;
    Platform::WindowService& window = Platform::Window();
    const Platform::WindowRects r = window.Rects();
    w.windowRect = WindowRect{r.windowLeft, r.windowTop, r.windowRight, r.windowBottom};
    // In exclusive full screen, clientRect keeps the value set by start-up or WindowStyleApply.
    if (WindowIsWindowLike()) w.clientRect = WindowRect{r.clientLeft, r.clientTop, r.clientRight, r.clientBottom};
    window.GetClientSize(w.clientWidth, w.clientHeight);
}

int WindowScaleSet(double x, double y) {
    WINDOW_STATE& w = WindowStateGet();
    // A non-positive y takes x, so (2, 0) sets 2 by 2; a non-positive rate is then stored as 1.
    if (y <= 0) y = x;
    // The comparison comes before clamping; a call that matches the current rates changes nothing,
    // not even scaleSet.
    if (x == w.scaleX && y == w.scaleY) return 0;
    w.scaleSet = 1;
    w.scaleX = x <= 0 ? 1 : x;
    w.scaleY = y <= 0 ? 1 : y;
    if (WindowUsable() && WindowIsWindowLike()) {
        // scaleBeingSet makes WindowStyleApply size the window from the new rates instead of
        // keeping its current size.
        w.scaleBeingSet = 1;
        WindowStyleApply(1);
        w.scaleBeingSet = 0;
    }
    return 0;
}

double WindowScaleGet(double* x, double* y) {
    WINDOW_STATE& w = WindowStateGet();
    // Non-positive stored rates are set back to 1 here.
    if (w.scaleX <= 0) w.scaleX = 1;
    if (w.scaleY <= 0) w.scaleY = 1;
    double rateX = w.scaleX, rateY = w.scaleY;
    if (!WindowIsWindowLike()) {
        // Exclusive full screen reports 1 by 1.
        rateX = rateY = 1;
    } else if (w.maximised && !w.noStretch) {
        int sw = 0, sh = 0;
        WindowDrawSizeGet(&sw, &sh);
        // A stretched maximised window uses one rate for both axes: the smaller fit, with one
        // pixel taken off each side. A 1921 x 1081 client over a 640 x 480 draw screen gives
        // min(1920/640, 1080/480) = 2.25.
        rateX = rateY =
            std::min(double(w.maximisedClientRect.Width() - 1) / sw, double(w.maximisedClientRect.Height() - 1) / sh);
    }
    if (x) *x = rateX;
    if (y) *y = rateY;
    return rateX;
}

int WindowResizableSet(int resizable, int stretch) {
    WINDOW_STATE& w = WindowStateGet();
    // Only 1 means stretch; 0, 2 or any other value sets noStretch.
    const int noStretch = stretch != 1 ? 1 : 0;
    const bool changed = resizable != w.resizable || noStretch != w.noStretch;
    w.resizable = resizable;
    w.noStretch = noStretch;
    // The style is applied again only when one of the two values changed.
    if (changed && WindowUsable() && WindowIsWindowLike()) WindowStyleApply(1);
    return 0;
}

int WindowStyleModeSet(int mode) {
    if (mode < 0 || mode >= kWindowStyleModeCount) return -1;
    WindowStateGet().styleMode = mode;
    if (WindowUsable() && WindowIsWindowLike()) WindowStyleApply(1);
    // The frame is refreshed even in full screen.
    if (WindowUsable()) Platform::Window().FrameChanged();
    return 0;
}

int WindowPositionGet(int* left, int* top) {
    WINDOW_STATE& w = WindowStateGet();
    // Refreshed first, so with a window the result is its current position; without one it is the
    // last rectangle read.
    WindowRectsRefresh();
    if (left) *left = w.windowRect.left;
    if (top) *top = w.windowRect.top;
    return 0;
}

int WindowPositionSet(int x, int y) {
    WINDOW_STATE& w = WindowStateGet();
    w.requestedX = x;
    w.requestedY = y;
    w.positionSet = 1;
    // Before the window opens this returns at once and start-up uses the request; afterwards it
    // moves the window and usually clears positionSet.
    WindowSizeApply();
    return 0;
}

int WindowIconSet(int resourceId) {
    WindowStateGet().iconId = resourceId;
    // Stored either way, because start-up registers the class and opens the window with it.
    if (WindowUsable()) Platform::Window().SetIcon(resourceId);
    return 0;
}

int WindowModeFlagSet(int flag) {
    // Only the flag changes; ChangeWindowMode is what restyles the window.
    WindowStateGet().windowMode = flag;
    LogPutUtf16(flag ? u"ウインドウモードフラグが立てられました\n" : u"ウインドウモードフラグが倒されました\n");
    return 0;
}

int ChangeWindowMode(int flag) {
    WINDOW_STATE& w = WindowStateGet();
    LogPutUtf16(u"ChangeWindowMode実行 \n");
    if (flag == w.windowMode) return 0;
    // Raised first, so the style is composed as for a shown window and WindowSizeApply does not
    // restyle again.
    w.windowShown = 1;
    WindowModeFlagSet(flag);
    // Without a usable window the flag is only stored for start-up.
    if (!WindowUsable()) return 0;
    // changingMode stops WindowStyleApply from keeping the current window size, and stops
    // WindowSizeApply from clearing a requested position.
    w.changingMode = 1;
    WindowStyleApply(1);
    const auto change = WindowPartHooksGet().ScreenModeChange;
    const int result = change ? change() : 0;
    w.changingMode = 0;
    return result;
}

int MouseCursorShow(int flag) {
    WINDOW_STATE& w = WindowStateGet();
    // -1 applies the stored visibility again by force. Any other value is stored as both the
    // current and the asked setting, and only 1 counts as shown.
    if (flag != -1) w.cursorVisible = w.cursorVisibleAsked = flag;
    CursorStateApply(w.cursorVisible == 1 ? 1 : 0, flag == -1);
    return 0;
}

int MouseCursorVisibleGet() {
    return WindowStateGet().cursorVisible;
}

int MouseClipSet(const WindowRect* rect) {
    if (!WindowUsable()) return -1;
    // The edges are screen coordinates; null releases the clip.
    if (rect)
        Platform::Window().ClipCursor(true, rect->left, rect->top, rect->right, rect->bottom);
    else
        Platform::Window().ClipCursor(false, 0, 0, 0, 0);
    return 0;
}

void WindowSizingApply(Platform::SizingRequest& request) {
    WINDOW_STATE& w = WindowStateGet();
    SizingInput input;
    input.proposed = WindowRect{request.left, request.top, request.right, request.bottom};
    // An edge outside Left..BottomRight leaves both the request and the rates untouched.
    if (request.edge < int(SizingEdge::Left) || request.edge > int(SizingEdge::BottomRight)) return;
    input.edge = SizingEdge(request.edge);
    // The system measures the window's own display; a display the game chose bounds it instead.
    input.desktopWidth = request.desktopWidth;
    input.desktopHeight = request.desktopHeight;
    Platform::DesktopInfo desktop;
    if (DesktopInfoGet(desktop)) {
        input.desktopWidth = desktop.width;
        input.desktopHeight = desktop.height;
    }
    WindowDrawSizeGet(&input.screenWidth, &input.screenHeight);
    input.frameWidth = request.frameWidth;
    input.frameHeight = request.frameHeight;
    const SizingResult result = WindowSizingCompute(input);
    request.left = result.window.left;
    request.top = result.window.top;
    request.right = result.window.right;
    request.bottom = result.window.bottom;
    // The rates follow the dragged size; they are written without raising scaleSet and without a
    // restyle.
    w.scaleX = result.scaleX;
    w.scaleY = result.scaleY;
}

void WindowPosToDrawPos(int x, int y, int* drawX, int* drawY) {
    const WINDOW_STATE& w = WindowStateGet();
    int outX = x, outY = y;
    // Windowed mode maps through the client rectangle, scale and maximised stretch. Any full
    // screen, desktop-covering included, asks the graphics part's hook, and keeps the screen
    // coordinates when the hook is missing or fails.
    if (w.windowMode == 1) {
        DrawPosInput input;
        input.clientLeft = w.clientRect.left;
        input.clientTop = w.clientRect.top;
        input.clientWidth = w.clientRect.Width();
        input.clientHeight = w.clientRect.Height();
        WindowScaleGet(&input.scaleX, &input.scaleY);
        WindowDrawSizeGet(&input.screenWidth, &input.screenHeight);
        input.maximisedStretched = w.maximised && !w.noStretch;
        WindowPosToDrawPosWindowed(input, x, y, outX, outY);
    } else if (const auto map = WindowPartHooksGet().WindowToScreenPos) {
        if (map(x, y, &outX, &outY) < 0) outX = x, outY = y;
    }
    if (drawX) *drawX = outX;
    if (drawY) *drawY = outY;
}

int WindowSizeApply() {
    WINDOW_STATE& w = WindowStateGet();
    // Exclusive full screen keeps the size WindowStyleApply gave it, so nothing happens there.
    if (!WindowUsable() || !WindowIsWindowLike()) return 0;
    Platform::WindowService& window = Platform::Window();
    Platform::DesktopInfo desktop;
    DesktopInfoGet(desktop);
    int clientWidth, clientHeight;
    // A desktop-covering window takes the desktop's size; a normal window takes the draw size
    // scaled by the rates.
    if (WindowIsDesktopCovering()) {
        clientWidth = desktop.width;
        clientHeight = desktop.height;
    } else {
        int drawWidth = 0, drawHeight = 0;
        WindowDrawSizeGet(&drawWidth, &drawHeight);
        clientWidth = WindowClientSize(drawWidth, w.scaleX);
        clientHeight = WindowClientSize(drawHeight, w.scaleY);
    }
    int width = 0, height = 0;
    window.FrameSize(w.appliedStyle, w.appliedExStyle, clientWidth, clientHeight, width, height);
    WindowRectsRefresh();
    // By default the window keeps its top-left corner and takes the new size. A desktop-covering
    // window moves to the desktop's corner, a requested position overrides both, and a maximised
    // window goes back to its remembered rectangle.
    WindowRect target = Rect(w.windowRect.left, w.windowRect.top, width, height);
    if (WindowIsDesktopCovering()) target = Rect(desktop.left, desktop.top, width, height);
    if (w.positionSet) {
        target = Rect(w.requestedX, w.requestedY, width, height);
        // The request is kept while the library is initialising or the mode is changing, so it can
        // be applied again during those steps.
        if (!LibSystemStateGet().initialising && !w.changingMode) w.positionSet = 0;
    } else if (w.maximised) {
        target = w.maximisedWindowRect;
    }
    window.MoveTo(target.left, target.top, target.Width(), target.Height());
    WindowRectsRefresh();
    // The first apply after start-up restyles once, with recentring.
    if (!w.windowShown) {
        w.windowShown = 1;
        WindowStyleApply(1);
    }
    return 0;
}

int WindowStyleApply(int recentre) {
    WINDOW_STATE& w = WindowStateGet();
    if (!WindowUsable()) return 0;
    Platform::WindowService& window = Platform::Window();
    WindowRectsRefresh();
    Platform::DesktopInfo desktop;
    DesktopInfoGet(desktop);
    int drawWidth = 0, drawHeight = 0;
    WindowDrawSizeGet(&drawWidth, &drawHeight);
    if (w.windowMode == 1) {
        LogPutUtf16(u"ウインドウスタイルをウインドウモード用に変更します... ");
        const WindowStyleEntry styles = WindowStyleCompose(w.styleMode, false, w.windowShown != 0, w.resizable != 0);
        w.appliedStyle = styles.style;
        w.appliedExStyle = styles.exStyle;
        window.SetStyles(styles.style, styles.exStyle);
        const double dpiRate = WindowDpiScale(desktop.dpi);
        int width = 0, height = 0;
        window.FrameSize(styles.style, styles.exStyle, WindowClientSize(drawWidth, w.scaleX),
                         WindowClientSize(drawHeight, w.scaleY), width, height);
        // A rate other than both 1 and the display's DPI rate counts as the application's own, and
        // then the window is sized from the rates.
        const bool ownScale = (w.scaleX != 1 && w.scaleX != dpiRate) || (w.scaleY != 1 && w.scaleY != dpiRate);
        // Otherwise the current window size is kept and grows by the change in draw size: a
        // 1296-wide window going from a 640 to an 800 wide screen becomes 1456 wide.
        if (!w.scaleBeingSet && !w.changingMode && !ownScale) {
            width = w.windowRect.Width();
            height = w.windowRect.Height();
            // A new screen size grows or shrinks the window by as much, so the drawing keeps
            // its scale.
            int previousWidth = 0, previousHeight = 0;
            const auto changing = WindowPartHooksGet().ScreenModeChangingGet;
            if (changing && changing(&previousWidth, &previousHeight)) {
                width += drawWidth - previousWidth;
                height += drawHeight - previousHeight;
            }
        }
        int left = w.windowRect.left, top = w.windowRect.top;
        // A requested position stops the recentring. With a work area of 0..1920 by 0..1040 and a
        // 1296 x 1000 window, the corner goes to 312, 20.
        if (recentre && !w.positionSet) {
            // The work area leaves out the task bar, whichever edge it is docked at.
            left = desktop.workLeft + (desktop.workRight - desktop.workLeft - width) / 2;
            top = desktop.workTop + (desktop.workBottom - desktop.workTop - height) / 2;
        }
        window.MoveTo(left, top, width, height);
        window.SetTopmost(false);
        window.BringToTop();
        WindowRectsRefresh();
        // If the client area ended up left of or above the desktop's corner, the window is pushed
        // right or down by the overlap; a client top of -10 on a desktop top of 0 moves it down
        // 10.
        const int dx = std::max(desktop.left - w.clientRect.left, 0);
        const int dy = std::max(desktop.top - w.clientRect.top, 0);
        if (dx > 0 || dy > 0) {
            window.MoveTo(w.windowRect.left + dx, w.windowRect.top + dy, w.windowRect.Width(), w.windowRect.Height());
            WindowRectsRefresh();
        }
    } else {
        LogPutUtf16(u"ウインドウスタイルをフルスクリーンモード用に変更します... ");
        w.appliedStyle = kFullScreenStyle;
        w.appliedExStyle = kFullScreenExStyle;
        window.SetStyles(kFullScreenStyle, kFullScreenExStyle);
        const int mode = FullScreenMode();
        // Modes 2 and 3 cover only the draw-size corner; every other mode covers the desktop.
        w.clientRect = mode == 2 || mode == 3 ? Rect(desktop.left, desktop.top, drawWidth, drawHeight)
                                              : Rect(desktop.left, desktop.top, desktop.width, desktop.height);
        window.Show(5);
        // Full screen stays on top, while the windowed branch clears topmost.
        window.SetTopmost(true);
        window.MoveTo(w.clientRect.left, w.clientRect.top, w.clientRect.Width(), w.clientRect.Height());
        WindowRectsRefresh();
    }
    // In exclusive full screen the window cannot be moved.
    window.SetPositionLocked(!WindowIsWindowLike());
    MenuBandApply();
    // Full screen stores a hidden cursor as the setting, so the pump's re-application keeps
    // it hidden; a window gets back the setting the application last gave.
    if (w.windowMode == 1) {
        MouseCursorShow(w.cursorVisibleAsked);
    } else {
        w.cursorVisible = 0;
        CursorStateApply(0, false);
    }
    LogPutUtf16(u"完了\n");
    window.RefreshCursor();
    return 0;
}

void WindowMoveApply(int clientLeft, int clientTop) {
    WINDOW_STATE& w = WindowStateGet();
    const int width = w.clientRect.Width(), height = w.clientRect.Height();
    // The client size stays the same and only its corner moves.
    w.clientRect = Rect(clientLeft, clientTop, width, height);
    const WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    // Without a draw-screen hook it counts as the back screen, so the mask is not rebuilt.
    const int screen = hooks.DrawScreenGet ? hooks.DrawScreenGet() : kScreenBack;
    if (screen == kScreenFront && hooks.MaskScreenUseGet && hooks.MaskScreenUseSet) {
        // The mask is rebuilt where the window now is.
        const int use = hooks.MaskScreenUseGet();
        hooks.MaskScreenUseSet(0);
        hooks.MaskScreenUseSet(use);
    }
}

int WindowForegroundForce(int topmost) {
    if (!WindowUsable()) return 0;
    Platform::WindowService& window = Platform::Window();
    window.ForceForeground();
    // Topmost is only ever raised here, never cleared.
    if (topmost) window.SetTopmost(true);
    return 0;
}

void FullScreenCursorUpdate() {
    // The device comes and goes with the graphics part, so the band follows it each step.
    MenuBandApply();
    // Windowed and desktop-covering modes need nothing further.
    if (WindowIsWindowLike()) return;
    const WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    int x = 0, y = 0;
    // With no hook, or a failed read, the cursor is left as it is.
    if (!hooks.MousePositionGet || hooks.MousePositionGet(&x, &y) < 0) return;
    if (hooks.Direct3DDeviceExists && hooks.Direct3DDeviceExists()) {
        // With a device, the cursor is applied again only once the pointer is below the band, e.g.
        // at y 61 but not at y 60.
        if (y > kCursorBandPx) MouseCursorShow(-1);
        return;
    }
    // Without a device, the GDI-use setting is given its own value again before the cursor is
    // applied again.
    if (hooks.GdiUseGet && hooks.GdiUseSet) hooks.GdiUseSet(hooks.GdiUseGet());
    MouseCursorShow(-1);
}

}  // namespace MxLib

#pragma once
// WINDOW_STATE: the window system's global record (main window, mode, activity and closing
// flags, style and scale, activation stock, the thread-conflict guard), its setters and
// getters, activation and the inactive wait.
#include <cstdint>

#include "mxlib/core/conflict_guard.h"
#include "mxlib/core/typed_char_filter.h"
#include "mxlib/core/window_geometry.h"
#include "mxlib/core/window_hooks.h"
#include "platform/window.h"

namespace MxLib {

inline constexpr int kActivationStockMax = 512;
inline constexpr int kWindowTextUnits = 256;
inline constexpr int kStartDirectoryBytes = 3072;
// A pending partial repaint presents the frame again at most this often.
inline constexpr int kRepaintIntervalMs = 64;

// Close states.
inline constexpr int kCloseStateNone = 0;
inline constexpr int kCloseStateLibraryEnd = 1;
inline constexpr int kCloseStateUser = 4;

struct ACTIVATION_STOCK_ENTRY {
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    int fromActivateApp = 0;
    int spare = 0;
};

// A procedure that sees every raw message of the main window before the layer does.
using MESSAGE_HOOK = intptr_t (*)(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct WINDOW_STATE {
    // System information.
    char16_t osName[kWindowTextUnits] = {};
    uint64_t availablePhysicalMemory = 0;
    uint64_t totalPhysicalMemory = 0;

    // 1 from the platform's main window opening until the window part ends; the window
    // may already be destroyed (windowDestroyed).
    int mainWindow = 0;
    uint32_t windowThreadId = 0;

    // Client size last reported by the window.
    int clientWidth = 0;
    int clientHeight = 0;
    // Screen coordinates: the whole window and its client area.
    WindowRect windowRect;
    WindowRect clientRect;

    // 1 windowed. The player opens a window unless told otherwise, so it starts at 1.
    int windowMode = 1;
    int changingMode = 0;
    int windowShown = 0;

    int active = 0;
    int minimised = 0;
    int maximised = 0;
    WindowRect maximisedClientRect;  // remembered when the window was maximised
    WindowRect maximisedWindowRect;
    WindowRect restoreWindowRect;  // the window before it was maximised
    int windowSizeChanged = 0;     // set by every size event; the Direct3D 9 present clears it
    int runInBackground = 0;
    int minimisedByDeactivation = 0;  // exclusive full screen left on deactivation

    int windowClosing = 0;  // the pump returns -1 while it is 1
    int windowDestroyed = 0;
    int closePosted = 0;
    int closeState = kCloseStateNone;
    int closePending = 0;  // a close posted by the layer, taken by the next pump pass

    int inPump = 0;
    int repaintPending = 0;
    int repaintTime = 0;
    ACTIVATION_STOCK_ENTRY activationStock[kActivationStockMax] = {};
    int activationCount = 0;
    int activationRead = 0;
    int activationWrite = 0;

    int creatingWindow = 0;
    int inActivationProcessing = 0;
    int inPaint = 0;
    int paintNoted = 0;          // a paint happened (the present path reads it)
    int activationHeldBack = 0;  // one activation held back during a modal loop

    int styleMode = 0;
    double scaleX = 1;
    double scaleY = 1;
    int scaleSet = 0;
    int scaleBeingSet = 0;
    int resizable = 0;
    int noStretch = 0;
    int requestedX = 0;
    int requestedY = 0;
    int positionSet = 0;
    // The styles last given to the window.
    uint32_t appliedStyle = 0;
    uint32_t appliedExStyle = 0;

    char16_t title[kWindowTextUnits] = {};
    int titleSet = 0;
    char16_t className[kWindowTextUnits] = {};
    int iconId = 0;

    int cursorVisible = 1;
    // The setting the application last gave: full screen stores 0 as the setting, and a
    // window takes this one back.
    int cursorVisibleAsked = 1;
    int cursorApplied = -1;  // -1 before the first application

    int wheel = 0;
    int hWheel = 0;

    MESSAGE_HOOK messageHook = nullptr;
    int messageHookSkipDefault = 0;
    uintptr_t dialogWindow = 0;
    int dwmCompositionLast = -1;

    TypedCharFilter typedChars;

    int comInitialised = 0;
    char startDirectory[kStartDirectoryBytes] = {};

    int osVersionCode = 0;
    int logicalProcessors = 0;

    CONFLICT_GUARD conflictGuard;
};

WINDOW_STATE& WindowStateGet();

// Setters and getters.
int WindowModeGet();
int WindowIsActive();
int RunInBackgroundSet(int flag);
int RunInBackgroundGet();
int WindowCloseRequested();
int WindowCloseClicked(int flag);
int WindowTitleSet(const char* text);  // default narrow code page
// Before start-up they shape the window that opens; afterwards they re-apply the style.
int WindowScaleSet(double x, double y);
double WindowScaleGet(double* x, double* y);
int WindowResizableSet(int resizable, int stretch);
int WindowStyleModeSet(int mode);
int WindowPositionGet(int* left, int* top);
int WindowPositionSet(int x, int y);
int WindowIconSet(int resourceId);
int ChangeWindowMode(int flag);
int WindowModeFlagSet(int flag);
int MouseCursorShow(int flag);  // 1 show, 0 hide, -1 re-apply
int MouseCursorVisibleGet();
// Keeps the cursor inside a screen rectangle; null lets it go. -1 without a window.
int MouseClipSet(const WindowRect* rect);
int MessageHookSet(MESSAGE_HOOK hook);
int MessageHookSkipDefault(int flag);
int DialogWindowSet(uintptr_t window);
int DwmCompositionSet(int flag);
uintptr_t MainWindowGet();
uintptr_t PresentWindowGet();
int ToolbarHeightPx();
// The wheels turned since the input part last took them (120 a notch).
int MouseWheelAccumGet(int horizontal);
void MouseWheelAccumSet(int horizontal, int value);
// A resize dragged by the user keeps the draw screen's aspect ratio; the new client size
// sets the scale rates.
void WindowSizingApply(Platform::SizingRequest& request);

// The screen situation: windowed, or the desktop-covering window, is window-like.
int WindowIsWindowLike();
int WindowIsDesktopCovering();
// The draw screen's size (the graphics part's main screen; 640 x 480 until it exists).
void WindowDrawSizeGet(int* width, int* height);
// The desktop of the display in use: the one the game chose, else the one the window is on
// (the primary one before the window exists). True when it is the chosen one.
bool DesktopInfoGet(Platform::DesktopInfo& out);
// Screen coordinates to draw-screen coordinates.
void WindowPosToDrawPos(int x, int y, int* drawX, int* drawY);

// Applying the window's size, style and position.
int WindowSizeApply();
int WindowStyleApply(int recentre);
void WindowMoveApply(int clientLeft, int clientTop);
void WindowPaint(int x, int y, int width, int height);
int WindowForegroundForce(int topmost);
void FullScreenCursorUpdate();
// Reads the window's rectangles back from the platform.
void WindowRectsRefresh();

// Activation: changes that arrive while the pump dispatches are stocked and replayed
// after its message loop.
void ActivationStock(uintptr_t wParam, intptr_t lParam, int fromActivateApp, int fromLoop);
int WindowActivateProcess(uintptr_t wParam, intptr_t lParam, int fromActivateApp, int fromLoop);
void ActivationStockReplay();

// The wait of the drawing functions while the window is inactive.
int InactiveWaitNeeded();
int WindowInactiveWait();

// Window start and end (the platform's main window).
int WindowSystemInit();
int WindowSystemTerm();
// Every event of the platform's window, as the pump takes it: false stops the pump
// taking more.
bool WindowEventSink(const Platform::WindowEvent& event, void* user);
// An event the pump polled from the window's queue itself.
bool WindowEventTake(const Platform::WindowEvent& event);
// What the window procedure does with one event of the platform's window.
void WindowEventProcess(const Platform::WindowEvent& event);
// Asks the window to close, once; the next pump pass closes it.
void WindowClosePost();
// The posted close, if any, as the window procedure would take it; true when one was.
bool WindowClosePendingTake();
// Closing the main window: destroyed, closing flag and end request set.
void WindowCloseProcess();

// Test support: the state as at process start, except the guard, which lives on.
void WindowStateReset();

}  // namespace MxLib

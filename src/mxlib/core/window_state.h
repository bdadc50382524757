#pragma once
// WINDOW_STATE: the window system's global record (main window, mode, activity and closing
// flags, style and scale, activation stock, the thread-conflict guard), its setters and
// getters, activation and the inactive wait.
#include <cstdint>

#include "mxlib/core/conflict_guard.h"
#include "mxlib/core/typed_char_filter.h"
#include "platform/window.h"

namespace MxLib {

inline constexpr int kActivationStockMax = 512;
inline constexpr int kWindowTextUnits = 256;
inline constexpr int kStartDirectoryBytes = 3072;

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

struct WINDOW_STATE {
    // System information.
    char16_t osName[kWindowTextUnits] = {};
    uint64_t availablePhysicalMemory = 0;
    uint64_t totalPhysicalMemory = 0;

    int mainWindow = 0;  // 1 while the platform's main window is open
    uint32_t windowThreadId = 0;

    // Client size last reported by the window.
    int clientWidth = 0;
    int clientHeight = 0;

    int windowMode = 0;  // 1 windowed
    int changingMode = 0;
    int windowShown = 0;

    int active = 0;
    int minimised = 0;
    int maximised = 0;
    int runInBackground = 0;

    int windowClosing = 0;  // the pump returns -1 while it is 1
    int windowDestroyed = 0;
    int closePosted = 0;
    int closeState = kCloseStateNone;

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

    int styleMode = 0;
    double scaleX = 1;
    double scaleY = 1;
    int scaleSet = 0;
    int resizable = 0;
    int noStretch = 0;

    char16_t title[kWindowTextUnits] = {};
    int titleSet = 0;
    char16_t className[kWindowTextUnits] = {};

    int cursorVisible = 1;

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
int WindowScaleSet(double x, double y);
double WindowScaleGet(double* x, double* y);
// Before start-up they shape the window that opens.
int WindowResizableSet(int resizable, int stretch);
int WindowStyleModeSet(int mode);
// A resize dragged by the user keeps the draw screen's aspect ratio; the new client size
// sets the scale rates.
void WindowSizingApply(Platform::SizingRequest& request);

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
// What the window procedure does with one event of the platform's window.
void WindowEventProcess(const Platform::WindowEvent& event);
// Closing the main window: destroyed, closing flag and end request set.
void WindowCloseProcess();

// Test support: the state as at process start, except the guard, which lives on.
void WindowStateReset();

}  // namespace MxLib

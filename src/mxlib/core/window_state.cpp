#include "mxlib/core/window_state.h"

#include <algorithm>
#include <memory>
#include <string>

#include "mxlib/core/async_load.h"
#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_geometry.h"
#include "mxlib/file/code_page.h"
#include "mxlib/input/char_buffer.h"
#include "platform/services.h"

namespace MxLib {

namespace {

WINDOW_STATE g_window;

// The graphics part's main screen size once it exists; until then the default screen.
constexpr int kDrawWidth = 640;
constexpr int kDrawHeight = 480;

std::string WideToUtf8(const char16_t* text) {
    char buffer[kWindowTextUnits * 4 + 4];
    if (ConvertString(text, -1, CP_UTF16LE, buffer, int(sizeof buffer), CP_UTF8) < 0) return {};
    return buffer;
}

}  // namespace

WINDOW_STATE& WindowStateGet() {
    return g_window;
}

void WindowStateReset() {
    auto fresh = std::make_unique<WINDOW_STATE>();
    fresh->conflictGuard = std::move(g_window.conflictGuard);
    g_window = std::move(*fresh);
}

int WindowModeGet() {
    return g_window.windowMode;
}

int WindowIsActive() {
    return g_window.active;
}

int RunInBackgroundSet(int flag) {
    g_window.runInBackground = flag;
    return 0;
}

int RunInBackgroundGet() {
    return g_window.runInBackground;
}

int WindowCloseRequested() {
    return g_window.closePosted;
}

int WindowCloseClicked(int /*flag*/) {
    return g_window.closeState == kCloseStateUser ? 1 : 0;
}

int WindowTitleSet(const char* text) {
    if (!text) return -1;
    char16_t title[kWindowTextUnits];
    if (ConvertString(text, -1, DefaultNarrowCodePage(), title, int(sizeof title), CP_UTF16LE) < 0) return -1;
    std::copy(std::begin(title), std::end(title), g_window.title);
    g_window.title[kWindowTextUnits - 1] = 0;
    g_window.titleSet = 1;
    if (g_window.mainWindow) Platform::Window().SetTitle(WideToUtf8(g_window.title));
    return 0;
}

int WindowScaleSet(double x, double y) {
    if (y <= 0) y = x;
    if (x == g_window.scaleX && y == g_window.scaleY) return 0;
    g_window.scaleSet = 1;
    g_window.scaleX = x <= 0 ? 1 : x;
    g_window.scaleY = y <= 0 ? 1 : y;
    // Re-sizing an open window needs the platform's resize; the rates apply at opening.
    return 0;
}

double WindowScaleGet(double* x, double* y) {
    if (g_window.scaleX <= 0) g_window.scaleX = 1;
    if (g_window.scaleY <= 0) g_window.scaleY = 1;
    if (x) *x = g_window.scaleX;
    if (y) *y = g_window.scaleY;
    return g_window.scaleX;
}

int WindowResizableSet(int resizable, int stretch) {
    g_window.resizable = resizable;
    g_window.noStretch = stretch != 1 ? 1 : 0;
    return 0;
}

int WindowStyleModeSet(int mode) {
    if (mode < 0 || mode >= kWindowStyleModeCount) return -1;
    g_window.styleMode = mode;
    return 0;
}

void WindowSizingApply(Platform::SizingRequest& request) {
    SizingInput input;
    input.proposed = WindowRect{request.left, request.top, request.right, request.bottom};
    if (request.edge < int(SizingEdge::Left) || request.edge > int(SizingEdge::BottomRight)) return;
    input.edge = SizingEdge(request.edge);
    input.desktopWidth = request.desktopWidth;
    input.desktopHeight = request.desktopHeight;
    input.screenWidth = kDrawWidth;
    input.screenHeight = kDrawHeight;
    input.frameWidth = request.frameWidth;
    input.frameHeight = request.frameHeight;
    const SizingResult result = WindowSizingCompute(input);
    request.left = result.window.left;
    request.top = result.window.top;
    request.right = result.window.right;
    request.bottom = result.window.bottom;
    g_window.scaleX = result.scaleX;
    g_window.scaleY = result.scaleY;
}

void ActivationStock(uintptr_t wParam, intptr_t lParam, int fromActivateApp, int fromLoop) {
    WINDOW_STATE& w = g_window;
    if (w.inPump && !w.creatingWindow && w.activationCount < kActivationStockMax) {
        ACTIVATION_STOCK_ENTRY& entry = w.activationStock[w.activationWrite];
        entry.wParam = wParam;
        entry.lParam = lParam;
        entry.fromActivateApp = fromActivateApp;
        entry.spare = fromLoop;
        w.activationWrite = (w.activationWrite + 1) % kActivationStockMax;
        ++w.activationCount;
        return;
    }
    WindowActivateProcess(wParam, lParam, fromActivateApp, fromLoop);
}

void ActivationStockReplay() {
    WINDOW_STATE& w = g_window;
    while (w.activationCount > 0) {
        const ACTIVATION_STOCK_ENTRY entry = w.activationStock[w.activationRead];
        w.activationRead = (w.activationRead + 1) % kActivationStockMax;
        --w.activationCount;
        WindowActivateProcess(entry.wParam, entry.lParam, entry.fromActivateApp, entry.spare);
    }
}

int WindowActivateProcess(uintptr_t wParam, intptr_t /*lParam*/, int /*fromActivateApp*/, int /*fromLoop*/) {
    WINDOW_STATE& w = g_window;
    w.inActivationProcessing = 1;
    const bool lowWord = (wParam & 0xFFFF) != 0;
    if (w.creatingWindow) {
        w.active = lowWord ? 1 : 0;
        w.inActivationProcessing = 0;
        return 0;
    }
    const int active = lowWord && ((wParam >> 16) & 0xFFFF) == 0 ? 1 : 0;
    if (active != w.active) {
        w.active = active;
        // Pausing and resuming sounds and movies, and re-acquiring input devices, belong to
        // the sound, movie and input parts, which are not started by this layer yet.
    }
    w.inActivationProcessing = 0;
    return 0;
}

int InactiveWaitNeeded() {
    const WINDOW_STATE& w = g_window;
    if (w.inPaint) return 0;
    if (w.active && !w.minimised) return 0;
    if (w.runInBackground) return 0;
    return 1;
}

int WindowInactiveWait() {
    if (!InactiveWaitNeeded() || g_window.windowClosing || !g_window.mainWindow) return 0;
    for (;;) {
        if (MessagePump() != 0) return -1;
        if (g_window.active && !g_window.minimised) return 0;
    }
}

int WindowSystemInit() {
    WINDOW_STATE& w = g_window;
    {
        // Keep what the application set before start-up; clear the rest.
        auto fresh = std::make_unique<WINDOW_STATE>();
        std::copy(std::begin(w.osName), std::end(w.osName), fresh->osName);
        fresh->availablePhysicalMemory = w.availablePhysicalMemory;
        fresh->totalPhysicalMemory = w.totalPhysicalMemory;
        std::copy(std::begin(w.title), std::end(w.title), fresh->title);
        std::copy(std::begin(w.className), std::end(w.className), fresh->className);
        std::copy(std::begin(w.startDirectory), std::end(w.startDirectory), fresh->startDirectory);
        fresh->titleSet = w.titleSet;
        fresh->windowMode = w.windowMode;
        fresh->styleMode = w.styleMode;
        fresh->scaleX = w.scaleX;
        fresh->scaleY = w.scaleY;
        fresh->scaleSet = w.scaleSet;
        fresh->resizable = w.resizable;
        fresh->noStretch = w.noStretch;
        fresh->runInBackground = w.runInBackground;
        fresh->logicalProcessors = w.logicalProcessors;
        fresh->osVersionCode = w.osVersionCode;
        fresh->comInitialised = w.comInitialised;
        fresh->mainWindow = w.mainWindow;
        fresh->conflictGuard = std::move(w.conflictGuard);
        w = std::move(*fresh);
    }
    w.windowThreadId = Platform::Threads().CurrentThreadId();
    AsyncLoadInit(w.windowThreadId);

    if (w.className[0] == 0) {
        const char16_t* name = w.title[0] != 0 ? w.title : u"Z123987O";
        for (int i = 0; i < kWindowTextUnits - 1 && name[i] != 0; ++i) w.className[i] = name[i];
    }

    // A second instance is known by the window class alone.
    LogPutUtf16(u"ソフトの二重起動検査... ");
    if (Platform::Window().ClassInUse(WideToUtf8(w.className))) {
        LogPutUtf16WithError(kStartErrorDoubleLaunch, u"二重起動されています、ソフトを終了します\n");
        w.windowClosing = 1;
        EndRequestSet();
        return -1;
    }
    LogPutUtf16(u"二重起動はされていませんでした\n");

    if (!w.titleSet) {
        const char16_t kDefaultTitle[] = u"MxLib";
        std::copy(std::begin(kDefaultTitle), std::end(kDefaultTitle), w.title);
    }
    LogPutUtf16(u"ウインドウモード起動用のウインドウを作成します\n");
    w.cursorVisible = 1;
    // Unless the application chose a scale, the window follows the display's scaling.
    const int dpi = Platform::SystemInfo().DisplayDpi();
    if (!w.scaleSet && dpi != 96 && dpi > 0) {
        const double rate = WindowDpiScale(dpi);
        WindowScaleSet(w.scaleX * rate, w.scaleY * rate);
    }
    Platform::WindowDesc desc;
    desc.clientWidth = WindowClientSize(kDrawWidth, w.scaleX);
    desc.clientHeight = WindowClientSize(kDrawHeight, w.scaleY);
    desc.title = WideToUtf8(w.title);
    desc.className = WideToUtf8(w.className);
    const WindowStyleEntry styles = WindowStyleCompose(w.styleMode, false, false, w.resizable != 0);
    desc.style = styles.style;
    desc.exStyle = styles.exStyle;
    desc.showCommand = styles.showCommand;
    desc.resizable = w.resizable != 0;
    desc.sizing = [](Platform::SizingRequest& request, void*) { WindowSizingApply(request); };
    w.creatingWindow = 1;
    const bool opened = Platform::Window().Open(desc);
    if (!opened) {
        w.creatingWindow = 0;
        w.windowClosing = 1;
        EndRequestSet();
        LogPutUtf16WithError(kStartErrorWindowCreate, u"ウインドウの作成に失敗しました\n");
        return -1;
    }
    w.mainWindow = 1;
    Platform::Window().GetClientSize(w.clientWidth, w.clientHeight);
    LogPutUtf16(u"ウインドウの作成に成功しました\n");
    LogPutUtf16(u"ウインドウを表示します\n");
    w.closePosted = 0;
    w.windowDestroyed = 0;
    w.active = 1;
    w.closeState = kCloseStateNone;
    w.creatingWindow = 0;
    w.windowShown = 1;

    if (AsyncLoadSetup(w.logicalProcessors) < 0) {
        LogPutUtf16WithError(kStartErrorAsyncThreads, u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
        w.windowClosing = 1;
        EndRequestSet();
        return -1;
    }
    return 0;
}

int WindowSystemTerm() {
    WINDOW_STATE& w = g_window;
    if (!w.mainWindow) return 0;
    LogPutUtf16(u"ウィンドウ関連の終了処理... ");
    if (!w.closePosted) {
        w.closePosted = 1;
        WindowCloseProcess();
    }
    while (MessagePump() == 0 && !w.windowDestroyed) {
    }
    AsyncWorkersClose();
    AsyncLoadTerm();
    LogPutUtf16(u"完了\n");
    return 0;
}

void WindowCloseProcess() {
    WINDOW_STATE& w = g_window;
    LogPutUtf16(u"ウインドウを閉じようとしています\n");
    if (w.closeState == kCloseStateNone) w.closeState = kCloseStateUser;
    if (w.mainWindow) {
        Platform::Window().Close();
        w.mainWindow = 0;
    }
    // What the window system reports once the window is gone.
    LogPutUtf16(u"ウインドウが破棄されようとしています\n");
    w.windowDestroyed = 1;
    w.windowClosing = 1;
    EndRequestSet();
    LogPutUtf16(u"ソフトを終了する準備が整いました\n");
}

void WindowEventProcess(const Platform::WindowEvent& event) {
    WINDOW_STATE& w = g_window;
    using Type = Platform::WindowEvent::Type;
    switch (event.type) {
        case Type::Close: WindowCloseProcess(); break;
        case Type::Activate: ActivationStock(1, 0, 0, 0); break;
        case Type::Deactivate: ActivationStock(0, 0, 0, 0); break;
        case Type::Resize:
            w.clientWidth = event.width;
            w.clientHeight = event.height;
            w.minimised = event.width == 0 || event.height == 0 ? 1 : 0;
            break;
        case Type::Char: {
            // A code point beyond the basic plane reaches the buffer as its surrogate pair.
            const uint32_t code = event.ch;
            const int now = ClockMs();
            if (code >= 0x10000 && code <= 0x10FFFF) {
                const int high =
                    w.typedChars.OnChar(0xD800 + ((code - 0x10000) >> 10), now, w.osVersionCode, false, false);
                if (high >= 0) {
                    CharBufferStock(char16_t(high));
                    CharBufferStock(char16_t(0xDC00 + ((code - 0x10000) & 0x3FF)));
                }
                break;
            }
            const int unit = w.typedChars.OnChar(code, now, w.osVersionCode, false, false);
            if (unit >= 0) CharBufferStock(char16_t(unit));
            break;
        }
        case Type::KeyDown: {
            const int unit =
                w.typedChars.OnKeyDown(event.key, ClockMs(), w.osVersionCode, CharBufferIsFull() != 0, false);
            if (unit >= 0) CharBufferStock(char16_t(unit));
            break;
        }
        default: break;
    }
}

}  // namespace MxLib

/*
 * Holds the window system's single global record and hook table, and runs the main window's life
 * from start-up to end. WindowSystemInit resets the record but keeps what the application set
 * beforehand. It then starts asynchronous loading, file access, timers and the random seed,
 * rejects a second instance by class name, registers the class and opens a windowed or full-screen
 * window from the stored mode, scale and position. Setters called before start-up only store into
 * the record; afterwards they also reach the platform window, which is why they test mainWindow.
 * Closing takes two steps: WindowClosePost marks a close, and WindowClosePendingTake later feeds
 * it to WindowEventProcess as a Close event.
 */
#include "mxlib/core/window_state.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "mxlib/core/async_load.h"
#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_geometry.h"
#include "mxlib/core/window_text.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/file_access.h"
#include "mxlib/image/mt_random.h"
#include "mxlib/input/key_input.h"
#include "platform/services.h"

// alloc-ok-file: the window class name of its fixed field

namespace MxLib {

namespace {

// The one record every part reads through WindowStateGet; its conflictGuard carries over both
// kinds of reset.
WINDOW_STATE g_window;
// Entry points the other parts fill in; each caller tests an entry for null before calling it.
WINDOW_PART_HOOKS g_hooks;

// The timer check reads both clocks for at most this long, or until either has changed
// this often.
constexpr uint32_t kTimerCheckMs = 1000;
constexpr int kTimerCheckChanges = 60;
// A clock that never moves (a stopped test clock) would keep the check spinning; real
// counters change long before this many reads.
constexpr int kTimerCheckStillReads = 20000;

// Logs which clock ticks finer, and keeps the performance counter only when it does.
void TimerCheck() {
    // Runs only while the performance counter is in use; otherwise there is no choice to make.
    if (!PerfCounterUsed()) return;
    LogPutUtf16(u"タイマーの精度を検査します\n");
    Platform::ClockService& clock = Platform::Clock();
    const uint32_t start = clock.TickMs();
    uint32_t lastTick = start;
    uint64_t lastCounter = clock.Counter();
    int tickChanges = 0, counterChanges = 0, still = 0;
    // Stops at the first of three limits: one clock reaching 60 changes, 20000 reads in a row with
    // neither clock moving, or 1000 ms passing.
    while (tickChanges < kTimerCheckChanges && counterChanges < kTimerCheckChanges && still < kTimerCheckStillReads) {
        const uint32_t tick = clock.TickMs();
        const uint64_t counter = clock.Counter();
        // Unsigned subtraction keeps the elapsed time right even when the millisecond tick wraps.
        if (tick - start >= kTimerCheckMs) break;
        bool changed = false;
        if (tick != lastTick) ++tickChanges, lastTick = tick, changed = true;
        if (counter != lastCounter) ++counterChanges, lastCounter = counter, changed = true;
        // Any change restarts the run of still reads, so only unchanged reads in a row count
        // toward the limit.
        still = changed ? 0 : still + 1;
    }
    LogPrintfUtf16(u"精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", tickChanges,
                   counterChanges);
    LogPrintfUtf16(u" ");
    // A tie keeps the performance counter. Only a tick that changed strictly more often switches
    // to it, e.g. 60 tick changes against 3 counter changes.
    if (tickChanges > counterChanges) {
        LogPrintfUtf16(u"Multi Media Timer を使用します Timer 精度 : %d.00 ms ", TimerPeriodHold());
        PerfCounterUseSet(0);
    } else {
        LogPrintfUtf16(u"パフォーマンスカウンターを使用します タイマー精度 : %lf KHz ",
                       double(PerfCounterFrequency()) / 1000.0);
    }
    LogPutUtf16(u" \n");
}

// When the query fails or reports a zero total, the record keeps its earlier values and nothing is
// logged. 8589934592 bytes would log as 8192.00MB.
void MemoryLog() {
    WINDOW_STATE& w = g_window;
    uint64_t total = 0, available = 0;
    if (!Platform::SystemInfo().PhysicalMemory(total, available) || total == 0) return;
    w.totalPhysicalMemory = total;
    w.availablePhysicalMemory = available;
    LogPrintfUtf16(u"メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", double(total) / 1048576.0,
                   double(available) / 1048576.0);
}

// Keeps what the application set before start-up; clears the rest. False when the fresh
// state (some tens of kilobytes) cannot be had.
bool StateResetKeepingSettings() {
    WINDOW_STATE& w = g_window;
    // Built on the heap with nothrow, so a failed allocation comes back as null and start-up can
    // return -1 instead of throwing.
    auto fresh = std::unique_ptr<WINDOW_STATE>(new (std::nothrow) WINDOW_STATE());
    if (!fresh) return false;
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
    fresh->requestedX = w.requestedX;
    fresh->requestedY = w.requestedY;
    fresh->positionSet = w.positionSet;
    fresh->iconId = w.iconId;
    fresh->runInBackground = w.runInBackground;
    fresh->messageHook = w.messageHook;
    fresh->dialogWindow = w.dialogWindow;
    fresh->logicalProcessors = w.logicalProcessors;
    fresh->osVersionCode = w.osVersionCode;
    fresh->comInitialised = w.comInitialised;
    // mainWindow is carried over too, so a window that is still open stays marked as open.
    fresh->mainWindow = w.mainWindow;
    // The guard's state is moved into the new record; the move-assignment below then resets every
    // field not copied above to its default.
    fresh->conflictGuard = std::move(w.conflictGuard);
    w = std::move(*fresh);
    return true;
}

// Adapts the platform's hook to the application's MESSAGE_HOOK. The skip flag is zeroed before the
// call, so the hook can raise it through MessageHookSkipDefault while it runs, and the value left
// after the call tells the platform to skip default handling. With no hook it returns 0 and
// default handling runs.
intptr_t HookTrampoline(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam, bool& skipDefault,
                        void*) {
    WINDOW_STATE& w = g_window;
    skipDefault = false;
    if (!w.messageHook) return 0;
    w.messageHookSkipDefault = 0;
    const intptr_t result = w.messageHook(window, message, wParam, lParam);
    skipDefault = w.messageHookSkipDefault != 0;
    return result;
}

}  // namespace

// The buffer holds four bytes for each unit of a full-length text plus four more. The input must
// be zero-terminated because the length is given as -1, and a failed conversion gives an empty
// string.
std::string WindowTextToUtf8(const char16_t* text) {
    char buffer[kWindowTextUnits * 4 + 4];
    if (ConvertString(text, -1, CP_UTF16LE, buffer, int(sizeof buffer), CP_UTF8) < 0) return {};
    return buffer;
}

WINDOW_STATE& WindowStateGet() {
    return g_window;
}

WINDOW_PART_HOOKS& WindowPartHooksGet() {
    return g_hooks;
}

void WindowStateReset() {
    // Unlike the start-up reset, this keeps no settings and throws if allocation fails; only the
    // guard carries over.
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

// The flag is ignored. The result is 1 only when the close was recorded as the user's, which
// WindowCloseProcess sets when no other close state came first.
int WindowCloseClicked(int /*flag*/) {
    return g_window.closeState == kCloseStateUser ? 1 : 0;
}

int WindowTitleSet(const char* text) {
    if (!text) return -1;
    char16_t title[kWindowTextUnits];
    // The text is read in the default narrow code page; a failed conversion returns -1 and changes
    // nothing.
    if (ConvertString(text, -1, DefaultNarrowCodePage(), title, int(sizeof title), CP_UTF16LE) < 0) return -1;
    // Termination is forced in the last unit whatever the conversion wrote, so an overlong title
    // is cut to 255 units.
    title[kWindowTextUnits - 1] = 0;
    // The window's text first: a title that cannot be had for want of memory fails and leaves
    // the one shown.
    try {
        // Before the window opens only the record changes: WindowSystemInit uses this title, and
        // titleSet stops the default from replacing it.
        if (g_window.mainWindow) Platform::Window().SetTitle(WindowTextToUtf8(title));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    std::copy(std::begin(title), std::end(title), g_window.title);
    g_window.titleSet = 1;
    return 0;
}

int MessageHookSet(MESSAGE_HOOK hook) {
    g_window.messageHook = hook;
    // Before the window opens the hook is only stored, and WindowSystemInit installs the
    // trampoline after opening. Afterwards null removes the trampoline and any other value
    // installs it.
    if (g_window.mainWindow) Platform::Window().SetMessageHook(hook ? &HookTrampoline : nullptr, nullptr);
    return 0;
}

int MessageHookSkipDefault(int flag) {
    // This only takes effect during a hook call, because HookTrampoline zeroes the flag before
    // each call and reads it right after.
    g_window.messageHookSkipDefault = flag;
    return 0;
}

int DialogWindowSet(uintptr_t window) {
    g_window.dialogWindow = window;
    // Passed to the platform at once, window or not; WindowSystemInit passes the stored value
    // again once the window is open.
    Platform::Window().SetDialogWindow(window);
    return 0;
}

int DwmCompositionSet(int flag) {
    // dwmCompositionLast starts at -1, so the first call always reaches the platform, and a repeat
    // of the last flag is skipped. Flags are compared as given, so 1 then 2 calls the platform
    // twice with true.
    if (flag == g_window.dwmCompositionLast) return 0;
    g_window.dwmCompositionLast = flag;
    Platform::Window().SetDesktopComposition(flag != 0);
    return 0;
}

uintptr_t MainWindowGet() {
    // 0 until WindowSystemInit opens the window, and again once WindowSystemTerm clears
    // mainWindow.
    return g_window.mainWindow ? Platform::Window().NativeHandle() : 0;
}

uintptr_t PresentWindowGet() {
    return MainWindowGet();
}

int ToolbarHeightPx() {
    return 0;
}

int MouseWheelAccumGet(int horizontal) {
    return horizontal ? g_window.hWheel : g_window.wheel;
}

void MouseWheelAccumSet(int horizontal, int value) {
    (horizontal ? g_window.hWheel : g_window.wheel) = value;
}

void WindowClosePost() {
    WINDOW_STATE& w = g_window;
    // closePosted makes a second post do nothing until start-up clears it; closePending is the
    // part WindowClosePendingTake consumes.
    if (w.closePosted) return;
    w.closePosted = 1;
    w.closePending = 1;
}

bool WindowClosePendingTake() {
    if (!g_window.closePending) return false;
    // Cleared before the Close event runs, so each post is taken once.
    g_window.closePending = 0;
    Platform::WindowEvent close;
    close.type = Platform::WindowEvent::Type::Close;
    WindowEventProcess(close);
    return true;
}

int WindowSystemInit() {
    // Flags from an earlier run, such as closing, destroyed and the activation stock, start clean,
    // while the application's pre-start settings stay.
    if (!StateResetKeepingSettings()) return -1;
    WINDOW_STATE& w = g_window;
    const WINDOW_PART_HOOKS& hooks = g_hooks;
    Platform::WindowService& window = Platform::Window();
    w.windowThreadId = Platform::Threads().CurrentThreadId();
    // A failure is tolerated when asynchronous loading is already up.
    if (AsyncLoadInit(w.windowThreadId) < 0 && !AsyncLoadIsInitialised()) {
        LogPutUtf16WithError(kStartErrorAsyncThreads, u"非同期読み込み処理を行うスレッドの立ち上げに失敗しました\n");
        // Each start-up failure raises windowClosing and the end request, so the pump returns -1
        // from then on.
        w.windowClosing = 1;
        EndRequestSet();
        return -1;
    }
    FileAccessInit();

    // With no class name, the title becomes the class name, or a fixed name when there is no
    // title. This runs before the default title is filled in, so an untitled program gets the
    // fixed class name, not the default title.
    if (w.className[0] == 0) {
        const char16_t* name = w.title[0] != 0 ? w.title : u"Z123987O";
        for (int i = 0; i < kWindowTextUnits - 1 && name[i] != 0; ++i) w.className[i] = name[i];
    }
    MemoryLog();

    int drawWidth = 0, drawHeight = 0;
    // Read before any window exists, so the size is 640 x 480 unless the graphics part's hook
    // answers.
    WindowDrawSizeGet(&drawWidth, &drawHeight);
    PerfCounterSetup();
    // Held here; WindowSystemTerm releases it with TimerPeriodRelease.
    TimerPeriodHold();
    TimerCheck();
    MtRandomSeed(uint32_t(ClockMs()));
    // Kept off while the program runs; WindowSystemTerm and the open-failure branch turn it back
    // on.
    window.SetScreenSaverEnabled(false);

    // A second instance is known by the window class alone.
    const std::string className = WindowTextToUtf8(w.className);
    LogPutUtf16(u"ソフトの二重起動検査... ");
    if (window.ClassInUse(className)) {
        LogPutUtf16WithError(kStartErrorDoubleLaunch, u"二重起動されています、ソフトを終了します\n");
        w.windowClosing = 1;
        EndRequestSet();
        return -1;
    }
    LogPutUtf16(u"二重起動はされていませんでした\n");
    LogPutUtf16(u"ウインドウクラスを登録します... ");
    if (window.RegisterWindowClass(className, w.iconId)) {
        LogPutUtf16(u"登録に成功しました\n");
    } else {
        // Without its class the window cannot be made: the creation below fails and says so.
        w.windowClosing = 1;
        EndRequestSet();
    }

    if (!w.titleSet) {
        const char16_t kDefaultTitle[] = u"MxLib";
        std::copy(std::begin(kDefaultTitle), std::end(kDefaultTitle), w.title);
    }
    // Unless the application chose a scale, the window follows the display's scaling.
    Platform::DesktopInfo desktop;
    const bool displayChosen = DesktopInfoGet(desktop);
    const int dpi = displayChosen ? desktop.dpi : Platform::SystemInfo().DisplayDpi();
    // A DPI of 96 counts as unscaled, and a non-positive value is ignored. WindowScaleSet raises
    // scaleSet, so a later restart keeps this scale instead of multiplying it again; with no
    // window yet, it only stores the rates.
    if (!w.scaleSet && dpi != 96 && dpi > 0) {
        const double rate = WindowDpiScale(dpi);
        WindowScaleSet(w.scaleX * rate, w.scaleY * rate);
    }
    Platform::WindowDesc desc;
    desc.title = WindowTextToUtf8(w.title);
    desc.className = className;
    desc.iconId = w.iconId;
    // Only a window has a sizing frame: in exclusive full screen it would shift the picture
    // and turn the screen's edges into resize borders.
    desc.resizable = w.windowMode == 1 && w.resizable != 0;
    // Each user resize goes through WindowSizingApply, which adjusts the dragged rectangle and the
    // scale rates.
    desc.sizing = [](Platform::SizingRequest& request, void*) { WindowSizingApply(request); };
    const bool windowed = w.windowMode == 1;
    if (windowed) {
        LogPutUtf16(u"ウインドウモード起動用のウインドウを作成します\n");
        w.cursorVisible = w.cursorVisibleAsked = 1;
        const WindowStyleEntry styles = WindowStyleCompose(w.styleMode, false, false, w.resizable != 0);
        desc.style = styles.style;
        desc.exStyle = styles.exStyle;
        desc.showCommand = styles.showCommand;
        desc.clientWidth = WindowClientSize(drawWidth, w.scaleX);
        desc.clientHeight = WindowClientSize(drawHeight, w.scaleY);
        int windowWidth = 0, windowHeight = 0;
        window.FrameSize(desc.style, desc.exStyle, desc.clientWidth, desc.clientHeight, windowWidth, windowHeight);
        desc.positioned = true;
        // Centred on the desktop in use: with left 0, width 1920 and a 1296-wide window, x is
        // (1920 - 1296) / 2 = 312. The log shows this centred rectangle even when a requested
        // position replaces it next.
        desc.x = desktop.left + (desktop.width - windowWidth) / 2;
        desc.y = desktop.top + (desktop.height - windowHeight) / 2;
        LogPrintfUtf16(u"ウインドウ矩形 ( %d, %d )-( %d, %d )", desc.x, desc.y, desc.x + windowWidth,
                       desc.y + windowHeight);
        if (w.positionSet) {
            desc.x = w.requestedX;
            desc.y = w.requestedY;
        }
    } else {
        LogPutUtf16(u"フルスクリーンモード用のウインドウを作成します\n");
        w.cursorVisible = w.cursorVisibleAsked = 0;
        desc.style = kFullScreenStyle;
        desc.exStyle = kFullScreenExStyle;
        desc.showCommand = 5;
        desc.clientWidth = drawWidth;
        desc.clientHeight = drawHeight;
        desc.positioned = true;
        desc.x = desktop.left;
        desc.y = desktop.top;
    }
    // WindowSizeApply later measures the frame from these stored styles.
    w.appliedStyle = desc.style;
    w.appliedExStyle = desc.exStyle;
    // The sink is set before Open, so events the platform sends while the window is being created
    // already reach WindowEventSink.
    window.SetEventSink(&WindowEventSink, nullptr);
    w.creatingWindow = 1;
    if (!window.Open(desc)) {
        // Without a window the window part never ends, and the screen saver is the system's:
        // it would stay off after this program has gone.
        window.SetScreenSaverEnabled(true);
        w.creatingWindow = 0;
        w.windowClosing = 1;
        EndRequestSet();
        LogPutUtf16WithError(kStartErrorWindowCreate, u"ウインドウの作成に失敗しました\n");
        return -1;
    }
    // Only now is the window marked open, so the stored hook and dialog window are applied next,
    // because their setters could not apply them earlier.
    w.mainWindow = 1;
    if (w.messageHook) window.SetMessageHook(&HookTrampoline, nullptr);
    if (w.dialogWindow) window.SetDialogWindow(w.dialogWindow);
    window.GetClientSize(w.clientWidth, w.clientHeight);
    LogPutUtf16(u"ウインドウの作成に成功しました\n");
    LogPutUtf16(u"ウインドウを表示します\n");
    window.Show(desc.showCommand);
    window.RegisterTouch();
    // In exclusive full screen the window cannot be moved.
    window.SetPositionLocked(!WindowIsWindowLike());
    // Any close or destroy noted while the window was being created is dropped here.
    w.closePosted = 0;
    w.windowDestroyed = 0;
    w.active = 1;
    if (!WindowIsWindowLike()) {
        LogPutUtf16(u"カーソルを不可視にしました\n");
        window.SetNoCursor();
    }
    LogPutUtf16(u"ＩＭＥを無効にしました\n");
    // The IME stays off unless the ImeWanted hook exists and returns nonzero.
    window.SetImeEnabled(hooks.ImeWanted && hooks.ImeWanted() != 0);
    // In exclusive full screen this leaves clientRect alone, which is why it is set by hand just
    // below.
    WindowRectsRefresh();
    if (!windowed) {
        // Exclusive full screen covers the display, or its corner the size of the screen.
        const int mode = hooks.FullScreenModeGet ? hooks.FullScreenModeGet() : 0;
        w.clientRect =
            WindowRect{desktop.left, desktop.top, desktop.left + desktop.width, desktop.top + desktop.height};
        // For a 1920 x 1080 desktop at 0,0 and a 640 x 480 draw screen, modes 2 and 3 give
        // (0,0)-(640,480); every other mode gives the whole desktop.
        if (mode == 2 || mode == 3)
            w.clientRect = WindowRect{desktop.left, desktop.top, desktop.left + drawWidth, desktop.top + drawHeight};
    }
    MouseCursorShow(w.cursorVisible);
    w.closeState = kCloseStateNone;
    window.BringToTop();
    // positionSet is still 1 here, so a requested position is applied. It is cleared right after,
    // whatever WindowSizeApply did with it.
    WindowSizeApply();
    w.creatingWindow = 0;
    w.positionSet = 0;

    // Started only once the window is up, with the recorded logical processor count. A failure
    // here leaves the window open for WindowSystemTerm to close.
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
    // Does nothing when no window was opened.
    if (!w.mainWindow) return 0;
    Platform::WindowService& window = Platform::Window();
    LogPutUtf16(u"ウィンドウ関連の終了処理... ");
    window.SetScreenSaverEnabled(true);
    window.SetImeEnabled(true);
    window.ShowCursor(true);
    if (!w.closePosted) {
        WindowClosePost();
        // The loop ends on any nonzero pump result, such as the -1 given while windowClosing is 1.
        while (MessagePump() == 0 && !w.windowDestroyed) {
        }
    }
    // A window that would not close (no pump ran the posted close) is closed here.
    if (!w.windowDestroyed) {
        w.closePending = 0;
        WindowCloseProcess();
    }
    // The class is unregistered only after the window has gone.
    window.UnregisterClass(WindowTextToUtf8(w.className));
    KeyInputDeleteAll();
    FileAccessTerm();
    AsyncWorkersClose();
    AsyncLoadTerm();
    TimerPeriodRelease();
    // Cleared last, so WindowCloseProcess above still sees an open window.
    w.mainWindow = 0;
    w.closePending = 0;
    LogPutUtf16(u"完了\n");
    return 0;
}

void WindowCloseProcess() {
    WINDOW_STATE& w = g_window;
    LogPutUtf16(u"ウインドウを閉じようとしています\n");
    // A close state set earlier, such as the library's own end, is kept; otherwise the close
    // counts as the user's.
    if (w.closeState == kCloseStateNone) w.closeState = kCloseStateUser;
    // Close is asked for only on a window that is still alive.
    if (w.mainWindow && !w.windowDestroyed) Platform::Window().Close();
    // A window that cannot report its end through the sink has still gone.
    if (!w.windowDestroyed) {
        Platform::WindowEvent destroyed;
        destroyed.type = Platform::WindowEvent::Type::Destroyed;
        WindowEventProcess(destroyed);
    }
}

}  // namespace MxLib

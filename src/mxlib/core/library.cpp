#include "mxlib/core/library.h"

#include <string>

#include "mxlib/core/async_load.h"
#include "mxlib/core/clock.h"
#include "mxlib/core/handle.h"
#include "mxlib/core/log.h"
#include "mxlib/core/math.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/network.h"
#include "mxlib/core/screen_log.h"
#include "mxlib/core/system_info.h"
#include "mxlib/core/system_services.h"
#include "mxlib/core/thread.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/core/window_text.h"
#include "mxlib/file/archive_directory.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/file_access.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/soft_image.h"
#include "mxlib/image/image_load.h"
#include "mxlib/input/char_buffer.h"
#include "mxlib/input/input_system.h"
#include "mxlib/live2d/live2d_module.h"
#include "mxlib/model/model.h"
#include "mxlib/movie/movie.h"
#include "mxlib/sound/sound.h"
#include "platform/services.h"

// alloc-ok-file: the window class name of its fixed field and the system's current folder

namespace MxLib {

namespace {

LIB_SYSTEM_STATE g_system;

// The start-up directory as the file system names it; restored at the end.
std::string g_startDirectory;

int PumpHook() {
    return MessagePump();
}

void EndHook() {
    LibraryEnd();
}

// A 24-bit desktop cannot be drawn to: refused when the window would show on it, or
// when 24 bits are asked for.
bool DesktopRefusesStart() {
    const WINDOW_PART_HOOKS& hooks = WindowPartHooksGet();
    const int desktopBits = Platform::Window().Desktop().bitsPerPixel;
    const int requestedBits = hooks.ScreenColorBitsGet ? hooks.ScreenColorBitsGet() : 32;
    return (desktopBits == 24 && WindowIsWindowLike()) || requestedBits == 24;
}

// Exclusive full screen asks the display for the requested size and depth. A request that no
// mode of the display in use matches is logged and the start goes on, except 640 x 480 at 16
// bits (what a 16-bit desktop asks for): the hardware renderers then ask for 32 bits, and
// the software renderer takes any 32-bit mode of that size.
void DisplayModeCheck() {
    if (WindowIsWindowLike()) return;
    bool any32Bits = false;
    for (;;) {
        int width = 0, height = 0;
        MainScreenSizeGet(&width, &height);
        const int bits = ScreenColorBitsGet();
        LogPrintfUtf16(u"設定されている画面設定 %dx%d %dbit color", width, height, bits);
        DisplayInfoSetup();
        const DISPLAY_INFO* display = DisplayInUseGet();
        const int count = display ? int(display->modes.size()) : 0;
        for (int i = 0; i < count; ++i) {
            const DISPLAY_MODE& m = display->modes[size_t(i)];
            if (m.width == width && m.height == height && ((any32Bits && m.colorBits == 32) || m.colorBits == bits))
                return;
        }
        LogPutUtf16(u"対応している画面モードなし");
        // Taking any 32-bit mode is the last fallback: without one the start goes on as asked.
        if (width != 640 || height != 480 || bits != 16 || any32Bits) return;
        if (HardwareRenderGet() == 0)
            any32Bits = true;
        else
            ScreenModeSet(640, 480, 32, GraphicsStateGet().refreshRate);
    }
}

// How far a failed start-up got: each stage stops its own part and the ones before it.
enum class LibInitStage { kBeforeWindow, kWindow, kInput, kSoundAndImages };

// A start-up that fails once its window exists stops the parts started so far, so no window
// or worker outlives the failed start: a window left open would make a second start see its
// own window class in use and refuse itself as a second instance. A failure before the
// window (a second instance) leaves what it started to the process's end.
int InitFail(LibInitStage stage) {
    if (stage != LibInitStage::kBeforeWindow) {
        if (stage >= LibInitStage::kSoundAndImages) {
            MovieModuleTerminate();
            SoftImageSystemTerm();
            BaseImageSystemTerm();
            SoundModuleTerminate();
            SoundConvertModuleTerminate();
        }
        if (stage >= LibInitStage::kInput) InputSystemTerm();
        WindowSystemTerm();
        TimerPeriodRelease();
        ComTerm();
    }
    LogIndentOut();
    LogPutUtf16(u"DArorizの初期化処理失敗");
    g_system.initialising = 0;
    return -1;
}

}  // namespace

LIB_SYSTEM_STATE& LibSystemStateGet() {
    return g_system;
}

int LibraryStart() {
    if (g_system.initialised) return 0;
    ConflictGuardEnter();
    const int result = LibraryInit();
    ConflictGuardLeave();
    return result;
}

int LibraryStop() {
    if (!g_system.initialised) return 0;
    ConflictGuardEnter();
    LibraryEnd();
    ConflictGuardLeave();
    ConflictGuardTerm();
    return 0;
}

int ComInit() {
    WINDOW_STATE& w = WindowStateGet();
    if (w.comInitialised) return -1;
    LogPutUtf16(u"ＣＯＭの初期化... ");
    if (Platform::Com().ApartmentEnter() < 0) {
        LogPutUtf16(u"失敗\n");
        return 0;
    }
    LogPutUtf16(u"成功\n");
    w.comInitialised = 1;
    return 0;
}

int ComTerm() {
    WINDOW_STATE& w = WindowStateGet();
    if (!w.comInitialised) return -1;
    Platform::Com().ApartmentLeave();
    LogPutUtf16(u"ＣＯＭを終了... 完了\n");
    w.comInitialised = 0;
    return 0;
}

int LibraryInit() {
    if (g_system.initialised) return 0;
    LogPrintfUtf16(u"DArorizの初期化処理開始");
    LogIndentIn();
    WINDOW_STATE& w = WindowStateGet();
    g_system.initialising = 1;
    w.windowClosing = 0;
    // The window asks the graphics part for the screen's size and kind before either starts.
    GraphicsHooksInstall();
    EndRequestClear();
    SinTableInit();
    InitDefaultCodePages();
    // A directory layer that cannot start now (no lock to be had) is tried again by each
    // file open, which fails while it still cannot.
    ArchiveDirInit();
    FileAccessFuncsSetNarrow(nullptr);
    g_startDirectory = Platform::Files().CurrentDirectory();
    LogFileOpen();
    DisplayModeCheck();
    if (!g_system.noWindow && DesktopRefusesStart()) {
        LogPutUtf16(u"DArorizは２４ビットカラーモードに対応していません\n");
        LogIndentOut();
        LogPutUtf16WithError(kStartError24BitDesktop, u"DArorizの初期化処理失敗");
        return -1;
    }
    PerfCounterSetup();
    SystemInfoLog();
    GraphRestoreHandlerSet(nullptr);
    ComInit();
    MessagePumpHookSet(&PumpHook);
    LibraryEndHookSet(&EndHook);
    if (WindowSystemInit() == -1)
        return InitFail(WindowStateGet().mainWindow != 0 ? LibInitStage::kWindow : LibInitStage::kBeforeWindow);
    InputHooksInstall();
    if (InputSystemInit() == -1) return InitFail(LibInitStage::kWindow);
    // A machine without a sound device still runs the game, silent.
    SoundHooksInstall();
    SoundConvertModuleInit();
    SoundModuleInit();
    BaseImageSystemInit();
    SoftImageSystemInit();
    MovieModuleInit();
    if (GraphicsInit() < 0) return InitFail(LibInitStage::kSoundAndImages);
    CharBufferInit();
    g_system.initialised = 1;
    // Exclusive full screen takes the foreground even from another program.
    if (w.windowMode == 0 && WindowIsWindowLike() == 0) WindowForegroundForce(1);
    ScreenLogInit();
    DrawScreenSet(kScreenBack);
    DrawScreenSet(kScreenFront);
    if (!g_system.noGraphics) {
        if (MV1_ModuleInit() < 0) {
            // The whole shut-down runs: every part has started.
            LibraryEnd();
            LogIndentOut();
            LogPutUtf16(u"DArorizの初期化処理失敗");
            g_system.initialising = 0;
            return -1;
        }
        Live2D_ModuleInit();
    }
    g_system.initialising = 0;
    LogIndentOut();
    LogPutUtf16(u"DArorizの初期化処理終了");
    return 0;
}

int LibraryEnd() {
    // A fatal error raised while the layer shuts down (a heap fault as a part frees its
    // memory) ends the library from inside this call: the shut-down runs once, then the
    // fatal error ends the process.
    static bool ending = false;
    if (!g_system.initialised || ending) return 0;
    ending = true;
    WINDOW_STATE& w = WindowStateGet();
    AsyncLoadFlagSet(0);
    while (AsyncLoadPendingCount() > 0) {
        HandleDeferredDeleteRun(0);
        AsyncProcessMainThreadRequests();
        SleepMs(1);
    }
    HandleDeferredDeleteRun(1);
    w.closeState = kCloseStateLibraryEnd;
    // Soft images go before the graphics part whose screen they were taken from.
    SoftImageDeleteAll();
    ScreenLogTerm();
    NetworkTerminate();
    Live2D_ModuleTerminate();
    MusicStop();
    MV1_ModuleTerminate();
    GraphicsTerminate();
    BaseImageSystemTerm();
    SoftImageSystemTerm();
    // Graphs took their movies with them; what is left goes before the sounds it plays.
    MovieModuleTerminate();
    InputSystemTerm();
    CharBufferTerm();
    SoundModuleTerminate();
    SoundConvertModuleTerminate();
    WindowSystemTerm();
    ComTerm();
    g_system.initialised = 0;
    if (!g_system.noWindow) {
        while (MessagePump() == 0 && !w.windowClosing && !w.windowDestroyed) {
        }
    }
    // The class goes once its window is gone; any window of the class still left is
    // destroyed (a window the system kept after the close).
    Platform::WindowService& window = Platform::Window();
    const std::string className = WindowTextToUtf8(w.className);
    window.UnregisterClass(className);
    if (!g_system.noWindow) window.DestroyClassWindows(className);
    window.SetEventSink(nullptr, nullptr);
    if (!g_startDirectory.empty()) Platform::Files().SetCurrentDirectory(g_startDirectory);
    ArchiveDirTerm();
    MemDump();
    LogFileClose();
    MemTerminate();
    Platform::SystemInfo().ReleaseSystemFunctions();
    ending = false;
    return 0;
}

}  // namespace MxLib

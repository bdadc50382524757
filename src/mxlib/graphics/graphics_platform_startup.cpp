// The graphics platform's start-up, restore and end, the display list and the display-mode
// change of the software renderer in full screen.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "mxlib/core/async_load.h"
#include "mxlib/core/container_growth.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/thread.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/formatted_output.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/model/model.h"
#include "mxlib/model/model_backend.h"
#include "platform/services.h"

// alloc-ok-file: the system's display modes, each kept once

namespace MxLib {

namespace {

// Holds the display list built once by DisplayInfoSetup. records has one DISPLAY_INFO per monitor
// in enumeration order, and primaryIndex names the last record flagged primary, or 0. built stays
// set until DisplayListFree resets the whole list.
struct GFX_DISPLAY_LIST {
    int built = 0;
    int primaryIndex = 0;
    std::vector<DISPLAY_INFO> records;
};
GFX_DISPLAY_LIST g_gfxDisplays;

// Copies one monitor's description into its record. A negative DPI becomes 0, which callers read
// as no per-monitor figure. An empty or inverted work area falls back to the whole monitor
// rectangle; for example, a work area 0,0 to 0,1040 has right not above left, so the full
// rectangle is used. A desktop size below 1 falls back to the device size.
void GfxDisplayRecordFill(const Platform::DisplayDesc& desc, DISPLAY_INFO& record) {
    record.primary = desc.primary ? 1 : 0;
    record.monitor = desc.monitor;
    record.dpiX = uint32_t(std::max(desc.dpiX, 0));
    record.dpiY = uint32_t(std::max(desc.dpiY, 0));
    record.left = desc.left, record.top = desc.top, record.right = desc.right, record.bottom = desc.bottom;
    record.workLeft = desc.workLeft, record.workTop = desc.workTop;
    record.workRight = desc.workRight, record.workBottom = desc.workBottom;
    if (record.workRight <= record.workLeft || record.workBottom <= record.workTop) {
        record.workLeft = desc.left, record.workTop = desc.top;
        record.workRight = desc.right, record.workBottom = desc.bottom;
    }
    record.width = desc.width, record.height = desc.height;
    record.desktopWidth = desc.desktopWidth, record.desktopHeight = desc.desktopHeight;
    if (record.desktopWidth < 1 || record.desktopHeight < 1) {
        record.desktopWidth = desc.width;
        record.desktopHeight = desc.height;
    }
    record.colorBits = desc.bits;
    record.refreshRate = desc.refreshRate;
    // The name is cut to the field, always terminated.
    ConvertString(desc.name.c_str(), int(desc.name.size()), CP_UTF8, record.deviceName, int(sizeof(record.deviceName)),
                  CP_UTF16LE);
    record.deviceName[127] = 0;
}

// The device's modes of 16 or more bits, each once, into the record's array; false when the
// array cannot be had (the record then lists none).
bool GfxDisplayModesFill(const Platform::DisplayDesc& desc, DISPLAY_INFO& record) {
    record.modes.clear();
    // Counting first and reserving exactly that many means push_back below never allocates.
    // Duplicates only leave some reserved room unused.
    if (desc.modesMissing) return false;
    const size_t deep = size_t(std::count_if(desc.modes.begin(), desc.modes.end(),
                                             [](const Platform::DisplayModeDesc& m) { return m.bits >= 16; }));
    if (!TryReserve(record.modes, deep)) return false;
    for (const Platform::DisplayModeDesc& m : desc.modes) {
        if (m.bits < 16) continue;
        // A mode equal in width, height, bits and refresh rate to one already kept is skipped. The
        // search is linear, so the work grows with the square of the mode count.
        const bool known = std::any_of(record.modes.begin(), record.modes.end(), [&](const DISPLAY_MODE& k) {
            return k.width == m.width && k.height == m.height && k.colorBits == m.bits &&
                   k.refreshRate == m.refreshRate;
        });
        // Within the reserved room: no allocation.
        if (!known) record.modes.push_back({m.width, m.height, m.bits, m.refreshRate});
    }
    return true;
}

// Optional vertical-blank back end. While it is null, the display service's own vertical-blank
// calls are used instead. GfxVBlankBackendSet sets it and GraphicsPlatformReset clears it.
const GFX_VBLANK_BACKEND* g_gfxVBlankBackend = nullptr;

// Releases the vertical-blank object through whichever service is current. The vblankObject flag
// makes a second call do nothing.
void GfxVBlankRelease() {
    GRAPHICS_PLATFORM_STATE& p = GraphicsPlatformStateGet();
    if (!p.vblankObject) return;
    if (g_gfxVBlankBackend)
        g_gfxVBlankBackend->ObjectRelease();
    else
        Platform::Displays().VBlankClose();
    p.vblankObject = 0;
}

// Creates the vertical-blank object at most once. A back end reports failure with a negative
// result and the display service with false; either way this returns -1 and vblankObject stays 0.
int GfxVBlankCreate() {
    GRAPHICS_PLATFORM_STATE& p = GraphicsPlatformStateGet();
    if (p.vblankObject) return 0;
    if (g_gfxVBlankBackend ? g_gfxVBlankBackend->ObjectCreate() < 0 : !Platform::Displays().VBlankOpen()) return -1;
    p.vblankObject = 1;
    return 0;
}

// The frame period, measured once the display has its mode.
void GfxVBlankCalibrate() {
    if (g_gfxVBlankBackend) g_gfxVBlankBackend->VSyncCalibrate();
}

// Only full screen with a nonzero fullScreenMode changes the display mode. A window, or
// fullScreenMode 0, keeps the desktop's mode.
bool GfxExclusiveFullScreen() {
    return WindowStateGet().windowMode == 0 && GraphicsStateGet().fullScreenMode != 0;
}

// Returns the back end's own start result; callers count 0 or more as started.
int GfxBackendStart(int apiType) {
    const GFX_BACKEND* backend = GfxBackendGet(apiType);
    // A back end that is not built refuses to start.
    if (!backend || !backend->PlatformStartup) return -1;
    return backend->PlatformStartup();
}

int GfxLibraryInitialised() {
    return LibSystemStateGet().initialised;
}

}  // namespace

// Enumerates the monitors once; while built is set, later calls return 0 at once. An allocation
// failure before the records are filled returns -1 with built still 0, so the next call tries
// again.
int DisplayInfoSetup() {
    if (g_gfxDisplays.built) return 0;
    LogPutUtf16(u"ディスプレイ情報のセットアップ開始");
    LogIndentIn();
    // A failed enumeration finds no monitor: the list is built empty and the callers fall
    // back to the screen's own figures.
    std::vector<Platform::DisplayDesc> found;
    try {
        // A false result from the enumeration leaves an empty list rather than failing.
        if (!Platform::Displays().Displays(found)) found.clear();
    } catch (const std::bad_alloc&) {
        LogPutUtf16(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました");
        LogIndentOut();
        return -1;
    }
    LogPrintfUtf16(u"モニターの数：%d  ディスプレイデバイスの数：%d", int(found.size()),
                   Platform::Displays().DisplayDeviceCount());
    if (!TryResize(g_gfxDisplays.records, found.size())) {
        LogPutUtf16(u"[エラー]ディスプレイ情報保存用のメモリ確保に失敗しました");
        LogIndentOut();
        return -1;
    }
    // Reset so that a list with no monitor flagged primary points at record 0.
    g_gfxDisplays.primaryIndex = 0;
    // Every monitor's record first, each logged...
    for (size_t i = 0; i < found.size(); ++i) {
        DISPLAY_INFO& record = g_gfxDisplays.records[i];
        GfxDisplayRecordFill(found[i], record);
        // When several monitors claim to be primary, the last one wins.
        if (record.primary) g_gfxDisplays.primaryIndex = int(i);
        if (record.dpiX != 0)
            LogPrintfUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz  %dx%ddpi", int(i), record.deviceName,
                           record.desktopWidth, record.desktopHeight, record.colorBits, record.refreshRate,
                           int(record.dpiX), int(record.dpiY));
        else
            LogPrintfUtf16(u"No.%d  モニター名：%s　%dx%d　%dbit　%dHz", int(i), record.deviceName, record.desktopWidth,
                           record.desktopHeight, record.colorBits, record.refreshRate);
    }
    // ...then each device's modes, on the first monitor that names it; the others it drives list
    // none. A mode array that cannot be had ends the list as far as it was filled.
    for (size_t i = 0; i < found.size(); ++i) {
        // Devices are matched by name against earlier monitors. For example, with monitors named
        // A, B and A, the third finds A at index 0 and is skipped, so its mode list stays empty.
        const bool named = std::any_of(found.begin(), found.begin() + ptrdiff_t(i),
                                       [&](const Platform::DisplayDesc& d) { return d.name == found[i].name; });
        if (named) continue;
        // Failure still marks the list built. Callers then see every monitor but only the modes
        // filled so far, and setup is not repeated; the function returns -1.
        if (!GfxDisplayModesFill(found[i], g_gfxDisplays.records[i])) {
            g_gfxDisplays.built = 1;
            LogIndentOut();
            return -1;
        }
    }
    g_gfxDisplays.built = 1;
    LogIndentOut();
    LogPutUtf16(u"ディスプレイ情報のセットアップ完了");
    return 0;
}

// Resets to an empty, unbuilt list and drops every record with its mode array. The next
// DisplayInfoSetup enumerates again.
void DisplayListFree() {
    g_gfxDisplays = GFX_DISPLAY_LIST{};
}

int DisplayListBuilt() {
    return g_gfxDisplays.built;
}

int DisplayListCount() {
    return int(g_gfxDisplays.records.size());
}

int DisplayPrimaryIndex() {
    return g_gfxDisplays.primaryIndex;
}

// Returns null while the list is unbuilt or the index is out of range.
const DISPLAY_INFO* DisplayInfoGet(int index) {
    if (!g_gfxDisplays.built || index < 0 || index >= DisplayListCount()) return nullptr;
    return &g_gfxDisplays.records[size_t(index)];
}

// Returns the chosen display if its index still names a record, otherwise the primary. The result
// can be null when the list is empty or unbuilt.
const DISPLAY_INFO* DisplayInUseGet() {
    const GRAPHICS_STATE& s = GraphicsStateGet();
    if (s.displayChosen) {
        if (const DISPLAY_INFO* chosen = DisplayInfoGet(s.displayIndex)) return chosen;
    }
    return DisplayInfoGet(g_gfxDisplays.primaryIndex);
}

// Fills *out from the chosen display's record, building the list on demand. It returns 0 and
// leaves *out untouched when no display is chosen or the index names no record. Width is right
// minus left; for example, left -1920 and right 0 give 1920.
int ChosenDisplayDesktopGet(Platform::DesktopInfo* out) {
    const GRAPHICS_STATE& s = GraphicsStateGet();
    if (!s.displayChosen) return 0;
    if (!DisplayListBuilt()) DisplayInfoSetup();
    const DISPLAY_INFO* d = DisplayInfoGet(s.displayIndex);
    if (!d) return 0;
    out->left = d->left, out->top = d->top;
    out->width = d->right - d->left, out->height = d->bottom - d->top;
    out->workLeft = d->workLeft, out->workTop = d->workTop;
    out->workRight = d->workRight, out->workBottom = d->workBottom;
    // Without a per-monitor figure the system's own DPI (already in *out) stands.
    if (d->dpiX != 0) out->dpi = int(d->dpiX);
    // As with DPI, a colorBits of 0 keeps the bit depth already in *out.
    if (d->colorBits > 0) out->bitsPerPixel = d->colorBits;
    return 1;
}

void GfxVBlankBackendSet(const GFX_VBLANK_BACKEND* backend) {
    g_gfxVBlankBackend = backend;
}

const GFX_VBLANK_BACKEND* GfxVBlankBackendGet() {
    return g_gfxVBlankBackend;
}

// Blocks until the next vertical blank, through the back end if one is set, otherwise through the
// display service.
void GfxVBlankWait() {
    if (g_gfxVBlankBackend)
        g_gfxVBlankBackend->VSyncWait();
    else
        Platform::Displays().VBlankWait();
}

// Tries Direct3D 11 first unless it is forbidden, then Direct3D 9. The first whose start returns 0
// or more ends the call, with GraphicsApiType naming it. If both fail, or hardware is refused, the
// software path follows.
int GraphicsInitPlatform() {
    GRAPHICS_STATE& s = GraphicsStateGet();
    const GRAPHICS_PLATFORM_STATE& p = GraphicsPlatformStateGet();
    if (!s.hardwareRefused) {
        if (!p.direct3D11Forbidden) {
            GraphicsApiType = kGraphicsApiD3D11;
            if (GfxBackendStart(kGraphicsApiD3D11) >= 0) return 0;
        }
        GraphicsApiType = kGraphicsApiD3D9;
        if (GfxBackendStart(kGraphicsApiD3D9) >= 0) return 0;
        GraphicsApiType = kGraphicsApiSoftware;
    }
    s.hardwareActive = 0;
    GfxVBlankCreate();  // a missing vertical-blank service does not stop the start
    // Exclusive full screen needs the mode change. On failure the vertical-blank object is
    // released, so nothing is left open from a failed start.
    if (GfxExclusiveFullScreen() && DisplayModeChange() < 0) {
        GfxVBlankRelease();
        return -1;
    }
    // Calibration runs after any mode change, so the measured period belongs to the mode now in
    // use.
    GfxVBlankCalibrate();
    return 0;
}

// Shuts down an active hardware back end; only Direct3D 11's result is returned. It then gives the
// desktop its mode back if this code changed it, releases the vertical blank and frees the display
// list. The software path always returns 0.
int GraphicsTermPlatform() {
    int result = 0;
    const GFX_BACKEND* backend = GfxBackendGet(GraphicsApiType);
    if (GraphicsStateGet().hardwareActive && backend && backend->PlatformShutdown) {
        const int shut = backend->PlatformShutdown();
        if (GraphicsApiType == kGraphicsApiD3D11) result = shut;
    }
    GraphicsStateGet().hardwareActive = 0;
    // The software renderer gives the desktop its mode back and closes its vertical-blank
    // service, as the hardware back ends do at their end.
    GRAPHICS_PLATFORM_STATE& p = GraphicsPlatformStateGet();
    if (p.displayModeChanged) {
        Platform::Displays().RestoreMode();
        p.displayModeChanged = 0;
    }
    GfxVBlankRelease();
    DisplayListFree();
    return result;
}

int Gfx_GraphSystemRestore(int changeFlag, int width, int height, int colorBits, int refreshRate) {
    // Pending asynchronous loads are drained first by serving their main-thread requests. Between
    // passes it sleeps 0 ms on several processors or 2 ms on one, to give the loader time.
    while (AsyncLoadPendingCount() > 0) {
        AsyncProcessMainThreadRequests();
        SleepMs(WindowStateGet().logicalProcessors > 1 ? 0 : 2);
    }
    GRAPHICS_STATE& s = GraphicsStateGet();
    if (s.hardwareActive) {
        const GFX_BACKEND* backend = GfxBackendGet(GraphicsApiType);
        const int result = backend && backend->GraphSystemRestore
                               ? backend->GraphSystemRestore(changeFlag, width, height, colorBits, refreshRate)
                               : 0;
        // The model bases' buffers live on the device just made (the Direct3D 9 restore makes
        // them itself).
        if (GraphicsApiType != kGraphicsApiD3D9 || !backend || !backend->GraphSystemRestore)
            MV1_BaseBuffersCreateAll(0);
        return result;
    }
    // With no graphics, only the size and mode figures are recorded; no vertical-blank object is
    // touched.
    const int noGraphics = LibSystemStateGet().noGraphics;
    if (!noGraphics) GfxVBlankRelease();
    if (changeFlag == 1) {
        MainScreenSizeSet(width, height);
        s.colorBits = colorBits;
        s.refreshRate = refreshRate;
    }
    if (noGraphics) return 0;
    // The requested full-screen mode takes effect only here, at restore.
    s.fullScreenMode = s.fullScreenModeRequested;
    if (GfxVBlankCreate() < 0) return -1;
    if (GfxExclusiveFullScreen() && DisplayModeChange() < 0) {
        GfxVBlankRelease();
        return -1;
    }
    GfxVBlankCalibrate();
    // A new size gets new software screen images: the old picture is never shown at the
    // new size, nor read past its end.
    if (changeFlag == 1 && s.initialised) {
        SoftScreenImagesRelease();
        if (SoftScreenImagesCreate() != 0) return -1;
    }
    return 0;
}

// Picks the full-screen mode, then asks the display to switch. First it tries the stored refresh
// rate as full screen. Next it tries refresh 0, which is also written back to s.refreshRate,
// without full screen. Only with hardware refused does it then try 32 bits. Success records the
// change, so termination restores the desktop, and gives the present placement a black-fill
// countdown of 10.
int DisplayModeChange() {
    GRAPHICS_STATE& s = GraphicsStateGet();
    int mainW = 0, mainH = 0;
    MainScreenSizeGet(&mainW, &mainH);
    // The line stays open: the outcome completes it.
    char16_t opening[128];
    // If formatting fails (a negative result), only the opening log line is skipped.
    if (CpSnprintf(CP_UTF16LE, 1, DefaultNarrowCodePage(), CP_UTF16LE, opening, int(std::size(opening)),
                   u"画面モードの変更処理を開始します %u x %u  %u bit ", unsigned(mainW), unsigned(mainH),
                   unsigned(s.colorBits)) >= 0)
        LogPutUtf16(opening);
    LogIndentIn();
    FullScreenDisplayModeSelect();
    // Only 16- and 32-bit chosen modes go on. The log line left open gets its failure ending here.
    if (s.chosenModeBits != 16 && s.chosenModeBits != 32) {
        LogPutUtf16(u"失敗しました\n");
        LogPutUtf16WithError(kDisplayModeErrorColorBits, u"DArorizが対応していない画面カラーモードが指定されました\n");
        LogIndentOut();
        return -1;
    }
    LogPutUtf16(u"画面解像度を変更します... ");
    Platform::DisplayModeRequest request;
    request.width = s.chosenModeWidth;
    request.height = s.chosenModeHeight;
    request.bits = s.colorBits;
    request.refreshRate = s.refreshRate;
    request.fullScreen = true;
    Platform::DisplayService& display = Platform::Displays();
    bool changed = display.ChangeMode(request);
    if (!changed) {
        request.refreshRate = 0;
        s.refreshRate = 0;
        request.fullScreen = false;
        changed = display.ChangeMode(request);
    }
    if (!changed && s.hardwareRefused) {
        request.bits = 32;
        changed = display.ChangeMode(request);
    }
    if (!changed) {
        LogPutUtf16WithError(kDisplayModeErrorChange, u"画面モードの変更に失敗しました\n");
        LogIndentOut();
        return -1;
    }
    GRAPHICS_PLATFORM_STATE& p = GraphicsPlatformStateGet();
    p.displayModeChanged = 1;
    LogPutUtf16(u"成功しました\n");
    p.blackFillCountdown = 10;
    LogIndentOut();
    return 0;
}

// Works only before library initialisation, and returns -1 after it. Flag 0 forbids Direct3D 11;
// any other value allows it.
int Direct3D11UseSet(int flag) {
    if (GfxLibraryInitialised()) return -1;
    GraphicsPlatformStateGet().direct3D11Forbidden = flag == 0 ? 1 : 0;
    return 0;
}

// Kind 0 and HardwareUseSet(0), which the program never uses, ask for the software
// renderer and leave it asked for.
int HardwareUseSet(int flag) {
    if (GfxLibraryInitialised()) return -1;
    GraphicsStateGet().hardwareRefused = flag == 0 ? 1 : 0;
    return 0;
}

// Kind 0 asks for software; 1 and 2 ask for Direct3D 9 without or with 9Ex; 3 allows Direct3D 11,
// with Direct3D 9 still tried after it. An out-of-range kind, or a call after initialisation,
// returns -1 and changes nothing.
int Direct3DVersionSet(int kind) {
    if (GfxLibraryInitialised() || kind < 0 || kind > 3) return -1;
    GRAPHICS_STATE& s = GraphicsStateGet();
    GRAPHICS_PLATFORM_STATE& p = GraphicsPlatformStateGet();
    switch (kind) {
        case 0:
            s.hardwareRefused = 1;
            p.direct3D11Forbidden = 1;
            break;
        case 1:
        case 2: {
            // Direct3D 9, without (1) or with (2) 9Ex: the back end keeps that choice.
            s.hardwareRefused = 0;
            p.direct3D11Forbidden = 1;
            const GFX_BACKEND* d3d9 = GfxBackendGet(kGraphicsApiD3D9);
            if (d3d9 && d3d9->UseDirect3D9ExSet) d3d9->UseDirect3D9ExSet(kind == 2 ? 1 : 0);
            break;
        }
        default:
            s.hardwareRefused = 0;
            p.direct3D11Forbidden = 0;
            break;
    }
    return 0;
}

// The flag is always stored. With an active Direct3D 9 device, dialog-box mode is switched off,
// then switched back on only for a nonzero flag.
int GdiUseFlagSet(int flag) {
    GraphicsPlatformStateGet().gdiUse = flag;
    if (GraphicsStateGet().hardwareActive && GraphicsApiType == kGraphicsApiD3D9 && Gfx_DeviceExists()) {
        Gfx_DialogBoxModeSet(0);
        if (flag != 0) Gfx_DialogBoxModeSet(1);
    }
    return 0;
}

int GdiUseFlagGet() {
    return GraphicsPlatformStateGet().gdiUse;
}

// Uses the back end's own answer when it provides ObjectExists; otherwise returns the flag kept by
// GfxVBlankCreate.
int DirectDrawObjectExists() {
    if (g_gfxVBlankBackend && g_gfxVBlankBackend->ObjectExists) return g_gfxVBlankBackend->ObjectExists() ? 1 : 0;
    return GraphicsPlatformStateGet().vblankObject;
}

// Rates under 20, including 0 or negative values, are reported as -1.
int DisplayRefreshRateGet() {
    const int rate = Platform::Displays().WindowRefreshRate();
    return rate < 20 ? -1 : rate;
}

// Returns to the starting state. It drops the display list and the timer, clears the platform
// state, and removes every Direct3D back end, filter, mask and model hook. The next start then
// sees only what has been registered again.
void GraphicsPlatformReset() {
    DisplayListFree();
    Platform::Displays().TimerKill();
    GraphicsApiType = kGraphicsApiSoftware;
    GraphicsPlatformStateGet() = GRAPHICS_PLATFORM_STATE{};
    GfxBackendSet(kGraphicsApiD3D9, nullptr);
    GfxBackendSet(kGraphicsApiD3D11, nullptr);
    g_gfxVBlankBackend = nullptr;
    GfxFilterBackendSet(kGraphicsApiD3D9, nullptr);
    GfxFilterBackendSet(kGraphicsApiD3D11, nullptr);
    GfxMaskBackendSet(kGraphicsApiD3D9, nullptr);
    GfxMaskBackendSet(kGraphicsApiD3D11, nullptr);
    MV1_BackEndSet(kGraphicsApiD3D9, nullptr);
    MV1_BackEndSet(kGraphicsApiD3D11, nullptr);
    ScreenModeFrontHooksGet() = SCREEN_MODE_FRONT_HOOKS{};
}

}  // namespace MxLib

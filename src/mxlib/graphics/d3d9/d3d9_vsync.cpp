// The DirectDraw 7 object and the vertical-blank wait with its period measure.
#include "mxlib/graphics/d3d9/d3d9_vsync.h"

#include "mxlib/core/async_load.h"
#include "mxlib/core/clock.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"

namespace MxLib {

namespace {

// {3C305196-50DB-11D3-9CFE-00C04FD930C5}
const GUID kClsidDirectDraw7 = {0x3C305196, 0x50DB, 0x11D3, {0x9C, 0xFE, 0x00, 0xC0, 0x4F, 0xD9, 0x30, 0xC5}};
// {15E65EC0-3B9C-11D2-B92F-00609797EA5B}
const GUID kIidDirectDraw7 = {0x15E65EC0, 0x3B9C, 0x11D2, {0xB9, 0x2F, 0x00, 0x60, 0x97, 0x97, 0xEA, 0x5B}};

// Does nothing when there is no DirectDraw object; otherwise blocks until a vertical blank begins.
void SystemBlankWait() {
    if (IDirectDraw7* dd = D3D9ApiGlobalsGet().directDraw) dd->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
}
void SystemSleep(int ms) {
    Sleep(DWORD(ms));
}
// Wait and calibration always read g_services. Tests replace it through DDrawVSyncServicesGet, and
// DDrawVSyncServicesReset copies these defaults back.
const DDrawVSyncServices kSystemServices{&SystemBlankWait, &PerfCounterNow, &SystemSleep};
DDrawVSyncServices g_services = kSystemServices;

}  // namespace

DDrawVSyncServices& DDrawVSyncServicesGet() {
    return g_services;
}

void DDrawVSyncServicesReset() {
    g_services = kSystemServices;
}

IDirectDraw7* DirectDrawObjectGet() {
    return D3D9ApiGlobalsGet().directDraw;
}

// Any earlier object is released first. The object is created on the main thread and must be
// initialised before use; on failure it is released and the global is cleared.
int DDrawApi_ObjectCreate() {
    D3D9ApiGlobals& g = D3D9ApiGlobalsGet();
    DDrawApi_ObjectRelease();
    LogPutUtf16(u"DirectDraw オブジェクトの取得を行います....  ");
    void* made = nullptr;
    if (FAILED(ComCreateOnMainThread(&kClsidDirectDraw7, nullptr, CLSCTX_ALL, &kIidDirectDraw7, &made, 0)) || !made) {
        LogPutUtf16WithError(0x1020001, u"オブジェクトの取得に失敗しました\n");
        return -1;
    }
    g.directDraw = static_cast<IDirectDraw7*>(made);
    LogPutUtf16(u"成功\n");
    LogPutUtf16(u"引き続き初期化処理... ");
    if (FAILED(g.directDraw->Initialize(nullptr))) {
        LogPutUtf16WithError(0x1020002, u"DirectDrawオブジェクトの初期化に失敗しました\n");
        g.directDraw->Release();
        g.directDraw = nullptr;
        return -1;
    }
    LogPutUtf16(u"初期化に成功しました\n");
    // Not tied to the main window: the wait needs none, and a window tied to a DirectDraw object
    // has a drawing surface of its own that the Direct3D 9 device's presents then contend with
    // (under Wine every present rebuilt it, repainting the window without end).
    g.directDraw->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
    return 0;
}

int DDrawApi_ObjectRelease() {
    D3D9ApiGlobals& g = D3D9ApiGlobalsGet();
    if (g.directDraw) g.directDraw->Release();
    g.directDraw = nullptr;
    return 0;
}

// Waits once to line up with a blank, then times up to 60 blanks. An interval within 1 ms of the
// one before it counts toward the run; a larger change resets the sum. The first interval is
// compared with 0 and never counts. After 10 steady intervals, the period is their mean, for
// example about 16.7 ms in counter units at 60 Hz. With no object, or no steady run, the period
// stays 0.
void DDrawApi_VSyncCalibrate() {
    D3D9ApiGlobals& g = D3D9ApiGlobalsGet();
    const DDrawVSyncServices& s = g_services;
    g.vsyncPeriod = 0;
    if (g.directDraw) {
        const int64_t tolerance = int64_t(PerfCountFromMs(1));
        s.VerticalBlankWait();
        uint64_t previous = s.CounterNow();
        int64_t previousInterval = 0;
        uint64_t sum = 0;
        uint64_t count = 0;
        for (int tries = 0; tries < 60; ++tries) {
            s.VerticalBlankWait();
            const uint64_t now = s.CounterNow();
            const int64_t interval = int64_t(now - previous);
            const int64_t change = interval - previousInterval;
            if ((change < 0 ? -change : change) < tolerance) {
                sum += uint64_t(interval);
                ++count;
            } else {
                sum = 0;
                count = 0;
            }
            previous = now;
            previousInterval = interval;
            if (count >= 10) g.vsyncPeriod = sum / count;
            s.SleepMs(5);
            if (count >= 10) break;
        }
    }
    // The closing wait sets vsyncLastTime, so the next wait measures from a real blank.
    DDrawApi_VSyncWait();
}

void DDrawApi_VSyncWait() {
    D3D9ApiGlobals& g = D3D9ApiGlobalsGet();
    const DDrawVSyncServices& s = g_services;
    if (!g.directDraw) return;
    // A period under 3 ms (never a real display) waits for the blank at once.
    const uint64_t early = PerfCountFromMs(3);
    // At 60 Hz (16.7 ms) the margin is 13.7 ms. An unmeasured period uses a 4 ms margin.
    const uint64_t margin =
        g.vsyncPeriod == 0 ? PerfCountFromMs(4) : (g.vsyncPeriod > early ? g.vsyncPeriod - early : 0);
    if (s.CounterNow() - g.vsyncLastTime >= margin) {
        s.VerticalBlankWait();
        g.vsyncLastTime = s.CounterNow();
        s.SleepMs(0);
        return;
    }
    // Called 5 ms after the last blank, this sleeps in 1 ms steps for about 8.7 ms and then waits
    // for the blank, so most of the wait is spent asleep.
    s.SleepMs(0);
    while (s.CounterNow() - g.vsyncLastTime < margin) s.SleepMs(1);
    s.VerticalBlankWait();
    g.vsyncLastTime = s.CounterNow();
}

}  // namespace MxLib

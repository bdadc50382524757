#pragma once
// The DirectDraw 7 object, used only for the vertical-blank wait and the measure of its period
// (by this back end and by the software renderer's present on Windows).
#include "mxlib/graphics/d3d9/d3d9_api.h"

namespace MxLib {

// What the wait and the calibration call: the blank wait, the performance counter and the
// sleep. Tests put in a fake clock (the blank wait of Wine returns at once).
struct DDrawVSyncServices {
    void (*VerticalBlankWait)();
    uint64_t (*CounterNow)();
    void (*SleepMs)(int ms);
};
DDrawVSyncServices& DDrawVSyncServicesGet();
// Puts back the services that call DirectDraw, the counter and Sleep.
void DDrawVSyncServicesReset();

int DDrawApi_ObjectCreate();
int DDrawApi_ObjectRelease();
void DDrawApi_VSyncCalibrate();
void DDrawApi_VSyncWait();
IDirectDraw7* DirectDrawObjectGet();

}  // namespace MxLib

#pragma once
// The on-screen log. Nothing in this system sets its display flag, so it stays empty and
// the frame present, which asks ScreenLogShownGet, never draws it.
namespace MxLib {

constexpr int kScreenLogLineStoreBytes = 40800;

struct SCREEN_LOG {
    int initialised;
    int fontHandle;  // -1: none
    int fontLost;
    int fontSize;
    int display;
    int lineCount;
    int lineTop;
    char16_t lines[kScreenLogLineStoreBytes / 2];
};

// Whether the graphics part could draw now (main window and drawing device ready); set by
// the graphics part when it starts. Without one, the on-screen log cannot draw.
using ScreenLogDeviceCheck = int (*)();
void ScreenLogDeviceCheckSet(ScreenLogDeviceCheck check);

int ScreenLogInit();
int ScreenLogTerm();
int ScreenLogDeviceReady();
int ScreenLogShownGet();
const SCREEN_LOG& ScreenLogState();

}  // namespace MxLib

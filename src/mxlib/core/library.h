#pragma once
// The layer's front door: start-up, the per-frame message pump and shut-down, each public
// entry inside the thread-conflict guard.
#include <cstdint>

namespace MxLib {

// Start-up error codes, kept as the last error with their log line.
inline constexpr int kStartError24BitDesktop = 0x01010001;
inline constexpr int kStartErrorDoubleLaunch = 0x01010002;
inline constexpr int kStartErrorWindowCreate = 0x01010003;
inline constexpr int kStartErrorAsyncThreads = 0x01010004;

// LIB_SYSTEM_STATE: the end request, the asynchronous-load flag and the last error live
// with the clocks.
struct LIB_SYSTEM_STATE {
    int initialised = 0;
    int initialising = 0;
    int noWindow = 0;
    int noGraphics = 0;
    int noSound = 0;
    int noInput = 0;
};

LIB_SYSTEM_STATE& LibSystemStateGet();

// Public entries.
int LibraryStart();
// 0 go on; -1 once the window is gone or a quit arrived, and on every call after.
int MessageLoopStep();
int LibraryStop();

// Inner routines.
int LibraryInit();
int LibraryEnd();
int MessagePump();

int ComInit();
int ComTerm();

}  // namespace MxLib

/*
 * Opens the layer's window and fills it with one colour each frame until it is closed or a frame
 * limit is reached. RunClearWindow sets the code page and title before LibraryStart, and keeps one
 * 640 x 480 pixel array wrapped in a PixelBuffer. WaitForNextFrame paces the frames, and the
 * library is stopped on both the failure path and the normal path.
 */
#include "runtime/shell/startup_window.h"

#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/code_page.h"

// alloc-ok-file: one 640 x 480 frame of pixels

namespace Startup {

uint64_t WaitForNextFrame(Platform::ClockService& clock, uint64_t previousUs) {
    for (;;) {
        const uint64_t now = clock.NowUs();
        const uint64_t elapsed = now - previousUs;
        if (elapsed > kFramePeriodUs) return now;
        const uint64_t remaining = kFramePeriodUs - elapsed;
        // Sleeps whole milliseconds and spins for the last 2 ms or so: with 10000 us remaining it
        // sleeps 8000 / 1000 + 1 = 9 ms, then loops on the clock.
        if (remaining > 2000) clock.SleepMs(uint32_t((remaining - 2000) / 1000 + 1));
    }
}

int RunClearWindow(const ClearWindowOptions& options) {
    MxLib::NarrowCodePageSet(MxLib::CP_UTF8);
    MxLib::WindowTitleSet(options.title.c_str());
    if (MxLib::LibraryStart() != 0) {
        MxLib::LibraryStop();
        Platform::MessageBox().Show(options.title, "The window could not be opened.", Platform::MessageBoxKind::Error);
        return 1;
    }
    std::vector<uint32_t> pixels(size_t(kScreenWidth) * size_t(kScreenHeight), options.clearColor);
    Platform::PixelBuffer buffer;
    buffer.pixels = pixels.data();
    buffer.width = kScreenWidth;
    buffer.height = kScreenHeight;
    buffer.pitch = kScreenWidth * 4;

    Platform::ClockService& clock = Platform::Clock();
    uint64_t frameStart = clock.NowUs();
    // A maxFrames of 0 never ends the loop; only a non-zero MessageLoopStep does.
    for (uint64_t frame = 0; options.maxFrames == 0 || frame < options.maxFrames; ++frame) {
        if (MxLib::MessageLoopStep() != 0) break;
        std::fill(pixels.begin(), pixels.end(), options.clearColor);
        // Until the graphics part presents its screens, the frame goes straight to the window.
        Platform::Window().Present(buffer);
        frameStart = WaitForNextFrame(clock, frameStart);
    }
    MxLib::LibraryStop();
    return 0;
}

}  // namespace Startup

/*
 * Gives a display service that refuses every request: each query reports failure, zero monitors or
 * a refresh rate of -1, and mode restore, vertical-blank calls and timers do nothing.
 */
#include "platform/display.h"

namespace Platform {

namespace {

class NoDisplayService final : public DisplayService {
public:
    bool Displays(std::vector<DisplayDesc>&) override { return false; }
    int DisplayDeviceCount() override { return 0; }
    bool ScreenMetrics(DisplayModeDesc&) override { return false; }
    bool ChangeMode(const DisplayModeRequest&) override { return false; }
    void RestoreMode() override {}
    bool CursorPosition(int&, int&) override { return false; }
    int WindowRefreshRate() override { return -1; }
    bool Present(const PresentRequest&) override { return false; }
    bool VBlankOpen() override { return false; }
    void VBlankClose() override {}
    void VBlankWait() override {}
    void TimerSet(uint32_t, DisplayTimerProc, void*) override {}
    void TimerKill() override {}
};

}  // namespace

DisplayService& NoDisplay() {
    // A function-local static, built on the first call and shared by every caller for the rest of
    // the process.
    static NoDisplayService none;
    return none;
}

}  // namespace Platform

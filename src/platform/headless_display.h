#pragma once
// A recording fake of the display service: a display list the test sets, mode changes
// that succeed or fail as scripted, and presents kept with their placement and pixels.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/display.h"

// alloc-ok-file: the headless services serve the tests: what they keep is what a test scripted, played or drew

namespace Platform {

struct CapturedPresent {
    PresentRequest request;          // source.pixels is not kept; see pixels
    std::vector<uint32_t> pixels;    // the source rectangle, always as XRGB8888
};

class HeadlessDisplay final : public DisplayService {
public:
    HeadlessDisplay();

    bool Displays(std::vector<DisplayDesc>& out) override;
    int DisplayDeviceCount() override { return deviceCount_ < 0 ? int(displays_.size()) : deviceCount_; }
    bool ScreenMetrics(DisplayModeDesc& out) override;
    bool ChangeMode(const DisplayModeRequest& request) override;
    void RestoreMode() override { ++restores_; }
    bool CursorPosition(int& x, int& y) override;
    int WindowRefreshRate() override { return refreshRate_; }
    bool Present(const PresentRequest& request) override;
    bool VBlankOpen() override;
    void VBlankClose() override { vblankOpen_ = false; }
    void VBlankWait() override { ++vblankWaits_; }
    void TimerSet(uint32_t periodMs, DisplayTimerProc proc, void* user) override;
    void TimerKill() override { timerProc_ = nullptr; }

    // --- Set by the test.
    void SetDisplays(std::vector<DisplayDesc> displays) { displays_ = std::move(displays); }
    void RefuseDisplayList(bool refuse) { refuseList_ = refuse; }
    // The list then fails as memory that cannot be had.
    void RunOutOfMemoryForDisplayList(bool out) { listOutOfMemory_ = out; }
    // -1: one device per display set.
    void SetDisplayDeviceCount(int count) { deviceCount_ = count; }
    void SetScreenMetrics(const DisplayModeDesc& metrics) { metrics_ = metrics; }
    // Each mode change takes the next scripted answer; with none left, it succeeds.
    void ScriptModeChanges(std::deque<bool> answers) { modeAnswers_ = std::move(answers); }
    void SetCursor(bool known, int x, int y) {
        cursorKnown_ = known;
        cursorX_ = x;
        cursorY_ = y;
    }
    void SetWindowRefreshRate(int rate) { refreshRate_ = rate; }
    void RefusePresent(bool refuse) { refusePresent_ = refuse; }
    void RefuseVBlank(bool refuse) { refuseVBlank_ = refuse; }
    void KeepPresents(size_t count) { keep_ = count; }
    // Sees every present with its 1-based number, kept or not (its source pixels are valid
    // during the call only).
    using PresentObserver = std::function<void(uint64_t number, const PresentRequest& request)>;
    void ObservePresents(PresentObserver observer) { presentObserver_ = std::move(observer); }
    // Runs the timer procedure as the window's pump would when it is due; false when no
    // timer is set.
    bool FireTimer();

    // --- Read by the test.
    const std::vector<DisplayModeRequest>& ModeRequests() const { return modeRequests_; }
    int Restores() const { return restores_; }
    uint64_t PresentCount() const { return presents_; }
    const std::deque<CapturedPresent>& Presents() const { return captured_; }
    bool VBlankIsOpen() const { return vblankOpen_; }
    int VBlankOpens() const { return vblankOpens_; }
    int VBlankWaits() const { return vblankWaits_; }
    bool TimerIsSet() const { return timerProc_ != nullptr; }
    uint32_t TimerPeriod() const { return timerPeriod_; }
    int TimerSets() const { return timerSets_; }
    int DisplayListCalls() const { return listCalls_; }

private:
    std::vector<DisplayDesc> displays_;
    bool refuseList_ = false;
    bool listOutOfMemory_ = false;
    int deviceCount_ = -1;
    DisplayModeDesc metrics_{640, 480, 32, 60};
    std::deque<bool> modeAnswers_;
    std::vector<DisplayModeRequest> modeRequests_;
    int restores_ = 0;
    bool cursorKnown_ = false;
    int cursorX_ = 0, cursorY_ = 0;
    int refreshRate_ = 60;
    bool refusePresent_ = false;
    bool refuseVBlank_ = false;
    size_t keep_ = 4;
    PresentObserver presentObserver_;
    uint64_t presents_ = 0;
    std::deque<CapturedPresent> captured_;
    bool vblankOpen_ = false;
    int vblankOpens_ = 0;
    int vblankWaits_ = 0;
    DisplayTimerProc timerProc_ = nullptr;
    void* timerUser_ = nullptr;
    uint32_t timerPeriod_ = 0;
    int timerSets_ = 0;
    int listCalls_ = 0;
};

}  // namespace Platform

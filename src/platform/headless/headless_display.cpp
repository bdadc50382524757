/*
 * Fakes the display service: one primary 1920 x 1080 monitor with three modes, mode changes whose
 * answers a test can queue, and a record of presented frames. Present counts each call, tells an
 * optional observer, and keeps the last keep_ shots converted to 24-bit RGB. FireTimer lets a test
 * run the callback stored by TimerSet whenever it chooses.
 */
#include "platform/headless_display.h"

#include <cstring>
#include <new>
#include <utility>

// alloc-ok-file: the headless services serve the tests: what they keep is what a test scripted, played or drew

namespace Platform {

HeadlessDisplay::HeadlessDisplay() {
    DisplayDesc primary;
    primary.primary = true;
    primary.right = primary.width = primary.desktopWidth = 1920;
    primary.bottom = primary.height = primary.desktopHeight = 1080;
    primary.bits = 32;
    primary.refreshRate = 60;
    primary.name = "HEADLESS1";
    primary.modes = {{640, 480, 32, 60}, {1280, 960, 32, 60}, {1920, 1080, 32, 60}};
    displays_.push_back(std::move(primary));
}

bool HeadlessDisplay::Displays(std::vector<DisplayDesc>& out) {
    ++listCalls_;
    // The throw lets a test see how callers cope with running out of memory. It comes before the
    // refusal check and after the call is counted.
    if (listOutOfMemory_) throw std::bad_alloc();
    if (refuseList_) return false;
    out = displays_;
    return true;
}

bool HeadlessDisplay::ScreenMetrics(DisplayModeDesc& out) {
    out = metrics_;
    return true;
}

bool HeadlessDisplay::ChangeMode(const DisplayModeRequest& request) {
    modeRequests_.push_back(request);
    // With no queued answers every request succeeds; otherwise the queued answers are used in
    // order.
    if (modeAnswers_.empty()) return true;
    const bool answer = modeAnswers_.front();
    modeAnswers_.pop_front();
    return answer;
}

bool HeadlessDisplay::CursorPosition(int& x, int& y) {
    if (!cursorKnown_) return false;
    x = cursorX_;
    y = cursorY_;
    return true;
}

bool HeadlessDisplay::Present(const PresentRequest& request) {
    if (refusePresent_) return false;
    ++presents_;
    if (presentObserver_) presentObserver_(presents_, request);
    if (keep_ == 0) return true;
    CapturedPresent shot;
    shot.request = request;
    // The kept request must not point at the caller's buffer, which may be gone by the time the
    // test reads the shot.
    shot.request.source.pixels = nullptr;
    const PixelBuffer& src = request.source;
    // Only the pixels of the source rectangle that lie inside the buffer are read.
    if (src.pixels && request.srcX >= 0 && request.srcY >= 0 && request.srcWidth > 0 && request.srcHeight > 0 &&
        request.srcX + request.srcWidth <= src.width && request.srcY + request.srcHeight <= src.height) {
        // A rectangle that falls outside the buffer still records the request, but with no pixels.
        shot.pixels.resize(size_t(request.srcWidth) * size_t(request.srcHeight));
        const int bpp = src.format == PixelFormat::XRGB8888 ? 4 : 2;
        for (int y = 0; y < request.srcHeight; ++y) {
            const auto* row = static_cast<const uint8_t*>(src.pixels) + ptrdiff_t(request.srcY + y) * src.pitch +
                              ptrdiff_t(request.srcX) * bpp;
            uint32_t* out = shot.pixels.data() + size_t(y) * size_t(request.srcWidth);
            for (int x = 0; x < request.srcWidth; ++x) {
                if (bpp == 4) {
                    uint32_t p;
                    std::memcpy(&p, row + x * 4, 4);
                    out[x] = p & 0x00FFFFFFu;
                } else {
                    uint16_t p;
                    std::memcpy(&p, row + x * 2, 2);
                    const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
                    // Widens the 5- and 6-bit channels by repeating their top bits, so 31 becomes
                    // 248 | 7 = 255 and 0 stays 0.
                    out[x] = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
                }
            }
        }
    }
    // Keeps at most keep_ shots and drops the oldest first.
    if (captured_.size() >= keep_) captured_.pop_front();
    captured_.push_back(std::move(shot));
    return true;
}

bool HeadlessDisplay::VBlankOpen() {
    if (refuseVBlank_) return false;
    vblankOpen_ = true;
    ++vblankOpens_;
    return true;
}

void HeadlessDisplay::TimerSet(uint32_t periodMs, DisplayTimerProc proc, void* user) {
    timerProc_ = proc;
    timerUser_ = user;
    timerPeriod_ = periodMs;
    ++timerSets_;
}

bool HeadlessDisplay::FireTimer() {
    if (!timerProc_) return false;
    timerProc_(timerUser_);
    return true;
}

}  // namespace Platform

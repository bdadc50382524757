/*
 * Fakes a single top-level window for tests. It keeps window and client rectangles, a registry of
 * window classes with per-class window counts, and a queue of events to deliver. Events come from
 * posted_ and from a script whose frames are counted either by pumps or by presents. TakeDue
 * collects the due events; PumpMessages then hands them to a sink callback, or PollEvents returns
 * them, and Taken applies each one to the rectangles and to the input fake. Present copies each
 * frame, stamped by the clock when one was given, and HeadlessPlatform::Services hands out all the
 * fakes together.
 */
#include <algorithm>
#include <cstring>

#include "platform/headless.h"

// alloc-ok-file: the headless services serve the tests: what they keep is what a test scripted, played or drew

namespace Platform {

namespace {

// Styles that carry a caption, a thin border or a sizing border get the frame.
constexpr uint32_t kFramedStyleBits = 0x00C40000;

}  // namespace

HeadlessWindow::HeadlessWindow(ClockService* clock) : clock_(clock) {
    // A 1920 x 1080 display with a 40-pixel task bar at the bottom.
    desktop_.width = 1920;
    desktop_.height = 1080;
    desktop_.workRight = 1920;
    desktop_.workBottom = 1040;
}

bool HeadlessWindow::Open(const WindowDesc& desc) {
    // The reason is set or cleared on every call, so it describes the latest attempt.
    openFailure_ = refuseOpen_ ? refuseWhy_ : std::string();
    if (refuseOpen_ || desc.clientWidth <= 0 || desc.clientHeight <= 0) return false;
    if (!RegisterWindowClass(desc.className, desc.iconId)) return false;
    open_ = true;
    maximised_ = false;
    ++opens_;
    desc_ = desc;
    title_ = desc.title;
    className_ = desc.className;
    style_ = desc.style;
    exStyle_ = desc.exStyle;
    icon_ = desc.iconId;
    int windowWidth = 0, windowHeight = 0;
    FrameSize(style_, exStyle_, desc.clientWidth, desc.clientHeight, windowWidth, windowHeight);
    int left = desc.x, top = desc.y;
    // Windows without a position are centred in the work area. If workLeft and workTop are 0, an
    // 800 x 600 window lands at 560, 220 in the 1920 x 1040 work area.
    if (!desc.positioned) {
        left = desktop_.workLeft + (desktop_.workRight - desktop_.workLeft - windowWidth) / 2;
        top = desktop_.workTop + (desktop_.workBottom - desktop_.workTop - windowHeight) / 2;
    }
    rects_.windowLeft = left;
    rects_.windowTop = top;
    rects_.windowRight = left + windowWidth;
    rects_.windowBottom = top + windowHeight;
    // The client rectangle, width_ and height_ are all derived from the window rectangle and the
    // frame.
    ClientFromWindow();
    ClassEntry& entry = classes_[className_];
    entry.registered = true;
    // Counts this window against its class, so UnregisterClass leaves the class registered while
    // the window is open.
    ++entry.windows;
    return true;
}

void HeadlessWindow::Close() {
    if (!open_) return;
    open_ = false;
    auto found = classes_.find(className_);
    // The count never drops below zero, even when DestroyClassWindows has already zeroed it.
    if (found != classes_.end() && found->second.windows > 0) --found->second.windows;
    // Only sink users hear Destroyed; callers that poll get no event.
    if (sink_) {
        WindowEvent destroyed;
        destroyed.type = WindowEvent::Type::Destroyed;
        sink_(destroyed, sinkUser_);
    }
}

void HeadlessWindow::GetClientSize(int& width, int& height) const {
    width = width_;
    height = height_;
}

bool HeadlessWindow::ClassInUse(std::string_view className) {
    return ClassWindows(className) > 0;
}

bool HeadlessWindow::RegisterWindowClass(std::string_view className, int) {
    if (refuseClass_) return false;
    // Registering twice is harmless and leaves the window count as it is.
    classes_[std::string(className)].registered = true;
    return true;
}

bool HeadlessWindow::ClassRegistered(std::string_view className) const {
    auto found = classes_.find(className);
    return found != classes_.end() && found->second.registered;
}

int HeadlessWindow::ClassWindows(std::string_view className) const {
    auto found = classes_.find(className);
    return found == classes_.end() ? 0 : found->second.windows;
}

void HeadlessWindow::AddForeignWindow(std::string_view className) {
    // Stands for a window of the class owned elsewhere, which keeps the class registered until
    // DestroyClassWindows zeroes the count.
    ClassEntry& entry = classes_[std::string(className)];
    entry.registered = true;
    ++entry.windows;
}

void HeadlessWindow::UnregisterClass(std::string_view className) {
    auto found = classes_.find(className);
    // As on Windows, a class with windows left stays registered.
    if (found != classes_.end() && found->second.windows == 0) found->second.registered = false;
}

void HeadlessWindow::DestroyClassWindows(std::string_view className) {
    // Closes this window first, which sends Destroyed, then clears the count for every window of
    // the class, foreign ones included.
    if (open_ && className_ == className) Close();
    auto found = classes_.find(className);
    if (found != classes_.end()) found->second.windows = 0;
}

void HeadlessWindow::SetFrame(int left, int top, int right, int bottom) {
    frameLeft_ = left;
    frameTop_ = top;
    frameRight_ = right;
    frameBottom_ = bottom;
    // Only the client rectangle is recomputed. With a frame of 8, 31, 8, 8 around an 816 x 639
    // window, the client becomes 800 x 600.
    ClientFromWindow();
}

bool HeadlessWindow::Framed(uint32_t style) const {
    return (style & kFramedStyleBits) != 0;
}

void HeadlessWindow::FrameSize(uint32_t style, uint32_t /*exStyle*/, int clientWidth, int clientHeight,
                               int& windowWidth, int& windowHeight) const {
    windowWidth = clientWidth;
    windowHeight = clientHeight;
    // The extended style takes no part in the frame size.
    if (Framed(style)) {
        windowWidth += frameLeft_ + frameRight_;
        windowHeight += frameTop_ + frameBottom_;
    }
}

void HeadlessWindow::ClientFromWindow() {
    rects_.clientLeft = rects_.windowLeft;
    rects_.clientTop = rects_.windowTop;
    rects_.clientRight = rects_.windowRight;
    rects_.clientBottom = rects_.windowBottom;
    if (Framed(style_)) {
        rects_.clientLeft += frameLeft_;
        rects_.clientTop += frameTop_;
        rects_.clientRight -= frameRight_;
        rects_.clientBottom -= frameBottom_;
    }
    // Clamped at zero when the frame is wider or taller than the window.
    width_ = std::max(rects_.clientRight - rects_.clientLeft, 0);
    height_ = std::max(rects_.clientBottom - rects_.clientTop, 0);
}

void HeadlessWindow::SetStyles(uint32_t style, uint32_t exStyle) {
    style_ = style;
    exStyle_ = exStyle;
    ClientFromWindow();
}

void HeadlessWindow::MoveTo(int left, int top, int width, int height) {
    ++moves_;
    // Only a change of size ends the maximised state; a plain move keeps it.
    if (width != rects_.windowRight - rects_.windowLeft || height != rects_.windowBottom - rects_.windowTop)
        maximised_ = false;
    rects_.windowLeft = left;
    rects_.windowTop = top;
    rects_.windowRight = left + width;
    rects_.windowBottom = top + height;
    ClientFromWindow();
}

void HeadlessWindow::SystemCommand(uintptr_t command) {
    constexpr uint32_t kWmSysCommand = 0x0112;
    constexpr uintptr_t kScMaximize = 0xF030, kScRestore = 0xF120;
    // Only maximise and restore are handled, and only on an open window.
    if (!open_ || (command != kScMaximize && command != kScRestore)) return;
    intptr_t result = 0;
    bool skipDefault = false;
    // The hook sees the command first and can set skipDefault to stop the change.
    CallHook(kWmSysCommand, command, 0, result, skipDefault);
    // Nothing changes when the window is already in the requested state.
    if (skipDefault || (command == kScMaximize) == maximised_) return;
    maximised_ = command == kScMaximize;
    if (maximised_) {
        // Saves the current rectangles so that restore can put them back exactly.
        restoreRects_ = rects_;
        rects_.windowLeft = desktop_.workLeft;
        rects_.windowTop = desktop_.workTop;
        rects_.windowRight = desktop_.workRight;
        rects_.windowBottom = desktop_.workBottom;
    } else {
        rects_ = restoreRects_;
    }
    ++moves_;
    ClientFromWindow();
    WindowEvent resized;
    resized.type = WindowEvent::Type::Resize;
    resized.width = width_;
    resized.height = height_;
    resized.sizeKind = maximised_ ? WindowEvent::SizeKind::Maximised : WindowEvent::SizeKind::Restored;
    // A sink gets the resize at once; without one, it waits in posted_ for the next TakeDue.
    if (sink_)
        sink_(resized, sinkUser_);
    else
        posted_.push_back(resized);
}

void HeadlessWindow::ShowCursor(bool show) {
    ++showCursorCalls_;
    // The count steps to 0 when shown and to -1 when hidden, discarding any earlier balance: a
    // count of 2 becomes -1 when hidden, and -3 becomes 0 when shown.
    if (show) {
        while (cursorCount_ < 0) ++cursorCount_;
    } else {
        while (cursorCount_ >= 0) --cursorCount_;
    }
}

bool HeadlessWindow::CallHook(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result,
                              bool& skipDefault) {
    // skipDefault is reset even when there is no hook; result is left untouched in that case.
    skipDefault = false;
    if (!hook_) return false;
    result = hook_(NativeHandle(), message, wParam, lParam, skipDefault, hookUser_);
    return true;
}

void HeadlessWindow::Script(std::vector<ScriptedEvent> events) {
    script_ = std::move(events);
    // Replaces the script and starts again from its first event.
    nextScripted_ = 0;
}

void HeadlessWindow::TakeDue(std::vector<WindowEvent>& out) {
    // The clock is read before pumps_ is bumped, so the first pump sees frame 0. With events at
    // frames 0, 0 and 2 counted by pumps, pump 0 takes the first two, pump 1 takes nothing and
    // pump 2 takes the third.
    const uint64_t now = byPumps_ ? uint64_t(pumps_) : presents_;
    ++pumps_;
    // Posted events come out ahead of the scripted ones.
    for (const WindowEvent& event : posted_) out.push_back(event);
    posted_.clear();
    while (nextScripted_ < script_.size() && script_[nextScripted_].frame <= now)
        out.push_back(script_[nextScripted_++].event);
}

namespace {

// What taking an event does to the window the fake keeps.
void ApplyToRects(const WindowEvent& event, WindowRects& r, int& width, int& height) {
    // A resize grows or shrinks from the right and bottom edges and keeps the top-left corner. A
    // client 800 wide sent a width of 1024 moves both right edges by 224.
    if (event.type == WindowEvent::Type::Resize && event.sizeKind != WindowEvent::SizeKind::Minimised) {
        const int growX = event.width - (r.clientRight - r.clientLeft);
        const int growY = event.height - (r.clientBottom - r.clientTop);
        r.clientRight += growX;
        r.windowRight += growX;
        r.clientBottom += growY;
        r.windowBottom += growY;
        width = event.width;
        height = event.height;
    } else if (event.type == WindowEvent::Type::Move) {
        // A move places the client's top-left corner at the event's x and y, shifting both
        // rectangles by the same amount.
        const int dx = event.x - r.clientLeft, dy = event.y - r.clientTop;
        r.clientLeft += dx, r.clientRight += dx, r.windowLeft += dx, r.windowRight += dx;
        r.clientTop += dy, r.clientBottom += dy, r.windowTop += dy, r.windowBottom += dy;
    }
}

}  // namespace

void HeadlessWindow::PollEvents(std::vector<WindowEvent>& out) {
    // With a sink set, events go through PumpMessages instead and polling returns nothing.
    if (sink_) return;
    const size_t first = out.size();
    TakeDue(out);
    // Events are still returned after Close, but only an open window applies them.
    if (!open_) return;
    for (size_t i = first; i < out.size(); ++i) Taken(out[i]);
}

void HeadlessWindow::Taken(const WindowEvent& event) {
    ApplyToRects(event, rects_, width_, height_);
    // Passes the client origin just updated, so input positions become desktop coordinates.
    if (input_) input_->Observe(event, rects_.clientLeft, rects_.clientTop);
}

int HeadlessWindow::PumpMessages() {
    if (!sink_) return 0;
    std::vector<WindowEvent> due;
    TakeDue(due);
    int taken = 0;
    for (size_t i = 0; i < due.size(); ++i) {
        ++taken;
        // Effects are applied before the sink sees the event, so the sink reads the updated size.
        if (open_) Taken(due[i]);
        if (!sink_(due[i], sinkUser_)) {
            // What was not taken stays queued, first in line.
            posted_.insert(posted_.begin(), due.begin() + ptrdiff_t(i) + 1, due.end());
            break;
        }
        // The sink may clear itself during the call, and the loop then stops.
        if (!sink_) break;
    }
    return taken;
}

bool HeadlessWindow::Present(const PixelBuffer& buffer) {
    // Unlike HeadlessDisplay::Present, this copies the whole buffer and requires an open window.
    if (!open_ || buffer.pixels == nullptr || buffer.width <= 0 || buffer.height <= 0) return false;
    CapturedFrame frame;
    frame.width = buffer.width;
    frame.height = buffer.height;
    frame.format = buffer.format;
    frame.presentedAtUs = clock_ ? clock_->NowUs() : 0;
    frame.pixels.resize(size_t(buffer.width) * size_t(buffer.height));
    const auto* base = static_cast<const uint8_t*>(buffer.pixels);
    for (int y = 0; y < buffer.height; ++y) {
        const uint8_t* row = base + ptrdiff_t(y) * buffer.pitch;
        uint32_t* dst = frame.pixels.data() + size_t(y) * size_t(buffer.width);
        if (buffer.format == PixelFormat::XRGB8888) {
            std::memcpy(dst, row, size_t(buffer.width) * 4);
            // Masks off the top byte so captured pixels compare as 24-bit RGB whatever the padding
            // byte held.
            for (int x = 0; x < buffer.width; ++x) dst[x] &= 0x00FFFFFFu;
        } else {
            for (int x = 0; x < buffer.width; ++x) {
                uint16_t p;
                std::memcpy(&p, row + x * 2, 2);
                const uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
                dst[x] = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
            }
        }
    }
    // This count is the frame clock TakeDue uses when the script is not counted by pumps.
    ++presents_;
    if (keep_ == 0) return true;
    if (frames_.size() >= keep_) frames_.pop_front();
    frames_.push_back(std::move(frame));
    return true;
}

Services HeadlessPlatform::Services() {
    // Starts from the native services and replaces the ones the headless fakes cover, keeping
    // whatever NativeServices filled in for the rest.
    Platform::Services services = NativeServices();
    services.window = &window;
    services.clock = &clock;
    services.messageBox = &messageBox;
    services.clipboard = &clipboard;
    services.audio = &audio;
    services.input = &input;
    services.display = &display;
    services.glyphs = &glyphs;
    services.shell = &shell;
    services.codePages = &codePages;
    return services;
}

}  // namespace Platform

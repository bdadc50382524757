#pragma once
// The headless platform: no window and no device. Frames are kept in memory, window
// events come from a script, the clock moves only when the test (or a sleep) moves it.
// Threads, pages, files and libraries are the native ones.
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.h"

namespace Platform {

// One scripted event, delivered by PollEvents once `frame` frames have been presented.
struct ScriptedEvent {
    uint64_t frame = 0;
    WindowEvent event;
};

// Parses an event script, one event a line (a line starting with "#" is a comment):
//   at <frame> close | activate | deactivate
//   at <frame> resize <width> <height>
//   at <frame> text <UTF-8 text to the end of the line>   (one Char event per code point)
//   at <frame> keydown <code> | keyup <code>
// Frames must not decrease. On failure `error` names the line and the reason.
bool ParseEventScript(std::string_view text, std::vector<ScriptedEvent>& events, std::string& error);

class HeadlessClock final : public ClockService {
public:
    // Each read may move the clock by a set step, as a spinning wait would see it move.
    uint64_t Counter() override {
        const uint64_t now = nowUs_;
        nowUs_ += stepPerReadUs_;
        return now;
    }
    uint64_t CounterFrequency() override { return 1000000; }
    uint32_t TickMs() override { return static_cast<uint32_t>(nowUs_ / 1000); }
    // A sleep moves the clock instead of waiting, so paced loops run at full speed.
    void SleepMs(uint32_t ms) override {
        ++sleeps_;
        nowUs_ += uint64_t(ms) * 1000;
    }
    void AdvanceUs(uint64_t us) { nowUs_ += us; }
    void SetUs(uint64_t us) { nowUs_ = us; }
    void SetStepPerReadUs(uint64_t us) { stepPerReadUs_ = us; }
    uint64_t Sleeps() const { return sleeps_; }

private:
    uint64_t nowUs_ = 0;
    uint64_t stepPerReadUs_ = 0;
    uint64_t sleeps_ = 0;
};

struct CapturedFrame {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::XRGB8888;
    std::vector<uint32_t> pixels;  // width * height, always as XRGB8888
    uint64_t presentedAtUs = 0;
};

class HeadlessWindow final : public WindowService {
public:
    explicit HeadlessWindow(ClockService* clock = nullptr) : clock_(clock) {}

    bool Open(const WindowDesc& desc) override;
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    void SetTitle(std::string_view utf8) override { title_ = utf8; }
    void PollEvents(std::vector<WindowEvent>& out) override;
    bool Present(const PixelBuffer& buffer) override;
    void GetClientSize(int& width, int& height) const override;

    void Script(std::vector<ScriptedEvent> events);
    // Makes Open fail, as a system without a display would.
    void RefuseOpen(bool refuse) { refuseOpen_ = refuse; }
    // How many presented frames are kept (the newest ones).
    void KeepFrames(size_t count) { keep_ = count; }

    const std::string& Title() const { return title_; }
    uint64_t PresentCount() const { return presents_; }
    const std::deque<CapturedFrame>& Frames() const { return frames_; }
    int OpenCount() const { return opens_; }

private:
    ClockService* clock_;
    bool open_ = false;
    bool refuseOpen_ = false;
    int opens_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::string title_;
    uint64_t presents_ = 0;
    size_t keep_ = 8;
    std::deque<CapturedFrame> frames_;
    std::vector<ScriptedEvent> script_;
    size_t nextScripted_ = 0;
};

class HeadlessMessageBox final : public MessageBoxService {
public:
    struct Shown {
        std::string title;
        std::string text;
        MessageBoxKind kind;
    };
    void Show(std::string_view title, std::string_view text, MessageBoxKind kind) override {
        shown_.push_back({std::string(title), std::string(text), kind});
    }
    const std::vector<Shown>& ShownBoxes() const { return shown_; }

private:
    std::vector<Shown> shown_;
};

// Keeps the clipboard's text in memory.
class HeadlessClipboard final : public ClipboardService {
public:
    bool GetText(std::u16string& out) override {
        if (!hasText_) return false;
        out = text_;
        return true;
    }
    bool SetText(std::u16string_view text) override {
        text_ = text;
        hasText_ = true;
        return true;
    }

private:
    std::u16string text_;
    bool hasText_ = false;
};

// Owns the headless services; Services() gives them with the native rest.
class HeadlessPlatform {
public:
    HeadlessPlatform() : window(&clock) {}
    Platform::Services Services();
    // Installs Services() and puts back what was installed before on destruction.
    class Scope;

    HeadlessClock clock;
    HeadlessWindow window;
    HeadlessMessageBox messageBox;
    HeadlessClipboard clipboard;
};

class HeadlessPlatform::Scope {
public:
    explicit Scope(HeadlessPlatform& platform) : previous_(Installed()) { Install(platform.Services()); }
    ~Scope() { Install(previous_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Platform::Services previous_;
};

}  // namespace Platform

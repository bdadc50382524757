#pragma once
// The headless platform: no window and no device. Frames are kept in memory, window
// events come from a script, the clock moves only when the test (or a sleep) moves it.
// Threads, pages, files and libraries are the native ones.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/code_pages.h"
#include "platform/headless_audio.h"
#include "platform/headless_display.h"
#include "platform/headless_glyphs.h"
#include "platform/headless_input.h"
#include "platform/services.h"

// alloc-ok-file: the headless services serve the tests: what they keep is what a test scripted, played or drew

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
//   at <frame> compose <cursor> [UTF-8 text]   (the input method's composition; none ends it)
//   at <frame> keydown <code> | keyup <code>
//   at <frame> activate minimised          (activated while still iconic)
//   at <frame> minimise | maximise <width> <height>   (Resize with its size kind)
//   at <frame> appactivate | appdeactivate | holdenter | holdleave | setcursor
//   at <frame> devicechange | destroyed | quit
//   at <frame> move <x> <y> | paint <x> <y> <width> <height>
//   at <frame> mousemove <x> <y> | mousedown <x> <y> <button> | mouseup <x> <y> <button>
//   at <frame> wheel <delta> | hwheel <delta> | displaychange <bits>
//   at <frame> touch <time us> <id> <x> <y> [<id> <x> <y> ...]   (1 to 16 points)
// Frames must not decrease. On failure `error` names the line and the reason.
bool ParseEventScript(std::string_view text, std::vector<ScriptedEvent>& events, std::string& error);

class HeadlessClock final : public ClockService {
public:
    // Each read may move the clock by a set step, as a spinning wait would see it move.
    uint64_t Counter() override { return nowUs_.fetch_add(stepPerReadUs_); }
    uint64_t CounterFrequency() override { return 1000000; }
    uint32_t TickMs() override { return static_cast<uint32_t>(nowUs_.load() / 1000); }
    // A sleep moves the clock instead of waiting, so paced loops run at full speed.
    void SleepMs(uint32_t ms) override {
        ++sleeps_;
        nowUs_.fetch_add(uint64_t(ms) * 1000);
    }
    void AdvanceUs(uint64_t us) { nowUs_.fetch_add(us); }
    void SetUs(uint64_t us) { nowUs_.store(us); }
    void SetStepPerReadUs(uint64_t us) { stepPerReadUs_ = us; }
    uint64_t Sleeps() const { return sleeps_; }
    // The wall clock runs with the counter from `seconds` at counter 0; local time lies
    // `localOffsetSeconds` ahead of universal time, with daylight saving as given.
    void SetWallClock(int64_t seconds, int32_t localOffsetSeconds, bool daylightSaving) {
        wallSeconds_ = seconds;
        localOffsetSeconds_ = localOffsetSeconds;
        daylightSaving_ = daylightSaving;
    }
    int64_t WallClockSeconds() override { return wallSeconds_ + int64_t(nowUs_.load() / 1000000); }
    CalendarTime Calendar(int64_t seconds, bool universal) override {
        if (universal) return UniversalCalendarTime(seconds);
        CalendarTime local = UniversalCalendarTime(seconds + localOffsetSeconds_);
        local.daylightSaving = daylightSaving_;
        return local;
    }

private:
    int64_t wallSeconds_ = 0;
    int32_t localOffsetSeconds_ = 0;
    bool daylightSaving_ = false;
    // A worker thread may read the clock while the test moves it.
    std::atomic<uint64_t> nowUs_{0};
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

// A recording fake of the main window. Rectangles follow MoveTo, SetStyles and the frame
// the test sets (the frame surrounds styles with a caption or a sizing border); the other
// run-time controls are recorded for inspection.
class HeadlessWindow final : public WindowService {
public:
    explicit HeadlessWindow(ClockService* clock = nullptr);

    bool Open(const WindowDesc& desc) override;
    // A sink that is set receives Destroyed.
    void Close() override;
    bool IsOpen() const override { return open_; }
    void SetTitle(std::string_view utf8) override { title_ = utf8; }
    // Without a sink: the scripted events that are due. With one they go to the sink from
    // PumpMessages instead.
    void PollEvents(std::vector<WindowEvent>& out) override;
    bool Present(const PixelBuffer& buffer) override;
    void GetClientSize(int& width, int& height) const override;
    bool ClassInUse(std::string_view className) override;
    bool RegisterWindowClass(std::string_view className, int iconId) override;

    void SetEventSink(WindowEventSink sink, void* user) override {
        sink_ = sink;
        sinkUser_ = user;
    }
    int PumpMessages() override;
    void SetMessageHook(WindowMessageHook hook, void* user) override {
        hook_ = hook;
        hookUser_ = user;
    }
    void SetDialogWindow(uintptr_t dialog) override { dialog_ = dialog; }
    uintptr_t NativeHandle() const override { return open_ ? kNativeHandleBase + uintptr_t(opens_) : 0; }
    DesktopInfo Desktop() const override { return desktop_; }
    WindowRects Rects() const override { return rects_; }
    void FrameSize(uint32_t style, uint32_t exStyle, int clientWidth, int clientHeight, int& windowWidth,
                   int& windowHeight) const override;
    void SetStyles(uint32_t style, uint32_t exStyle) override;
    void FrameChanged() override { ++frameChanges_; }
    void PaintAreaFill(int x, int y, int width, int height) override { fills_.push_back({x, y, width, height}); }
    void MoveTo(int left, int top, int width, int height) override;
    void SetTopmost(bool topmost) override {
        topmost_ = topmost;
        ++topmostCalls_;
    }
    void Show(int showCommand) override {
        lastShow_ = showCommand;
        ++showCalls_;
    }
    void BringToTop() override { ++bringToTop_; }
    void ForceForeground() override { ++forceForeground_; }
    void SetPositionLocked(bool locked) override { positionLocked_ = locked; }
    void SetMenuBand(int rows) override { menuBand_ = rows; }
    void SetIcon(int resourceId) override { icon_ = resourceId; }
    void ShowCursor(bool show) override;
    void SetNoCursor() override { ++noCursor_; }
    bool CursorInClientArea() const override { return cursorInClient_; }
    void RefreshCursor() override { ++refreshCursor_; }
    void ClipCursor(bool clip, int left, int top, int right, int bottom) override {
        cursorClip_ = CursorClip{clip, left, top, right, bottom};
        ++clipCursorCalls_;
    }
    void SetScreenSaverEnabled(bool enabled) override { screenSaver_ = enabled ? 1 : 0; }
    void SetImeEnabled(bool enabled) override { ime_ = enabled ? 1 : 0; }
    void SetTypingWanted(bool wanted) override { typing_ = wanted ? 1 : 0; }
    void ImeCandidatePageSet(int pageSize, int pageStart) override {
        imePageSize_ = pageSize;
        imePageStart_ = pageStart;
        ++imePageCalls_;
    }
    // Counted only: a headless window has no composition to cancel.
    bool ImeCompositionCancel() override {
        ++imeCancels_;
        return false;
    }
    bool ImeIsOpen() override { return imeOpen_; }
    void RegisterTouch() override { ++touchRegistered_; }
    void SetDesktopComposition(bool enabled) override {
        composition_ = enabled ? 1 : 0;
        ++compositionCalls_;
    }
    void UnregisterClass(std::string_view className) override;
    void DestroyClassWindows(std::string_view className) override;
    // As a window system answers the caption's buttons: the hook first, then the window fills
    // the work area (or goes back), told as a Resize.
    void SystemCommand(uintptr_t command) override;

    // Events are due once `frame` frames have been presented, or, with this set, once that
    // many PumpMessages/PollEvents calls have been made (a pump that blocks inside one step
    // still sees time pass).
    void CountFramesByPumps(bool byPumps) { byPumps_ = byPumps; }
    void Script(std::vector<ScriptedEvent> events);
    // Queued for the next PumpMessages/PollEvents, as a posted message would be.
    void Post(const WindowEvent& event) { posted_.push_back(event); }
    // Makes the class registration fail, and with it Open, as a system out of resources would.
    void RefuseClassRegistration(bool refuse) { refuseClass_ = refuse; }
    // Makes Open fail, as a system without a display would.
    void RefuseOpen(bool refuse, std::string why = {}) {
        refuseOpen_ = refuse;
        refuseWhy_ = std::move(why);
    }
    std::string OpenFailureText() const override { return openFailure_; }
    // How many presented frames are kept (the newest ones).
    void KeepFrames(size_t count) { keep_ = count; }
    void SetDesktop(const DesktopInfo& desktop) { desktop_ = desktop; }
    // The frame around a client area of a captioned or sizable window.
    void SetFrame(int left, int top, int right, int bottom);
    void SetCursorInClientArea(bool inside) { cursorInClient_ = inside; }
    void SetCursorDisplayCount(int count) { cursorCount_ = count; }
    // A window of this class left open by another program (a second instance).
    void AddForeignWindow(std::string_view className);
    // Key and mouse events this window delivers also move these devices.
    void FeedInput(HeadlessInput* input) { input_ = input; }
    // Sends one raw message through the hook, as the system would; false without a hook.
    bool CallHook(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t& result, bool& skipDefault);

    const std::string& Title() const { return title_; }
    uint64_t PresentCount() const { return presents_; }
    const std::deque<CapturedFrame>& Frames() const { return frames_; }
    int OpenCount() const { return opens_; }
    const WindowDesc& LastDesc() const { return desc_; }
    uint32_t Style() const { return style_; }
    uint32_t ExStyle() const { return exStyle_; }
    int MoveCount() const { return moves_; }
    int FrameChangeCount() const { return frameChanges_; }
    // The areas filled black, each left, top, width and height.
    const std::vector<std::array<int, 4>>& PaintFills() const { return fills_; }
    bool Topmost() const { return topmost_; }
    int TopmostCalls() const { return topmostCalls_; }
    int LastShow() const { return lastShow_; }
    int ShowCalls() const { return showCalls_; }
    int BringToTopCount() const { return bringToTop_; }
    int ForceForegroundCount() const { return forceForeground_; }
    bool PositionLocked() const { return positionLocked_; }
    int MenuBand() const { return menuBand_; }
    int Icon() const { return icon_; }
    int CursorDisplayCount() const { return cursorCount_; }
    int ShowCursorCalls() const { return showCursorCalls_; }
    int NoCursorCount() const { return noCursor_; }
    int RefreshCursorCount() const { return refreshCursor_; }
    struct CursorClip {
        bool clip = false;
        int left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const CursorClip&) const = default;
    };
    const CursorClip& LastCursorClip() const { return cursorClip_; }
    int ClipCursorCalls() const { return clipCursorCalls_; }
    int ScreenSaverEnabled() const { return screenSaver_; }  // -1 never set
    int ImeEnabled() const { return ime_; }                  // -1 never set
    int TypingWanted() const { return typing_; }             // -1 never set
    // The candidate page last told to the input method, and how often it was told.
    int ImePageSize() const { return imePageSize_; }
    int ImePageStart() const { return imePageStart_; }
    int ImePageCalls() const { return imePageCalls_; }
    int ImeCancelCalls() const { return imeCancels_; }
    void SetImeOpen(bool open) { imeOpen_ = open; }
    int TouchRegistered() const { return touchRegistered_; }
    int Composition() const { return composition_; }  // -1 never set
    int CompositionCalls() const { return compositionCalls_; }
    uintptr_t DialogWindow() const { return dialog_; }
    int PumpCalls() const { return pumps_; }
    bool ClassRegistered(std::string_view className) const;
    int ClassWindows(std::string_view className) const;

    static constexpr uintptr_t kNativeHandleBase = 0x10000;

private:
    CursorClip cursorClip_;
    int clipCursorCalls_ = 0;
    struct ClassEntry {
        bool registered = false;
        int windows = 0;
    };
    bool Framed(uint32_t style) const;
    void ClientFromWindow();
    // Takes the due events; Resize also sizes the client area.
    void TakeDue(std::vector<WindowEvent>& out);

    // What taking one event does to the window and the devices the fake keeps.
    void Taken(const WindowEvent& event);

    ClockService* clock_;
    HeadlessInput* input_ = nullptr;
    bool open_ = false;
    bool refuseOpen_ = false;
    bool refuseClass_ = false;
    std::string refuseWhy_, openFailure_;
    int opens_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::string title_;
    std::string className_;
    WindowDesc desc_;
    uint64_t presents_ = 0;
    size_t keep_ = 8;
    std::deque<CapturedFrame> frames_;
    std::vector<ScriptedEvent> script_;
    size_t nextScripted_ = 0;
    std::vector<WindowEvent> posted_;
    bool byPumps_ = false;
    int pumps_ = 0;

    WindowEventSink sink_ = nullptr;
    void* sinkUser_ = nullptr;
    WindowMessageHook hook_ = nullptr;
    void* hookUser_ = nullptr;
    uintptr_t dialog_ = 0;

    DesktopInfo desktop_;
    WindowRects rects_;
    bool maximised_ = false;
    WindowRects restoreRects_;
    int frameLeft_ = 8, frameTop_ = 31, frameRight_ = 8, frameBottom_ = 8;
    uint32_t style_ = 0;
    uint32_t exStyle_ = 0;
    int moves_ = 0;
    int frameChanges_ = 0;
    std::vector<std::array<int, 4>> fills_;
    bool topmost_ = false;
    int topmostCalls_ = 0;
    int lastShow_ = 0;
    int showCalls_ = 0;
    int bringToTop_ = 0;
    int forceForeground_ = 0;
    bool positionLocked_ = false;
    int menuBand_ = 0;
    int icon_ = 0;
    int cursorCount_ = 0;
    int showCursorCalls_ = 0;
    int noCursor_ = 0;
    bool cursorInClient_ = false;
    int refreshCursor_ = 0;
    int screenSaver_ = -1;
    int ime_ = -1;
    int typing_ = -1;
    int imePageSize_ = 0, imePageStart_ = 0, imePageCalls_ = 0, imeCancels_ = 0;
    bool imeOpen_ = false;
    int touchRegistered_ = 0;
    int composition_ = -1;
    int compositionCalls_ = 0;
    std::map<std::string, ClassEntry, std::less<>> classes_;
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
    // A question is recorded (kind Information) and answered with the next scripted answer;
    // No once the script is used up.
    bool AskYesNo(std::string_view title, std::string_view text, uintptr_t) override {
        shown_.push_back({std::string(title), std::string(text), MessageBoxKind::Information});
        if (answers_.empty()) return false;
        const bool yes = answers_.front();
        answers_.pop_front();
        return yes;
    }
    void ScriptAnswer(bool yes) { answers_.push_back(yes); }
    const std::vector<Shown>& ShownBoxes() const { return shown_; }

private:
    std::vector<Shown> shown_;
    std::deque<bool> answers_;
};

// Keeps the clipboard's text in memory.
class HeadlessClipboard final : public ClipboardService {
public:
    bool GetText(std::u16string& out) override {
        if (!hasText_) return false;
        out = text_;
        return true;
    }
    bool GetTextPart(size_t offset, char16_t* buffer, size_t units, size_t* length) override {
        if (!hasText_) return false;
        *length = text_.size();
        if (units > 0 && offset < text_.size()) text_.copy(buffer, units, offset);
        return true;
    }
    bool ReadText(const std::function<bool(const char16_t*, size_t)>& take) override {
        if (!hasText_) return false;
        const size_t end = text_.find(u'\0');
        take(text_.data(), end == std::u16string::npos ? text_.size() : end);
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

// Keeps the web addresses it was asked to open.
class HeadlessShell final : public ShellService {
public:
    bool OpenUrl(std::string_view url) override {
        opened_.emplace_back(url);
        return true;
    }
    const std::vector<std::string>& Opened() const { return opened_; }

private:
    std::vector<std::string> opened_;
};

// The system's conversions, with a system language the test sets: none (empty) unless it
// says, so a run does not follow the language of the machine it runs on.
class HeadlessCodePages final : public CodePageService {
public:
    int OemCodePage() override { return NativeServices().codePages->OemCodePage(); }
    int AnsiCodePage() override { return ansiCodePage ? ansiCodePage : NativeServices().codePages->AnsiCodePage(); }
    std::string SystemLanguageName() override { return languageName; }
    int MultiByteToUtf16Strict(int codePage, const char* bytes, char16_t* out, int capacity) override {
        return NativeServices().codePages->MultiByteToUtf16Strict(codePage, bytes, out, capacity);
    }
    void MultiByteToUtf16(int codePage, std::string_view in, std::u16string& out) override {
        NativeServices().codePages->MultiByteToUtf16(codePage, in, out);
    }
    void Utf16ToMultiByte(int codePage, std::u16string_view in, std::string& out) override {
        NativeServices().codePages->Utf16ToMultiByte(codePage, in, out);
    }
    std::string languageName;
    // The system's ANSI page as a test sets it; 0 for the machine's own.
    int ansiCodePage = 0;
};

// Owns the headless services; Services() gives them with the native rest.
class HeadlessPlatform {
public:
    HeadlessPlatform() : window(&clock) { window.FeedInput(&input); }
    Platform::Services Services();
    // Installs Services() and puts back what was installed before on destruction.
    class Scope;

    HeadlessClock clock;
    HeadlessWindow window;
    HeadlessMessageBox messageBox;
    HeadlessClipboard clipboard;
    HeadlessAudio audio;
    HeadlessInput input;
    HeadlessDisplay display;
    HeadlessGlyphs glyphs;
    HeadlessShell shell;
    HeadlessCodePages codePages;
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

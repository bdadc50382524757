#pragma once
// The Linux services: SDL2 for the window, POSIX for the rest.
#include <string>
#include <vector>

#include "platform/glyphs.h"
#include "platform/services.h"

struct SDL_Window;
union SDL_Event;

namespace Platform::Native {

class SdlWindow final : public WindowService {
public:
    ~SdlWindow() override;
    bool Open(const WindowDesc& desc) override;
    std::string OpenFailureText() const override { return openFailure_; }
    void Close() override;
    bool IsOpen() const override { return window_ != nullptr; }
    void SetTitle(std::string_view utf8) override;
    void PollEvents(std::vector<WindowEvent>& out) override;
    bool Present(const PixelBuffer& buffer) override;
    void GetClientSize(int& width, int& height) const override;
    // Looks for a top-level X window whose WM_CLASS class is this name.
    bool ClassInUse(std::string_view className) override;

    void SetEventSink(WindowEventSink sink, void* user) override;
    int PumpMessages() override;
    void SetMessageHook(WindowMessageHook hook, void* user) override;
    uintptr_t NativeHandle() const override;
    DesktopInfo Desktop() const override;
    WindowRects Rects() const override;
    void FrameSize(uint32_t style, uint32_t exStyle, int clientWidth, int clientHeight, int& windowWidth,
                   int& windowHeight) const override;
    void SetStyles(uint32_t style, uint32_t exStyle) override;
    void MoveTo(int left, int top, int width, int height) override;
    void SetTopmost(bool topmost) override;
    void Show(int showCommand) override;
    void BringToTop() override;
    void ForceForeground() override;
    void SetPositionLocked(bool locked) override;
    // The program's icon (as its Windows resource id names it); any other id, none.
    void SetIcon(int resourceId) override;
    void ShowCursor(bool show) override;
    void SetNoCursor() override;
    bool CursorInClientArea() const override;
    void RefreshCursor() override;
    void ClipCursor(bool clip, int left, int top, int right, int bottom) override;
    void SetScreenSaverEnabled(bool enabled) override;
    // SDL's text input carries both the typed characters and the input method: it runs
    // while either is wanted.
    void SetImeEnabled(bool enabled) override;
    void SetTypingWanted(bool wanted) override;
    void DestroyClassWindows(std::string_view className) override;
    // Maximise asks the window manager; without one the window takes the work area itself.
    void SystemCommand(uintptr_t command) override;

    SDL_Window* Handle() const { return window_; }

private:
    struct Borders {
        int top = 0, left = 0, bottom = 0, right = 0;
    };
    // The frame round the window now (none without a window manager); notes the frame of a
    // window with a caption.
    Borders FrameBorders() const;
    // The message hook with Windows' numbers; true when it asked to skip the default.
    bool CallHook(uint32_t message, uintptr_t wParam);
    // A size change the user made: the sizing hook corrects it; true when a corrected size
    // was asked for.
    bool UserResized(int width, int height);
    void Translate(const SDL_Event& e);
    void TextInputApply();

    SDL_Window* window_ = nullptr;
    uint32_t windowId_ = 0;
    bool imeEnabled_ = false;
    bool typingWanted_ = false;
    std::string className_;
    std::string openFailure_;
    SizingHook sizing_ = nullptr;
    void* sizingUser_ = nullptr;
    WindowEventRoute events_;
    WindowMessageHook hook_ = nullptr;
    void* hookUser_ = nullptr;
    bool resizable_ = false;
    bool cursorRefresh_ = false;
    bool positionLocked_ = false;
    int lockedX_ = 0, lockedY_ = 0;
    int lastWidth_ = 0, lastHeight_ = 0;        // client size before the latest user resize
    int expectWidth_ = -1, expectHeight_ = -1;  // the size our own correction asked for
    // Maximised by sizing the window (no window manager), and the rectangle to go back to.
    bool maximisedHere_ = false;
    int restoreX_ = 0, restoreY_ = 0, restoreWidth_ = 0, restoreHeight_ = 0;
    // The hook has seen this command already; the window manager's answer need not repeat it.
    uintptr_t commandHooked_ = 0;
    // The frame last seen round the window with its caption; none until one was seen.
    mutable Borders captionFrame_;
};

// Runs the display's timer procedure when its event comes through the window's pump.
bool SdlDisplayTimerEventRun(const SDL_Event& e);

// Starts SDL's video part once (on an X session straight with its X11 driver); false when
// it cannot start or no display is named (DISPLAY, WAYLAND_DISPLAY, SDL_VIDEODRIVER).
bool SdlVideoStart();
bool SdlDisplayNamed();

// The device name of SDL's display `index`: SDL names a display by its monitor's model, so two
// monitors of one model would share a name and the display list would match the second's
// modes to the first; the index keeps each device's name its own.
std::string SdlDisplayDeviceName(int index, const char* sdlName);

// Opens web pages with xdg-open, started apart from the player so it never waits for it.
class XdgShell final : public ShellService {
public:
    bool OpenUrl(std::string_view url) override;
};

class SdlMessageBox final : public MessageBoxService {
public:
    void Show(std::string_view title, std::string_view text, MessageBoxKind kind) override;
    bool AskYesNo(std::string_view title, std::string_view text, uintptr_t owner) override;
};

// The text of the player's own message box, laid out in lines no wider than
// kMessageBoxTextWidth: each glyph's code point, pen x and line. Returns the widest line.
struct MessageBoxGlyph {
    char32_t code;
    int x, line;
};
constexpr int kMessageBoxTextWidth = 560;
int MessageBoxLayout(GlyphFont& font, const std::string& text, std::vector<MessageBoxGlyph>& placed, int& lines);

class PosixClock final : public ClockService {
public:
    uint64_t Counter() override;
    uint64_t CounterFrequency() override { return 1000000000u; }
    uint32_t TickMs() override;
    void SleepMs(uint32_t ms) override;
    void SleepUs(uint32_t us) override;
    // nanosleep ends within a few tens of microseconds of its time (the kernel's default
    // timer slack is 50 us).
    uint32_t SleepSlackUs() const override { return 100; }
};

class PosixThreads final : public ThreadService {
public:
    std::unique_ptr<Lock> CreateLock() override;
    std::unique_ptr<Thread> Spawn(Body body, void* user) override;
    void SuspendSelf() override;
    uint32_t CurrentThreadId() override;
    std::unique_ptr<Event> NewEvent(bool manualReset) override;
};

class PosixPages final : public MemoryPageService {
public:
    size_t PageSize() override;
    void* Reserve(size_t bytes) override;
    bool Commit(void* address, size_t bytes) override;
    bool Decommit(void* address, size_t bytes) override;
    bool Release(void* address, size_t bytes) override;
};

class PosixFileSystem final : public FileSystemService {
public:
    std::unique_ptr<File> Open(std::string_view path, OpenMode mode) override;
    bool Stat(std::string_view path, FileInfo& info) override;
    bool List(std::string_view folder, std::vector<FileInfo>& entries) override;
    bool ListNames(std::string_view folder, std::vector<std::string>& names) override;
    bool CreateDirectory(std::string_view path) override;
    bool RemoveFile(std::string_view path) override;
    bool RemoveDirectory(std::string_view path) override;
    bool Rename(std::string_view from, std::string_view to) override;
    bool Replace(std::string_view from, std::string_view to) override;
    bool CopyOver(std::string_view from, std::string_view to, int& systemError) override;
    int64_t FreeBytes(std::string_view folder) override;
    std::string CurrentDirectory() override;
    bool SetCurrentDirectory(std::string_view path) override;
    std::string ExecutableDirectory() override;
    bool CurrentDirectoryHasDrive() override { return false; }  // it always begins with "/"
};

class SdlClipboard final : public ClipboardService {
public:
    bool GetText(std::u16string& out) override;
    bool GetTextPart(size_t offset, char16_t* buffer, size_t units, size_t* length) override;
    bool ReadText(const std::function<bool(const char16_t*, size_t)>& take) override;
    bool SetText(std::u16string_view text) override;
};

class PosixSystemInfo final : public SystemInfoService {
public:
    bool OsVersion(OsVersionRaw&) override { return false; }
    int LogicalProcessorCount() override;
    // X servers report arbitrary physical DPI; desktop scaling is not read here.
    int DisplayDpi() override { return 96; }
};

class DlLibraries final : public DynamicLibraryService {
public:
    Library Load(std::string_view path) override;
    void* Symbol(Library library, const char* name) override;
    void Unload(Library library) override;
    std::vector<std::string> SystemFolders() override;
};

}  // namespace Platform::Native

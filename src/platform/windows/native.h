#pragma once
// The Windows services over Win32 and GDI. Only this folder includes <windows.h>.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The seam's methods share these names. A source that saw the interface before
// <windows.h> (several joined in one unity batch) must not see them renamed here; the
// seam calls the A and W forms by their own names.
#undef CreateDirectory
#undef RemoveDirectory
#undef SetCurrentDirectory
#undef UnregisterClass

#include <memory>
#include <string>
#include <string_view>

#include "platform/services.h"

namespace Platform::Native {

// UTF-8 inside, UTF-16 at the API; "/" becomes "\\" in paths.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
std::wstring WidenPath(std::string_view utf8);
// A path for a file call of the system: false, with no copy made, for one longer than any the
// system opens, or when the memory for the copy cannot be had.
bool WidenPathFor(std::string_view utf8, std::wstring& wide) noexcept;

class TextServices;

class Win32Window final : public WindowService {
public:
    ~Win32Window() override;
    bool Open(const WindowDesc& desc) override;
    void Close() override;
    bool IsOpen() const override { return hwnd_ != nullptr; }
    void SetTitle(std::string_view utf8) override;
    void PollEvents(std::vector<WindowEvent>& out) override;
    bool Present(const PixelBuffer& buffer) override;
    void PaintAreaFill(int x, int y, int width, int height) override;
    void GetClientSize(int& width, int& height) const override;
    bool ClassInUse(std::string_view className) override;

    void SetEventSink(WindowEventSink sink, void* user) override;
    int PumpMessages() override;
    void SetMessageHook(WindowMessageHook hook, void* user) override;
    void SetDialogWindow(uintptr_t dialog) override;
    uintptr_t NativeHandle() const override;
    DesktopInfo Desktop() const override;
    WindowRects Rects() const override;
    void FrameSize(uint32_t style, uint32_t exStyle, int clientWidth, int clientHeight, int& windowWidth,
                   int& windowHeight) const override;
    void SetStyles(uint32_t style, uint32_t exStyle) override;
    void FrameChanged() override;
    void MoveTo(int left, int top, int width, int height) override;
    void SetTopmost(bool topmost) override;
    void Show(int showCommand) override;
    void BringToTop() override;
    void ForceForeground() override;
    void SetPositionLocked(bool locked) override;
    void SetMenuBand(int rows) override;
    void SetIcon(int resourceId) override;
    void ShowCursor(bool show) override;
    void SetNoCursor() override;
    bool CursorInClientArea() const override;
    void RefreshCursor() override;
    void ClipCursor(bool clip, int left, int top, int right, int bottom) override;
    void SetScreenSaverEnabled(bool enabled) override;
    void SetImeEnabled(bool enabled) override;
    bool ImeCompositionCancel() override;
    bool ImeIsOpen() override;
    void ImeCandidatePageSet(int pageSize, int pageStart) override;
    void ImeReopen() override;
    void SetReconversionSource(const ReconversionSource& source) override { reconversion_ = source; }
    bool TextServicesStart() override;
    void TextServicesEnd() override;
    void RegisterTouch() override;
    void SetDesktopComposition(bool enabled) override;
    void UnregisterClass(std::string_view className) override;
    void DestroyClassWindows(std::string_view className) override;

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    bool Sizing(WPARAM edge, RECT& proposed);
    LRESULT Touch(WPARAM wParam, LPARAM lParam);
    // The input method's composition and candidate list, read from the window's input context.
    void ImeComposition(LPARAM parts);
    LRESULT ImeCandidates();
    void ImeOpenStatus();
    // Takes the waiting messages for about 2 ms, or until the pump stops, so that the input
    // method settles before its open status is read.
    void ImeSettle();
    // One pass over the waiting messages; the number taken.
    int TakeMessages();
    // A reconversion request with the active field's text; false when no field is active.
    bool ImeReconvert(LPARAM lParam, LRESULT& result);

    HWND hwnd_ = nullptr;
    HWND dialog_ = nullptr;
    SizingHook sizing_ = nullptr;
    void* sizingUser_ = nullptr;
    WindowEventRoute events_;
    WindowMessageHook hook_ = nullptr;
    void* hookUser_ = nullptr;
    wchar_t highSurrogate_ = 0;
    bool creating_ = false;
    bool positionLocked_ = false;
    int menuBand_ = 0;
    bool quitPending_ = false;     // our WM_DESTROY posted a quit nobody has taken yet
    HANDLE imeContext_ = nullptr;  // the input context last taken away from the window
    bool imeSettling_ = false;     // a notice of the open status arriving meanwhile is left alone
    ReconversionSource reconversion_;
    std::unique_ptr<TextServices> textServices_;  // while running, IMM's candidate messages are ignored
};

class Win32Shell final : public ShellService {
public:
    bool OpenUrl(std::string_view url) override;
};

// The MessageBox flags of a kind of box: buttons, icon and modality.
UINT MessageBoxFlagsOf(MessageBoxKind kind);

class Win32MessageBox final : public MessageBoxService {
public:
    void Show(std::string_view title, std::string_view text, MessageBoxKind kind) override;
    bool AskYesNo(std::string_view title, std::string_view text, uintptr_t owner) override;
};

class Win32Clock final : public ClockService {
public:
    uint64_t Counter() override;
    uint64_t CounterFrequency() override;
    uint32_t TickMs() override;
    void SleepMs(uint32_t ms) override;
    uint32_t TimerPeriodBegin() override;
    void TimerPeriodEnd() override;

private:
    uint32_t period_ = 0;
};

class Win32Threads final : public ThreadService {
public:
    std::unique_ptr<Lock> CreateLock() override;
    std::unique_ptr<Thread> Spawn(Body body, void* user) override;
    void SuspendSelf() override;
    uint32_t CurrentThreadId() override;
    std::unique_ptr<Event> NewEvent(bool manualReset) override;
};

class Win32Pages final : public MemoryPageService {
public:
    size_t PageSize() override;
    void* Reserve(size_t bytes) override;
    bool Commit(void* address, size_t bytes) override;
    bool Decommit(void* address, size_t bytes) override;
    bool Release(void* address, size_t bytes) override;
};

class Win32FileSystem final : public FileSystemService {
public:
    std::unique_ptr<File> Open(std::string_view path, OpenMode mode) override;
    bool Stat(std::string_view path, FileInfo& info) override;
    bool List(std::string_view folder, std::vector<FileInfo>& entries) override;
    bool Find(std::string_view folder, std::string_view pattern, std::vector<FileInfo>& matches) override;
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
    // Windows compares names without regard to case already.
    std::string MatchCase(std::string_view path) override {
        return std::string(path);  // alloc-ok: the layer asks for it inside TryGrow
    }
};

class Win32Clipboard final : public ClipboardService {
public:
    ~Win32Clipboard() override;
    bool GetText(std::u16string& out) override;
    bool GetTextPart(size_t offset, char16_t* buffer, size_t units, size_t* length) override;
    bool ReadText(const std::function<bool(const char16_t*, size_t)>& take) override;
    bool SetText(std::u16string_view text) override;

private:
    HWND Owner();
    HWND owner_ = nullptr;  // a message-only window: setting the data needs an owner
};

class Win32SystemInfo final : public SystemInfoService {
public:
    bool OsVersion(OsVersionRaw& out) override;
    int LogicalProcessorCount() override;
    int DisplayDpi() override;
    void ReleaseSystemFunctions() override;
    void DebuggerOutput(const char16_t* text) override;
};

class Win32Libraries final : public DynamicLibraryService {
public:
    Library Load(std::string_view path) override;
    void* Symbol(Library library, const char* name) override;
    void Unload(Library library) override;
    std::vector<std::string> SystemFolders() override;
};

}  // namespace Platform::Native

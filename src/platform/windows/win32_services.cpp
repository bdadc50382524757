#include <cwchar>
#include <new>

#include "platform/command_line.h"
#include "platform/windows/native.h"
#include "platform/windows/wic_image_decoder.h"
#include "platform/windows/win32_code_pages.h"
#include "platform/windows/win32_com.h"
#include "platform/windows/win_api_table.h"

namespace Platform::Native {

// ---- text

// Callers with text of their own making (names, titles, short settings) convert with these;
// a path from the game goes through WidenPathFor.
// alloc-ok-file: the file service's own copies and lists are caught below; what stays is text of a known bound or of
// the system's making (a window's title, the system's folders, the command line)

std::wstring Widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    auto& api = WinApi();
    const int n = api.MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) api.MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
    return wide;
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, utf16.data(), int(utf16.size()), narrow.data(), n, nullptr, nullptr);
    return narrow;
}

std::wstring WidenPath(std::string_view utf8) {
    std::wstring wide = Widen(utf8);
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    return wide;
}

namespace {

// The system opens no path of more units than this, and a byte of UTF-8 is at most one unit.
constexpr size_t kLongestPathBytes = size_t(32767) * 3;

}  // namespace

bool WidenPathFor(std::string_view utf8, std::wstring& wide) noexcept {
    // A longer path cannot name a file: refused before its copy is asked for.
    if (utf8.size() > kLongestPathBytes) return false;
    try {
        wide = WidenPath(utf8);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

namespace {

class Win32File final : public File {
public:
    explicit Win32File(HANDLE handle) : handle_(handle) {}
    ~Win32File() override { WinApi().CloseHandle(handle_); }

    int64_t Read(void* buffer, int64_t bytes) override {
        if (bytes < 0) return -1;
        int64_t done = 0;
        while (done < bytes) {
            const DWORD chunk = DWORD(bytes - done > 0x40000000 ? 0x40000000 : bytes - done);
            DWORD got = 0;
            if (!WinApi().ReadFile(handle_, static_cast<char*>(buffer) + done, chunk, &got, nullptr)) return -1;
            if (got == 0) break;
            done += got;
        }
        return done;
    }
    // An offset in the OVERLAPPED record of a synchronous handle: the system orders the
    // reads of several threads and each reads at its own offset.
    int64_t ReadAt(void* buffer, int64_t bytes, int64_t offset) override {
        if (bytes < 0 || offset < 0) return -1;
        int64_t done = 0;
        while (done < bytes) {
            const DWORD chunk = DWORD(bytes - done > 0x40000000 ? 0x40000000 : bytes - done);
            OVERLAPPED at{};
            at.Offset = DWORD(uint64_t(offset + done));
            at.OffsetHigh = DWORD(uint64_t(offset + done) >> 32);
            DWORD got = 0;
            if (!WinApi().ReadFile(handle_, static_cast<char*>(buffer) + done, chunk, &got, &at))
                return WinApi().GetLastError() == ERROR_HANDLE_EOF ? done : -1;
            if (got == 0) break;
            done += got;
        }
        return done;
    }
    int64_t Write(const void* buffer, int64_t bytes) override {
        if (bytes < 0) return -1;
        int64_t done = 0;
        while (done < bytes) {
            const DWORD chunk = DWORD(bytes - done > 0x40000000 ? 0x40000000 : bytes - done);
            DWORD put = 0;
            if (!WinApi().WriteFile(handle_, static_cast<const char*>(buffer) + done, chunk, &put, nullptr) || put == 0)
                return -1;
            done += put;
        }
        return done;
    }
    int64_t Seek(int64_t offset, SeekFrom from) override {
        LARGE_INTEGER distance, position;
        distance.QuadPart = offset;
        const DWORD method = from == SeekFrom::Begin ? FILE_BEGIN : from == SeekFrom::Current ? FILE_CURRENT : FILE_END;
        if (!SetFilePointerEx(handle_, distance, &position, method)) return -1;
        return position.QuadPart;
    }
    int64_t Tell() override { return Seek(0, SeekFrom::Current); }
    int64_t Size() override {
        LARGE_INTEGER size;
        return GetFileSizeEx(handle_, &size) ? size.QuadPart : -1;
    }
    bool Flush() override { return FlushFileBuffers(handle_) != 0; }

private:
    HANDLE handle_;
};

int64_t UnixSeconds(const FILETIME& time) {
    const uint64_t ticks = uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    return int64_t(ticks / 10000000u) - 11644473600LL;
}

void FillInfo(const WIN32_FIND_DATAW& data, FileInfo& info) {
    info.name = Narrow(data.cFileName);
    info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.size = info.isDirectory ? 0 : int64_t(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    info.modifiedUnixSeconds = UnixSeconds(data.ftLastWriteTime);
}

}  // namespace

// ---- clock

uint64_t Win32Clock::Counter() {
    LARGE_INTEGER counter;
    WinApi().QueryPerformanceCounter(&counter);
    return uint64_t(counter.QuadPart);
}

uint64_t Win32Clock::CounterFrequency() {
    LARGE_INTEGER frequency;
    WinApi().QueryPerformanceFrequency(&frequency);
    return uint64_t(frequency.QuadPart);
}

uint32_t Win32Clock::TickMs() {
    // The multimedia timer follows the period set below; the tick count keeps 15.6 ms steps.
    WIN_API_TABLE& api = WinApi();
    return api.timeGetTime ? api.timeGetTime() : api.GetTickCount();
}

void Win32Clock::SleepMs(uint32_t ms) {
    WinApi().Sleep(ms);
}

uint32_t Win32Clock::TimerPeriodBegin() {
    WIN_API_TABLE& api = WinApi();
    TIMECAPS caps{};
    if (!api.timeGetDevCaps || !api.timeBeginPeriod || api.timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR)
        return 0;
    period_ = caps.wPeriodMin;
    api.timeBeginPeriod(period_);
    return period_;
}

void Win32Clock::TimerPeriodEnd() {
    WIN_API_TABLE& api = WinApi();
    if (period_ != 0 && api.timeEndPeriod) api.timeEndPeriod(period_);
}

// ---- pages

size_t Win32Pages::PageSize() {
    SYSTEM_INFO info;
    WinApi().GetSystemInfo(&info);
    return info.dwPageSize;
}

void* Win32Pages::Reserve(size_t bytes) {
    return WinApi().VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

bool Win32Pages::Commit(void* address, size_t bytes) {
    return WinApi().VirtualAlloc(address, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

bool Win32Pages::Decommit(void* address, size_t bytes) {
    return WinApi().VirtualFree(address, bytes, MEM_DECOMMIT) != 0;
}

bool Win32Pages::Release(void* address, size_t) {
    return WinApi().VirtualFree(address, 0, MEM_RELEASE) != 0;
}

// ---- files

std::unique_ptr<File> Win32FileSystem::Open(std::string_view path, OpenMode mode) {
    // A file being read may be read by others but not changed under the reader (another
    // program writing into an archive the game holds open); a file being written is the
    // writer's alone.
    DWORD access = 0, disposition = 0, share = 0;
    switch (mode) {
        case OpenMode::Read: access = GENERIC_READ, disposition = OPEN_EXISTING, share = FILE_SHARE_READ; break;
        case OpenMode::Write: access = GENERIC_WRITE, disposition = CREATE_ALWAYS; break;
        case OpenMode::ReadWrite: access = GENERIC_READ | GENERIC_WRITE, disposition = OPEN_EXISTING; break;
        case OpenMode::Append: access = FILE_APPEND_DATA, disposition = OPEN_ALWAYS; break;
    }
    std::wstring wide;
    if (!WidenPathFor(path, wide)) return nullptr;
    HANDLE handle = WinCreateFile(wide.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Windows refuses to replace a hidden or system file with a plain one. A written file is a
    // new plain file (as if the old one had been deleted first), so the marks go before the
    // write, and come back only when the write cannot be opened, leaving the old file as it was.
    if (handle == INVALID_HANDLE_VALUE && mode == OpenMode::Write && WinApi().GetLastError() == ERROR_ACCESS_DENIED) {
        const DWORD old = GetFileAttributesW(wide.c_str());
        const DWORD marks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
        if (old != INVALID_FILE_ATTRIBUTES && !(old & FILE_ATTRIBUTE_DIRECTORY) && (old & marks) &&
            SetFileAttributesW(wide.c_str(), (old & ~marks) ? (old & ~marks) : FILE_ATTRIBUTE_NORMAL)) {
            handle = WinCreateFile(wide.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE) SetFileAttributesW(wide.c_str(), old);
        }
    }
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    std::unique_ptr<File> file(new (std::nothrow) Win32File(handle));
    if (!file) WinApi().CloseHandle(handle);
    return file;
}

int64_t Win32FileSystem::FreeBytes(std::string_view folder) {
    std::wstring wide;
    if (!WidenPathFor(folder, wide)) return -1;
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return -1;
    return available.QuadPart > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(available.QuadPart);
}

bool Win32FileSystem::Stat(std::string_view path, FileInfo& info) {
    std::wstring wide;
    if (!WidenPathFor(path, wide)) return false;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return false;
    const size_t slash = path.find_last_of("/\\");
    try {
        info.name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    info.isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.size = info.isDirectory ? 0 : int64_t(uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
    info.modifiedUnixSeconds = UnixSeconds(data.ftLastWriteTime);
    return true;
}

// The entries of a folder are as many as it holds: a list that cannot be had fails the call.
bool Win32FileSystem::List(std::string_view folder, std::vector<FileInfo>& entries) {
    std::wstring pattern;
    if (!WidenPathFor(folder, pattern)) return false;
    HANDLE find = INVALID_HANDLE_VALUE;
    try {
        if (pattern.empty()) pattern = L".";
        if (pattern.back() != L'\\') pattern += L'\\';
        pattern += L'*';
        WIN32_FIND_DATAW data;
        find = WinFindFirstFile(pattern.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return WinApi().GetLastError() == ERROR_FILE_NOT_FOUND;
        do {
            const std::wstring_view name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            FileInfo info;
            FillInfo(data, info);
            entries.push_back(std::move(info));
        } while (WinFindNextFile(find, &data));
    } catch (const std::bad_alloc&) {
        if (find != INVALID_HANDLE_VALUE) WinApi().FindClose(find);
        return false;
    }
    WinApi().FindClose(find);
    return true;
}

bool Win32FileSystem::Find(std::string_view folder, std::string_view pattern, std::vector<FileInfo>& matches) {
    std::wstring path, name;
    if (!WidenPathFor(folder, path) || !WidenPathFor(pattern, name)) return false;
    HANDLE find = INVALID_HANDLE_VALUE;
    try {
        if (!path.empty() && path.back() != L'\\') path += L'\\';
        path += name;
        WIN32_FIND_DATAW data;
        find = WinFindFirstFile(path.c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return false;
        do {
            FileInfo info;
            FillInfo(data, info);
            matches.push_back(std::move(info));
        } while (WinFindNextFile(find, &data));
    } catch (const std::bad_alloc&) {
        if (find != INVALID_HANDLE_VALUE) WinApi().FindClose(find);
        return false;
    }
    WinApi().FindClose(find);
    return true;
}

bool Win32FileSystem::CreateDirectory(std::string_view path) {
    std::wstring wide;
    return WidenPathFor(path, wide) && CreateDirectoryW(wide.c_str(), nullptr) != 0;
}

bool Win32FileSystem::RemoveFile(std::string_view path) {
    std::wstring wide;
    return WidenPathFor(path, wide) && WinDeleteFile(wide.c_str()) != 0;
}

bool Win32FileSystem::RemoveDirectory(std::string_view path) {
    std::wstring wide;
    return WidenPathFor(path, wide) && RemoveDirectoryW(wide.c_str()) != 0;
}

bool Win32FileSystem::Rename(std::string_view from, std::string_view to) {
    std::wstring wideFrom, wideTo;
    return WidenPathFor(from, wideFrom) && WidenPathFor(to, wideTo) && MoveFileW(wideFrom.c_str(), wideTo.c_str()) != 0;
}

bool Win32FileSystem::Replace(std::string_view from, std::string_view to) {
    std::wstring wideFrom, wideTo;
    return WidenPathFor(from, wideFrom) && WidenPathFor(to, wideTo) &&
           MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool Win32FileSystem::CopyOver(std::string_view from, std::string_view to, int& systemError) {
    std::wstring wideFrom, wideTo;
    if (!WidenPathFor(from, wideFrom) || !WidenPathFor(to, wideTo)) {
        systemError = from.size() > kLongestPathBytes || to.size() > kLongestPathBytes ? ERROR_FILENAME_EXCED_RANGE
                                                                                       : ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    // The system's copy refuses a file copied onto itself (it is in use), leaving it whole.
    const bool copied = CopyFileW(wideFrom.c_str(), wideTo.c_str(), FALSE) != 0;
    systemError = copied ? 0 : int(GetLastError());
    return copied;
}

std::string Win32FileSystem::CurrentDirectory() {
    // The narrow path counts differently (twice its bytes): the text ends at its terminator.
    const DWORD n = WinGetCurrentDirectory(0, nullptr);
    if (n == 0) return {};
    std::wstring buffer(size_t(n) + 1, L'\0');
    if (WinGetCurrentDirectory(DWORD(buffer.size()), buffer.data()) == 0) return {};
    buffer.resize(std::wcslen(buffer.c_str()));
    return Narrow(buffer);
}

bool Win32FileSystem::SetCurrentDirectory(std::string_view path) {
    std::wstring wide;
    return WidenPathFor(path, wide) && WinSetCurrentDirectory(wide.c_str()) != 0;
}

}  // namespace Platform::Native

namespace Platform {

std::string SystemTemporaryDirectory() {
    // Room for 1536 units; a longer folder, like a failed call, is no folder at all (never
    // the current one, where a temporary copy would land in the game's folder).
    std::wstring buffer(kTemporaryDirectoryUnits, L'\0');
    // The narrow path returns bytes, not units: the text ends at its terminator.
    const DWORD n = Native::WinGetTempPath(DWORD(buffer.size()), buffer.data());
    if (n == 0 || n >= buffer.size()) return {};
    buffer.resize(std::wcslen(buffer.c_str()));
    while (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
    return Native::Narrow(buffer);
}

}  // namespace Platform

namespace Platform::Native {

std::string Win32FileSystem::ExecutableDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) return CurrentDirectory();
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    const size_t slash = buffer.find_last_of(L"\\/");
    return Narrow(slash == std::wstring::npos ? buffer : buffer.substr(0, slash));
}

// ---- libraries

DynamicLibraryService::Library Win32Libraries::Load(std::string_view path) {
    std::wstring wide;
    return WidenPathFor(path, wide) ? reinterpret_cast<Library>(LoadLibraryW(wide.c_str())) : nullptr;
}

void* Win32Libraries::Symbol(Library library, const char* name) {
    return library ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name)) : nullptr;
}

void Win32Libraries::Unload(Library library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

std::vector<std::string> Win32Libraries::SystemFolders() {
    // The system folder (a 32-bit program on 64-bit Windows is sent to SysWOW64 when it opens
    // a file there), the 16-bit system folder, then the Windows folder, as the system's own
    // search takes them.
    std::vector<std::string> folders;
    wchar_t buffer[MAX_PATH];
    UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    if (n > 0 && n < MAX_PATH) folders.push_back(Narrow(std::wstring_view(buffer, n)));
    n = GetWindowsDirectoryW(buffer, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        const std::string windows = Narrow(std::wstring_view(buffer, n));
        const bool slash = !windows.empty() && windows.back() == '\\';
        folders.push_back(windows + (slash ? "System" : "\\System"));
        folders.push_back(windows);
    }
    return folders;
}

}  // namespace Platform::Native

namespace Platform {

Services NativeServices() {
    static Native::Win32Com com;
    static Native::Win32Window window;
    static Native::Win32Clock clock;
    static Native::Win32Threads threads;
    static Native::Win32Pages pages;
    static Native::Win32FileSystem files;
    static Native::Win32Libraries libraries;
    static Native::Win32MessageBox messageBox;
    static Native::Win32CodePages codePages;
    static Native::Win32Clipboard clipboard;
    static Native::Win32SystemInfo systemInfo;
    static Native::WicImageDecoder imageDecoder;
    static Native::Win32Shell shell;
    return Services{&window,        &clock,        &threads,      &pages,        &files,
                    &libraries,     &messageBox,   &codePages,    &com,          &clipboard,
                    &systemInfo,    NativeAudio(), &imageDecoder, NativeInput(), NativeDisplay(),
                    NativeGlyphs(), &shell,        NativeHttp()};
}

}  // namespace Platform

namespace Platform {

// The wide command line keeps what the ANSI arguments lose (Japanese folder names on a
// Western system); the program's name is skipped as Windows itself skips it.
std::string ProcessCommandLine(int, char**) {
    const wchar_t* line = GetCommandLineW();
    if (!line) return {};
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"') ++line;
        if (*line) ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t') ++line;
    }
    while (*line == L' ' || *line == L'\t') ++line;
    return Native::Narrow(line);
}

bool StartProgramAgain(const std::string& commandLine) {
    wchar_t exe[MAX_PATH + 1] = {};
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    const std::wstring parameters = Native::Widen(commandLine);
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, nullptr, exe, parameters.c_str(), L"", SW_SHOWNORMAL));
    return result > 32;
}

}  // namespace Platform

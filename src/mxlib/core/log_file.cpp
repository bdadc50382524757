// The log file: its state, the core line writer, and creating and appending "Log.txt".
//
// The log's own buffers come from the C++ heap, never from the layer's heap: the memory
// front end and the heap checks write to the log while holding their locks, so a writer
// that allocated from the layer's heap under the log lock could deadlock against them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>

#include "mxlib/core/clock.h"
#include "mxlib/core/lock.h"
#include "mxlib/core/log.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/formatted_output.h"
#include "platform/services.h"

// alloc-ok-file: the log's path, built in its 1,536-unit field, and the system's current folder

namespace MxLib {

namespace {

struct LOG_STATE {
    std::atomic<int> open{0};
    std::atomic<int> disabled{0};
    int startTime = 0;
    char16_t directory[kLogDirectoryBytes / 2] = {};
    char16_t fileName[kLogFileNameBytes / 2] = {};
    std::atomic<int> indent{0};
    int lineOpen = 0;
    TRACED_LOCK lock;
    int utf8Output = 0;
    // This run's file exists: opening again after a close appends to it instead of
    // deleting the whole run's log.
    std::atomic<int> created{0};
};

LOG_STATE g_log;
// Serialises opening and closing, so two first lines on two threads make one file and one lock.
std::mutex g_openGuard;

constexpr int kStackLineUnits = 1024;
constexpr int kStackUtf8Bytes = 8 * 1024 + 8;

Platform::FileSystemService& Files() {
    if (auto* files = Platform::Installed().files) return *files;
    static Platform::FileSystemService* native = Platform::NativeServices().files;
    return *native;
}

Platform::SystemInfoService* SystemInfo() {
    if (auto* info = Platform::Installed().systemInfo) return info;
    static Platform::SystemInfoService* native = Platform::NativeServices().systemInfo;
    return native;
}

int64_t WideLength(const char16_t* text) {
    return int64_t(std::char_traits<char16_t>::length(text));
}

// A log path in UTF-8: a UTF-16 unit of the directory field takes at most three bytes.
struct Utf8LogPath {
    char text[kLogDirectoryBytes / 2 * 3 + 1];
};

// A UTF-16 path as the UTF-8 the platform takes, in the caller's buffer: a log line never
// waits on the allocator for its path. Empty when it cannot be converted or does not fit.
std::string_view PathToUtf8(const char16_t* path, Utf8LogPath& out) {
    out.text[0] = 0;
    if (!path || path[0] == 0) return {};
    const int bytes = ConvertString(path, -1, CP_UTF16LE, nullptr, 0, CP_UTF8);
    if (bytes <= 1 || bytes > int(sizeof out.text)) return {};
    ConvertString(path, -1, CP_UTF16LE, out.text, bytes, CP_UTF8);
    return std::string_view(out.text, std::char_traits<char>::length(out.text));
}

// The current directory into the directory field, whole or not at all.
void TakeCurrentDirectory() {
    g_log.directory[0] = 0;
    std::string current;
    try {
        current = Files().CurrentDirectory();
    } catch (const std::bad_alloc&) {
        return;  // no directory: no path, and no line
    }
    if (current.empty()) return;
    const int need = ConvertString(current.c_str(), -1, CP_UTF8, nullptr, 0, CP_UTF16LE);
    if (need <= 2 || need > int(sizeof g_log.directory)) return;
    ConvertString(current.c_str(), -1, CP_UTF8, g_log.directory, int(sizeof g_log.directory), CP_UTF16LE);
}

}  // namespace

void LogFilePathBuild(char16_t* buffer, int bufferBytes) {
    if (!buffer || bufferBytes < 2) return;
    const int capacity = bufferBytes / 2;  // units, with the terminator
    buffer[0] = 0;
    if (g_log.directory[0] == 0) TakeCurrentDirectory();
    if (g_log.directory[0] == 0) return;  // no directory: no path rather than a path at the root
    const int64_t directoryLength = WideLength(g_log.directory);
    const int64_t nameLength = WideLength(g_log.fileName);
    const char16_t last = g_log.directory[directoryLength - 1];
    const int separator = last == u'\\' || last == u'/' ? 0 : 1;
    // A cut path would name another file.
    if (directoryLength + separator + nameLength + 1 > capacity) return;
    int64_t n = 0;
    for (int64_t i = 0; i < directoryLength; ++i) buffer[n++] = g_log.directory[i];
    if (separator) buffer[n++] = u'\\';
    for (int64_t i = 0; i < nameLength; ++i) buffer[n++] = g_log.fileName[i];
    buffer[n] = 0;
}

int LogFileCreateWin(const char16_t* path) {
    g_log.utf8Output = 1;
    Utf8LogPath buffer;
    const std::string_view file = PathToUtf8(path, buffer);
    if (file.empty()) return -1;
    try {
        Files().RemoveFile(file);
        auto out = Files().Open(file, Platform::OpenMode::Write);
        if (!out) return -1;
        static const unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
        return out->Write(kByteOrderMark, 3) == 3 ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int LogFileAppendWin(const char16_t* path, const char16_t* text) {
    Utf8LogPath buffer;
    const std::string_view file = PathToUtf8(path, buffer);
    if (file.empty()) return -1;
    try {
        auto out = Files().Open(file, Platform::OpenMode::Append);  // writes go to the end
        if (!out) return 0;  // a line that cannot be written is skipped, as a success
        if (!text) text = u"";
        const int64_t units = WideLength(text);
        bool wrote = true;
        if (!g_log.utf8Output) {
            const int64_t bytes = units * 2;
            wrote = units == 0 || out->Write(text, bytes) == bytes;
        } else {
            const int64_t size = units * 8 + 8;
            if (size > 0x7FFFFFFF) return -1;
            char stackArea[kStackUtf8Bytes];
            std::unique_ptr<char[]> allocated;
            char* area = stackArea;
            if (size > kStackUtf8Bytes) {
                allocated.reset(new (std::nothrow) char[size_t(size)]);
                if (!allocated) return -1;
                area = allocated.get();
            }
            const int written = units == 0 ? 1 : ConvertString(text, -1, CP_UTF16LE, area, int(size), CP_UTF8);
            const int64_t bytes = written > 0 ? written - 1 : 0;  // without the terminator
            wrote = bytes == 0 || out->Write(area, bytes) == bytes;
        }
        // Each line also goes to an attached debugger, so a run can be followed live.
        if (auto* info = SystemInfo()) info->DebuggerOutput(text);
        return wrote ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return -1;  // the line is skipped: the log never throws into its callers
    }
}

int LogFileOpen() {
    std::lock_guard guard(g_openGuard);
    if (g_log.open.load() || g_log.disabled.load()) return 0;
    // The lock lives on after a close: a writer on another thread may still be waiting on it.
    if (!g_log.lock.section) {
        LockInit(&g_log.lock);
        if (!g_log.lock.section) return -1;
    }
    LockScope lock(&g_log.lock, "MxLog", 205);
    const char16_t name[] = u"Log.txt";
    for (size_t i = 0; i < sizeof name / sizeof name[0]; ++i) g_log.fileName[i] = name[i];
    char16_t path[kLogDirectoryBytes / 2];
    LogFilePathBuild(path, int(sizeof path));
    if (!g_log.created.load()) {
        if (LogFileCreateWin(path) < 0) return -1;
        g_log.created = 1;
        g_log.startTime = ClockMs();
        g_log.lineOpen = 0;
    }
    g_log.indent = 0;
    g_log.open = 1;
    return 0;
}

int LogFileClose() {
    std::lock_guard guard(g_openGuard);
    g_log.open = 0;
    return 0;
}

int LogWriteLine(int errorCode, const char16_t* text) {
    if (!text) text = u"";
    const int result = errorCode != 0 ? -1 : 0;
    if (errorCode != 0) LastErrorSet(errorCode, text);
    if (g_log.disabled.load()) return result;
    if (!g_log.open.load() && LogFileOpen() < 0) return -1;
    // Switched off between the two checks: nothing was made to write into.
    if (!g_log.created.load()) return result;

    LockScope lock(&g_log.lock, "MxLog", 205);
    const int64_t length = WideLength(text);
    const int indent = g_log.indent.load();
    const int64_t need = int64_t(indent) + (length + 8) * 2;  // every line feed may double
    char16_t stackLine[kStackLineUnits];
    std::unique_ptr<char16_t[]> allocated;
    char16_t* line = stackLine;
    if (need > kStackLineUnits - 1) {
        allocated.reset(new (std::nothrow) char16_t[size_t(need)]);
        if (!allocated) return -1;
        line = allocated.get();
    }

    int64_t n = 0;
    if (!g_log.lineOpen) {
        n = CpSnprintf(CP_UTF16LE, 1, DefaultNarrowCodePage(), CP_UTF16LE, line, 16, u"%d:",
                       ClockMs() - g_log.startTime);
        if (n < 0) n = 0;
        for (int i = 0; i < indent; ++i) line[n++] = u'\t';
    }
    // Bare line feeds become CR LF, up to the first line feed that already has its CR.
    bool fixing = true;
    for (int64_t i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (fixing && c == u'\n') {
            if (i == 0 || text[i - 1] != u'\r')
                line[n++] = u'\r';
            else
                fixing = false;
        }
        line[n++] = c;
    }
    line[n] = 0;
    if (n > 0) g_log.lineOpen = line[n - 1] != u'\n' ? 1 : 0;

    char16_t path[kLogDirectoryBytes / 2];
    LogFilePathBuild(path, int(sizeof path));
    // A line that cannot be written is skipped: the log never makes its callers fail.
    LogFileAppendWin(path, line);
    return result;
}

int LogEnable(int flag) {
    g_log.disabled = flag == 0 ? 1 : 0;
    return 0;
}

int LogIndentIn() {
    ++g_log.indent;
    return 0;
}

int LogIndentOut() {
    int level = g_log.indent.load();
    while (level > 0 && !g_log.indent.compare_exchange_weak(level, level - 1)) {
    }
    return 0;
}

void LogStateReset() {
    std::lock_guard guard(g_openGuard);
    if (g_log.lock.section) LockDelete(&g_log.lock);
    g_log.open = 0;
    g_log.disabled = 0;
    g_log.startTime = 0;
    g_log.directory[0] = 0;
    g_log.fileName[0] = 0;
    g_log.indent = 0;
    g_log.lineOpen = 0;
    g_log.utf8Output = 0;
    g_log.created = 0;
}

}  // namespace MxLib

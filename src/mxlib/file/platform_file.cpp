#include "mxlib/file/platform_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "mxlib/core/clock.h"
#include "mxlib/core/container_growth.h"
#include "mxlib/core/log.h"
#include "mxlib/core/system_services.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/file_path.h"
#include "platform/file_system.h"
#include "platform/services.h"

namespace MxLib {

// The access thread of a file opened for read-ahead or asynchronous reads: it performs the
// file's reads and seeks, one command at a time, and fills a 128 KB read-ahead buffer after
// 100 ms without a request. The caller fills the command fields only while the done event
// is set and the thread reads them only after the request event, so the two events order
// every access to them.
struct ACCESS_THREAD {
    enum Command { kOpen = 0, kRead = 2, kSeek = 3, kEnd = 4 };
    static constexpr size_t kBufferBytes = 0x20000;
    static constexpr uint32_t kReadAheadIdleMs = 100;

    std::unique_ptr<Platform::Event> request;  // manual reset, set when a command waits
    std::unique_ptr<Platform::Event> done;     // manual reset, set while idle
    std::unique_ptr<Platform::Thread> thread;
    bool openFailed = false;
    int command = kOpen;
    std::string path;
    uint8_t* destination = nullptr;
    uint64_t readPosition = 0;
    uint64_t left = 0;
    uint64_t seekTarget = 0;
    // Owned by the thread.
    std::unique_ptr<Platform::File> file;
    std::vector<uint8_t> buffer;  // empty without read-ahead
    uint64_t bufferStart = 0;
    uint64_t buffered = 0;

    static void Body(void* self) { static_cast<ACCESS_THREAD*>(self)->Main(); }
    void Main();
    // Every command first waits for the one before it.
    void Issue(int cmd) {
        done->Wait();
        command = cmd;
        done->Reset();
        request->Set();
    }
    void ReadAhead();
};

struct PLATFORM_FILE {
    std::atomic<int32_t> owners{1};
    int32_t eof = 0;
    uint64_t position = 0;
    uint64_t size = 0;
    int32_t asynchronous = 0;
    std::unique_ptr<Platform::File> file;   // direct mode
    std::unique_ptr<ACCESS_THREAD> access;  // threaded mode
};

namespace {

struct DIRECT_FIND {
    std::vector<Platform::FileInfo> matches;
    size_t next = 0;
};

PLATFORM_FILE* FileOf(STREAM_HANDLE stream) {
    return reinterpret_cast<PLATFORM_FILE*>(stream);
}

// What a copy of a path may fail for: nothing for a short path, which always converts.
size_t LongPathBytes(const std::string& path) {
    return path.size() > kPathStackUnits ? path.size() : 0;
}

// Windows names are case-insensitive: on a file system that is not, the same names must
// still reach the file, so a failed open retries with the case found on disk.
std::unique_ptr<Platform::File> OpenExisting(const std::string& path, Platform::OpenMode mode) {
    auto& files = Platform::Files();
    auto file = files.Open(path, mode);
    if (!file) {
        std::string matched;
        const auto match = [&] { matched = files.MatchCase(path); };  // alloc-ok: in TryGrow
        if (!TryGrow(LongPathBytes(path), match)) return nullptr;
        if (matched != path) file = files.Open(matched, mode);
    }
    return file;
}

// The lowest of the seam's priority levels: reading ahead never competes with the game.
constexpr int kAccessThreadPriority = 0;

}  // namespace

void ACCESS_THREAD::ReadAhead() {
    if (!file || buffered >= kBufferBytes) return;
    if (file->Seek(int64_t(bufferStart + buffered), Platform::SeekFrom::Begin) < 0) return;
    const int64_t got = file->Read(buffer.data() + buffered, int64_t(kBufferBytes - buffered));
    if (got > 0) buffered += uint64_t(got);
}

void ACCESS_THREAD::Main() {
    for (;;) {
        if (buffer.empty()) {
            request->Wait();
        } else if (!request->WaitMs(kReadAheadIdleMs)) {
            ReadAhead();
            continue;
        }
        request->Reset();
        bool exit = false;
        switch (command) {
            case kOpen:
                file = OpenExisting(path, Platform::OpenMode::Read);
                if (!file) openFailed = true, exit = true;
                break;
            case kRead: {
                if (!buffer.empty() && bufferStart == readPosition && buffered > 0) {
                    const uint64_t m = std::min(buffered, left);
                    std::memcpy(destination, buffer.data(), size_t(m));
                    destination += m, readPosition += m, left -= m;
                    bufferStart += m, buffered -= m;
                    std::memmove(buffer.data(), buffer.data() + m, size_t(buffered));
                }
                if (left > 0) {
                    int64_t got = 0;
                    if (file && file->Seek(int64_t(readPosition), Platform::SeekFrom::Begin) >= 0)
                        got = std::max<int64_t>(0, file->Read(destination, int64_t(left)));
                    if (!buffer.empty()) bufferStart = readPosition + uint64_t(got), buffered = 0;
                }
                break;
            }
            case kSeek:
                if (file) file->Seek(int64_t(seekTarget), Platform::SeekFrom::Begin);
                if (!buffer.empty()) bufferStart = seekTarget, buffered = 0;
                break;
            case kEnd:
                file.reset();
                exit = true;
                break;
        }
        done->Set();
        if (exit) return;
    }
}

namespace {

// Starts the access thread and has it open the file; false when that fails.
bool StartAccessThread(PLATFORM_FILE* f, const std::string& path, int readAhead) {
    auto access = std::unique_ptr<ACCESS_THREAD>(new (std::nothrow) ACCESS_THREAD);
    if (!access) return false;
    if (readAhead) {
        try {
            access->buffer.resize(ACCESS_THREAD::kBufferBytes);
        } catch (const std::bad_alloc&) {
            LogPutUtf16(u"ファイル読み込みキャッシュ用メモリの確保に失敗しました\n");
            return false;
        }
    }
    if (!TryGrow(LongPathBytes(path), [&] { access->path = path; })) return false;
    auto& threads = CoreThreads();
    access->request = threads.NewEvent(true);
    access->done = threads.NewEvent(true);
    if (access->request && access->done) {
        access->done->Set();
        access->thread = threads.Spawn(&ACCESS_THREAD::Body, access.get());
    }
    if (!access->thread) {
        LogPutUtf16(u"ファイルアクセス専用スレッドの作成に失敗しました\n");
        return false;
    }
    access->thread->SetPriority(kAccessThreadPriority);
    access->thread->Wake();
    access->Issue(ACCESS_THREAD::kOpen);
    access->done->Wait();
    if (access->openFailed) {
        access->thread->Join();
        LogPutUtf16(u"ファイルのオープンに失敗しました\n");
        return false;
    }
    f->access = std::move(access);
    return true;
}

// Reads through the access thread: the request carries the file-layer position; unless the
// file is asynchronous the call waits for the data.
int64_t ThreadedRead(PLATFORM_FILE* f, void* buffer, uint64_t bytes) {
    ACCESS_THREAD& a = *f->access;
    a.done->Wait();
    a.destination = static_cast<uint8_t*>(buffer);
    a.readPosition = f->position;
    a.left = bytes;
    a.Issue(ACCESS_THREAD::kRead);
    if (!f->asynchronous) a.done->Wait();
    return int64_t(bytes);
}

void ThreadedSeek(PLATFORM_FILE* f, uint64_t target) {
    ACCESS_THREAD& a = *f->access;
    a.done->Wait();
    a.seekTarget = target;
    a.Issue(ACCESS_THREAD::kSeek);
}

void ThreadedClose(PLATFORM_FILE* f) {
    ACCESS_THREAD& a = *f->access;
    a.Issue(ACCESS_THREAD::kEnd);
    a.done->Wait();
    a.thread->Join();
    f->access.reset();
}

uint64_t UnixToFileTime(int64_t seconds) {
    return uint64_t(seconds + 11644473600LL) * 10000000ULL;
}

void FillInfo(const Platform::FileInfo& from, FILE_INFOW* info) {
    if (!info) return;
    std::memset(info, 0, sizeof *info);
    const std::u16string name = Utf8PathToWide(from.name);  // alloc-ok: one name from a folder listing
    const size_t n = std::min<size_t>(name.size(), kFileInfoNameUnits - 1);
    std::memcpy(info->name, name.data(), n * sizeof(char16_t));
    info->directory = from.isDirectory ? 1 : 0;
    info->size = uint64_t(from.size);
    FileTimeToDateTime(UnixToFileTime(from.modifiedUnixSeconds), &info->creationTime);
    info->writeTime = info->creationTime;
}

size_t LastSeparator(const std::string& path) {
    return path.find_last_of("\\/:");
}

}  // namespace

bool TemporarySibling(const char16_t* path, std::u16string& temp, std::string& temp8) {
    size_t length = path ? std::char_traits<char16_t>::length(path) : 0;
    if (length == 0) return false;
    const char16_t last = path[length - 1];
    if (last == u'/' || last == u'\\') return false;
    // A character outside the basic plane goes whole, its two units for the one mark.
    if (length >= 2 && last >= 0xDC00 && last <= 0xDFFF && path[length - 2] >= 0xD800 && path[length - 2] <= 0xDBFF)
        --length;
    const size_t units = length + 1;
    const auto join = [&] { temp.assign(path, length); };  // alloc-ok: in TryGrow
    if (!TryGrow(units > kPathStackUnits ? 2 * units * sizeof(char16_t) : 0, join)) return false;
    for (const char16_t mark : std::u16string_view(u"~#$_!@=+")) {
        if (mark == last) continue;
        temp[length - 1] = mark;
        temp8 = WidePathToUtf8(temp.c_str());  // alloc-ok: empty when not had, failing the save
        if (temp8.empty()) return false;
        Platform::FileInfo info;
        if (!Platform::Files().Stat(temp8, info)) return true;
    }
    return false;
}

std::string WidePathToUtf8(const char16_t* path) {
    if (!path) return {};
    const int wide = DefaultWideCodePage();
    const int needed = ConvertString(path, -1, wide, nullptr, 0, CP_UTF8);
    if (needed <= 0) return {};
    std::string out;
    if (std::char_traits<char16_t>::length(path) < kPathStackUnits)
        out.resize(size_t(needed));  // alloc-ok: a path of at most 512 units
    else if (!TryResize(out, size_t(needed)))
        return {};
    ConvertString(path, -1, wide, out.data(), needed, CP_UTF8);
    out.resize(std::strlen(out.c_str()));  // alloc-ok: shrinks
    return out;
}

std::u16string Utf8PathToWide(const std::string& path) {
    const int wide = DefaultWideCodePage();
    const int needed = ConvertString(path.c_str(), -1, CP_UTF8, nullptr, 0, wide);
    if (needed <= 0) return {};
    const size_t units = size_t(needed) / sizeof(char16_t) + 1;
    std::u16string out;
    if (units <= kPathStackUnits)
        out.resize(units);  // alloc-ok: a path of at most 512 units
    else if (!TryResize(out, units))
        return {};
    ConvertString(path.c_str(), -1, CP_UTF8, out.data(), int(out.size() * sizeof(char16_t)), wide);
    size_t n = 0;
    while (n < out.size() && out[n]) ++n;
    out.resize(n);  // alloc-ok: shrinks
    return out;
}

STREAM_HANDLE DirectFileOpen(const char16_t* path, int readAhead, int /*blocking*/, int asyncRead) {
    auto* record = new (std::nothrow) PLATFORM_FILE;
    if (!record) return 0;
    record->asynchronous = asyncRead ? 1 : 0;
    const std::string utf8 = WidePathToUtf8(path);  // alloc-ok: empty when not had, failing the open
    if (utf8.empty() && path && path[0]) {
        delete record;
        return 0;
    }
    record->file = OpenExisting(utf8, Platform::OpenMode::Read);
    const int64_t size = record->file ? record->file->Size() : -1;
    if (size < 0) {
        delete record;
        return 0;
    }
    record->size = uint64_t(size);
    // Read-ahead and asynchronous reads go through an access thread with its own handle.
    if (readAhead || asyncRead) {
        record->file.reset();
        if (!StartAccessThread(record, utf8, readAhead)) {
            delete record;
            return 0;
        }
    }
    return reinterpret_cast<STREAM_HANDLE>(record);
}

int DirectFileClose(STREAM_HANDLE stream) {
    if (!stream) return -1;
    PLATFORM_FILE* f = FileOf(stream);
    if (f->owners.fetch_sub(1, std::memory_order_acq_rel) > 1) return 0;
    if (f->access) ThreadedClose(f);
    delete f;
    return 0;
}

STREAM_HANDLE DirectFileShare(STREAM_HANDLE stream) {
    if (stream) FileOf(stream)->owners.fetch_add(1, std::memory_order_relaxed);
    return stream;
}

size_t DirectFileReadAt(STREAM_HANDLE stream, void* buffer, size_t bytes, uint64_t offset) {
    PLATFORM_FILE* f = stream ? FileOf(stream) : nullptr;
    if (!f || !f->file || offset >= f->size || bytes == 0) return 0;
    bytes = size_t(std::min<uint64_t>(bytes, f->size - offset));
    const int64_t got = f->file->ReadAt(buffer, int64_t(bytes), int64_t(offset));
    return got > 0 ? size_t(got) : 0;
}

int64_t DirectFileTell(STREAM_HANDLE stream) {
    return stream ? int64_t(FileOf(stream)->position) : -1;
}

int DirectFileSeek(STREAM_HANDLE stream, int64_t offset, int origin) {
    if (!stream) return -1;
    PLATFORM_FILE* f = FileOf(stream);
    int64_t target;
    // Clamped first so that adding the position or size cannot overflow.
    offset = std::clamp<int64_t>(offset, -(int64_t(1) << 62), int64_t(1) << 62);
    switch (origin) {
        case kSeekSet: target = offset; break;
        case kSeekCur: target = int64_t(f->position) + offset; break;
        case kSeekEnd: target = int64_t(f->size) + offset; break;
        default: return -1;
    }
    target = std::clamp<int64_t>(target, 0, int64_t(f->size));  // alloc-ok: an offset, not a container
    if (f->access)
        ThreadedSeek(f, uint64_t(target));
    else if (f->file->Seek(target, Platform::SeekFrom::Begin) < 0)
        return -1;
    f->position = uint64_t(target);
    f->eof = 0;
    return 0;
}

size_t DirectFileRead(void* buffer, size_t elementSize, size_t count, STREAM_HANDLE stream) {
    if (!stream || elementSize == 0) return 0;
    PLATFORM_FILE* f = FileOf(stream);
    if (f->position >= f->size) {
        f->eof = 1;
        return 0;
    }
    const uint64_t left = f->size - f->position;
    if (count > left / elementSize || elementSize * count > left) count = size_t(left / elementSize);
    if (count == 0) {
        f->eof = 1;
        return 0;
    }
    const int64_t got = f->access ? ThreadedRead(f, buffer, uint64_t(elementSize * count))
                                  : f->file->Read(buffer, int64_t(elementSize * count));
    if (got <= 0) return 0;
    f->position += uint64_t(got);
    return size_t(got) / elementSize;
}

int DirectFileEof(STREAM_HANDLE stream) {
    return stream && FileOf(stream)->eof ? -1 : 0;
}
int DirectFileIdleCheck(STREAM_HANDLE stream) {
    PLATFORM_FILE* f = stream ? FileOf(stream) : nullptr;
    if (!f || !f->access) return 1;
    return f->access->done->WaitMs(0) ? 1 : 0;
}
int DirectFileIsArchived(STREAM_HANDLE) {
    return 0;
}

int PlatformCurrentDirSet(const char16_t* path) {
    const std::string utf8 = WidePathToUtf8(path);  // alloc-ok: empty when not had, failing the change
    if (utf8.empty() && path && path[0]) return -1;
    return Platform::Files().SetCurrentDirectory(utf8) ? 0 : -1;
}

int PlatformCurrentDirGet(char16_t* buffer, size_t bytes) {
    if (!buffer || bytes < sizeof(char16_t)) return -1;
    // alloc-ok: the system's current folder
    const std::u16string dir = Utf8PathToWide(Platform::Files().CurrentDirectory());
    const size_t n = std::min(dir.size(), bytes / sizeof(char16_t) - 1);
    std::memcpy(buffer, dir.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return 0;
}

int PlatformChDir(const char16_t* path) {
    return PlatformCurrentDirSet(path);
}
int PlatformGetDir(char16_t* buffer, size_t bytes) {
    return PlatformCurrentDirGet(buffer, bytes);
}
int PlatformGetDirUnbounded(char16_t* buffer) {
    return PlatformCurrentDirGet(buffer, 0x7FFFFFFF);
}

FIND_HANDLE DirectFindFirst(const char16_t* pattern, FILE_INFOW* info) {
    const std::string text = WidePathToUtf8(pattern);  // alloc-ok: empty when not had, failing the search
    if (text.empty() && pattern && pattern[0]) return kNoFind;
    const size_t cut = LastSeparator(text);
    std::string folder, namePattern;
    if (!TryGrow(LongPathBytes(text), [&] {
            folder = cut == std::string::npos ? std::string() : text.substr(0, cut);  // alloc-ok: in TryGrow
            namePattern = cut == std::string::npos ? text : text.substr(cut + 1);     // alloc-ok: in TryGrow
            if (cut == 0) folder = text.substr(0, 1);  // alloc-ok: in TryGrow; the root itself
        }))
        return kNoFind;
    auto* find = new (std::nothrow) DIRECT_FIND;
    if (!find) return kNoFind;
    // The system's own search, in its order; a folder named in another case is looked up
    // where names are case-sensitive. Memory not had for the list of matches or the folder's
    // name as found on disk fails the search.
    auto& files = Platform::Files();
    bool found = false;
    const auto search = [&] {
        found = files.Find(folder, namePattern, find->matches);
        if (!found) {
            find->matches.clear();
            found = files.Find(files.MatchCase(folder), namePattern, find->matches);
        }
    };
    if (!TryGrow(LongPathBytes(folder), search) || !found) {
        delete find;
        return kNoFind;
    }
    FillInfo(find->matches[0], info);
    find->next = 1;
    return reinterpret_cast<FIND_HANDLE>(find);
}

int DirectFindNext(FIND_HANDLE handle, FILE_INFOW* info) {
    if (handle == kNoFind || handle == 0) return -1;
    auto* find = reinterpret_cast<DIRECT_FIND*>(handle);
    if (find->next >= find->matches.size()) return -1;
    FillInfo(find->matches[find->next++], info);
    return 0;
}

int DirectFindClose(FIND_HANDLE handle) {
    if (handle == kNoFind || handle == 0) return -1;
    delete reinterpret_cast<DIRECT_FIND*>(handle);
    return 0;
}

const FILE_ACCESS_FUNCS& DirectFileAccessFuncs() {
    static const FILE_ACCESS_FUNCS funcs = {
        DirectFileOpen, DirectFileClose,     DirectFileTell,       DirectFileSeek,  DirectFileRead,
        DirectFileEof,  DirectFileIdleCheck, DirectFileIsArchived, PlatformChDir,   PlatformGetDirUnbounded,
        PlatformGetDir, DirectFindFirst,     DirectFindNext,       DirectFindClose,
    };
    return funcs;
}

// ---- write-only files

STREAM_HANDLE PlatformOutFileOpen(const char16_t* path) {
    // The old file goes only once the new one can be written: truncating in place keeps it
    // when the create fails.
    auto file = Platform::Files().Open(WidePathToUtf8(path), Platform::OpenMode::Write);
    return file ? reinterpret_cast<STREAM_HANDLE>(file.release()) : 0;
}

int PlatformOutFileWrite(STREAM_HANDLE file, const void* data, size_t bytes, size_t* written) {
    if (written) *written = 0;
    if (!file) return -1;
    const int64_t n = reinterpret_cast<Platform::File*>(file)->Write(data, int64_t(bytes));
    if (written) *written = n > 0 ? size_t(n) : 0;
    return 0;
}

int PlatformOutFileSeek(STREAM_HANDLE file, int64_t offset, int origin) {
    if (!file) return -1;
    const auto from = origin == kSeekCur   ? Platform::SeekFrom::Current
                      : origin == kSeekEnd ? Platform::SeekFrom::End
                                           : Platform::SeekFrom::Begin;
    return reinterpret_cast<Platform::File*>(file)->Seek(offset, from) < 0 ? -1 : 0;
}

int PlatformOutFileClose(STREAM_HANDLE file) {
    if (!file) return 0;
    auto* f = reinterpret_cast<Platform::File*>(file);
    const bool flushed = f->Flush();
    delete f;
    return flushed ? 1 : 0;
}

namespace {

// The temporary folder with its separator; empty when the system has none.
std::string TempFolder() {
    std::string folder = Platform::Files().TemporaryDirectory();  // alloc-ok: the system's temporary folder
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';  // alloc-ok: one separator
    return folder;
}

}  // namespace

// A temp name joins the system's temporary folder, the movie layer's fixed prefix, four hex
// digits and a movie file's extension (from its path of at most 1,536 units).
STREAM_HANDLE TempFileCreate(char16_t* pathBuffer, size_t pathBufferBytes, const char16_t* extension,
                             const char16_t* prefix) {
    auto& files = Platform::Files();
    const std::string folder = TempFolder();  // alloc-ok: the system's temporary folder
    if (folder.empty()) return 0;
    const std::string start = prefix ? WidePathToUtf8(prefix) : std::string("tmp");  // alloc-ok: a fixed short prefix
    // A new empty file of a name not yet taken reserves the name, as the system's own
    // temporary-name call does.
    static uint32_t counter = 0;
    std::string name;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 0x10000) return 0;
        const uint32_t n = (uint32_t(CoreClock().Counter()) + ++counter * 2654435761u) & 0xFFFF;
        char hex[8];
        for (int i = 0; i < 4; ++i) hex[i] = "0123456789ABCDEF"[(n >> (12 - 4 * i)) & 15];
        name = folder + start + std::string(hex, 4) + ".tmp";  // alloc-ok: temp name
        Platform::FileInfo info;
        if (files.Stat(name, info)) continue;
        if (files.Open(name, Platform::OpenMode::Write)) break;
        return 0;
    }
    std::u16string full = Utf8PathToWide(name);  // alloc-ok: temp name
    if (extension && *extension) {
        full += u'.';                                             // alloc-ok: temp name
        full += extension;                                        // alloc-ok: temp name
        const std::string target = WidePathToUtf8(full.c_str());  // alloc-ok: temp name
        files.RemoveFile(target);
    }
    // A new file for writing; the plain name stays behind when an extension was added.
    auto file = files.Open(WidePathToUtf8(full.c_str()), Platform::OpenMode::Write);
    if (!file) return 0;
    if (pathBuffer && pathBufferBytes >= sizeof(char16_t)) {
        const size_t n = std::min(full.size(), pathBufferBytes / sizeof(char16_t) - 1);
        std::memcpy(pathBuffer, full.data(), n * sizeof(char16_t));
        pathBuffer[n] = 0;
    }
    return reinterpret_cast<STREAM_HANDLE>(file.release());
}

void TempFilesRemove(const char16_t* prefix) {
    const std::string folder = TempFolder();           // alloc-ok: the system's temporary folder
    const std::string start = WidePathToUtf8(prefix);  // alloc-ok: a fixed short prefix
    std::vector<Platform::FileInfo> entries;
    if (folder.empty() || start.empty() || !Platform::Files().List(folder, entries)) return;
    for (const Platform::FileInfo& e : entries)
        if (!e.isDirectory && e.name.compare(0, start.size(), start) == 0)
            Platform::Files().RemoveFile(folder + e.name);
}

int PlatformOutFileDelete(const char16_t* path) {
    Platform::Files().RemoveFile(WidePathToUtf8(path));
    return 0;
}

}  // namespace MxLib

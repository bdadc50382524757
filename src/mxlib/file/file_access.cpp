/*
 * Holds one process-wide table of file functions that every stream, find and directory call goes
 * through. The table is filled on first use from the archive-aware or direct built-in set, chosen
 * by the archive-use flag, or replaced by a caller's wide or narrow table. Narrow tables are
 * wrapped by adapters that convert paths and search records between the default pages. "File"
 * handles keep a DATA_STREAM in their handle record; opening and reading either run at once or,
 * when async loading is on, are packed into load items and replayed by a worker. Write-only files
 * go straight to the platform functions.
 */
#include "mxlib/file/file_access.h"

#include <cstring>
#include <string>

#include "mxlib/core/async_load.h"
#include "mxlib/core/clock.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/archive_directory.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/file_path.h"
#include "mxlib/file/platform_file.h"

namespace MxLib {

namespace {

// Meaningful only once g_installed is true; read it through Funcs().
FILE_ACCESS_FUNCS g_funcs{};
bool g_installed = false;
// Starts at 1, so the first built-in table is the archive-aware set.
int g_archiveUse = 1;
// The adapters call through this copy, so it must stay filled while they are installed.
FILE_ACCESS_FUNCS_NARROW g_narrow{};
int g_started = 0;

const FILE_ACCESS_FUNCS& BuiltIn() {
    return g_archiveUse ? ArchiveDirFileAccessFuncs() : DirectFileAccessFuncs();
}

// Reached by every caller before the first use: the table is filled on first need.
const FILE_ACCESS_FUNCS& Funcs() {
    if (!g_installed) {
        g_funcs = BuiltIn();
        g_installed = true;
    }
    return g_funcs;
}

// A null path gives an empty string, and the result never exceeds the 1536-byte buffer.
std::string ToNarrow(const char16_t* wide) {
    char buffer[1536] = {};
    if (wide) ConvertString(wide, -1, DefaultWideCodePage(), buffer, sizeof buffer, DefaultNarrowCodePage());
    return buffer;
}

// Zeroing first leaves the name tail and any unlisted fields at 0. Only the name needs conversion;
// the other fields are copied as they are.
void InfoToWide(const FILE_INFOA& from, FILE_INFOW* to) {
    std::memset(to, 0, sizeof *to);
    ConvertString(from.name, -1, DefaultNarrowCodePage(), to->name, sizeof to->name, DefaultWideCodePage());
    to->directory = from.directory;
    to->size = from.size;
    to->creationTime = from.creationTime;
    to->writeTime = from.writeTime;
}

void InfoToNarrow(const FILE_INFOW& from, FILE_INFOA* to) {
    std::memset(to, 0, sizeof *to);
    ConvertString(from.name, -1, DefaultWideCodePage(), to->name, sizeof to->name, DefaultNarrowCodePage());
    to->directory = from.directory;
    to->size = from.size;
    to->creationTime = from.creationTime;
    to->writeTime = from.writeTime;
}

// Adapters around a caller's narrow table.
STREAM_HANDLE NarrowOpen(const char16_t* path, int r, int b, int a) {
    return g_narrow.open(ToNarrow(path).c_str(), r, b, a);
}
int NarrowChangeDir(const char16_t* path) {
    return g_narrow.changeDir(ToNarrow(path).c_str());
}
// Prefers the caller's bounded getter. The byte count is capped at 0x7FFFFFFF because
// ConvertString takes an int size, and the caller's return value is passed through unchanged.
int NarrowGetDirBounded(char16_t* buffer, size_t bytes) {
    char narrow[1536] = {};
    const int r = g_narrow.getDirBounded ? g_narrow.getDirBounded(narrow, sizeof narrow) : g_narrow.getDir(narrow);
    ConvertString(narrow, -1, DefaultNarrowCodePage(), buffer, int(std::min<size_t>(bytes, 0x7FFFFFFF)),
                  DefaultWideCodePage());
    return r;
}
int NarrowGetDir(char16_t* buffer) {
    // Assumes a buffer of 1536 char16_t units, 3072 bytes.
    return NarrowGetDirBounded(buffer, 1536 * sizeof(char16_t));
}
FIND_HANDLE NarrowFindFirst(const char16_t* pattern, FILE_INFOW* info) {
    FILE_INFOA narrow;
    // A narrow record is requested only when the caller wants one, and it is converted only when
    // the search found something.
    const FIND_HANDLE r = g_narrow.findFirst(ToNarrow(pattern).c_str(), info ? &narrow : nullptr);
    if (r != kNoFind && info) InfoToWide(narrow, info);
    return r;
}
int NarrowFindNext(FIND_HANDLE find, FILE_INFOW* info) {
    FILE_INFOA narrow;
    const int r = g_narrow.findNext(find, info ? &narrow : nullptr);
    if (r == 0 && info) InfoToWide(narrow, info);
    return r;
}

// Compares every slot except idleCheck and isArchived, so a table that differs only in those still
// counts as the default.
bool SameSlots(const FILE_ACCESS_FUNCS& a, const FILE_ACCESS_FUNCS& b) {
    return a.open == b.open && a.close == b.close && a.tell == b.tell && a.seek == b.seek && a.read == b.read &&
           a.eof == b.eof && a.changeDir == b.changeDir && a.getDir == b.getDir && a.getDirBounded == b.getDirBounded &&
           a.findFirst == b.findFirst && a.findNext == b.findNext && a.findClose == b.findClose;
}

FILE_HANDLE* FileRecord(HANDLE_ID handle) {
    // Negative IDs and IDs whose type bits are not the file type are rejected before lookup, so
    // another type's record is never read as a FILE_HANDLE.
    if (handle < 0 || ((uint32_t(handle) & kHandleTypeBitsMask) >> kHandleTypeShift) != kHandleTypeFile) return nullptr;
    return reinterpret_cast<FILE_HANDLE*>(HandleLookup(handle));
}

int FileHandleTerm(HANDLE_HEADER* record) {
    auto* f = reinterpret_cast<FILE_HANDLE*>(record);
    // The stream is closed through the current table, not the stored ops. Zeroing the handle keeps
    // a second terminate from closing it again.
    if (f->stream.handle) {
        Funcs().close(f->stream.handle);
        f->stream.handle = 0;
    }
    return 0;
}

int FileHandleDump(HANDLE_HEADER* record) {
    auto* f = reinterpret_cast<FILE_HANDLE*>(record);
    if (!f->stream.handle) return 0;
    // The size is measured by seeking to the end, and the saved position is restored afterwards.
    const int64_t position = Funcs().tell(f->stream.handle);
    Funcs().seek(f->stream.handle, 0, kSeekEnd);
    const int64_t size = Funcs().tell(f->stream.handle);
    Funcs().seek(f->stream.handle, position, kSeekSet);
    LogPrintfUtf16(u"Handle:0x%08x Type:Normal    FileSize:%lld CurrentPos:%lld", record->handle, size, position);
    return 0;
}

}  // namespace

int FileAccessFuncsSet(const FILE_ACCESS_FUNCS* table) {
    // A null table restores the built-in set for the current archive flag.
    g_funcs = table ? *table : BuiltIn();
    g_installed = true;
    return 0;
}

int FileAccessFuncsSetNarrow(const FILE_ACCESS_FUNCS_NARROW* table) {
    if (!table) return FileAccessFuncsSet(nullptr);
    g_narrow = *table;
    // Calling Funcs() fills the table if needed, so isArchived comes from whatever was active
    // before this call.
    const FILE_ACCESS_FUNCS& current = Funcs();
    FILE_ACCESS_FUNCS f{};
    f.open = NarrowOpen;
    // Stream slots take no paths, so the caller's functions are used directly; only path and
    // record slots get adapters.
    f.close = table->close;
    f.tell = table->tell;
    f.seek = table->seek;
    f.read = table->read;
    f.eof = table->eof;
    f.idleCheck = table->idleCheck;
    f.isArchived = current.isArchived;
    f.changeDir = NarrowChangeDir;
    f.getDir = NarrowGetDir;
    f.getDirBounded = NarrowGetDirBounded;
    f.findFirst = NarrowFindFirst;
    f.findNext = NarrowFindNext;
    f.findClose = table->findClose;
    g_funcs = f;
    g_installed = true;
    return 0;
}

int FileAccessFuncsIsDefault() {
    return SameSlots(Funcs(), BuiltIn()) ? 1 : 0;
}
const FILE_ACCESS_FUNCS* FileAccessFuncsGet() {
    return &Funcs();
}
int ArchiveUseGet() {
    return g_archiveUse;
}

int ArchiveUseSet(int flag) {
    // Any nonzero flag becomes 1, so setting 5 when the flag is already 1 does nothing.
    const int value = flag ? 1 : 0;
    if (value == g_archiveUse) return 0;
    // Checked before the flag changes, because BuiltIn() depends on it. Only a built-in table is
    // switched; a caller's table stays installed.
    const bool builtIn = FileAccessFuncsIsDefault() != 0;
    g_archiveUse = value;
    if (builtIn) FileAccessFuncsSet(nullptr);
    return 0;
}

STREAM_HANDLE FileStreamOpen(const char16_t* path, int readAhead, int blocking, int asyncRead) {
    return Funcs().open(path, readAhead, blocking, asyncRead);
}
int FileStreamClose(STREAM_HANDLE stream) {
    return Funcs().close(stream);
}
int64_t FileStreamTell(STREAM_HANDLE stream) {
    return Funcs().tell(stream);
}
int FileStreamSeek(STREAM_HANDLE stream, int64_t offset, int origin) {
    return Funcs().seek(stream, offset, origin);
}
size_t FileStreamRead(void* buffer, size_t elementSize, size_t count, STREAM_HANDLE stream) {
    return Funcs().read(buffer, elementSize, count, stream);
}
int FileStreamEof(STREAM_HANDLE stream) {
    return Funcs().eof(stream);
}
int FileStreamIdleCheck(STREAM_HANDLE stream) {
    // A table without an idle check reports 1, as memory streams do.
    return Funcs().idleCheck ? Funcs().idleCheck(stream) : 1;
}
int FileStreamIsArchived(STREAM_HANDLE stream) {
    return Funcs().isArchived ? Funcs().isArchived(stream) : 0;
}

int FileAccessInit() {
    // Returns -1 when already started. Registration sets the record size and the terminate and
    // dump callbacks above.
    if (g_started) return -1;
    LogPutUtf16(u"ファイルアクセス処理の初期化...");
    if (HandleManageInit(kHandleTypeFile, sizeof(FILE_HANDLE), 0x8000, nullptr, FileHandleTerm, FileHandleDump,
                         "File") != 0)
        return -1;
    LogPutUtf16(u"成功\n");
    g_started = 1;
    return 0;
}

int FileAccessTerm() {
    if (!g_started) return -1;
    HandleManageTerm(kHandleTypeFile);
    g_started = 0;
    return 0;
}

namespace {

// Before a "File" handle's record is touched, a load queued for it runs now (when it is
// the only one and its item is known) or is waited for.
int FinishPendingLoad(HANDLE_ID handle) {
    HANDLE_HEADER* header = HandleLookup(handle);
    if (!header) return -1;
    if (header->pendingLoads > 0) {
        const int item = header->loadItem;
        if (header->pendingLoads == 1 && item >= 0) {
            if (AsyncLoadRunOnMainThread(item) != 0) return -1;
        } else if (HandleWaitAsyncLoad(handle) != 0) {
            return -1;
        }
    }
    // Checked again because a failed queued open deletes the handle.
    return FileRecord(handle) ? 0 : -1;
}

int FileHandleOpenStep(HANDLE_ID handle, const char16_t* path, int asyncRead, bool fromWorker) {
    if (!FileRecord(handle)) return -1;
    // A worker call is itself the pending load, so it must not wait for it. Other callers finish
    // that load first.
    if (!fromWorker && FinishPendingLoad(handle) != 0) return -1;
    FILE_HANDLE* f = FileRecord(handle);
    if (!f) return -1;
    // Opened blocking with no read-ahead; the async flag is normalised to 0 or 1.
    const STREAM_HANDLE stream = Funcs().open(path, 0, 1, asyncRead != 0 ? 1 : 0);
    if (!stream) return -1;
    f->stream.ops = *FileStreamOpsGet();
    f->stream.handle = stream;
    return 0;
}

int FileHandleOpenAsync(ASYNC_LOAD_ITEM* item) {
    uint32_t at = 0;
    // Unpacks in the order FileHandleOpenCore packed: handle, path, flag. A missing path becomes
    // empty so the open fails instead of dereferencing null.
    const HANDLE_ID handle = AsyncParamGetInt(item->Parameters(), &at);
    const char16_t* path = AsyncParamGetString(item->Parameters(), &at);
    const int asyncRead = AsyncParamGetInt(item->Parameters(), &at);
    const int result = FileHandleOpenStep(handle, path ? path : u"", asyncRead, true);
    if (HANDLE_HEADER* header = HandleLookup(handle)) header->loadResult = result;
    HandleAsyncLoadEnd(handle);
    // Deleted after the load ends, so later lookups of this handle fail.
    if (result < 0) HandleDelete(handle, 0, 1);
    return 0;
}

int64_t FileHandleReadStep(HANDLE_ID handle, void* buffer, int64_t bytes) {
    FILE_HANDLE* f = FileRecord(handle);
    if (!f) return -1;
    if (!f->stream.handle) return 0;
    // The element size is 1, so the count returned is a byte count.
    return int64_t(f->stream.ops.read(buffer, 1, size_t(bytes), f->stream.handle));
}

int FileHandleReadAsync(ASYNC_LOAD_ITEM* item) {
    uint32_t at = 0;
    const HANDLE_ID handle = AsyncParamGetInt(item->Parameters(), &at);
    // The buffer address travels as an int64 parameter; loadResult below keeps only an int of the
    // byte count.
    void* buffer = reinterpret_cast<void*>(uintptr_t(AsyncParamGetInt64(item->Parameters(), &at)));
    const int64_t bytes = AsyncParamGetInt64(item->Parameters(), &at);
    const int64_t read = FileHandleReadStep(handle, buffer, bytes);
    if (HANDLE_HEADER* header = HandleLookup(handle)) header->loadResult = int(read);
    HandleAsyncLoadEnd(handle);
    return 0;
}

// Queues an item for the handle; 0 when queued (the handle then counts it as loading).
template <typename Pack>
int QueueForHandle(HANDLE_ID handle, AsyncLoadFunction function, Pack pack) {
    uint32_t size = 0;
    // The packer runs twice, first with a null buffer to measure the size and then to write. Both
    // passes must emit the same fields.
    pack(nullptr, &size);
    ASYNC_LOAD_ITEM* item = AsyncLoadItemAlloc(size);
    if (!item) return -1;
    uint32_t at = 0;
    pack(item->Parameters(), &at);
    item->function = function;
    if (AsyncLoadAdd(item, handle) != 0) {
        // On queue failure the item is freed here, since nothing else owns it.
        MemFree(item);
        return -1;
    }
    return 0;
}

HANDLE_ID FileHandleOpenCore(const char16_t* path, int asyncRead, int queued) {
    // Starts the layer on demand. Failure returns 0, not a negative ID.
    if (!g_started && FileAccessInit() != 0) return 0;
    const HANDLE_ID handle = HandleAdd(kHandleTypeFile, 0, -1);
    if (handle < 0) return 0;
    if (queued) {
        // The worker may run after the current directory changed: it gets the full path.
        char16_t full[1024];
        char16_t current[1024] = {};
        CurrentDirGet(current, sizeof current);
        // If the path cannot be made full or queuing fails, control falls through to the delete
        // below.
        if (PathToFullPath(path, full, sizeof full, current) >= 0 &&
            QueueForHandle(handle, FileHandleOpenAsync, [&](unsigned char* buffer, uint32_t* offset) {
                AsyncParamPutInt(buffer, offset, handle);
                AsyncParamPutString(buffer, offset, full);
                AsyncParamPutInt(buffer, offset, asyncRead);
            }) == 0)
            return handle;
    } else if (FileHandleOpenStep(handle, path, asyncRead, false) == 0) {
        return handle;
    }
    HandleDelete(handle, 0, 0);
    return 0;
}

}  // namespace

HANDLE_ID FileHandleOpen(const char* path, int asyncRead) {
    const std::u16string wide = NarrowPathToWide(path);  // alloc-ok: empty when not had, failing the open
    // A null path fails, and so does an empty conversion of a non-empty path, which marks a
    // conversion failure.
    if (!path || (wide.empty() && path[0])) return 0;
    return FileHandleOpenCore(wide.c_str(), asyncRead, AsyncLoadFlagGet());
}

int64_t FileHandleRead(void* buffer, int64_t bytes, HANDLE_ID handle) {
    // Negative sizes are rejected. A pending open is finished first so the read sees the opened
    // stream.
    if (!FileRecord(handle) || bytes < 0) return -1;
    if (FinishPendingLoad(handle) != 0) return -1;
    if (!AsyncLoadFlagGet()) return FileHandleReadStep(handle, buffer, bytes);
    const int queued = QueueForHandle(handle, FileHandleReadAsync, [&](unsigned char* out, uint32_t* offset) {
        AsyncParamPutInt(out, offset, handle);
        AsyncParamPutInt64(out, offset, int64_t(uintptr_t(buffer)));
        AsyncParamPutInt64(out, offset, bytes);
    });
    // When queued, 0 means queued, not bytes read; the byte count arrives in the handle's
    // loadResult.
    return queued == 0 ? 0 : -1;
}

int64_t FileSizeFromPath(const char* path) {
    const std::u16string wide = NarrowPathToWide(path);  // alloc-ok: empty when not had, failing the size
    if (path && wide.empty() && path[0]) return -1;
    // Opens through the table without creating a handle, then measures the size by seeking to the
    // end.
    const STREAM_HANDLE stream = Funcs().open(wide.c_str(), 0, 1, 0);
    if (!stream) return -1;
    Funcs().seek(stream, 0, kSeekEnd);
    const int64_t size = Funcs().tell(stream);
    Funcs().close(stream);
    return size;
}

FIND_HANDLE FileFindFirst(const char* pattern, FILE_INFOA* info) {
    const std::u16string wide = NarrowPathToWide(pattern);  // alloc-ok: empty when not had, failing the search
    // An empty conversion of a non-empty pattern fails the search the same way FileHandleOpen
    // fails an open.
    if (pattern && wide.empty() && pattern[0]) return kNoFind;
    FILE_INFOW w;
    const FIND_HANDLE r = Funcs().findFirst(wide.c_str(), info ? &w : nullptr);
    if (r != kNoFind && info) InfoToNarrow(w, info);
    return r;
}

int FileFindNext(FIND_HANDLE find, FILE_INFOA* info) {
    FILE_INFOW w;
    const int r = Funcs().findNext(find, info ? &w : nullptr);
    if (r == 0 && info) InfoToNarrow(w, info);
    return r;
}

int FileFindClose(FIND_HANDLE find) {
    return Funcs().findClose(find);
}

int CurrentDirGet(char16_t* buffer, size_t bytes) {
    // Prefers the bounded getter, falls back to the unbounded one, and returns -1 when the table
    // has neither.
    if (Funcs().getDirBounded) return Funcs().getDirBounded(buffer, bytes);
    return Funcs().getDir ? Funcs().getDir(buffer) : -1;
}

int CurrentDirSet(const char16_t* path) {
    return Funcs().changeDir(path);
}

STREAM_HANDLE OutFileOpen(const char16_t* path) {
    // Write-only files bypass the installed table, so a caller's table does not affect them.
    return PlatformOutFileOpen(path);
}
int OutFileWrite(STREAM_HANDLE file, const void* data, size_t bytes, size_t* written) {
    return PlatformOutFileWrite(file, data, bytes, written);
}
int OutFileSeek(STREAM_HANDLE file, int64_t offset, int origin) {
    return PlatformOutFileSeek(file, offset, origin);
}
int OutFileClose(STREAM_HANDLE file) {
    return PlatformOutFileClose(file);
}
int OutFileDelete(const char16_t* path) {
    return PlatformOutFileDelete(path);
}

}  // namespace MxLib

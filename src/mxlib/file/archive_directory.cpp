#include "mxlib/file/archive_directory.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/lock.h"
#include "mxlib/core/log.h"
#include "mxlib/file/archive.h"
#include "mxlib/file/archive_stream.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/file_path.h"
#include "mxlib/file/platform_file.h"

// alloc-ok-file: paths through the 1,536-unit full path, an extension under 64 units, archives found on disk

namespace MxLib {

namespace {

constexpr size_t kArchivePathMax = 519;

struct ARCHIVE_SLOT {
    int32_t references = 0;
    MXA_ARCHIVE archive{};
    std::u16string path;
};

struct DIRECTORY_FILE {
    int32_t archived = 0;
    STREAM_HANDLE realStream = 0;
    int32_t archiveIndex = -1;
    MXA_STREAM stream{};
};

// An archived search co-owns its archive's slot: a closed archive leaves the record zeroed
// but in place, so the search's next step finds nothing instead of reading freed memory,
// and its close drops the reference of that slot only, never one of a later archive.
struct DIR_SEARCH {
    int32_t archived;
    std::shared_ptr<ARCHIVE_SLOT> slot;
    FIND_HANDLE find;
};

struct DirectoryState {
    std::shared_ptr<ARCHIVE_SLOT> archives[kArchiveSlots];
    int archiveCount = 0;
    std::unique_ptr<DIRECTORY_FILE> files[kOpenFileSlots];
    int fileCount = 0;
    std::u16string extension;  // empty: "DXA"
    char keyString[kArchiveKeyStringMax + 1] = {};
    bool keySet = false;
    int realFileFirst = 0;
    // The resolver cache: the archive the last resolution found.
    std::u16string cachePath;
    std::u16string cacheUpperStem;
    int cacheIndex = -1;
    int started = 0;
    TRACED_LOCK lock;
    int candidates = 0;
};

DirectoryState& Directories() {
    static DirectoryState* state = new DirectoryState;  // lives for the process: files may close during exit
    return *state;
}

std::u16string Upper(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return s;
}

// Archive paths are full paths, compared without regard to ASCII case or to the kind of
// separator: a path from the current folder keeps that folder's own "/" where one from the
// root is joined with "\\", and both name the same archive.
bool SamePath(std::u16string_view a, std::u16string_view b) {
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c == u'/' ? u'\\' : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return fold(x) == fold(y); });
}

// Throws std::bad_alloc when its memory cannot be had, like the other path strings here: the
// entries that return -1 catch it.
std::u16string Wide(const char* narrow) {
    if (!narrow) return {};
    const int needed = ConvertString(narrow, -1, DefaultNarrowCodePage(), nullptr, 0, DefaultWideCodePage());
    if (needed <= 0) return {};
    std::u16string out;
    if (!TryResize(out, size_t(needed) / 2 + 1)) throw std::bad_alloc();
    ConvertString(narrow, -1, DefaultNarrowCodePage(), out.data(), int(out.size() * 2), DefaultWideCodePage());
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out;
}

std::u16string FullPath(const char16_t* path) {
    char16_t full[1536];
    full[0] = 0;
    PathToFullPath(path, full, sizeof full, nullptr);
    std::u16string out;
    if (!TryAppend(out, full, full + std::char_traits<char16_t>::length(full))) throw std::bad_alloc();
    return out;
}

DIRECTORY_FILE* DirectoryFileOf(STREAM_HANDLE handle) {
    if ((handle & ~STREAM_HANDLE(0x0FFFFFFF)) != kArchiveDirHandleBase) return nullptr;
    const size_t index = size_t(handle & 0x0FFFFFFF);
    return index < size_t(kOpenFileSlots) ? Directories().files[index].get() : nullptr;
}

// Drops one reference (not below 0).
void DropReference(ARCHIVE_SLOT* slot) {
    if (slot->references > 0) --slot->references;
}

// False while the layer cannot start (its lock cannot be had).
bool EnsureStarted() {
    if (!Directories().started) ArchiveDirInit();
    return Directories().started != 0;
}

void CloseSlot(int index) {
    DirectoryState& s = Directories();
    ArchiveClose(&s.archives[index]->archive);
    s.archives[index].reset();
    --s.archiveCount;
    // Files still open read on without it (their streams own what they read); their closes
    // must not drop a reference of an archive that takes the slot later.
    for (const auto& f : s.files)
        if (f && f->archived && f->archiveIndex == index) f->archiveIndex = -1;
    if (s.cacheIndex == index) s.cacheIndex = -1, s.cachePath.clear(), s.cacheUpperStem.clear();
}

bool ConvertInner(const std::u16string& inner, int index, char* buffer, size_t bytes) {
    if (!buffer) return true;
    if (bytes == 0) return false;
    // An archive still loading in the background knows its code page only once it is in.
    MXA_ARCHIVE& archive = Directories().archives[index]->archive;
    if (ArchiveLoadFinish(&archive) != 0) return false;
    const int cp = archive.codePage;
    return ConvertString(inner.c_str(), -1, DefaultWideCodePage(), buffer, int(std::min<size_t>(bytes, 0x7FFFFFFF)),
                         cp) > 0;
}

// Stream slots of the archive-aware set.
int64_t DirTell(STREAM_HANDLE h) {
    DIRECTORY_FILE* f = DirectoryFileOf(h);
    if (!f) return -1;
    return f->archived ? ArchiveStreamTell(&f->stream) : DirectFileTell(f->realStream);
}
int DirSeek(STREAM_HANDLE h, int64_t offset, int origin) {
    DIRECTORY_FILE* f = DirectoryFileOf(h);
    if (!f) return -1;
    return f->archived ? ArchiveStreamSeek(&f->stream, offset, origin) : DirectFileSeek(f->realStream, offset, origin);
}
size_t DirRead(void* buffer, size_t elementSize, size_t count, STREAM_HANDLE h) {
    DIRECTORY_FILE* f = DirectoryFileOf(h);
    if (!f || elementSize == 0) return 0;
    if (!f->archived) return DirectFileRead(buffer, elementSize, count, f->realStream);
    if (count > SIZE_MAX / elementSize) count = SIZE_MAX / elementSize;
    return ArchiveStreamRead(&f->stream, buffer, elementSize * count) / elementSize;
}
int DirEof(STREAM_HANDLE h) {
    DIRECTORY_FILE* f = DirectoryFileOf(h);
    if (!f) return -1;
    return f->archived ? ArchiveStreamEof(&f->stream) : DirectFileEof(f->realStream);
}
int DirIdleCheck(STREAM_HANDLE h) {
    DIRECTORY_FILE* f = DirectoryFileOf(h);
    if (!f) return -1;
    return f->archived ? ArchiveStreamIdleCheck(&f->stream) : DirectFileIdleCheck(f->realStream);
}
int DirIsArchived(STREAM_HANDLE h) {
    DIRECTORY_FILE* f = DirectoryFileOf(h);
    return f ? f->archived : -1;
}
int DirChangeDir(const char16_t* path) {
    PlatformCurrentDirSet(path);
    return 0;
}
int DirGetDir(char16_t* buffer) {
    PlatformCurrentDirGet(buffer, 0x7FFFFFFF);
    return 0;
}
int DirGetDirBounded(char16_t* buffer, size_t bytes) {
    PlatformCurrentDirGet(buffer, bytes);
    return 0;
}
int DirFindNext(FIND_HANDLE find, FILE_INFOW* info) {
    if (find == kNoFind || find == 0) return -1;
    auto* s = reinterpret_cast<DIR_SEARCH*>(find);
    return s->archived ? ArchiveFindNext(s->find, info) : DirectFindNext(s->find, info);
}
int DirFindClose(FIND_HANDLE find) {
    if (find == kNoFind || find == 0) return -1;
    auto* s = reinterpret_cast<DIR_SEARCH*>(find);
    if (s->archived) {
        ArchiveFindClose(s->find);
        DropReference(s->slot.get());
    } else {
        DirectFindClose(s->find);
    }
    delete s;
    return 0;
}

// Opens an archived stream of `path` when an archive holds it.
bool OpenArchived(DIRECTORY_FILE* f, const char16_t* path, int asynchronous) {
    int index = -1;
    char inner[1536];
    if (ArchivePathResolve(path, &index, inner, sizeof inner) != 0) return false;
    if (ArchiveStreamOpen(&f->stream, &Directories().archives[index]->archive, inner, asynchronous) == 0) {
        f->archived = 1;
        f->archiveIndex = index;
        return true;
    }
    ArchiveDirReferenceDrop(index);
    return false;
}

bool OpenReal(DIRECTORY_FILE* f, const char16_t* path, int readAhead, int asynchronous) {
    f->realStream = DirectFileOpen(path, readAhead, 1, asynchronous);
    return f->realStream != 0;
}

}  // namespace

int ArchiveDirInit() {
    DirectoryState& s = Directories();
    if (s.started) return -1;
    if (LockInit(&s.lock) < 0) return -1;
    ArchiveCloseUnreferenced(0);
    s.started = 1;
    return 0;
}

int ArchiveDirTerm() {
    DirectoryState& s = Directories();
    if (!s.started) return -1;
    ArchiveCloseUnreferenced(1);
    LockDelete(&s.lock);
    s.started = 0;
    return 0;
}

int ArchiveExtensionSet(const char* extension) {
    // An extension whose wide copy cannot be had is one that cannot be converted: the setting clears.
    std::u16string wide;
    try {
        wide = Wide(extension);
    } catch (const std::bad_alloc&) {
        wide.clear();
    }
    if (wide.size() < 1 || wide.size() > 63) wide.clear();
    Directories().extension.swap(wide);
    Directories().cacheIndex = -1, Directories().cachePath.clear(), Directories().cacheUpperStem.clear();
    return 0;
}

int ArchiveKeyStringSet(const char* keyString) {
    DirectoryState& s = Directories();
    std::memset(s.keyString, 0, sizeof s.keyString);
    s.keySet = keyString != nullptr;
    if (keyString) std::strncpy(s.keyString, keyString, kArchiveKeyStringMax);
    return 0;
}

int ArchiveRealFileFirstSet(int flag) {
    Directories().realFileFirst = flag ? 1 : 0;
    return 0;
}

namespace {

// The bodies of the two entries below; either may throw std::bad_alloc for its path strings.
int ArchiveSlotOpen(const char16_t* path, void* image, int64_t imageSize, int copy, int keepKeyed, int hint,
                    int intoMemory, int asynchronous);
int PathResolve(const char16_t* path, int* archiveIndex, char* innerPath, size_t innerPathBytes, int& opened);

}  // namespace

int ArchiveDirArchiveOpen(const char16_t* path, void* image, int64_t imageSize, int copy, int keepKeyed, int hint,
                          int intoMemory, int asynchronous) {
    // The path's copy and the slot's record are memory like the archive's own: without them
    // the open fails, before the archive is opened.
    try {
        return ArchiveSlotOpen(path, image, imageSize, copy, keepKeyed, hint, intoMemory, asynchronous);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

namespace {

int ArchiveSlotOpen(const char16_t* path, void* image, int64_t imageSize, int copy, int keepKeyed, int hint,
                    int intoMemory, int asynchronous) {
    DirectoryState& s = Directories();
    std::u16string given;
    if (path && !TryAppend(given, path, path + std::char_traits<char16_t>::length(path))) return -1;
    if (hint >= 0 && hint < kArchiveSlots && s.archives[hint] && SamePath(s.archives[hint]->path, given)) {
        ++s.archives[hint]->references;
        return hint;
    }
    int empty = -1;
    for (int i = 0; i < kArchiveSlots; ++i) {
        if (!s.archives[i]) {
            if (empty < 0) empty = i;
            continue;
        }
        if (path && SamePath(s.archives[i]->path, given)) {
            ++s.archives[i]->references;
            return i;
        }
    }
    if (s.archiveCount >= kArchiveSlots) {
        ArchiveCloseUnreferenced(0);
        if (s.archiveCount >= kArchiveSlots) return -1;
        for (empty = 0; empty < kArchiveSlots && s.archives[empty];) ++empty;
    }
    if (empty < 0) return -1;
    auto slot = std::shared_ptr<ARCHIVE_SLOT>(new (std::nothrow) ARCHIVE_SLOT);
    if (!slot) return -1;
    // Cut in place (never a new allocation), so nothing can fail once the archive is open.
    given.resize(std::min<size_t>(given.size(), kArchivePathMax));
    slot->path = std::move(given);
    ArchiveRecordInit(&slot->archive);
    const char* key = s.keySet ? s.keyString : nullptr;
    ++s.candidates;
    int r;
    if (image)
        r = ArchiveOpenFromMemory(&slot->archive, image, imageSize, copy, keepKeyed, key, path);
    else if (intoMemory)
        r = ArchiveOpenFileIntoMemory(&slot->archive, path, key, asynchronous);
    else
        r = ArchiveOpenFromFile(&slot->archive, path, key);
    if (r != 0) return -1;
    slot->references = 1;
    s.archives[empty] = std::move(slot);
    ++s.archiveCount;
    return empty;
}

}  // namespace

int ArchivePathResolve(const char16_t* path, int* archiveIndex, char* innerPath, size_t innerPathBytes) {
    // Path strings that cannot be had fail the resolve; an archive opened for it is let go.
    int opened = -1;
    try {
        return PathResolve(path, archiveIndex, innerPath, innerPathBytes, opened);
    } catch (const std::bad_alloc&) {
        if (opened >= 0) ArchiveDirReferenceDrop(opened);
        return -1;
    }
}

namespace {

int PathResolve(const char16_t* path, int* archiveIndex, char* innerPath, size_t innerPathBytes, int& opened) {
    DirectoryState& s = Directories();
    const std::u16string full = FullPath(path);
    const std::u16string upper = Upper(full);
    const std::u16string extension = s.extension.empty() ? std::u16string(u"DXA") : s.extension;
    // The cache: a path below the archive found last time opens it without any candidate.
    const size_t k = s.cacheUpperStem.size();
    if (s.cacheIndex >= 0 && k > 0 && upper.size() > k &&
        SamePath(std::u16string_view(upper).substr(0, k), s.cacheUpperStem) && IsPathSeparator(upper[k])) {
        const int index = ArchiveDirArchiveOpen(s.cachePath.c_str(), nullptr, 0, 0, 0, s.cacheIndex, 0, 0);
        if (index < 0) return -1;
        opened = index;
        if (!ConvertInner(full.substr(k + 1), index, innerPath, innerPathBytes)) {
            ArchiveDirReferenceDrop(index);
            return -1;
        }
        *archiveIndex = index;
        return 0;
    }
    // Each directory of the path in turn, from the outermost, as an archive file. The
    // candidate keeps the path's own letter case; the file layer matches names without
    // regard to case where the file system does not.
    std::u16string prefix;
    size_t i = 0;
    if (full.size() >= 2 && full[0] == u'\\' && full[1] == u'\\')
        prefix = u"\\\\", i = 2;
    else if (!full.empty() && IsPathSeparator(full[0]))
        prefix = full.substr(0, 1), i = 1;
    for (;;) {
        const size_t j = full.find_first_of(u"\\/", i);
        if (j == std::u16string::npos || j == i) return -1;
        prefix += full.substr(i, j - i);
        const std::u16string candidate = prefix + u"." + extension;
        const int index = ArchiveDirArchiveOpen(candidate.c_str(), nullptr, 0, 0, 0, -1, 0, 0);
        if (index >= 0) {
            opened = index;
            if (!ConvertInner(full.substr(j + 1), index, innerPath, innerPathBytes)) {
                ArchiveDirReferenceDrop(index);
                return -1;
            }
            // Both made before either is kept, so the cache never pairs one path with another's stem.
            std::u16string cachePath = candidate, cacheUpperStem = Upper(prefix);
            s.cachePath.swap(cachePath);
            s.cacheUpperStem.swap(cacheUpperStem);
            s.cacheIndex = index;
            *archiveIndex = index;
            return 0;
        }
        prefix += u'\\';
        i = j + 1;
    }
}

}  // namespace

STREAM_HANDLE ArchiveDirFileOpen(const char16_t* path, int readAhead, int blocking, int asyncRead) {
    if (!EnsureStarted()) return 0;
    DirectoryState& s = Directories();
    LockScope scope(&s.lock, __FILE__, __LINE__);
    if (s.fileCount >= kOpenFileSlots) {
        LogPutUtf16(u"同時に開けるファイルの数が限界を超えました\n");
        return 0;
    }
    int slot = 0;
    while (slot < kOpenFileSlots && s.files[slot]) ++slot;
    if (slot >= kOpenFileSlots) return 0;
    auto f = std::unique_ptr<DIRECTORY_FILE>(new (std::nothrow) DIRECTORY_FILE);
    if (!f) {
        LogPutUtf16(u"ファイルの情報を格納するメモリの確保に失敗しました\n");
        return 0;
    }
    bool opened;
    if (!s.realFileFirst)
        opened = OpenArchived(f.get(), path, asyncRead) || OpenReal(f.get(), path, readAhead, asyncRead);
    else
        opened = OpenReal(f.get(), path, readAhead, asyncRead) || OpenArchived(f.get(), path, asyncRead);
    if (!opened) return 0;
    s.files[slot] = std::move(f);
    ++s.fileCount;
    return kArchiveDirHandleBase + STREAM_HANDLE(slot);
}

int ArchiveDirFileClose(STREAM_HANDLE stream) {
    // A file may close after the layer ended (its lock is gone then): the layer starts again.
    if (!EnsureStarted()) return -1;
    DirectoryState& s = Directories();
    LockScope scope(&s.lock, __FILE__, __LINE__);
    DIRECTORY_FILE* f = DirectoryFileOf(stream);
    if (!f) return -1;
    if (f->archived) {
        ArchiveDirReferenceDrop(f->archiveIndex);
        ArchiveStreamClose(&f->stream);
    } else {
        DirectFileClose(f->realStream);
    }
    s.files[size_t(stream & 0x0FFFFFFF)].reset();
    --s.fileCount;
    return 0;
}

FIND_HANDLE ArchiveDirFindFirst(const char16_t* pattern, FILE_INFOW* info) {
    EnsureStarted();
    auto* search = new (std::nothrow) DIR_SEARCH{0, nullptr, kNoFind};
    if (!search) return kNoFind;
    char inner[1536];
    int index = -1;
    if (ArchivePathResolve(pattern, &index, inner, sizeof inner) == 0) {
        search->archived = 1;
        search->slot = Directories().archives[index];
        search->find = ArchiveFindFirst(&search->slot->archive, inner, info);
    } else {
        search->find = DirectFindFirst(pattern, info);
    }
    if (search->find == kNoFind) {
        if (search->archived) ArchiveDirReferenceDrop(index);
        delete search;
        return kNoFind;
    }
    return reinterpret_cast<FIND_HANDLE>(search);
}

int ArchivePreload(const char* path, int asynchronous) {
    EnsureStarted();
    try {
        const std::u16string wide = Wide(path);
        const std::u16string full = FullPath(wide.c_str());
        return ArchiveDirArchiveOpen(full.c_str(), nullptr, 0, 0, 0, -1, 1, asynchronous) >= 0 ? 0 : -1;
    } catch (const std::bad_alloc&) {
        return -1;  // the path's memory: nothing was opened
    }
}

int ArchiveRelease(const char* path) {
    // A path whose strings cannot be had finds no archive: nothing is dropped, the unreferenced still close.
    int index = -1;
    try {
        const std::u16string wide = Wide(path);
        const std::u16string full = FullPath(wide.c_str());
        index = ArchiveLoadedFind(full.c_str(), nullptr);
    } catch (const std::bad_alloc&) {
        index = -1;
    }
    if (index >= 0) ArchiveDirReferenceDrop(index);
    ArchiveCloseUnreferenced(0);
    return 0;
}

int ArchiveCloseUnreferenced(int force) {
    DirectoryState& s = Directories();
    int examined = 0;
    for (int i = 0; i < kArchiveSlots; ++i) {
        if (!s.archives[i]) continue;
        ++examined;
        if (force || s.archives[i]->references <= 0) CloseSlot(i);
    }
    return examined;
}

int ArchiveLoadedFind(const char16_t* path, const void* image) {
    DirectoryState& s = Directories();
    for (int i = 0; i < kArchiveSlots; ++i) {
        if (!s.archives[i]) continue;
        const MXA_ARCHIVE& a = s.archives[i]->archive;
        if (path ? SamePath(s.archives[i]->path, path)
                 : (a.callersImage && (a.copied ? a.callersBlock == image : a.image == image)))
            return i;
    }
    return -1;
}

void ArchiveDirReferenceDrop(int index) {
    DirectoryState& s = Directories();
    if (index >= 0 && index < kArchiveSlots && s.archives[index]) DropReference(s.archives[index].get());
}

const FILE_ACCESS_FUNCS& ArchiveDirFileAccessFuncs() {
    static const FILE_ACCESS_FUNCS funcs = {
        ArchiveDirFileOpen, ArchiveDirFileClose, DirTell,      DirSeek,   DirRead,          DirEof,
        DirIdleCheck,       DirIsArchived,       DirChangeDir, DirGetDir, DirGetDirBounded, ArchiveDirFindFirst,
        DirFindNext,        DirFindClose,
    };
    return funcs;
}

int ArchiveDirReferenceCount(int index) {
    return index >= 0 && index < kArchiveSlots && Directories().archives[index]
               ? Directories().archives[index]->references
               : -1;
}
MXA_ARCHIVE* ArchiveDirArchive(int index) {
    return index >= 0 && index < kArchiveSlots && Directories().archives[index]
               ? &Directories().archives[index]->archive
               : nullptr;
}
int ArchiveDirArchiveCount() {
    return Directories().archiveCount;
}
int ArchiveDirOpenFileCount() {
    return Directories().fileCount;
}
int ArchiveDirCandidateCount(int reset) {
    const int n = Directories().candidates;
    if (reset) Directories().candidates = 0;
    return n;
}

}  // namespace MxLib

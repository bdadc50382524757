#include "mxlib/file/archive.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>
#include <unordered_set>
#include <vector>

#include "mxlib/core/clock.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/archive_codec.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/code_page_string.h"
#include "mxlib/file/platform_file.h"

namespace MxLib {

// Every entry of every directory by its directory, its kind and its stored upper-cased name,
// in open addressing with linear probing. Entries go in in table order, so of names that
// read alike ("a" and "A" are stored alike) a probe meets the first, as a scan does.
struct MXA_NAME_INDEX {
    struct Slot {
        uint32_t hash;
        uint32_t used;
        uint64_t dirOffset;
        uint64_t entryOffset;
    };
    Slot* slots = nullptr;  // null: no memory for the index, and lookups scan as without one
    size_t mask = 0;
};

namespace {

constexpr int kNameBuffer = 1024;
// One LZ token of 4 bytes yields at most 8,195 bytes; a Huffman code is at least one bit.
constexpr uint64_t kLzMaxExpansion = 2049;
constexpr uint64_t kHuffmanMaxExpansion = 8;
constexpr uint64_t kAllocLimit = 0xFFFFFFF0u;
// Larger entries cannot be real and would overflow a stream's signed positions.
constexpr uint64_t kArchiveMaxFileSize = kArchiveNone / 4;

// An image the layer allocates (a whole file read in, or a copy of the caller's block)
// carries its owner count in front of its bytes: the archive and the streams of its plain
// entries own it, and the last of them frees it.
struct IMAGE_OWNERS {
    alignas(16) std::atomic<int32_t> owners;
};

uint8_t* ImageAlloc(uint64_t size) {
    if (size > kAllocLimit - sizeof(IMAGE_OWNERS)) return nullptr;
    void* block = MX_ALLOC(uint32_t(sizeof(IMAGE_OWNERS) + size));
    if (!block) return nullptr;
    new (block) IMAGE_OWNERS{1};
    return static_cast<uint8_t*>(block) + sizeof(IMAGE_OWNERS);
}

IMAGE_OWNERS* OwnersOf(const uint8_t* image) {
    return reinterpret_cast<IMAGE_OWNERS*>(const_cast<uint8_t*>(image) - sizeof(IMAGE_OWNERS));
}

bool LayerOwnsImage(const MXA_ARCHIVE* a) {
    return a->image && (!a->callersImage || a->copied);
}

uint64_t Get64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
uint32_t Get32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

bool Fits(uint64_t offset, uint64_t bytes, uint64_t size) {
    return offset <= size && bytes <= size - offset;
}

int Damaged(const char16_t* what) {
    LogPutUtf16(u"アーカイブファイルが壊れています: ");
    LogPutUtf16(what);
    LogPutUtf16(u"\n");
    return -1;
}

struct NameKey {
    uint16_t units;  // L
    uint16_t parity;
    uint8_t upper[kNameBuffer];
};

// The lookup key of one path component: letters a-z upper-cased, character by character
// in the archive's code page, up to a separator or the end. Returns the bytes the component
// took, or -1 when it does not fit the buffer.
int BuildNameKey(const char* text, int codePage, NameKey* key) {
    int written = 0, taken = 0;
    uint16_t parity = 0;
    for (;;) {
        int bytes = 0;
        const uint32_t code = CpGetCharCode(text + taken, codePage, &bytes);
        if (code == 0 || bytes <= 0 || code == '\\' || code == '/') break;
        if (written + bytes >= kNameBuffer - 4) return -1;
        if (code >= 'a' && code <= 'z') {
            uint8_t unit[8];
            const int n = CpPutCharCode(code - 32, codePage, unit, sizeof unit);
            if (n <= 0 || n > int(sizeof unit)) return -1;
            std::memcpy(key->upper + written, unit, size_t(n));
            for (int i = 0; i < n; ++i) parity = uint16_t(parity + unit[i]);
            written += n;
        } else {
            std::memcpy(key->upper + written, text + taken, size_t(bytes));
            for (int i = 0; i < bytes; ++i) parity = uint16_t(parity + uint8_t(text[taken + i]));
            written += bytes;
        }
        taken += bytes;
    }
    const int units = written / 4 + 1;
    std::memset(key->upper + written, 0, size_t(units * 4 - written));
    key->units = uint16_t(units);
    key->parity = parity;
    return taken;
}

// The name entry at `offset` of the name table: its L, or 0 when it lies outside the block.
const uint8_t* NameEntryAt(const MXA_ARCHIVE* a, uint64_t offset, uint32_t* units) {
    const uint64_t size = a->header.headerBlockSize;
    if (!Fits(offset, 4, size)) return nullptr;
    const uint8_t* p = a->headerBlock + offset;
    const uint32_t L = Get16(p);
    if (L == 0 || !Fits(offset, 4 + uint64_t(L) * 8, size)) return nullptr;
    *units = L;
    return p;
}

bool NameEquals(const uint8_t* entry, uint32_t units, const NameKey& key) {
    return units == key.units && Get16(entry + 2) == key.parity && std::memcmp(entry + 4, key.upper, units * 4u) == 0;
}

// Bytes of a stored name copy, up to its first all-zero unit.
size_t NameBytes(const uint8_t* copy, uint32_t units, int codePage) {
    const size_t unit = size_t(std::max(1, CpUnitSize(codePage)));
    const size_t limit = size_t(units) * 4;
    size_t n = 0;
    while (n + unit <= limit) {
        bool zero = true;
        for (size_t i = 0; i < unit; ++i) zero &= copy[n + i] == 0;
        if (zero) break;
        n += unit;
    }
    return n;
}

void KeyStringSetUp(MXA_ARCHIVE* a, const char* keyString) {
    const char* text = keyString ? keyString : kArchiveDefaultKeyString;
    const size_t n = std::min<size_t>(std::strlen(text), kArchiveKeyStringMax);
    std::memcpy(a->keyString, text, n);
    a->keyString[n] = 0;
    a->keyStringLength = int32_t(n);
    ArchiveKeyFromString(a->keyString, n, a->key);
}

void SetPath(MXA_ARCHIVE* a, const char16_t* path) {
    size_t n = 0;
    if (path)
        while (path[n] && n < kArchivePathUnits - 1) ++n;
    if (n) std::memcpy(a->path, path, n * sizeof(char16_t));
    a->path[n] = 0;
}

// The archive's code page and header checks that need nothing but the header.
bool HeaderUsable(const MXA_HEADER& h, int64_t archiveSize) {
    if (h.magic != kArchiveMagic || h.version != kArchiveVersion) return false;
    const uint64_t size = uint64_t(archiveSize);
    if (h.dataStart > size || h.headerBlockOffset > size || h.headerBlockOffset < kArchiveHeaderBytes) return false;
    if (h.fileTableOffset > h.headerBlockSize || h.dirTableOffset > h.headerBlockSize) return false;
    return true;
}

enum class BlockResult { kDecoded, kDamaged, kNoMemory };

// Decodes the stored header block (already un-keyed) into a new block of the header's size.
BlockResult DecodeHeaderBlock(const MXA_HEADER& h, const uint8_t* stored, uint64_t storedSize, uint8_t** out) {
    *out = nullptr;
    const uint32_t size = h.headerBlockSize;
    if (size == 0) return BlockResult::kDamaged;
    if (h.flags & kArchiveFlagPlainHeaderBlock) {
        if (storedSize < size) return BlockResult::kDamaged;
        auto* block = static_cast<uint8_t*>(MX_ALLOC(size));
        if (!block) return BlockResult::kNoMemory;
        std::memcpy(block, stored, size);
        *out = block;
        return BlockResult::kDecoded;
    }
    // Sizes are checked against what the codings can make of the stored bytes before
    // anything of that size is allocated.
    const int64_t lzSize = HuffmanDecode(stored, size_t(storedSize), nullptr);
    if (lzSize < 9 || uint64_t(lzSize) > storedSize * kHuffmanMaxExpansion + 64) return BlockResult::kDamaged;
    if (uint64_t(lzSize) > kAllocLimit) return BlockResult::kNoMemory;
    auto* lz = static_cast<uint8_t*>(MX_ALLOC(uint32_t(lzSize)));
    if (!lz) return BlockResult::kNoMemory;
    BlockResult result = BlockResult::kDamaged;
    if (HuffmanDecode(stored, size_t(storedSize), lz) == lzSize &&
        LzDecode(lz, size_t(lzSize), nullptr) == int64_t(size) &&
        uint64_t(size) <= uint64_t(lzSize) * kLzMaxExpansion) {
        auto* block = static_cast<uint8_t*>(MX_ALLOC_ZEROED(size));
        if (!block) {
            result = BlockResult::kNoMemory;
        } else if (LzDecode(lz, size_t(lzSize), block) != int64_t(size)) {
            MX_FREE(block);
        } else {
            *out = block;
            result = BlockResult::kDecoded;
        }
    }
    MX_FREE(lz);
    return result;
}

// x > y * factor + extra, without overflow.
bool Exceeds(uint64_t x, uint64_t y, uint64_t factor, uint64_t extra) {
    if (y > (kArchiveNone - extra) / factor) return false;
    return x > y * factor + extra;
}

// Every listed directory's parent chain reaches a directory without parent through listed
// directories only: one that names itself or a descendant as its parent would send ".." and
// the file keys round for ever.
bool ParentChainsEnd(const MXA_ARCHIVE* a, const std::unordered_set<uint64_t>& listed) {
    std::unordered_set<uint64_t> ends;
    std::vector<uint64_t> chain;
    for (const uint64_t start : listed) {
        chain.clear();
        for (uint64_t at = start; at != kArchiveNone && !ends.count(at);) {
            MXA_DIR_ENTRY dir;
            if (chain.size() >= listed.size() || !listed.count(at) || !ArchiveDirEntryAt(a, at, &dir)) return false;
            chain.push_back(at);  // alloc-ok: the open catches bad_alloc
            at = dir.parentOffset;
        }
        ends.insert(chain.begin(), chain.end());  // alloc-ok: the open catches bad_alloc
    }
    return true;
}

// Walks the whole tree once: every directory, entry and name inside its table, every
// file's stored data inside the archive, every entry owned by one directory. `visit` is
// called for each file with its directory.
template <typename Visit>
bool WalkTree(const MXA_ARCHIVE* a, Visit&& visit) {
    const uint64_t blockSize = a->header.headerBlockSize;
    const uint64_t entryLimit = (blockSize - std::min(blockSize, a->fileTable)) / kArchiveFileEntryBytes;
    uint64_t entriesSeen = 0;
    // alloc-ok: the open catches bad_alloc
    std::vector<uint64_t> pending{0};
    // alloc-ok: the open catches bad_alloc
    std::unordered_set<uint64_t> seen{0};
    while (!pending.empty()) {
        const uint64_t dirOffset = pending.back();
        pending.pop_back();
        MXA_DIR_ENTRY dir;
        if (!ArchiveDirEntryAt(a, dirOffset, &dir)) return false;
        if (dir.fileCount > entryLimit - entriesSeen) return false;
        entriesSeen += dir.fileCount;
        for (uint64_t i = 0; i < dir.fileCount; ++i) {
            MXA_FILE_ENTRY e;
            uint32_t units;
            if (dir.firstFileOffset > kArchiveNone / 2) return false;
            if (!ArchiveFileEntryAt(a, dir.firstFileOffset + i * kArchiveFileEntryBytes, &e)) return false;
            if (!NameEntryAt(a, e.nameOffset, &units)) return false;
            if (e.attributes & kArchiveAttrDirectory) {
                if (!ArchiveDirEntryAt(a, e.dataOffset, nullptr)) return false;
                // Each directory is listed once; a second listing is a loop or a damaged table.
                if (!seen.insert(e.dataOffset).second) return false;  // alloc-ok: the open catches bad_alloc
                pending.push_back(e.dataOffset);                      // alloc-ok: the open catches bad_alloc
                continue;
            }
            const MXA_STORED_FORM form = ArchiveStoredForm(a, e);
            if (form.stored == kArchiveNone) return false;
            // Sizes are 64-bit: an entry too large to be held in memory still opens with its
            // archive (a plain one streams from the file); its own open is what fails.
            if (e.size > kArchiveMaxFileSize) return false;
            // Coded sizes within what their codings can produce from the bytes stored.
            if (form.lz && (form.lzLength < 9 || Exceeds(e.size, form.lzLength, kLzMaxExpansion, 0))) return false;
            if (form.huffman &&
                Exceeds(form.partial ? 2 * form.half : form.lzLength, e.huffmanSize, kHuffmanMaxExpansion, 64))
                return false;
            if (a->header.dataStart > kArchiveNone - e.dataOffset) return false;
            if (!Fits(a->header.dataStart + e.dataOffset, form.stored, uint64_t(a->imageSize))) return false;
            if (!visit(dirOffset, e)) return false;
        }
    }
    return ParentChainsEnd(a, seen);
}

// Every entry of the tree that passed WalkTree, in table order, to `visit`(directory, entry
// offset, entry, name, name units). Each directory is listed once there, so the stack made
// at the open holds every directory still to enter, and the walk needs no memory of its own.
template <typename Visit>
void CheckedTreeWalk(const MXA_ARCHIVE* a, Visit&& visit) {
    uint64_t* pending = a->walkStack;
    if (!pending) return;
    uint64_t depth = 0;
    pending[depth++] = 0;
    while (depth > 0) {
        const uint64_t dirOffset = pending[--depth];
        MXA_DIR_ENTRY dir;
        if (!ArchiveDirEntryAt(a, dirOffset, &dir)) break;
        for (uint64_t i = 0; i < dir.fileCount; ++i) {
            const uint64_t offset = dir.firstFileOffset + i * kArchiveFileEntryBytes;
            MXA_FILE_ENTRY e;
            uint32_t units = 0;
            if (!ArchiveFileEntryAt(a, offset, &e)) break;
            const uint8_t* name = NameEntryAt(a, e.nameOffset, &units);
            if (!name) continue;
            if ((e.attributes & kArchiveAttrDirectory) && depth < a->walkStackEntries) pending[depth++] = e.dataOffset;
            visit(dirOffset, offset, e, name, units);
        }
    }
}

void ApplyFileKeys(MXA_ARCHIVE* a) {
    CheckedTreeWalk(a, [a](uint64_t dirOffset, uint64_t, const MXA_FILE_ENTRY& e, const uint8_t*, uint32_t) {
        if (e.size == 0 || (e.attributes & kArchiveAttrDirectory)) return;
        uint8_t keyString[kArchiveFileKeyBuffer];
        const int n = ArchiveFileKeyBuild(a, dirOffset, e, keyString);
        uint8_t key[kArchiveKeyBytes];
        ArchiveKeyFromString(keyString, size_t(n), key);
        const MXA_STORED_FORM form = ArchiveStoredForm(a, e);
        ArchiveKeyXor(a->image + a->header.dataStart + e.dataOffset, form.stored, e.size, key);
    });
}

// Decodes the header block from the stored bytes and checks the whole tree. Memory that
// cannot be had fails the open without a line: the archive is not damaged.
int FinishOpen(MXA_ARCHIVE* a, const uint8_t* stored, uint64_t storedSize) {
    const BlockResult decoded = DecodeHeaderBlock(a->header, stored, storedSize, &a->headerBlock);
    if (decoded == BlockResult::kNoMemory) return -1;
    if (decoded != BlockResult::kDecoded) return Damaged(u"header block");
    a->fileTable = a->header.fileTableOffset;
    a->dirTable = a->header.dirTableOffset;
    a->currentDir = 0;
    bool checked;
    try {
        checked = WalkTree(a, [](uint64_t, const MXA_FILE_ENTRY&) { return true; });
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (!checked) return Damaged(u"tables");
    // The later walks (the file keys, the name index) take their stack from here.
    const uint64_t blockSize = a->header.headerBlockSize;
    const uint64_t entries = (blockSize - std::min(blockSize, a->fileTable)) / kArchiveFileEntryBytes + 1;
    if (entries > kAllocLimit / sizeof(uint64_t)) return -1;
    a->walkStack = static_cast<uint64_t*>(MX_ALLOC(uint32_t(entries * sizeof(uint64_t))));
    if (!a->walkStack) return -1;
    a->walkStackEntries = entries;
    return 0;
}

void NameIndexFree(MXA_NAME_INDEX* index);

void FreeAll(MXA_ARCHIVE* a) {
    if (a->loadStream) {
        while (DirectFileIdleCheck(a->loadStream) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DirectFileClose(a->loadStream);
    }
    if (a->headerBlock) MX_FREE(a->headerBlock);
    NameIndexFree(a->nameIndex);
    if (a->walkStack) MX_FREE(a->walkStack);
    if (a->fileStream) DirectFileClose(a->fileStream);
    if (LayerOwnsImage(a)) ArchiveImageDrop(a->image);
    std::memset(a, 0, sizeof *a);
}

// Copies the stored header block out of the image or the file, removes its key, decodes it
// and checks the tables.
int OpenHeaderBlock(MXA_ARCHIVE* a, const uint8_t* image, STREAM_HANDLE file) {
    const MXA_HEADER& h = a->header;
    uint64_t bytes = uint64_t(a->imageSize) - h.headerBlockOffset;
    if (h.flags & kArchiveFlagPlainHeaderBlock) bytes = std::min<uint64_t>(bytes, h.headerBlockSize);
    if (bytes == 0 || bytes > kAllocLimit) return -1;
    auto* stored = static_cast<uint8_t*>(MX_ALLOC(uint32_t(bytes)));
    if (!stored) return -1;
    bool ok = true;
    if (image) {
        std::memcpy(stored, image + h.headerBlockOffset, size_t(bytes));
    } else {
        ok = DirectFileSeek(file, int64_t(h.headerBlockOffset), kSeekSet) == 0 &&
             DirectFileRead(stored, 1, size_t(bytes), file) == bytes;
    }
    if (ok && !(h.flags & kArchiveFlagNoKey)) ArchiveKeyXor(stored, bytes, 0, a->key);
    const int result = ok ? FinishOpen(a, stored, bytes) : -1;
    MX_FREE(stored);
    return result;
}

int64_t StreamSize(STREAM_HANDLE file) {
    if (DirectFileSeek(file, 0, kSeekEnd) != 0) return -1;
    const int64_t size = DirectFileTell(file);
    DirectFileSeek(file, 0, kSeekSet);
    return size;
}

struct ARCHIVE_SEARCH {
    MXA_ARCHIVE* archive;
    uint64_t dirOffset;
    uint64_t next;
    char pattern[1536];
};

// The layer's wildcard match, with no backtracking: a run of "*" takes the name up to the
// first occurrence of the pattern character that follows the run.
bool WildcardMatch(const char* pattern, const char* name, int codePage) {
    for (;;) {
        int pb = 0, nb = 0;
        uint32_t pc = CpGetCharCode(pattern, codePage, &pb);
        const uint32_t nc = CpGetCharCode(name, codePage, &nb);
        if (nc == 0 || nb <= 0) {
            while (pc == '*' && pb > 0) {
                pattern += pb;
                pc = CpGetCharCode(pattern, codePage, &pb);
            }
            return pc == 0 || pb <= 0;
        }
        if (pc == 0 || pb <= 0) return false;
        if (pc == '*') {
            while (pc == '*' && pb > 0) {
                pattern += pb;
                pc = CpGetCharCode(pattern, codePage, &pb);
            }
            if (pc == 0 || pb <= 0) return true;
            // Skip the name up to the first occurrence of pc.
            for (;;) {
                int b = 0;
                const uint32_t c = CpGetCharCode(name, codePage, &b);
                if (c == 0 || b <= 0) return false;
                if (c == pc || pc == '?') break;
                name += b;
            }
            continue;
        }
        if (pc != '?' && pc != nc) return false;
        pattern += pb;
        name += nb;
    }
}

void InfoFromEntry(const MXA_ARCHIVE* a, const MXA_FILE_ENTRY& e, FILE_INFOW* info) {
    std::memset(info, 0, sizeof *info);
    uint32_t units = 0;
    const uint8_t* name = NameEntryAt(a, e.nameOffset, &units);
    if (name) {
        char copy[kNameBuffer * 2 + 8] = {};
        const size_t n = std::min<size_t>(NameBytes(name + 4 + units * 4, units, a->codePage), sizeof copy - 8);
        std::memcpy(copy, name + 4 + units * 4, n);
        ConvertString(copy, -1, a->codePage, info->name, int(sizeof info->name), DefaultWideCodePage());
    }
    info->directory = (e.attributes & kArchiveAttrDirectory) ? 1 : 0;
    info->size = e.size;
    FileTimeToDateTime(e.creationTime, &info->creationTime);
    FileTimeToDateTime(e.writeTime, &info->writeTime);
}

// The next match of a search from its next index; false when there is none.
bool NextMatch(ARCHIVE_SEARCH* s, FILE_INFOW* info) {
    const MXA_ARCHIVE* a = s->archive;
    MXA_DIR_ENTRY dir;
    if (!ArchiveDirEntryAt(a, s->dirOffset, &dir)) return false;
    const uint64_t candidates = dir.fileCount + (dir.parentOffset == kArchiveNone ? 1 : 2);
    for (; s->next < candidates; ++s->next) {
        const uint64_t i = s->next;
        if (i >= dir.fileCount) {
            const char* pseudo = i == dir.fileCount ? "." : "..";
            // Matched in the archive's own page: in a page of two- or four-byte units the
            // one-byte literal would read as another character, or past its end.
            char inPage[16] = {};
            for (int k = 0, at = 0; pseudo[k]; ++k)
                at += CpPutCharCode(uint32_t(pseudo[k]), a->codePage, inPage + at, int(sizeof inPage) - 4 - at);
            if (!WildcardMatch(s->pattern, inPage, a->codePage)) continue;
            if (info) {
                std::memset(info, 0, sizeof *info);
                for (int k = 0; pseudo[k]; ++k) info->name[k] = char16_t(pseudo[k]);
                info->directory = 1;
            }
            ++s->next;
            return true;
        }
        MXA_FILE_ENTRY e;
        uint32_t units = 0;
        if (!ArchiveFileEntryAt(a, dir.firstFileOffset + i * kArchiveFileEntryBytes, &e)) return false;
        const uint8_t* name = NameEntryAt(a, e.nameOffset, &units);
        if (!name) return false;
        char upper[kNameBuffer * 2 + 8] = {};
        std::memcpy(upper, name + 4, std::min<size_t>(units * 4u, sizeof upper - 8));
        if (!WildcardMatch(s->pattern, upper, a->codePage)) continue;
        if (info) InfoFromEntry(a, e, info);
        ++s->next;
        return true;
    }
    return false;
}

// The first entry of the wanted kind named by `key` among a directory's entries, in table
// order; kArchiveNone when there is none.
uint64_t ScanDirectory(const MXA_ARCHIVE* a, uint64_t dirOffset, bool directory, const NameKey& key) {
    MXA_DIR_ENTRY dir;
    if (!ArchiveDirEntryAt(a, dirOffset, &dir)) return kArchiveNone;
    for (uint64_t i = 0; i < dir.fileCount; ++i) {
        const uint64_t offset = dir.firstFileOffset + i * kArchiveFileEntryBytes;
        MXA_FILE_ENTRY e;
        uint32_t units = 0;
        if (!ArchiveFileEntryAt(a, offset, &e)) break;
        if (bool(e.attributes & kArchiveAttrDirectory) != directory) continue;
        const uint8_t* name = NameEntryAt(a, e.nameOffset, &units);
        if (name && NameEquals(name, units, key)) return offset;
    }
    return kArchiveNone;
}

}  // namespace

uint32_t ArchiveNameHash(uint64_t dirOffset, bool directory, const uint8_t* upper, size_t bytes) {
    uint32_t h = 2166136261u;
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 16777619u; };
    for (int i = 0; i < 8; ++i) mix(uint8_t(dirOffset >> (8 * i)));
    mix(directory ? 1 : 0);
    for (size_t i = 0; i < bytes; ++i) mix(upper[i]);
    return h;
}

namespace {

// Each entry of the tree in table order to `visit`(entry slot).
template <typename Visit>
void IndexWalk(const MXA_ARCHIVE* a, Visit&& visit) {
    CheckedTreeWalk(a, [&visit](uint64_t dirOffset, uint64_t offset, const MXA_FILE_ENTRY& e, const uint8_t* name,
                                uint32_t units) {
        const bool directory = e.attributes & kArchiveAttrDirectory;
        visit(MXA_NAME_INDEX::Slot{ArchiveNameHash(dirOffset, directory, name + 4, units * 4u), 1, dirOffset, offset});
    });
}

// The index lives in the layer's memory; without it the index has no slots and every lookup
// scans its directory, which finds the same entries.
MXA_NAME_INDEX* BuildNameIndex(const MXA_ARCHIVE* a) {
    auto* index = static_cast<MXA_NAME_INDEX*>(MX_ALLOC(sizeof(MXA_NAME_INDEX)));
    if (!index) return nullptr;
    new (index) MXA_NAME_INDEX;
    uint64_t count = 0;
    IndexWalk(a, [&count](const MXA_NAME_INDEX::Slot&) { ++count; });
    uint64_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    if (capacity > kAllocLimit / sizeof(MXA_NAME_INDEX::Slot)) return index;
    auto* slots =
        static_cast<MXA_NAME_INDEX::Slot*>(MX_ALLOC_ZEROED(uint32_t(capacity * sizeof(MXA_NAME_INDEX::Slot))));
    if (!slots) return index;
    const size_t mask = size_t(capacity - 1);
    IndexWalk(a, [slots, mask](const MXA_NAME_INDEX::Slot& entry) {
        size_t at = entry.hash & mask;
        while (slots[at].used) at = (at + 1) & mask;
        slots[at] = entry;
    });
    index->slots = slots;
    index->mask = mask;
    return index;
}

void NameIndexFree(MXA_NAME_INDEX* index) {
    if (!index) return;
    if (index->slots) MX_FREE(index->slots);
    MX_FREE(index);
}

// As ScanDirectory, through the name index when `indexed` (made on first use).
uint64_t FindInDirectory(MXA_ARCHIVE* a, uint64_t dirOffset, bool directory, const NameKey& key, bool indexed) {
    if (indexed && !a->nameIndex) a->nameIndex = BuildNameIndex(a);
    if (!indexed || !a->nameIndex || !a->nameIndex->slots) return ScanDirectory(a, dirOffset, directory, key);
    const MXA_NAME_INDEX& index = *a->nameIndex;
    const uint32_t hash = ArchiveNameHash(dirOffset, directory, key.upper, key.units * 4u);
    for (size_t at = hash & index.mask;; at = (at + 1) & index.mask) {
        const MXA_NAME_INDEX::Slot& slot = index.slots[at];
        if (!slot.used) return kArchiveNone;
        if (slot.hash != hash || slot.dirOffset != dirOffset) continue;
        MXA_FILE_ENTRY e;
        uint32_t units = 0;
        if (!ArchiveFileEntryAt(a, slot.entryOffset, &e)) continue;
        if (bool(e.attributes & kArchiveAttrDirectory) != directory) continue;
        const uint8_t* name = NameEntryAt(a, e.nameOffset, &units);
        if (name && NameEquals(name, units, key)) return slot.entryOffset;
    }
}

// Enters the directory named by `key` among the current directory's entries.
bool EnterComponent(MXA_ARCHIVE* a, const NameKey& key, bool indexed) {
    const uint64_t offset = FindInDirectory(a, a->currentDir, true, key, indexed);
    MXA_FILE_ENTRY e;
    if (offset == kArchiveNone || !ArchiveFileEntryAt(a, offset, &e)) return false;
    a->currentDir = e.dataOffset;
    return true;
}

void CopyKey(const NameKey& key, uint8_t* out) {
    if (!out) return;
    out[0] = uint8_t(key.units), out[1] = uint8_t(key.units >> 8);
    out[2] = uint8_t(key.parity), out[3] = uint8_t(key.parity >> 8);
    std::memcpy(out + 4, key.upper, key.units * 4u);
}

bool IsSeparator(uint32_t c) {
    return c == '\\' || c == '/';
}

}  // namespace

bool ArchiveHeaderParse(const void* bytes, size_t size, MXA_HEADER* h) {
    if (size < kArchiveHeaderBytes) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    h->magic = Get16(p);
    h->version = Get16(p + 2);
    h->headerBlockSize = Get32(p + 4);
    h->dataStart = Get64(p + 8);
    h->headerBlockOffset = Get64(p + 16);
    h->fileTableOffset = Get64(p + 24);
    h->dirTableOffset = Get64(p + 32);
    h->codePage = Get32(p + 40);
    h->flags = Get32(p + 44);
    h->huffmanKb = p[48];
    std::memcpy(h->reserved, p + 49, sizeof h->reserved);
    return true;
}

int ArchiveCodePageOf(uint32_t stored) {
    switch (stored) {
        case 932:
        case 936:
        case 949:
        case 950:
        case 1200:
        case 1201:
        case 1252:
        case 32764:
        case 32766:
        case 32767:
        case 65001: return int(stored);
        default: return 932;
    }
}

bool ArchiveFileEntryAt(const MXA_ARCHIVE* a, uint64_t offset, MXA_FILE_ENTRY* entry) {
    if (!a->headerBlock || a->fileTable > kArchiveNone - offset) return false;
    const uint64_t at = a->fileTable + offset;
    if (!Fits(at, kArchiveFileEntryBytes, a->header.headerBlockSize)) return false;
    if (entry) {
        const uint8_t* p = a->headerBlock + at;
        uint64_t* fields = &entry->nameOffset;
        for (int i = 0; i < 9; ++i) fields[i] = Get64(p + 8 * i);
    }
    return true;
}

bool ArchiveDirEntryAt(const MXA_ARCHIVE* a, uint64_t offset, MXA_DIR_ENTRY* entry) {
    if (!a->headerBlock || a->dirTable > kArchiveNone - offset) return false;
    const uint64_t at = a->dirTable + offset;
    if (!Fits(at, kArchiveDirEntryBytes, a->header.headerBlockSize)) return false;
    if (entry) {
        const uint8_t* p = a->headerBlock + at;
        entry->fileEntryOffset = Get64(p);
        entry->parentOffset = Get64(p + 8);
        entry->fileCount = Get64(p + 16);
        entry->firstFileOffset = Get64(p + 24);
    }
    return true;
}

MXA_STORED_FORM ArchiveStoredForm(const MXA_ARCHIVE* a, const MXA_FILE_ENTRY& e) {
    MXA_STORED_FORM f{};
    f.lz = e.lzSize != kArchiveNone;
    f.huffman = e.huffmanSize != kArchiveNone;
    f.lzLength = f.lz ? e.lzSize : e.size;
    const uint8_t n = a->header.huffmanKb;
    f.half = uint64_t(n) * 1024;
    f.partial = f.huffman && n != kArchiveHuffmanWhole && f.lzLength > 2 * f.half;
    if (!f.huffman) {
        f.stored = f.lzLength;
    } else if (!f.partial) {
        f.stored = e.huffmanSize;
    } else {
        const uint64_t middle = f.lzLength - 2 * f.half;
        f.stored = e.huffmanSize > kArchiveNone - middle - 1 ? kArchiveNone : e.huffmanSize + middle;
    }
    if (f.lzLength > kArchiveNone / 4 || (f.huffman && e.huffmanSize > kArchiveNone / 4)) f.stored = kArchiveNone;
    return f;
}

int ArchiveRecordInit(MXA_ARCHIVE* archive) {
    std::memset(archive, 0, sizeof *archive);
    return 0;
}

int ArchiveOpenFromFile(MXA_ARCHIVE* a, const char16_t* path, const char* keyString) {
    if (a->fileStream || a->image) return -1;
    std::memset(&a->header, 0, sizeof a->header);
    const STREAM_HANDLE file = DirectFileOpen(path, 0, 1, 0);
    if (!file) return -1;
    a->fileStream = file;
    SetPath(a, path);
    KeyStringSetUp(a, keyString);
    uint8_t raw[kArchiveHeaderBytes] = {};
    a->imageSize = StreamSize(file);
    if (a->imageSize < int64_t(kArchiveHeaderBytes) || DirectFileRead(raw, 1, sizeof raw, file) != sizeof raw) {
        FreeAll(a);
        return -1;
    }
    ArchiveHeaderParse(raw, sizeof raw, &a->header);
    if (a->header.magic != kArchiveMagic || a->header.version != kArchiveVersion) {
        FreeAll(a);
        return -1;
    }
    if (!HeaderUsable(a->header, a->imageSize)) {
        Damaged(u"header");
        FreeAll(a);
        return -1;
    }
    a->noKey = (a->header.flags & kArchiveFlagNoKey) ? 1 : 0;
    a->codePage = ArchiveCodePageOf(a->header.codePage);
    if (OpenHeaderBlock(a, nullptr, file) != 0) {
        FreeAll(a);
        return -1;
    }
    return 0;
}

namespace {

// The checks and decoding of an image read whole from its file.
int FinishLoadedImage(MXA_ARCHIVE* a) {
    ArchiveHeaderParse(a->image, size_t(a->imageSize), &a->header);
    if (a->header.magic != kArchiveMagic || a->header.version != kArchiveVersion) return -1;
    if (!HeaderUsable(a->header, a->imageSize)) return Damaged(u"header");
    a->noKey = (a->header.flags & kArchiveFlagNoKey) ? 1 : 0;
    a->codePage = ArchiveCodePageOf(a->header.codePage);
    if (OpenHeaderBlock(a, a->image, 0) != 0) return -1;
    if (!a->noKey) ApplyFileKeys(a);
    return 0;
}

}  // namespace

int ArchiveLoadFinish(MXA_ARCHIVE* a) {
    if (!a->loadPending) return 0;
    while (DirectFileIdleCheck(a->loadStream) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(0));
    DirectFileClose(a->loadStream);
    a->loadStream = 0;
    a->loadPending = 0;
    if (FinishLoadedImage(a) != 0) {
        FreeAll(a);
        return -1;
    }
    return 0;
}

int ArchiveOpenFileIntoMemory(MXA_ARCHIVE* a, const char16_t* path, const char* keyString, int asynchronous) {
    if (a->fileStream || a->image) return -1;
    KeyStringSetUp(a, keyString);
    const STREAM_HANDLE file = DirectFileOpen(path, 0, 1, asynchronous ? 1 : 0);
    if (!file) return -1;
    SetPath(a, path);
    const int64_t size = StreamSize(file);
    if (size < int64_t(kArchiveHeaderBytes) || uint64_t(size) > kAllocLimit) {
        DirectFileClose(file);
        return -1;
    }
    a->image = ImageAlloc(uint64_t(size));
    a->imageSize = size;
    a->memoryHeld = 1;
    a->loadStream = file;
    if (!a->image || DirectFileRead(a->image, 1, size_t(size), file) != uint64_t(size)) {
        FreeAll(a);
        return -1;
    }
    // The archive is checked once its bytes are in: now, or at the next operation.
    a->loadPending = 1;
    if (!asynchronous) return ArchiveLoadFinish(a);
    return 0;
}

int ArchiveOpenFromMemory(MXA_ARCHIVE* a, void* image, int64_t size, int copy, int keepKeyed, const char* keyString,
                          const char16_t* path) {
    if (a->fileStream || a->image) return -1;
    if (!image || size < int64_t(kArchiveHeaderBytes) || uint64_t(size) > kAllocLimit) return -1;
    KeyStringSetUp(a, keyString);
    SetPath(a, path);
    a->imageSize = size;
    MXA_HEADER h;
    ArchiveHeaderParse(image, size_t(size), &h);
    if (h.magic != kArchiveMagic || h.version != kArchiveVersion) {
        FreeAll(a);
        return -1;
    }
    if (copy) {
        a->image = ImageAlloc(uint64_t(size));
        if (!a->image) {
            FreeAll(a);
            return -1;
        }
        std::memcpy(a->image, image, size_t(size));
        a->callersBlock = image;
    } else {
        a->image = static_cast<uint8_t*>(image);
    }
    a->callersImage = 1;
    a->copied = copy ? 1 : 0;
    a->keepKeyed = copy ? 0 : (keepKeyed ? 1 : 0);
    a->header = h;
    a->header.codePage = 0;
    a->codePage = 932;
    if (!HeaderUsable(h, size)) {
        Damaged(u"header");
        FreeAll(a);
        return -1;
    }
    a->noKey = (h.flags & kArchiveFlagNoKey) ? 1 : 0;
    if (OpenHeaderBlock(a, a->image, 0) != 0) {
        FreeAll(a);
        return -1;
    }
    a->memoryHeld = 1;
    if (!a->noKey && !a->keepKeyed) ApplyFileKeys(a);
    return 0;
}

int ArchiveClose(MXA_ARCHIVE* a) {
    if (!a->fileStream && !a->image) return 0;
    if (ArchiveLoadFinish(a) != 0) return 0;
    // A caller's image used in place gets its keyed bytes back.
    if (a->callersImage && !a->copied && !a->noKey && !a->keepKeyed && a->headerBlock) ApplyFileKeys(a);
    FreeAll(a);
    return 0;
}

int ArchiveRecordRelease(MXA_ARCHIVE* archive) {
    ArchiveClose(archive);
    std::memset(archive, 0, sizeof *archive);
    return 0;
}

bool ArchiveImageShare(const MXA_ARCHIVE* archive) {
    if (!archive->memoryHeld || !LayerOwnsImage(archive)) return false;
    OwnersOf(archive->image)->owners.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void ArchiveImageDrop(const uint8_t* image) {
    IMAGE_OWNERS* owners = OwnersOf(image);
    if (owners->owners.fetch_sub(1, std::memory_order_acq_rel) > 1) return;
    owners->~IMAGE_OWNERS();
    MX_FREE(owners);
}

void* ArchiveImageGet(MXA_ARCHIVE* archive) {
    ArchiveLoadFinish(archive);
    return archive->memoryHeld ? archive->image : nullptr;
}

namespace {

int ChangeDir(MXA_ARCHIVE* a, const char* path, int restore, uint8_t* nameEntry, bool indexed) {
    if (ArchiveLoadFinish(a) != 0) return -1;
    if (!a->headerBlock || !path) return -1;
    const int cp = a->codePage;
    if (CpStrCmpAscii(cp, path, ".") == 0) return 0;
    if (CpStrCmpAscii(cp, path, "\\") == 0 || CpStrCmpAscii(cp, path, "/") == 0) {
        a->currentDir = 0;
        return 0;
    }
    if (CpStrCmpAscii(cp, path, "..") == 0) {
        MXA_DIR_ENTRY dir;
        if (!ArchiveDirEntryAt(a, a->currentDir, &dir) || dir.parentOffset == kArchiveNone ||
            !ArchiveDirEntryAt(a, dir.parentOffset, nullptr))
            return -1;
        a->currentDir = dir.parentOffset;
        return 0;
    }
    const uint64_t before = a->currentDir;
    NameKey key;
    const char* p = path;
    for (;;) {
        int bytes = 0;
        const uint32_t c = CpGetCharCode(p, cp, &bytes);
        if (bytes > 0 && IsSeparator(c)) {  // an empty component: back to the root
            a->currentDir = 0;
            p += bytes;
            continue;
        }
        const int taken = BuildNameKey(p, cp, &key);
        if (taken < 0) {
            if (restore) a->currentDir = before;
            return -1;
        }
        if (!EnterComponent(a, key, indexed)) {
            if (restore) a->currentDir = before;
            CopyKey(key, nameEntry);
            return -1;
        }
        p += taken;
        int sb = 0;
        // The separator, judged by its code: in the big-endian pages its first byte is 0.
        if (CpGetCharCode(p, cp, &sb) != 0 && sb > 0) p += sb;
        int eb = 0;
        const uint32_t next = CpGetCharCode(p, cp, &eb);
        if (next == 0 || eb <= 0) {
            CopyKey(key, nameEntry);
            return 0;
        }
    }
}

bool FileEntryFind(MXA_ARCHIVE* a, const char* path, MXA_ENTRY_REF* found, bool indexed) {
    if (ArchiveLoadFinish(a) != 0) return {};
    if (!a->headerBlock || !path) return false;
    const int cp = a->codePage;
    // Split at the last separator, character by character.
    const char* last = nullptr;
    for (const char* p = path;;) {
        int bytes = 0;
        const uint32_t c = CpGetCharCode(p, cp, &bytes);
        if (c == 0 || bytes <= 0) break;
        if (IsSeparator(c)) last = p;
        p += bytes;
    }
    const uint64_t before = a->currentDir;
    const char* name = path;
    if (last) {
        int sepBytes = 0;
        CpGetCharCode(last, cp, &sepBytes);
        name = last + sepBytes;
        const size_t dirBytes = size_t(last - path);
        if (dirBytes == 0) {
            a->currentDir = 0;
        } else {
            // Every directory on the way must exist. The directory part goes on the stack, a
            // longer one in the layer's memory; without that memory the path names nothing.
            char stackDir[1024];
            char* dir = dirBytes + 4 <= sizeof stackDir ? stackDir
                        : dirBytes < kAllocLimit        ? static_cast<char*>(MX_ALLOC(uint32_t(dirBytes + 4)))
                                                        : nullptr;
            if (!dir) return false;
            std::memcpy(dir, path, dirBytes);
            std::memset(dir + dirBytes, 0, 4);
            const int changed = ChangeDir(a, dir, 1, nullptr, indexed);
            if (dir != stackDir) MX_FREE(dir);
            if (changed != 0) return false;
        }
    }
    NameKey key;
    const uint64_t offset =
        BuildNameKey(name, cp, &key) > 0 ? FindInDirectory(a, a->currentDir, false, key, indexed) : kArchiveNone;
    if (offset != kArchiveNone && found) *found = MXA_ENTRY_REF{offset, a->currentDir};
    a->currentDir = before;
    return offset != kArchiveNone;
}

}  // namespace

int ArchiveChangeDir(MXA_ARCHIVE* a, const char* path, int restore, uint8_t* nameEntry) {
    return ChangeDir(a, path, restore, nameEntry, true);
}

bool ArchiveFileEntryFind(MXA_ARCHIVE* a, const char* path, MXA_ENTRY_REF* found) {
    return FileEntryFind(a, path, found, true);
}

bool ArchiveFileEntryFindByScan(MXA_ARCHIVE* a, const char* path, MXA_ENTRY_REF* found) {
    return FileEntryFind(a, path, found, false);
}

FIND_HANDLE ArchiveFindFirst(MXA_ARCHIVE* a, const char* pattern, FILE_INFOW* info) {
    if (ArchiveLoadFinish(a) != 0) return kNoFind;
    if (!a->headerBlock || !pattern) return kNoFind;
    const int cp = a->codePage;
    auto* s = static_cast<ARCHIVE_SEARCH*>(MX_ALLOC_ZEROED(sizeof(ARCHIVE_SEARCH)));
    if (!s) return kNoFind;
    s->archive = a;
    char work[sizeof s->pattern] = {};
    const int len = CpStrLen(cp, pattern) * std::max(1, CpUnitSize(cp));
    if (len <= 0 || len > int(sizeof work) - 8) {
        MX_FREE(s);
        return kNoFind;
    }
    std::memcpy(work, pattern, size_t(len));
    const char* cut = nullptr;
    for (const char* p = work;;) {
        int bytes = 0;
        const uint32_t c = CpGetCharCode(p, cp, &bytes);
        if (c == 0 || bytes <= 0) break;
        if (IsSeparator(c) || c == ':') cut = p;
        p += bytes;
    }
    const uint64_t before = a->currentDir;
    s->dirOffset = a->currentDir;
    if (cut) {
        int sepBytes = 0;
        CpGetCharCode(cut, cp, &sepBytes);
        std::memcpy(s->pattern, cut + sepBytes, size_t(len) - size_t(cut + sepBytes - work));
        std::memset(const_cast<char*>(cut), 0, size_t(sepBytes));
        CpStrUpr(cp, work);
        // A directory part before the separator; its first byte alone may be 0 in the wide pages.
        if (cut != work) {
            const int r = ArchiveChangeDir(a, work, 0, nullptr);
            s->dirOffset = a->currentDir;
            a->currentDir = before;
            if (r != 0) {
                MX_FREE(s);
                return kNoFind;
            }
        }
    } else {
        std::memcpy(s->pattern, work, size_t(len));
    }
    CpStrUpr(cp, s->pattern);
    s->next = 0;
    if (!NextMatch(s, info)) {
        MX_FREE(s);
        return kNoFind;
    }
    return reinterpret_cast<FIND_HANDLE>(s);
}

int ArchiveFindNext(FIND_HANDLE search, FILE_INFOW* info) {
    if (search == kNoFind || search == 0) return -1;
    return NextMatch(reinterpret_cast<ARCHIVE_SEARCH*>(search), info) ? 0 : -1;
}

int ArchiveFindClose(FIND_HANDLE search) {
    if (search == kNoFind || search == 0) return -1;
    MX_FREE(reinterpret_cast<void*>(search));
    return 0;
}

int ArchiveFileInfoGet(MXA_ARCHIVE* a, int pathCodePage, const void* path, int32_t* offset, int32_t* size) {
    if (ArchiveLoadFinish(a) != 0) return -1;
    char converted[4096];
    const char* inner = static_cast<const char*>(path);
    if (pathCodePage != a->codePage) {
        if (ConvertString(path, -1, pathCodePage, converted, sizeof converted, a->codePage) <= 0) return -1;
        inner = converted;
    }
    MXA_ENTRY_REF ref;
    MXA_FILE_ENTRY e;
    if (!ArchiveFileEntryFind(a, inner, &ref) || !ArchiveFileEntryAt(a, ref.entryOffset, &e)) return -1;
    if (offset) *offset = int32_t(a->header.dataStart + e.dataOffset);
    if (size) *size = int32_t(e.size);
    return 0;
}

int ArchiveFileKeyBuild(const MXA_ARCHIVE* a, uint64_t dirOffset, const MXA_FILE_ENTRY& entry,
                        uint8_t buffer[kArchiveFileKeyBuffer]) {
    std::memset(buffer, 0, kArchiveFileKeyBuffer);
    size_t n = std::min<size_t>(size_t(a->keyStringLength), kArchiveFileKeyStringMax);
    std::memcpy(buffer, a->keyString, n);
    auto append = [&](uint64_t nameOffset) {
        uint32_t units = 0;
        const uint8_t* name = NameEntryAt(a, nameOffset, &units);
        if (!name) return;
        const size_t bytes = NameBytes(name + 4, units, a->codePage);
        const size_t take = std::min(bytes, size_t(kArchiveFileKeyStringMax) - n);
        std::memcpy(buffer + n, name + 4, take);
        n += take;
    };
    append(entry.nameOffset);
    // Enclosing directories from the innermost outwards; the root adds nothing. A damaged
    // parent chain cannot loop for ever.
    uint64_t at = dirOffset;
    for (int depth = 0; depth < 4096 && n < size_t(kArchiveFileKeyStringMax); ++depth) {
        MXA_DIR_ENTRY dir;
        if (!ArchiveDirEntryAt(a, at, &dir) || dir.parentOffset == kArchiveNone) break;
        MXA_FILE_ENTRY own;
        if (!ArchiveFileEntryAt(a, dir.fileEntryOffset, &own)) break;
        append(own.nameOffset);
        at = dir.parentOffset;
    }
    return int(n);
}

}  // namespace MxLib

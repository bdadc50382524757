#include "mxlib/file/archive_stream.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/archive_codec.h"
#include "mxlib/file/platform_file.h"

namespace MxLib {

namespace {

// Keyed bytes come from the archive file in blocks that stay in the second-level cache, so
// the key comes off while they are there; smaller blocks cost more in system calls than
// they save.
constexpr size_t kUnkeyBlock = 256 * 1024;

// Memory for a whole file or its stored bytes (at least 1 byte); null past what one
// allocation of the layer can hold, so a 64-bit size is never cut to 32 bits.
uint8_t* StreamAlloc(uint64_t bytes) {
    bytes = std::max<uint64_t>(bytes, 1);
    if (bytes > 0xFFFFFFF0u) return nullptr;
    return static_cast<uint8_t*>(MX_ALLOC(uint32_t(bytes)));
}

// Why a coded file could not be decoded: memory that cannot be had fails the open quietly;
// stored bytes that do not decode are a damaged file, and logged.
enum class Decode { kDone, kDamaged, kNoMemory };

// Reads `n` stored bytes at `at` of the archive file and removes their key from key position
// `keyPosition`; bytes read.
size_t ReadUnkeyed(const MXA_STREAM* s, STREAM_HANDLE file, uint8_t* out, size_t n, uint64_t at, uint64_t keyPosition) {
    if (s->noKey) return DirectFileReadAt(file, out, n, at);
    size_t done = 0;
    while (done < n) {
        const size_t block = std::min(kUnkeyBlock, n - done);
        const size_t got = DirectFileReadAt(file, out + done, block, at + done);
        ArchiveKeyXor(out + done, got, keyPosition + done, s->key);
        done += got;
        if (got < block) break;
    }
    return done;
}

// The stored bytes of the file with the key removed: a pointer into an image whose keys
// were removed at load, or a work copy (`*work`, to be freed) otherwise. Null with
// `*failure` set when they cannot be had.
const uint8_t* StoredBytes(MXA_STREAM* s, uint64_t length, uint8_t** work, Decode* failure) {
    MXA_ARCHIVE* a = s->archive;
    *work = nullptr;
    if (a->memoryHeld && (a->noKey || !a->keepKeyed)) return a->image + s->storedStart;
    uint8_t* copy = StreamAlloc(length);
    *failure = Decode::kNoMemory;
    if (!copy) return nullptr;
    *failure = Decode::kDamaged;
    if (a->memoryHeld) {
        // Held keyed: the copy takes the key off on the way.
        if (s->noKey)
            std::memcpy(copy, a->image + s->storedStart, size_t(length));
        else
            ArchiveKeyXorCopy(copy, a->image + s->storedStart, length, s->entry.size, s->key);
    } else if (ReadUnkeyed(s, a->fileStream, copy, size_t(length), s->storedStart, s->entry.size) != length) {
        MX_FREE(copy);
        return nullptr;
    }
    *work = copy;
    return copy;
}

// Decodes the un-keyed stored bytes of a coded file into `s->data`. A file both Huffman- and
// LZ-coded passes through an L-byte buffer between the two: `between` when given, else one
// taken here.
Decode DecodeStored(MXA_STREAM* s, const uint8_t* stored, uint8_t* between = nullptr) {
    const MXA_STORED_FORM& form = s->form;
    const uint64_t S = s->entry.size, L = form.lzLength, K = form.half;
    bool ok = true;
    const uint8_t* lzStream = stored;
    uint8_t* lzBuffer = nullptr;
    if (form.huffman) {
        const uint64_t H = s->entry.huffmanSize;
        const uint64_t decoded = form.partial ? 2 * K : L;
        // Huffman output goes straight into the data when the file is not also LZ-coded.
        uint8_t* target = !form.lz ? s->data : between ? between : StreamAlloc(L);
        if (!target) return Decode::kNoMemory;
        ok = (form.lz || L == S) && HuffmanDecode(stored, size_t(H), nullptr) == int64_t(decoded) &&
             HuffmanDecode(stored, size_t(H), target) == int64_t(decoded);
        if (ok && form.partial) {
            // The last K bytes move from K to L - K (the ranges may overlap), the uncoded
            // middle that follows the Huffman stream goes between.
            std::memmove(target + L - K, target + K, size_t(K));
            std::memcpy(target + K, stored + H, size_t(L - 2 * K));
        }
        if (form.lz) lzStream = target;
        if (form.lz && !between) lzBuffer = target;
    }
    if (ok && form.lz)
        ok = LzDecode(lzStream, size_t(L), nullptr) == int64_t(S) &&
             LzDecode(lzStream, size_t(L), s->data) == int64_t(S);
    if (lzBuffer) MX_FREE(lzBuffer);
    return ok ? Decode::kDone : Decode::kDamaged;
}

Decode DecodeWhole(MXA_STREAM* s) {
    uint8_t* work = nullptr;
    Decode result = Decode::kDamaged;
    const uint8_t* stored = StoredBytes(s, s->form.stored, &work, &result);
    if (stored) result = DecodeStored(s, stored);
    if (work) MX_FREE(work);
    return result;
}

// Finishes what is pending once the archive file is idle; false while it is busy.
bool FinishPending(MXA_STREAM* s) {
    if (s->pending == 0) return true;
    if (DirectFileIdleCheck(s->fileStream) == 0) return false;
    if (s->pending == 1) {
        if (!s->noKey) ArchiveKeyXor(s->work, s->form.stored, s->entry.size, s->key);
        const bool between = s->form.lz && s->form.huffman;
        const Decode decoded = DecodeStored(s, s->work, between ? s->work + s->form.stored : nullptr);
        if (decoded != Decode::kDone) {
            // The stream has no check of its own: a damaged file reads as zeros.
            if (decoded == Decode::kDamaged) LogPutUtf16(u"アーカイブ内のファイルの展開に失敗しました\n");
            std::memset(s->data, 0, size_t(s->entry.size));
        }
        MX_FREE(s->work);
        s->work = nullptr;
    } else if (!s->noKey) {
        ArchiveKeyXor(s->readBuffer, s->readLength, s->readKeyPosition, s->key);
    }
    s->pending = 0;
    return true;
}

void WaitPending(MXA_STREAM* s) {
    while (!FinishPending(s)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Starts reading the stored bytes of a coded file into `work`; decoding waits for them. All
// the memory decoding needs is taken here, so a stream that opened always decodes.
Decode StartCodedRead(MXA_STREAM* s) {
    const uint64_t stored = s->form.stored;
    const uint64_t between = s->form.lz && s->form.huffman ? s->form.lzLength : 0;
    s->work = stored <= 0xFFFFFFFFu && between <= 0xFFFFFFFFu ? StreamAlloc(stored + between) : nullptr;
    if (!s->work) return Decode::kNoMemory;
    if (DirectFileSeek(s->fileStream, int64_t(s->storedStart), kSeekSet) != 0 ||
        DirectFileRead(s->work, 1, size_t(stored), s->fileStream) != stored) {
        DirectFileIdleCheck(s->fileStream);
        MX_FREE(s->work);
        s->work = nullptr;
        return Decode::kDamaged;
    }
    s->pending = 1;
    return Decode::kDone;
}

}  // namespace

int ArchiveStreamOpen(MXA_STREAM* s, MXA_ARCHIVE* archive, const char* path, int asynchronous) {
    std::memset(s, 0, sizeof *s);
    s->archive = archive;
    s->asynchronous = asynchronous ? 1 : 0;
    MXA_ENTRY_REF ref;
    if (!ArchiveFileEntryFind(archive, path, &ref) || !ArchiveFileEntryAt(archive, ref.entryOffset, &s->entry)) {
        std::memset(s, 0, sizeof *s);
        return -1;
    }
    // Only reads from the archive file can be asynchronous.
    if (archive->memoryHeld) s->asynchronous = 0;
    s->storedStart = archive->header.dataStart + s->entry.dataOffset;
    s->form = ArchiveStoredForm(archive, s->entry);
    const bool coded = s->form.lz || s->form.huffman;
    s->noKey = archive->noKey;
    if (!s->noKey) {
        uint8_t keyString[kArchiveFileKeyBuffer];
        const int n = ArchiveFileKeyBuild(archive, ref.dirOffset, s->entry, keyString);
        ArchiveKeyFromString(keyString, size_t(n), s->key);
    }
    // Files of size 0 are never keyed.
    if (s->entry.size == 0) s->noKey = 1;
    // A plain file of an archive file reads at positions from the archive's own file; an
    // asynchronous stream has a file of its own, whose reads run on its access thread.
    if (!archive->memoryHeld && (s->asynchronous || !coded)) {
        s->fileStream = s->asynchronous ? DirectFileOpen(archive->path, 0, 1, 1) : DirectFileShare(archive->fileStream);
        if (!s->fileStream) {
            std::memset(s, 0, sizeof *s);
            return -1;
        }
    }
    if (!coded) {
        if (archive->memoryHeld && ArchiveImageShare(archive)) {
            s->image = archive->image;
            s->imageShared = 1;
            s->keepKeyed = archive->keepKeyed;
        } else if (archive->memoryHeld) {
            // A caller's image gets its keys back when the archive closes and stays the
            // caller's to free: the stream reads a plain copy of its own.
            uint8_t* work = nullptr;
            Decode failure = Decode::kDone;
            const uint8_t* stored = StoredBytes(s, s->entry.size, &work, &failure);
            s->data = work ? work : stored ? StreamAlloc(s->entry.size) : nullptr;
            if (!s->data) {
                std::memset(s, 0, sizeof *s);
                return -1;
            }
            if (!work) std::memcpy(s->data, stored, size_t(s->entry.size));
        }
        return 0;
    }
    // Memory that cannot be had fails the open without a line.
    s->data = StreamAlloc(s->entry.size);
    Decode started = s->data ? Decode::kDone : Decode::kNoMemory;
    // Decoded whole now unless asynchronous: no file stays open for the reads.
    if (s->data) started = s->asynchronous ? StartCodedRead(s) : DecodeWhole(s);
    if (started != Decode::kDone) {
        if (started == Decode::kDamaged) LogPutUtf16(u"アーカイブ内のファイルの展開に失敗しました\n");
        if (s->data) MX_FREE(s->data);
        if (s->fileStream) DirectFileClose(s->fileStream);
        std::memset(s, 0, sizeof *s);
        return -1;
    }
    return 0;
}

size_t ArchiveStreamRead(MXA_STREAM* s, void* buffer, size_t n) {
    WaitPending(s);
    if (s->eof) return 0;
    const uint64_t S = s->entry.size;
    if (s->position >= S) {
        s->eof = 1;
        return 0;
    }
    n = size_t(std::min<uint64_t>(n, S - s->position));
    if (n == 0) return 0;
    if (s->data) {
        std::memcpy(buffer, s->data + s->position, n);
    } else if (s->asynchronous) {
        const int64_t at = int64_t(s->storedStart + s->position);
        if (DirectFileTell(s->fileStream) != at && DirectFileSeek(s->fileStream, at, kSeekSet) != 0) return 0;
        n = DirectFileRead(buffer, 1, n, s->fileStream);
        // The key comes off once the bytes have arrived.
        s->readBuffer = static_cast<uint8_t*>(buffer);
        s->readLength = n;
        s->readKeyPosition = S + s->position;
        s->pending = 2;
    } else if (s->fileStream) {
        n = ReadUnkeyed(s, s->fileStream, static_cast<uint8_t*>(buffer), n, s->storedStart + s->position,
                        S + s->position);
    } else {
        const uint8_t* stored = s->image + s->storedStart + s->position;
        if (s->keepKeyed && !s->noKey)
            ArchiveKeyXorCopy(buffer, stored, n, S + s->position, s->key);
        else
            std::memcpy(buffer, stored, n);
    }
    s->eof = 0;
    s->position += n;
    return n;
}

int ArchiveStreamSeek(MXA_STREAM* s, int64_t offset, int origin) {
    WaitPending(s);
    const int64_t S = int64_t(s->entry.size);
    // Sizes stay below 2^62, so a clamped offset cannot overflow the sum.
    offset = std::clamp<int64_t>(offset, -(int64_t(1) << 62), int64_t(1) << 62);
    const int64_t target = origin == kSeekCur   ? int64_t(s->position) + offset
                           : origin == kSeekEnd ? S + offset
                                                : offset;
    s->position = uint64_t(std::clamp<int64_t>(target, 0, S));
    s->eof = 0;
    return 0;
}

int64_t ArchiveStreamTell(MXA_STREAM* s) {
    WaitPending(s);
    return int64_t(s->position);
}

int ArchiveStreamEof(MXA_STREAM* s) {
    WaitPending(s);
    return s->eof ? -1 : 0;
}

int ArchiveStreamIdleCheck(MXA_STREAM* s) {
    if (!s->asynchronous) return 1;
    return FinishPending(s) ? 1 : 0;
}

int ArchiveStreamClose(MXA_STREAM* s) {
    WaitPending(s);
    if (s->work) MX_FREE(s->work);
    if (s->data) MX_FREE(s->data);
    if (s->fileStream) DirectFileClose(s->fileStream);
    if (s->imageShared) ArchiveImageDrop(s->image);
    std::memset(s, 0, sizeof *s);
    return 0;
}

}  // namespace MxLib

/*
 * Plays sound handles as streams. Each handle holds up to kSoundStreamEntryMax entries, whose
 * decoders feed one ring buffer that SoundStreamRefill tops up piece by piece ahead of the play
 * position. AddSreamSound builds entries; the first entry either creates the ring or attaches the
 * handle to a union owner's ring, which one handle at a time (bufferUser) may use. Playing runs
 * StreamPlayPrepare, then SoundStreamPrepare (reset and first fill), then SoundBufferPlay looped.
 * Later refills handle loop points, pass counts and entry changes in StreamNextEntry, and finally
 * write silence until playback passes the end of the data. SoundStreamPlayedLengthUpdate turns
 * movement of the play position into playedBytes, allowing for loop jumps written into the ring.
 */
#include <cstring>

#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/thread.h"
#include "mxlib/file/file_access.h"
#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_output.h"

namespace MxLib {

namespace {

// Streams use the lock of the sound handle table, the same lock the play calls take.
TRACED_LOCK* StreamTableLock() {
    return &g_HandleManageArray[kHandleTypeSound].lock;
}

// The refill figures of a stream in bytes; every product is taken in 64 bits.
struct StreamWindow {
    // The most data kept written ahead of playback: once more than this is unplayed,
    // SoundStreamRefill writes nothing. From a file at 176400 B/s (44100 Hz, blockAlign 4) it is
    // 176400*3264/256 = 2249100 bytes; from memory it is 132300 bytes.
    int64_t window;
    // Bytes written by the first fill; the same ratio as window, rounded down to a frame.
    int64_t firstFill;
    // Refills top the unplayed stretch up to this many 512ths of a second: 6144 (12 s) from a
    // file, 192 (0.375 s) from memory.
    int64_t target;  // 1/512 seconds
    // An eighth of a second rounded down to a frame, and at least one frame: 176400/8 = 22050
    // becomes 22048 with blockAlign 4.
    int64_t block;
};

// Bytes per second of the stream's format.
int64_t StreamRate(const SOUND_REC* record) {
    return int64_t(record->format.blockAlign) * record->format.samplesPerSec;
}

// Rounds up to a multiple: 10 with align 4 gives 12. align must not be 0.
int64_t StreamCeilTo(int64_t value, int64_t align) {
    return (value + align - 1) / align * align;
}

// Ring size: 13 seconds (3328/256) for a file stream and 1 second otherwise, rounded up to a
// frame. At 176400 B/s from a file this is 2293200 bytes.
int64_t StreamBufferSizeFor(const SOUND_WAVE_FORMAT& format, bool fromFile) {
    const int64_t r = int64_t(format.blockAlign) * format.samplesPerSec;
    return StreamCeilTo(r * (fromFile ? 3328 : 256) / 256, format.blockAlign);
}

StreamWindow StreamWindowOf(const SOUND_REC* record) {
    const int64_t r = StreamRate(record), a = record->format.blockAlign;
    const bool fromFile = record->stream.fromFile != 0;
    StreamWindow w;
    w.window = StreamCeilTo(r * (fromFile ? 3264 : 192) / 256, a);
    w.firstFill = r * (fromFile ? 3264 : 192) / 256 / a * a;
    w.target = fromFile ? 6144 : 192;
    w.block = r / 8 / a * a;
    if (w.block < a) w.block = a;
    // A file entry added behind a memory one keeps the smaller buffer it was given.
    const int64_t room = int64_t(record->stream.bufferSize) - a;
    if (w.window > room) w.window = room;
    if (w.firstFill > room) w.firstFill = room;
    return w;
}

// Forward distance around the ring: from 900 to 100 in a 1000-byte ring it is 200, and equal
// positions give 0.
int64_t StreamRingDistance(int64_t from, int64_t to, int64_t size) {
    const int64_t d = (to - from) % size;
    return d < 0 ? d + size : d;
}

// Where a refill writes inside the locked range of the stream buffer.
struct StreamCursor {
    // Ring offset of the first locked byte.
    uint32_t start;
    // A lock that runs past the ring's end comes back in two parts; part[1] starts at ring offset
    // 0.
    uint8_t* part[2];
    uint32_t length[2];
    // Bytes not yet written in each part; StreamDecodeCopy and StreamSilenceFill count them down.
    uint32_t left[2];
};

// Ring offset of the next byte to write. With start 900, length[0] 100 and left[0] 40 it is 960;
// once part 0 is full, length[1] 300 and left[1] 100 give 200.
uint32_t CursorWritePoint(const StreamCursor& c) {
    if (c.left[0] > 0) return c.start + c.length[0] - c.left[0];
    return c.length[1] - c.left[1];
}

uint32_t CursorRoom(const StreamCursor& c) {
    return c.left[0] + c.left[1];
}

// Decodes up to count bytes into the parts in order. SoundConvertRun may return less than asked,
// so the loop repeats and stops at the first call that yields nothing. Returns the bytes written.
int64_t StreamDecodeCopy(StreamCursor& c, SOUND_CONVERT_REC* converter, int64_t count) {
    int64_t copied = 0;
    for (int part = 0; part < 2 && copied < count; ++part) {
        while (c.left[part] > 0 && copied < count) {
            int64_t ask = count - copied;
            if (ask > c.left[part]) ask = c.left[part];
            const int64_t got = SoundConvertRun(converter, c.part[part] + (c.length[part] - c.left[part]), ask);
            c.left[part] -= uint32_t(got);
            copied += got;
            if (got == 0) return copied;
        }
    }
    return copied;
}

void StreamSilenceFill(const SOUND_REC* record, StreamCursor& c, int64_t count) {
    // Starts each part where its data ends and counts left down, so a later copy continues after
    // the silence.
    const uint8_t value = record->format.bitsPerSample == 8 ? 127 : 0;
    for (int part = 0; part < 2 && count > 0; ++part) {
        const int64_t n = count < c.left[part] ? count : c.left[part];
        if (n <= 0) continue;
        std::memset(c.part[part] + (c.length[part] - c.left[part]), value, size_t(n));
        c.left[part] -= uint32_t(n);
        count -= n;
    }
}

// Resets progress to the start of the first entry and marks the stream inactive, so
// SoundStreamPrepare seeks and fills it again.
void StreamRewind(SOUND_STREAM_STATE& st) {
    st.loopJumpPending = 0;
    st.endReached = 0;
    st.decodedBytes = 0;
    st.playedBytes = 0;
    st.passCount = 0;
    st.currentEntry = 0;
    st.active = 0;
}

SOUND_STREAM_ENTRY* StreamCurrentEntry(SOUND_REC* record) {
    SOUND_STREAM_STATE& st = record->stream;
    // Null once currentEntry has run past the last entry, which ends the loop of StreamFillData.
    if (st.currentEntry < 0 || st.currentEntry >= st.entryCount) return nullptr;
    return &st.entries[st.currentEntry];
}

void StreamSeekCurrent(SOUND_REC* record) {
    SOUND_STREAM_ENTRY* entry = StreamCurrentEntry(record);
    if (entry && record->format.blockAlign) {
        // Seeks in frames: decodedBytes 88200 with blockAlign 4 seeks to frame 22050.
        SoundConvertSeek(&entry->converter, record->stream.decodedBytes / record->format.blockAlign);
    }
}

// Runs when an entry's data or loop end is reached. An entry with passLimit 255 jumps back to
// loopStart unless a finish was asked. Other entries repeat until passCount exceeds passLimit;
// then the next entry starts. After the last entry, playback either ends or, when looping,
// restarts at entry 0. Returns -1, leaving the rest to a later refill, while an earlier jump is
// still unplayed, since only one jump position can be recorded.
int StreamNextEntry(SOUND_REC* record, StreamCursor& cursor, uint32_t p) {
    SOUND_STREAM_STATE& st = record->stream;
    const int64_t a = record->format.blockAlign;
    SOUND_STREAM_ENTRY& entry = st.entries[st.currentEntry];
    ++st.passCount;
    if (!st.stopAfterPass && entry.passLimit == 255) {
        if (st.loopJumpPending) return -1;
        st.decodedBytes = a * entry.loopStart;
        st.loopStartBytes = st.decodedBytes;
        st.loopJumpPending = 1;
        st.loopJumpPosition = CursorWritePoint(cursor);
    } else if (st.stopAfterPass || st.passCount > int(int8_t(entry.passLimit))) {
        // Wrapping the last entry of a loop needs a new jump, so while one is pending the fill
        // stops here.
        if (st.currentEntry == st.entryCount - 1 && st.playType == kSoundPlayLoop && st.loopJumpPending) return -1;
        st.passCount = 0;
        ++st.currentEntry;
        if (st.currentEntry >= st.entryCount) {
            st.endReached = 1;
            if (st.playType != kSoundPlayLoop) {
                // Without looping, the end of the data and the current play position are recorded
                // and one block of silence follows. SoundStreamRefill stops the buffer once
                // playback travels past that end.
                st.playingOut = 1;
                st.endOfDataPosition = CursorWritePoint(cursor);
                st.playPositionAtEnd = p;
                StreamSilenceFill(record, cursor, StreamWindowOf(record).block);
                return 0;
            }
            // When looping, the wrap to entry 0 is recorded as a jump, so
            // SoundStreamPlayedLengthUpdate resets playedBytes to 0 when playback reaches it.
            st.currentEntry = 0;
            st.loopStartBytes = 0;
            st.loopJumpPending = 1;
            st.loopJumpPosition = CursorWritePoint(cursor);
        }
        st.decodedBytes = 0;
    } else {
        st.decodedBytes = 0;
    }
    // Every path except the end of a non-looping stream seeks the current, possibly new, entry to
    // decodedBytes.
    StreamSeekCurrent(record);
    return 0;
}

// Fills the locked range with data until it is full or the data has ended.
void StreamFillData(SOUND_REC* record, StreamCursor& cursor, uint32_t p) {
    SOUND_STREAM_STATE& st = record->stream;
    const int64_t a = record->format.blockAlign;
    while (!st.playingOut && CursorRoom(cursor) > 0) {
        SOUND_STREAM_ENTRY* entry = StreamCurrentEntry(record);
        if (!entry) break;
        int64_t ask = CursorRoom(cursor);
        bool loopEnd = false;
        // A loop end caps the request so decoding stops exactly at loopEnd frames. Example:
        // loopEnd 1000 frames, blockAlign 4, decodedBytes 3600 and 1000 bytes of room give ask
        // 400.
        if (entry->loopEnd != -1 && st.decodedBytes + ask > a * entry->loopEnd) {
            ask = a * entry->loopEnd - st.decodedBytes;
            if (ask < 0) ask = 0;
            loopEnd = true;
        }
        const int64_t copied = StreamDecodeCopy(cursor, &entry->converter, ask);
        st.decodedBytes += copied;
        // The decoder's end or the loop end moves on through StreamNextEntry. A zero copy with the
        // decoder not at its end stops this fill.
        if ((copied == 0 && SoundConvertIsEnd(&entry->converter)) || loopEnd) {
            if (StreamNextEntry(record, cursor, p) < 0) break;
        } else if (copied == 0) {
            break;
        }
        SOUND_STREAM_ENTRY* now = StreamCurrentEntry(record);
        // Stops the loop when the entry is still at or past its loop end after StreamNextEntry,
        // for example with a loop start not before the loop end.
        if (now == entry && entry->loopEnd != -1 && st.decodedBytes >= a * entry->loopEnd) break;
    }
}

void StreamEntryClear(SOUND_STREAM_ENTRY* entry) {
    // Zeroes the entry; loopEnd is then set to -1, which StreamFillData reads as no loop end.
    std::memset(static_cast<void*>(entry), 0, sizeof(*entry));
    entry->loopEnd = -1;
}

}  // namespace

// Frees the decoder, memory stream and image of an entry. memStream and image are nulled
// afterwards.
void SoundStreamEntryRelease(SOUND_STREAM_ENTRY* entry) {
    if (entry->converter.setUp) SoundConvertTerminate(&entry->converter);
    if (entry->memStream) MemStreamClose(DATA_STREAM_HANDLE(entry->memStream));
    entry->memStream = nullptr;
    if (entry->image) MemFree(entry->image);
    entry->image = nullptr;
}

// A normal record gets buffers[0]. A stream uses its union owner's ring when unionHandle is set.
// Another current user makes the call fail unless takeOver is set, in which case that user is
// stopped first. On success bufferUser becomes this handle, so even callers that only read claim
// the ring.
int SoundStreamActiveBufferGet(HANDLE_ID handle, SOUND_REC* record, SOUND_BUFFER_REC** buffer, int takeOver) {
    if (!record->isStream) {
        *buffer = &record->buffers[0];
        return 0;
    }
    SOUND_REC* owner = record;
    if (record->stream.unionHandle != -1) {
        owner = SoundRecGet(record->stream.unionHandle, 1);
        if (!owner) return -1;
    }
    const HANDLE_ID user = owner->stream.bufferUser;
    if (user != -1 && user != handle) {
        if (!takeOver) return -1;
        SoundStreamStop(user, 0);
    }
    owner->stream.bufferUser = handle;
    *buffer = &owner->buffers[0];
    return (*buffer)->valid ? 0 : -1;
}

// Reads the whole stream into a new block, measuring it by seeking to its end. The caller owns
// *data and frees it with MemFree; *size is what read returned.
int SoundStreamFileReadAll(const DATA_STREAM* stream, void** data, int64_t* size) {
    stream->ops.seek(stream->handle, 0, 2);
    const int64_t length = stream->ops.tell(stream->handle);
    stream->ops.seek(stream->handle, 0, 0);
    // An empty stream still gets a block (of 1 byte): its decoder then refuses it.
    void* block = length >= 0 && length < 0x7FFFFFFF
                      ? MemAllocDefault(uint32_t(length > 0 ? length : 1), __FILE__, __LINE__)
                      : nullptr;
    if (!block) {
        LogPutUtf16(u"ストリームの読み込みに必要なメモリの確保に失敗しました");
        return -1;
    }
    *size = int64_t(stream->ops.read(block, 1, size_t(length), stream->handle));
    *data = block;
    return 0;
}

// Appends one entry to a stream handle. kind 3 decodes straight from the caller's stream, which
// must then stay open. kind 2 copies the data into memory and decodes from there. Any other kind
// decodes everything at once and keeps it as a wave image. The first entry fixes the format and
// creates or joins the ring; *ownsCopy tells the caller whether the entry holds its own copy of
// the data.
int AddSreamSound(SOUND_LOAD_PARAMS* params, const DATA_STREAM* stream, int passLimit, HANDLE_ID handle, int kind,
                  int* ownsCopy, HANDLE_ID unionHandle, int asyncFlag) {
    if (!SoundIsReady()) return -1;
    SOUND_REC* record = SoundRecGet(handle, asyncFlag);
    if (!record) return -1;
    SOUND_STREAM_STATE& st = record->stream;
    // Adding to a handle that has entries requires it to be a stream, not playing, and with a free
    // entry slot.
    if (st.entryCount > 0) {
        if (!record->isStream) {
            LogPutUtf16(u"ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
            return -1;
        }
        SOUND_BUFFER_REC* buffer = nullptr;
        if (SoundStreamActiveBufferGet(handle, record, &buffer, 0) == 0 && SoundBufferIsPlaying(buffer) == 1) {
            LogPutUtf16(u"既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
            return -1;
        }
        if (st.entryCount >= kSoundStreamEntryMax) {
            LogPutUtf16(u"ストリーム風サウンドの制御データ領域がいっぱいです\n");
            return -1;
        }
    }
    // The entry is counted only after every step succeeds; a failed slot stays uncounted and is
    // cleared again on the next try.
    SOUND_STREAM_ENTRY& entry = st.entries[st.entryCount];
    StreamEntryClear(&entry);
    entry.kind = kind;
    stream->ops.seek(stream->handle, 0, 0);
    // Wraps an image in a memory stream and sets up the decoder on it; the entry then owns the
    // image, released by SoundStreamEntryRelease.
    auto openImage = [&entry, params](void* image, int64_t size) {
        entry.image = static_cast<uint8_t*>(image);
        entry.imageSize = size;
        entry.memStream = MemStreamOpen(image, uint32_t(size));
        if (!entry.memStream) return false;
        entry.stream = MemDataStream(entry.memStream);
        return SoundConvertSetup(&entry.converter, &entry.stream, params->skipMask, params->vorbisWidth,
                                 params->movieSound) == 0;
    };
    if (kind == 3) {
        // fromFile selects the larger file ring and window in StreamBufferSizeFor and
        // StreamWindowOf.
        st.fromFile = 1;
        if (SoundConvertSetup(&entry.converter, stream, params->skipMask, params->vorbisWidth, params->movieSound) !=
            0) {
            LogPutUtf16(u"音声データのオープンに失敗しました");
            return -1;
        }
        *ownsCopy = 0;
    } else if (kind == 2) {
        void* data = nullptr;
        int64_t size = 0;
        if (SoundStreamFileReadAll(stream, &data, &size) != 0) {
            LogPutUtf16(u"音声データの読み込みに失敗しました");
            return -1;
        }
        if (!openImage(data, size)) {
            SoundStreamEntryRelease(&entry);
            LogPutUtf16(u"音声データのオープンに失敗しました");
            return -1;
        }
        *ownsCopy = 1;
    } else {
        void* data = nullptr;
        int64_t size = 0;
        if (SoundStreamFileReadAll(stream, &data, &size) != 0) {
            LogPutUtf16(u"音声データの読み込みに失敗しました");
            return -1;
        }
        // The temporary decoder, memory stream and raw data are released whether or not the
        // conversion worked.
        MEM_STREAM* temp = MemStreamOpen(data, uint32_t(size));
        SOUND_CONVERT_REC converter;
        const DATA_STREAM tempStream = temp ? MemDataStream(temp) : DATA_STREAM{};
        void* pcm = nullptr;
        int64_t pcmSize = 0;
        SOUND_WAVE_FORMAT format{};
        bool ok = temp && SoundConvertSetup(&converter, &tempStream, params->skipMask, params->vorbisWidth,
                                            params->movieSound) == 0;
        if (ok) {
            ok = SoundConvertWhole(&converter, &format, &pcm, &pcmSize) == 0;
            SoundConvertTerminate(&converter);
        }
        if (temp) MemStreamClose(DATA_STREAM_HANDLE(temp));
        MemFree(data);
        if (!ok) {
            LogPutUtf16(u"音声データの変換に失敗しました");
            return -1;
        }
        void* image = nullptr;
        int imageSize = 0;
        // The PCM size must fit an int for WaveImageBuild; larger data fails.
        const int built = pcmSize <= 0x7FFFFF00 ? WaveImageBuild(&image, &imageSize, &format, 18, pcm, int(pcmSize)) : -1;
        MemFree(pcm);
        if (built != 0) return -1;
        if (!openImage(image, imageSize)) {
            SoundStreamEntryRelease(&entry);
            LogPutUtf16(u"音声データの変換に失敗しました");
            return -1;
        }
        *ownsCopy = 1;
    }
    // When the caller gave no loop area (start equal to end) and does not ignore loops, the
    // decoder's own loop area, when it reports one, is written back into params.
    if (kind != 0 && params->loopStart == params->loopEnd && !params->loopIgnore) {
        int64_t start = -1, end = -1;
        if (SoundConvertLoopAreaGet(&entry.converter, &start, &end) == 0) {
            params->loopStart = start;
            params->loopEnd = end;
        }
    }
    SOUND_WAVE_FORMAT format;
    SoundConvertFormatGet(&entry.converter, &format);
    // Entries after the first must have a byte-identical format; otherwise the new entry is
    // released.
    if (st.entryCount > 0 && std::memcmp(&format, &record->format, sizeof(format)) != 0) {
        SoundStreamEntryRelease(&entry);
        LogPutUtf16(u"フォーマットの違う音声データは同時に使うことは出来ません");
        return -1;
    }
    if (st.entryCount == 0) {
        record->format = format;
        SOUND_REC* owner = unionHandle != -1 ? SoundRecGet(unionHandle, asyncFlag) : nullptr;
        // Joining needs an owner that is another stream handle, is not joined itself and has the
        // same format. No ring is then created, and the owner counts one more union user.
        if (owner && owner != record && owner->isStream && owner->stream.unionHandle == -1 &&
            std::memcmp(&owner->format, &format, sizeof(format)) == 0) {
            SOUND_MODULE_STATE& s = SoundModuleStateGet();
            LockScope hold(&s.streamListLock, __FILE__, __LINE__);
            record->isStream = 1;
            record->bufferCount = 1;
            // A null listNode.next means the handle is not yet in the stream list.
            if (!st.listNode.next) HandleListInsert(&st.listNode, &s.streamList.head, handle, record);
            st.unionHandle = unionHandle;
            st.bufferSize = owner->stream.bufferSize;
            ++owner->stream.unionUsers;
        } else {
            // Otherwise this handle gets its own ring of one buffer, sized by StreamBufferSizeFor.
            const int64_t size = StreamBufferSizeFor(format, kind == 3);
            if (size <= 0 || size > 0x7FFFFFFF ||
                SoundHandleBuffersCreate(&format, int(size), 1, 1, handle, -1, asyncFlag) != 0) {
                SoundStreamEntryRelease(&entry);
                return -1;
            }
            st.bufferSize = int32_t(size);
            st.unionHandle = -1;
            record->frequency = int32_t(format.samplesPerSec);
        }
        st.unionUsers = 0;
        st.bufferUser = -1;
        st.deletePending = 0;
        // -800 marks that no first fill has happened yet; a stopped stream is filled only in that
        // state.
        st.writePosition = -800;
        st.windowStart = -1;
    }
    entry.passLimit = uint8_t(passLimit);
    ++st.entryCount;
    st.totalSamples = 0;
    // totalSamples is summed again over all entries, in frames of the shared format.
    for (int i = 0; i < st.entryCount; ++i) {
        st.totalSamples += SoundConvertPcmSizeGet(&st.entries[i].converter) / record->format.blockAlign;
    }
    return 0;
}

int SoundStreamFileAdd(SOUND_LOAD_PARAMS* params, const char16_t* path, int passLimit, HANDLE_ID handle, int kind,
                       HANDLE_ID unionHandle, int asyncFlag) {
    // On failure the file is closed. On success it is closed only when the entry made its own
    // copy, so kind 3 keeps it open for its decoder.
    const STREAM_HANDLE file = FileStreamOpen(path, 0, 1, 0);
    if (!file) {
        LogPrintfUtf16(u"Sound File Open Error : %s", path);
        return -1;
    }
    const DATA_STREAM stream{*FileStreamOpsGet(), DATA_STREAM_HANDLE(file)};
    int ownsCopy = 0;
    if (AddSreamSound(params, &stream, passLimit, handle, kind, &ownsCopy, unionHandle, asyncFlag) != 0) {
        FileStreamClose(file);
        LogPrintfUtf16(u"Sound File Setup Error : %s", path);
        return -1;
    }
    if (ownsCopy) FileStreamClose(file);
    SOUND_REC* record = SoundRecGet(handle, asyncFlag);
    if (record) record->stream.ownsFile[record->stream.entryCount - 1] = 1;
    return 0;
}

int SoundStreamMemAdd(SOUND_LOAD_PARAMS* params, const void* image, int64_t size, int passLimit, HANDLE_ID handle,
                      int kind, HANDLE_ID unionHandle, int asyncFlag) {
    // The image must be non-null and its size must fit 32 bits.
    MEM_STREAM* mem = image && size >= 0 && size <= 0x7FFFFFFF ? MemStreamOpen(image, uint32_t(size)) : nullptr;
    if (!mem) {
        LogPutUtf16(u"ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました \n");
        return -1;
    }
    // kind 3 would decode from the memory stream that is closed below, so it is handled as kind 2,
    // which copies the data.
    if (kind == 3) kind = 2;
    const DATA_STREAM stream = MemDataStream(mem);
    int ownsCopy = 0;
    const int result = AddSreamSound(params, &stream, passLimit, handle, kind, &ownsCopy, unionHandle, asyncFlag);
    MemStreamClose(DATA_STREAM_HANDLE(mem));
    if (result != 0) {
        LogPutUtf16(u"ＷＡＶファイルのストリームイメージのセットアップに失敗しました \n");
        return -1;
    }
    SOUND_REC* record = SoundRecGet(handle, asyncFlag);
    if (record) record->stream.ownsFile[record->stream.entryCount - 1] = 1;
    return 0;
}

// Adds to playedBytes how far the play position moved around the ring since lastPlayPosition. A
// playPosition of 0 or more is used as given; -1 reads it from the buffer. Example with size 1000:
// last 800 and p 100 add 300.
int SoundStreamPlayedLengthUpdate(HANDLE_ID handle, int64_t playPosition, int asyncFlag) {
    SOUND_REC* record = SoundRecGet(handle, asyncFlag);
    if (!record || !record->isStream) return -1;
    SOUND_BUFFER_REC* buffer = nullptr;
    if (SoundStreamActiveBufferGet(handle, record, &buffer, 0) != 0 || !record->stream.active) return 0;
    SOUND_STREAM_STATE& st = record->stream;
    uint32_t p = 0;
    if (playPosition >= 0) {
        p = uint32_t(playPosition);
    } else {
        SoundBufferPositionGet(buffer, &p, nullptr);
    }
    const uint32_t last = st.lastPlayPosition;
    if (p == last) return 0;
    const int64_t size = st.bufferSize;
    bool jumped = false;
    if (st.loopJumpPending) {
        const uint32_t j = st.loopJumpPosition;
        // A jump written where playback stood at the last update (the first fill of a stream
        // moved to or past its loop end writes it at the buffer's start) is passed as soon as
        // playback moves into the data written after it.
        const bool fromLast = j == last && st.writePosition != int32_t(j);
        // A forward move passes j when j lies in (last, p]; a move that wraps passes j when j is
        // after last or at or before p.
        const bool passed = last < p ? ((last < j || fromLast) && j <= p) : (j > last || fromLast || j <= p);
        if (passed) {
            // Example: size 1000, j 950, p 100 and loopStartBytes 4000 give 4000 + (1000 - 950 +
            // 100) = 4150.
            st.playedBytes = st.loopStartBytes + (p >= j ? int64_t(p - j) : size - j + p);
            st.loopJumpPending = 0;
            jumped = true;
        }
    }
    if (!jumped) st.playedBytes += StreamRingDistance(last, p, size);
    st.lastPlayPosition = p;
    return 0;
}

// Writes the next stretch of the stream into its ring. The first fill of a stopped stream writes
// firstFill bytes from offset 0. While playing, q is the unplayed stretch in 512ths of a second:
// below target the shortfall is written, otherwise one block, capped by free room. Example from
// memory at 176400 B/s: 44100 bytes unplayed give q 128, so (192-128)*176400/512 = 22050, which
// becomes 22048 bytes.
int SoundStreamRefill(HANDLE_ID handle, int asyncFlag) {
    if (!SoundModuleStateGet().initialised || !SoundIsReady()) return -1;
    SOUND_REC* record = SoundRecGet(handle, asyncFlag);
    if (!record) return -1;
    SOUND_BUFFER_REC* buffer = nullptr;
    // Handles that are inactive or cannot use the ring return 0 before the lock is taken.
    if (!record->isStream || SoundStreamActiveBufferGet(handle, record, &buffer, 0) != 0 || !record->stream.active) {
        return 0;
    }
    LockScope table(StreamTableLock(), __FILE__, __LINE__);
    record = SoundRecGet(handle, 1);
    if (!record) return -1;
    // Updating playedBytes first clears a loop jump already passed, so StreamNextEntry can record
    // a new one during this fill.
    SoundStreamPlayedLengthUpdate(handle, -1, 1);
    SOUND_STREAM_STATE& st = record->stream;
    const StreamWindow w = StreamWindowOf(record);
    const int64_t size = st.bufferSize, a = record->format.blockAlign, r = StreamRate(record);
    uint32_t p = 0;
    SoundBufferPositionGet(buffer, &p, nullptr);
    const bool playing = SoundBufferIsPlaying(buffer) == 1;
    bool firstFill = false;
    int64_t amount;
    if (!playing) {
        // A stopped stream keeps its buffer until it plays again; only the first fill writes.
        if (st.writePosition != -800 || st.playingOut) return 0;
        firstFill = true;
        amount = w.firstFill;
    } else {
        if (st.playingOut) {
            // Once playback has travelled from the recorded play position further than the data
            // left, the buffer is stopped and progress goes back to the first entry, inactive.
            const int64_t travelled = StreamRingDistance(st.playPositionAtEnd, p, size);
            const int64_t dataLeft = StreamRingDistance(st.playPositionAtEnd, st.endOfDataPosition, size);
            if (travelled > dataLeft) {
                SoundBufferStop(buffer, 0);
                st.playingOut = 0;
                st.loopJumpPending = 0;
                st.active = 0;
                st.decodedBytes = 0;
                st.playedBytes = 0;
                st.passCount = 0;
                st.currentEntry = 0;
                return 0;
            }
        }
        // A playing stream without its first fill cannot be refilled.
        if (st.writePosition < 0 || st.windowStart < 0) return -1;
        // Playback passed what was written since the last refill, so the ring ahead holds
        // old sound: writing goes on from where the output reads next instead of waiting
        // for the ring to come round.
        const uint32_t before = st.refillPlayPosition;
        st.refillPlayPosition = p;
        if (StreamRingDistance(before, st.writePosition, size) < StreamRingDistance(before, p, size)) {
            uint32_t next = p;
            SoundBufferPositionGet(buffer, nullptr, &next);
            // Writing restarts at the buffer's next write position, rounded down to a frame.
            st.writePosition = int32_t(int64_t(next) / a * a % size);
        } else if (StreamRingDistance(st.windowStart, p, size) >
                   StreamRingDistance(st.windowStart, st.writePosition, size)) {
            return -1;  // more than the window is still to play
        }
        const int64_t unplayed = StreamRingDistance(p, st.writePosition, size);
        const int64_t q = unplayed * 512 / r;
        amount = st.playingOut ? w.block : q < w.target ? ((w.target - q) * r / 512) / a * a : w.block;
        // One frame always stays unwritten ahead of p.
        const int64_t room = (size - unplayed - a) / a * a;
        if (amount > room) amount = room;
    }
    if (amount <= 0) return 0;
    // The first fill writes from offset 0, where SoundStreamPrepare put the play position.
    const uint32_t from = firstFill ? 0u : uint32_t(st.writePosition);
    StreamCursor cursor{};
    void *part1 = nullptr, *part2 = nullptr;
    uint32_t size1 = 0, size2 = 0;
    if (SoundBufferLock(buffer, from, uint32_t(amount), &part1, &size1, &part2, &size2) != 0) return -1;
    cursor.start = from;
    cursor.part[0] = static_cast<uint8_t*>(part1);
    cursor.part[1] = static_cast<uint8_t*>(part2);
    cursor.length[0] = cursor.left[0] = size1;
    cursor.length[1] = cursor.left[1] = size2;
    if (st.playingOut) {
        StreamSilenceFill(record, cursor, amount);
    } else {
        StreamFillData(record, cursor, p);
    }
    SoundBufferUnlock(buffer, part1, size1, part2, size2);
    // Only filled bytes count; a short decode leaves the rest of the locked range unchanged.
    const int64_t written = int64_t(size1 - cursor.left[0]) + int64_t(size2 - cursor.left[1]);
    if (firstFill) {
        st.writePosition = int32_t(written);
        st.windowStart = 0;
        return 0;
    }
    int64_t next = st.writePosition + written;
    if (next >= size) next -= size;
    st.writePosition = int32_t(next);
    // windowStart trails the new write position by window bytes, wrapping: next 100, window 300
    // and size 1000 give 800.
    int64_t start = next - w.window;
    if (start < 0) start += size;
    st.windowStart = int32_t(start);
    return 0;
}

// Readies an inactive stream: moves the ring's play position to 0, marks that no first fill has
// happened, seeks the decoder to decodedBytes, marks the stream active and does the first fill. A
// stream playing outside async mode, or one already active, is left as it is.
int SoundStreamPrepare(HANDLE_ID handle, int asyncFlag) {
    SOUND_REC* record = SoundRecGet(handle, asyncFlag);
    if (!record || !record->isStream) return 0;
    if (!asyncFlag && SoundStreamIsPlaying(handle) == 1) return 0;
    SOUND_BUFFER_REC* buffer = nullptr;
    if (SoundStreamActiveBufferGet(handle, record, &buffer, 0) != 0 || record->stream.active) return 0;
    SOUND_STREAM_STATE& st = record->stream;
    SoundBufferPositionSet(buffer, 0);
    st.writePosition = -800;
    st.windowStart = -1;
    st.lastPlayPosition = 0;
    st.refillPlayPosition = 0;
    st.playingOut = 0;
    StreamSeekCurrent(record);
    {
        LockScope table(StreamTableLock(), __FILE__, __LINE__);
        st.active = 1;
    }
    SoundStreamRefill(handle, asyncFlag);
    return 0;
}

namespace {

// Claims the ring, stopping any other user, then stops this handle. An ended stream whose loop
// mode changes, or topPositionFlag 1 with progress, is rewound. Returns 1 when the stream is
// already playing and no restart was asked.
int StreamPlayPrepare(HANDLE_ID handle, SOUND_REC* record, int playType, int topPositionFlag,
                      SOUND_BUFFER_REC** buffer) {
    if (SoundStreamActiveBufferGet(handle, record, buffer, 1) != 0) return -1;
    if (!topPositionFlag && SoundStreamIsPlaying(handle) == 1) return 1;
    SoundStreamStop(handle, 0);
    SOUND_STREAM_STATE& st = record->stream;
    if (st.endReached && ((playType == kSoundPlayLoop) != (st.playType == kSoundPlayLoop))) StreamRewind(st);
    if (topPositionFlag == 1) {
        st.endReached = 0;
        if (st.playedBytes != 0) StreamRewind(st);
    }
    st.playType = playType;
    st.stopAfterPass = 0;
    SoundStreamPrepare(handle, 0);
    for (int i = 0; i < 8; ++i) SoundBufferVolumeSetAll(*buffer, record->channelVolumes[i]);
    (*buffer)->pan = record->pan < -10000 ? -10000 : record->pan > 10000 ? 10000 : record->pan;
    SoundBufferVolumeRefresh(*buffer);
    // A frequency equal to the data's rate is sent as 0, as in SoundBufferRotate.
    SoundBufferFrequencySet(*buffer, record->frequency == int32_t(record->format.samplesPerSec) ? 0 : record->frequency);
    return 0;
}

}  // namespace

int SoundStreamPlay(HANDLE_ID handle, int playType, int topPositionFlag) {
    {
        LockScope table(StreamTableLock(), __FILE__, __LINE__);
        if (!SoundModuleStateGet().initialised || !SoundIsReady()) return -1;
        SOUND_REC* record = SoundRecGet(handle);
        if (!record) return -1;
        SOUND_BUFFER_REC* buffer = nullptr;
        if (StreamPlayPrepare(handle, record, playType, topPositionFlag, &buffer) != 0) return -1;
        // The ring always plays looped; the stream's own end comes from refills writing silence
        // and stopping the buffer.
        if (SoundBufferPlay(buffer, 1) != 0) return -1;
        SoundPlayListEnter(record);
    }
    // The lock is released before waiting, so other callers that take it, such as
    // SoundStreamRefill, are not held off.
    if (playType == kSoundPlayNormal) {
        for (;;) {
            if (MessagePump() != 0) break;
            if (SoundIsPlaying(handle) != 1) break;
            SleepMs(1);
        }
    }
    return 0;
}

// finishPass 1 only asks the stream to end after the current pass: StreamNextEntry then moves on
// instead of repeating, and a loop becomes kSoundPlayBack. Otherwise the union ring is released
// and the buffer is stopped, keeping the stream's progress.
int SoundStreamStop(HANDLE_ID handle, int finishPass) {
    LockScope table(StreamTableLock(), __FILE__, __LINE__);
    if (!SoundModuleStateGet().initialised || !SoundIsReady()) return -1;
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    // playedBytes is updated before stopping, so position queries after the stop report where
    // playback stood.
    SoundStreamPlayedLengthUpdate(handle, -1, 0);
    SOUND_BUFFER_REC* buffer = nullptr;
    if (SoundStreamActiveBufferGet(handle, record, &buffer, 0) != 0) return 0;
    SOUND_STREAM_STATE& st = record->stream;
    if (finishPass == 1) {
        st.stopAfterPass = 1;
        if (st.playType == kSoundPlayLoop) st.playType = kSoundPlayBack;
        return 0;
    }
    if (st.unionHandle != -1) {
        SOUND_REC* owner = SoundRecGet(st.unionHandle, 1);
        if (owner) owner->stream.bufferUser = -1;
    }
    const int playing = SoundBufferIsPlaying(buffer);
    if (playing < 0) return -1;
    // A stream the pause of an inactive window holds is stopped too: the resume must not
    // start it again.
    record->paused[0] = 0;
    record->wasPlaying[0] = 0;
    if (playing) SoundBufferStop(buffer, 0);
    return 0;
}

int SoundStreamIsPlaying(HANDLE_ID handle) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    SOUND_BUFFER_REC* buffer = nullptr;
    if (SoundStreamActiveBufferGet(handle, record, &buffer, 0) != 0) return 0;
    // During a pause the state saved by the pause is reported.
    if (record->paused[0]) return record->wasPlaying[0] ? 1 : 0;
    return SoundBufferIsPlaying(buffer) > 0 ? 1 : 0;
}

int64_t SoundStreamPositionGet(HANDLE_ID handle) {
    if (!SoundModuleStateGet().initialised) return -1;
    LockScope table(StreamTableLock(), __FILE__, __LINE__);
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    SoundStreamPlayedLengthUpdate(handle, -1, 0);
    // Bytes played, including loop jumps.
    return record->stream.playedBytes;
}

int64_t SoundStreamTimeGet(HANDLE_ID handle) {
    if (!SoundModuleStateGet().initialised) return -1;
    LockScope table(StreamTableLock(), __FILE__, __LINE__);
    SOUND_REC* record = SoundRecGet(handle);
    if (!record || !record->format.blockAlign) return -1;
    SoundStreamPlayedLengthUpdate(handle, -1, 0);
    const int64_t rate = record->format.samplesPerSec;
    // The time is capped at the total length, since playedBytes keeps growing across repeated
    // passes.
    const int64_t time = SoundSamplesToMs(rate, record->stream.playedBytes / record->format.blockAlign);
    const int64_t total = SoundSamplesToMs(rate, record->stream.totalSamples);
    return time < total ? time : total;
}

// Stops the stream, moves its progress to a frame-aligned byte position and marks it inactive, so
// the next play seeks the decoder there. Playback restarts if it was playing, also after a refused
// position. Only one-entry streams accept a position, and it must not pass the total length.
// Example: 1001 with blockAlign 4 becomes 1000.
int SoundStreamPositionSetWork(int64_t position, HANDLE_ID handle, int asyncFlag) {
    const bool wasPlaying = SoundStreamIsPlaying(handle) == 1;
    SoundStreamStop(handle, 0);
    int playType = 0;
    {
        LockScope table(StreamTableLock(), __FILE__, __LINE__);
        SOUND_REC* record = SoundRecGet(handle, asyncFlag);
        bool ok = record != nullptr && record->format.blockAlign != 0;
        if (ok) {
            SOUND_STREAM_STATE& st = record->stream;
            playType = st.playType;
            ok = position >= 0 && position / record->format.blockAlign <= st.totalSamples && st.entryCount < 2;
            if (ok) {
                position -= position % record->format.blockAlign;
                st.passCount = 0;
                st.loopJumpPending = 0;
                st.currentEntry = 0;
                st.playedBytes = position;
                st.decodedBytes = position;
                st.active = 0;
            }
        }
        if (!ok) {
            if (wasPlaying) SoundStreamPlay(handle, playType, 0);
            return -1;
        }
    }
    if (wasPlaying) SoundStreamPlay(handle, playType, 0);
    return 0;
}

int SoundStreamPositionSet(int64_t position, HANDLE_ID handle) {
    return SoundStreamPositionSetWork(position, handle, 0);
}

int SoundStreamTimeSet(int64_t time, HANDLE_ID handle) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    // Milliseconds to frames to bytes: 1000 ms at 44100 Hz with blockAlign 4 give 176400 bytes.
    return SoundStreamPositionSet(SoundMsToSamples(record->format.samplesPerSec, time) * record->format.blockAlign,
                                  handle);
}

// Turns a normal handle into a one-entry stream under the same handle ID. The PCM is wrapped in a
// wave image, the settings and keep are saved, and the handle is deleted and added again. The
// image is then added as a kind 0 entry, which makes its own copy, so the image is freed
// afterwards. The saved settings are applied to the new stream.
int SoundStreamConvert(HANDLE_ID handle) {
    SOUND_REC* record = SoundRecGet(handle);
    if (!record) return -1;
    if (record->isStream) return 0;
    void* image = nullptr;
    int imageSize = 0;
    if (WaveImageBuild(&image, &imageSize, &record->format, 18, record->data, record->dataSize) != 0) return -1;
    // The volume comes back on the scale of SoundVolumeLevelSet, so it can be passed back
    // unchanged.
    const int volume = SoundChannelVolumeGet(0, handle);
    const int64_t position = SoundCurrentPositionGet(handle);
    const int32_t frequency = record->frequency;
    const int32_t pan = record->pan;
    const int keep = record->keep;
    SoundStop(handle, 0);
    HandleDelete(handle, 0, 0);
    SOUND_LOAD_PARAMS params;
    SoundLoadParamsInit(&params);
    MEM_STREAM* mem = MemStreamOpen(image, uint32_t(imageSize));
    // The handle must come back with the same ID.
    bool ok = mem && HandleAdd(kHandleTypeSound, 0, handle) == handle;
    if (ok) {
        SOUND_REC* fresh = SoundRecGet(handle);
        ok = fresh != nullptr;
        if (ok) fresh->keep = keep;
    }
    int ownsCopy = 0;
    if (ok) {
        const DATA_STREAM stream = MemDataStream(mem);
        ok = AddSreamSound(&params, &stream, 0, handle, 0, &ownsCopy, -1, 0) == 0;
    }
    if (mem) MemStreamClose(DATA_STREAM_HANDLE(mem));
    MemFree(image);
    if (!ok) {
        LogPutUtf16(u"ストリームサウンドハンドルの作成に失敗しました\n");
        return -1;
    }
    SoundVolumeLevelSet(volume, handle);
    // A failed position read (-1) restarts playback at 0.
    SoundCurrentPositionSet(position > 0 ? position : 0, handle);
    SoundFrequencySet(frequency, handle);
    SoundPanSet(pan, handle);
    return 0;
}

}  // namespace MxLib

/*
 * Decodes Ogg files with a Theora video stream for the movie layer. IndexOpen reads the three
 * headers, checks the picture size and rate, then reads the whole file once to build the page,
 * key-frame and time-frame tables. TheoraDecodeOpen adds a black XRGB image, a stock of decoded
 * pictures and a decode thread that loops DecodeStep. Under the lock, that step reads end, park
 * and seek requests and the current data frame. It drops stock entries outside its window, feeds
 * packets forward (restarting at the file start on a seek or wrap) and copies the decoder's
 * picture into a free entry. Callers move the current frame by Skip or Seek, and
 * TheoraFrameToImage waits for the current picture and converts it under the lock.
 */
#include "mxlib/movie/theora_decode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/system_services.h"
#include "mxlib/image/yuv_frame_convert.h"
#include "mxlib/movie/movie_planes.h"

namespace MxLib {

namespace {

// Bytes asked of the stream per read into the Ogg sync buffer.
constexpr int kReadPiece = 4096;
constexpr int kTableStep = 1000;
// Far beyond any real movie; keeps every index and size of the tables inside 32 bits.
constexpr int64_t kMaxDataFrames = int64_t(1) << 26;
// Frame sizes past this are refused before anything is allocated for them.
constexpr uint32_t kMaxFrameSide = 16384;
// Example: 8192 by 8192 is exactly 2^26 pixels and passes, while 16384 by 16384 passes the side
// check but is 2^28 pixels and is refused.
constexpr uint64_t kMaxFramePixels = uint64_t(1) << 26;

// Holds the decoder's lock for the enclosing block, passing this file and line to LockScope.
struct DecoderLock {
    explicit DecoderLock(THEORA_DECODE_REC* d) : lock(&d->lock, __FILE__, __LINE__) {}
    LockScope lock;
};

// The decoder's pauses wait on its own event, which nobody signals: real time, whatever
// clock the platform gives the rest of the layer (a fake clock must not move with decoding).
void DecoderSleep(THEORA_DECODE_REC* d, uint32_t ms) {
    // A zero wait only yields the rest of the time slice instead of blocking.
    if (ms == 0 || !d->pause)
        std::this_thread::yield();
    else
        d->pause->WaitMs(ms);
}

// Returns the bytes read, at most 4096; callers take 0, from end of file or no sync buffer, as the
// end of the data.
size_t ReadMore(THEORA_DECODE_REC* d) {
    char* buffer = ogg_sync_buffer(&d->sync, kReadPiece);
    if (!buffer) return 0;
    const size_t n = d->stream.ops.read(buffer, 1, kReadPiece, d->stream.handle);
    ogg_sync_wrote(&d->sync, long(n));
    return n;
}

// Drops all pending pages and packets and rewinds to byte 0, so header packets come again; the
// readers skip them because theora_packet_iskeyframe marks them negative. Callers set
// decoderPosition to -1 after this.
void Restart(THEORA_DECODE_REC* d) {
    ogg_sync_reset(&d->sync);
    ogg_stream_reset(&d->streamState);
    d->stream.ops.seek(d->stream.handle, 0, 0);
}

// The first loop scans the beginning-of-stream pages and tries each stream's first packet as a
// Theora header. The first non-beginning page ends that scan and is fed to the chosen stream;
// ogg_stream_pagein refuses pages of another serial.
bool HeadersRead(THEORA_DECODE_REC* d) {
    bool found = false;
    bool inHeaders = false;
    while (!inHeaders) {
        if (ReadMore(d) == 0) return false;
        while (!inHeaders && ogg_sync_pageout(&d->sync, &d->page) > 0) {
            if (!ogg_page_bos(&d->page)) {
                // No stream's first packet parsed as a Theora header.
                if (!found) return false;
                ogg_stream_pagein(&d->streamState, &d->page);
                inHeaders = true;
                break;
            }
            ogg_stream_state test;
            ogg_stream_init(&test, ogg_page_serialno(&d->page));
            ogg_stream_pagein(&test, &d->page);
            ogg_packet first;
            // Only the first stream whose first packet parses is taken; later ones, Theora or not,
            // are cleared.
            if (!found && ogg_stream_packetout(&test, &first) == 1 &&
                theora_decode_header(&d->info, &d->comment, &first) >= 0) {
                found = true;
                d->serial = uint32_t(ogg_page_serialno(&d->page));
                // The struct copy hands test's buffers to streamState, so test is not cleared
                // here.
                d->streamState = test;
                d->streamStateMade = 1;
                d->headerCount = 1;
            } else {
                ogg_stream_clear(&test);
            }
        }
    }
    // The comment and setup headers follow. A hole in the packets (r < 0) fails, and r == 0 reads
    // pages until one comes out.
    while (d->headerCount < 3) {
        const int r = ogg_stream_packetout(&d->streamState, &d->packet);
        if (r < 0) return false;
        if (r == 0) {
            while (ogg_sync_pageout(&d->sync, &d->page) <= 0)
                if (ReadMore(d) == 0) return false;
            ogg_stream_pagein(&d->streamState, &d->page);
            continue;
        }
        if (theora_decode_header(&d->info, &d->comment, &d->packet) < 0) return false;
        ++d->headerCount;
    }
    return true;
}

// Grows by steps of 1000 entries, by as many steps at once as `needed` takes.
template <typename T>
bool TableGrow(T** table, int32_t* capacity, int64_t needed) {
    if (needed <= *capacity) return true;
    // Examples: capacity 0, needed 1 gives 1000; capacity 1000, needed 1001 gives 2000; capacity
    // 1000, needed 4500 gives 5000.
    const int64_t next = std::max(int64_t(*capacity) + kTableStep, (needed + kTableStep - 1) / kTableStep * kTableStep);
    void* grown = MX_REALLOC(*table, uint32_t(next * int64_t(sizeof(T))));
    // On failure the old table and capacity stay in the record, so close still frees them.
    if (!grown) return false;
    *table = static_cast<T*>(grown);
    *capacity = int32_t(next);
    return true;
}

// Logs and returns false, so each failing check is a single return.
bool IndexFail(const char16_t* message) {
    LogPutUtf16(message);
    return false;
}

// Logged when the page, key-frame or time-frame table cannot grow.
constexpr const char16_t* kPageMemory = u"Theora ページ情報格納用メモリの確保に失敗しました\n";
constexpr const char16_t* kKeyMemory = u"Theora キーフレーム情報格納用メモリの確保に失敗しました\n";
constexpr const char16_t* kTimeMemory =
    u"Theora タイムフレームとデータフレーム対応情報格納用メモリの確保に失敗しました\n";

// The time frame a packet ends on. Pictures may start late or leave gaps, so it may run
// ahead of the packets; a granule position is outside data and may say anything, so the
// time-frame table stays within its bound.
int64_t PacketTimeFrame(THEORA_DECODE_REC* d, const ogg_packet& packet, int64_t previous) {
    const int64_t last = kTheoraMaxTimeFrames - 1;
    // A packet without a granule position ends on the frame after the previous packet.
    int64_t frame = previous + 1;
    if (packet.granulepos >= 0) {
        const double t = theora_granule_time(&d->state, packet.granulepos) / d->frameDuration;
        // Example at 30 frames a second: frameDuration is 1/30, so a granule time of 2.0 s gives t
        // = 60 and frame 60. A negative time gives -1, and such a packet maps to no time frame.
        frame = t >= 0 && t < double(last) ? int64_t(t) : t < 0 ? -1 : last;
    }
    return std::min(frame, last);
}

// Reads every page from byte 0, as left by Restart. Every data packet of the chosen serial becomes
// a data frame with a key flag. The first page in which a data packet ends gets an entry with that
// page's offset and first data frame.
bool IndexPass(THEORA_DECODE_REC* d) {
    // Each table gets its first 1000 entries before reading, so a memory failure shows before the
    // pass.
    if (!TableGrow(&d->pages, &d->pageCapacity, 1)) return IndexFail(kPageMemory);
    if (!TableGrow(&d->keyFrames, &d->keyFrameCapacity, 1)) return IndexFail(kKeyMemory);
    if (!TableGrow(&d->timeFrames, &d->timeFrameCapacity, 1)) return IndexFail(kTimeMemory);
    int64_t offset = 0;
    int64_t previous = -1;
    for (;;) {
        if (ReadMore(d) == 0) break;
        while (ogg_sync_pageout(&d->sync, &d->page) > 0) {
            // Every page's bytes count, other streams' included, so offset stays the page's
            // position from the file start.
            const int64_t pageStart = offset;
            offset += d->page.header_len + d->page.body_len;
            if (uint32_t(ogg_page_serialno(&d->page)) != d->serial) continue;
            ogg_stream_pagein(&d->streamState, &d->page);
            bool firstOfPage = true;
            int r;
            while ((r = ogg_stream_packetout(&d->streamState, &d->packet)) != 0) {
                // A hole in the packets: the next packet is tried.
                if (r < 0) continue;
                const int key = theora_packet_iskeyframe(&d->packet);
                // Headers, seen again after the rewind, are not data frames.
                if (key < 0) continue;
                // Past 2^26 data frames the file is refused without a log message.
                if (d->dataFrameCount >= kMaxDataFrames) return false;
                const int64_t frame = PacketTimeFrame(d, d->packet, previous);
                previous = frame;
                if (firstOfPage) {
                    if (!TableGrow(&d->pages, &d->pageCapacity, int64_t(d->pageCount) + 1))
                        return IndexFail(kPageMemory);
                    d->pages[d->pageCount++] = {pageStart, int32_t(d->dataFrameCount), 0, 0};
                    firstOfPage = false;
                }
                if (!TableGrow(&d->keyFrames, &d->keyFrameCapacity, d->dataFrameCount + 1))
                    return IndexFail(kKeyMemory);
                d->keyFrames[d->dataFrameCount] = key == 1 ? 1 : 0;
                if (!TableGrow(&d->timeFrames, &d->timeFrameCapacity, frame + 1)) return IndexFail(kTimeMemory);
                while (frame >= d->totalFrames) d->timeFrames[d->totalFrames++] = int32_t(d->dataFrameCount);
                ++d->dataFrameCount;
                ++d->pages[d->pageCount - 1].packetCount;
            }
        }
    }
    // Reading from the first entry then starts at the file's beginning, header pages included.
    if (d->pageCount > 0) d->pages[0].offset = 0;
    // A stream of headers alone has no picture to show.
    return d->dataFrameCount > 0 && d->totalFrames > 0;
}

// The next packet of the Theora stream, reading on as needed; false at the end of the file.
bool NextPacket(THEORA_DECODE_REC* d) {
    for (;;) {
        // Holes (r < 0) are skipped; r == 0 needs another page.
        const int r = ogg_stream_packetout(&d->streamState, &d->packet);
        if (r > 0) return true;
        if (r < 0) continue;
        while (ogg_sync_pageout(&d->sync, &d->page) <= 0) {
            // End of file is checked before each read, so a finished stream returns false without
            // reading.
            if (d->stream.ops.eof(d->stream.handle) || ReadMore(d) == 0) return false;
        }
        ogg_stream_pagein(&d->streamState, &d->page);
    }
}

// Feeds the packets of the next `count` data frames. Packets before the key frame that
// precedes the range's last key frame are taken without being decoded. 1 when the last
// packet was a key frame, 0 when not, -1 at the end of the file.
int PacketsFeed(THEORA_DECODE_REC* d, int64_t count) {
    // The range runs from the packet after the decoder's position to at most the last data frame.
    // lastKey and keyBefore end as the range's last two key frames.
    const int64_t first = int64_t(d->decoderPosition) + 1;
    const int64_t last = std::min(first + count - 1, d->dataFrameCount - 1);
    int64_t lastKey = -1, keyBefore = -1;
    for (int64_t f = first; f <= last; ++f) {
        if (!d->keyFrames[f]) continue;
        keyBefore = lastKey;
        lastKey = f;
    }
    int key = 0;
    // Example: at position 9 with count 20, keys at 12, 20 and 25 give keyBefore 20. Frames 10 to
    // 19 are only counted, and 20 to 29 are decoded. With fewer than two keys in the range, every
    // packet is decoded.
    for (int64_t fed = 0; fed < count;) {
        if (!NextPacket(d)) return -1;
        key = theora_packet_iskeyframe(&d->packet);
        if (key < 0) continue;
        const int64_t frame = int64_t(d->decoderPosition) + 1;
        // Skipped packets still move decoderPosition, so it always names the last data frame taken
        // from the file.
        if (keyBefore < 0 || frame >= keyBefore) theora_decode_packetin(&d->state, &d->packet);
        if (d->packet.granulepos >= 0) {
            ogg_int64_t granule = d->packet.granulepos;
            // Keeps libtheora's granule position in step with the file, including after skipped
            // packets.
            theora_control(&d->state, TH_DECCTL_SET_GRANPOS, &granule, sizeof(granule));
        }
        d->decoderPosition = int32_t(frame);
        ++fed;
    }
    // Only the last data packet's key flag counts; header packets never end the loop because fed
    // counts data packets alone.
    return key == 1 ? 1 : 0;
}

void StockEntryFree(THEORA_STOCK_FRAME& e) {
    // Both pointers go back to null, so StockStore allocates again.
    if (e.yBuffer) MX_FREE(e.yBuffer);
    if (e.uvBuffer) MX_FREE(e.uvBuffer);
    e.yBuffer = e.uvBuffer = nullptr;
}

// Copies libtheora's picture into the entry; false when its buffers cannot be had (the
// entry stays invalid and the step is tried again later).
bool StockStore(THEORA_DECODE_REC* d, THEORA_STOCK_FRAME& e) {
    yuv_buffer yuv;
    // The strides may be negative, so rows are copied with libtheora's signed stride into top-down
    // buffers with positive pitch.
    if (theora_decode_YUVout(&d->state, &yuv) != 0) return false;
    const int32_t yStride = std::abs(yuv.y_stride);
    // Twice the chroma stride holds U and V interleaved. Example: uv_stride 320 and uv_height 240
    // give a 640-byte pitch and 153,600 bytes.
    const int32_t uvStride = std::abs(yuv.uv_stride) * 2;
    // Buffers are reused while their byte size is unchanged; a zeroed entry has size 0, so its
    // first use always allocates.
    if (e.yStride * e.yHeight != yStride * yuv.y_height || e.uvStride * e.uvHeight != uvStride * yuv.uv_height)
        StockEntryFree(e);
    e.yWidth = yuv.y_width;
    e.yHeight = yuv.y_height;
    e.yStride = yStride;
    e.uvWidth = yuv.uv_width;
    e.uvHeight = yuv.uv_height;
    e.uvStride = uvStride;
    if (!e.yBuffer) e.yBuffer = static_cast<uint8_t*>(MX_ALLOC(uint32_t(yStride * yuv.y_height)));
    if (!e.uvBuffer) e.uvBuffer = static_cast<uint8_t*>(MX_ALLOC(uint32_t(uvStride * yuv.uv_height)));
    if (!e.yBuffer || !e.uvBuffer) {
        StockEntryFree(e);
        return false;
    }
    // Only the visible width is copied, so bytes between width and pitch keep what they held.
    for (int j = 0; j < yuv.y_height; ++j)
        std::memcpy(e.yBuffer + intptr_t(j) * yStride, yuv.y + intptr_t(j) * yuv.y_stride, size_t(yuv.y_width));
    for (int j = 0; j < yuv.uv_height; ++j) {
        const uint8_t* u = yuv.u + intptr_t(j) * yuv.uv_stride;
        const uint8_t* v = yuv.v + intptr_t(j) * yuv.uv_stride;
        uint8_t* out = e.uvBuffer + intptr_t(j) * uvStride;
        for (int i = 0; i < yuv.uv_width; ++i) {
            out[i * 2] = u[i];
            out[i * 2 + 1] = v[i];
        }
    }
    return true;
}

// Linear search over the stock; callers hold the lock.
THEORA_STOCK_FRAME* StockFind(THEORA_DECODE_REC* d, int32_t dataFrame) {
    for (int i = 0; i < d->stockLength; ++i)
        if (d->stock[i].valid && d->stock[i].dataFrame == dataFrame) return &d->stock[i];
    return nullptr;
}

// One pass of the decode thread; 2 when it must end. Called and returns without the lock.
int DecodeStep(THEORA_DECODE_REC* d) {
    MX_LOCK(&d->lock);
    // Ending beats parking and seeking; the state tells waiters the thread is gone.
    if (d->endRequest) {
        d->threadState = kTheoraEnded;
        LockRelease(&d->lock);
        return 2;
    }
    // TheoraFrameSeek waits for this state before posting a seek, so a seek never starts mid-feed.
    if (d->parkRequest) {
        d->threadState = kTheoraParked;
        LockRelease(&d->lock);
        DecoderSleep(d, 1);
        return 0;
    }
    // The lock is released while rewinding and feeding target + 1 packets, leaving the decoder on
    // the target. WaitForPicture sleeps while the state says repositioning.
    if (d->seekPending) {
        d->threadState = kTheoraRepositioning;
        const int32_t target = d->seekTarget;
        LockRelease(&d->lock);
        Restart(d);
        d->decoderPosition = -1;
        const bool ended = PacketsFeed(d, int64_t(target) + 1) < 0;
        MX_LOCK(&d->lock);
        for (int i = 0; i < d->stockLength; ++i) d->stock[i].valid = 0;
        d->decoderPosition = target;
        d->seekPending = 0;
        d->endOfData = ended ? 1 : 0;
        d->pictureMissing = 0;
        LockRelease(&d->lock);
        return 0;
    }
    // Before TheoraDecodeOpen sets ready, nothing is decoded.
    if (!d->ready) {
        const int state = d->threadState;
        LockRelease(&d->lock);
        DecoderSleep(d, state == kTheoraIdle ? 1 : 0);
        return 0;
    }
    // Snapshot under the lock: current data frame, stock length, data frame count and decoder
    // position.
    const int64_t c = d->currentDataFrame, S = d->stockLength, D = d->dataFrameCount;
    const int32_t p = d->decoderPosition;
    if (!d->endOfData) {
        for (int i = 0; i < d->stockLength; ++i) {
            THEORA_STOCK_FRAME& e = d->stock[i];
            if (!e.valid) continue;
            // Pictures just after a wrap near the end stay; those too far ahead go.
            if ((e.dataFrame < c && e.dataFrame > c + S - D) || (e.dataFrame > p && e.dataFrame > c + S)) e.valid = 0;
        }
    }
    THEORA_STOCK_FRAME* slot = nullptr;
    // The first invalid entry is the slot for the next picture; none means the stock is full.
    for (int i = 0; i < d->stockLength && !slot; ++i)
        if (!d->stock[i].valid) slot = &d->stock[i];
    // A full stock that lacks the current picture is emptied at once to make room; with it, the
    // thread idles.
    if (!slot) {
        if (StockFind(d, int32_t(c))) {
            d->threadState = kTheoraIdle;
        } else {
            for (int i = 0; i < d->stockLength; ++i) d->stock[i].valid = 0;
        }
        const int state = d->threadState;
        LockRelease(&d->lock);
        DecoderSleep(d, state == kTheoraIdle ? 1 : 0);
        return 0;
    }
    d->threadState = kTheoraDecoding;
    // Feeds when the decoder's picture is already stocked or the caller is ahead. Otherwise the
    // decoder's current picture, e.g. right after a seek, is stored without feeding.
    if (StockFind(d, p) || c > p) {
        // Example: p = 5, c = 9 with 9 not stocked gives n = 4, feeding frames 6 to 9; otherwise n
        // = 1.
        const int64_t n = !StockFind(d, int32_t(c)) && c > p ? c - p : 1;
        LockRelease(&d->lock);
        // Example: D = 100, p = 98, n = 3: feeding 2 packets from the start lands on frame 1,
        // which is 101 wrapped by 100.
        if (p + n >= D) {
            // Past the last picture: start over and feed up to the wanted one itself.
            Restart(d);
            d->decoderPosition = -1;
            if (PacketsFeed(d, p + n - D + 1) < 0) {
                MX_LOCK(&d->lock);
                d->endOfData = 1;
                LockRelease(&d->lock);
                DecoderSleep(d, 1);
                return 0;
            }
        } else if (PacketsFeed(d, n) < 0) {
            MX_LOCK(&d->lock);
            d->endOfData = 1;
            LockRelease(&d->lock);
            DecoderSleep(d, 1);
            return 0;
        }
        MX_LOCK(&d->lock);
        // The free slot is looked up again after the lock was dropped; with none, nothing is
        // stored this pass.
        slot = nullptr;
        for (int i = 0; i < d->stockLength && !slot; ++i)
            if (!d->stock[i].valid) slot = &d->stock[i];
        if (!slot) {
            LockRelease(&d->lock);
            return 0;
        }
    }
    LockRelease(&d->lock);
    // The entry is invalid, so nobody else touches it while it is filled.
    const bool stored = StockStore(d, *slot);
    MX_LOCK(&d->lock);
    if (stored) {
        slot->valid = 1;
        // decoderPosition is read under the lock, after the picture was copied.
        slot->dataFrame = d->decoderPosition;
    }
    // While set, WaitForPicture gives up on the frame instead of waiting.
    d->pictureMissing = stored ? 0 : 1;
    const int state = d->threadState;
    LockRelease(&d->lock);
    // A picture that could not be stored is tried again a little later, not at once.
    DecoderSleep(d, !stored || state == kTheoraIdle ? 1 : 0);
    return 0;
}

void DecodeThreadProc(THREAD_RECORD*, void* user) {
    auto* d = static_cast<THEORA_DECODE_REC*>(user);
    // Runs passes until DecodeStep reports the end request.
    while (DecodeStep(d) != 2) {
    }
}

bool DecodeThreadStart(THEORA_DECODE_REC* d) {
    // The thread starts parked and stays idle until TheoraFrameSeek posts the first seek.
    d->parkRequest = 1;
    d->threadState = kTheoraParked;
    if (OsThreadSpawn(&d->thread, &DecodeThreadProc, d) != 0) return false;
    OsThreadWake(&d->thread);
    return true;
}

THEORA_DECODE_REC* IndexOpen(const DATA_STREAM* stream) {
    char magic[4] = {};
    // The file must start with the Ogg capture pattern; the stream is then rewound for the header
    // read.
    if (stream->ops.read(magic, 1, 4, stream->handle) != 4 || std::memcmp(magic, "OggS", 4) != 0) return nullptr;
    stream->ops.seek(stream->handle, 0, 0);
    // Zeroed, so every pointer, count and flag starts empty for TheoraDecodeClose.
    auto* d = new (std::nothrow) THEORA_DECODE_REC{};
    // The lock and the pause event are part of the decoder's memory: either missing fails it.
    if (d && LockInit(&d->lock) == 0) {
        try {
            d->pause = CoreThreads().NewEvent(true).release();
        } catch (const std::bad_alloc&) {
            d->pause = nullptr;
        }
    }
    if (!d || !d->pause) {
        if (d) LockDelete(&d->lock);
        delete d;
        LogPutUtf16(u"Theora ムービーデコード処理用のメモリ確保に失敗しました\n");
        return nullptr;
    }
    d->surfaceSlot = &d->surface;
    // -1 marks no current frame and no decoded picture; -1 graphs mean no plane images.
    d->currentFrame = d->currentDataFrame = -1;
    d->decoderPosition = -1;
    d->yGraph = d->uvGraph = -1;
    ogg_sync_init(&d->sync);
    theora_info_init(&d->info);
    theora_comment_init(&d->comment);
    // The stream record is copied into the decoder, which reads through it from here on.
    d->stream = *stream;
    // Close frees the partly made state; streamStateMade and decoderMade say what was made.
    if (!HeadersRead(d)) {
        TheoraDecodeClose(d);
        return nullptr;
    }
    // Sizes and rates from the file are checked before the decoder allocates for them.
    const theora_info& i = d->info;
    if (i.width == 0 || i.height == 0 || i.width > kMaxFrameSide || i.height > kMaxFrameSide ||
        uint64_t(i.width) * i.height > kMaxFramePixels || i.frame_width > i.width || i.frame_height > i.height ||
        i.fps_numerator == 0 || i.fps_denominator == 0) {
        TheoraDecodeClose(d);
        return nullptr;
    }
    if (theora_decode_init(&d->state, &d->info) != 0) {
        TheoraDecodeClose(d);
        return nullptr;
    }
    // Lets close call theora_clear only after theora_decode_init succeeded.
    d->decoderMade = 1;
    // One over the rate, in this order: for a rate such as 2997/100 the quotient den / num
    // differs in its last bit, and the granule times it divides would move pictures by a frame.
    d->frameDuration = 1.0 / (double(i.fps_numerator) / double(i.fps_denominator));
    // Rewinding makes the index pass count page offsets from byte 0.
    Restart(d);
    if (!IndexPass(d)) {
        TheoraDecodeClose(d);
        return nullptr;
    }
    return d;
}

// Returns 0 with the lock still held, so the caller must release it. Returns -1, unlocked, when
// the thread has ended, there is no stock, or data ended or the picture is missing.
int WaitForPicture(THEORA_DECODE_REC* d, THEORA_STOCK_FRAME** entry) {
    for (;;) {
        MX_LOCK(&d->lock);
        // A seek is pending or running: its outcome decides the picture, so wait.
        if (d->threadState == kTheoraRepositioning || d->seekPending) {
            LockRelease(&d->lock);
            DecoderSleep(d, 1);
            continue;
        }
        if (d->threadState == kTheoraEnded || !d->stock) {
            LockRelease(&d->lock);
            return -1;
        }
        if ((*entry = StockFind(d, d->currentDataFrame)) != nullptr) return 0;
        // Without memory for pictures the frame is skipped: the last one stays.
        const bool ended = d->endOfData != 0 || d->pictureMissing != 0;
        LockRelease(&d->lock);
        if (ended) return -1;
        DecoderSleep(d, 0);
    }
}

}  // namespace

// No stock is made, so picture reads on this record return -1.
THEORA_DECODE_REC* TheoraIndexOpen(const DATA_STREAM* stream) {
    return IndexOpen(stream);
}

// option1 is only stored; the last argument is ignored.
THEORA_DECODE_REC* TheoraDecodeOpen(const DATA_STREAM* stream, int stockLength, int option1, int option2, int) {
    THEORA_DECODE_REC* d = IndexOpen(stream);
    if (!d) return nullptr;
    d->option1 = option1;
    d->option2 = option2;
    // No back end fills the surface slot: creating it leaves it empty.
    d->surfaceExists = 0;
    d->surfaceFormat = 0;
    if (BaseImageCreateXrgb8(int(d->info.width), int(d->info.height), &d->image) != 0) {
        LogPutUtf16(u"Theora ムービーデコードフレームストック用画像バッファの確保に失敗しました\n");
        TheoraDecodeClose(d);
        return nullptr;
    }
    // Black until a picture is converted: a movie whose first picture cannot be had shows this.
    std::memset(d->image.pixels, 0, size_t(d->image.pitch) * size_t(d->image.height));
    // Zero or negative stock lengths become 1.
    d->stockLength = std::max(stockLength, 1);
    d->stock = static_cast<THEORA_STOCK_FRAME*>(MX_ALLOC_ZEROED(uint32_t(sizeof(THEORA_STOCK_FRAME) * d->stockLength)));
    if (!d->stock) {
        LogPutUtf16(u"Theora ムービーデコードフレームストック用のメモリ確保に失敗しました\n");
        // Zeroed so close does not walk entries of the missing stock.
        d->stockLength = 0;
        TheoraDecodeClose(d);
        return nullptr;
    }
    if (!DecodeThreadStart(d)) {
        LogPutUtf16(u"Theora ムービーデコード用スレッドの作成に失敗しました\n");
        TheoraDecodeClose(d);
        return nullptr;
    }
    // currentDataFrame starts at -1, so this seek to frame 0 is always posted.
    TheoraFrameSeek(d, 0);
    {
        DecoderLock hold(d);
        // Ready comes after the seek is posted, and the thread checks seeks before ready.
        d->ready = 1;
    }
    // Waits for frame 0 and converts it, so open returns with the image and planes holding it, or
    // black.
    TheoraFrameToImage(d, 1, 1, 1, 0);
    return d;
}

int TheoraDecodeClose(THEORA_DECODE_REC* d) {
    if (!d) return 0;
    // The end request is set under the lock before the thread is closed; the frees follow after
    // OsThreadClose returns.
    if (OsThreadHasHandle(&d->thread)) {
        {
            DecoderLock hold(d);
            d->endRequest = 1;
        }
        OsThreadClose(&d->thread);
    }
    for (int i = 0; i < d->stockLength; ++i) StockEntryFree(d->stock[i]);
    if (d->stock) MX_FREE(d->stock);
    if (d->pages) MX_FREE(d->pages);
    if (d->keyFrames) MX_FREE(d->keyFrames);
    if (d->timeFrames) MX_FREE(d->timeFrames);
    if (d->image.pixels) BaseImageRelease(&d->image);
    MoviePlanesDelete(&d->yGraph, &d->uvGraph);
    if (d->streamStateMade) ogg_stream_clear(&d->streamState);
    if (d->decoderMade) theora_clear(&d->state);
    theora_comment_clear(&d->comment);
    theora_info_clear(&d->info);
    ogg_sync_clear(&d->sync);
    LockDelete(&d->lock);
    delete d->pause;
    delete d;
    return 0;
}

int TheoraInfoGet(THEORA_DECODE_REC* d, THEORA_INFO* out) {
    // No lock: these fields do not change after open. Width and height are the picture region, not
    // the full encoded size of the image.
    out->frameRate = double(d->info.fps_numerator) / double(d->info.fps_denominator);
    out->totalFrames = d->totalFrames;
    out->width = int32_t(d->info.frame_width);
    out->height = int32_t(d->info.frame_height);
    return 0;
}

int TheoraCurrentFrameGet(THEORA_DECODE_REC* d) {
    DecoderLock hold(d);
    return d->currentFrame;
}

int TheoraFrameSkip(THEORA_DECODE_REC* d, int count) {
    if (count <= 0) return 0;
    DecoderLock hold(d);
    // One wrap at most. Example: total 100, current 95, count 10 gives 105, then 5; a count of 200
    // or more clamps to the last frame.
    int64_t frame = int64_t(d->currentFrame) + count;
    if (frame >= d->totalFrames) frame -= d->totalFrames;
    // Callers pass less than the total; a larger count still lands inside the movie.
    frame = std::clamp<int64_t>(frame, 0, d->totalFrames - 1);
    d->currentFrame = int32_t(frame);
    d->currentDataFrame = d->timeFrames[frame];
    // Clearing the holds makes the next TheoraFrameToImage convert the new frame. No seek is
    // posted, so the thread follows by feeding forward.
    d->imageHolds = d->planesHold = d->surfaceHolds = 0;
    return 0;
}

int TheoraFrameSeek(THEORA_DECODE_REC* d, int frame) {
    MX_LOCK(&d->lock);
    // IndexPass guarantees totalFrames is at least 1, so the range is never empty.
    frame = std::clamp(frame, 0, d->totalFrames - 1);
    const int32_t dataFrame = d->timeFrames[frame];
    // Time frames sharing one packet change nothing.
    if (dataFrame == d->currentDataFrame) {
        LockRelease(&d->lock);
        return 0;
    }
    d->imageHolds = d->planesHold = d->surfaceHolds = 0;
    d->parkRequest = 1;
    // Spins with yields until the thread reports parked, outside any restart and feed.
    while (d->threadState != kTheoraParked) {
        LockRelease(&d->lock);
        DecoderSleep(d, 0);
        MX_LOCK(&d->lock);
    }
    d->currentDataFrame = dataFrame;
    d->currentFrame = frame;
    d->seekTarget = dataFrame;
    d->seekPending = 1;
    // Posting the seek and clearing the park happen under one lock hold, so the thread goes
    // straight to the seek.
    d->parkRequest = 0;
    LockRelease(&d->lock);
    return 0;
}

int TheoraSeekToTime(THEORA_DECODE_REC* d, int64_t microseconds) {
    const double rate = double(d->info.fps_numerator) / double(d->info.fps_denominator);
    const double perFrame = 1000000.0 / rate;
    // Example: at 30 frames a second a frame lasts 33,333.3 µs, so 1,000,000 µs gives frame 30;
    // larger values clamp and Seek then limits to the last frame.
    const double frame = double(microseconds) / perFrame;
    return TheoraFrameSeek(d, frame >= double(INT32_MAX) ? INT32_MAX : frame < 0 ? 0 : int(frame));
}

int TheoraCurrentPictureRead(THEORA_DECODE_REC* d, void (*read)(const THEORA_STOCK_FRAME&, void*), void* user) {
    THEORA_STOCK_FRAME* entry = nullptr;
    // On success WaitForPicture leaves the lock held; it is released below.
    if (WaitForPicture(d, &entry) != 0) return -1;
    // Read under the lock: the thread may drop the entry and refill it once released.
    read(*entry, user);
    LockRelease(&d->lock);
    return 0;
}

int TheoraFrameToImage(THEORA_DECODE_REC* d, int wantImage, int wantPlanes, int wantSurface, int) {
    struct Wishes {
        THEORA_DECODE_REC* d;
        bool image, planes, converted;
    } wishes{d, false, false, false};
    {
        DecoderLock hold(d);
        // Only forms not already holding the current frame are wanted.
        wishes.image = wantImage && !d->imageHolds;
        // Planes serve shader back ends; a deleted plane image is made again.
        wishes.planes = wantPlanes && !(d->planesHold && d->yGraph != -1 && d->uvGraph != -1) && d->option2 != 1 &&
                        MoviePlanesUsable();
        // surfaceExists is set to 0 at open and nothing here sets it, so this is true whenever no
        // surface is asked for.
        const bool surfaceDone = !wantSurface || d->surfaceHolds || !d->surfaceExists;
        // Everything already holds the frame: returns without waiting for the thread.
        if (!wishes.image && !wishes.planes && surfaceDone) return 0;
    }
    const int r = TheoraCurrentPictureRead(
        d,
        [](const THEORA_STOCK_FRAME& e, void* user) {
            Wishes& w = *static_cast<Wishes*>(user);
            const YUV_PICTURE picture{e.yBuffer,  e.yWidth,  e.yHeight,  e.yStride,
                                      e.uvBuffer, e.uvWidth, e.uvHeight, e.uvStride};
            // A failed plane conversion leaves planesHold clear, so the next call tries again, and
            // the image is still converted.
            if (w.planes && MoviePlanesToGraphs(picture, &w.d->yGraph, &w.d->uvGraph) == 0) {
                w.d->planesHold = 1;
                w.converted = true;
            }
            if (w.image) {
                YuvPictureToXrgb(picture, &w.d->image);
                w.d->imageHolds = 1;
                w.converted = true;
            }
        },
        &wishes);
    // 1 only when some form was converted; a missing picture gives 0, leaving the last conversion
    // in place.
    return r == 0 && wishes.converted ? 1 : 0;
}

const BASEIMAGE* TheoraFrameImageGet(THEORA_DECODE_REC* d) {
    // Converts only when the image lacks the current frame; with no picture the previous one is
    // returned.
    TheoraFrameToImage(d, 1, 0, 0, 0);
    return &d->image;
}

HANDLE_ID TheoraYGraphGet(THEORA_DECODE_REC* d) {
    // Read without the lock; -1 until plane images are made.
    return d->yGraph;
}

HANDLE_ID TheoraUvGraphGet(THEORA_DECODE_REC* d) {
    return d->uvGraph;
}

void* TheoraSurfaceGet(THEORA_DECODE_REC* d) {
    DecoderLock hold(d);
    return d->surfaceExists ? d->surface : nullptr;
}

int TheoraSurfaceReleaseMark(THEORA_DECODE_REC* d) {
    d->surfaceReleaseMark = 1;
    return 0;
}

}  // namespace MxLib

#pragma once
// The layer's own decoder of Ogg files with a Theora video stream. Open indexes the whole
// file (which packet, the data frame, shows each presentation frame, the time frame, and
// which packets are key frames); a decode thread then keeps a stock of decoded pictures
// around the current frame, which callers only move forward or seek.
#include <theora/theora.h>

#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/core/lock.h"
#include "mxlib/core/thread.h"
#include "mxlib/file/data_stream.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

// The time-frame table's bound: over 19 hours at 60 frames a second. A packet whose granule
// position says later maps to the last time frame.
constexpr int64_t kTheoraMaxTimeFrames = int64_t(1) << 22;

// Decode thread states.
enum TheoraThreadState : int32_t {
    kTheoraIdle = 0,
    kTheoraDecoding = 1,
    kTheoraRepositioning = 2,
    kTheoraEnded = 3,
    kTheoraParked = 4,
};

struct THEORA_STOCK_FRAME {
    int32_t valid;
    int32_t dataFrame;
    uint8_t* yBuffer;
    uint8_t* uvBuffer;  // per chroma row, uvWidth pairs of U then V, uvStride apart
    int32_t yWidth, yHeight, yStride;
    int32_t uvWidth, uvHeight, uvStride;
};

struct THEORA_PAGE_ENTRY {
    int64_t offset;
    int32_t firstDataFrame;
    int32_t zero;
    int32_t packetCount;
};

struct THEORA_DECODE_REC {
    TRACED_LOCK lock;
    int32_t threadState;
    int32_t parkRequest;
    int32_t endRequest;
    int32_t seekPending;
    int32_t ready;
    int32_t seekTarget;
    int32_t endOfData;
    // 1 while the last picture the thread decoded could not be stored (its buffers could not
    // be had); the thread tries again, and waits for a picture end rather than wait for it.
    int32_t pictureMissing;
    THREAD_RECORD thread;
    DATA_STREAM stream;
    ogg_sync_state sync;
    ogg_page page;
    ogg_stream_state streamState;
    ogg_packet packet;
    theora_info info;
    theora_comment comment;
    theora_state state;
    uint32_t serial;
    int32_t streamStateMade;
    int32_t decoderMade;
    double frameDuration;  // seconds
    THEORA_PAGE_ENTRY* pages;
    int32_t pageCount, pageCapacity;
    int32_t* timeFrames;  // data frame of each time frame
    int32_t timeFrameCapacity;
    uint8_t* keyFrames;  // per data frame
    int32_t keyFrameCapacity;
    int64_t dataFrameCount;
    int32_t totalFrames;
    int32_t currentFrame;
    int32_t currentDataFrame;
    int32_t decoderPosition;  // the data frame whose picture libtheora holds, -1 none
    int32_t headerCount;
    THEORA_STOCK_FRAME* stock;
    int32_t stockLength;
    BASEIMAGE image;
    int32_t imageHolds;
    int32_t option1, option2;
    // The Direct3D 9 surface slot: nothing ever fills it.
    int32_t surfaceExists, surfaceReleaseMark, surfaceFormat, surfaceHolds;
    void* surface;
    void** surfaceSlot;
    HANDLE_ID yGraph, uvGraph;
    int32_t planesHold;
    Platform::Event* pause;  // waited on for the decoder's sleeps, never signalled
};

struct THEORA_INFO {
    double frameRate;
    int32_t totalFrames;
    int32_t width, height;
};

THEORA_DECODE_REC* TheoraDecodeOpen(const DATA_STREAM* stream, int stockLength, int option1, int option2,
                                    int asyncFlag);
// Headers and the index pass only, no thread or stock: what open reads from the file.
THEORA_DECODE_REC* TheoraIndexOpen(const DATA_STREAM* stream);
int TheoraDecodeClose(THEORA_DECODE_REC* decoder);
int TheoraInfoGet(THEORA_DECODE_REC* decoder, THEORA_INFO* out);
int TheoraCurrentFrameGet(THEORA_DECODE_REC* decoder);
int TheoraFrameSkip(THEORA_DECODE_REC* decoder, int count);
int TheoraFrameSeek(THEORA_DECODE_REC* decoder, int frame);
int TheoraSeekToTime(THEORA_DECODE_REC* decoder, int64_t microseconds);
int TheoraFrameToImage(THEORA_DECODE_REC* decoder, int wantImage, int wantPlanes, int wantSurface, int asyncFlag);
const BASEIMAGE* TheoraFrameImageGet(THEORA_DECODE_REC* decoder);
HANDLE_ID TheoraYGraphGet(THEORA_DECODE_REC* decoder);
HANDLE_ID TheoraUvGraphGet(THEORA_DECODE_REC* decoder);
int TheoraSurfaceReleaseMark(THEORA_DECODE_REC* decoder);
// The platform surface holding the decoder's frames, or null when it has none (as always here:
// no back end fills the slot).
void* TheoraSurfaceGet(THEORA_DECODE_REC* decoder);
// Waits for the stock picture of the current data frame and hands it to `read` under the
// decoder's lock; -1 when the picture cannot come.
int TheoraCurrentPictureRead(THEORA_DECODE_REC* decoder, void (*read)(const THEORA_STOCK_FRAME& frame, void* user),
                             void* user);

}  // namespace MxLib

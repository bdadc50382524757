#pragma once
// MPEG audio frames: the header of one frame, the tags around the frames, and the scan
// that finds the first frame, the end of the frame data and the number of samples.
#include <cstdint>

#include "mxlib/file/data_stream.h"

namespace MxLib {

struct MP3_FRAME_INFO {
    uint8_t layerIndex;    // 0 Layer I, 1 Layer II, 2 Layer III
    uint8_t versionIndex;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
    uint8_t bitrateIndex;
    uint8_t rateIndex;
    uint8_t padding;
    uint8_t channels;
    uint32_t samplesPerSec;
    uint32_t bitrate;      // kbit/s
    uint32_t frameLength;  // bytes, padding included
    uint32_t samplesPerFrame;
};

// 0 for a valid header; -2 for no frame sync; -1 for a reserved or free-format field.
int Mp3FrameHeaderParse(const uint8_t header[4], MP3_FRAME_INFO* info);

// Where the frames may lie: from `start` (behind an ID3v2 tag) to the file size less
// `tail` (an ID3v1 tag). -1 when the ID3v2 tag claims more bytes than the file holds.
int Mp3TagBoundsGet(const DATA_STREAM* stream, int64_t fileSize, int64_t* start, int64_t* tail);

struct MP3_SCAN_RESULT {
    int64_t firstFramePosition;
    int64_t dataEnd;
    int64_t totalSamples;
    MP3_FRAME_INFO firstFrame;
};

// Scans the frames of the whole stream in two passes; every frame from the first one on
// must share its rate and channel count. 0 when a first frame was found, else -1. With
// `sameFormat` 0 only the first pass runs and frames may change rate and channels.
int Mp3FrameScan(const DATA_STREAM* stream, MP3_SCAN_RESULT* result, int sameFormat = 1);

}  // namespace MxLib

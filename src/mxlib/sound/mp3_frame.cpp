/*
 * Finds the MPEG audio frames in a stream and totals their samples. Mp3FrameScan gets the file
 * size and asks Mp3TagBoundsGet for the byte range left between a leading ID3v2 tag and a trailing
 * ID3v1 tag. It then runs Mp3ScanPass over that range through one Mp3ByteReader, whose window both
 * passes share. Each pass searches for a sync pattern, decodes the four header bytes with
 * Mp3FrameHeaderParse, and moves on by the frame length. When asked, a second pass restarts from
 * the same start, guided by the highest sample rate the first pass saw.
 */
#include "mxlib/sound/mp3_frame.h"

#include <cstring>

namespace MxLib {

namespace {

// kbit/s by [MPEG-1 or not][layer index][bitrate index]; index 0 is the free format.
constexpr uint16_t kMp3Bitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
// Sample rates by version index (MPEG-1, MPEG-2, MPEG-2.5) and the header's two rate bits; the
// parser rejects the fourth rate value, so three columns suffice.
constexpr uint32_t kMp3Rates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Reads a stream byte by byte through a window, so the scan costs one stream read per window.
struct Mp3ByteReader {
    const DATA_STREAM* stream = nullptr;
    int64_t windowStart = 0;
    int64_t windowLength = 0;
    // A read that returns fewer than 4096 bytes is kept as a shorter window; windowLength records
    // how many bytes are valid.
    uint8_t window[4096];

    // The byte at `position`, or -1 past the end of the stream.
    int At(int64_t position) {
        // A position outside the window refills it starting exactly at that position, so a forward
        // scan refills once per 4096 bytes, and any jump costs one seek and one read.
        if (position < windowStart || position >= windowStart + windowLength) {
            windowStart = position;
            windowLength = 0;
            if (stream->ops.seek(stream->handle, position, 0) != 0) return -1;
            windowLength = int64_t(stream->ops.read(window, 1, sizeof(window), stream->handle));
            // A failed seek or an empty read leaves an empty window, so the next call tries the
            // stream again instead of serving stale bytes.
            if (windowLength <= 0) {
                windowLength = 0;
                return -1;
            }
        }
        return window[position - windowStart];
    }
};

// kReachedEnd when a sync or frame reached the limit, kRanOut when the stream ended during a sync
// search, kRefused when a header failed to parse or broke the second pass's format rule.
enum class Mp3PassEnd { kReachedEnd, kRanOut, kRefused };

// Carries state across both passes: highestRate and highestChannels from the first pass steer the
// second, while firstFrame and total are reset at the start of each pass.
struct Mp3Pass {
    int64_t firstFrame = -1;
    MP3_FRAME_INFO first{};
    int64_t total = 0;
    int64_t dataEnd = 0;
    uint32_t highestRate = 0;
    uint8_t highestChannels = 0;
};

// One pass over the frames from `start`. The second pass takes its first frame at the
// highest rate the first pass saw and holds every later frame to it.
Mp3PassEnd Mp3ScanPass(Mp3ByteReader& reader, int64_t start, int64_t limit, bool secondPass, Mp3Pass& pass) {
    pass.firstFrame = -1;
    pass.total = 0;
    int64_t position = start;
    // End of the last accepted frame; it becomes dataEnd when the stream runs out, so trailing
    // bytes without a sync are not counted as frame data.
    int64_t afterLast = start;
    for (;;) {
        uint8_t header[4];
        int64_t frameStart = -1;
        // The sync is a 0xFF byte followed by a byte with its top three bits set; when the second
        // byte fails, the search resumes after it.
        while (frameStart < 0) {
            const int b = reader.At(position++);
            if (b < 0) {
                pass.dataEnd = afterLast;
                return Mp3PassEnd::kRanOut;
            }
            if (b != 0xFF) continue;
            const int b2 = reader.At(position++);
            if (b2 < 0) {
                pass.dataEnd = afterLast;
                return Mp3PassEnd::kRanOut;
            }
            if ((b2 & 0xE0) != 0xE0) continue;
            const int b3 = reader.At(position++);
            // b4 is only read when b3 exists, so a header cut off after three bytes also ends the
            // pass as kRanOut.
            const int b4 = b3 < 0 ? -1 : reader.At(position++);
            if (b4 < 0) {
                pass.dataEnd = afterLast;
                return Mp3PassEnd::kRanOut;
            }
            header[0] = 0xFF;
            header[1] = uint8_t(b2);
            header[2] = uint8_t(b3);
            header[3] = uint8_t(b4);
            frameStart = position - 4;
        }
        // A sync inside the ID3v1 tag is no frame: the frame data ended before it.
        if (frameStart >= limit) {
            pass.dataEnd = afterLast;
            return Mp3PassEnd::kReachedEnd;
        }
        MP3_FRAME_INFO info;
        // A sync that does not parse, or a zero frame length that would never advance, fails the
        // whole scan rather than being skipped.
        if (Mp3FrameHeaderParse(header, &info) != 0 || info.frameLength == 0) return Mp3PassEnd::kRefused;
        if (!secondPass) {
            if (pass.firstFrame < 0) {
                pass.firstFrame = frameStart;
                pass.first = info;
            }
            if (info.samplesPerSec > pass.highestRate) pass.highestRate = info.samplesPerSec;
            if (info.channels > pass.highestChannels) pass.highestChannels = info.channels;
        } else if (pass.firstFrame < 0) {
            // In the second pass, the first frame is the first one at the highest rate; from that
            // frame on, any change in rate or channel count refuses the pass.
            if (info.samplesPerSec == pass.highestRate) {
                pass.firstFrame = frameStart;
                pass.first = info;
            }
        } else if (info.channels != pass.first.channels || info.samplesPerSec != pass.first.samplesPerSec) {
            return Mp3PassEnd::kRefused;
        }
        pass.total += info.samplesPerFrame;
        // The next sync search starts at the end of this frame, so bytes inside a frame are never
        // taken for a sync.
        const int64_t next = frameStart + info.frameLength;
        afterLast = next;
        if (next >= limit) {
            // next is at least limit here, so dataEnd becomes limit: a last frame running into the
            // ID3v1 tag or past the file end is cut at the limit.
            pass.dataEnd = next < limit ? next : limit;
            return Mp3PassEnd::kReachedEnd;
        }
        position = next;
    }
}

}  // namespace

int Mp3FrameHeaderParse(const uint8_t header[4], MP3_FRAME_INFO* info) {
    // -2 when the first eleven bits are not all set; -1 for version bits 01, layer bits 00,
    // bitrate index 15 or rate index 3.
    if (header[0] != 0xFF || (header[1] & 0xE0) != 0xE0) return -2;
    const int versionBits = (header[1] >> 3) & 3;
    const int layerBits = (header[1] >> 1) & 3;
    const int bitrateIndex = header[2] >> 4;
    const int rateIndex = (header[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3) return -1;
    MP3_FRAME_INFO out{};
    // Version bits 11, 10 and 00 map to indexes 0, 1 and 2, and layer bits 11, 10 and 01 to layer
    // indexes 0, 1 and 2, matching the table rows.
    out.versionIndex = uint8_t(versionBits == 3 ? 0 : versionBits == 2 ? 1 : 2);
    out.layerIndex = uint8_t(3 - layerBits);
    out.bitrateIndex = uint8_t(bitrateIndex);
    out.rateIndex = uint8_t(rateIndex);
    out.padding = uint8_t((header[2] >> 1) & 1);
    // Mode 3 is a single channel; every other mode counts as two channels.
    out.channels = uint8_t((header[3] >> 6) == 3 ? 1 : 2);
    out.samplesPerSec = kMp3Rates[out.versionIndex][rateIndex];
    // MPEG-2 and MPEG-2.5 share the second half of the table.
    out.bitrate = kMp3Bitrates[out.versionIndex == 0 ? 0 : 1][out.layerIndex][bitrateIndex];
    const uint32_t rate = out.samplesPerSec;
    const uint32_t bitrate = out.bitrate;
    if (out.layerIndex == 0) {
        out.frameLength = (12000 * bitrate / rate + out.padding) * 4;
        out.samplesPerFrame = 384;
    } else if (out.layerIndex == 1 || out.versionIndex == 0) {
        // A 128 kbit/s MPEG-1 Layer III frame at 44100 Hz is 144000 * 128 / 44100 = 417 bytes by
        // integer division, or 418 when padded.
        out.frameLength = 144000 * bitrate / rate + out.padding;
        out.samplesPerFrame = 1152;
    } else {
        // Layer III of MPEG-2 and 2.5 carries one granule per frame.
        out.frameLength = 72000 * bitrate / rate + out.padding;
        out.samplesPerFrame = 576;
    }
    *info = out;
    return 0;
}

int Mp3TagBoundsGet(const DATA_STREAM* stream, int64_t fileSize, int64_t* start, int64_t* tail) {
    *start = 0;
    *tail = 0;
    uint8_t head[10];
    // The ID3v2 header is ten bytes: "ID3", two version bytes, one flags byte and four size bytes.
    if (fileSize >= 10 && stream->ops.seek(stream->handle, 0, 0) == 0 &&
        stream->ops.read(head, 1, 10, stream->handle) == 10 && std::memcmp(head, "ID3", 3) == 0) {
        // The size is synchsafe, seven bits per byte: bytes 00 00 02 01 give 2 << 7 | 1 = 257, so
        // the frames start at 10 + 257 = 267.
        const int64_t size = int64_t(head[6] & 0x7F) << 21 | int64_t(head[7] & 0x7F) << 14 |
                             int64_t(head[8] & 0x7F) << 7 | int64_t(head[9] & 0x7F);
        *start = 10 + size;
        // A version 4 tag with the footer flag (0x10 in the flags byte) has ten more bytes after
        // its body.
        if (head[3] == 4 && (head[5] & 0x10)) *start += 10;
    }
    // An ID3v1 tag is the last 128 bytes and begins with "TAG"; files of 128 bytes or fewer are
    // not checked for one.
    if (fileSize > 128) {
        uint8_t tag[3];
        if (stream->ops.seek(stream->handle, fileSize - 128, 0) == 0 &&
            stream->ops.read(tag, 1, 3, stream->handle) == 3 && std::memcmp(tag, "TAG", 3) == 0) {
            *tail = 128;
        }
    }
    return *start > fileSize - *tail ? -1 : 0;
}

int Mp3FrameScan(const DATA_STREAM* stream, MP3_SCAN_RESULT* result, int sameFormat) {
    // Seeking to the end with origin 2 and then telling gives the file size; an empty or
    // unseekable stream fails.
    if (stream->ops.seek(stream->handle, 0, 2) != 0) return -1;
    const int64_t fileSize = stream->ops.tell(stream->handle);
    if (fileSize <= 0) return -1;
    int64_t start = 0;
    int64_t tail = 0;
    if (Mp3TagBoundsGet(stream, fileSize, &start, &tail) != 0) return -1;
    const int64_t limit = fileSize - tail;
    Mp3ByteReader reader;
    reader.stream = stream;
    Mp3Pass pass;
    // The second pass runs only when the first reached the limit; if the first ran out of stream
    // instead, its result is kept even with sameFormat set.
    Mp3PassEnd end = Mp3ScanPass(reader, start, limit, false, pass);
    if (end == Mp3PassEnd::kRefused) return -1;
    if (end == Mp3PassEnd::kReachedEnd && sameFormat) {
        end = Mp3ScanPass(reader, start, limit, true, pass);
        if (end == Mp3PassEnd::kRefused) return -1;
    }
    // When no sync was found before the stream ended or the limit was reached, firstFrame stays -1
    // and the scan fails.
    if (pass.firstFrame < 0) return -1;
    result->firstFramePosition = pass.firstFrame;
    result->dataEnd = pass.dataEnd;
    result->totalSamples = pass.total;
    result->firstFrame = pass.first;
    return 0;
}

}  // namespace MxLib

#pragma once
// The system decoders reached through COM: Media Foundation's source reader and a DirectShow
// graph for MP3, each over the layer's own bytes.
#include <cstddef>
#include <cstdint>

#include "platform/sound_decoders.h"

struct IMFSourceReader;
struct IMFSample;
struct IPin;
struct IBaseFilter;
struct IGraphBuilder;
struct _GUID;

namespace Platform::Native {

// Starts Media Foundation unless it runs (MFStartup present); false when it cannot.
bool MediaFoundationStarted();
// Whether a start succeeded and no shutdown followed.
bool MediaFoundationRunning();
// Shuts Media Foundation down when it was started, once the last sound reader is closed;
// the next use starts it again.
void MediaFoundationShutdown();

// The next sample of `stream`, media-type changes read past: 1 with the sample (the caller
// releases it) and its time (100-ns units), 0 at the end of the stream, -1 on failure.
int MediaFoundationSampleRead(IMFSourceReader* reader, uint32_t stream, IMFSample** sample, int64_t* time);
// Moves the reader to `time` (100-ns units).
bool MediaFoundationPositionSet(IMFSourceReader* reader, int64_t time);

int MediaFoundationReaderOpen(ByteSource& source, int64_t length, MediaPcmFormat* format, void** reader);
int MediaFoundationReaderRead(void* reader, int64_t* time, PcmSink& sink);
bool MediaFoundationReaderSeek(void* reader, int64_t time);
void MediaFoundationReaderClose(void* reader);

// Decodes a whole MP3 image through a DirectShow graph into the sink; false when it cannot,
// the failing step told to the sink. The sink is asked for room for ten times the MP3 before
// the graph runs.
bool Mp3DirectShowDecode(const uint8_t* data, size_t size, PcmSink& sink);
// Tests only: the decode's step that fails as if the system had refused it (-1: none), and a
// look at the graph once its renderer has been swapped (null: none).
void DirectShowMp3FailStepSet(int step);
void DirectShowMp3GraphHookSet(void (*hook)(IGraphBuilder* graph));

// The format a PCM connection of the graph carries (its format type and format block, as an
// AM_MEDIA_TYPE holds them): true for integer PCM in a wave format record that the layer can
// hold (1 to 8 channels of 8, 16, 24 or 32 bits, 1 to 384000 Hz), with its bits per sample
// (block alignment x 8 / channels) out; otherwise the step that refuses it (kStreamFormat or
// kAudioFormat) goes out.
bool DirectShowPcmFormatCheck(const void* formatType, const void* format, uint32_t formatSize,
                              PcmSink::DecodeStep* refused, int* bitsPerSample);

// The first pin of `filter` in `direction` (0 input, 1 output), referenced; null when none.
IPin* FilterPinFind(IBaseFilter* filter, int direction);
// 1 when the two GUIDs differ in any byte, 0 when they are equal.
int GuidDiffers(const _GUID& first, const _GUID& second);

// The live COM objects of the layer's own classes, for leak checks.
long MediaComObjectsAlive();

}  // namespace Platform::Native

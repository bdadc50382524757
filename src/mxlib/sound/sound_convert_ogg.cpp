// Ogg Vorbis and Ogg Opus through vorbisfile and opusfile, reading the record's stream.
#include <vorbis/vorbisfile.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "mxlib/file/code_page.h"
#include "mxlib/file/code_page_string.h"
#include "mxlib/sound/sound_convert.h"

#if defined(TARQ_HAVE_OPUSFILE)
#include <opusfile.h>
#endif

namespace MxLib {

namespace {

// What vorbisfile reads through. Its page search can read the same bytes again and again
// on a damaged file (a few hundred crafted bytes kept one seek busy for minutes), so each
// library call may read a budget of bytes, after which the stream reads as ended and the
// call fails instead.
struct OggSource {
    DATA_STREAM* stream;
    int64_t left;  // bytes the running call may still read
};

constexpr int64_t kOggBudgetFloor = int64_t(4) << 20;
constexpr int64_t kOggBudgetFactor = 16;  // whole passes over the file one call may make
// What a seek takes from the budget: a damaged stream can make the decoder's search seek
// again and again to where nothing is left to read, which costs no bytes.
constexpr int64_t kOggSeekCost = 64;

// The budget of one call: a number of passes over the whole stream, and never below a floor.
int64_t OggCallBudget(DATA_STREAM* s) {
    const int64_t at = s->ops.tell(s->handle);
    int64_t size = 0;
    if (at >= 0 && s->ops.seek(s->handle, 0, SEEK_END) == 0) {
        size = s->ops.tell(s->handle);
        s->ops.seek(s->handle, at, SEEK_SET);
    }
    return size > kOggBudgetFloor / kOggBudgetFactor ? size * kOggBudgetFactor : kOggBudgetFloor;
}

struct OggVorbisState {
    int opened;
    OggSource source;
    int64_t budget;
    OggVorbis_File file;
    int width;
    int64_t loopStart;
    int64_t loopEnd;
};

OggVorbisState* OggStateOf(SOUND_CONVERT_REC* r) {
    return static_cast<OggVorbisState*>(r->methodState);
}

DATA_STREAM* OggStreamOf(void* source) {
    return static_cast<DATA_STREAM*>(source);
}

OggSource* OggSourceOf(void* source) {
    return static_cast<OggSource*>(source);
}

size_t OggVorbisReadCallback(void* buffer, size_t size, size_t count, void* source) {
    OggSource* o = OggSourceOf(source);
    if (!o || !o->stream) return size_t(-1);
    if (o->left <= 0 || size == 0) return 0;
    if (uint64_t(count) > uint64_t(o->left) / size) count = size_t(uint64_t(o->left) / size) + 1;
    const size_t got = o->stream->ops.read(buffer, size, count, o->stream->handle);
    o->left -= int64_t(got * size);
    return got;
}

int OggVorbisSeekCallback(void* source, ogg_int64_t offset, int origin) {
    OggSource* o = OggSourceOf(source);
    if (!o || !o->stream || o->left <= 0) return -1;
    o->left -= kOggSeekCost;
    return o->stream->ops.seek(o->stream->handle, offset, origin);
}

long OggVorbisTellCallback(void* source) {
    OggSource* o = OggSourceOf(source);
    if (!o || !o->stream) return -1;
    return long(o->stream->ops.tell(o->stream->handle));
}

int OggCloseCallback(void*) {
    return 0;
}

// The number after a comment key, read over the whole comment: the decoder ends each comment
// with a terminator after its `length` bytes, so the read stops inside it.
int64_t OggCommentNumber(const char* comment, int keyLength) {
    return CpAtoi64(CP_ASCII, comment + keyLength);
}

// Whether the decoder of every link can be set up. The library sets it up on the first
// packet and, when a codebook's code lengths make no prefix code, fails then; asked again,
// it decodes with the books it left half built and divides by zero. Set up here once per
// link, such a stream is refused before any audio is asked for.
bool OggLinksDecodable(OggVorbis_File* file) {
    const int links = file->seekable ? file->links : 1;
    for (int i = 0; i < links; ++i) {
        vorbis_dsp_state probe;
        if (vorbis_synthesis_init(&probe, &file->vi[i]) != 0) return false;
        vorbis_dsp_clear(&probe);
    }
    return true;
}

}  // namespace

int SoundConvertOggSetup(SOUND_CONVERT_REC* r) {
    auto* state = new (std::nothrow) OggVorbisState{};
    if (!state) return -1;
    r->methodState = state;
    const ov_callbacks callbacks{&OggVorbisReadCallback, &OggVorbisSeekCallback, &OggCloseCallback,
                                 &OggVorbisTellCallback};
    state->budget = OggCallBudget(&r->stream);
    state->source = OggSource{&r->stream, state->budget};
    int result;
    if (r->movieSound) {
        result = ov_test_callbacks(&state->source, &state->file, nullptr, 0, callbacks);
        if (result == 0) {
            state->source.left = state->budget;
            result = ov_test_open(&state->file);
            if (result != 0) ov_clear(&state->file);
        }
    } else {
        result = ov_open_callbacks(&state->source, &state->file, nullptr, 0, callbacks);
    }
    if (result != 0) {
        delete state;
        r->methodState = nullptr;
        return -1;
    }
    state->opened = 1;
    // The open ends with a move to the start of the data. When the sound's only audio page is
    // also its last and other streams' pages (a movie's pictures) lie before it, vorbisfile
    // takes that page for the end: it drops its packets and reports the end as the position,
    // so nothing would decode until a seek. The decoder's position starts at 0; make the
    // library's agree.
    if (ov_pcm_tell(&state->file) != 0) {
        state->source.left = state->budget;
        ov_pcm_seek(&state->file, 0);
    }
    if (!OggLinksDecodable(&state->file)) {
        SoundConvertOggTerminate(r);
        return -1;
    }
    vorbis_info* info = ov_info(&state->file, -1);
    vorbis_comment* comment = ov_comment(&state->file, -1);
    const int width = r->vorbisSampleWidth == 1 ? 1 : 2;
    if (!info || info->channels <= 0 || info->rate <= 0 || info->channels > 255) {
        SoundConvertOggTerminate(r);
        return -1;
    }
    int64_t loopStart = -1, loopLength = -1;
    for (int i = 0; comment && i < comment->comments; ++i) {
        const char* text = comment->user_comments[i];
        const int length = comment->comment_lengths[i];
        if (!text || length < 0) continue;
        if (length >= 10 && std::memcmp(text, "LOOPSTART=", 10) == 0) {
            loopStart = OggCommentNumber(text, 10);
        } else if (length >= 11 && std::memcmp(text, "LOOPLENGTH=", 11) == 0) {
            loopLength = OggCommentNumber(text, 11);
        }
    }
    const int64_t total = ov_pcm_total(&state->file, -1);
    if (loopStart >= 0) {
        state->loopStart = loopStart;
        state->loopEnd = loopLength > 0 ? loopStart + loopLength : total;
    } else if (loopLength > 0) {
        state->loopStart = 0;
        state->loopEnd = loopLength;
    } else {
        state->loopStart = state->loopEnd = -1;
    }
    state->width = width;
    const uint16_t channels = uint16_t(info->channels);
    const uint16_t align = uint16_t(width * channels);
    r->outputFormat = SOUND_WAVE_FORMAT{
        kWaveFormatPcm,      channels, uint32_t(info->rate), uint32_t(align) * uint32_t(info->rate), align,
        uint16_t(width * 8), 0};
    r->blockSize = 4096;
    r->dataSize = SoundConvertOggPcmSizeGet(r);
    r->method = kSoundConvertOgg;
    return 0;
}

int SoundConvertOggProcess(SOUND_CONVERT_REC* r) {
    OggVorbisState* state = OggStateOf(r);
    if (!state || !state->opened) return -1;
    // A hole in the data (a negative answer) is skipped; a few in a row end the data.
    for (int tries = 0; tries < 16; ++tries) {
        int section = 0;
        state->source.left = state->budget;
        const long got = ov_read(&state->file, reinterpret_cast<char*>(r->block), int(r->blockSize), 0, state->width,
                                 state->width == 1 ? 0 : 1, &section);
        if (got == 0) return -1;
        if (got > 0) {
            r->blockLeft = got;
            return 0;
        }
    }
    return -1;
}

int SoundConvertOggSeek(SOUND_CONVERT_REC* r, int64_t sample) {
    OggVorbisState* state = OggStateOf(r);
    if (state && state->opened) {
        state->source.left = state->budget;
        ov_pcm_seek(&state->file, sample);
    }
    r->blockLeft = r->blockRead = 0;
    r->decodedPosition = sample * r->outputFormat.blockAlign;
    return 0;
}

int64_t SoundConvertOggPcmSizeGet(SOUND_CONVERT_REC* r) {
    OggVorbisState* state = OggStateOf(r);
    if (!state || !state->opened) return -1;
    const int64_t total = ov_pcm_total(&state->file, -1);
    if (total < 0) return -1;
    return total * state->width * r->outputFormat.channels;
}

int SoundConvertOggLoopAreaGet(SOUND_CONVERT_REC* r, int64_t* start, int64_t* end) {
    OggVorbisState* state = OggStateOf(r);
    if (!state || state->loopStart < 0 || state->loopEnd < 0) return -1;
    if (start) *start = state->loopStart;
    if (end) *end = state->loopEnd;
    return 0;
}

int SoundConvertOggTerminate(SOUND_CONVERT_REC* r) {
    OggVorbisState* state = OggStateOf(r);
    if (!state) return 0;
    if (state->opened) ov_clear(&state->file);
    delete state;
    r->methodState = nullptr;
    return 0;
}

#if defined(TARQ_HAVE_OPUSFILE)

int SoundConvertOpusAvailable() {
    return 1;
}

namespace {

struct OggOpusState {
    int opened;
    OggOpusFile* file;
    int blockAlign;
};

OggOpusState* OpusStateOf(SOUND_CONVERT_REC* r) {
    return static_cast<OggOpusState*>(r->methodState);
}

int OpusReadCallback(void* source, unsigned char* buffer, int bytes) {
    DATA_STREAM* s = OggStreamOf(source);
    if (!s || bytes < 0) return -1;
    return int(s->ops.read(buffer, 1, size_t(bytes), s->handle));
}

int OpusSeekCallback(void* source, opus_int64 offset, int origin) {
    DATA_STREAM* s = OggStreamOf(source);
    if (!s) return -1;
    return s->ops.seek(s->handle, offset, origin);
}

opus_int64 OpusTellCallback(void* source) {
    DATA_STREAM* s = OggStreamOf(source);
    if (!s) return -1;
    return s->ops.tell(s->handle);
}

}  // namespace

int SoundConvertOpusSetup(SOUND_CONVERT_REC* r) {
    auto* state = new (std::nothrow) OggOpusState{};
    if (!state) return -1;
    const OpusFileCallbacks callbacks{&OpusReadCallback, &OpusSeekCallback, &OpusTellCallback, &OggCloseCallback};
    int error = 0;
    state->file = op_open_callbacks(&r->stream, &callbacks, nullptr, 0, &error);
    if (!state->file) {
        delete state;
        if (error == OP_ENOTFORMAT) return -1;
        // An Opus stream opusfile refuses (a damaged link of a chain) is nobody else's to
        // decode: the system's decoders stall on some of them.
        return kSoundConvertRefused;
    }
    state->opened = 1;
    r->methodState = state;
    // Undithered output decodes the same bytes every time.
    op_set_dither_enabled(state->file, 0);
    const OpusHead* head = op_head(state->file, -1);
    if (!head || head->channel_count <= 0 || head->channel_count > 8) {
        SoundConvertOpusTerminate(r);
        return -1;
    }
    state->blockAlign = head->channel_count * 2;
    const uint16_t align = uint16_t(state->blockAlign);
    r->outputFormat =
        SOUND_WAVE_FORMAT{kWaveFormatPcm, uint16_t(head->channel_count), 48000, uint32_t(align) * 48000u, align, 16, 0};
    r->blockSize = 4096;
    r->dataSize = SoundConvertOpusPcmSizeGet(r);
    r->method = kSoundConvertOpus;
    return 0;
}

int SoundConvertOpusProcess(SOUND_CONVERT_REC* r) {
    OggOpusState* state = OpusStateOf(r);
    if (!state || !state->opened) return -1;
    const int values = int(r->blockSize / state->blockAlign) * (state->blockAlign / 2);
    const int got = op_read(state->file, reinterpret_cast<opus_int16*>(r->block), values, nullptr);
    if (got <= 0) return -1;
    r->blockLeft = int64_t(got) * state->blockAlign;
    return 0;
}

int SoundConvertOpusSeek(SOUND_CONVERT_REC* r, int64_t sample) {
    OggOpusState* state = OpusStateOf(r);
    if (state && state->opened) op_pcm_seek(state->file, sample);
    r->blockLeft = r->blockRead = 0;
    r->decodedPosition = sample * r->outputFormat.blockAlign;
    return 0;
}

int64_t SoundConvertOpusPcmSizeGet(SOUND_CONVERT_REC* r) {
    OggOpusState* state = OpusStateOf(r);
    if (!state || !state->opened) return -1;
    const int64_t total = op_pcm_total(state->file, -1);
    if (total < 0) return -1;
    return total * state->blockAlign;
}

int SoundConvertOpusTerminate(SOUND_CONVERT_REC* r) {
    OggOpusState* state = OpusStateOf(r);
    if (!state) return 0;
    if (state->opened) op_free(state->file);
    delete state;
    r->methodState = nullptr;
    return 0;
}

#else

// Builds without opusfile pass Opus streams on; the next decoder is tried.
int SoundConvertOpusAvailable() {
    return 0;
}
int SoundConvertOpusSetup(SOUND_CONVERT_REC*) {
    return -1;
}
int SoundConvertOpusProcess(SOUND_CONVERT_REC*) {
    return -1;
}
int SoundConvertOpusSeek(SOUND_CONVERT_REC*, int64_t) {
    return 0;
}
int64_t SoundConvertOpusPcmSizeGet(SOUND_CONVERT_REC*) {
    return -1;
}
int SoundConvertOpusTerminate(SOUND_CONVERT_REC*) {
    return 0;
}

#endif

}  // namespace MxLib

/*
 * Loads sounds from files or memory images into sound handles, either as decoded PCM held in
 * buffers or as streams. SoundFileLoad makes a handle, resolves the full path and calls
 * SoundFileLoadWork. That function first reads loop points from a "_loop.txt" side file, then
 * takes one of three routes. Pitch-shift or time-stretch goes through a soft sound. createKind 0
 * reads the whole file and decodes it through LoadSoundMemByMemImageBase. Any other kind registers
 * a stream. Each load's parameters start from the module-wide defaults, and a PCM block is shared
 * between a sound and its duplicates through a use count.
 */
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/code_page_string.h"
#include "mxlib/file/file_access.h"
#include "mxlib/file/file_path.h"
#include "mxlib/sound/soft_sound.h"
#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_output.h"

namespace MxLib {

namespace {

// A loop side file is short; what lies past this is never looked at.
constexpr int64_t kLoopTextReadLimit = 4096;
// Bytes of UTF-16 output the loop text is converted into; the text array below holds half this
// plus two zero units, so zeros follow the converted units.
constexpr int kLoopTextWideBytes = 480;

// The text must be zero-terminated; the count is in UTF-16 units, not bytes.
size_t SoundPathLength(const char16_t* text) {
    size_t n = 0;
    while (text[n]) ++n;
    return n;
}

// Reads a run of decimal digits as a 32-bit signed value (wrapping like the stored form).
const char16_t* LoopTextNumber(const char16_t* p, int32_t* value) {
    while (*p && !(*p >= u'0' && *p <= u'9')) ++p;
    // Anything before the first digit is skipped, a minus sign included, so "-5" reads as 5;
    // reaching the end without a digit gives null.
    if (!*p) return nullptr;
    // Accumulates unsigned so overflow wraps: "4294967295" gives 0xFFFFFFFF, stored as -1.
    uint32_t v = 0;
    while (*p >= u'0' && *p <= u'9') v = v * 10u + uint32_t(*p++ - u'0');
    *value = int32_t(v);
    return p;
}

// Case-sensitive prefix test; a shorter p fails at its terminator, and an empty word always
// matches.
bool LoopTextStartsWith(const char16_t* p, const char16_t* word) {
    while (*word) {
        if (*p++ != *word++) return false;
    }
    return true;
}

// The value after "=" that follows the key the text stands at.
const char16_t* LoopTextValue(const char16_t* p, int32_t* value) {
    while (*p && *p != u'=') ++p;
    // No "=" before the end means no value; a "=" with no digit after it also yields null from
    // LoopTextNumber.
    if (!*p) return nullptr;
    return LoopTextNumber(p + 1, value);
}

// Copies the handle's PCM into each of its buffers.
int SoundBufferDataFill(SOUND_REC* record) {
    // Each buffer is locked from offset 0 for the whole data size; a lock may hand back the region
    // in two parts, which are filled in order from the one PCM block. The first failing buffer
    // stops the fill, and the buffers before it keep their data.
    for (int i = 0; i < record->bufferCount; ++i) {
        void *part1, *part2;
        uint32_t size1, size2;
        if (SoundBufferLock(&record->buffers[i], 0, uint32_t(record->dataSize), &part1, &size1, &part2, &size2) != 0) {
            LogPutUtf16(u"サウンドデータの転送に失敗しました_1");
            return -1;
        }
        std::memcpy(part1, record->data, size1);
        // The second part continues the source right after the size1 bytes copied into the first.
        if (part2) std::memcpy(part2, record->data + size1, size2);
        if (SoundBufferUnlock(&record->buffers[i], part1, size1, part2, size2) != 0) {
            LogPutUtf16(u"サウンドデータの転送に失敗しました_2");
            return -1;
        }
    }
    return 0;
}

}  // namespace

// Kinds above 3 are refused and leave the setting alone; 1 is stored as 0, so 0 and 1 both select
// the whole-decode route in the loaders.
int SoundCreateTypeSet(unsigned kind) {
    if (kind > 3) return -1;
    SoundModuleStateGet().load.createKind = kind == 1 ? 0 : int(kind);
    return 0;
}

// Nonzero makes later loads skip both the side-file loop points and any loop area found in the
// data.
int SoundLoopTextIgnoreSet(int flag) {
    SoundModuleStateGet().load.loopIgnore = flag;
    return 0;
}

// Keep, 3D and loop points come from the caller on each load, so only the other defaults carry
// over.
void SoundLoadParamsInit(SOUND_LOAD_PARAMS* params) {
    *params = SoundModuleStateGet().load;
    params->keep = 0;
    params->is3D = 0;
    params->loopStart = params->loopEnd = 0;
}

HANDLE_ID SoundBgmLoadNarrow(const char* path) {
    // The usual path fits the stack; a longer one takes the layer's memory, and without it
    // nothing is loaded.
    char16_t local[256];
    // The first call passes no output and only measures the bytes the UTF-16 form needs.
    const int bytes = ConvertString(path, -1, DefaultNarrowCodePage(), nullptr, 0, CP_UTF16LE);
    if (bytes < 0) return -1;
    char16_t* wide = local;
    // local is 512 bytes, so a path needing more, such as 300 units, goes to allocated memory.
    if (size_t(bytes) > sizeof local) {
        wide = static_cast<char16_t*>(MX_ALLOC(uint32_t(bytes)));
        if (!wide) return -1;
    }
    ConvertString(path, -1, DefaultNarrowCodePage(), wide, wide == local ? int(sizeof local) : bytes, CP_UTF16LE);
    const HANDLE_ID handle = SoundBgmLoad(wide);
    if (wide != local) MX_FREE(wide);
    return handle;
}

// Forces a stream kind for the duration of one load, so background music is never decoded whole,
// then restores the caller's setting.
HANDLE_ID SoundBgmLoad(const char16_t* path) {
    SOUND_MODULE_STATE& s = SoundModuleStateGet();
    const int previous = s.load.createKind;
    const size_t length = SoundPathLength(path);
    // Only the last three characters are compared, case-insensitively: "a.WAV" gives kind 3,
    // "a.ogg" gives 2.
    s.load.createKind = length >= 3 && WideStrICmp(path + length - 3, u"wav") == 0 ? 3 : 2;
    SOUND_LOAD_PARAMS params;
    SoundLoadParamsInit(&params);
    const HANDLE_ID handle = SoundFileLoad(&params, path, 1, -1, 0, nullptr);
    // The saved value is 0, 2 or 3, each of which SoundCreateTypeSet stores unchanged, so the
    // earlier setting comes back exactly.
    SoundCreateTypeSet(unsigned(previous));
    return handle;
}

// The last two arguments are ignored. On any failure the new handle is deleted, so the caller gets
// -1 and no half-made handle.
HANDLE_ID SoundFileLoad(SOUND_LOAD_PARAMS* params, const char16_t* path, int bufferCount, HANDLE_ID unionHandle,
                        int, int*) {
    // Loads run on the calling thread: nothing in this system turns asynchronous loading on.
    const HANDLE_ID handle = SoundHandleAdd(params->is3D, params->keep, nullptr);
    if (handle == -1) return -1;
    char16_t full[2048];
    if (PathToFullPath(path, full, sizeof full, nullptr) != 0) {
        HandleDelete(handle, 0, 0);
        return -1;
    }
    if (SoundFileLoadWork(params, handle, full, bufferCount, unionHandle, 0) != 0) {
        HandleDelete(handle, 0, 0);
        return -1;
    }
    return handle;
}

int SoundFileLoadWork(SOUND_LOAD_PARAMS* params, HANDLE_ID handle, const char16_t* path, int bufferCount,
                      HANDLE_ID unionHandle, int asyncFlag) {
    if (!SoundIsReady()) return -1;
    // Too many buffers are capped here, whereas the memory route refuses them.
    if (bufferCount > kSoundBufferMax) bufferCount = kSoundBufferMax;
    if (!params->loopIgnore) {
        int start = 0, end = 0;
        if (SoundLoopTextParse(path, &start, &end) == 0) {
            params->loopStart = start;
            params->loopEnd = end;
            // Loop points from a side file move a whole-decode load onto a stream.
            if (params->createKind == 0) params->createKind = 2;
        }
    }
    if (params->pitchShift || params->timeStretch) {
        // SoftSoundLoad gets a copy, so changes it makes to its parameters never reach *params,
        // which SoundFromSoftSound then uses.
        SOUND_LOAD_PARAMS snapshot = *params;
        const HANDLE_ID soft = SoftSoundLoad(&snapshot, path, nullptr, 0, 0);
        if (soft == -1) {
            LogPrintfUtf16(u"Sound File Load Error 2 : %s", path);
            return -1;
        }
        // A negative code is an error number, logged with its sign removed.
        const int code = SoundFromSoftSound(handle, *params, soft, bufferCount, asyncFlag);
        HandleDelete(soft, 0, 0);
        if (code < 0) {
            LogPrintfUtf16(u"Sound File Setup Error %d : %s", -code, path);
            return -1;
        }
        // Equal start and end, as in the zero defaults, mean no loop.
        if (!params->loopIgnore && params->loopStart != params->loopEnd) {
            SoundLoopSamplesApply(params->loopStart, params->loopEnd, handle, asyncFlag);
        }
        return 0;
    }
    if (params->createKind == 0) {
        void* data = nullptr;
        int64_t size = 0;
        if (SoundFileReadAll(path, &data, &size, 1) != 0) {
            LogPrintfUtf16(u"Sound File Load Error : %s", path);
            return -1;
        }
        // No union handle is passed on this route.
        const int result = LoadSoundMemByMemImageBase(params, handle, data, int(size), bufferCount, -1, asyncFlag);
        MemFree(data);
        if (result != 0) {
            LogPrintfUtf16(u"Sound File Setup Error : %s", path);
            return -1;
        }
        // The memory load applied the loop points already.
        return 0;
    }
    // Stream route: the file is registered with the stream, made ready, then given loop points.
    if (SoundStreamFileAdd(params, path, 0, handle, params->createKind, unionHandle, asyncFlag) != 0) return -1;
    SoundStreamPrepare(handle, asyncFlag);
    if (!params->loopIgnore && params->loopStart != params->loopEnd) {
        SoundLoopSamplesApply(params->loopStart, params->loopEnd, handle, asyncFlag);
    }
    return 0;
}

// A new handle with the module defaults and no union; returns the handle or -1.
HANDLE_ID SoundLoadFromMemory(const void* image, int size, int bufferCount, HANDLE_ID unionHandle) {
    SOUND_LOAD_PARAMS params;
    SoundLoadParamsInit(&params);
    return SoundMemLoad(&params, 1, -1, image, size, bufferCount, unionHandle, 0, nullptr);
}

// With create set, a new handle is made and returned; otherwise the given handle is filled and 0
// comes back. On failure only a handle made here is deleted.
int SoundMemLoad(SOUND_LOAD_PARAMS* params, int create, HANDLE_ID handle, const void* image, int size,
                 int bufferCount, HANDLE_ID unionHandle, int, int*) {
    if (create) {
        handle = SoundHandleAdd(params->is3D, params->keep, nullptr);
        if (handle == -1) return -1;
    }
    const int result = LoadSoundMemByMemImageBase(params, handle, image, size, bufferCount, unionHandle, 0);
    if (result != 0) {
        if (create) HandleDelete(handle, 0, 0);
        return -1;
    }
    return create ? handle : 0;
}

int LoadSoundMemByMemImageBase(SOUND_LOAD_PARAMS* params, HANDLE_ID handle, const void* image, int size,
                               int bufferCount, HANDLE_ID unionHandle, int asyncFlag) {
    // Unlike the file route, a buffer count above the maximum is refused outright.
    if (!SoundIsReady() || bufferCount > kSoundBufferMax) return -1;
    // An empty image (an empty sound file) goes on to the decoders, whose refusal is logged.
    static const uint8_t kNoBytes[1] = {0};
    if (!image || size < 0) {
        image = kNoBytes;
        size = 0;
    }
    // Zero or negative counts still get one buffer.
    if (bufferCount < 1) bufferCount = 1;
    if (params->pitchShift || params->timeStretch) {
        const HANDLE_ID soft = SoftSoundLoad(params, nullptr, image, size, 0);
        if (soft == -1) {
            LogPutUtf16(u"LoadSoundMemByMemImageBase Error 1");
            return -1;
        }
        const int code = SoundFromSoftSound(handle, *params, soft, bufferCount, asyncFlag);
        HandleDelete(soft, 0, 0);
        if (code < 0) {
            LogPrintfUtf16(u"LoadSoundMemByMemImageBase Error %d", -code);
            return -1;
        }
        return 0;
    }
    // Whole-decode route: the image is converted to PCM in one piece, and the result is kept in
    // buffers or dropped in favour of a stream.
    if (params->createKind == 0) {
        MEM_STREAM* mem = MemStreamOpen(image, uint32_t(size));
        SOUND_CONVERT_REC converter;
        const DATA_STREAM stream = mem ? MemDataStream(mem) : DATA_STREAM{};
        if (!mem || SoundConvertSetup(&converter, &stream, params->skipMask, params->vorbisWidth,
                                      params->movieSound) != 0) {
            if (mem) MemStreamClose(DATA_STREAM_HANDLE(mem));
            LogPutUtf16(u"音声ファイルのＰＣＭへの変換に失敗しました");
            return -1;
        }
        SOUND_WAVE_FORMAT format;
        void* pcm = nullptr;
        int64_t pcmSize = 0;
        if (SoundConvertWhole(&converter, &format, &pcm, &pcmSize) != 0) {
            SoundConvertTerminate(&converter);
            MemStreamClose(DATA_STREAM_HANDLE(mem));
            LogPutUtf16(u"音声ファイルを格納するメモリ領域の確保に失敗しました");
            return -1;
        }
        int64_t loopStart = -1, loopEnd = -1;
        bool dataLoop = false;
        // A loop area in the data is only taken when no loop points are set yet.
        if (!params->loopIgnore && params->loopStart == params->loopEnd) {
            dataLoop = SoundConvertLoopAreaGet(&converter, &loopStart, &loopEnd) == 0 && loopStart >= 0 &&
                       loopEnd >= 0;
        }
        SoundConvertTerminate(&converter);
        MemStreamClose(DATA_STREAM_HANDLE(mem));
        // Decoded data goes to a stream when it has a loop area, an unknown byte rate, a length
        // outside 1..0x7FFFFFFF, or more than 180 whole seconds, or when its buffers can't be
        // made. At 176400 bytes per second, 40,000,000 bytes is 226 seconds and streams; the
        // division truncates, so 180.9 seconds stays in memory.
        bool toStream = false;
        if (dataLoop) {
            params->loopStart = loopStart;
            params->loopEnd = loopEnd;
            toStream = true;
        } else if (format.avgBytesPerSec == 0 || pcmSize / format.avgBytesPerSec > 180 || pcmSize <= 0 ||
                   pcmSize > 0x7FFFFFFF) {
            toStream = true;
        } else if (SoundHandleBuffersCreate(&format, int(pcmSize), 0, bufferCount, handle, -1, asyncFlag) != 0) {
            toStream = true;
        }
        // The stream reads the original image again, so the PCM is freed; createKind 2 written
        // into params sends the block below down the stream path, and the caller sees the change.
        if (toStream) {
            MemFree(pcm);
            params->createKind = 2;
        } else {
            SOUND_REC* record = SoundRecGet(handle, 1);
            if (!record) {
                MemFree(pcm);
                return -1;
            }
            record->frequency = int32_t(format.samplesPerSec);
            // The use count is a separate 4-byte block so that duplicates can share it with the
            // PCM; it starts at 1.
            record->dataUseCount = static_cast<int32_t*>(MemAllocDefault(4, __FILE__, __LINE__));
            if (!record->dataUseCount) {
                MemFree(pcm);
                LogPutUtf16(u"サウンドデータの参照数を保存するメモリ領域の確保に失敗しました");
                return -1;
            }
            record->format = format;
            record->data = static_cast<uint8_t*>(pcm);
            record->dataSize = int32_t(pcmSize);
            *record->dataUseCount = 1;
            // From here the record owns the PCM, so a fill failure frees nothing.
            if (SoundBufferDataFill(record) != 0) return -1;
        }
    }
    // Reached both for stream kinds and for a whole-decode load that fell back to streaming.
    if (params->createKind != 0) {
        if (SoundStreamMemAdd(params, image, size, 0, handle, params->createKind, unionHandle, asyncFlag) != 0) {
            return -1;
        }
        SoundStreamPrepare(handle, asyncFlag);
    }
    if (!params->loopIgnore && params->loopStart != params->loopEnd) {
        SoundLoopSamplesApply(params->loopStart, params->loopEnd, handle, asyncFlag);
    }
    return 0;
}

int SoundFileReadAll(const char16_t* path, void** data, int64_t* size, int logOpenError) {
    const STREAM_HANDLE stream = FileStreamOpen(path, 0, 1, 0);
    if (!stream) {
        if (logOpenError) LogPrintfUtf16(u"File Open Error : %s", path);
        return -1;
    }
    // Length is found by seeking to the end and reading the position, then seeking back before the
    // read.
    FileStreamSeek(stream, 0, 2);
    const int64_t length = FileStreamTell(stream);
    FileStreamSeek(stream, 0, 0);
    // Sizes of 0x7FFFFFFF or more, and a negative position, are reported as an allocation error.
    void* block = length >= 0 && length < 0x7FFFFFFF ? MemAllocDefault(uint32_t(length), __FILE__, __LINE__) : nullptr;
    if (!block) {
        FileStreamClose(stream);
        LogPrintfUtf16(u"File Load : Memory Alloc Error : %s", path);
        return -1;
    }
    // The size handed back is what was actually read, which can be less than the measured length.
    const size_t got = FileStreamRead(block, 1, size_t(length), stream);
    FileStreamClose(stream);
    *data = block;
    *size = int64_t(got);
    return 0;
}

// Builds the side-file name in units, terminator included. "bgm/title.ogg" becomes
// "bgm/title_loop.txt"; "bgm.v2/title" has no dot in its file name and becomes
// "bgm.v2/title_loop.txt".
int SoundLoopTextNameMake(const char16_t* path, char16_t* name, int capacity) {
    if (capacity <= 0) return -1;
    const size_t length = SoundPathLength(path);
    // The extension is cut at the last dot of the file name, never of a folder.
    size_t cut = length;
    for (size_t i = length; i > 0; --i) {
        const char16_t c = path[i - 1];
        if (c == u'/' || c == u'\\') break;
        if (c == u'.') {
            cut = i - 1;
            break;
        }
    }
    static constexpr char16_t kSuffix[] = u"_loop.txt";
    const size_t suffix = sizeof(kSuffix) / sizeof(char16_t) - 1;
    // capacity counts units, so the kept part, the nine suffix units and the terminator must all
    // fit.
    if (cut + suffix + 1 > size_t(capacity)) return -1;
    std::memcpy(name, path, cut * sizeof(char16_t));
    std::memcpy(name + cut, kSuffix, (suffix + 1) * sizeof(char16_t));
    return 0;
}

// No side file, or a name too long for 1536 units, gives -1, which loaders take as no loop points.
int SoundLoopTextParse(const char16_t* path, int* start, int* end) {
    char16_t name[1536];
    if (SoundLoopTextNameMake(path, name, int(sizeof(name) / sizeof(char16_t))) != 0) return -1;
    const STREAM_HANDLE stream = FileStreamOpen(name, 0, 1, 0);
    if (!stream) return -1;
    // Only the first kLoopTextReadLimit bytes are read.
    uint8_t raw[kLoopTextReadLimit];
    const size_t got = FileStreamRead(raw, 1, size_t(kLoopTextReadLimit), stream);
    FileStreamClose(stream);
    return SoundLoopTextRead(raw, got, start, end);
}

// Needs at least three bytes, enough for the longest byte-order mark tested.
int SoundLoopTextRead(const void* bytes, size_t size, int* start, int* end) {
    if (!bytes || size < 3) return -1;
    // Zeros after the text end it in every unit size.
    uint8_t raw[kLoopTextReadLimit + 4] = {};
    std::memcpy(raw, bytes, size < size_t(kLoopTextReadLimit) ? size : size_t(kLoopTextReadLimit));
    // Text without a byte-order mark is read as Shift-JIS; a mark is detected and skipped.
    int codePage = CP_SHIFT_JIS;
    size_t skip = 0;
    if (raw[0] == 0xFF && raw[1] == 0xFE) {
        codePage = CP_UTF16LE;
        skip = 2;
    } else if (raw[0] == 0xFE && raw[1] == 0xFF) {
        codePage = CP_UTF16BE;
        skip = 2;
    } else if (raw[0] == 0xEF && raw[1] == 0xBB && raw[2] == 0xBF) {
        codePage = CP_UTF8;
        skip = 3;
    }
    char16_t text[kLoopTextWideBytes / 2 + 2] = {};
    ConvertString(raw + skip, -1, codePage, text, kLoopTextWideBytes, CP_UTF16LE);
    const char16_t* p = text;
    while (*p && *p != u'L') ++p;
    // Only the first "L" in the text is tried, so a word starting with "L" before LOOPSTART makes
    // the parse fail.
    if (!LoopTextStartsWith(p, u"LOOPSTART")) return -1;
    int32_t first = 0, second = 0;
    p = LoopTextValue(p + 9, &first);
    // Text must continue after the start value, since the end key still has to follow.
    if (!p || !*p) return -1;
    while (*p && *p != u'L') ++p;
    // LOOPEND gives the end directly; LOOPLENGTH is added to the start.
    bool isLength;
    if (LoopTextStartsWith(p, u"LOOPEND")) {
        isLength = false;
        p += 7;
    } else if (LoopTextStartsWith(p, u"LOOPLENGTH")) {
        isLength = true;
        p += 10;
    } else {
        return -1;
    }
    if (!LoopTextValue(p, &second)) return -1;
    // Computed in 64 bits: LOOPSTART=1000 with LOOPLENGTH=500 gives 1500.
    const int64_t loopEnd = isLength ? int64_t(first) + second : second;
    // An end at or before the start, or past INT32_MAX, is rejected.
    if (int64_t(first) >= loopEnd || loopEnd > INT32_MAX) return -1;
    if (start) *start = first;
    if (end) *end = int32_t(loopEnd);
    return 0;
}

// Builds a RIFF WAVE image: 12 bytes of RIFF header, 8 of fmt chunk header and 8 of data chunk
// header make the fixed 28. With formatSize 16 and dataSize 1000 the total is 1044, the RIFF size
// field is 1036, the format sits at 20..35, "data" at 36, its size at 40 and the samples at 44.
int WaveImageBuild(void** image, int* size, const void* format, int formatSize, const void* data, int dataSize) {
    if (formatSize < 0 || dataSize < 0 || int64_t(formatSize) + dataSize + 28 > 0x7FFFFFFF) return -1;
    const uint32_t total = uint32_t(28 + formatSize + dataSize);
    uint8_t* out = static_cast<uint8_t*>(MemAllocDefault(total, __FILE__, __LINE__));
    if (!out) {
        LogPutUtf16(u"仮WAVEファイルイメージ用のメモリ確保に失敗しました\n");
        return -1;
    }
    auto put32 = [](uint8_t* p, uint32_t v) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    };
    std::memcpy(out, "RIFF", 4);
    // The RIFF size field counts everything after its own eight bytes.
    put32(out + 4, uint32_t(20 + formatSize + dataSize));
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, uint32_t(formatSize));
    std::memcpy(out + 20, format, size_t(formatSize));
    std::memcpy(out + 20 + formatSize, "data", 4);
    put32(out + 24 + formatSize, uint32_t(dataSize));
    if (dataSize) std::memcpy(out + 28 + formatSize, data, size_t(dataSize));
    *image = out;
    *size = int(total);
    return 0;
}

// Only sounds that hold decoded PCM with a use count can be duplicated; streams are refused. The
// copy is made non-3D with the source's keep flag.
HANDLE_ID SoundDuplicate(HANDLE_ID handle, int bufferCount) {
    SOUND_REC* source = SoundRecGet(handle);
    if (!source || source->isStream || !source->dataUseCount) return -1;
    const HANDLE_ID copy = SoundHandleAdd(0, source->keep, nullptr);
    if (copy == -1) return -1;
    // The source record is looked up again after the add rather than reusing the earlier pointer.
    source = SoundRecGet(handle);
    SOUND_REC* record = SoundRecGet(copy);
    record->format = source->format;
    // The copy points at the same PCM block and raises the shared count instead of copying the
    // data.
    record->data = source->data;
    record->dataSize = source->dataSize;
    record->dataUseCount = source->dataUseCount;
    ++*record->dataUseCount;
    if (bufferCount > kSoundBufferMax) bufferCount = kSoundBufferMax;
    if (bufferCount < 1) bufferCount = 1;
    // Passing the source handle makes the new buffers duplicates of the source's first buffer.
    if (SoundHandleBuffersCreate(&record->format, record->dataSize, 0, bufferCount, copy, handle, 0) != 0) {
        LogPutUtf16(u"複製サウンドの DirectSoundBuffer の作成に失敗しました\n");
        HandleDelete(copy, 0, 0);
        return -1;
    }
    record->frequency = int32_t(record->format.samplesPerSec);
    // A buffer the system could not make from the source's starts out empty: the data is
    // written into every buffer from the shared block.
    if (SoundBufferDataFill(record) != 0) {
        HandleDelete(copy, 0, 0);
        return -1;
    }
    return copy;
}

// Without a source, buffer 0 is created from format and size, and the others duplicate it. With a
// source, every buffer duplicates the source's first one, and the source's format and size replace
// the given ones.
int SoundHandleBuffersCreate(const SOUND_WAVE_FORMAT* format, int size, int stream, int count, HANDLE_ID handle,
                             HANDLE_ID sourceHandle, int asyncFlag) {
    SOUND_REC* record = SoundRecGet(handle, asyncFlag);
    if (!record) return -1;
    SOUND_REC* source = nullptr;
    if (sourceHandle != -1) {
        source = SoundRecGet(sourceHandle, asyncFlag);
        // A source can't be combined with stream mode.
        if (!source || stream) return -1;
        format = &source->format;
        size = source->dataSize;
    }
    if (!stream) {
        int made = 0;
        for (int i = 0; i < count; ++i) {
            SOUND_BUFFER_REC* buffer = &record->buffers[i];
            int result;
            if (i == 0 && !source) {
                result = SoundBufferCreate(buffer, uint32_t(size), format, nullptr, 1, 0, 0);
            } else {
                result = SoundBufferDuplicate(buffer, source ? &source->buffers[0] : &record->buffers[0], 0);
                if (result != 0) {
                    // When a later duplicate fails, the buffers made so far are kept and the count
                    // ends short; only buffer 0 retries by creating a fresh one.
                    if (i != 0) break;
                    result = SoundBufferCreate(buffer, uint32_t(size), format, nullptr, 1, 0, 0);
                }
            }
            // A failed creation releases every earlier buffer and leaves bufferCount as it was.
            if (result != 0) {
                for (int j = 0; j < i; ++j) SoundBufferRelease(&record->buffers[j]);
                LogPutUtf16(u"DirectSoundBuffer の作成に失敗しました\n");
                return -1;
            }
            ++made;
        }
        record->bufferCount = made;
    } else {
        // A stream gets one buffer created in streaming mode.
        if (SoundBufferCreate(&record->buffers[0], uint32_t(size), format, nullptr, 1, 1, 0) != 0) {
            LogPutUtf16(u"ストリーム風サウンドバッファの作成に失敗しました\n");
            return -1;
        }
        record->bufferCount = 1;
    }
    record->isStream = stream;
    if (stream) {
        SOUND_MODULE_STATE& s = SoundModuleStateGet();
        LockScope hold(&s.streamListLock, __FILE__, __LINE__);
        // A non-null next link means the record is already listed, so a second call doesn't insert
        // it twice.
        if (!record->stream.listNode.next) HandleListInsert(&record->stream.listNode, &s.streamList.head, handle, record);
    }
    return 0;
}

}  // namespace MxLib

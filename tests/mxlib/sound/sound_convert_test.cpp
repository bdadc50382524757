#include "mxlib/sound/sound_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/sound/sound_fixture.h"
#include "platform/headless.h"
#include "platform/sound_decoders.h"
#include "support/layer_folder.h"
#include "support/native_layer_folder.h"
#include "support/source_folder.h"

#include <ogg/ogg.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace sound_convert_test_cases {

struct SoundOracleCase {
    const char* name;
    const unsigned char* file;
    size_t fileSize;
    const unsigned char* pcm;
    size_t pcmSize;
    int tolerance;  // largest difference allowed per 16-bit sample
    int channels;
    int rate;
    int bits;
};

#include "sound_oracle.inc"

using namespace MxLib;
using namespace SoundTest;

// A decoder over a block in memory, ended with its stream.
class Decoder {
public:
    explicit Decoder(const std::vector<uint8_t>& bytes, int skipMask = 0)
        : Decoder(bytes.data(), bytes.size(), skipMask) {}
    Decoder(const void* data, size_t size, int skipMask = 0)
        : bytes_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {
        mem_ = MemStreamOpen(bytes_.data(), uint32_t(size));
        stream_ = MemDataStream(mem_);
        ok_ = SoundConvertSetup(&record_, &stream_, skipMask, 2, 0) == 0;
    }
    ~Decoder() {
        if (ok_) SoundConvertTerminate(&record_);
        MemStreamClose(DATA_STREAM_HANDLE(mem_));
    }
    bool ok() const { return ok_; }
    SOUND_CONVERT_REC* operator->() { return &record_; }
    SOUND_CONVERT_REC* get() { return &record_; }
    // Everything SoundConvertRun delivers, asking in uneven pieces.
    std::vector<uint8_t> RunAll() {
        std::vector<uint8_t> out;
        uint8_t piece[1237];
        for (int64_t got; (got = SoundConvertRun(&record_, piece, sizeof(piece))) > 0;)
            out.insert(out.end(), piece, piece + got);
        return out;
    }
    std::vector<uint8_t> Whole() {
        SOUND_WAVE_FORMAT format;
        void* buffer = nullptr;
        int64_t size = 0;
        if (SoundConvertWhole(&record_, &format, &buffer, &size) != 0) return {};
        std::vector<uint8_t> out(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
        MemFree(buffer);
        return out;
    }

private:
    std::vector<uint8_t> bytes_;
    MEM_STREAM* mem_ = nullptr;
    DATA_STREAM stream_{};
    SOUND_CONVERT_REC record_{};
    bool ok_ = false;
};

int MaxSampleDifference16(const std::vector<uint8_t>& a, const unsigned char* b, size_t bytes) {
    int worst = 0;
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        const int x = int16_t(uint16_t(a[i] | a[i + 1] << 8));
        const int y = int16_t(uint16_t(b[i] | b[i + 1] << 8));
        worst = std::max(worst, std::abs(x - y));
    }
    return worst;
}

TEST(SoundConvertOracle, DecodesFilesLikeTheirOwnTools) {
    // What the system's decoders log on the cases they refuse goes to a folder of the test's own.
    TestSupport::NativeLayerFolder folder;
    ASSERT_TRUE(folder.Enter("sound_oracle_"));
    for (const SoundOracleCase& c : kSoundOracleCases) {
        SCOPED_TRACE(c.name);
        if (std::strncmp(c.name, "opus", 4) == 0 && !SoundConvertOpusAvailable()) continue;
        Decoder decoder(c.file, c.fileSize);
        ASSERT_TRUE(decoder.ok());
        SOUND_WAVE_FORMAT format;
        SoundConvertFormatGet(decoder.get(), &format);
        EXPECT_EQ(format.formatTag, 1);
        EXPECT_EQ(format.channels, c.channels);
        EXPECT_EQ(int(format.samplesPerSec), c.rate);
        EXPECT_EQ(format.bitsPerSample, c.bits);
        EXPECT_EQ(format.blockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(SoundConvertPcmSizeGet(decoder.get()), int64_t(c.pcmSize));
        const std::vector<uint8_t> streamed = decoder.RunAll();
        ASSERT_EQ(streamed.size(), c.pcmSize);
        EXPECT_EQ(SoundConvertIsEnd(decoder.get()), 1);
        int tolerance = c.tolerance;
#if defined(_WIN32)
        // The Windows build's libvorbis rounds its floats in its own way: near, not equal.
        if (std::strncmp(c.name, "vorbis", 6) == 0) tolerance = 2;
#endif
        if (tolerance == 0) {
            EXPECT_EQ(std::memcmp(streamed.data(), c.pcm, c.pcmSize), 0);
        } else {
            EXPECT_LE(MaxSampleDifference16(streamed, c.pcm, c.pcmSize), tolerance);
        }
        // The whole decode gives the same bytes as the streamed one.
        EXPECT_EQ(decoder.Whole(), streamed);
    }
}

const SoundOracleCase& OracleCase(const char* name) {
    for (const SoundOracleCase& c : kSoundOracleCases)
        if (std::strcmp(c.name, name) == 0) return c;
    std::abort();
}

// Both targets link opusfile, so no Opus case above is skipped.
TEST(SoundConvertOracle, OpusIsBuiltOnEveryTarget) {
    EXPECT_EQ(SoundConvertOpusAvailable(), 1);
}

TEST(SoundConvertOracle, VorbisLoopComments) {
    struct Case {
        const char* name;
        int64_t start, end;  // -1: no loop area
    };
    const int64_t monoTotal = int64_t(OracleCase("vorbis_start_only").pcmSize / 2);
    const int64_t longTotal = int64_t(OracleCase("vorbis_start_35_digits").pcmSize / 2);
    const Case cases[] = {
        {"vorbis_stereo", 1000, 1500},
        {"vorbis_start_only", 1000, monoTotal},
        {"vorbis_length_only", 0, 500},
        {"vorbis_length_zero", -1, -1},
        {"vorbis_lower_case", -1, -1},
        {"pcm16_stereo", -1, -1},
        // Leading zeros past any short copy of the comment still lead to the number.
        {"vorbis_start_35_digits", 12345, longTotal},
        // 256 digits or more read as -1: no loop start.
        {"vorbis_start_256_digits", -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SoundOracleCase& o = OracleCase(c.name);
        Decoder decoder(o.file, o.fileSize);
        ASSERT_TRUE(decoder.ok());
        int64_t start = 7, end = 7;
        EXPECT_EQ(SoundConvertLoopAreaGet(decoder.get(), &start, &end), c.start < 0 ? -1 : 0);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

TEST(SoundConvertOracle, SeeksBySampleFrames) {
    for (const char* name : {"pcm16_stereo", "vorbis_stereo", "opus_stereo", "float_stereo"}) {
        SCOPED_TRACE(name);
        const SoundOracleCase& o = OracleCase(name);
        if (std::strncmp(name, "opus", 4) == 0 && !SoundConvertOpusAvailable()) continue;
        Decoder decoder(o.file, o.fileSize);
        ASSERT_TRUE(decoder.ok());
        const int align = o.channels * o.bits / 8;
        std::vector<uint8_t> first = decoder.RunAll();
        ASSERT_EQ(SoundConvertSeek(decoder.get(), 1000), 0);
        EXPECT_EQ(SoundConvertIsEnd(decoder.get()), 0);
        EXPECT_EQ(decoder->decodedPosition, 1000 * align);
        std::vector<uint8_t> rest = decoder.RunAll();
        ASSERT_EQ(rest.size(), first.size() - size_t(1000 * align));
        if (o.tolerance == 0) {
            EXPECT_TRUE(std::equal(rest.begin(), rest.end(), first.begin() + 1000 * align));
        }
    }
}

// `o`'s file after `first`'s as the second link of a chain: its first `pages` pages under
// another serial number, `change` applied to each (by its index), libogg's own checksums.
std::vector<uint8_t> Chained(const SoundOracleCase& first, const SoundOracleCase& o, size_t pages,
                             void (*change)(ogg_page&, size_t) = nullptr) {
    std::vector<uint8_t> chained(first.file, first.file + first.fileSize);
    std::vector<uint8_t> second(o.file, o.file + o.fileSize);
    size_t at = 0;
    for (size_t index = 0; index < pages && at + 27 <= second.size(); ++index) {
        ogg_page page;
        page.header = &second[at];
        page.header_len = 27 + second[at + 26];
        page.body = page.header + page.header_len;
        page.body_len = 0;
        for (int i = 0; i < second[at + 26]; ++i) page.body_len += second[at + 27 + size_t(i)];
        if (at + size_t(page.header_len + page.body_len) > second.size()) break;
        page.header[14] ^= 0x5A;  // the serial number
        if (change) change(page, index);
        ogg_page_checksum_set(&page);
        at += size_t(page.header_len + page.body_len);
    }
    chained.insert(chained.end(), second.begin(), second.begin() + std::ptrdiff_t(at));
    return chained;
}

// Chained Ogg files whose second link cannot be opened: a Vorbis link with a damaged
// identification header, an Opus link cut after its two header pages. The system's
// vorbisfile and opusfile refuse them and keep a few bytes of their own (plain programs using
// only those libraries leak the same), which lsan.supp names by those libraries alone.
// Everything the project's own path took is freed: the leak check here still sees any leak
// whose allocation is not inside those libraries.
TEST(SoundConvertOracle, ChainedOggFilesThatFailToOpenFreeOurState) {
    struct Case {
        const char* first;
        const char* second;
        size_t pages;
        void (*change)(ogg_page&, size_t);
    } cases[] = {
        {"vorbis_stereo", "vorbis_stereo", size_t(-1),
         [](ogg_page& page, size_t index) {
             if (index == 0) page.body[6] = 'X';  // "vorbis" of the identification header
         }},
        {"opus_stereo", "opus_mono16k", 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        if (std::strncmp(c.first, "opus", 4) == 0 && !SoundConvertOpusAvailable()) continue;
        const SoundOracleCase& first = OracleCase(c.first);
        {
            // The Ogg decoders alone: the system's own decoder (Media Foundation) is not what
            // is checked here, and Wine's stalls on such a file.
            Decoder decoder(Chained(first, OracleCase(c.second), c.pages, c.change),
                            0x7F & ~(kSoundSkipOgg | kSoundSkipOpus));
            EXPECT_FALSE(decoder.ok());
        }
#if defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
        Decoder alone(first.file, first.fileSize);
        EXPECT_TRUE(alone.ok()) << "the first link alone opens";
    }
}

// A damaged Ogg stream inside a RIFF file (found by fuzzing) on which the decoder's seek
// search went on seeking for ever where nothing was left to read: the whole decode and a
// seek now end, whatever they deliver.
TEST(SoundConvertOracle, ADamagedOggStreamsSeekSearchEnds) {
    std::ifstream in(TestSupport::SourceFolder() + "/fuzz/corpus/sound_vorbis_fuzz/ogg-in-riff-seek-loop",
                     std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 1000u);
    Decoder decoder(bytes, 0x7F & ~kSoundSkipOgg);
    ASSERT_TRUE(decoder.ok()) << "its headers open";
    decoder.Whole();
    SoundConvertSeek(decoder.get(), 0);
    decoder.RunAll();
}

// Vorbis streams whose setup header has a codebook whose code lengths make no prefix code
// (too many codes for their lengths, or too few), made by changing bytes of sox's and
// oggenc's files; the last is a chain whose second link is such a stream. The headers read,
// but the library fails to set its decoder up on the first packet and, asked again,
// divided by zero. They are refused when they are set up.
TEST(SoundConvertOracle, VorbisStreamsWithCodebooksThatMakeNoCodeAreRefused) {
    const char* const files[] = {"vorbis-codebook-overfull-stereo", "vorbis-codebook-underfull-stereo",
                                 "vorbis-codebook-underfull-mono", "vorbis-codebook-damaged-8k",
                                 "vorbis-chain-second-codebook-overfull"};
    const std::string corpus = TestSupport::SourceFolder() + "/fuzz/corpus/sound_vorbis_fuzz/";
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("vorbis_refused_"));
    LogFileOpen();
    for (const char* name : files) {
        SCOPED_TRACE(name);
        std::ifstream in(corpus + name, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_GT(bytes.size(), 1000u);
        Decoder decoder(bytes, 0x7F & ~kSoundSkipOgg);
        EXPECT_FALSE(decoder.ok());
        if (decoder.ok()) {
            // What the refusal spares: decoding such a stream, then seeking and decoding again.
            decoder.RunAll();
            SoundConvertSeek(decoder.get(), 0);
            decoder.RunAll();
        }
    }
    LogFileClose();
    // A refusal is silent, as for any stream that is not the decoder's.
    const std::string log = folder.ReadLog();
    EXPECT_EQ(log.find("Ogg Vorbis"), std::string::npos) << log;
    EXPECT_EQ(log.find("の読み込みに失敗しました"), std::string::npos) << log;
}

// Counts what reaches the system's decoders.
class AskedDecoders final : public Platform::SoundDecoderService {
public:
    bool Mp3DecodeWhole(const uint8_t*, size_t, Platform::PcmSink&) override {
        ++asked;
        return false;
    }
    int MediaReaderOpen(Platform::ByteSource&, int64_t, Platform::MediaPcmFormat*, void**) override {
        ++asked;
        return -1;
    }
    int asked = 0;
};

// An Opus chain whose second link opusfile refuses is refused without a word: the system's
// decoders (Wine's stall on it) never see it. What is not Opus still goes on to them.
TEST(SoundConvertOracle, AnOpusStreamOpusfileRefusesGoesToNoOtherDecoder) {
    if (!SoundConvertOpusAvailable()) GTEST_SKIP() << "this build has no opusfile";
    AskedDecoders decoders;
    Platform::SoundDecodersInstall(&decoders);
    const SoundOracleCase& first = OracleCase("opus_stereo");
    {
        Platform::HeadlessPlatform platform;
        Platform::HeadlessPlatform::Scope scope(platform);
        TestSupport::LayerFolder folder;
        ASSERT_TRUE(folder.Enter("opus_refused_"));
        LogFileOpen();
        {
            Decoder decoder(Chained(first, OracleCase("opus_mono16k"), 2, nullptr));
            EXPECT_FALSE(decoder.ok());
        }
        LogFileClose();
        const std::string log = folder.ReadLog();
        EXPECT_EQ(log.find("Opus"), std::string::npos) << log;
        EXPECT_EQ(log.find("の読み込みに失敗しました"), std::string::npos) << log;
    }
    EXPECT_EQ(decoders.asked, 0);
    {
        Decoder decoder(std::vector<uint8_t>(64, 0x5A));
        EXPECT_FALSE(decoder.ok());
    }
    EXPECT_GT(decoders.asked, 0);
    Platform::SoundDecodersInstall(nullptr);
}

// Streams of more than eight channels (opusenc writes twelve in channel mapping family 255)
// are refused by opusfile's own open, which plays no such family: no check of the layer's
// stands between them and the mixer.
TEST(SoundConvertOracle, OpusfileItselfRefusesATwelveChannelStream) {
    if (!SoundConvertOpusAvailable()) GTEST_SKIP() << "this build has no opusfile";
    std::vector<uint8_t> bytes(kOracle_opus_twelve_file, kOracle_opus_twelve_file + sizeof kOracle_opus_twelve_file);
    ASSERT_GT(bytes.size(), 47u);
    ASSERT_EQ(std::string(bytes.begin() + 28, bytes.begin() + 36), "OpusHead");
    EXPECT_EQ(bytes[37], 12) << "channels";
    EXPECT_EQ(bytes[46], 255) << "channel mapping family";
    MEM_STREAM* mem = MemStreamOpen(bytes.data(), uint32_t(bytes.size()));
    SOUND_CONVERT_REC record{};
    record.stream = MemDataStream(mem);
    EXPECT_EQ(SoundConvertOpusSetup(&record), kSoundConvertRefused) << "refused at the open, not after it";
    EXPECT_EQ(record.methodState, nullptr);
    MemStreamClose(DATA_STREAM_HANDLE(mem));
}

TEST(SoundConvertWave, ReadsTheFormatAsWritten) {
    const std::vector<int16_t> samples = Ramp(8);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        uint16_t channels, bits, blockAlign;
        int64_t pcmSize;
    };
    // A 16-byte "fmt " body takes its width from the block alignment.
    std::vector<uint8_t> shortFmt = FmtBody(1, 2, 44100, 12, 4, false);
    std::vector<uint8_t> odd = Samples16(samples);
    odd.resize(odd.size() - 3);  // a trailing partial frame
    std::vector<uint8_t> extensible = FmtBody(0xFFFE, 2, 44100, 24, 8);
    extensible.back() = 22;
    Put16(extensible, 24);
    Put32(extensible, 3);
    const uint8_t pcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    extensible.insert(extensible.end(), pcmGuid, pcmGuid + 16);
    const Case cases[] = {
        {"16-byte fmt", WaveOfChunks({{"fmt ", shortFmt}, {"data", Samples16(samples)}}), 2, 16, 4, 32},
        {"partial frame", WaveOfChunks({{"fmt ", FmtBody(1, 2, 44100, 16)}, {"data", odd}}), 2, 16, 4, 28},
        {"24-bit in 32-bit containers", WaveOfChunks({{"fmt ", extensible}, {"data", std::vector<uint8_t>(64)}}), 2, 32,
         8, 64},
        {"chunks before fmt", WaveOfChunks({{"LIST", {1, 2, 3}}, {"fmt ", FmtBody(1, 1, 8000, 8)}, {"data", {1, 2}}}),
         1, 8, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The own reader's reading: an extensible file would go to the system's decoders first
        // where there are any.
        Decoder decoder(c.file, kSoundSkipAcmWave | kSoundSkipAcmMp3 | kSoundSkipMp3Whole | kSoundSkipMediaFoundation);
        ASSERT_TRUE(decoder.ok());
        SOUND_WAVE_FORMAT f;
        SoundConvertFormatGet(decoder.get(), &f);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.bitsPerSample, c.bits);
        EXPECT_EQ(f.blockAlign, c.blockAlign);
        EXPECT_EQ(SoundConvertPcmSizeGet(decoder.get()), c.pcmSize);
        EXPECT_EQ(int64_t(decoder.RunAll().size()), c.pcmSize);
    }
}

TEST(SoundConvertWave, FloatSamplesBecomeTruncated16Bit) {
    const float values[] = {1.0f, -1.0f, 0.5f, -0.00005f, 2.0f, -3.0f};
    std::vector<uint8_t> data;
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        Put32(data, bits);
    }
    Decoder decoder(WaveOfChunks({{"fmt ", FmtBody(3, 2, 22050, 32)}, {"data", data}}));
    ASSERT_TRUE(decoder.ok());
    EXPECT_EQ(SoundConvertPcmSizeGet(decoder.get()), 12);
    const std::vector<uint8_t> out = decoder.RunAll();
    ASSERT_EQ(out.size(), 12u);
    const int16_t expected[] = {32767, -32768, 16384, -1, 32767, -32768};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(int16_t(uint16_t(out[2 * i] | out[2 * i + 1] << 8)), expected[i]) << i;
}

// A float frame may be padded far past its samples: the block of source frames behind one
// output block grows with the padding. One that no allocation can hold refuses the file; its
// size once went to the allocator cut to 32 bits, and the whole data chunk was read into the
// smaller buffer.
TEST(SoundConvertWave, WideFloatFramesAreReadIntoABlockThatHoldsThem) {
    struct Case {
        const char* name;
        uint32_t rate;
        uint16_t channels, blockAlign;
        bool plays;
    };
    const Case cases[] = {
        // 65538 frames of 65535 bytes: 4,295,032,830 bytes, 65,534 once cut to 32 bits.
        {"mono, 64 KiB frames, 65538 Hz", 65538, 1, 65535, false},
        // 131076 frames of 65535 bytes: 8,590,065,660 bytes, 131,068 once cut.
        {"stereo, 64 KiB frames, 131076 Hz", 131076, 2, 65535, false},
        {"mono, 64 KiB frames, 100 Hz", 100, 1, 65535, true},
        {"stereo, 1000-byte frames, 2000 Hz", 2000, 2, 1000, true},
    };
    const float values[] = {0.25f, -0.5f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two frames, each starting with its samples and padded with bytes that are no sample.
        std::vector<uint8_t> data(size_t(c.blockAlign) * 2, 0x7F);
        for (size_t frame = 0; frame < 2; ++frame) {
            for (int ch = 0; ch < c.channels; ++ch) {
                const float v = values[frame] * float(ch + 1);
                std::memcpy(data.data() + frame * c.blockAlign + 4 * ch, &v, 4);
            }
        }
        const std::vector<uint8_t> file =
            WaveOfChunks({{"fmt ", FmtBody(3, c.channels, c.rate, 32, c.blockAlign)}, {"data", data}});
        Decoder decoder(file, kSoundSkipAcmWave | kSoundSkipAcmMp3 | kSoundSkipMp3Whole | kSoundSkipMediaFoundation);
        EXPECT_EQ(decoder.ok(), c.plays);
        if (!decoder.ok()) continue;
        std::vector<uint8_t> expected;
        for (size_t frame = 0; frame < 2; ++frame) {
            for (int ch = 0; ch < c.channels; ++ch)
                Put16(expected, uint16_t(int16_t(values[frame] * float(ch + 1) * 32768.0f)));
        }
        EXPECT_EQ(SoundConvertPcmSizeGet(decoder.get()), int64_t(expected.size()));
        EXPECT_EQ(decoder.RunAll(), expected);
    }
}

TEST(SoundConvertWave, Rf64TakesItsDataSizeFromDs64) {
    std::vector<uint8_t> ds64;
    Put32(ds64, 0);
    Put32(ds64, 0);
    Put32(ds64, 12);  // data size, low word
    Put32(ds64, 0);
    ds64.resize(28);
    std::vector<WaveChunk> chunks = {{"ds64", ds64}, {"fmt ", FmtBody(1, 1, 8000, 16)}, {"data", Samples16(Ramp(4))}};
    std::vector<uint8_t> file = WaveOfChunks(chunks, "RF64");
    // The data chunk's own 32-bit size says "unknown".
    const size_t dataHeader = file.size() - 16 - 4;
    std::memset(file.data() + dataHeader, 0xFF, 4);
    Decoder decoder(file);
    ASSERT_TRUE(decoder.ok());
    EXPECT_EQ(SoundConvertPcmSizeGet(decoder.get()), 12);
}

// A ds64 data size that the chunk walk cannot step over (past the file, or wrapping the
// position back onto the data chunk itself) refuses the file: it once looped for ever.
TEST(SoundConvertWave, Rf64DataSizesPastTheFileAreRefused) {
    for (const uint64_t dataSize : {uint64_t(0xFFFFFFFFFFFFFFF8u), uint64_t(1) << 63, uint64_t(1000)}) {
        SCOPED_TRACE(dataSize);
        std::vector<uint8_t> ds64(28);
        std::memcpy(ds64.data() + 8, &dataSize, 8);
        // The data chunk stands before "fmt ", so finding "fmt " must step over it.
        std::vector<uint8_t> file =
            WaveOfChunks({{"ds64", ds64}, {"data", Samples16(Ramp(4))}, {"fmt ", FmtBody(1, 1, 8000, 16)}}, "RF64");
        // The layer's parser refuses it; the system's own reader, tried after it, may read it.
        Decoder decoder(file, kSoundSkipAcmWave | kSoundSkipAcmMp3 | kSoundSkipMp3Whole | kSoundSkipMediaFoundation);
        EXPECT_FALSE(decoder.ok());
    }
}

// "fmt " is looked for behind ds64 and "data" behind "fmt ": a file that has them in
// another order is not the layer's WAVE (the other decoders may still take it). A ds64 body
// with a table behind its 28 bytes is stepped over whole.
TEST(SoundConvertWave, ChunksAreLookedForInTheirOrder) {
    const auto fmt = FmtBody(1, 1, 8000, 16);
    const auto data = Samples16(Ramp(6));
    std::vector<uint8_t> ds64(28);
    const uint64_t dataSize = data.size();
    std::memcpy(ds64.data() + 8, &dataSize, 8);
    std::vector<uint8_t> ds64Table = ds64;
    ds64Table[24] = 1;  // one table entry: a chunk id and its 64-bit size
    for (const char c : std::string("fmt ")) ds64Table.push_back(uint8_t(c));
    ds64Table.resize(ds64Table.size() + 8, 0x10);
    const std::vector<uint8_t> other(6, 0x55);
    struct Case {
        const char* name;
        const char* riff;
        std::vector<WaveChunk> chunks;
        bool plays;
    };
    const Case cases[] = {
        {"fmt, data", "RIFF", {{"fmt ", fmt}, {"data", data}}, true},
        {"other chunks around them", "RIFF", {{"LIST", other}, {"fmt ", fmt}, {"junk", other}, {"data", data}}, true},
        {"data before fmt", "RIFF", {{"data", data}, {"fmt ", fmt}}, false},
        {"data before fmt and after it", "RIFF", {{"data", other}, {"fmt ", fmt}, {"data", data}}, true},
        {"ds64, fmt, data", "RF64", {{"ds64", ds64}, {"fmt ", fmt}, {"data", data}}, true},
        {"fmt before ds64", "RF64", {{"fmt ", fmt}, {"ds64", ds64}, {"data", data}}, false},
        {"data before fmt, with ds64", "RF64", {{"ds64", ds64}, {"data", data}, {"fmt ", fmt}}, false},
        {"ds64 with a table", "RF64", {{"ds64", ds64Table}, {"fmt ", fmt}, {"data", data}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder decoder(WaveOfChunks(c.chunks, c.riff), ~kSoundSkipWave);
        ASSERT_EQ(decoder.ok(), c.plays);
        if (!c.plays) continue;
        EXPECT_EQ(decoder->method, kSoundConvertWave);
        EXPECT_EQ(SoundConvertPcmSizeGet(decoder.get()), int64_t(data.size()));
        EXPECT_EQ(decoder.RunAll(), data);
    }
}

std::vector<uint8_t> SmplBody(uint32_t start, uint32_t end, size_t size = 60) {
    std::vector<uint8_t> body(size);
    if (size >= 52) {
        std::memcpy(body.data() + 44, &start, 4);
        std::memcpy(body.data() + 48, &end, 4);
    }
    return body;
}

// A WAVE_FORMAT_EXTENSIBLE "fmt " body of 16-bit stereo integer PCM.
std::vector<uint8_t> ExtensibleFmt16() {
    std::vector<uint8_t> body = FmtBody(0xFFFE, 2, 44100, 16, 4);
    body.back() = 22;
    Put16(body, 16);
    Put32(body, 3);
    const uint8_t pcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    body.insert(body.end(), pcmGuid, pcmGuid + 16);
    return body;
}

TEST(SoundConvertWave, SmplLoopBeforeOrBehindTheData) {
    const auto fmt = FmtBody(1, 2, 44100, 16);
    const auto data = Samples16(Ramp(16));
    const auto extensible = ExtensibleFmt16();
    struct Case {
        const char* name;
        std::vector<WaveChunk> chunks;
        int64_t start, end;
    };
    const Case cases[] = {
        {"behind", {{"fmt ", fmt}, {"data", data}, {"smpl", SmplBody(3, 9)}}, 3, 9},
        {"before", {{"fmt ", fmt}, {"smpl", SmplBody(4, 12)}, {"data", data}}, 4, 12},
        {"too short", {{"fmt ", fmt}, {"data", data}, {"smpl", SmplBody(3, 9, 59)}}, -1, -1},
        {"none", {{"fmt ", fmt}, {"data", data}}, -1, -1},
        // The system's decoders read extensible files and report no loop; the own reader,
        // which takes them where there are none, reports none either.
        {"extensible, behind", {{"fmt ", extensible}, {"data", data}, {"smpl", SmplBody(3, 9)}}, -1, -1},
        {"extensible, before", {{"fmt ", extensible}, {"smpl", SmplBody(4, 12)}, {"data", data}}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder decoder(WaveOfChunks(c.chunks));
        ASSERT_TRUE(decoder.ok());
        int64_t start = 0, end = 0;
        EXPECT_EQ(SoundConvertLoopAreaGet(decoder.get(), &start, &end), c.start < 0 ? -1 : 0);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(end, c.end);
    }
}

// Where the system has decoders for WAVE files of any coding, an extensible file is offered to
// them first; when they refuse it, the own reader still plays it.
TEST(SoundConvertWave, ExtensibleFilesGoToTheSystemDecodersWhereThereAreAny) {
    class CodedWaveDecoders final : public Platform::SoundDecoderService {
    public:
        bool Mp3DecodeWhole(const uint8_t*, size_t, Platform::PcmSink&) override { return false; }
        bool ReadsCodedWave() const override { return reads; }
        int MediaReaderOpen(Platform::ByteSource&, int64_t, Platform::MediaPcmFormat*, void**) override {
            ++asked;
            return -1;
        }
        bool reads = false;
        int asked = 0;
    } decoders;
    Platform::SoundDecodersInstall(&decoders);
    const std::vector<uint8_t> data = Samples16(Ramp(16));
    const std::vector<uint8_t> file = WaveOfChunks({{"fmt ", ExtensibleFmt16()}, {"data", data}});
    for (const bool reads : {false, true}) {
        SCOPED_TRACE(reads);
        decoders.reads = reads;
        decoders.asked = 0;
        Decoder decoder(file);
        ASSERT_TRUE(decoder.ok());
        EXPECT_EQ(decoders.asked, reads ? 1 : 0);
        EXPECT_EQ(decoder->method, kSoundConvertWave);
        EXPECT_EQ(decoder.RunAll(), data);
    }
    // A plain PCM file stays the own reader's.
    decoders.reads = true;
    decoders.asked = 0;
    Decoder plain(WaveOfChunks({{"fmt ", FmtBody(1, 2, 44100, 16)}, {"data", data}}));
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(decoders.asked, 0);
    Platform::SoundDecodersInstall(nullptr);
}

TEST(SoundConvertWave, SmallSeeksAreIgnored) {
    Decoder decoder(Wave16(2, 44100, Ramp(64)));
    ASSERT_TRUE(decoder.ok());
    uint8_t buffer[40];
    ASSERT_EQ(SoundConvertRun(decoder.get(), buffer, 40), 40);
    const int64_t blockLeft = decoder->blockLeft;
    EXPECT_EQ(SoundConvertSeek(decoder.get(), 12), 0);  // 48 bytes: 8 away
    EXPECT_EQ(decoder->blockLeft, blockLeft);
    EXPECT_EQ(SoundConvertSeek(decoder.get(), 5), 0);  // 20 bytes away: a real seek
    EXPECT_EQ(decoder->decodedPosition, 20);
    ASSERT_EQ(SoundConvertRun(decoder.get(), buffer, 4), 4);
    EXPECT_EQ(int16_t(uint16_t(buffer[0] | buffer[1] << 8)), 6);
}

TEST(SoundConvertWave, DamagedOrForeignFilesAreRefusedOrCut) {
    const auto data = Samples16(Ramp(8));
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    std::vector<uint8_t> truncatedFmt = WaveOfChunks({{"fmt ", FmtBody(1, 2, 44100, 16)}});
    truncatedFmt.resize(truncatedFmt.size() - 6);
    const Case refused[] = {
        {"zero channels", WaveOfChunks({{"fmt ", FmtBody(1, 0, 44100, 16, 4)}, {"data", data}})},
        {"zero block align", WaveOfChunks({{"fmt ", FmtBody(1, 2, 44100, 16, 0)}, {"data", data}})},
        {"block align below the samples", WaveOfChunks({{"fmt ", FmtBody(1, 2, 44100, 16, 2)}, {"data", data}})},
        {"zero rate", WaveOfChunks({{"fmt ", FmtBody(1, 2, 0, 16)}, {"data", data}})},
        {"ADPCM", WaveOfChunks({{"fmt ", FmtBody(2, 2, 44100, 4, 512)}, {"data", data}})},
        {"64-bit float", WaveOfChunks({{"fmt ", FmtBody(3, 1, 44100, 64)}, {"data", data}})},
        {"no data chunk", WaveOfChunks({{"fmt ", FmtBody(1, 2, 44100, 16)}})},
        {"cut inside fmt", truncatedFmt},
        {"not RIFF", std::vector<uint8_t>(64, 'x')},
        {"empty", {}},
    };
    // The layer's parser refuses them; the system's own reader, tried after it, may read some.
    const int skipSystemDecoders =
        kSoundSkipAcmWave | kSoundSkipAcmMp3 | kSoundSkipMp3Whole | kSoundSkipMediaFoundation;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        Decoder decoder(c.file.empty() ? std::vector<uint8_t>(1) : c.file, skipSystemDecoders);
        EXPECT_FALSE(decoder.ok());
    }
    // A data chunk that promises more than the file holds ends where the file ends.
    std::vector<uint8_t> cut = Wave16(2, 44100, Ramp(100));
    cut.resize(cut.size() - 150);
    Decoder decoder(cut);
    ASSERT_TRUE(decoder.ok());
    EXPECT_EQ(SoundConvertPcmSizeGet(decoder.get()), 248);
    EXPECT_EQ(decoder.RunAll().size(), 248u);
    EXPECT_EQ(SoundConvertIsEnd(decoder.get()), 1);
    EXPECT_EQ(decoder.Whole().size(), 248u);
}

TEST(SoundConvertModule, StartsOnce) {
    ASSERT_EQ(SoundConvertModuleInit(), 0);
    EXPECT_EQ(SoundConvertModuleInit(), -1);
    EXPECT_EQ(SoundConvertModuleTerminate(), 0);
    EXPECT_EQ(SoundConvertModuleTerminate(), -1);
}

}  // namespace sound_convert_test_cases

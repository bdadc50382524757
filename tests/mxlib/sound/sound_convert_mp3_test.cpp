/*
 * Tests MP3 decoding through the sound conversion layer, against mpg123 oracle PCM and against
 * fake system decoders. Mp3Decoder owns the input bytes and a memory stream over them, runs setup
 * in its constructor and terminates in its destructor. The fake decoders are installed
 * process-wide with Platform::SoundDecodersInstall before a decoder is built, and uninstalled with
 * nullptr before the fake goes out of scope. Setup consults the installed service, so whatever is
 * installed when a decoder is built decides which path it takes. The step tests also route the log
 * into a layer folder and hook the message pump, which their fixture undoes in TearDown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/system_services.h"
#include "mxlib/sound/mp3_oracle.h"
#include "mxlib/sound/sound_convert.h"
#include "platform/headless.h"
#include "platform/sound_decoders.h"
#include "support/layer_folder.h"

namespace sound_convert_mp3_test_cases {

using namespace MxLib;

// A decoder set up over bytes in memory, ended with its stream.
class Mp3Decoder {
public:
    // bytes_ is declared first, so it is filled before the memory stream is opened over its
    // buffer. The vector must stay unchanged for the decoder's whole life, or the stream would
    // read freed memory.
    explicit Mp3Decoder(std::vector<uint8_t> bytes, int skipMask = 0) : bytes_(std::move(bytes)) {
        mem_ = MemStreamOpen(bytes_.data(), uint32_t(bytes_.size()));
        stream_ = MemDataStream(mem_);
        // ok_ records only whether setup returned 0. The destructor relies on it to call terminate
        // just for a record that was set up.
        ok_ = SoundConvertSetup(&record_, &stream_, skipMask, 2, 0) == 0;
    }
    // The record is terminated before the memory stream it was set up over is closed. The stream
    // itself is closed even when setup failed.
    ~Mp3Decoder() {
        if (ok_) SoundConvertTerminate(&record_);
        MemStreamClose(DATA_STREAM_HANDLE(mem_));
    }
    bool ok() const { return ok_; }
    SOUND_CONVERT_REC& record() { return record_; }
    // The layer allocates the buffer. It is copied into a vector and released with MemFree. A
    // failed decode returns an empty vector, which cannot be told apart from an empty decode. The
    // format is discarded.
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
    MEM_STREAM* mem_;
    DATA_STREAM stream_;
    SOUND_CONVERT_REC record_{};
    bool ok_;
};

#ifndef _WIN32
// The decode equals the mpg123 tool's, sample for sample, whatever tags the file carries.
TEST(SoundConvertMp3, DecodesLikeTheMpg123Tool) {
    // Before any decode, PcmSizeGet must already give the exact byte count of the oracle PCM.
    // blockAlign is 2 bytes per channel, so a stereo case has 4-byte frames.
    for (const Mp3Oracle::Mp3OracleCase& c : Mp3Oracle::kMp3OracleCases) {
        SCOPED_TRACE(c.name);
        Mp3Decoder decoder(Mp3Oracle::Mp3Bytes(c));
        ASSERT_TRUE(decoder.ok());
        const SOUND_CONVERT_REC& r = decoder.record();
        EXPECT_EQ(r.method, kSoundConvertMp3Whole);
        EXPECT_EQ(r.outputFormat.formatTag, kWaveFormatPcm);
        EXPECT_EQ(r.outputFormat.channels, c.channels);
        EXPECT_EQ(r.outputFormat.samplesPerSec, uint32_t(c.rate));
        EXPECT_EQ(r.outputFormat.bitsPerSample, 16);
        EXPECT_EQ(r.outputFormat.blockAlign, 2 * c.channels);
        EXPECT_EQ(SoundConvertPcmSizeGet(&decoder.record()), int64_t(c.pcmSize));
        const std::vector<uint8_t> pcm = decoder.Whole();
        ASSERT_EQ(pcm.size(), c.pcmSize);
        EXPECT_EQ(std::memcmp(pcm.data(), c.pcm, c.pcmSize), 0);
    }
}

TEST(SoundConvertMp3, SeeksAndStreamsInPieces) {
    const Mp3Oracle::Mp3OracleCase& c = Mp3Oracle::Mp3Case("stereo_44100_id3v2_id3v1");
    Mp3Decoder decoder(Mp3Oracle::Mp3Bytes(c));
    ASSERT_TRUE(decoder.ok());
    SOUND_CONVERT_REC& r = decoder.record();
    // Positions are in sample frames of 4 bytes, since this case is stereo 16-bit. Seeking to 17
    // and then 0 after 5000 checks that backward seeks work. The last seek leaves 3 frames, so
    // min(4004, 12) expects only 12 bytes.
    for (const int64_t frame : {int64_t(5000), int64_t(17), int64_t(0), int64_t(c.pcmSize / 4 - 3)}) {
        ASSERT_EQ(SoundConvertSeek(&r, frame), 0);
        std::vector<uint8_t> piece(1001 * 4);
        const int64_t got = SoundConvertRun(&r, piece.data(), int64_t(piece.size()));
        const int64_t expected = std::min<int64_t>(int64_t(piece.size()), int64_t(c.pcmSize) - frame * 4);
        ASSERT_EQ(got, expected) << frame;
        EXPECT_EQ(std::memcmp(piece.data(), c.pcm + frame * 4, size_t(got)), 0) << frame;
    }
    // Past the end: nothing, and the end is reported.
    ASSERT_EQ(SoundConvertSeek(&r, int64_t(c.pcmSize)), 0);
    // The seek above asks for frame pcmSize, which is four times past the last frame, and still
    // succeeds. A run from there delivers nothing and sets the end flag.
    uint8_t tail[16];
    EXPECT_EQ(SoundConvertRun(&r, tail, sizeof(tail)), 0);
    EXPECT_EQ(SoundConvertIsEnd(&r), 1);
}

TEST(SoundConvertMp3, DamagedFilesDecodeWhatIsThere) {
    const Mp3Oracle::Mp3OracleCase& c = Mp3Oracle::Mp3Case("stereo_44100_bare");
    std::vector<uint8_t> cut = Mp3Oracle::Mp3Bytes(c);
    // Half the file plus 7 bytes most likely ends inside a frame. The decode must return some PCM,
    // but less than the full length.
    cut.resize(cut.size() / 2 + 7);
    Mp3Decoder decoder(cut);
    ASSERT_TRUE(decoder.ok());
    const std::vector<uint8_t> pcm = decoder.Whole();
    EXPECT_GT(pcm.size(), 0u);
    EXPECT_LT(pcm.size(), c.pcmSize);
}
#endif

TEST(SoundConvertMp3, SkipMaskAndNonMp3Input) {
    const Mp3Oracle::Mp3OracleCase& c = Mp3Oracle::kMp3OracleCases[0];
    // A skip mask of 0x7F makes setup fail even on a valid MP3. The second input is filler without
    // frames. The third is a bare ID3v2-style header with nothing behind it.
    EXPECT_FALSE(Mp3Decoder(Mp3Oracle::Mp3Bytes(c), 0x7F).ok());
    EXPECT_FALSE(Mp3Decoder(std::vector<uint8_t>(4000, 0x55)).ok());
    EXPECT_FALSE(Mp3Decoder(std::vector<uint8_t>{'I', 'D', '3', 3, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}).ok());
}

// A system decoder that delivers far more PCM than ten times the file, in small pieces,
// or gives up half way.
class ManyBytesDecoder final : public Platform::SoundDecoderService {
public:
    explicit ManyBytesDecoder(bool fail) : fail_(fail) {}
    // Reserves ten times the input size but appends 700 pieces of 17640 bytes, 12,348,000 bytes in
    // all, so the sink must keep growing past its reservation. Byte j of piece i is (i + j)
    // truncated to 8 bits, which shows where each piece landed.
    bool Mp3DecodeWhole(const uint8_t*, size_t size, Platform::PcmSink& sink) override {
        sink.Format(2, 22050, 16);
        if (!sink.Reserve(10 * size)) return false;
        std::vector<uint8_t> piece(4410 * 4);
        for (int i = 0; i < 700; ++i) {
            for (size_t j = 0; j < piece.size(); ++j) piece[j] = uint8_t(i + j);
            if (!sink.Append(piece.data(), piece.size())) return false;
            // With fail set, 301 pieces have already been appended before the decode gives up.
            if (fail_ && i == 300) return false;
        }
        return true;
    }

private:
    bool fail_;
};

TEST(SoundConvertMp3, PcmBufferGrowsAsItArrives) {
    const std::vector<uint8_t> mp3 = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("mono_8000_vbr"));
    for (const bool fail : {false, true}) {
        ManyBytesDecoder fake(fail);
        // The fake lives on this loop's stack, so it is uninstalled at the end of each pass, after
        // the inner scope has terminated the decoder.
        Platform::SoundDecodersInstall(&fake);
        {
            Mp3Decoder decoder(mp3);
            // A whole-file decode that returns false fails setup, even after it has delivered PCM.
            ASSERT_EQ(decoder.ok(), !fail);
            if (!fail) {
                EXPECT_EQ(decoder.record().outputFormat.samplesPerSec, 22050u);
                const std::vector<uint8_t> pcm = decoder.Whole();
                ASSERT_EQ(pcm.size(), size_t(700) * 4410 * 4);
                EXPECT_GT(pcm.size(), 10 * mp3.size());
                // Index 699 * 17640 + 5 is byte 5 of the last piece, so it holds 699 + 5 truncated
                // to 8 bits. This proves every piece arrived, in order.
                EXPECT_EQ(pcm[699 * 4410 * 4 + 5], uint8_t(699 + 5));
            }
        }
        Platform::SoundDecodersInstall(nullptr);
    }
}

// A system decoder that delivers PCM of the given width in the given room, or loses it.
class WidthDecoder final : public Platform::SoundDecoderService {
public:
    WidthDecoder(int channels, int bits, size_t room) : channels_(channels), bits_(bits), room_(room) {}
    // Each piece is 1000 frames of channels * bits / 8 bytes, and five are appended. A room of 0
    // skips the reservation. Each failure reports its own step to the sink before returning false.
    bool Mp3DecodeWhole(const uint8_t*, size_t, Platform::PcmSink& sink) override {
        sink.Format(channels_, 11025, bits_);
        if (room_ && !sink.Reserve(room_)) {
            sink.Failed(Platform::PcmSink::DecodeStep::kPcmAlloc);
            return false;
        }
        std::vector<uint8_t> piece(size_t(channels_) * bits_ / 8 * 1000);
        for (size_t j = 0; j < piece.size(); ++j) piece[j] = uint8_t(j * 3);
        for (int i = 0; i < 5; ++i) {
            if (!sink.Append(piece.data(), piece.size())) {
                sink.Failed(Platform::PcmSink::DecodeStep::kPcmRealloc);
                return false;
            }
        }
        return true;
    }

private:
    int channels_, bits_;
    size_t room_;
};

// Integer PCM of any width the layer mixes is taken as the decoder gives it, its block
// alignment following from the width; a width the layer cannot mix, or room that cannot be
// had, is refused.
TEST(SoundConvertMp3, ThePcmWidthIsTheDecodersWhereTheLayerMixesIt) {
    const std::vector<uint8_t> mp3 = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("mono_8000_vbr"));
    // For {2, 24, 0}, a frame is 6 bytes, avgBytesPerSec is 66150 and the decode is 30000 bytes.
    // The 12-bit case, the nine-channel case and the 2^31 room case must all end with setup
    // refused.
    const struct {
        int channels, bits;
        size_t room;
        bool decoded;
    } cases[] = {
        {1, 8, 0, true},
        {2, 16, 4096, true},
        {2, 24, 0, true},
        {1, 32, 10 * mp3.size(), true},
        {2, 12, 0, false},
        {9, 16, 0, false},
        {2, 16, size_t(1) << 31, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " x " << c.bits << " room " << c.room);
        WidthDecoder fake(c.channels, c.bits, c.room);
        Platform::SoundDecodersInstall(&fake);
        {
            Mp3Decoder decoder(mp3);
            ASSERT_EQ(decoder.ok(), c.decoded);
            if (c.decoded) {
                const SOUND_WAVE_FORMAT& f = decoder.record().outputFormat;
                EXPECT_EQ(f.formatTag, kWaveFormatPcm);
                EXPECT_EQ(f.channels, c.channels);
                EXPECT_EQ(f.bitsPerSample, c.bits);
                EXPECT_EQ(f.blockAlign, c.channels * c.bits / 8);
                EXPECT_EQ(f.avgBytesPerSec, 11025u * f.blockAlign);
                // blockSize equals one second of output bytes.
                EXPECT_EQ(decoder.record().blockSize, int64_t(f.avgBytesPerSec));
                const std::vector<uint8_t> pcm = decoder.Whole();
                ASSERT_EQ(pcm.size(), size_t(5) * 1000 * f.blockAlign);
                // The last byte is piece byte 1000 * blockAlign - 1 times 3, truncated. For 2 x 24
                // that is 5999 * 3 = 17997, whose low byte is 77.
                EXPECT_EQ(pcm[pcm.size() - 1], uint8_t((1000 * f.blockAlign - 1) * 3));
            }
        }
        Platform::SoundDecodersInstall(nullptr);
    }
}

// Frames that change rate and channels part way are refused by the codec path but still
// reach the system's whole-file decoder; bytes without any frame do not.
TEST(SoundConvertMp3, FramesChangingFormatGoToTheSystemDecoder) {
    const std::vector<uint8_t> bare = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("stereo_44100_bare"));
    const std::vector<uint8_t> mono = Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("mono_22050_id3v1"));
    std::vector<uint8_t> mixed(bare.begin(), bare.end() - 128);  // without its ID3v1 tag
    mixed.insert(mixed.end(), mono.begin(), mono.end());
    const struct {
        std::vector<uint8_t> bytes;
        bool decoded;
    } cases[] = {
        {mixed, true},
        {std::vector<uint8_t>(4000, 0x55), false},
    };
    // One fake serves both cases. The filler case still fails even though this fake would succeed,
    // so bytes without frames never reach it.
    ManyBytesDecoder fake(false);
    Platform::SoundDecodersInstall(&fake);
    for (const auto& c : cases) {
        Mp3Decoder decoder(c.bytes);
        ASSERT_EQ(decoder.ok(), c.decoded);
        if (c.decoded) {
            EXPECT_EQ(decoder.record().method, kSoundConvertMp3Whole);
        }
    }
    Platform::SoundDecodersInstall(nullptr);
#ifndef _WIN32
    // The real decoder reads at least the frames before the change.
    Mp3Decoder decoder(mixed);
    ASSERT_TRUE(decoder.ok());
    EXPECT_GT(decoder.Whole().size(), 0u);
#endif
}

}  // namespace sound_convert_mp3_test_cases

namespace sound_convert_mp3_steps {

using namespace MxLib;
using Step = Platform::PcmSink::DecodeStep;

// A system decoder that fails at one step, or that waits until it is asked to stop.
class FailingDecoder final : public Platform::SoundDecoderService {
public:
    // In waiting mode the fake asks KeepWaiting up to 1000 times. It logs kEnded only when told to
    // stop, and returns false silently otherwise. calls_ counts only the non-waiting calls, which
    // report step_.
    bool Mp3DecodeWhole(const uint8_t*, size_t, Platform::PcmSink& sink) override {
        if (waits_) {
            for (int i = 0; i < 1000; ++i) {
                if (!sink.KeepWaiting()) {
                    sink.Failed(Step::kEnded);
                    return false;
                }
            }
            return false;
        }
        ++calls_;
        sink.Failed(step_);
        return false;
    }
    bool Mp3WholeJudgesItself() const override { return judges_; }
    Step step_ = Step::kRender;
    bool waits_ = false;
    bool judges_ = false;
    int calls_ = 0;
};

class Mp3DecodeSteps : public testing::Test {
protected:
    // The layer folder is entered first so the log file goes there. The fake is installed for
    // every test in this fixture.
    void SetUp() override {
        ASSERT_TRUE(folder_.Enter("mp3steps_"));
        Platform::SoundDecodersInstall(&fake_);
    }
    // Undoes SetUp in reverse order and clears any pump hook a test set, so no later test inherits
    // it.
    void TearDown() override {
        Platform::SoundDecodersInstall(nullptr);
        MessagePumpHookSet(nullptr);
        folder_.Leave();
    }
    // The log is open only around one setup. The skip mask leaves the whole-file MP3 path to the
    // installed fake.
    bool Decode() {
        LogFileOpen();
        const bool ok =
            sound_convert_mp3_test_cases::Mp3Decoder(Mp3Oracle::Mp3Bytes(Mp3Oracle::Mp3Case("mono_8000_vbr")),
                                                     kSoundSkipAcmWave | kSoundSkipAcmMp3 | kSoundSkipMediaFoundation)
                .ok();
        LogFileClose();
        return ok;
    }
    // Returns 1 from its third call on. The hook is set from a plain function, so its counter is
    // static rather than a fixture member.
    static int Pump() { return ++pumps_ >= 3 ? 1 : 0; }

    // platform_ is declared before scope_, so it exists when scope_ binds to it. Members are
    // destroyed in reverse order, so the scope ends first.
    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
    FailingDecoder fake_;
    static inline int pumps_ = 0;
};

// Each step at which the system's graph can fail leaves its own line in the log.
TEST_F(Mp3DecodeSteps, EachFailingStepIsLogged) {
    const struct {
        Step step;
        const char* line;
    } cases[] = {
        {Step::kStreamCreate, "MP3変換用 D_CMemStream の作成に失敗しました"},
        {Step::kReaderCreate, "MP3変換用 D_CMemReader の作成に失敗しました"},
        {Step::kNullRendererCreate, "MP3変換用 NullRender の作成に失敗しました"},
        {Step::kGraphCreate, "MP3変換用 IGraphBuilder の作成に失敗しました"},
        {Step::kGrabberCreate, "MP3変換用 D_CSampleGrabber の作成に失敗しました"},
        {Step::kGrabberTypeSet, "サンプルグラバフィルタのメディアタイプの設定に失敗しました"},
        {Step::kGrabberAdd, "サンプルグラバフィルタのグラフへの追加に失敗しました"},
        {Step::kReaderAdd, "メモリファイルフィルタのグラフへの追加に失敗しました"},
        {Step::kRender, "グラフの構築に失敗しました"},
        {Step::kNullRendererAdd, "ヌルレンダラーフィルタのグラフへの追加に失敗しました"},
        {Step::kRendererSwap, "既存レンダラーをNullレンダラーと交換する処理が失敗しました"},
        {Step::kFormatGet, "音声が含まれていないか、オーディオフォーマットの取得に失敗しました。"},
        {Step::kStreamFormat, "サポート外のストリームフォーマットです。"},
        {Step::kAudioFormat, "サポート外のオーディオフォーマットです。"},
        {Step::kCallbackSet, "コールバック関数を設定できません"},
        {Step::kPcmAlloc, "PCMデータを格納するメモリ領域の確保に失敗しました"},
        {Step::kMediaFilterGet, "IMediaFilter の取得に失敗しました"},
        {Step::kMediaControlGet, "IMediaControl の取得に失敗しました"},
        {Step::kMediaEventGet, "IMediaEvent の取得に失敗しました"},
        {Step::kEnded, "MP3変換の途中でソフトが終了しました"},
        {Step::kErrorAbort, "MP3変換の途中でエラーが発生しました"},
        {Step::kPcmRealloc, "PCMデータを格納するメモリ領域の再確保に失敗しました"},
    };
    // For each step, the log must end with exactly that step's text, right after a ':'. No other
    // step's text may appear anywhere in it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        fake_.step_ = c.step;
        EXPECT_FALSE(Decode());
        const std::string log = folder_.ReadLog();
        // The text as it is, without a line end: the line stays open for the next text.
        const std::string line = c.line;
        ASSERT_GT(log.size(), line.size()) << log;
        EXPECT_EQ(log.substr(log.size() - line.size()), line) << log;
        EXPECT_EQ(log[log.size() - line.size() - 1], ':') << log;
        for (const auto& other : cases) {
            if (other.step == c.step) continue;
            EXPECT_EQ(log.find(other.line), std::string::npos) << other.line;
        }
        // The log state is reset and the file removed, so the next case's Decode starts a fresh
        // log.
        LogStateReset();
        Platform::Files().RemoveFile(folder_.LogPath());
    }
}

// A decoder that judges streams itself is given any stream the layer's own decoders left,
// MPEG frames or not; one that does not is given only streams with MPEG audio frames.
TEST_F(Mp3DecodeSteps, OnlyASelfJudgingDecoderSeesStreamsWithoutFrames) {
    std::vector<uint8_t> noise(6000);
    // Deterministic filler bytes that the test treats as holding no MPEG frame.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 >> 3);
    for (const bool judges : {false, true}) {
        SCOPED_TRACE(judges);
        fake_.judges_ = judges;
        fake_.calls_ = 0;
        const bool ok = sound_convert_mp3_test_cases::Mp3Decoder(
                            noise, kSoundSkipAcmWave | kSoundSkipAcmMp3 | kSoundSkipMediaFoundation)
                            .ok();
        EXPECT_FALSE(ok);
        // Only a self-judging decoder is called, exactly once. Otherwise the layer refuses the
        // bytes before reaching it.
        EXPECT_EQ(fake_.calls_, judges ? 1 : 0);
    }
}

// While the system decodes, the layer's window is served between waits; a game that ends
// meanwhile ends the decode.
TEST_F(Mp3DecodeSteps, TheWaitServesTheWindowAndEndsWithTheGame) {
    fake_.waits_ = true;
    // pumps_ is static and outlives earlier tests, so it is reset here. Pump returns 1 on its
    // third call, KeepWaiting then reports the end, and the count stops at 3.
    pumps_ = 0;
    MessagePumpHookSet(&Pump);
    EXPECT_FALSE(Decode());
    EXPECT_EQ(pumps_, 3);
    EXPECT_NE(folder_.ReadLog().find("MP3変換の途中でソフトが終了しました"), std::string::npos);
}

#ifdef _WIN32
// The system's graph: the window is served while it decodes, and a game that ends at the
// first wait ends the decode with its log line.
TEST_F(Mp3DecodeSteps, TheSystemGraphServesTheWindowWhileItDecodes) {
    // The fake is uninstalled so that the system's own graph does the decoding.
    Platform::SoundDecodersInstall(nullptr);
    ASSERT_EQ(SoundConvertModuleInit(), 0);
    // Static so the captureless lambda passed as the hook can reach them.
    static int pumpResult;
    static int pumped;
    MessagePumpHookSet([] {
        ++pumped;
        return pumpResult;
    });
    pumpResult = 0;
    // A first decode probes the graph. If the graph cannot be built, the test is skipped.
    if (!Decode() && folder_.ReadLog().find("グラフの構築に失敗しました") != std::string::npos) {
        SoundConvertModuleTerminate();
        GTEST_SKIP() << "this system's DirectShow has no MP3 decoder";
    }
    // Clears the probe's log, so each case reads only its own lines.
    LogStateReset();
    Platform::Files().RemoveFile(folder_.LogPath());
    const struct {
        int pumpResult;
        bool decoded;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        pumpResult = c.pumpResult;
        pumped = 0;
        EXPECT_EQ(Decode(), c.decoded) << folder_.ReadLog();
        EXPECT_GE(pumped, 1);
        EXPECT_EQ(folder_.ReadLog().find("MP3変換の途中でソフトが終了しました") != std::string::npos, !c.decoded);
    }
    SoundConvertModuleTerminate();
}
#endif

}  // namespace sound_convert_mp3_steps

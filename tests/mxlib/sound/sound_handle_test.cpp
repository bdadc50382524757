#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/file/code_page.h"
#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_fixture.h"
#include "mxlib/sound/sound_mixer.h"
#include "mxlib/sound/sound_output.h"
#include "support/layer_folder.h"
#include "support/refusing_pages.h"
#include "support/temp_folder.h"

namespace sound_handle_test_cases {

using namespace MxLib;
using namespace SoundTest;

using SoundHandle = SoundFixture;

// The frames of a mono or stereo 16-bit PCM block as samples.
std::vector<int16_t> Frames(const std::vector<int16_t>& samples, size_t from, size_t count, int channels = 2) {
    return std::vector<int16_t>(samples.begin() + long(from * channels), samples.begin() + long((from + count) * channels));
}

HANDLE_ID LoadWave(const std::vector<uint8_t>& image, int bufferCount = 1) {
    return SoundLoadFromMemory(image.data(), int(image.size()), bufferCount, -1);
}

TEST_F(SoundHandle, ModuleStartsOnceAndNeedsItsOutput) {
    EXPECT_EQ(SoundModuleInit(), -1);
    EXPECT_TRUE(SoundIsReady());
    SoundModuleTerminate();
    EXPECT_FALSE(SoundIsReady());
    EXPECT_EQ(SoundDeleteAll(), -1);
    platform_.audio.RefuseOpen(true);
    EXPECT_EQ(SoundModuleInit(), -1);
    EXPECT_FALSE(SoundIsReady());
    EXPECT_EQ(SoundModuleStateGet().initialised, 0);
    platform_.audio.RefuseOpen(false);
    ASSERT_EQ(SoundModuleInit(), 0);
    EXPECT_EQ(platform_.audio.OpenCount(), 2);
}

// Mixing itself, the layer's three beep buffers are silent data of its own (half a second of
// 16-bit mono at 44100 Hz each, one user), made at start and gone at the end; nothing mixes
// them, so the output renders silence.
TEST_F(SoundHandle, BeepBuffersAreSilentDataOfTheirOwn) {
    ASSERT_EQ(SoundOutputStateGet().selfMixing, 1);
    for (SOUND_BUFFER_REC& beep : SoundModuleStateGet().beepBuffers) {
        ASSERT_EQ(beep.valid, 1);
        EXPECT_EQ(beep.length, 22050);
        EXPECT_EQ(beep.format.channels, 1);
        EXPECT_EQ(beep.format.samplesPerSec, 44100u);
        EXPECT_EQ(beep.format.bitsPerSample, 16);
        EXPECT_EQ(beep.format.blockAlign, 2);
        EXPECT_EQ(beep.format.avgBytesPerSec, 88200u);
        ASSERT_NE(beep.wave, nullptr);
        EXPECT_EQ(beep.wave->size, 44100u);
        EXPECT_EQ(beep.wave->useCount, 1);
        EXPECT_EQ(beep.inMixList, 0);
    }
    EXPECT_NE(SoundModuleStateGet().beepBuffers[0].wave, SoundModuleStateGet().beepBuffers[1].wave);
    ASSERT_TRUE(platform_.audio.Render(2048));
    const std::vector<uint8_t>& rendered = platform_.audio.Captured();
    EXPECT_FALSE(rendered.empty());
    EXPECT_TRUE(std::all_of(rendered.begin(), rendered.end(), [](uint8_t b) { return b == 0; }));
    SoundModuleTerminate();
    for (const SOUND_BUFFER_REC& beep : SoundModuleStateGet().beepBuffers) {
        EXPECT_EQ(beep.valid, 0);
        EXPECT_EQ(beep.wave, nullptr);
    }
    ASSERT_EQ(SoundModuleInit(), 0);
}

// An output with no device behind it, which says why.
class DeviceLessOutput final : public Platform::AudioOutputService {
public:
    bool Open(uint32_t, Platform::AudioPull, void*, Platform::AudioFormat&, uint32_t&,
              Platform::AudioDeviceInfo& info) override {
        info.failure = why;
        return false;
    }
    void Close() override {}
    bool PlayedClock(uint64_t&, uint64_t&) override { return false; }
    bool DefaultDeviceChangedTake() override { return false; }
    std::string why;
};

// A player without sound: the log holds the output's own failure lines and the layer adds
// none of its own, whatever reason the system gave. Each end of the module, the failed
// start's and the layer's, closes the system mixer that stood in, though it never opened.
TEST_F(SoundHandle, AFailedOpenLogsOnlyTheOutputsOwnLines) {
    SoundModuleTerminate();
    const Platform::Services previous = Platform::Installed();
    for (const std::string why : {"ALSA: no card", ""}) {
        TestSupport::LayerFolder folder;
        ASSERT_TRUE(folder.Enter("sound_off_"));
        DeviceLessOutput output;
        output.why = why;
        Platform::Services services = previous;
        services.audio = &output;
        Platform::Install(services);
        EXPECT_EQ(SoundModuleInit(), -1);
        SoundModuleTerminate();
        Platform::Install(previous);
        const std::string log = folder.ReadLog();
        // Whole lines, without the time each starts with.
        std::vector<std::string> lines;
        for (size_t at = 0, end; (end = log.find("\r\n", at)) != std::string::npos; at = end + 2) {
            const std::string line = log.substr(at, end - at);
            lines.push_back(line.substr(line.find(':') + 1));
        }
        const std::string end = "サウンド関連の終了処理... DirectSound の終了処理は正常に終了しました";
        const std::vector<std::string> expected{"WASAPI の初期化を行います", "IMMDevice の取得に失敗しました", end,
                                                "完了", end, "完了"};
        EXPECT_EQ(lines, expected) << log;
        folder.Leave();
    }
    // A later start that opens mixes itself again: its end closes no system mixer.
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("sound_on_"));
    ASSERT_EQ(SoundModuleInit(), 0);
    SoundModuleTerminate();
    const std::string log = folder.ReadLog();
    EXPECT_NE(log.find("サウンド関連の終了処理... 完了"), std::string::npos) << log;
    EXPECT_EQ(log.find("終了処理は正常に終了しました"), std::string::npos) << log;
    folder.Leave();
    ASSERT_EQ(SoundModuleInit(), 0);
}

// An empty sound image (the runtime's empty sound file) is not refused unseen: it reaches the
// decoders, and their refusal is in the log, for a memory load and for a stream alike.
TEST_F(SoundHandle, EmptyImagesReachTheDecodersAndTheLog) {
    SoundModuleTerminate();
    struct Row {
        const char* name;
        int kind;
        bool null;
        const char* line;
    };
    const Row rows[] = {
        {"memory, empty", 0, false, "音声ファイルのＰＣＭへの変換に失敗しました"},
        {"memory, null", 0, true, "音声ファイルのＰＣＭへの変換に失敗しました"},
        {"stream, empty", 2, false, "音声データのオープンに失敗しました"},
    };
    const uint8_t none[1] = {0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestSupport::LayerFolder folder;
        ASSERT_TRUE(folder.Enter("sound_empty_"));
        ASSERT_EQ(SoundModuleInit(), 0);
        SOUND_LOAD_PARAMS params;
        SoundLoadParamsInit(&params);
        params.createKind = row.kind;
        EXPECT_EQ(SoundMemLoad(&params, 1, -1, row.null ? nullptr : none, 0, 1, -1, 0, nullptr), -1);
        SoundModuleTerminate();
        const std::string log = folder.ReadLog();
        // The text starts a line of its own, or runs on from the system graph's refusal of the
        // empty stream, which leaves its line open (Windows).
        const bool ownLine = log.find(std::string(":") + row.line) != std::string::npos;
        const bool afterGraph = log.find(std::string("グラフの構築に失敗しました") + row.line) != std::string::npos;
        EXPECT_TRUE(ownLine || afterGraph) << log;
        EXPECT_EQ(log.find("ストリームの読み込みに必要なメモリの確保に失敗しました"), std::string::npos) << log;
        folder.Leave();
    }
    ASSERT_EQ(SoundModuleInit(), 0);
}

// An output that opens with a block size the mixer cannot hold, and whose device thread
// still asks for the mixer lock while it closes, as a render thread finishing a block does.
class UnmixableOutput final : public Platform::AudioOutputService {
public:
    bool Open(uint32_t, Platform::AudioPull, void*, Platform::AudioFormat& format, uint32_t& maxFrames,
              Platform::AudioDeviceInfo& info) override {
        format = Platform::AudioFormat{};
        maxFrames = 0x10000001u;
        info = Platform::AudioDeviceInfo{};
        return true;
    }
    void Close() override {
        ++closes;
        std::thread device([this] {
            TRACED_LOCK& lock = SoundMixerStateGet().lock;
            mixerLockFree = lock.section->TryEnter();
            if (mixerLockFree) lock.section->Leave();
        });
        device.join();
    }
    bool PlayedClock(uint64_t&, uint64_t&) override { return false; }
    bool DefaultDeviceChangedTake() override { return false; }

    int closes = 0;
    bool mixerLockFree = false;
};

TEST_F(SoundHandle, MixBufferFailureClosesTheOutputOutsideTheMixerLock) {
    SoundModuleTerminate();
    UnmixableOutput output;
    Platform::Services services = Platform::Installed();
    services.audio = &output;
    Platform::Install(services);
    EXPECT_EQ(SoundModuleInit(), -1);
    services.audio = &platform_.audio;
    Platform::Install(services);
    EXPECT_EQ(output.closes, 1);
    EXPECT_TRUE(output.mixerLockFree);
    EXPECT_FALSE(SoundIsReady());
    ASSERT_EQ(SoundModuleInit(), 0);
}

TEST_F(SoundHandle, SettingsAndUnits) {
    struct VolumeCase {
        int volume, curve;
        int32_t value;
    };
    for (const VolumeCase& c : {VolumeCase{255, 0, 0},
                                {128, 0, -1496},
                                {1, 0, -10000},
                                {128, 1, -299},
                                {0, 0, -10000},
                                {-5, 0, -10000},
                                {300, 0, 352}}) {
        EXPECT_EQ(SoundVolumeFromScale(c.volume, c.curve), c.value) << c.volume << " " << c.curve;
    }
    EXPECT_EQ(SoundCreateTypeSet(1), 0);
    EXPECT_EQ(SoundModuleStateGet().load.createKind, 0);
    EXPECT_EQ(SoundCreateTypeSet(2), 0);
    EXPECT_EQ(SoundCreateTypeSet(4), -1);
    EXPECT_EQ(SoundCreateTypeSet(unsigned(-1)), -1);
    EXPECT_EQ(SoundModuleStateGet().load.createKind, 2);
    EXPECT_EQ(SoundMsToSamples(44100, 1000), 44100);
    EXPECT_EQ(SoundSamplesToMs(44100, 22049), 499);
    EXPECT_EQ(SoundMsToSamples(48000, INT64_C(1) << 50), (INT64_C(1) << 50) * 48);
}

TEST_F(SoundHandle, VolumePanAndFrequencyReachTheBuffers) {
    const HANDLE_ID h = LoadWave(Wave16(2, 22050, Ramp(100)), 2);
    ASSERT_NE(h, -1);
    SoundVolumeSet(128, h);
    EXPECT_EQ(SoundChannelVolumeGet(0, h), 10000 - 1496);
    SoundVolumeLevelSet(5000, h);
    EXPECT_EQ(SoundChannelVolumeGet(0, h), 5000);
    SoundVolumeLevelSet(0, h);
    EXPECT_EQ(SoundChannelVolumeGet(7, h), 0);
    SoundPanSet(20000, h);
    EXPECT_EQ(SoundPanGet(h), 10000);
    SoundFrequencySet(44100, h);
    EXPECT_EQ(SoundFrequencyGet(h), 44100);
    SoundFrequencySet(-1, h);
    EXPECT_EQ(SoundFrequencyGet(h), 22050);
}

TEST_F(SoundHandle, MemoryLoadPlaysItsPcmOnce) {
    const std::vector<int16_t> ramp = Ramp(100);
    const HANDLE_ID h = LoadWave(Wave16(2, 44100, ramp));
    ASSERT_NE(h, -1);
    EXPECT_EQ(SoundTotalSamplesGet(h), 100);
    EXPECT_EQ(SoundTotalTimeGet(h), 2);
    ASSERT_EQ(SoundPlay(h, kSoundPlayBack, 0), 0);
    EXPECT_EQ(SoundIsPlaying(h), 1);
    std::vector<int16_t> out = Render(110);
    EXPECT_EQ(Frames(out, 0, 100), ramp);
    EXPECT_EQ(Frames(out, 100, 10), std::vector<int16_t>(20, 0));
    EXPECT_EQ(SoundIsPlaying(h), 0);
    SOUND_REC* record = SoundRecGet(h);
    EXPECT_EQ(record->inPlayList, 1);
    SoundPlayListPrune();
    EXPECT_EQ(record->inPlayList, 0);
    // Played again without the restart flag it starts where it stopped: at the end, so from
    // the top; the loop type goes round.
    ASSERT_EQ(SoundPlay(h, kSoundPlayLoop, 0), 0);
    out = Render(150);
    EXPECT_EQ(Frames(out, 0, 100), ramp);
    EXPECT_EQ(Frames(out, 100, 50), Frames(ramp, 0, 50));
}

TEST_F(SoundHandle, BuffersOverlapAndRestartTheOldest) {
    const std::vector<uint8_t> wave = Wave16(2, 44100, Ramp(10));
    // Three copies started two frames apart, now at frames 4, 2 and 0.
    auto threeCopies = [&wave, this] {
        const HANDLE_ID h = LoadWave(wave, 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(SoundPlay(h, kSoundPlayBack, 1), 0);
            if (i < 2) Render(2);
        }
        return h;
    };
    HANDLE_ID h = threeCopies();
    ASSERT_NE(h, -1);
    EXPECT_EQ(Render(1)[0], 5 + 3 + 1);
    // A fourth play finds the oldest copy playing: left alone without the restart flag...
    EXPECT_EQ(SoundPlay(h, kSoundPlayBack, 0), 0);
    EXPECT_EQ(Render(1)[0], 6 + 4 + 2);
    SoundDeleteAll();
    // ...restarted from the top with it.
    h = threeCopies();
    Render(1);
    EXPECT_EQ(SoundPlay(h, kSoundPlayBack, 1), 0);
    EXPECT_EQ(Render(1)[0], 1 + 4 + 2);
    // Without the flag a copy starts where the previous one stands.
    SoundDeleteAll();
    h = LoadWave(wave, 2);
    SoundPlay(h, kSoundPlayBack, 1);
    Render(3);
    SoundPlay(h, kSoundPlayBack, 0);
    EXPECT_EQ(Render(1)[0], 4 + 4);
}

TEST_F(SoundHandle, StopResumesAndTheRestartFlagRewinds) {
    const std::vector<int16_t> ramp = Ramp(20);
    const HANDLE_ID h = LoadWave(Wave16(2, 44100, ramp));
    SoundPlay(h, kSoundPlayBack, 0);
    Render(5);
    EXPECT_EQ(SoundPlay(h, kSoundPlayBack, 0), 0);  // plays on, untouched
    EXPECT_EQ(Render(1)[0], 6);
    SoundStop(h, 0);
    EXPECT_EQ(SoundIsPlaying(h), 0);
    EXPECT_EQ(Render(1)[0], 0);
    SoundPlay(h, kSoundPlayBack, 0);
    EXPECT_EQ(Render(1)[0], 7);
    SoundPlay(h, kSoundPlayBack, 1);
    EXPECT_EQ(Render(1)[0], 1);
    // A finishing stop lets a loop end its pass.
    SoundPlay(h, kSoundPlayLoop, 1);
    Render(15);
    SoundStop(h, 1);
    EXPECT_EQ(SoundIsPlaying(h), 1);
    const std::vector<int16_t> out = Render(10);
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[2 * 5], 0);
    EXPECT_EQ(SoundIsPlaying(h), 0);
}

TEST_F(SoundHandle, PauseAllHoldsAndResumes) {
    const HANDLE_ID looping = LoadWave(Wave16(2, 44100, Ramp(8)));
    const HANDLE_ID stopped = LoadWave(Wave16(2, 44100, Ramp(8)));
    SoundPlay(looping, kSoundPlayLoop, 0);
    SoundPlay(stopped, kSoundPlayBack, 0);
    SoundStop(stopped, 0);
    Render(3);
    ASSERT_EQ(SoundPauseAll(1), 0);
    EXPECT_EQ(Render(2), std::vector<int16_t>(4, 0));
    EXPECT_EQ(SoundIsPlaying(looping), 1);
    EXPECT_EQ(SoundIsPlaying(stopped), 0);
    SoundPlayListPrune();
    EXPECT_EQ(SoundRecGet(looping)->inPlayList, 1);
    ASSERT_EQ(SoundPauseAll(0), 0);
    EXPECT_EQ(Render(1)[0], 4);
    EXPECT_EQ(SoundIsPlaying(stopped), 0);
}

TEST_F(SoundHandle, DuplicateSharesTheData) {
    const std::vector<int16_t> ramp = Ramp(10);
    const HANDLE_ID h = LoadWave(Wave16(2, 44100, ramp));
    const HANDLE_ID copy = SoundDuplicate(h, 20);
    ASSERT_NE(copy, -1);
    EXPECT_EQ(SoundRecGet(copy)->bufferCount, 10);
    EXPECT_EQ(*SoundRecGet(copy)->dataUseCount, 2);
    HandleDelete(h, 0, 0);
    SoundPlay(copy, kSoundPlayBack, 0);
    EXPECT_EQ(Frames(Render(10), 0, 10), ramp);
    SoundCreateTypeSet(2);
    const HANDLE_ID stream = LoadWave(Wave16(2, 44100, ramp));
    ASSERT_NE(stream, -1);
    EXPECT_EQ(SoundRecGet(stream)->isStream, 1);
    EXPECT_EQ(SoundDuplicate(stream, 1), -1);
}

TEST_F(SoundHandle, BadHandlesAreRefused) {
    const HANDLE_ID h = LoadWave(Wave16(2, 44100, Ramp(4)));
    HandleDelete(h, 0, 0);
    for (HANDLE_ID bad : {HANDLE_ID(-1), h, HandleMake(kHandleTypeSoftSound, 0, 0), HandleMake(kHandleTypeSound, 5, 40000)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(SoundPlay(bad, kSoundPlayBack, 0), -1);
        EXPECT_EQ(SoundStop(bad, 0), -1);
        EXPECT_EQ(SoundIsPlaying(bad), -1);
        EXPECT_EQ(SoundVolumeSet(255, bad), -1);
        EXPECT_EQ(SoundTotalSamplesGet(bad), -1);
        EXPECT_EQ(SoundLoopSamplePosSet(0, bad), -1);
    }
    const std::vector<uint8_t> junk(100, 7);
    EXPECT_EQ(SoundLoadFromMemory(junk.data(), int(junk.size()), 1, -1), -1);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeSound].count, 0);
}

TEST_F(SoundHandle, DeleteAllKeepsKeptHandles) {
    const HANDLE_ID plain = LoadWave(Wave16(2, 44100, Ramp(4)));
    const HANDLE_ID kept = LoadWave(Wave16(2, 44100, Ramp(4)));
    SoundRecGet(kept)->keep = 1;
    SoundPlay(plain, kSoundPlayLoop, 0);
    ASSERT_EQ(SoundDeleteAll(), 0);
    EXPECT_EQ(SoundRecGet(plain), nullptr);
    EXPECT_NE(SoundRecGet(kept), nullptr);
    EXPECT_EQ(Render(1), std::vector<int16_t>(2, 0));
}

// A stream of a mono ramp long enough to need several refills.
std::vector<int16_t> LongRamp(int frames) {
    std::vector<int16_t> out;
    for (int i = 0; i < frames; ++i) out.push_back(int16_t(i % 30000 + 1));
    return out;
}

std::vector<int16_t> LeftOf(const std::vector<int16_t>& stereo) {
    std::vector<int16_t> out;
    for (size_t i = 0; i < stereo.size(); i += 2) out.push_back(stereo[i]);
    return out;
}

TEST_F(SoundHandle, StreamPlaysThroughRefillsAndPlaysOut) {
    SoundCreateTypeSet(2);
    const std::vector<int16_t> data = LongRamp(44100 * 2 + 123);
    const HANDLE_ID h = LoadWave(Wave16(1, 44100, data));
    ASSERT_NE(h, -1);
    SOUND_REC* record = SoundRecGet(h);
    ASSERT_EQ(record->isStream, 1);
    EXPECT_EQ(record->stream.bufferSize, 88200);
    EXPECT_EQ(record->stream.writePosition, 66150);  // the first fill: 0.75 s
    EXPECT_EQ(SoundTotalSamplesGet(h), int64_t(data.size()));
    ASSERT_EQ(SoundPlay(h, kSoundPlayBack, 0), 0);
    const std::vector<int16_t> out = LeftOf(RenderWithRefills(uint32_t(data.size()) + 22050));
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + long(data.size())), data);
    EXPECT_EQ(std::vector<int16_t>(out.begin() + long(data.size()), out.end()), std::vector<int16_t>(22050, 0));
    RenderWithRefills(44100);
    EXPECT_EQ(SoundIsPlaying(h), 0);
    // Played out, it rewound: the next play starts at the top.
    SoundPlay(h, kSoundPlayBack, 0);
    EXPECT_EQ(LeftOf(RenderWithRefills(10)), Frames(data, 0, 10, 1));
}

TEST_F(SoundHandle, StreamResumesAfterAnUnderrunWithoutOldSound) {
    SoundCreateTypeSet(2);
    const std::vector<int16_t> data = LongRamp(44100 * 3);
    const HANDLE_ID h = LoadWave(Wave16(1, 44100, data));
    ASSERT_EQ(SoundRecGet(h)->stream.writePosition, 66150);
    SoundPlay(h, kSoundPlayBack, 0);
    // No refill for 0.9 s: playback runs past the 0.75 s written at the start. The stream
    // goes on with its next data at once, not with what the ring held before.
    Render(39690);
    EXPECT_EQ(LeftOf(RenderWithRefills(22050)), Frames(data, 33075, 22050, 1));
}

TEST_F(SoundHandle, StreamResumesMovesAndCountsItsPosition) {
    SoundCreateTypeSet(2);
    const std::vector<int16_t> data = LongRamp(44100 * 3);
    const HANDLE_ID h = LoadWave(Wave16(1, 44100, data));
    SoundPlay(h, kSoundPlayBack, 0);
    RenderWithRefills(30000);
    EXPECT_EQ(SoundCurrentPositionGet(h), 60000);
    SoundStop(h, 0);
    EXPECT_EQ(SoundPlay(h, kSoundPlayBack, 0), 0);
    EXPECT_EQ(SoundPlay(h, kSoundPlayBack, 0), -1);  // already playing
    EXPECT_EQ(LeftOf(RenderWithRefills(5)), Frames(data, 30000, 5, 1));
    ASSERT_EQ(SoundCurrentPositionSet(2 * 100000, h), 0);
    EXPECT_EQ(SoundIsPlaying(h), 1);
    EXPECT_EQ(LeftOf(RenderWithRefills(5)), Frames(data, 100000, 5, 1));
    EXPECT_EQ(SoundCurrentTimeGet(h), 2267);
    EXPECT_EQ(SoundCurrentPositionSet(2 * 200000, h), -1);
    EXPECT_EQ(LeftOf(RenderWithRefills(5)), Frames(data, 100005, 5, 1));
    SoundPlay(h, kSoundPlayBack, 1);
    EXPECT_EQ(LeftOf(RenderWithRefills(5)), Frames(data, 0, 5, 1));
}

// A sound stopped while the pause of an inactive window holds it stays stopped when the window
// comes back, a stream as a normal handle; one only held plays on from where it stood.
TEST_F(SoundHandle, AStopDuringThePauseOutlastsTheResume) {
    const std::vector<int16_t> data = LongRamp(44100 * 2);
    for (const int kind : {0, 2}) {
        for (const bool stop : {true, false}) {
            SCOPED_TRACE(std::to_string(kind) + (stop ? " stopped" : " held"));
            SoundCreateTypeSet(unsigned(kind));
            const HANDLE_ID h = LoadWave(Wave16(1, 44100, data));
            ASSERT_NE(h, -1);
            ASSERT_EQ(SoundRecGet(h)->isStream, kind == 0 ? 0 : 1);
            ASSERT_EQ(SoundPlay(h, kSoundPlayLoop, 0), 0);
            RenderWithRefills(1000);
            ASSERT_EQ(SoundPauseAll(1), 0);
            if (stop) {
                ASSERT_EQ(SoundStop(h, 0), 0);
                EXPECT_EQ(SoundIsPlaying(h), 0);
            }
            ASSERT_EQ(SoundPauseAll(0), 0);
            EXPECT_EQ(SoundIsPlaying(h), stop ? 0 : 1);
            EXPECT_EQ(LeftOf(RenderWithRefills(5)), stop ? std::vector<int16_t>(5, 0) : Frames(data, 1000, 5, 1));
            HandleDelete(h, 0, 0);
        }
    }
}

TEST_F(SoundHandle, StreamLoopsBetweenLoopPoints) {
    SoundCreateTypeSet(2);
    const std::vector<int16_t> data = LongRamp(44100 * 2);
    const HANDLE_ID h = LoadWave(Wave16(1, 44100, data));
    ASSERT_EQ(SoundLoopSamplesApply(44100, 66150, h, 0), 0);
    SoundPlay(h, kSoundPlayBack, 0);
    const std::vector<int16_t> out = LeftOf(RenderWithRefills(66150 + 22050 + 1000));
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 66150), Frames(data, 0, 66150, 1));
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 66150, out.begin() + 88200), Frames(data, 44100, 22050, 1));
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 88200, out.end()), Frames(data, 44100, 1000, 1));
    // Past the jump the position counts from the loop start.
    EXPECT_EQ(SoundCurrentPositionGet(h), 2 * (44100 + 1000));
    EXPECT_EQ(SoundLoopSamplePosSet(88200, h), -1);
    EXPECT_EQ(SoundLoopSamplePosSet(-1, h), 0);
}

// A stream moved to or past its loop end writes its jump back at the very start of its first
// fill, where playback stands: playback passes it at once and loops on without a gap, its
// position counted from the loop start. A move before the loop end plays on to it.
TEST_F(SoundHandle, StreamMovedPastItsLoopEndLoopsFromItsStart) {
    SoundCreateTypeSet(2);
    const std::vector<int16_t> data = LongRamp(44100 * 3);
    const int start = 10000, end = 40000, frames = 3 * (end - start) + 100;
    struct Case {
        int64_t to;  // the frame the stream is moved to
        int from;    // the frame playback starts at
    };
    for (const Case& c : {Case{88200, start}, Case{end, start}, Case{22050, 22050}}) {
        SCOPED_TRACE(c.to);
        const HANDLE_ID h = LoadWave(Wave16(1, 44100, data));
        ASSERT_NE(h, -1);
        ASSERT_EQ(SoundLoopSamplesApply(start, end, h, 0), 0);
        ASSERT_EQ(SoundCurrentPositionSet(2 * c.to, h), 0);
        ASSERT_EQ(SoundPlay(h, kSoundPlayLoop, 0), 0);
        const std::vector<int16_t> out = LeftOf(RenderWithRefills(uint32_t(frames)));
        std::vector<int16_t> want;
        int at = c.from;
        for (int i = 0; i < frames; ++i) {
            want.push_back(data[size_t(at)]);
            if (++at == end) at = start;
        }
        size_t same = 0;
        while (same < out.size() && out[same] == want[same]) ++same;
        EXPECT_EQ(same, out.size()) << "the first frame that differs";
        EXPECT_EQ(SoundCurrentPositionGet(h), 2 * int64_t(at));
        HandleDelete(h, 0, 0);
    }
}

TEST_F(SoundHandle, LoopPointsTurnANormalHandleIntoAStream) {
    const std::vector<int16_t> data = LongRamp(44100);
    const HANDLE_ID h = LoadWave(Wave16(1, 44100, data));
    SoundVolumeLevelSet(10000, h);
    SoundPlay(h, kSoundPlayBack, 0);
    Render(1000);
    ASSERT_EQ(SoundLoopSamplePosSet(100, h), 0);
    SOUND_REC* record = SoundRecGet(h);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->isStream, 1);
    EXPECT_EQ(SoundIsPlaying(h), 0);
    SoundPlay(h, kSoundPlayBack, 0);
    EXPECT_EQ(LeftOf(RenderWithRefills(5)), Frames(data, 1000, 5, 1));
}

TEST_F(SoundHandle, DataLoopsMakeStreams) {
    const std::vector<int16_t> data = LongRamp(4410);
    std::vector<uint8_t> smpl(60);
    const uint32_t start = 1000, end = 2000;
    std::memcpy(smpl.data() + 44, &start, 4);
    std::memcpy(smpl.data() + 48, &end, 4);
    const HANDLE_ID h = LoadWave(WaveOfChunks({{"fmt ", FmtBody(1, 1, 44100, 16)}, {"data", Samples16(data)}, {"smpl", smpl}}));
    ASSERT_NE(h, -1);
    SOUND_REC* record = SoundRecGet(h);
    EXPECT_EQ(record->isStream, 1);
    EXPECT_EQ(record->stream.entries[0].loopStart, 1000);
    EXPECT_EQ(record->stream.entries[0].loopEnd, 2000);
    SoundPlay(h, kSoundPlayBack, 0);
    const std::vector<int16_t> out = LeftOf(RenderWithRefills(3000));
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 2000, out.end()), Frames(data, 1000, 1000, 1));
}

class SoundFiles : public SoundFixture {
protected:
    void SetUp() override {
        SoundFixture::SetUp();
        root_ = TestSupport::MakeTempFolder("sound_files_");
        ASSERT_FALSE(root_.empty());
    }
    void TearDown() override {
        SoundFixture::TearDown();
        TestSupport::RemoveTree(root_);
    }
    std::u16string Wide(const std::string& name) const {
        const std::string path = root_ + "/" + name;
        std::u16string out(path.size() + 1, u'\0');
        ConvertString(path.c_str(), -1, CP_UTF8, out.data(), int(out.size() * 2), CP_UTF16LE);
        out.resize(std::char_traits<char16_t>::length(out.c_str()));
        return out;
    }
    void Write(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(TestSupport::WriteWholeFile(root_ + "/" + name, bytes));
    }
    std::string root_;
};

TEST_F(SoundFiles, LoopSideFiles) {
    struct Case {
        const char* name;
        std::string text;
        int start, end;  // end 0: refused
    };
    const Case cases[] = {
        {"length", "LOOPSTART=1000\r\nLOOPLENGTH=500", 1000, 1500},
        {"end", "LOOPSTART = 20 ;\nLOOPEND=  90", 20, 90},
        {"end not above start", "LOOPSTART=100\nLOOPEND=50", 0, 0},
        {"start only", "LOOPSTART=100", 0, 0},
        {"two bytes", "LO", 0, 0},
        {"other word", "LOOPBEGIN=1\nLOOPEND=5", 0, 0},
        {"utf-8", "\xEF\xBB\xBFLOOPSTART=7 LOOPEND=9", 7, 9},
        {"utf-16", std::string("\xFF\xFEL\0O\0O\0P\0S\0T\0A\0R\0T\0=\0" "3\0 \0L\0O\0O\0P\0E\0N\0D\0=\0" "8\0", 44), 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("music_loop.txt", c.text);
        int start = -1, end = -1;
        EXPECT_EQ(SoundLoopTextParse(Wide("music.ogg").c_str(), &start, &end), c.end ? 0 : -1);
        if (c.end) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(end, c.end);
        }
        // The same bytes read from memory give the same answer.
        int memStart = -1, memEnd = -1;
        EXPECT_EQ(SoundLoopTextRead(c.text.data(), c.text.size(), &memStart, &memEnd), c.end ? 0 : -1);
        EXPECT_EQ(memStart, c.end ? c.start : -1);
        EXPECT_EQ(memEnd, c.end ? c.end : -1);
    }
    char16_t name[64];
    ASSERT_EQ(SoundLoopTextNameMake(u"music.old/track", name, 64), 0);
    EXPECT_EQ(std::u16string(name), u"music.old/track_loop.txt");
    ASSERT_EQ(SoundLoopTextNameMake(u"a\\b.c.ogg", name, 64), 0);
    EXPECT_EQ(std::u16string(name), u"a\\b.c_loop.txt");
    EXPECT_EQ(SoundLoopTextNameMake(u"abc.ogg", name, 8), -1);
}

TEST_F(SoundFiles, BgmLoadsStreamAndKeepsTheCreateKind) {
    const std::vector<uint8_t> wave = Wave16(1, 44100, LongRamp(4410));
    Write("a.WAV", std::string(wave.begin(), wave.end()));
    Write("b.snd", std::string(wave.begin(), wave.end()));
    Write("b_loop.txt", "LOOPSTART=10\nLOOPEND=20");
    SoundCreateTypeSet(0);
    const HANDLE_ID a = SoundBgmLoad(Wide("a.WAV").c_str());
    ASSERT_NE(a, -1);
    EXPECT_EQ(SoundRecGet(a)->stream.entries[0].kind, 3);
    EXPECT_EQ(SoundRecGet(a)->stream.bufferSize, 44100 * 2 * 13);
    const HANDLE_ID b = SoundBgmLoad(Wide("b.snd").c_str());
    ASSERT_NE(b, -1);
    EXPECT_EQ(SoundRecGet(b)->stream.entries[0].kind, 2);
    EXPECT_EQ(SoundRecGet(b)->stream.entries[0].loopEnd, 20);
    EXPECT_EQ(SoundModuleStateGet().load.createKind, 0);
    EXPECT_EQ(SoundBgmLoad(Wide("missing.ogg").c_str()), -1);
    EXPECT_EQ(SoundBgmLoad(u"a"), -1);
    // A file stream plays the same samples.
    SoundPlay(a, kSoundPlayBack, 0);
    EXPECT_EQ(LeftOf(RenderWithRefills(100)), Frames(LongRamp(100), 0, 100, 1));
}

// A narrow path longer than the stack's buffer takes the layer's memory and loads as any
// other; without that memory nothing loads.
TEST_F(SoundFiles, ANarrowPathPastTheStackBufferLoads) {
    // 258 characters in all: 518 bytes of UTF-16 with the terminator, past a 512-byte buffer
    // and still within the system's usual path limit.
    TestSupport::LayerFolder folder;  // narrow texts in UTF-8; the heap's reports in a log of their own
    ASSERT_TRUE(folder.Enter("sound_narrow_"));
    ASSERT_LT(root_.size(), 200u);
    const std::string name = std::string(258 - (root_.size() + 1) - 4, 'n') + ".wav";
    const std::string path = root_ + "/" + name;
    ASSERT_EQ(path.size(), 258u);
    const std::vector<uint8_t> wave = Wave16(1, 44100, LongRamp(4410));
    Write(name, std::string(wave.begin(), wave.end()));
    const HANDLE_ID h = SoundBgmLoadNarrow(path.c_str());
    ASSERT_NE(h, -1);
    EXPECT_EQ(SoundRecGet(h)->stream.entries[0].kind, 3);
    SoundPlay(h, kSoundPlayBack, 0);
    EXPECT_EQ(LeftOf(RenderWithRefills(100)), Frames(LongRamp(100), 0, 100, 1));
    SoundDeleteAll();

    HANDLE_ID refused;
    {
        TestSupport::LayerHeapFilled full;
        refused = SoundBgmLoadNarrow(path.c_str());
    }
    EXPECT_EQ(refused, -1);
    // The load stops at the path, before a sound handle is asked for.
    const std::string log = folder.ReadLog();
    EXPECT_EQ(log.find("ハンドルのデータを格納するメモリ領域の確保に失敗しました"), std::string::npos);
    EXPECT_NE(SoundBgmLoadNarrow(path.c_str()), -1) << "with the memory back";
    SoundDeleteAll();
    folder.Leave();
}

TEST_F(SoundHandle, UnionStreamsShareOneBuffer) {
    SoundCreateTypeSet(2);
    const std::vector<int16_t> first = LongRamp(4410);
    const std::vector<uint8_t> a = Wave16(1, 44100, first), b = Wave16(1, 44100, std::vector<int16_t>(4410, 7));
    const HANDLE_ID owner = SoundLoadFromMemory(a.data(), int(a.size()), 1, -1);
    const HANDLE_ID user = SoundLoadFromMemory(b.data(), int(b.size()), 1, owner);
    ASSERT_NE(owner, -1);
    ASSERT_NE(user, -1);
    EXPECT_EQ(SoundRecGet(user)->stream.unionHandle, owner);
    EXPECT_EQ(SoundRecGet(owner)->stream.unionUsers, 1);
    EXPECT_FALSE(SoundRecGet(user)->buffers[0].valid);
    SoundPlay(owner, kSoundPlayBack, 0);
    EXPECT_EQ(LeftOf(RenderWithRefills(3)), Frames(first, 0, 3, 1));
    SoundPlay(user, kSoundPlayBack, 1);
    EXPECT_EQ(SoundIsPlaying(owner), 0);
    EXPECT_EQ(SoundIsPlaying(user), 1);
    EXPECT_EQ(LeftOf(RenderWithRefills(3)), std::vector<int16_t>(3, 7));
    // The owner outlives its deletion while its buffer has a user.
    HandleDelete(owner, 0, 0);
    EXPECT_NE(SoundRecGet(owner), nullptr);
    HandleDelete(user, 0, 0);
    EXPECT_EQ(SoundRecGet(owner), nullptr);
    EXPECT_EQ(g_HandleManageArray[kHandleTypeSound].count, 0);
}

TEST_F(SoundHandle, LongSoundsLoadAsStreams) {
    for (int seconds : {180, 181}) {
        SCOPED_TRACE(seconds);
        const std::vector<uint8_t> wave =
            WaveOfChunks({{"fmt ", FmtBody(1, 1, 8000, 8)}, {"data", std::vector<uint8_t>(size_t(8000) * seconds, 128)}});
        const HANDLE_ID h = LoadWave(wave);
        ASSERT_NE(h, -1);
        EXPECT_EQ(SoundRecGet(h)->isStream, seconds > 180 ? 1 : 0);
        EXPECT_EQ(SoundTotalSamplesGet(h), 8000 * seconds);
    }
}

TEST_F(SoundHandle, FinishingStopEndsALoopingStreamAfterItsPass) {
    SoundCreateTypeSet(2);
    const std::vector<int16_t> data = LongRamp(22050);
    const HANDLE_ID h = LoadWave(Wave16(1, 44100, data));
    SoundPlay(h, kSoundPlayLoop, 0);
    std::vector<int16_t> out = LeftOf(RenderWithRefills(22050 + 11025));
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 22050, out.end()), Frames(data, 0, 11025, 1));
    ASSERT_EQ(SoundStop(h, 1), 0);
    EXPECT_EQ(SoundIsPlaying(h), 1);
    // The pass being decoded ends the stream: the refill had already gone round into the
    // next pass, which plays whole.
    out = LeftOf(RenderWithRefills(66150));
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 11025), Frames(data, 11025, 11025, 1));
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 11025, out.begin() + 33075), data);
    EXPECT_EQ(std::vector<int16_t>(out.begin() + 33075, out.end()), std::vector<int16_t>(66150 - 33075, 0));
    EXPECT_EQ(SoundIsPlaying(h), 0);
}

TEST_F(SoundFiles, FileStreamRefillOfAWideFormatDoesNotWrap) {
    // 96 kHz stereo in 32-bit samples: 768,000 bytes a second, where the refill's top-up of
    // nearly twelve seconds (6016/512 s x 768,000) passes 2^32 as a product.
    constexpr uint32_t kRate = 96000;
    constexpr int kFrames = 14 * int(kRate);
    std::vector<uint8_t> data(size_t(kFrames) * 8);
    for (int i = 0; i < kFrames; ++i) {
        const uint32_t sample = uint32_t(i % 20000 + 1) << 16;
        std::memcpy(&data[size_t(i) * 8], &sample, 4);
        std::memcpy(&data[size_t(i) * 8 + 4], &sample, 4);
    }
    const std::vector<uint8_t> wave = WaveOfChunks({{"fmt ", FmtBody(1, 2, kRate, 32)}, {"data", data}});
    Write("wide.wav", std::string(wave.begin(), wave.end()));
    const HANDLE_ID h = SoundBgmLoad(Wide("wide.wav").c_str());
    ASSERT_NE(h, -1);
    SOUND_STREAM_STATE& st = SoundRecGet(h)->stream;
    ASSERT_EQ(st.bufferSize, 768000 * 13);
    ASSERT_EQ(st.writePosition, 9792000);  // 12.75 s
    SoundPlay(h, kSoundPlayBack, 0);
    Render(551250);  // 12.5 s of output, no refill meanwhile
    ASSERT_EQ(SoundPeriodicProcess(), 0);
    // The rest of the data (1.25 s) and one block of silence, around the ring.
    EXPECT_EQ(st.writePosition, 9792000 + 960000 + 96000 - 768000 * 13);
    EXPECT_EQ(st.playingOut, 1);
}

}  // namespace sound_handle_test_cases

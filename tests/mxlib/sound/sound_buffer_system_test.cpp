// Sound buffers outside self-mixing: every buffer is one of the output's system mixer, the
// layer's volume and pan mapped onto the system's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mxlib/core/window_state.h"
#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_buffer.h"
#include "mxlib/sound/sound_fixture.h"
#include "mxlib/sound/sound_output.h"
#include "platform/headless.h"
#include "support/layer_folder.h"
#include "support/log_lines.h"

namespace sound_buffer_system_test_cases {

using namespace MxLib;

// Each line is found in the log after the one before it.
void ExpectLogLinesInOrder(const std::string& log, const std::vector<std::string>& lines) {
    // Search position in the log; each expected line is looked for only from here on, so the lines
    // must appear in the given order.
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "in order: " << line << "\n" << log;
        // On a match the search moves past the matched text, so two equal expected lines need two
        // occurrences. On a miss the position stays put, so one absent line is reported alone and
        // does not make every later line fail.
        if (found != std::string::npos) at = found + line.size();
    }
}

// Checks SoundWin_BufferLevels against a table. Volume is clamped to the range -10000..0 (-20000
// gives -10000, 500 gives 0), and panFirst is true only for the one- and two-channel rows.
TEST(SoundSystemLevels, MapVolumeAndPanOntoTheSystemScale) {
    struct Row {
        int channels;
        int32_t volume, pan;
        SOUND_SYSTEM_LEVELS want;
    };
    // In the stereo row with volume -10000 and pan 3000, the pan comes back as 0. In the mono row,
    // pan -10000 passes unchanged.
    const Row rows[] = {
        {2, -1000, -2000, {-1000, -2000, true}},  // the left side louder: its level is the volume
        {2, -1000, 2000, {-1000, 2000, true}},
        {2, 0, 0, {0, 0, true}},
        {2, -20000, 0, {-10000, 0, true}},
        {2, 500, 0, {0, 0, true}},
        {1, 0, -10000, {0, -10000, true}},
        {2, -10000, 3000, {-10000, 0, true}},
        {6, 500, 1234, {0, 1234, false}},  // three channels or more: volume clamped, pan as it is
        {6, -20000, -50, {-10000, -50, false}},
        {12, -300, 700, {-300, 700, false}},
    };
    // Each row's inputs are printed with a failure, so a wrong row can be told apart from the
    // others.
    for (const Row& row : rows) {
        const SOUND_SYSTEM_LEVELS got = SoundWin_BufferLevels(row.channels, row.volume, row.pan);
        EXPECT_EQ(got.volume, row.want.volume) << row.channels << " " << row.volume << " " << row.pan;
        EXPECT_EQ(got.pan, row.want.pan) << row.channels << " " << row.volume << " " << row.pan;
        // panFirst follows only the channel count in these rows, so the count alone identifies the
        // failing case.
        EXPECT_EQ(got.panFirst, row.want.panFirst) << row.channels;
    }
}

// A system mixer kept in memory: each buffer records what the layer asks of it.
struct RecordedBuffer final : Platform::SystemSoundBuffer {
    // Every buffer shares one live counter with the mixer that made it: construction adds one and
    // destruction takes one away. The mixer's count therefore equals the buffers not yet
    // destroyed. The data vector starts zero-filled at the requested size, as a fresh system
    // buffer would.
    RecordedBuffer(int* live, uint32_t bytes) : live_(live), data(bytes) { ++*live_; }
    ~RecordedBuffer() override { --*live_; }
    // Emulates a ring buffer's lock, which splits a span that runs past the end. For example, with
    // 400 bytes, offset 300 and size 200: first is 100, part1 is 100 bytes at 300, and part2 is
    // 100 bytes at the start. An offset at or past the end, or a size over the whole buffer, is
    // refused, as is any lock once lockRefused is set.
    bool Lock(uint32_t offset, uint32_t size, void** part1, uint32_t* size1, void** part2, uint32_t* size2) override {
        if (lockRefused || offset >= data.size() || size > data.size()) return false;
        // first is the room from offset to the end; it cannot underflow because offset <
        // data.size() was checked above.
        const uint32_t first = uint32_t(data.size()) - offset;
        *part1 = data.data() + offset;
        *size1 = size < first ? size : first;
        *part2 = size > first ? data.data() : nullptr;
        *size2 = size > first ? size - first : 0;
        return true;
    }
    // Writes went straight into data through the locked pointers, so unlocking has nothing left to
    // copy.
    bool Unlock(void*, uint32_t, void*, uint32_t) override { return true; }
    // Keeps the loop flag, so tests can see whether the layer asked for a looping play.
    bool Play(bool loop) override {
        playing = true;
        looping = loop;
        return true;
    }
    void Stop() override { playing = false; }
    // Answers 1 or 0 only; the -1 seen by tests for buffers without a voice comes from the layer,
    // never from here.
    int IsPlaying() override { return playing ? 1 : 0; }
    // Play and write positions are both the one stored position; a null pointer for either is
    // skipped.
    void PositionGet(uint32_t* play, uint32_t* write) override {
        if (play) *play = position;
        if (write) *write = position;
    }
    // Stores the offset as given; range checks against the buffer end are left to the layer.
    void PositionSet(uint32_t offset) override { position = offset; }
    // Always succeeds, returning the last value set, 0 included.
    bool FrequencyGet(uint32_t& hz) override {
        hz = frequency;
        return true;
    }
    void FrequencySet(uint32_t hz) override { frequency = hz; }
    // calls keeps the order of volume and pan calls, so a test can check which one the layer sends
    // first.
    void VolumeSet(int32_t value) override {
        volume = value;
        calls += "volume ";
    }
    void PanSet(int32_t value) override {
        pan = value;
        calls += "pan ";
    }
    // Hands back the last values set, so any value the layer reads back is what it itself sent.
    bool LevelsGet(int32_t& v, int32_t& p) override {
        v = volume;
        p = pan;
        return true;
    }

    // Not owned: points at the mixer's live counter.
    int* live_;
    std::vector<uint8_t> data;
    uint32_t position = 0, frequency = 0;
    // lockRefused makes every Lock fail; it is copied from the mixer at creation or set by a test.
    bool playing = false, looping = false, lockRefused = false;
    int32_t volume = 0, pan = 0;
    std::string calls;
};

// Opens for no mix of the layer's own, only for the system's.
class SystemMixer final : public Platform::AudioOutputService {
public:
    // Refuses the layer's own mixing output; with this mixer installed, the tests find selfMixing
    // 0 after the module starts.
    bool Open(uint32_t, Platform::AudioPull, void*, Platform::AudioFormat&, uint32_t&,
              Platform::AudioDeviceInfo&) override {
        return false;
    }
    // Clearing open_ makes any later CreateSystemBuffer return null until OpenSystemMixing runs
    // again.
    void Close() override { open_ = false; }
    bool PlayedClock(uint64_t&, uint64_t&) override { return false; }
    bool DefaultDeviceChangedTake() override { return false; }
    bool PlaysInRealTime() const override { return false; }
    // Resets info before naming the output, so no field from an earlier open remains. It marks the
    // mixer open, which buffer creation requires.
    bool OpenSystemMixing(Platform::AudioDeviceInfo& info) override {
        info = Platform::AudioDeviceInfo{};
        info.output = "Recorded mixer";
        open_ = true;
        return true;
    }
    std::unique_ptr<Platform::SystemSoundBuffer> CreateSystemBuffer(const Platform::SystemBufferFormat& format,
                                                                    uint32_t bytes) override {
        // Refusal order: closed, refusing, or no grants left; none of these records anything.
        // granted -1 never reaches 0 because only positive counts go down. With granted 2, the
        // first two buffers are made and the third is refused.
        if (!open_ || refuse || granted == 0) return nullptr;
        if (granted > 0) --granted;
        // One description per buffer made, e.g. "1ch 44100Hz 16bit 88200B/s 44100B" for a beep
        // buffer, so a test can compare formats and sizes as strings.
        made.push_back(std::to_string(format.channels) + "ch " + std::to_string(format.rate) + "Hz " +
                       std::to_string(format.bits) + "bit " + std::to_string(format.bytesPerSec) + "B/s " +
                       std::to_string(bytes) + "B");
        auto buffer = std::make_unique<RecordedBuffer>(&live, bytes);
        // The refusal is fixed at creation: changing locksRefused later leaves existing buffers as
        // they were.
        buffer->lockRefused = locksRefused;
        return buffer;
    }
    // Shared by pointer with every buffer this mixer made; it falls back as the layer destroys
    // them.
    int live = 0;
    bool refuse = false;        // the system refuses every buffer description
    bool locksRefused = false;  // buffers made from now on refuse every lock
    int granted = -1;           // buffers the system still makes (-1 any number)
    std::vector<std::string> made;

private:
    bool open_ = false;
};

class SoundSystemMixing : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from the headless platform's services and replaces only the audio output with the
        // recording mixer before installing them.
        Platform::Services services = platform_.Services();
        services.audio = &mixer_;
        Platform::Install(services);
        // The module's start and end lines go to a folder of the test's own.
        ASSERT_TRUE(folder_.Enter("sound_mixing_"));
        // The conversion module starts before the sound module and is ended after it in TearDown,
        // the reverse order.
        ASSERT_EQ(SoundConvertModuleInit(), 0);
        ASSERT_EQ(SoundModuleInit(), 0);
    }
    void TearDown() override {
        SoundModuleTerminate();
        SoundConvertModuleTerminate();
        folder_.Leave();
    }
    // Valid only while buffer.system was made by this fixture's mixer, which makes every system
    // buffer as a RecordedBuffer.
    static RecordedBuffer& Recorded(SOUND_BUFFER_REC& buffer) { return *static_cast<RecordedBuffer*>(buffer.system); }

    Platform::HeadlessPlatform platform_;
    // Declared after platform_, so it is built from a constructed platform and destroyed before
    // it.
    Platform::HeadlessPlatform::Scope scope_{platform_};
    SystemMixer mixer_;
    TestSupport::LayerFolder folder_;
};

TEST_F(SoundSystemMixing, EveryBufferIsTheSystemsAndCallsReachIt) {
    EXPECT_TRUE(SoundIsReady());
    EXPECT_EQ(SoundOutputStateGet().selfMixing, 0);
    // The buffers already live from the module's start (its beep buffers); later counts are taken
    // relative to this.
    const int beeps = mixer_.live;
    const std::vector<int16_t> samples = SoundTest::Ramp(100);
    // Two channels at 22050 Hz; the last argument gives the record two buffers, as the live count
    // grows by two.
    SOUND_REC* record = SoundTest::LoadWave16(2, 22050, samples, 2);
    ASSERT_NE(record, nullptr);
    SOUND_BUFFER_REC& buffer = record->buffers[0];
    ASSERT_EQ(SoundWin_BufferHasVoice(&buffer), 1);
    EXPECT_EQ(mixer_.live, beeps + 2);
    // With a system buffer the layer keeps no wave of its own, unlike the self-mixing buffer in
    // WithoutASystemBufferCallsFailAndReachNothing.
    EXPECT_EQ(buffer.wave, nullptr);
    // The data reached the system's buffer, and the second buffer made from the first holds
    // it too (the system makes new buffers empty).
    const std::vector<uint8_t> pcm = SoundTest::Samples16(samples);
    // Each sample becomes two bytes in the order Samples16 produces, and the buffer holds exactly
    // those.
    EXPECT_EQ(Recorded(buffer).data, pcm);
    ASSERT_EQ(SoundWin_BufferHasVoice(&record->buffers[1]), 1);
    EXPECT_EQ(Recorded(record->buffers[1]).data, pcm);

    // Volume and pan go through the mapping, the pan first for stereo.
    Recorded(buffer).calls.clear();
    // Each setter sends both levels through the mapping. Setting volume -1000 with pan 0 gives
    // {-1000, 0}; then pan -2000 gives {-1000, -2000}. Stereo has panFirst true, so each sends pan
    // before volume: "pan volume" twice.
    ASSERT_EQ(SoundBufferChannelVolumeSet(&buffer, 0, -1000), 0);
    ASSERT_EQ(SoundBufferPanSet(&buffer, -2000), 0);
    EXPECT_EQ(Recorded(buffer).volume, -1000);
    EXPECT_EQ(Recorded(buffer).pan, -2000);
    EXPECT_EQ(Recorded(buffer).calls, "pan volume pan volume ");

    // Positions are the system's, in bytes; the end is refused before it reaches it.
    ASSERT_EQ(SoundBufferPositionSet(&buffer, 40), 0);
    uint32_t play = 0, write = 0;
    ASSERT_EQ(SoundBufferPositionGet(&buffer, &play, &write), 0);
    EXPECT_EQ(play, 40u);
    // 400 lies past the end of this buffer's data, so the layer answers -1 without calling
    // PositionSet; the stored position stays 40.
    EXPECT_EQ(SoundBufferPositionSet(&buffer, 400), -1);
    EXPECT_EQ(Recorded(buffer).position, 40u);

    // Frequencies pass as given, 0 included; the answer is the system's.
    ASSERT_EQ(SoundBufferFrequencySet(&buffer, 0), 0);
    // A requested 0 is noted by the layer as -1, while the system itself still receives the 0.
    EXPECT_EQ(buffer.setFrequency, -1);
    EXPECT_EQ(Recorded(buffer).frequency, 0u);
    ASSERT_EQ(SoundBufferFrequencySet(&buffer, 11025), 0);
    int32_t hz = 0;
    // The reading comes from the system buffer's FrequencyGet, which returns the 11025 just set.
    ASSERT_EQ(SoundBufferFrequencyGet(&buffer, &hz), 0);
    EXPECT_EQ(hz, 11025);

    // A nonzero second argument asks for a looping play, recorded as looping on the system buffer.
    ASSERT_EQ(SoundBufferPlay(&buffer, 1), 0);
    EXPECT_TRUE(Recorded(buffer).playing);
    EXPECT_TRUE(Recorded(buffer).looping);
    EXPECT_EQ(SoundBufferIsPlaying(&buffer), 1);
    ASSERT_EQ(SoundBufferStop(&buffer, 0), 0);
    EXPECT_EQ(SoundBufferIsPlaying(&buffer), 0);

    // Release destroys the system buffer: the voice is gone, IsPlaying answers -1 for a buffer
    // without one, and the live count drops by one while the record's second buffer lives on.
    ASSERT_EQ(SoundBufferRelease(&buffer), 0);
    EXPECT_EQ(SoundWin_BufferHasVoice(&buffer), 0);
    EXPECT_EQ(SoundBufferIsPlaying(&buffer), -1);
    EXPECT_EQ(mixer_.live, beeps + 1);
}

// A duplicate's buffer that could not be made from the source's (the source refused its
// lock, so the copy failed) is made new and empty, and still gets the sound: the data is
// written into every buffer. A buffer that then refuses the write fails the duplicate, with
// its log line, and leaves no handle.
TEST_F(SoundSystemMixing, DuplicateWritesTheDataIntoBuffersMadeNew) {
    const std::vector<int16_t> samples = SoundTest::Ramp(100);
    const std::vector<uint8_t> pcm = SoundTest::Samples16(samples);
    // A folder of its own, so the log read at the end holds only this test's duplicate lines.
    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("sound_duplicate_"));
    struct Row {
        const char* name;
        bool sourceRefuses, newRefuse;
        // Expected buffer count of the duplicate; with -1 the duplicate must fail and return
        // handle -1.
        int buffers;  // -1: no duplicate
    };
    // A failed duplicate of a later buffer ends the making: the handle keeps one.
    const Row rows[] = {
        {"copied from the source", false, false, 2},
        {"source refuses its lock", true, false, 1},
        {"new buffers refuse their lock", false, true, -1},
    };
    for (const Row& row : rows) {
        // Each row starts from a fresh one-buffer record, so a refusal set in one row cannot reach
        // the next.
        SOUND_REC* record = SoundTest::LoadWave16(2, 22050, samples, 1);
        ASSERT_NE(record, nullptr) << row.name;
        const HANDLE_ID source = record->header.handle;
        // Refuses locks only on the source's existing buffer, so copying out of it fails.
        Recorded(record->buffers[0]).lockRefused = row.sourceRefuses;
        // Applies only to buffers made during the duplicate; it is reset right after, so later
        // loads lock normally.
        mixer_.locksRefused = row.newRefuse;
        const int live = mixer_.live;
        // Asks for two buffers. In the rows with a result, the bufferCount check shows how many
        // the duplicate kept: 2 when copied from the source, 1 when the source refused its lock.
        const HANDLE_ID copy = SoundDuplicate(source, 2);
        mixer_.locksRefused = false;
        if (row.buffers < 0) {
            EXPECT_EQ(copy, -1) << row.name;
            // An equal live count means every buffer the failed duplicate made was destroyed.
            EXPECT_EQ(mixer_.live, live) << row.name;
            // The source's data use count is back to 1, so the failed duplicate left no share of
            // it.
            EXPECT_EQ(*SoundRecGet(source)->dataUseCount, 1) << row.name;
            HandleDelete(source, 0, 0);
            continue;
        }
        ASSERT_NE(copy, -1) << row.name;
        SOUND_REC* duplicate = SoundRecGet(copy);
        ASSERT_EQ(duplicate->bufferCount, row.buffers) << row.name;
        for (int i = 0; i < row.buffers; ++i)
            EXPECT_EQ(Recorded(duplicate->buffers[i]).data, pcm) << row.name << " " << i;
        HandleDelete(copy, 0, 0);
        HandleDelete(source, 0, 0);
    }
    const std::string log = folder.ReadLog();
    // Written by the row whose new buffers refused the write.
    EXPECT_NE(log.find("サウンドデータの転送に失敗しました_1"), std::string::npos) << log;
}

// A finishing stop on the system's mixer: a looping buffer is started again without its loop
// from where it stands, so it ends after the current pass; a stopped one stays stopped.
TEST_F(SoundSystemMixing, FinishingStopLetsALoopingBufferEndItsPass) {
    const std::vector<int16_t> samples = SoundTest::Ramp(100);
    SOUND_REC* record = SoundTest::LoadWave16(2, 22050, samples, 2);
    ASSERT_NE(record, nullptr);
    const HANDLE_ID handle = record->header.handle;
    // Starts a looping play; currentBuffer then names which of the record's two buffers is
    // sounding.
    ASSERT_EQ(SoundPlay(handle, kSoundPlayLoop, 1), 0);
    RecordedBuffer& playing = Recorded(record->buffers[record->currentBuffer]);
    RecordedBuffer& idle = Recorded(record->buffers[record->currentBuffer == 0 ? 1 : 0]);
    ASSERT_TRUE(playing.playing && playing.looping);
    // Stands for a buffer partway through its pass; the finishing stop must keep this position.
    playing.position = 120;
    // A second argument of 1 asks for a finishing stop: the buffer keeps playing from 120 with its
    // loop off, and the idle buffer is not started.
    ASSERT_EQ(SoundStop(handle, 1), 0);
    EXPECT_TRUE(playing.playing);
    EXPECT_FALSE(playing.looping);
    EXPECT_EQ(playing.position, 120u);
    EXPECT_FALSE(idle.playing);
    // The handle counts as playing until the pass ends.
    EXPECT_EQ(SoundIsPlaying(handle), 1);
    // A second argument of 0 stops at once, and the handle is no longer playing.
    ASSERT_EQ(SoundStop(handle, 0), 0);
    EXPECT_EQ(SoundIsPlaying(handle), 0);
}

// On the system's mixer a playing handle stays in the play list, so that losing the window's
// activation still holds it and regaining it resumes it; once stopped it leaves at the prune.
TEST_F(SoundSystemMixing, PlayingHandlesStayListedAndPauseWithTheWindow) {
    const std::vector<int16_t> samples = SoundTest::Ramp(100);
    SOUND_REC* record = SoundTest::LoadWave16(2, 22050, samples, 1);
    ASSERT_NE(record, nullptr);
    const HANDLE_ID handle = record->header.handle;
    RecordedBuffer& buffer = Recorded(record->buffers[0]);
    ASSERT_EQ(SoundPlay(handle, kSoundPlayLoop, 1), 0);
    // A playing handle survives the prune.
    ASSERT_EQ(SoundPlayListPrune(), 0);
    EXPECT_EQ(record->inPlayList, 1);
    // Pausing stops the system buffer but keeps the handle reported as playing, and a prune during
    // the pause keeps it listed.
    ASSERT_EQ(SoundPauseAll(1), 0);
    EXPECT_FALSE(buffer.playing);
    EXPECT_EQ(SoundIsPlaying(handle), 1);
    ASSERT_EQ(SoundPlayListPrune(), 0);
    EXPECT_EQ(record->inPlayList, 1);
    // Resuming plays the buffer again with its loop, which shows the loop flag was kept across the
    // pause.
    ASSERT_EQ(SoundPauseAll(0), 0);
    EXPECT_TRUE(buffer.playing && buffer.looping);
    ASSERT_EQ(SoundStop(handle, 0), 0);
    // Only once stopped does a prune take the handle off the list.
    ASSERT_EQ(SoundPlayListPrune(), 0);
    EXPECT_EQ(record->inPlayList, 0);
}

// The start makes three silent buffers of half a second of 16-bit mono at 44100 Hz, which
// live until the end; a system that cannot make them fails the start, with the log line,
// and leaves no buffer and no output behind.
TEST_F(SoundSystemMixing, ThreeBeepBuffersLiveFromStartToEnd) {
    // Mono 16-bit at 44100 Hz is 44100 × 2 = 88200 bytes a second; half a second is 44100 bytes.
    const std::vector<std::string> beeps(3, "1ch 44100Hz 16bit 88200B/s 44100B");
    EXPECT_EQ(mixer_.made, beeps);
    EXPECT_EQ(mixer_.live, 3);
    for (SOUND_BUFFER_REC& beep : SoundModuleStateGet().beepBuffers) {
        EXPECT_EQ(beep.valid, 1);
        EXPECT_EQ(SoundBufferIsPlaying(&beep), 0);
    }
    // Ending the module destroys all three beep buffers (live count 0) and marks each invalid.
    SoundModuleTerminate();
    EXPECT_EQ(mixer_.live, 0);
    for (const SOUND_BUFFER_REC& beep : SoundModuleStateGet().beepBuffers) EXPECT_EQ(beep.valid, 0);

    TestSupport::LayerFolder folder;
    ASSERT_TRUE(folder.Enter("sound_beep_"));
    // With granted 0 the first beep buffer is refused. With granted 2 the third is refused after
    // two were made, and live 0 shows those two were released too.
    for (const int granted : {0, 2}) {
        mixer_.granted = granted;
        EXPECT_EQ(SoundModuleInit(), -1) << granted;
        EXPECT_FALSE(SoundIsReady()) << granted;
        EXPECT_EQ(mixer_.live, 0) << granted;
        EXPECT_EQ(SoundModuleStateGet().initialised, 0) << granted;
    }
    const std::string log = folder.ReadLog();
    EXPECT_NE(log.find("BEEP音用のサウンドバッファの作成に失敗しました"), std::string::npos) << log;
    // Unlimited grants again, so the module starts for real and TearDown has a started module to
    // end.
    mixer_.granted = -1;
    ASSERT_EQ(SoundModuleInit(), 0);
    EXPECT_EQ(mixer_.live, 3);
}

// A buffer the system refused is never made; one without a system buffer (made while the
// layer mixed itself, before a failed restart of its output) fails every call and reaches
// nothing, and its release still frees the data.
TEST_F(SoundSystemMixing, WithoutASystemBufferCallsFailAndReachNothing) {
    // Two channels of 16 bits at 22050 Hz, 4-byte frames, 88200 bytes a second.
    const SOUND_WAVE_FORMAT format{1, 2, 22050, 88200, 4, 16, 0};
    SOUND_BUFFER_REC refused{};
    mixer_.refuse = true;
    // A refused system buffer leaves the record invalid and without a voice; no partly made buffer
    // remains.
    EXPECT_EQ(SoundBufferCreate(&refused, 400, &format, nullptr, 1, 0, 0), -1);
    mixer_.refuse = false;
    EXPECT_EQ(refused.valid, 0);
    EXPECT_EQ(SoundWin_BufferHasVoice(&refused), 0);

    SOUND_BUFFER_REC buffer{};
    // Forces the self-mixing path only for this creation, giving a buffer with its own wave and no
    // system buffer. Setting selfMixing back to 0 makes every call below take the system path,
    // which has no voice to reach.
    SoundOutputStateGet().selfMixing = 1;
    const int made = SoundBufferCreate(&buffer, 400, &format, nullptr, 1, 0, 0);
    SoundOutputStateGet().selfMixing = 0;
    ASSERT_EQ(made, 0);
    ASSERT_NE(buffer.wave, nullptr);
    EXPECT_EQ(SoundWin_BufferHasVoice(&buffer), 0);
    void *part1 = nullptr, *part2 = nullptr;
    uint32_t size1 = 0, size2 = 0, play = 0;
    int32_t value = 0;
    EXPECT_EQ(SoundBufferLock(&buffer, 0, 4, &part1, &size1, &part2, &size2), -1);
    EXPECT_EQ(SoundBufferUnlock(&buffer, part1, size1, part2, size2), -1);
    EXPECT_EQ(SoundBufferPlay(&buffer, 1), -1);
    EXPECT_EQ(SoundBufferIsPlaying(&buffer), -1);
    EXPECT_EQ(SoundBufferStop(&buffer, 0), -1);
    EXPECT_EQ(SoundBufferPositionGet(&buffer, &play, nullptr), -1);
    EXPECT_EQ(SoundBufferPositionSet(&buffer, 4), -1);
    EXPECT_EQ(SoundBufferFrequencyGet(&buffer, &value), -1);
    EXPECT_EQ(SoundBufferFrequencySet(&buffer, 11025), -1);
    EXPECT_EQ(SoundBufferPanSet(&buffer, 100), -1);
    EXPECT_EQ(SoundBufferChannelVolumeSet(&buffer, 0, -100), -1);
    EXPECT_EQ(SoundBufferVolumeSetAll(&buffer, -100), -1);
    // Release still succeeds and frees the wave, although no system buffer exists to destroy.
    EXPECT_EQ(SoundBufferRelease(&buffer), 0);
    EXPECT_EQ(buffer.valid, 0);
    EXPECT_EQ(buffer.wave, nullptr);
}

// The DirectSound device report in the layer's log: the system's device list, one line per
// device, then the device's rates, memory and formats; or the line of what was missing.
// Other outputs keep no such list and log none of it. Closing names the output again.
class ReportingMixer final : public Platform::AudioOutputService {
public:
    bool Open(uint32_t, Platform::AudioPull, void*, Platform::AudioFormat&, uint32_t&,
              Platform::AudioDeviceInfo&) override {
        return false;
    }
    void Close() override {}
    bool PlayedClock(uint64_t&, uint64_t&) override { return false; }
    bool DefaultDeviceChangedTake() override { return false; }
    bool PlaysInRealTime() const override { return false; }
    bool OpenSystemMixing(Platform::AudioDeviceInfo& info) override {
        info = Platform::AudioDeviceInfo{};
        info.output = output;
        return true;
    }
    std::unique_ptr<Platform::SystemSoundBuffer> CreateSystemBuffer(const Platform::SystemBufferFormat&,
                                                                    uint32_t bytes) override {
        return std::make_unique<RecordedBuffer>(&live, bytes);
    }
    // Counts each report request and fills the capabilities before checking the outcome. On any
    // outcome other than Listed it returns at once and lists no device.
    Platform::AudioDeviceReport DeviceReport(Platform::AudioDeviceListed listed, void* context,
                                             Platform::AudioDeviceCaps& caps) override {
        ++reports;
        // These capabilities appear in the log as 200.00KHz and 0.10KHz for the rates, and 1.50KB
        // and 0.50KB for the memory (1536 and 512 bytes over 1024).
        caps.flags = 0x1 | 0x8 | 0x200 | 0x400;  // primary mono and 16-bit, secondary stereo and 8-bit
        caps.minSecondaryRate = 100;
        caps.maxSecondaryRate = 200000;
        caps.totalHwMemBytes = 1536;
        caps.freeHwMemBytes = 512;
        if (report != Platform::AudioDeviceReport::Listed) return report;
        // Its address gives the second device a non-null identity; the first device is listed with
        // null.
        static const int kGuid = 0;
        // Each device is reported through the layer's callback with the context it passed in.
        listed(nullptr, u"Primary Sound Driver", u"", context);
        listed(&kGuid, u"Speakers (テスト)", u"test.drv", context);
        return report;
    }
    std::string output = "DirectSound";
    Platform::AudioDeviceReport report = Platform::AudioDeviceReport::Listed;
    int reports = 0;
    int live = 0;
};

TEST(SoundDeviceReport, DirectSoundLogsItsDevicesAndCapabilities) {
    const struct {
        const char* output;
        Platform::AudioDeviceReport report;
        std::vector<std::string> lines, absent;
    } cases[] = {
        {"DirectSound",
         Platform::AudioDeviceReport::Listed,
         {"DirectSound の初期化を行います", "DirectSound デバイスを列挙します",
          "Module Name :                   Description : Primary Sound Driver ",
          "Module Name :        test.drv   Description : Speakers (テスト) ",
          "最大サンプリングレート:200.00KHz 最小サンプリングレート:0.10KHz ",
          "総サウンドメモリ領域:1.50KB 空きサウンドメモリ領域:0.50KB ", "利用可能サンプリング精度",
          "  Primary    16bit = OK  8bit = NO ", "  Secondary  16bit = NO  8bit = OK ", "利用可能チャンネル",
          "  Primary    MONO = OK   STEREO = NO ", "  Secondary  MONO = NO   STEREO = OK ",
          "DirectSound の初期化は正常に終了しました", "DirectSound の終了処理は正常に終了しました"},
         {"DSOUND.DLL", "ポインタ取得"}},
        {"DirectSound",
         Platform::AudioDeviceReport::LibraryMissing,
         {"DirectSound デバイスを列挙します", "DSOUND.DLL のロードに失敗しました",
          "DirectSound の初期化は正常に終了しました", "DirectSound の終了処理は正常に終了しました"},
         {"Module Name", "最大サンプリングレート", "ポインタ取得"}},
        {"DirectSound",
         Platform::AudioDeviceReport::ListMissing,
         {"DirectSound デバイスを列挙します", "DirectSound デバイスの列挙用関数のポインタ取得に失敗しました",
          "DirectSound の初期化は正常に終了しました", "DirectSound の終了処理は正常に終了しました"},
         {"Module Name", "最大サンプリングレート", "DSOUND.DLL"}},
        {"Recorded mixer",
         Platform::AudioDeviceReport::Listed,
         {"Recorded mixer の初期化を行います", "Recorded mixer の初期化は正常に終了しました",
          "Recorded mixer の終了処理は正常に終了しました"},
         {"デバイスを列挙", "Module Name", "最大サンプリングレート"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.output) + " " + std::to_string(int(c.report)));
        Platform::HeadlessPlatform platform;
        Platform::HeadlessPlatform::Scope scope(platform);
        ReportingMixer mixer;
        mixer.output = c.output;
        mixer.report = c.report;
        Platform::Services services = platform.Services();
        services.audio = &mixer;
        Platform::Install(services);
        TestSupport::LayerFolder folder;
        ASSERT_TRUE(folder.Enter("sound_report_"));
        ASSERT_EQ(SoundConvertModuleInit(), 0);
        ASSERT_EQ(SoundModuleInit(), 0);
        SoundModuleTerminate();
        SoundConvertModuleTerminate();
        // Only an output named DirectSound is asked for a device report, exactly once; the
        // recorded mixer is never asked.
        EXPECT_EQ(mixer.reports, std::string(c.output) == "DirectSound" ? 1 : 0);
        const std::string log = folder.ReadLog();
        ExpectLogLinesInOrder(log, c.lines);
        // Lines of the other outcomes must not leak in, e.g. no device lines when the library is
        // missing.
        for (const std::string& text : c.absent) EXPECT_EQ(log.find(text), std::string::npos) << text;
        // Only for the listed DirectSound case, where the capability lines are written.
        if (c.report == Platform::AudioDeviceReport::Listed && std::string(c.output) == "DirectSound") {
            // The lines whose texts end themselves are followed by the next line, not an empty one.
            EXPECT_EQ(TestSupport::LogLineAfter(log, "総サウンドメモリ領域:1.50KB 空きサウンドメモリ領域:0.50KB "),
                      "利用可能サンプリング精度");
            EXPECT_EQ(TestSupport::LogLineAfter(log, "  Secondary  16bit = NO  8bit = OK "), "利用可能チャンネル");
            EXPECT_NE(TestSupport::LogLineAfter(log, "  Secondary  MONO = NO   STEREO = OK "), "");
        }
        // Leaves the folder before the next case enters a new one, so each case reads only its own
        // log.
        folder.Leave();
    }
}

// A device that refused its default period as not aligned to its buffer: the period it
// opened with is the duration of that buffer, truncated to 100-ns units; the log shows the
// default period first, then after the format the refusal, the buffer and the new period.
TEST(SoundOutputLog, APeriodAlignedToTheDeviceBufferIsLoggedAfterTheFormat) {
    struct Row {
        uint32_t frames, rate;
        int64_t period;
    };
    // Periods in 100-ns units, i.e. frames × 10,000,000 / rate, truncated. For example, 448 at
    // 48000 gives 93333.3, so 93333.
    const Row periods[] = {
        {448, 48000, 93333},                 // 93333.3
        {480, 44100, 108843},                // 108843.5, truncated
        {441, 44100, 100000},                // exact
        {0xFFFFFFFFu, 8000, 5368709118750},  // no overflow
        {512, 0, 0},                         // no rate
    };
    for (const Row& row : periods) {
        EXPECT_EQ(Platform::AudioAlignedPeriod(row.frames, row.rate), row.period) << row.frames << " " << row.rate;
    }

    class AlignedDevice final : public Platform::AudioOutputService {
    public:
        // Opens with a 48000 Hz format and a 448-frame block. The periods 100000 and 30000 are
        // logged as 10.000 ms and 3.000 ms.
        bool Open(uint32_t, Platform::AudioPull, void*, Platform::AudioFormat& format, uint32_t& frames,
                  Platform::AudioDeviceInfo& info) override {
            format = Platform::AudioFormat{2, 48000, 32, 24, false, 8};
            frames = 448;
            info = Platform::AudioDeviceInfo{};
            info.output = "WASAPI";
            info.defaultPeriod = 100000;
            info.minimumPeriod = 30000;
            info.alignedFrames = aligned;
            // When aligned, the opening period is 93333, logged as 9333.3 μs ( 9.333 ms );
            // otherwise the default 100000 stands.
            info.period = aligned ? Platform::AudioAlignedPeriod(448, 48000) : 100000;
            return true;
        }
        void Close() override {}
        bool PlayedClock(uint64_t&, uint64_t&) override { return false; }
        bool DefaultDeviceChangedTake() override { return false; }
        bool PlaysInRealTime() const override { return false; }
        uint32_t aligned = 0;
    };
    const std::string kRefused =
        "オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED エラーで失敗しました、遅延時間を調整します";
    // 448 gives the refused-and-adjusted log; 0 gives a plain open with no adjustment lines.
    for (const uint32_t aligned : {448u, 0u}) {
        SCOPED_TRACE(aligned);
        Platform::HeadlessPlatform platform;
        Platform::HeadlessPlatform::Scope scope(platform);
        AlignedDevice device;
        device.aligned = aligned;
        Platform::Services services = platform.Services();
        services.audio = &device;
        Platform::Install(services);
        TestSupport::LayerFolder folder;
        ASSERT_TRUE(folder.Enter("sound_period_"));
        ASSERT_EQ(SoundConvertModuleInit(), 0);
        ASSERT_EQ(SoundModuleInit(), 0);
        SoundModuleTerminate();
        SoundConvertModuleTerminate();
        const std::string log = folder.ReadLog();
        // The period line still shows 10.000 ms in both cases; the adjusted period appears only on
        // its own line after the format.
        std::vector<std::string> lines = {"デフォルト遅延時間 : 10.000 ms", "最小遅延時間       : 3.000 ms",
                                          "遅延時間           : 10.000 ms", "データ形式         : 整数型"};
        if (aligned) {
            lines.insert(lines.end(), {kRefused, "オーディオクライアントのバッファサンプル数 : 448 sample",
                                       "調整後の遅延時間   : 9333.3 μs ( 9.333 ms )"});
        } else {
            // Without alignment no refusal and no adjusted-period line may appear anywhere.
            EXPECT_EQ(log.find("AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED"), std::string::npos) << log;
            EXPECT_EQ(log.find("調整後"), std::string::npos) << log;
        }
        // The shared-mode line closes the sequence, so the adjustment lines must come before it.
        lines.push_back("動作モード         : 共有モード");
        ExpectLogLinesInOrder(log, lines);
        folder.Leave();
    }
}

// Outputs that failed before the one that opened (or before sound was given up) are logged
// first: each one's opening line, then the line of the step that failed.
TEST(SoundOutputLog, OutputsThatFailedFirstAreLoggedWithTheirStep) {
    using Step = Platform::AudioOpenStep;
    class FallingDevice final : public Platform::AudioOutputService {
    public:
        bool Open(uint32_t, Platform::AudioPull, void*, Platform::AudioFormat& format, uint32_t& frames,
                  Platform::AudioDeviceInfo& info) override {
            format = Platform::AudioFormat{};
            frames = 512;
            info = Platform::AudioDeviceInfo{};
            // A device that does not open gives no output name; the failures listed in
            // failedBefore are logged all the same.
            info.output = opens ? "DirectSound" : "";
            info.failedBefore = failed;
            return opens;
        }
        void Close() override {}
        bool PlayedClock(uint64_t&, uint64_t&) override { return false; }
        bool DefaultDeviceChangedTake() override { return false; }
        bool PlaysInRealTime() const override { return false; }
        bool opens = true;
        std::vector<Platform::AudioOpenFailure> failed;
    };
    struct Row {
        Step step;
        int32_t code;
        bool opens;
        const char* line;    // the failure's line, after its opening line
        const char* absent;  // a line that must not appear
    };
    const std::string kStart = "WASAPI の初期化を行います";
    const Row rows[] = {
        {Step::Device, 0, true, "IMMDevice の取得に失敗しました", nullptr},
        {Step::Enumerator, 0, true, "IMMDeviceEnumerator の取得に失敗しました", nullptr},
        {Step::Client, 0, true, "オーディオクライアントの取得に失敗しました", nullptr},
        {Step::MixFormat, 0, true, "WASAPI の共有モードのサウンドフォーマットの取得に失敗しました", nullptr},
        {Step::Initialize, int32_t(0x88890008u), true,
         "オーディオクライアントの初期化に失敗しました　エラーコード：88890008", nullptr},
        {Step::ClientAgain, 0, true, "オーディオクライアントの再取得に失敗しました", nullptr},
        {Step::Clock, 0, true, "オーディオクロックの取得に失敗しました", nullptr},
        {Step::Renderer, 0, true, "オーディオレンダラーの取得に失敗しました", nullptr},
        // Given up: the failures stand for the opening lines.
        {Step::Enumerator, 0, false, "IMMDeviceEnumerator の取得に失敗しました", "IMMDevice の取得に失敗しました"},
        // A failure without a step logs nothing of its own.
        {Step::None, 0, true, nullptr, "WASAPI の初期化を行います"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.step));
        Platform::HeadlessPlatform platform;
        Platform::HeadlessPlatform::Scope scope(platform);
        FallingDevice device;
        device.opens = row.opens;
        Platform::AudioOpenFailure failure;
        failure.output = "WASAPI";
        failure.step = row.step;
        failure.code = row.code;
        // One failure of the WASAPI output, logged before whatever opened.
        device.failed = {failure};
        Platform::Services services = platform.Services();
        services.audio = &device;
        Platform::Install(services);
        TestSupport::LayerFolder folder;
        ASSERT_TRUE(folder.Enter("sound_fallback_"));
        ASSERT_EQ(SoundConvertModuleInit(), 0);
        // The result is not asserted, since in the row where nothing opens the start has no
        // output.
        SoundModuleInit();
        SoundModuleTerminate();
        SoundConvertModuleTerminate();
        const std::string log = folder.ReadLog();
        std::vector<std::string> lines;
        // A row without a line expects no failure lines at all; its absent text then checks that
        // even the opening line is left out.
        if (row.line) lines = {kStart, row.line};
        // When DirectSound opens, its start lines must follow the failure's lines.
        if (row.opens) {
            lines.insert(lines.end(), {"DirectSound の初期化を行います", "DirectSound の初期化は正常に終了しました"});
        }
        ExpectLogLinesInOrder(log, lines);
        // No row may log "Sound is off", including the one where no output opened.
        EXPECT_EQ(log.find("Sound is off"), std::string::npos) << log;
        if (row.absent) {
            EXPECT_EQ(log.find(row.absent), std::string::npos) << row.absent << "\n" << log;
        }
        folder.Leave();
    }
}

// Opening DirectSound logs each step: the interface and its initialisation on the lines that
// announced them, then the step that ended the opening, or those gone on without.
TEST(SoundOutputLog, DirectSoundStepsAreLoggedAsFarAsTheyWent) {
    using Step = Platform::AudioOpenStep;
    class SteppedMixer final : public Platform::AudioOutputService {
    public:
        bool Open(uint32_t, Platform::AudioPull, void*, Platform::AudioFormat&, uint32_t&,
                  Platform::AudioDeviceInfo&) override {
            return false;
        }
        void Close() override {}
        bool PlayedClock(uint64_t&, uint64_t&) override { return false; }
        bool DefaultDeviceChangedTake() override { return false; }
        bool PlaysInRealTime() const override { return false; }
        // Succeeds only when no step failed. Tolerated failures are reported as flags, and the
        // opening still succeeds with them.
        bool OpenSystemMixing(Platform::AudioDeviceInfo& info) override {
            info = Platform::AudioDeviceInfo{};
            info.output = "DirectSound";
            info.failedStep = step;
            info.failedCode = code;
            info.toleratedFailures = tolerated;
            return step == Step::None;
        }
        Platform::AudioDeviceReport DeviceReport(Platform::AudioDeviceListed, void*,
                                                 Platform::AudioDeviceCaps&) override {
            return Platform::AudioDeviceReport::Listed;
        }
        Step step = Step::None;
        int32_t code = 0;
        uint32_t tolerated = 0;
    };
    // The ask line is left open; its outcome is written on the same line, so kGot is kAsk followed
    // by the success word.
    const std::string kAsk = "DirectSound インターフェースの取得を行います....  ";
    const std::string kGot = kAsk + "成功\r\n";
    const std::string kInit = "引き続きインターフェースの初期化処理...  ";
    // Same for the initialisation: the outcome completes kInit's line.
    const std::string kInitDone = kInit + "成功\r\n";
    const std::string kFormat = "DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\r\n";
    const std::string kNotMade = "無音バッファの作成に失敗しました";
    const std::string kNotLocked = "無音バッファのロックに失敗しました";
    struct Row {
        Step step;
        int32_t code;
        uint32_t tolerated;
        std::vector<std::string> lines;  // in order
        std::vector<std::string> absent;
    };
    // A failed step logs its own line and nothing after it. The tolerated rows keep going to the
    // device list and the success line, with only their own tolerated lines added.
    const Row rows[] = {
        {Step::None, 0, 0,
         {"DirectSound の初期化を行います\r\n", kGot, kInitDone, "DirectSound デバイスを列挙します",
          "DirectSound の初期化は正常に終了しました"},
         {kFormat, kNotMade, kNotLocked}},
        {Step::DsInterface, 0, 0,
         {"DirectSound の初期化を行います\r\n", kAsk + "DirectSoundインターフェースの取得に失敗しました\r\n"},
         {kInit, "デバイスを列挙", "初期化は正常に終了"}},
        {Step::DsInitialize, int32_t(0x88780078u), 0,
         {kGot, kInit + "初期化に失敗しました\r\n", "エラーコード 88780078\r\n"},
         {"処理...  成功", "協調レベル", "デバイスを列挙", "初期化は正常に終了"}},
        {Step::DsCooperative, 0, 0,
         {kGot, kInitDone, "DirectSoundの協調レベルの設定に失敗しました\r\n"},
         {"プライマリ", "デバイスを列挙", "初期化は正常に終了"}},
        {Step::DsPrimary, 0, 0,
         {kInitDone, "DirectSoundのプライマリサウンドバッファの作成に失敗しました\r\n"},
         {"協調レベル", "デバイスを列挙", "初期化は正常に終了"}},
        {Step::None, 0, Platform::kAudioPrimaryFormatRefused | Platform::kAudioSilentNotMade,
         {kInitDone, kFormat, kNotMade, "DirectSound デバイスを列挙します", "DirectSound の初期化は正常に終了しました"},
         {kNotLocked}},
        {Step::None, 0, Platform::kAudioSilentNotLocked,
         {kInitDone, kNotLocked, "DirectSound の初期化は正常に終了しました"},
         {kFormat, kNotMade}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(int(row.step)) + " " + std::to_string(row.tolerated));
        Platform::HeadlessPlatform platform;
        Platform::HeadlessPlatform::Scope scope(platform);
        SteppedMixer mixer;
        mixer.step = row.step;
        mixer.code = row.code;
        mixer.tolerated = row.tolerated;
        Platform::Services services = platform.Services();
        services.audio = &mixer;
        Platform::Install(services);
        TestSupport::LayerFolder folder;
        ASSERT_TRUE(folder.Enter("sound_dsteps_"));
        ASSERT_EQ(SoundConvertModuleInit(), 0);
        SoundModuleInit();
        SoundModuleTerminate();
        SoundConvertModuleTerminate();
        const std::string log = folder.ReadLog();
        // The module's end closes DirectSound, also when it did not open.
        std::vector<std::string> lines = row.lines;
        // The module's end always logs DirectSound's end line with its completion, even when the
        // opening failed.
        lines.insert(lines.end(), {"サウンド関連の終了処理... DirectSound の終了処理は正常に終了しました\r\n", "完了\r\n"});
        ExpectLogLinesInOrder(log, lines);
        for (const std::string& text : row.absent) EXPECT_EQ(log.find(text), std::string::npos) << text << "\n" << log;
        folder.Leave();
    }
}

// A start that fails again after the period was adjusted to the device's buffer shows the
// adjustment before the failure.
TEST(SoundOutputLog, AFailureAfterTheAdjustedPeriodFollowsItsLines) {
    using Step = Platform::AudioOpenStep;
    class FallingDevice final : public Platform::AudioOutputService {
    public:
        bool Open(uint32_t, Platform::AudioPull, void*, Platform::AudioFormat& format, uint32_t& frames,
                  Platform::AudioDeviceInfo& info) override {
            format = Platform::AudioFormat{};
            frames = 512;
            info = Platform::AudioDeviceInfo{};
            info.output = "DirectSound";
            // The open succeeds as DirectSound, but its failedBefore carries one WASAPI failure to
            // be logged first.
            info.failedBefore = {failure};
            return true;
        }
        void Close() override {}
        bool PlayedClock(uint64_t&, uint64_t&) override { return false; }
        bool DefaultDeviceChangedTake() override { return false; }
        bool PlaysInRealTime() const override { return false; }
        Platform::AudioOpenFailure failure;
    };
    const std::string kRefused =
        "オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED エラーで失敗しました、遅延時間を調整します";
    struct Row {
        Step step;
        int32_t code;
        uint32_t frames;
        const char* line;
    };
    const Row rows[] = {
        {Step::Initialize, int32_t(0x88890001u), 448,
         "オーディオクライアントの初期化に失敗しました　エラーコード：88890001"},
        {Step::ClientAgain, 0, 448, "オーディオクライアントの再取得に失敗しました"},
        {Step::Initialize, int32_t(0x88890001u), 0,
         "オーディオクライアントの初期化に失敗しました　エラーコード：88890001"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(int(row.step)) + " " + std::to_string(row.frames));
        Platform::HeadlessPlatform platform;
        Platform::HeadlessPlatform::Scope scope(platform);
        FallingDevice device;
        device.failure.output = "WASAPI";
        device.failure.step = row.step;
        device.failure.code = row.code;
        device.failure.alignedFrames = row.frames;
        // At 48000 Hz, 448 frames give 93333, logged as the adjusted 9333.3 μs ( 9.333 ms ); 0
        // frames mean no adjustment.
        device.failure.period = row.frames ? Platform::AudioAlignedPeriod(row.frames, 48000) : 0;
        Platform::Services services = platform.Services();
        services.audio = &device;
        Platform::Install(services);
        TestSupport::LayerFolder folder;
        ASSERT_TRUE(folder.Enter("sound_refail_"));
        ASSERT_EQ(SoundConvertModuleInit(), 0);
        SoundModuleInit();
        SoundModuleTerminate();
        SoundConvertModuleTerminate();
        const std::string log = folder.ReadLog();
        std::vector<std::string> lines = {"WASAPI の初期化を行います"};
        // When frames were aligned, the refusal, buffer size and adjusted period come between the
        // opening line and the failure.
        if (row.frames) {
            lines.insert(lines.end(), {kRefused, "オーディオクライアントのバッファサンプル数 : 448 sample",
                                       "調整後の遅延時間   : 9333.3 μs ( 9.333 ms )"});
        } else {
            EXPECT_EQ(log.find("AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED"), std::string::npos) << log;
        }
        // The failure line closes the WASAPI part, and DirectSound's start follows it.
        lines.insert(lines.end(), {row.line, "DirectSound の初期化を行います"});
        ExpectLogLinesInOrder(log, lines);
        folder.Leave();
    }
}

// A start that failed shows, between its opening line and the line of the failing step, what
// the device told before that step: its name once it was had, the periods once its client
// was, the format once it was read, the adjusted period once the device refused the first.
// A mix buffer that cannot be had fails last, after all of them.
TEST(SoundOutputLog, AFailedStartShowsWhatTheDeviceToldBeforeTheStep) {
    using Step = Platform::AudioOpenStep;
    class FallingDevice final : public Platform::AudioOutputService {
    public:
        bool Open(uint32_t, Platform::AudioPull, void*, Platform::AudioFormat& format, uint32_t& frames,
                  Platform::AudioDeviceInfo& info) override {
            info = Platform::AudioDeviceInfo{};
            format = failure.format;
            // Any set step fails the open with that failure; only Step::None opens, and then its
            // mix buffer fails.
            if (failure.step != Step::None) {
                info.failedBefore = {failure};
                return false;
            }
            // Opens with a block no mix buffer can hold.
            frames = 0x10000001u;
            info.output = "WASAPI";
            info.name = failure.name;
            info.defaultPeriod = info.period = failure.defaultPeriod;
            info.minimumPeriod = failure.minimumPeriod;
            return true;
        }
        void Close() override {}
        bool PlayedClock(uint64_t&, uint64_t&) override { return false; }
        bool DefaultDeviceChangedTake() override { return false; }
        bool PlaysInRealTime() const override { return false; }
        bool OpenSystemMixing(Platform::AudioDeviceInfo& info) override {
            info = Platform::AudioDeviceInfo{};
            info.output = "DirectSound";
            return true;
        }
        std::unique_ptr<Platform::SystemSoundBuffer> CreateSystemBuffer(const Platform::SystemBufferFormat&,
                                                                        uint32_t bytes) override {
            return std::make_unique<RecordedBuffer>(&live, bytes);
        }
        Platform::AudioOpenFailure failure;
        int live = 0;
    };
    const std::vector<std::string> kName = {"デバイス名 : Speakers (テスト)"};
    const std::vector<std::string> kPeriods = {"デフォルト遅延時間 : 10.000 ms", "最小遅延時間       : 3.000 ms",
                                               "遅延時間           : 10.000 ms"};
    const std::vector<std::string> kFormat = {"チャンネル数  　   : 2 ch", "量子化ビット深度   : 32 bit",
                                              "有効ビット深度　   : 24 bit", "サンプリングレート : 48000 Hz",
                                              "データ形式         : 浮動小数点型"};
    const std::vector<std::string> kAligned = {
        "オーディオクライアントの初期化が AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED エラーで失敗しました、遅延時間を調整します",
        "オーディオクライアントのバッファサンプル数 : 448 sample", "調整後の遅延時間   : 9333.3 μs ( 9.333 ms )"};
    const std::vector<std::string> kNone;
    struct Row {
        // Each row's told parts are what the device had reported before its step; e.g. an empty
        // name leaves out kName even when later parts are present.
        Step step;  // None: the device opens and the mix buffer fails
        int32_t code;
        const char* name;
        uint32_t aligned;
        std::vector<std::vector<std::string>> told;
        std::vector<std::string> last;
    };
    const Row rows[] = {
        {Step::Enumerator, 0, "", 0, {}, {"IMMDeviceEnumerator の取得に失敗しました"}},
        {Step::Device, 0, "", 0, {}, {"IMMDevice の取得に失敗しました"}},
        {Step::Client, 0, "Speakers (テスト)", 0, {kName}, {"オーディオクライアントの取得に失敗しました"}},
        {Step::Client, 0, "", 0, {}, {"オーディオクライアントの取得に失敗しました"}},
        {Step::MixFormat, 0, "Speakers (テスト)", 0, {kName, kPeriods},
         {"WASAPI の共有モードのサウンドフォーマットの取得に失敗しました"}},
        {Step::Initialize, int32_t(0x88890008u), "Speakers (テスト)", 0, {kName, kPeriods, kFormat},
         {"オーディオクライアントの初期化に失敗しました　エラーコード：88890008"}},
        {Step::ClientAgain, 0, "Speakers (テスト)", 448, {kName, kPeriods, kFormat, kAligned},
         {"オーディオクライアントの再取得に失敗しました"}},
        {Step::Clock, 0, "Speakers (テスト)", 0, {kName, kPeriods, kFormat}, {"オーディオクロックの取得に失敗しました"}},
        {Step::Renderer, 0, "", 448, {kPeriods, kFormat, kAligned}, {"オーディオレンダラーの取得に失敗しました"}},
        {Step::Thread, 0, "Speakers (テスト)", 0, {kName, kPeriods, kFormat},
         {"オーディオ再生用スレッドの作成に失敗しました"}},
        {Step::None, 0, "Speakers (テスト)", 0, {kName, kPeriods, kFormat},
         {"自前ミキシング処理用のメモリの確保に失敗しました", "自前ミキシング作業用バッファの確保に失敗しました"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(int(row.step));
        Platform::HeadlessPlatform platform;
        Platform::HeadlessPlatform::Scope scope(platform);
        FallingDevice device;
        device.failure.output = "WASAPI";
        device.failure.step = row.step;
        device.failure.code = row.code;
        device.failure.name = row.name;
        device.failure.defaultPeriod = 100000;
        device.failure.minimumPeriod = 30000;
        // Two channels at 48000 Hz with 32-bit samples holding 24 valid bits; the true field is
        // logged as the floating-point data form.
        device.failure.format = Platform::AudioFormat{2, 48000, 32, 24, true, 8};
        device.failure.alignedFrames = row.aligned;
        // Only rows with 448 aligned frames carry the adjusted period of 93333.
        device.failure.period = row.aligned ? Platform::AudioAlignedPeriod(row.aligned, 48000) : 0;
        Platform::Services services = platform.Services();
        services.audio = &device;
        Platform::Install(services);
        TestSupport::LayerFolder folder;
        ASSERT_TRUE(folder.Enter("sound_told_"));
        ASSERT_EQ(SoundConvertModuleInit(), 0);
        ASSERT_EQ(SoundModuleInit(), 0);
        // Whatever failed, sound ends up on DirectSound and not on the layer's own mixing.
        EXPECT_EQ(SoundOutputStateGet().selfMixing, 0) << "DirectSound mixes";
        SoundModuleTerminate();
        SoundConvertModuleTerminate();
        const std::vector<std::string> log = TestSupport::LogLines(folder.ReadLog());
        std::vector<std::string> want = {"WASAPI の初期化を行います"};
        for (const std::vector<std::string>& part : row.told) want.insert(want.end(), part.begin(), part.end());
        want.insert(want.end(), row.last.begin(), row.last.end());
        want.push_back("DirectSound の初期化を行います");
        // Matching starts at the WASAPI opening line, so lines logged before it do not count.
        const auto first = std::find(log.begin(), log.end(), want.front());
        ASSERT_NE(first, log.end()) << ::testing::PrintToString(log);
        // Takes at most want.size() lines from there, cut at the log's end, so a short log
        // compares unequal instead of reading past the end.
        const std::vector<std::string> got(first, first + std::min<ptrdiff_t>(log.end() - first, ptrdiff_t(want.size())));
        EXPECT_EQ(got, want);
        // The opening line appears once, so the failure is logged a single time.
        EXPECT_EQ(TestSupport::LogLineCount(folder.ReadLog(), "WASAPI の初期化を行います"), 1);
        EXPECT_EQ(folder.ReadLog().find("Sound is off"), std::string::npos);
        folder.Leave();
    }
}

// The sound thread runs above every other thread of the layer.
TEST(SoundThread, RunsAtTimeCriticalPriority) {
    class RecordedThread final : public Platform::Thread {
    public:
        // Forwards every call to the real thread, and records each priority asked for in the
        // shared list.
        RecordedThread(std::unique_ptr<Platform::Thread> real, std::vector<int>* levels)
            : real_(std::move(real)), levels_(levels) {}
        bool Wake() override { return real_->Wake(); }
        void SetPriority(int level) override {
            levels_->push_back(level);
            real_->SetPriority(level);
        }
        uint32_t Id() const override { return real_->Id(); }
        void Join() override { real_->Join(); }

    private:
        std::unique_ptr<Platform::Thread> real_;
        std::vector<int>* levels_;
    };
    class RecordingThreads final : public Platform::ThreadService {
    public:
        explicit RecordingThreads(Platform::ThreadService* real) : real_(real) {}
        std::unique_ptr<Platform::Lock> CreateLock() override { return real_->CreateLock(); }
        // Counts successful spawns only; a null thread from the real service is passed on as null.
        std::unique_ptr<Platform::Thread> Spawn(Body body, void* user) override {
            auto thread = real_->Spawn(body, user);
            ++spawned;
            return thread ? std::make_unique<RecordedThread>(std::move(thread), &levels) : nullptr;
        }
        void SuspendSelf() override { real_->SuspendSelf(); }
        uint32_t CurrentThreadId() override { return real_->CurrentThreadId(); }
        std::unique_ptr<Platform::Event> NewEvent(bool manualReset) override { return real_->NewEvent(manualReset); }
        int spawned = 0;
        std::vector<int> levels;

    private:
        Platform::ThreadService* real_;
    };
    class RealTimeOutput final : public Platform::AudioOutputService {
    public:
        // Opens at the requested rate with 16-bit stereo and 512 frames, leaving the device info
        // empty.
        bool Open(uint32_t rate, Platform::AudioPull, void*, Platform::AudioFormat& format, uint32_t& frames,
                  Platform::AudioDeviceInfo& info) override {
            format = Platform::AudioFormat{2, rate, 16, 16, false, 4};
            frames = 512;
            info = Platform::AudioDeviceInfo{};
            return true;
        }
        void Close() override {}
        bool PlayedClock(uint64_t&, uint64_t&) override { return false; }
        bool DefaultDeviceChangedTake() override { return false; }
    };
    Platform::HeadlessPlatform platform;
    Platform::HeadlessPlatform::Scope scope(platform);
    RealTimeOutput output;
    Platform::Services services = platform.Services();
    // The headless services may lack a thread service; the native one is wrapped instead, so a
    // real sound thread can run.
    RecordingThreads threads(services.threads ? services.threads : Platform::NativeServices().threads);
    services.threads = &threads;
    services.audio = &output;
    Platform::Install(services);
    // The processor count is fixed at 2 for this run and restored afterwards, so the run does not
    // depend on the machine's own count.
    const int processors = WindowStateGet().logicalProcessors;
    WindowStateGet().logicalProcessors = 2;
    ASSERT_EQ(SoundConvertModuleInit(), 0);
    ASSERT_EQ(SoundModuleInit(), 0);
    // The sound thread exists while the module is started.
    EXPECT_EQ(SoundOutputStateGet().soundThreadExists, 1);
    SoundModuleTerminate();
    SoundConvertModuleTerminate();
    WindowStateGet().logicalProcessors = processors;
    // Exactly one thread was spawned, and exactly one priority was asked for it: time-critical.
    EXPECT_EQ(threads.spawned, 1);
    EXPECT_EQ(threads.levels, std::vector<int>{Platform::kThreadPriorityTimeCritical});
}

}  // namespace sound_buffer_system_test_cases

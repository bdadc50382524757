#include "runtime/shell/sound_manager.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mxlib/file/archive.h"
#include "mxlib/file/file_access.h"
#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_fixture.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/database.h"
#include "runtime/data/database_startup.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/midi_dll.h"
#include "shell_test_fixture.h"
#include "support/container_growth_limited.h"
#include "support/game_folder_names.h"

namespace sound_manager_test_cases {

struct SoundLoopOracleCase {
    const char* name;
    const unsigned char* file;
    size_t fileSize;
    int64_t loopStart;
    int64_t loopEnd;
};

#include "sound_loop_oracle.inc"

constexpr int32_t kEntries = 4;  // database entries per kind before the ten reserved slots
constexpr int32_t kBgm = Game_SoundManager::kBgm;
constexpr int32_t kBgs = Game_SoundManager::kBgs;
constexpr int32_t kSe = Game_SoundManager::kSe;

// What a fake MIDI player was asked.
struct MidiRecord {
    std::vector<int32_t> volumes;
    std::vector<int32_t> added;
    std::vector<int32_t> played;
    int stops = 0;
    int pauses = 0;
    int restarts = 0;
};
MidiRecord Midi;

MidiEntryPoints FakeMidiPlayer() {
    MidiEntryPoints entries;
    entries.setMasterVolume = [](int32_t v) MIDI_API { Midi.volumes.push_back(v); };
    entries.addListFromMemory = [](const void*, int32_t, int32_t, int32_t id) MIDI_API {
        Midi.added.push_back(id);
        return 0;
    };
    entries.play = [](int32_t, int32_t id, int32_t, int32_t, int32_t) MIDI_API {
        Midi.played.push_back(id);
        return 0;
    };
    entries.stop = [](int32_t) MIDI_API { ++Midi.stops; };
    entries.pause = []() MIDI_API { ++Midi.pauses; };
    entries.restart = []() MIDI_API { ++Midi.restarts; };
    return entries;
}

class SoundManagerTest : public ShellTestSupport::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        platform_.audio.SetFormat(Platform::AudioFormat{1, 22050, 16, 16, false, 2});
        platform_.audio.SetMaxFrames(256);
        ASSERT_EQ(MxLib::SoundConvertModuleInit(), 0);
        ASSERT_EQ(MxLib::SoundModuleInit(), 0);
        MxLib::FileAccessFuncsSet(nullptr);
        MxLib::ArchiveUseSet(0);
        ASSERT_TRUE(Platform::Files().CreateDirectory("Data"));
        DataFolderPath = "Data/";
        BasicInfo = Game_BasicInfo();
        SetDataVersion(300);
        FrameStep = 1;
        BuildDatabase();
        Runtime.InitSoundSlotCounts();
        ResetSound();
        ErrorBoxHooksInstalled().drawBand = [this](const ErrorBoxBand&) { ++errorBoxes_; };
        Midi = MidiRecord();
    }
    void TearDown() override {
        MidiAvailable = false;
        MidiDll::Instance().Install(nullptr);
        ResetSound();
        MxLib::SoundModuleTerminate();
        MxLib::SoundConvertModuleTerminate();
        MxLib::FileAccessTerm();
        MxLib::ArchiveUseSet(1);
        SystemDatabase = Game_Database();
        BasicInfo = Game_BasicInfo();
        DataFolderPath.clear();
        FrameStep = 1;
        ShellTest::TearDown();
    }
    static void ResetSound() {
        SoundManager = Game_SoundManager();
        musicNameCache.clear();
        effectNameCache.clear();
        CurrentSoundState() = Game_SystemState();
        SoundSettings = Game_SoundSettings();
    }
    static void SetDataVersion(int16_t version) {
        if (BasicInfo.wordSettings.size() < 16) BasicInfo.wordSettings.resize(16);
        BasicInfo.wordSettings[15] = version;
    }
    // Types 1 to 3 hold BGM, BGS and SE entries: a file name and volume, tempo, loop.
    static void BuildDatabase() {
        SystemDatabase = Game_Database();
        SystemDatabase.kind = 2;
        SystemDatabase.types.resize(4);
        SystemDatabase.typeInfos.resize(4);
        for (int type = 1; type <= 3; ++type) {
            Game_DbType& t = SystemDatabase.types[size_t(type)];
            t.fieldCodes = {2000, 1000, 1001, 1002};
            Game_DbData data;
            data.ints.assign(3, 0);
            data.strings.assign(1, "");
            t.data.assign(size_t(kEntries + 10), data);
        }
    }
    static void SetEntry(int32_t kind, int32_t id, const std::string& file, int32_t volume = 0, int32_t tempo = 0,
                         int32_t loop = 0) {
        Game_DbData& data = SystemDatabase.types[size_t(kind + 1)].data[size_t(id)];
        data.strings[0] = file;
        data.ints = {volume, tempo, loop};
    }
    static void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        ASSERT_TRUE(TestSupport::WriteWholeFile("Data/" + name, bytes.data(), bytes.size())) << name;
    }
    // A mono 22050 Hz sound of the given frames.
    static std::vector<uint8_t> Tone(int frames, int16_t level = 1000) {
        return SoundTest::Wave16(1, 22050, std::vector<int16_t>(size_t(frames), level));
    }
    // The layer's level for a 0..255 volume, as the handle reports it.
    static int Level(int volume) { return MxLib::SoundVolumeFromScale(volume, 0) + 10000; }
    static int LevelOf(int32_t handle) { return MxLib::SoundChannelVolumeGet(0, handle); }
    static int32_t Handle(int32_t kind, int32_t id) {
        const auto& table = SoundManager.soundHandles[size_t(kind)];
        const auto found = table.find(id);
        return found == table.end() ? 0 : found->second;
    }
    std::vector<int16_t> Render(uint32_t frames, uint32_t step = 256) {
        std::vector<int16_t> out;
        while (frames > 0) {
            const uint32_t n = frames < step ? frames : step;
            MxLib::SoundPeriodicProcess();
            platform_.audio.Clear();
            platform_.audio.Render(n);
            const auto& bytes = platform_.audio.Captured();
            const size_t at = out.size();
            out.resize(at + bytes.size() / 2);
            std::memcpy(out.data() + at, bytes.data(), bytes.size() / 2 * 2);
            frames -= n;
        }
        return out;
    }

    int errorBoxes_ = 0;
};

TEST_F(SoundManagerTest, BgmByIdPlaysLoopingWithItsEntrysVolumeAndTempo) {
    Put("a.wav", Tone(22050));
    SetEntry(kBgm, 1, "a.wav", 80, 150);
    SoundManager.Play(kBgm, 1, 0, 0, 0);
    const int32_t h = Handle(kBgm, 1);
    ASSERT_NE(h, 0);
    EXPECT_EQ(MxLib::SoundIsPlaying(h), 1);
    EXPECT_EQ(MxLib::SoundFrequencyGet(h), 33075);
    EXPECT_EQ(CurrentSoundState().currentBgm, 1);
    EXPECT_EQ(CurrentSoundState().bgmFileName, "a.wav");
    EXPECT_EQ(CurrentSoundState().bgmVolume, 80);
    EXPECT_EQ(CurrentSoundState().bgmTempo, 150);
    EXPECT_EQ(Runtime.musicEntryVolume, 80);
    // With no fade the new song is silent for one update, then at its volume.
    SoundManager.Update();
    EXPECT_EQ(LevelOf(h), Level(0));
    SoundManager.Update();
    EXPECT_EQ(LevelOf(h), Level(200));

    // The same id again does not restart; with a start position it restarts there.
    Render(4410);
    const int64_t before = MxLib::SoundCurrentTimeGet(h);
    EXPECT_GT(before, 100);
    SoundManager.Play(kBgm, 1, 0, 0, 0);
    EXPECT_GE(MxLib::SoundCurrentTimeGet(h), before);
    SoundManager.Play(kBgm, 1, 0, 50, 0);
    EXPECT_NEAR(double(MxLib::SoundCurrentTimeGet(h)), 50.0, 1.0);  // 50 ms is 1102.5 samples
    EXPECT_EQ(MxLib::SoundIsPlaying(h), 1);

    // Id 65535 from a 16-bit field stops; with no fade the sound is deleted at once.
    SoundManager.Play(kBgm, Game_SoundManager::kNoneId16, 0, 0, 0);
    EXPECT_EQ(CurrentSoundState().currentBgm, -1);
    EXPECT_EQ(Handle(kBgm, 1), 0);
    EXPECT_EQ(MxLib::SoundIsPlaying(h), -1);
    EXPECT_EQ(SoundManager.CountLoaded(), 0);
    EXPECT_EQ(errorBoxes_, 0);
}

struct CrossfadeCase {
    int16_t version;
    int32_t frameStep;
    int32_t fade;
    std::vector<int> outgoing;  // layer volume of the old song per update
    std::vector<int> incoming;  // layer volume of the new song per update
};

TEST_F(SoundManagerTest, CrossfadeVolumesPerUpdate) {
    const CrossfadeCase cases[] = {
        {300, 1, 4, {250, 200, 150, 100, 50, 0}, {0, 30, 60, 90, 120, 150}},
        {210, 1, 4, {100, 80, 60, 40, 20, 0}, {0, 12, 24, 36, 48, 60}},
        {300, 2, 4, {250, 150, 50, 0}, {0, 60, 120, 150}},
        {300, 1, 0, {250, 0}, {0, 150}},
    };
    Put("a.wav", Tone(44100));
    Put("b.wav", Tone(44100));
    SetEntry(kBgm, 0, "a.wav", 100);
    SetEntry(kBgm, 1, "b.wav", 60);
    for (const CrossfadeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " step " << c.frameStep << " fade " << c.fade);
        ResetSound();
        SetDataVersion(c.version);
        FrameStep = c.frameStep;
        SoundManager.Play(kBgm, 0, 0, 0, 0);
        SoundManager.Update();
        SoundManager.Update();
        const int32_t a = Handle(kBgm, 0);
        SoundManager.Play(kBgm, 1, c.fade, 0, 0);
        const int32_t b = Handle(kBgm, 1);
        ASSERT_NE(b, 0);
        for (size_t i = 0; i < c.incoming.size(); ++i) {
            SoundManager.Update();
            EXPECT_EQ(LevelOf(a), Level(c.outgoing[i])) << "update " << i;
            EXPECT_EQ(LevelOf(b), Level(c.incoming[i])) << "update " << i;
        }
        EXPECT_EQ(SoundManager.bgmFadeLeft, -1);
        EXPECT_EQ(SoundManager.prevBgmHandle, 0);
        // The old song stopped but stays loaded for its entry; the new one plays on.
        EXPECT_EQ(MxLib::SoundIsPlaying(a), 0);
        EXPECT_EQ(MxLib::SoundIsPlaying(b), 1);
        SoundManager.ReleaseIdleSounds(true);
    }
}

TEST_F(SoundManagerTest, SixtyFrameFadeRisesOverSixtyOneSteps) {
    Put("a.wav", Tone(44100));
    SetEntry(kBgm, 0, "a.wav");
    SoundManager.Play(kBgm, 0, 60, 0, 0);
    const int32_t h = Handle(kBgm, 0);
    for (int update = 1; update <= 62; ++update) {
        SoundManager.Update();
        if (update == 1) {
            EXPECT_EQ(LevelOf(h), Level(0));
        }
        if (update == 61) {
            EXPECT_LT(LevelOf(h), Level(250));
        }
    }
    EXPECT_EQ(LevelOf(h), Level(250));
    EXPECT_EQ(SoundManager.bgmFadeLeft, -1);
}

TEST_F(SoundManagerTest, BgsKeepsAtLeastVolumeOneAndIgnoresItsOwnId) {
    Put("rain.wav", Tone(44100));
    SetEntry(kBgs, 2, "rain.wav", 1, 0, 0);
    CurrentSoundState().bgsVolumePercent = 50;
    SoundManager.Play(kBgs, 2, 0, 0, 0);
    const int32_t h = Handle(kBgs, 2);
    ASSERT_NE(h, 0);
    EXPECT_EQ(SoundManager.bgsVolume, 1);
    EXPECT_EQ(CurrentSoundState().bgsVolume, 1);
    SoundManager.Update();
    SoundManager.Update();
    EXPECT_EQ(LevelOf(h), Level(2));
    Render(2000);
    const int64_t position = MxLib::SoundCurrentTimeGet(h);
    SoundManager.Play(kBgs, 2, 0, 500, 0);
    EXPECT_GE(MxLib::SoundCurrentTimeGet(h), position);
    // A stop with a fade fades out and then stops the sound.
    SoundManager.Play(kBgs, -1, 2, 0, 0);
    for (int i = 0; i < 4; ++i) SoundManager.Update();
    EXPECT_EQ(MxLib::SoundIsPlaying(h), 0);
    EXPECT_EQ(CurrentSoundState().currentBgs, -1);
}

TEST_F(SoundManagerTest, ExtremeEntryValuesAndFadesStayInRange) {
    Put("a.wav", Tone(4410));
    SetEntry(kBgm, 0, "a.wav", INT32_MAX, INT32_MAX);
    SetEntry(kBgm, 1, "a.wav", INT32_MIN, INT32_MIN);
    SetEntry(kBgs, 0, "a.wav", INT32_MAX, INT32_MAX);
    SetEntry(kSe, 0, "a.wav", INT32_MAX, INT32_MAX);
    CurrentSoundState().bgmVolumePercent = INT32_MAX;
    for (const int32_t fade : {INT32_MAX, -5, INT32_MIN}) {
        SoundManager.Play(kBgm, 0, fade, 0, 0);
        SoundManager.Play(kBgs, 0, fade, 0, 0);
        SoundManager.Play(kSe, 0, fade, 0, 7);
        for (int i = 0; i < 3; ++i) SoundManager.Update();
        SoundManager.Play(kBgm, 1, fade, 0, 0);
        SoundManager.Play(kBgs, -1, fade, 0, 0);
        for (int i = 0; i < 3; ++i) SoundManager.Update();
    }
    // A negative fade is no fade: the stop is done after two updates.
    SoundManager.Play(kBgm, -1, -5, 0, 0);
    SoundManager.Update();
    SoundManager.Update();
    EXPECT_EQ(SoundManager.bgmFadeLeft, -1);
    EXPECT_EQ(SoundManager.PlayByName(kBgm, INT32_MAX, 0, INT32_MAX, INT32_MAX, 0, "a.wav"), kEntries);
}

TEST_F(SoundManagerTest, SoundSwitchOfGameIni) {
    Put("a.wav", Tone(1000));
    SetEntry(kBgm, 0, "a.wav");
    SetEntry(kSe, 0, "a.wav");
    SoundSettings.seAndBgm = 1;  // effects only: music only records its id
    SoundManager.Play(kBgm, 0, 0, 0, 0);
    EXPECT_EQ(CurrentSoundState().currentBgm, 0);
    EXPECT_EQ(Handle(kBgm, 0), 0);
    SoundManager.Play(kSe, 0, 0, 0, 0);
    EXPECT_EQ(SoundManager.effectHandles.size(), 1u);
    SoundSettings.seAndBgm = 2;  // music only: effects are ignored
    SoundManager.Play(kSe, 0, 0, 0, 0);
    EXPECT_EQ(SoundManager.effectHandles.size(), 1u);
    SoundSettings.seAndBgm = 0;
    SoundManager.Play(kBgs, 0, 0, 0, 0);
    EXPECT_EQ(CurrentSoundState().currentBgs, 0);
    EXPECT_EQ(Handle(kBgs, 0), 0);
}

TEST_F(SoundManagerTest, EffectQueueDelaysTagsAndStops) {
    Put("se.wav", Tone(2205));
    SetEntry(kSe, 0, "se.wav", 50, 200);
    SetEntry(kSe, 1, "se.wav");
    CurrentSoundState().seVolumePercent = 80;

    // A delay of 2 plays on the third update; volume max(1, 50 x 80 / 100) x 2.5.
    SoundManager.Play(kSe, 0, 2, 0, 0);
    const int32_t h = Handle(kSe, 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(LevelOf(h), Level(100));
    EXPECT_EQ(MxLib::SoundFrequencyGet(h), 44100);
    const int expectedPlaying[] = {0, 0, 1};
    for (int playing : expectedPlaying) {
        SoundManager.Update();
        EXPECT_EQ(MxLib::SoundIsPlaying(h), playing);
    }
    EXPECT_EQ(SoundManager.effectDelays, std::vector<int32_t>{-1});
    // Once it has played out it leaves the queue; the entry keeps its sound.
    Render(2205 / 2 + 600);
    SoundManager.Update();
    EXPECT_TRUE(SoundManager.effectHandles.empty());
    EXPECT_EQ(Handle(kSe, 0), h);

    // A tag plays a private copy at the master volume when the entry has none.
    SoundManager.Play(kSe, 1, 0, 0, 5);
    SoundManager.Play(kSe, 1, 0, 0, 6);
    ASSERT_EQ(SoundManager.effectHandles.size(), 2u);
    const int32_t copy5 = SoundManager.effectHandles[0];
    const int32_t copy6 = SoundManager.effectHandles[1];
    EXPECT_NE(copy5, Handle(kSe, 1));
    EXPECT_EQ(LevelOf(copy5), Level(200));
    SoundManager.Update();
    EXPECT_EQ(MxLib::SoundIsPlaying(copy5), 1);
    SoundManager.StopEffects(5);
    EXPECT_EQ(MxLib::SoundIsPlaying(copy5), -1) << "the copy is deleted";
    EXPECT_EQ(SoundManager.effectTags, std::vector<int32_t>{6});
    // A delayed stop request for tag 6.
    SoundManager.Play(kSe, -1, 1, 0, 6);
    SoundManager.Update();
    EXPECT_EQ(MxLib::SoundIsPlaying(copy6), 1);
    SoundManager.Update();
    EXPECT_EQ(MxLib::SoundIsPlaying(copy6), -1);
    EXPECT_TRUE(SoundManager.effectHandles.empty());

    // No effects at a master volume of 0.
    CurrentSoundState().seVolumePercent = 0;
    SoundManager.Play(kSe, 1, 0, 0, 0);
    EXPECT_TRUE(SoundManager.effectHandles.empty());
    EXPECT_EQ(errorBoxes_, 0);
}

TEST_F(SoundManagerTest, SystemSoundEffectNeedsAFileName) {
    Put("se.wav", Tone(2205));
    SetEntry(kSe, 3, "se.wav");
    PlaySystemSoundEffect(-1);
    PlaySystemSoundEffect(2);  // empty name
    EXPECT_TRUE(SoundManager.effectHandles.empty());
    PlaySystemSoundEffect(3);
    ASSERT_EQ(SoundManager.effectTags, std::vector<int32_t>{-1});
    EXPECT_EQ(errorBoxes_, 0);
}

// An effect number past the system database's effect table plays nothing, but the reads of
// its entry report it as every database read does, one box a field read, and raise the flag
// that the interpreter names the line by: command 140 reads fields 3, 1 and 2 for the queue,
// the volume and the frequency; the choice window's system sound reads the name first. A
// reserved slot inside the table with no sound stays silent, and so does every effect while
// the effect volume is 0.
TEST_F(SoundManagerTest, AnEffectPastTheTableIsReportedByTheDatabaseReads) {
    constexpr int32_t past = kEntries + 10;  // the first number past the table
    const std::string missing500 = "【システムDB】エラー：タイプ 3 に存在しないデータ番号 500 を読みに行っています";
    const struct {
        const char* what;
        std::function<void()> play;
        int32_t effectVolume;
        int boxes;
        std::string lastTitle;
    } rows[] = {
        {"a command's play of 500", [] { SoundManager.Play(kSe, 500, 0, 0, 0); }, 100, 3, missing500},
        {"a command's delayed, tagged play", [] { SoundManager.Play(kSe, past, 5, 0, 7); }, 100, 3,
         "【システムDB】エラー：タイプ 3 に存在しないデータ番号 14 を読みに行っています"},
        {"the system sound 500", [] { PlaySystemSoundEffect(500); }, 100, 4, missing500},
        {"a command's play of -5 from a variable", [] { SoundManager.Play(kSe, -5, 0, 0, 0); }, 100, 3,
         "【システムDB】エラー：タイプ 3 に存在しないデータ番号 -5 を読みに行っています"},
        {"a delayed, tagged play of -2", [] { SoundManager.Play(kSe, -2, 5, 0, 7); }, 100, 3,
         "【システムDB】エラー：タイプ 3 に存在しないデータ番号 -2 を読みに行っています"},
        {"an empty reserved slot", [] { SoundManager.Play(kSe, kEntries + 3, 0, 0, 0); }, 100, 0, ""},
        {"effect volume 0", [] { SoundManager.Play(kSe, 500, 0, 0, 0); }, 0, 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ResetSound();
        CurrentSoundState().seVolumePercent = row.effectVolume;
        errorBoxes_ = 0;
        DatabaseErrorFlag = 0;
        LastErrorText.clear();
        row.play();
        EXPECT_EQ(errorBoxes_, row.boxes);
        EXPECT_EQ(DatabaseErrorFlag, row.boxes > 0 ? 1 : 0);
        EXPECT_EQ(LastErrorText.substr(0, row.lastTitle.size()), row.lastTitle);
        EXPECT_TRUE(SoundManager.effectHandles.empty());
    }
    DatabaseErrorFlag = 0;
}

// A number below -1 (one a command takes from a variable) loads nothing, but the read of its
// entry's file name reports the missing entry and raises the flag the interpreter names the
// line by, and the name it gives is reported as a file that is not there. Music and sound
// played by such a number stop silently; the number -1 loads nothing and says nothing.
TEST_F(SoundManagerTest, ANumberBelowTheTableIsReportedWhenLoaded) {
    std::vector<std::string> titles;
    // Each box's title and message, as the box records them for the debug window.
    ErrorBoxHooksInstalled().refreshDebugWindow = [&] {
        titles.push_back(LastErrorText.substr(0, LastErrorText.find('\n', LastErrorText.find('\n') + 1)));
    };
    for (const int32_t kind : {kBgm, kBgs, kSe}) {
        for (const int32_t id : {-5, -2, -1}) {
            const std::string type = std::to_string(kind + 1);
            SCOPED_TRACE("kind " + std::to_string(kind) + ", number " + std::to_string(id));
            ResetSound();
            titles.clear();
            DatabaseErrorFlag = 0;
            const bool loaded = SoundManager.LoadSound(kind, id);
            if (id == -1) {
                EXPECT_TRUE(loaded);
                EXPECT_EQ(titles, std::vector<std::string>{});
                EXPECT_EQ(DatabaseErrorFlag, 0);
            } else {
                EXPECT_FALSE(loaded);
                const std::string n = std::to_string(id);
                EXPECT_EQ(titles, (std::vector<std::string>{
                                      "【システムDB】エラー：タイプ " + type + " に存在しないデータ番号 " + n +
                                          " を読みに行っています\n" + AppendErrorLocation(),
                                      "音声ファイル読み込みエラー\nｼｽﾃﾑDBﾀｲﾌﾟ" + type + "-" + n +
                                          ":Data/<<ERROR>> が見つかりません",
                                  }));
                EXPECT_EQ(DatabaseErrorFlag, 1);
            }
            EXPECT_TRUE(SoundManager.soundHandles[size_t(kind)].empty());
        }
    }
    for (const int32_t kind : {kBgm, kBgs}) {
        ResetSound();
        titles.clear();
        DatabaseErrorFlag = 0;
        SoundManager.Play(kind, -5, 0, 0, 0);
        EXPECT_EQ(titles, std::vector<std::string>{}) << kind;
        EXPECT_EQ(DatabaseErrorFlag, 0);
        EXPECT_EQ(SoundManager.bgmHandle, 0);
        EXPECT_EQ(SoundManager.bgsHandle, 0);
    }
    DatabaseErrorFlag = 0;
}

// "INITIALIZE" resets the manager, not the run state: the ring of reserved slots goes on
// where it stood, so the next play by name takes the slot after the last one.
TEST_F(SoundManagerTest, InitializeLeavesTheReservedRingWhereItStands) {
    Put("m.wav", Tone(44100));
    Put("s.wav", Tone(1000));
    EXPECT_EQ(SoundManager.PlayByName(kBgm, 0, 0, 100, 100, 0, "m.wav"), kEntries);
    EXPECT_EQ(SoundManager.PlayByName(kSe, 0, 0, 100, 100, 0, "s.wav"), kEntries);
    EXPECT_EQ(SoundManager.PlayByName(kSe, 0, 0, 100, 100, 0, "s.wav"), kEntries + 1);
    EXPECT_EQ(SoundManager.PlayByName(kBgs, 0, 0, 100, 100, 0, "INITIALIZE"), Game_SoundManager::kHandledInPlace);
    EXPECT_EQ(Runtime.namedSlotCursors, (std::array<int32_t, 3>{1, 0, 2}));
    EXPECT_EQ(Runtime.soundEntriesPerKind, (std::array<int32_t, 3>{kEntries, kEntries, kEntries}));
    EXPECT_EQ(SoundManager.PlayByName(kBgm, 0, 0, 100, 100, 0, "m.wav"), kEntries + 1);
    EXPECT_EQ(SoundManager.PlayByName(kSe, 0, 0, 100, 100, 0, "s.wav"), kEntries + 2);
    EXPECT_EQ(SystemDatabase.GetString(1, kEntries + 1, 0), "m.wav");
    EXPECT_EQ(errorBoxes_, 0);
}

TEST_F(SoundManagerTest, PlayByNameFillsTheReservedRing) {
    Put("m1.wav", Tone(44100));
    Put("m2.wav", Tone(44100));
    Put("s.wav", Tone(1000));
    const int32_t slot = SoundManager.PlayByName(kBgm, 0, 0, 100, 100, 0, "m1.wav");
    EXPECT_EQ(slot, kEntries);
    EXPECT_EQ(SystemDatabase.GetString(1, slot, 0), "m1.wav");
    SoundManager.Play(kBgm, slot, 0, 0, 0);
    const int32_t h = Handle(kBgm, slot);
    ASSERT_NE(h, 0);
    EXPECT_EQ(MxLib::SoundIsPlaying(h), 1);
    SoundManager.Update();
    SoundManager.Update();

    // The same file again changes the playing song in place: volume 80 from a second line.
    // The tempo is recorded, but the song keeps its rate: only a restart would take it.
    EXPECT_EQ(SoundManager.PlayByName(kBgm, 1, 0, 100, 50, 0, "m1.wav\r\n80"), Game_SoundManager::kHandledInPlace);
    EXPECT_EQ(SoundManager.bgmVolume, 80);
    EXPECT_EQ(SoundManager.bgmTempo, 50);
    EXPECT_EQ(CurrentSoundState().bgmTempo, 50);
    EXPECT_EQ(MxLib::SoundFrequencyGet(h), 22050);
    const int fromOld[] = {250, 225, 200};  // from 100 to 80: 100, then 40 + 50, then 80
    for (int volume : fromOld) {
        SoundManager.Update();
        EXPECT_EQ(LevelOf(h), Level(volume));
    }

    // Another file takes the next slot and clears the one before it.
    SystemDatabase.types[1].data[size_t(kEntries + 0)].strings[0] = "m1.wav";
    EXPECT_EQ(SoundManager.PlayByName(kBgm, 0, 7, 60, 100, 0, "m2.wav\n\n120\n5"), kEntries + 1);
    EXPECT_EQ(SystemDatabase.GetString(1, kEntries + 0, 0), "");
    EXPECT_EQ(SystemDatabase.GetInt(1, kEntries + 1, 1), 0);
    EXPECT_EQ(SystemDatabase.GetInt(1, kEntries + 1, 2), 120);
    EXPECT_EQ(SystemDatabase.GetInt(1, kEntries + 1, 3), 5);
    EXPECT_EQ(Runtime.namedSlotCursors[0], 2);

    // Effects and empty names.
    EXPECT_EQ(SoundManager.PlayByName(kSe, 0, 0, 100, 100, 0, "s.wav"), kEntries);
    EXPECT_EQ(SoundManager.PlayByName(kSe, 0, 0, 100, 100, 0, ""), -1);
    EXPECT_EQ(SoundManager.PlayByName(kSe, 0, 0, 100, 100, 0, "\nx"), -1);
    EXPECT_EQ(SoundManager.PlayByName(kSe, 0, 0, 100, 100, 0, "a\r\n"), -1);

    // "INITIALIZE" stops the music and forgets every sound.
    EXPECT_EQ(SoundManager.PlayByName(kBgm, 0, 0, 100, 100, 0, "INITIALIZE"), Game_SoundManager::kHandledInPlace);
    EXPECT_EQ(CurrentSoundState().currentBgm, -1);
    EXPECT_EQ(SoundManager.CountLoaded(), 0);
    EXPECT_TRUE(musicNameCache.empty());
    EXPECT_EQ(MxLib::SoundIsPlaying(h), -1);
    EXPECT_EQ(errorBoxes_, 0);
}

// A file that does not load while nothing of its kind plays has the playing handle (none):
// it changes the silent music in place, so its volume and tempo are the current ones and
// no reserved slot is taken.
TEST_F(SoundManagerTest, PlayByNameOfAMissingFileWhileNothingPlaysChangesItInPlace) {
    for (const int32_t kind : {kBgm, kBgs}) {
        SCOPED_TRACE(kind);
        const std::array<int32_t, 3> cursors = Runtime.namedSlotCursors;
        EXPECT_EQ(SoundManager.PlayByName(kind, 0, 0, 100, 100, 0, "missing.ogg\n70\n130"),
                  Game_SoundManager::kHandledInPlace);
        EXPECT_EQ(Runtime.namedSlotCursors, cursors);
        EXPECT_EQ(SystemDatabase.GetString(kind + 1, kEntries, 0), "");
        const Game_SystemState& state = CurrentSoundState();
        EXPECT_EQ(kind == kBgm ? state.bgmVolume : state.bgsVolume, 70);
        EXPECT_EQ(kind == kBgm ? state.bgmTempo : state.bgsTempo, 130);
    }
    EXPECT_EQ(errorBoxes_, 2);
}

// Of the sounds played by name only music records its own frequency when loaded, so only
// music takes the tempo; background sounds and effects by name play at their own rate. The
// same entries from the database take it.
TEST_F(SoundManagerTest, OnlyMusicByNameTakesItsTempo) {
    Put("m.wav", Tone(22050));
    Put("b.wav", Tone(22050));
    Put("s.wav", Tone(22050));
    struct Row {
        int32_t kind;
        const char* name;
        int32_t byName;
    };
    for (const Row& row : {Row{kBgm, "m.wav", 44100}, Row{kBgs, "b.wav", 22050}, Row{kSe, "s.wav", 22050}}) {
        SCOPED_TRACE(row.name);
        const int32_t slot = SoundManager.PlayByName(row.kind, 0, 0, 100, 200, 0, row.name);
        ASSERT_GE(slot, kEntries);
        SoundManager.Play(row.kind, slot, 0, 0, 0);
        const int32_t h = row.kind == kBgm   ? SoundManager.bgmHandle
                          : row.kind == kBgs ? SoundManager.bgsHandle
                                             : SoundManager.effectHandles.back();
        ASSERT_NE(h, 0);
        EXPECT_EQ(MxLib::SoundFrequencyGet(h), row.byName);
        // The same file from the database: its tempo applies.
        SetEntry(row.kind, 2, row.name, 0, 200);
        SoundManager.Play(row.kind, 2, 0, 0, 0);
        const int32_t fromDatabase = Handle(row.kind, 2);
        ASSERT_NE(fromDatabase, 0);
        EXPECT_EQ(MxLib::SoundFrequencyGet(fromDatabase), 44100);
    }
    // A background sound by name changed in place keeps its own rate too.
    EXPECT_EQ(SoundManager.PlayByName(kBgs, 0, 0, 100, 50, 0, "b.wav"), kEntries + 1);
    SoundManager.Play(kBgs, kEntries + 1, 0, 0, 0);
    EXPECT_EQ(SoundManager.PlayByName(kBgs, 0, 0, 100, 150, 0, "b.wav"), Game_SoundManager::kHandledInPlace);
    EXPECT_EQ(SoundManager.bgsTempo, 150);
    EXPECT_EQ(MxLib::SoundFrequencyGet(SoundManager.bgsHandle), 22050);
    EXPECT_EQ(errorBoxes_, 0);
}

// Only the four lines read are copied: lines past them cost nothing, and lines read that the
// memory cannot hold fail the request as a text that cannot be used, without a box.
TEST_F(SoundManagerTest, PlayByNameTakesOnlyTheLinesItReads) {
    Put("s.wav", Tone(1000));
    const struct {
        const char* what;
        std::string text;
        int32_t result;
    } rows[] = {
        {"lines past the fourth", "s.wav\n100\n100\n0" + std::string(5000, '\n'), kEntries},
        {"a name", std::string(3000, 'n') + ".wav", -1},
        {"a volume line", "s.wav\n" + std::string(3000, '0') + "80", -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ResetSound();
        Runtime.namedSlotCursors[2] = 0;
        errorBoxes_ = 0;
        {
            TestSupport::ContainerGrowthLimited limited(2000);
            EXPECT_EQ(SoundManager.PlayByName(kSe, 0, 0, 100, 100, 0, row.text), row.result);
        }
        EXPECT_EQ(errorBoxes_, 0);
        EXPECT_EQ(Runtime.namedSlotCursors[2], row.result < 0 ? 0 : 1);
    }
}

TEST_F(SoundManagerTest, PlayByNameAtAGrownTable) {
    // A type shorter than its reserved slots grows to hold the slot.
    SystemDatabase.types[3].data.resize(size_t(kEntries + 2));
    Runtime.namedSlotCursors[2] = 5;
    Put("s.wav", Tone(1000));
    EXPECT_EQ(SoundManager.PlayByName(kSe, 0, 0, 100, 100, 0, "s.wav"), kEntries + 5);
    EXPECT_EQ(SystemDatabase.DataCount(3), kEntries + 6);
    EXPECT_EQ(SystemDatabase.GetString(3, kEntries + 5, 0), "s.wav");
}

// After a map change's release the name caches are empty: a song still playing and asked for
// again by name loads anew into the next reserved slot, and the old copy fades out under it.
TEST_F(SoundManagerTest, ARoomChangeForgetsTheNamesOfPlayingSounds) {
    Put("m1.wav", Tone(44100));
    Put("s.wav", Tone(22050));
    const int32_t slot = SoundManager.PlayByName(kBgm, 0, 0, 100, 100, 0, "m1.wav");
    SoundManager.Play(kBgm, slot, 0, 0, 0);
    const int32_t old = Handle(kBgm, slot);
    const int32_t effectSlot = SoundManager.PlayByName(kSe, 0, 0, 100, 100, 0, "s.wav");
    SoundManager.Play(kSe, effectSlot, 0, 0, 0);
    SoundManager.Update();
    SoundManager.Update();
    const int32_t effect = Handle(kSe, effectSlot);
    ASSERT_EQ(MxLib::SoundIsPlaying(effect), 1);

    SoundManager.ReleaseIdleSounds(false);
    EXPECT_TRUE(musicNameCache.empty());
    EXPECT_TRUE(effectNameCache.empty());
    EXPECT_EQ(MxLib::SoundIsPlaying(old), 1) << "the playing song stays";
    EXPECT_EQ(MxLib::SoundIsPlaying(effect), 1) << "the queued effect stays";

    const int32_t next = SoundManager.PlayByName(kBgm, 4, 0, 100, 100, 0, "m1.wav");
    ASSERT_EQ(next, slot + 1);
    SoundManager.Play(kBgm, next, 4, 0, 0);
    const int32_t fresh = Handle(kBgm, next);
    ASSERT_NE(fresh, 0);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(SoundManager.prevBgmHandle, old);
    for (int i = 0; i < 6; ++i) SoundManager.Update();
    EXPECT_EQ(MxLib::SoundIsPlaying(old), -1) << "the old copy faded out and went";
    EXPECT_EQ(MxLib::SoundIsPlaying(fresh), 1);
    // The finished effect goes with the queue although no name holds it any more.
    Render(22050 + 512);
    SoundManager.Update();
    SoundManager.Update();
    EXPECT_TRUE(SoundManager.effectHandles.empty());
    EXPECT_EQ(MxLib::SoundIsPlaying(effect), -1);
}

// Asked for again by name with a start position, a playing song is deleted first: the music
// cuts and the new load plays alone from the position, with no old copy fading over it.
TEST_F(SoundManagerTest, PlayByNameWithAStartPositionReloadsThePlayingSound) {
    Put("m1.wav", Tone(88200));
    for (const int32_t kind : {kBgm, kBgs}) {
        SCOPED_TRACE(kind == kBgm ? "BGM" : "BGS");
        ResetSound();
        Runtime.InitSoundSlotCounts();
        const int32_t slot = SoundManager.PlayByName(kind, 0, 0, 100, 100, 0, "m1.wav");
        SoundManager.Play(kind, slot, 0, 0, 0);
        SoundManager.Update();
        const int32_t old = Handle(kind, slot);
        ASSERT_EQ(MxLib::SoundIsPlaying(old), 1);

        const int32_t next = SoundManager.PlayByName(kind, 30, 0, 100, 100, 2000, "m1.wav");
        EXPECT_EQ(MxLib::SoundIsPlaying(old), -1) << "deleted before the new load";
        ASSERT_EQ(next, slot + 1);
        SoundManager.Play(kind, next, 30, 2000, 0);
        const int32_t fresh = Handle(kind, next);
        ASSERT_NE(fresh, 0);
        EXPECT_EQ(MxLib::SoundIsPlaying(fresh), 1);
        EXPECT_EQ(kind == kBgm ? SoundManager.prevBgmHandle : SoundManager.prevBgsHandle, 0) << "nothing fades out";
        EXPECT_EQ(kind == kBgm ? SoundManager.bgmHandle : SoundManager.bgsHandle, fresh);
        EXPECT_GE(MxLib::SoundCurrentTimeGet(fresh), 2000);
        for (int i = 0; i < 32; ++i) SoundManager.Update();
        EXPECT_EQ(MxLib::SoundIsPlaying(fresh), 1);
        EXPECT_EQ(SoundManager.CountLoaded(), 1);
        SoundManager.ReleaseIdleSounds(true);
    }
    EXPECT_EQ(errorBoxes_, 0);
}

struct MissingCase {
    int32_t kind;
    std::string file;
    std::string title;
    std::string message;
};

TEST_F(SoundManagerTest, MissingFilesAreReportedOncePerRequest) {
    Put("tune.mid", {'M', 'T', 'h', 'd'});
    const MissingCase cases[] = {
        {kBgm, "gone.ogg", "音声ファイル読み込みエラー", "ｼｽﾃﾑDBﾀｲﾌﾟ1-0:Data/gone.ogg が見つかりません"},
        {kBgs, "", "音声ファイル読み込みエラー",
         "ｼｽﾃﾑDBﾀｲﾌﾟ2-0 のファイル名を読み込もうとしましたが空欄です。ファイル名を設定してください。"},
        {kSe, "gone.wav", "音声ファイル読み込みエラー", "ｼｽﾃﾑDBﾀｲﾌﾟ3-0:Data/gone.wav が見つかりません"},
        {kSe, "tune.mid", "音声ファイル読み込みエラー　SEにMIDIが設定されています", "Data/tune.mid"},
        {kBgs, "tune.mid", "音声ファイル読み込みエラー  BGSにMIDIが設定されています", "Data/tune.mid"},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.message);
        ResetSound();
        SetEntry(c.kind, 0, c.file);
        errorBoxes_ = 0;
        SoundManager.Play(c.kind, 0, 0, 0, 0);
        EXPECT_EQ(errorBoxes_, 1);
        EXPECT_EQ(LastErrorText.rfind(c.title + "\n" + c.message + "\n", 0), 0u) << LastErrorText;
        EXPECT_EQ(Handle(c.kind, 0), 0);
        SoundManager.Update();
        EXPECT_EQ(errorBoxes_, 1);
    }
    // By name: the message has no location; an image name is warned about first.
    ResetSound();
    errorBoxes_ = 0;
    EXPECT_EQ(SoundManager.PlayByName(kSe, 0, 0, 100, 100, 0, "nothing.wav"), kEntries);
    EXPECT_EQ(errorBoxes_, 1);
    // The message is one line: the catalogue's line end on its text is not kept.
    EXPECT_EQ(LastErrorText, "音声ファイル読み込みエラー\nｻｳﾝﾄﾞ:ﾌｧｲﾙ「Data/nothing.wav」が見つかりません\n");
    SoundManager.PlayByName(kSe, 0, 0, 100, 100, 0, "picture.png");
    EXPECT_EQ(errorBoxes_, 3);
}

// Sound names from the database and by name stay in the game's folder: the ones that leave
// it or name a device are reported missing, even where such a file stands; any other name
// plays, whatever characters it holds.
TEST_F(SoundManagerTest, EverySoundNameInsideTheFolderPlaysAndNoOtherDoes) {
    const auto names = TestSupport::GameFolderNames(".wav");
    TestSupport::PutGameFolderNames(names, "Data/", [](const std::string& path) {
        const auto bytes = Tone(1000);
        ASSERT_TRUE(TestSupport::WriteWholeFile(path, bytes.data(), bytes.size())) << path;
    });
    for (const auto& n : names) {
        SCOPED_TRACE(n.name);
        ResetSound();
        errorBoxes_ = 0;
        SetEntry(kSe, 0, n.name);
        SoundManager.Play(kSe, 0, 0, 0, 0);
        EXPECT_EQ(Handle(kSe, 0) != 0, n.inside) << "from the database";
        EXPECT_EQ(errorBoxes_, n.inside ? 0 : 1);
        ResetSound();
        errorBoxes_ = 0;
        SoundManager.PlayByName(kSe, 0, 0, 100, 100, 0, n.name);
        EXPECT_EQ(effectNameCache.count("Data/" + n.name), n.inside ? 1u : 0u) << "by name";
        EXPECT_EQ(errorBoxes_, n.inside ? 0 : 1);
    }
}

// A sound file that is there but whose image the memory cannot hold fails its load as a sound
// that cannot be made: no box calls it missing, nothing is kept for it, and the next request
// loads it once the memory is there. A MIDI entry stays one.
TEST_F(SoundManagerTest, AFileTheMemoryCannotHoldLoadsNothingWithoutABox) {
    const MidiEntryPoints player = FakeMidiPlayer();
    MidiDll::Instance().Install(&player);
    MidiAvailable = true;
    Put("big.wav", Tone(44100));
    std::vector<uint8_t> midi(4000, 0);
    std::memcpy(midi.data(), "MThd", 4);
    Put("big.mid", midi);
    const auto byName = [](int32_t kind) {
        const auto& cache = kind == kSe ? effectNameCache : musicNameCache;
        return cache.count("Data/big.wav") != 0;
    };
    const struct {
        const char* what;
        std::function<bool()> load;
    } rows[] = {
        {"BGM", [] { return SoundManager.LoadSound(kBgm, 0) && Handle(kBgm, 0) != 0; }},
        {"BGS", [] { return SoundManager.LoadSound(kBgs, 0) && Handle(kBgs, 0) != 0; }},
        {"SE", [] { return SoundManager.LoadSound(kSe, 0) && Handle(kSe, 0) != 0; }},
        {"BGM by name",
         [&] { return SoundManager.PlayByName(kBgm, 0, 0, 100, 100, 0, "big.wav") >= 0 && byName(kBgm); }},
        {"SE by name", [&] { return SoundManager.PlayByName(kSe, 0, 0, 100, 100, 0, "big.wav") >= 0 && byName(kSe); }},
        {"MIDI table",
         [] {
             SoundManager.ScanSoundTables();
             EXPECT_EQ(SoundManager.midiFlags[1], 1);
             return Midi.added == std::vector<int32_t>{2};
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ResetSound();
        Midi = MidiRecord();
        for (const int32_t kind : {kBgm, kBgs, kSe}) SetEntry(kind, 0, "big.wav");
        SetEntry(kBgm, 1, "big.mid");
        errorBoxes_ = 0;
        {
            TestSupport::ContainerGrowthLimited limited(2000);
            EXPECT_FALSE(row.load());
        }
        EXPECT_EQ(errorBoxes_, 0);
        EXPECT_EQ(SoundManager.CountLoaded(), 0);
        ResetSound();
        Midi = MidiRecord();
        EXPECT_TRUE(row.load());
        EXPECT_EQ(errorBoxes_, 0);
    }
}

// Without the MIDI library a MIDI entry goes the way of a song whose load fails: the song
// playing is kept, and it fades to the entry's volume field as it stands (0 silences it); the
// playing values take the entry's volume and loop. A MIDI file that is missing plays nothing
// and changes nothing else.
TEST_F(SoundManagerTest, MidiMusicWithoutTheMidiLibraryTakesTheFailedLoadsPath) {
    Put("song.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6});
    Put("a.wav", Tone(44100));
    const struct {
        const char* file;
        int32_t volume;
        int playingLevel;   // layer volume of the song playing, two updates on
        int32_t shownVolume;  // the playing volume the system values read
        int boxes;
    } cases[] = {
        {"song.mid", 0, 0, 0, 0},
        {"song.mid", 60, 150, 60, 0},
        {"lost.mid", 60, 250, 100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.volume));
        ResetSound();
        errorBoxes_ = 0;
        SetEntry(kBgm, 0, "a.wav");
        SetEntry(kBgm, 2, c.file, c.volume, 0, 7);
        SoundManager.Play(kBgm, 0, 0, 0, 0);
        const int32_t h = Handle(kBgm, 0);
        ASSERT_NE(h, 0);
        SoundManager.Update();
        SoundManager.Update();
        ASSERT_EQ(LevelOf(h), Level(250));
        SoundManager.Play(kBgm, 2, 0, 0, 0);
        SoundManager.Update();
        SoundManager.Update();
        EXPECT_EQ(CurrentSoundState().currentBgm, 2);
        EXPECT_EQ(MxLib::SoundIsPlaying(h), 1);
        EXPECT_EQ(LevelOf(h), Level(c.playingLevel));
        EXPECT_EQ(CurrentSoundState().bgmVolume, c.shownVolume);
        EXPECT_EQ(CurrentSoundState().bgmFileName, "a.wav");
        EXPECT_FALSE(SoundManager.midiPlaying);
        EXPECT_EQ(errorBoxes_, c.boxes);
    }
}

// The fake MIDI library installed, with a MIDI song and an audio song in the game folder.
class SoundManagerMidiTest : public SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        MidiDll::Instance().Install(&player_);
        MidiAvailable = true;
        Put("song.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6});
        Put("a.wav", Tone(44100));
    }
    const MidiEntryPoints player_ = FakeMidiPlayer();
};

TEST_F(SoundManagerMidiTest, MidiMusicGoesToTheMidiPlayer) {
    SetEntry(kBgm, 2, "song.mid", 50, 0);
    SetEntry(kBgm, 3, "lost.MID");
    SetEntry(kBgm, 0, "a.wav");
    SoundManager.Play(kBgm, 2, 2, 0, 0);
    // The table scan adds every MIDI entry and reports the one it cannot find.
    EXPECT_EQ(Midi.added, std::vector<int32_t>{3});
    EXPECT_EQ(errorBoxes_, 1);
    EXPECT_EQ(LastErrorText, "MIDI読み込みエラー\n[初期化]MIDIファイル Type1-3:lost.MID が見つかりません\n");
    EXPECT_EQ(SoundManager.midiFlags[2], 1);
    EXPECT_EQ(SoundManager.midiFlags[3], -1);
    EXPECT_EQ(Midi.played, std::vector<int32_t>{3});
    EXPECT_EQ(Runtime.midiListId, 3);
    // Volume 50 fades in over four updates on the curve for data above version 210:
    // trunc((part of 50 - 110) x 1.27), and below -110 only half the rest is taken.
    Midi.volumes.clear();
    for (int i = 0; i < 4; ++i) SoundManager.Update();
    EXPECT_EQ(Midi.volumes, (std::vector<int32_t>{-125, -114, -97, -76}));
    // An audio song replaces it: the MIDI song fades out and stops.
    Midi.volumes.clear();
    SoundManager.Play(kBgm, 0, 1, 0, 0);
    for (int i = 0; i < 3; ++i) SoundManager.Update();
    EXPECT_EQ(Midi.volumes, (std::vector<int32_t>{-76, -125, -157}));
    EXPECT_EQ(Midi.stops, 1);
    // A song that comes while the MIDI song is still fading out under its replacement stops
    // the MIDI library at once and waits a millisecond for it.
    SetEntry(kBgm, 1, "a.wav");
    SoundManager.Play(kBgm, 2, 0, 0, 0);
    SoundManager.Play(kBgm, 0, 30, 0, 0);
    const int32_t stopsBefore = Midi.stops;
    const uint64_t sleepsBefore = platform_.clock.Sleeps();
    SoundManager.Play(kBgm, 1, 0, 0, 0);
    EXPECT_EQ(Midi.stops, stopsBefore + 1);
    EXPECT_EQ(platform_.clock.Sleeps(), sleepsBefore + 1);
    EXPECT_FALSE(SoundManager.midiPlaying);
}

// A MIDI file played by name as the manager's first play (a start map's music, the first
// play after "INITIALIZE") goes to the MIDI player: the table scan that the first play runs
// keeps the mark that the load by name set on its reserved slot.
TEST_F(SoundManagerMidiTest, MidiByNameAsTheFirstPlayGoesToTheMidiPlayer) {
    SetEntry(kBgm, 0, "a.wav");
    for (const bool afterInitialize : {false, true}) {
        SCOPED_TRACE(afterInitialize ? "after INITIALIZE" : "a fresh manager");
        ResetSound();
        Runtime.namedSlotCursors = {};
        if (afterInitialize) {
            SoundManager.Play(kBgm, 0, 0, 0, 0);
            ASSERT_TRUE(SoundManager.tablesReady);
            SoundManager.PlayByName(kBgm, 0, 0, 100, 100, 0, "INITIALIZE");
        }
        ASSERT_FALSE(SoundManager.tablesReady) << "the next play is the manager's first";
        Midi = MidiRecord();
        const int32_t slot = SoundManager.PlayByName(kBgm, 0, 0, 100, 100, 0, "song.mid");
        ASSERT_EQ(slot, kEntries);
        SoundManager.Play(kBgm, slot, 0, 0, 0);
        EXPECT_EQ(SoundManager.midiFlags[size_t(slot)], 1);
        EXPECT_TRUE(SoundManager.midiPlaying);
        EXPECT_EQ(Midi.added, std::vector<int32_t>{slot + 1});
        EXPECT_EQ(Midi.played, std::vector<int32_t>{slot + 1});
        EXPECT_EQ(Runtime.midiListId, slot + 1);
        EXPECT_EQ(CurrentSoundState().currentBgm, slot);
        EXPECT_EQ(CurrentSoundState().bgmFileName, "song.mid");
    }
    EXPECT_EQ(errorBoxes_, 0);
}

TEST_F(SoundManagerMidiTest, InitializeStopsAPlayingMidiSong) {
    SetEntry(kBgm, 0, "a.wav");
    SetEntry(kBgm, 1, "song.mid");
    ResetSound();
    SoundManager.Play(kBgm, 1, 0, 0, 0);
    ASSERT_TRUE(SoundManager.midiPlaying);
    Midi = MidiRecord();
    SoundManager.PlayByName(kBgm, 0, 0, 100, 100, 0, "INITIALIZE");
    EXPECT_EQ(Midi.stops, 1) << "no song may play on after INITIALIZE";
    // The next audio song plays alone: nothing is left for its start or its updates to stop.
    SoundManager.Play(kBgm, 0, 0, 0, 0);
    for (int i = 0; i < 3; ++i) SoundManager.Update();
    EXPECT_EQ(Midi.stops, 1);
    EXPECT_FALSE(SoundManager.midiPlaying);
    EXPECT_EQ(errorBoxes_, 0);
}

TEST(SoundLoopTagScan, TagsAreReadInsideTheImageOnly) {
    struct ScanCase {
        std::string bytes;
        int64_t start, length;
    };
    const std::string pad990(990, 'x');
    const ScanCase cases[] = {
        {"LOOPSTART=100 LOOPLENGTH=50", 100, 50},
        {"LOOPSTART=1 LOOPSTART=2", 2, 0},
        {"LOOPSTART=", 0, 0},
        {"LOOPSTART=12", 12, 0},
        {"LOOPSTAR", 0, 0},
        {"LOOPLENGTH=99999999999999999999", 0, INT32_MAX},
        {pad990 + "LOOPSTART=77", 77, 0},           // a tag starting inside the first 1000 bytes
        {pad990 + "0123456789LOOPSTART=77", 0, 0},  // one starting at byte 1000 is not read
    };
    for (const ScanCase& c : cases) {
        // An image of exactly its bytes, so that a read past the end is caught.
        const std::vector<uint8_t> image(c.bytes.begin(), c.bytes.end());
        const SoundLoopTags tags = ScanSoundLoopTags(image.data(), image.size());
        EXPECT_EQ(tags.start, c.start) << c.bytes.substr(0, 40);
        EXPECT_EQ(tags.length, c.length) << c.bytes.substr(0, 40);
    }
    EXPECT_EQ(ScanSoundLoopTags(nullptr, 0).start, 0);
}

TEST_F(SoundManagerTest, LoopTagsOfRealFilesSetTheMusicLoop) {
    for (const SoundLoopOracleCase& c : kSoundLoopOracleCases) {
        SCOPED_TRACE(c.name);
        ResetSound();
        const std::string name = std::string(c.name) + ".ogg";
        Put(name, std::vector<uint8_t>(c.file, c.file + c.fileSize));
        SetEntry(kBgm, 0, name);
        SoundManager.Play(kBgm, 0, 0, 0, 0);
        const int32_t h = Handle(kBgm, 0);
        ASSERT_NE(h, 0);
        const auto start = SoundManager.loopStartSamples.find(h);
        const auto end = SoundManager.loopEndSamples.find(h);
        EXPECT_EQ(start == SoundManager.loopStartSamples.end() ? 0 : start->second, c.loopStart);
        EXPECT_EQ(end == SoundManager.loopEndSamples.end() ? 0 : end->second, c.loopEnd);
        SoundManager.ReleaseIdleSounds(true);
    }
    // Played through the mixer, the tagged song returns from its loop end to its loop start.
    ResetSound();
    SetEntry(kBgm, 0, "tagged.ogg");
    SoundManager.Play(kBgm, 0, 0, 0, 0);
    const int32_t h = Handle(kBgm, 0);
    MxLib::SoundVolumeSet(255, h);
    const std::vector<int16_t> out = Render(11025 + 3000);
    std::vector<int16_t> reference(sizeof kLoopPcmTagged / 2);
    std::memcpy(reference.data(), kLoopPcmTagged, reference.size() * 2);
    ASSERT_EQ(out.size(), size_t(11025 + 3000));
    int worst = 0;
    for (size_t i = 0; i < 11025; ++i) worst = std::max(worst, std::abs(out[i] - reference[i]));
    for (size_t i = 0; i < 3000; ++i) worst = std::max(worst, std::abs(out[11025 + i] - reference[4410 + i]));
    EXPECT_LE(worst, 1);
}

TEST_F(SoundManagerTest, ReleasingSounds) {
    Put("a.wav", Tone(44100));
    Put("se.wav", Tone(500));
    SetEntry(kBgm, 0, "a.wav");
    SetEntry(kSe, 0, "se.wav");
    SetEntry(kSe, 1, "se.wav");
    SoundManager.Play(kBgm, 0, 0, 0, 0);
    SoundManager.LoadSound(kSe, 0);
    SoundManager.LoadSound(kSe, 1);
    EXPECT_EQ(SoundManager.CountLoaded(), 3);
    EXPECT_FALSE(SoundManager.ReleaseSound(kBgm, 0)) << "the playing BGM stays";
    EXPECT_TRUE(SoundManager.ReleaseSound(kSe, 1));
    EXPECT_EQ(SoundManager.CountLoaded(), 2);
    // Idle sounds go; the playing BGM stays.
    SoundManager.ReleaseIdleSounds(false);
    EXPECT_EQ(SoundManager.CountLoaded(), 1);
    EXPECT_EQ(MxLib::SoundIsPlaying(Handle(kBgm, 0)), 1);
    // A released id loads again on its next play.
    SoundManager.Play(kSe, 1, 0, 0, 0);
    EXPECT_NE(Handle(kSe, 1), 0);
    SoundManager.Reset();
    EXPECT_EQ(SoundManager.CountLoaded(), 0);
    EXPECT_TRUE(SoundManager.effectHandles.empty());
}

}  // namespace sound_manager_test_cases

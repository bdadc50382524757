#include "runtime/shell/map_music_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mxlib/file/archive.h"
#include "mxlib/file/file_access.h"
#include "mxlib/sound/sound.h"
#include "mxlib/sound/sound_fixture.h"
#include "platform/headless.h"
#include "runtime/data/basic_info.h"
#include "runtime/map/map_test_fixture.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/sound_manager.h"

namespace map_music_link_test_cases {

constexpr int32_t kEntries = 4;  // sound entries per kind before the ten reserved slots
constexpr int32_t kBgm = Game_SoundManager::kBgm;
constexpr int32_t kBgs = Game_SoundManager::kBgs;
constexpr int32_t kSe = Game_SoundManager::kSe;
constexpr int32_t kMap = 3;

// A map test whose event host reads the global system database, where map 3 names its
// music and types 1 to 3 hold BGM 1 "a.wav" (80%), BGS 2 "b.wav" (60%) and SE 3 "c.wav"
// (40%); the sound manager is rebuilt as a (re)start rebuilds it, over the headless audio.
class MapMusicLinkTest : public MapTestSupport::MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        // A platform of its own, to reach its captured audio.
        audioScope_ = std::make_unique<Platform::HeadlessPlatform::Scope>(audio_);
        audio_.audio.SetFormat(Platform::AudioFormat{1, 22050, 16, 16, false, 2});
        audio_.audio.SetMaxFrames(256);
        ASSERT_EQ(MxLib::SoundConvertModuleInit(), 0);
        ASSERT_EQ(MxLib::SoundModuleInit(), 0);
        MxLib::FileAccessFuncsSet(nullptr);
        MxLib::ArchiveUseSet(0);
        BasicInfo = Game_BasicInfo();
        BasicInfo.wordSettings.resize(16);
        BasicInfo.wordSettings[15] = 300;
        FrameStep = 1;
        Runtime = Game_Runtime();
        CurrentSoundState() = Game_SystemState();
        BuildDatabase();
        EventHost.systemDatabase = &SystemDatabase;
        Runtime.InitSoundSlotCounts();
        MapMusicHooks() = Game_MapMusicHooks();
        ASSERT_TRUE(ReplaceGameObject(GameObjectKind::SoundManager));
        for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}) {
            const auto bytes = SoundTest::Wave16(1, 22050, std::vector<int16_t>(22050, 1000));
            Put(std::string("Data/") + name, bytes);
        }
        map.mapNumber = kMap;
    }
    void TearDown() override {
        MapMusicHooks() = Game_MapMusicHooks();
        SoundManager.ReleaseIdleSounds(true);
        SoundManager = Game_SoundManager();
        musicNameCache.clear();
        effectNameCache.clear();
        CurrentSoundState() = Game_SystemState();
        MxLib::SoundModuleTerminate();
        MxLib::SoundConvertModuleTerminate();
        MxLib::FileAccessTerm();
        MxLib::ArchiveUseSet(1);
        SystemDatabase = Game_Database();
        BasicInfo = Game_BasicInfo();
        Runtime = Game_Runtime();
        FrameStep = 1;
        audioScope_.reset();
        MapTest::TearDown();
    }
    static void BuildDatabase() {
        SystemDatabase = Game_Database();
        SystemDatabase.kind = 2;
        SystemDatabase.types.resize(4);
        SystemDatabase.typeInfos.resize(4);
        Game_DbType& maps = SystemDatabase.types[0];
        maps.fieldCodes = {2000, 1000, 1001, 1002, 1003, 2001, 2002, 2003};
        Game_DbData map;
        map.ints = {-2, -2, 0, -2};
        map.strings = {"MapData/m3.mps", "", "", ""};
        maps.data.assign(kMap + 1, map);
        for (int type = 1; type <= 3; ++type) {
            Game_DbType& t = SystemDatabase.types[size_t(type)];
            t.fieldCodes = {2000, 1000, 1001, 1002};
            Game_DbData data;
            data.ints.assign(3, 0);
            data.strings.assign(1, "");
            t.data.assign(size_t(kEntries + 10), data);
        }
        SetSound(kBgm, 1, "a.wav", 80);
        SetSound(kBgs, 2, "b.wav", 60);
        SetSound(kSe, 3, "c.wav", 40);
    }
    static void SetSound(int32_t kind, int32_t id, const std::string& file, int32_t volume) {
        Game_DbData& data = SystemDatabase.types[size_t(kind + 1)].data[size_t(id)];
        data.strings[0] = file;
        data.ints = {volume, 0, 0};
    }
    // The map's BGM and BGS fields, and the file names read for -3.
    static void SetMapMusic(int32_t bgm, int32_t bgs, const std::string& bgmName = "", const std::string& bgsName = "") {
        Game_DbData& data = SystemDatabase.types[0].data[kMap];
        data.ints[0] = bgm;
        data.ints[1] = bgs;
        data.strings[1] = bgmName;
        data.strings[2] = bgsName;
    }
    static void Settle() {
        for (int i = 0; i < 10; ++i) SoundManager.Update();
    }
    // The layer's level for a 0..255 volume, as the handle reports it.
    static int Level(int volume) { return MxLib::SoundVolumeFromScale(volume, 0) + 10000; }
    static int LevelOf(int32_t handle) { return MxLib::SoundChannelVolumeGet(0, handle); }
    // True when mixing a few periods gives sound.
    bool Audible() {
        bool heard = false;
        for (int i = 0; i < 4; ++i) {
            MxLib::SoundPeriodicProcess();
            audio_.audio.Clear();
            audio_.audio.Render(256);
            const auto& bytes = audio_.audio.Captured();
            for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
                int16_t sample = 0;
                std::memcpy(&sample, bytes.data() + at, 2);
                heard = heard || sample != 0;
            }
        }
        return heard;
    }

    Platform::HeadlessPlatform audio_;
    std::unique_ptr<Platform::HeadlessPlatform::Scope> audioScope_;
};

TEST_F(MapMusicLinkTest, MapMusicByNumberPlaysThroughTheSoundManager) {
    CurrentSoundState().bgmVolumePercent = 50;
    SetMapMusic(1, 2);
    map.StartMapMusic();
    const Game_SystemState& state = CurrentSoundState();
    EXPECT_EQ(state.currentBgm, 1);
    EXPECT_EQ(state.currentBgs, 2);
    EXPECT_EQ(state.bgmVolume, 80);
    EXPECT_EQ(state.bgsVolume, 60);
    ASSERT_NE(SoundManager.bgmHandle, 0);
    ASSERT_NE(SoundManager.bgsHandle, 0);
    EXPECT_EQ(SoundManager.bgmHandle, SoundManager.soundHandles[kBgm].at(1));
    EXPECT_EQ(SoundManager.bgsHandle, SoundManager.soundHandles[kBgs].at(2));
    EXPECT_EQ(MxLib::SoundIsPlaying(SoundManager.bgmHandle), 1);
    EXPECT_EQ(MxLib::SoundIsPlaying(SoundManager.bgsHandle), 1);
    Settle();
    EXPECT_EQ(LevelOf(SoundManager.bgmHandle), Level(100)) << "80% of a 50% master, x2.5";
    EXPECT_EQ(LevelOf(SoundManager.bgsHandle), Level(150));
    EXPECT_TRUE(Audible());

    // The next map keeps the song; the master volume changed meanwhile, so the song takes
    // the new volume at the next update instead of restarting.
    const int32_t song = SoundManager.bgmHandle;
    CurrentSoundState().bgmVolumePercent = 100;
    map.StartMapMusic();
    EXPECT_EQ(SoundManager.bgmHandle, song);
    EXPECT_EQ(MxLib::SoundIsPlaying(song), 1);
    SoundManager.Update();
    EXPECT_EQ(LevelOf(song), Level(200)) << "no fade: the fade counter is 0";

    // Another song: the map cuts over to it at the next update, no crossfade.
    SetSound(kBgm, 3, "d.wav", 80);
    SetMapMusic(3, -2);
    map.StartMapMusic();
    const int32_t next = SoundManager.bgmHandle;
    ASSERT_NE(next, song);
    SoundManager.Update();
    EXPECT_NE(MxLib::SoundIsPlaying(song), 1) << "the old song stopped at once";
    EXPECT_EQ(LevelOf(next), Level(200));
    SetMapMusic(1, -2);
    map.StartMapMusic();
    SoundManager.Update();
    EXPECT_EQ(SoundManager.bgmHandle, song);

    // -1 stops; -2 keeps what plays.
    SetMapMusic(-1, -2);
    map.StartMapMusic();
    Settle();
    EXPECT_EQ(state.currentBgm, -1);
    EXPECT_EQ(SoundManager.bgmHandle, 0);
    EXPECT_NE(MxLib::SoundIsPlaying(song), 1);
    EXPECT_EQ(state.currentBgs, 2);
    EXPECT_EQ(MxLib::SoundIsPlaying(SoundManager.bgsHandle), 1);
}

TEST_F(MapMusicLinkTest, MapMusicByNamePlaysFromTheReservedSlots) {
    SetMapMusic(-3, -3, "d.wav", "e.wav");
    map.StartMapMusic();
    const Game_SystemState& state = CurrentSoundState();
    EXPECT_EQ(state.currentBgm, kEntries) << "the first reserved slot";
    EXPECT_EQ(state.currentBgs, kEntries);
    EXPECT_EQ(SystemDatabase.GetString(kBgm + 1, kEntries, 0), "d.wav");
    ASSERT_NE(SoundManager.bgmHandle, 0);
    EXPECT_EQ(SoundManager.bgmHandle, musicNameCache.at("Data/d.wav"));
    EXPECT_EQ(SoundManager.bgsHandle, musicNameCache.at("Data/e.wav"));
    EXPECT_EQ(MxLib::SoundIsPlaying(SoundManager.bgmHandle), 1);
    EXPECT_EQ(MxLib::SoundIsPlaying(SoundManager.bgsHandle), 1);
    Settle();
    EXPECT_EQ(LevelOf(SoundManager.bgmHandle), Level(250)) << "a sound by name plays at 100%";
    EXPECT_EQ(LevelOf(SoundManager.bgsHandle), Level(250));
    EXPECT_EQ(state.bgmVolume, 100);

    // The same names again keep the sounds playing where they are.
    const int32_t song = SoundManager.bgmHandle;
    const int32_t ambience = SoundManager.bgsHandle;
    map.StartMapMusic();
    Settle();
    EXPECT_EQ(SoundManager.bgmHandle, song);
    EXPECT_EQ(SoundManager.bgsHandle, ambience);
    EXPECT_EQ(MxLib::SoundIsPlaying(song), 1);
    EXPECT_TRUE(Audible());

    // "INITIALIZE" stops the music and the ambience and clears the sound manager.
    SetMapMusic(-3, -2, "INITIALIZE");
    map.StartMapMusic();
    Settle();
    EXPECT_EQ(state.currentBgm, -1);
    EXPECT_EQ(state.currentBgs, -1);
    EXPECT_EQ(SoundManager.bgmHandle, 0);
    EXPECT_EQ(SoundManager.bgsHandle, 0);
    EXPECT_NE(MxLib::SoundIsPlaying(song), 1);
    EXPECT_NE(MxLib::SoundIsPlaying(ambience), 1);
    EXPECT_FALSE(Audible());
}

// A map's music by name leaves the by-name play's volume as the kind's recorded volume, the
// one later volume changes start from, not the volume line of its text that the play by
// number took from the slot; music by number keeps its entry's volume.
TEST_F(MapMusicLinkTest, MapMusicByNameRecordsTheByNameVolume) {
    struct Case {
        const char* what;
        int32_t bgm, bgs;
        const char* bgmName;
        const char* bgsName;
        int32_t bgmRecorded, bgsRecorded;
    };
    const Case cases[] = {
        {"by name with volume lines", -3, -3, "d.wav\n60", "e.wav\r\n40", 100, 100},
        {"by number", 1, 2, "", "", 80, 60},
    };
    for (const Case& c : cases) {
        SetMapMusic(c.bgm, c.bgs, c.bgmName, c.bgsName);
        map.StartMapMusic();
        EXPECT_EQ(Runtime.musicEntryVolume, c.bgmRecorded) << c.what;
        EXPECT_EQ(Runtime.soundEntryVolume, c.bgsRecorded) << c.what;
        EXPECT_EQ(CurrentSoundState().bgmVolume, c.bgmRecorded) << c.what;
        EXPECT_EQ(CurrentSoundState().bgsVolume, c.bgsRecorded) << c.what;
        Settle();
        EXPECT_EQ(LevelOf(SoundManager.bgmHandle), Level(c.bgmRecorded * 250 / 100)) << c.what;
    }
}

TEST_F(MapMusicLinkTest, AMoveRoutesSoundEffectPlays) {
    LoadOpenMap(10, 8);
    Game_Event& walker = AddEvent(1, 4, 4);
    Game_MoveCommand play;
    play.code = 46;
    play.intArgs = {3};
    Game_MoveRoute route;
    route.commands = {play};
    walker.BeginForcedRoute(route);
    ASSERT_EQ(SoundManager.effectHandles.size(), 1u);
    const int32_t effect = SoundManager.effectHandles[0];
    EXPECT_EQ(SoundManager.effectDelays[0], 1) << "one frame's delay";
    SoundManager.Update();
    EXPECT_NE(MxLib::SoundIsPlaying(effect), 1);
    SoundManager.Update();
    EXPECT_EQ(MxLib::SoundIsPlaying(effect), 1);
    EXPECT_EQ(LevelOf(effect), Level(100)) << "40% x2.5";
    EXPECT_TRUE(Audible());
}

TEST_F(MapMusicLinkTest, ARestartReconnectsTheMapToTheNewSoundManager) {
    MapMusicHooks() = Game_MapMusicHooks();
    SoundManager.bgmVolume = 12345;
    ASSERT_TRUE(ReplaceGameObject(GameObjectKind::SoundManager));
    EXPECT_EQ(SoundManager.bgmVolume, Game_SoundManager().bgmVolume);
    SetMapMusic(1, -2);
    map.StartMapMusic();
    EXPECT_EQ(CurrentSoundState().currentBgm, 1);
    EXPECT_EQ(MxLib::SoundIsPlaying(SoundManager.bgmHandle), 1);
}

// After a save was loaded the system state's music and background sound start again; one
// that played by name comes back in the first reserved slot from the remembered name and
// parameters. The save stores a by-name sound as -3; an id among the reserved slots counts
// the same.
TEST_F(MapMusicLinkTest, ARestoredStateStartsItsMusicAgainAndRegistersNamedMusic) {
    const Game_SystemState saved = SystemState;
    struct Case {
        const char* name;
        int32_t bgm;
        std::string bgmFile;
        int32_t bgs;
        int32_t expectedBgm;
        int32_t expectedBgs;
    };
    const Case cases[] = {
        {"by name, saved as -3", -3, "d.wav", 2, kEntries, 2},
        {"by name, a reserved slot", kEntries + 6, "d.wav", -1, kEntries, -1},
        {"by database entry", 1, "ignored.wav", 2, 1, 2},
        {"by name without a name", -3, "", -3, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ReplaceGameObject(GameObjectKind::SoundManager));
        musicNameCache.clear();
        Game_SystemState& state = CurrentSoundState();
        state = Game_SystemState();
        Runtime.namedSlotCursors = {3, 0, 0};
        SystemDatabase.SetString(kBgm + 1, kEntries, 0, "");
        state.currentBgm = c.bgm;
        state.bgmFileName = c.bgmFile;
        state.bgmVolume = 70;
        state.bgmTempo = 100;
        state.bgmPosition = 5;
        state.currentBgs = c.bgs;
        state.bgsFileName.clear();

        RestorePlayingSounds(20);
        EXPECT_EQ(state.currentBgm, c.expectedBgm);
        EXPECT_EQ(state.currentBgs, c.expectedBgs);
        const bool byName = c.expectedBgm == kEntries;
        if (byName) {
            EXPECT_EQ(SystemDatabase.GetString(kBgm + 1, kEntries, 0), "d.wav");
            EXPECT_EQ(SystemDatabase.GetInt(kBgm + 1, kEntries, 1), 70);
            EXPECT_EQ(SystemDatabase.GetInt(kBgm + 1, kEntries, 2), 100);
            EXPECT_EQ(SystemDatabase.GetInt(kBgm + 1, kEntries, 3), 5);
            ASSERT_EQ(musicNameCache.count("Data/d.wav"), 1u);
            EXPECT_EQ(SoundManager.soundHandles[kBgm].at(kEntries), musicNameCache.at("Data/d.wav"));
            EXPECT_EQ(Runtime.namedSlotCursors[kBgm], 4) << "the cursor moves past the slot";
        } else {
            EXPECT_EQ(Runtime.namedSlotCursors[kBgm], 3);
        }
        if (c.expectedBgm >= 0) {
            ASSERT_NE(SoundManager.bgmHandle, 0);
            EXPECT_EQ(MxLib::SoundIsPlaying(SoundManager.bgmHandle), 1);
            EXPECT_GT(SoundManager.bgmFadeLeft, 1) << "the music fades in";
        } else {
            EXPECT_EQ(SoundManager.bgmHandle, 0);
        }
        if (c.expectedBgs >= 0) {
            EXPECT_EQ(MxLib::SoundIsPlaying(SoundManager.bgsHandle), 1);
        }
        SoundManager.ReleaseIdleSounds(true);
    }
    SystemState = saved;
}

// A restored sound by name takes the first reserved slot and moves the kind's cursor one step
// on, not round the ring: from the last reserved slot the next play by name takes a slot past
// the ten (the type grows to hold it), so the new music or sound replaces the restored one
// instead of passing for it, and the ring goes on after it.
TEST_F(MapMusicLinkTest, ThePlayByNameAfterARestoreNeverTakesTheRestoredSlot) {
    const Game_SystemState saved = SystemState;
    const struct {
        int32_t cursor;    // before the restore
        int32_t nextSlot;  // of the play by name after it, past the table's start
        int32_t cursorAfter;
    } rows[] = {{3, 4, 5}, {8, 9, 0}, {9, 10, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE("cursor " + std::to_string(row.cursor));
        BuildDatabase();
        ASSERT_TRUE(ReplaceGameObject(GameObjectKind::SoundManager));
        musicNameCache.clear();
        Game_SystemState& state = CurrentSoundState();
        state = Game_SystemState();
        Runtime.namedSlotCursors = {row.cursor, row.cursor, 0};
        state.currentBgm = state.currentBgs = -3;
        state.bgmFileName = "d.wav";
        state.bgsFileName = "c.wav";
        state.bgmVolume = state.bgsVolume = 100;
        state.bgmTempo = state.bgsTempo = 100;
        RestorePlayingSounds(0);
        ASSERT_EQ(state.currentBgm, kEntries);
        ASSERT_EQ(state.currentBgs, kEntries);
        for (const int32_t kind : {kBgm, kBgs}) {
            SCOPED_TRACE(kind == kBgm ? "music" : "background sound");
            const std::string next = kind == kBgm ? "e.wav" : "a.wav";
            const int32_t slot = SoundManager.PlayByName(kind, 0, 0, 100, 100, 0, next);
            EXPECT_EQ(slot, kEntries + row.nextSlot);
            SoundManager.Play(kind, slot, 0, 0, 0);
            EXPECT_EQ(kind == kBgm ? state.currentBgm : state.currentBgs, kEntries + row.nextSlot);
            EXPECT_EQ(kind == kBgm ? state.bgmFileName : state.bgsFileName, next);
            const int32_t playing = kind == kBgm ? SoundManager.bgmHandle : SoundManager.bgsHandle;
            ASSERT_EQ(musicNameCache.count("Data/" + next), 1u);
            EXPECT_EQ(playing, musicNameCache.at("Data/" + next));
            EXPECT_EQ(MxLib::SoundIsPlaying(playing), 1);
            EXPECT_EQ(SystemDatabase.DataCount(kind + 1), std::max(kEntries + 10, kEntries + row.nextSlot + 1));
            EXPECT_EQ(SystemDatabase.GetString(kind + 1, kEntries + row.nextSlot, 0), next);
            EXPECT_EQ(Runtime.namedSlotCursors[size_t(kind)], row.cursorAfter);
        }
        SoundManager.ReleaseIdleSounds(true);
    }
    SystemState = saved;
}

}  // namespace map_music_link_test_cases

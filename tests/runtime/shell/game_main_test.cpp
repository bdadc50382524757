// The game main's command line, language and archive-key choice.
#include "runtime/shell/game_main.h"
#include "runtime/shell/game_run_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/input/input_system.h"
#include "mxlib/sound/sound.h"
#include "platform/headless.h"
#include "platform/headless_display.h"
#include "platform/headless_glyphs.h"
#include "platform/services.h"
#include "platform/system_info.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/archive_key_file.h"
#include "runtime/data/data_test_folder.h"
#include "runtime/data/database.h"
#include "runtime/data/database_startup.h"
#include "runtime/events/system_values.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/character_sprite.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/graphic_test_support.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/screen_mask.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/input_replay.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/loading_screen.h"
#include "runtime/shell/midi_dll.h"
#include "support/archive_writer.h"
#include "support/common_event_writer.h"
#include "support/game_dat_writer.h"
#include "support/image_writer.h"
#include "support/layer_folder.h"
#include "support/map_writer.h"
#include "support/process.h"
#include "support/required_tool.h"
#include "support/sound_writer.h"
#include "support/temp_folder.h"
#include "support/tile_set_writer.h"
#include "support/tiny_game.h"

namespace {

TEST(GameMainCommandLine, TokensAndOptions) {
    struct Row {
        const char* line;
        bool testPlay;
        const char* folder;
        int debugWindows;
        bool help;
        const char* badOption;
    };
    const Row rows[] = {
        {"", false, "Data/", 0, false, ""},
        {"Test_Of_Main", true, "Data/", 0, false, ""},
        {"test_of_main", false, "Data/", 0, false, ""},  // exact and case-sensitive
        {"  -f  My Game Test_Of_Main", true, "My/", 0, false, ""},
        {"Use_Debug_Window x Use_Debug_Window", false, "Data/", 2, false, ""},
        // The debug window's scan runs over every position again, the folder "-f" took
        // included; the first scan passes the folder over.
        {"-f Use_Debug_Window", false, "Use_Debug_Window/", 1, false, ""},
        {"-f Use_Debug_Window Use_Debug_Window", false, "Use_Debug_Window/", 2, false, ""},
        {"-f Test_Of_Main", false, "Test_Of_Main/", 0, false, ""},
        // A quoted folder keeps its spaces; the quotes go. The folder is taken as given, with
        // a "/" after it.
        {"-f \"../遊ぶ ゲーム/Data\" Test_Of_Main", true, "../遊ぶ ゲーム/Data/", 0, false, ""},
        {"-f \"/home/a b/Data/\"", false, "/home/a b/Data//", 0, false, ""},
        {"-f C:\\Games\\Quest\\Data", false, "C:\\Games\\Quest\\Data/", 0, false, ""},
        {"-f ../game/Data", false, "../game/Data/", 0, false, ""},
        {"-f ..\\Proj\\Data", false, "..\\Proj\\Data/", 0, false, ""},
        {"-f MyData/", false, "MyData//", 0, false, ""},
        // The options are read without their quotes, as a launcher that quotes every argument
        // passes them.
        {"\"Test_Of_Main\"", true, "Data/", 0, false, ""},
        {"\"-f\" \"Games\\My Data\" \"Test_Of_Main\"", true, "Games\\My Data/", 0, false, ""},
        {"\"Use_Debug_Window\" \"-f\" Other", false, "Other/", 1, false, ""},
        {"--help", false, "Data/", 0, true, ""},
        // Other options are a launcher's business: ignored, also the usual help spellings.
        {"-h", false, "Data/", 0, false, ""},
        {"/? Test_Of_Main", true, "Data/", 0, false, ""},
        {"-h -f Other", false, "Other/", 0, false, ""},
        {"-x -f Other", false, "Other/", 0, false, ""},
        {"--fullscreen Test_Of_Main", true, "Data/", 0, false, ""},
        {"-f", false, "Data/", 0, false, "-f"},
        {"-f \"\"", false, "Data/", 0, false, "-f"},
    };
    for (const Row& row : rows) {
        const Game_CommandLineOptions o = ParseCommandLine(row.line);
        EXPECT_EQ(o.testPlay, row.testPlay) << row.line;
        EXPECT_EQ(o.dataFolder, row.folder) << row.line;
        EXPECT_EQ(o.debugWindowRequests, row.debugWindows) << row.line;
        EXPECT_EQ(o.help, row.help) << row.line;
        EXPECT_EQ(o.badOption, row.badOption) << row.line;
    }
    // Only the first 40 positions count, but "-f" at the 40th still takes the 41st.
    std::string line;
    for (int i = 0; i < 39; ++i) line += "x ";
    EXPECT_EQ(ParseCommandLine(line + "-f far").dataFolder, "far/");
    EXPECT_FALSE(ParseCommandLine(line + "y Test_Of_Main").testPlay);
    // At most 50 tokens of at most 255 bytes.
    std::string many;
    for (int i = 0; i < 60; ++i) many += "t ";
    EXPECT_EQ(SplitCommandLine(many).size(), 50u);
    EXPECT_EQ(SplitCommandLine(std::string(300, 'a'))[0].size(), 255u);
}

TEST(GameMainLanguage, JapaneseOnlyForAJapaneseSystem) {
    EXPECT_EQ(ChooseMessageLanguage("Japanese"), 0);
    EXPECT_EQ(ChooseMessageLanguage("English"), 1);
    EXPECT_EQ(ChooseMessageLanguage(""), 1);
    EXPECT_EQ(ChooseMessageLanguage("japanese"), 1);
}

#ifndef _WIN32
// The environment's locale names the language for messages: LC_ALL first, then LC_MESSAGES,
// then LANG.
class GameMainLanguageName : public testing::Test {
protected:
    void SetUp() override {
        for (size_t i = 0; i < kNames.size(); ++i) {
            const char* value = std::getenv(kNames[i]);
            saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < kNames.size(); ++i) {
            if (saved_[i])
                setenv(kNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
    }
    static constexpr std::array<const char*, 3> kNames = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::array<std::optional<std::string>, 3> saved_;
};

TEST_F(GameMainLanguageName, TheSystemsLanguageChoosesTheMessages) {
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        const char* name;
        int32_t language;
    } cases[] = {
        {"", "", "ja_JP.UTF-8", "Japanese", 0},
        {"", "", "de_DE.UTF-8", "German", 1},
        {"", "ja_JP.eucJP", "en_US.UTF-8", "Japanese", 0},
        {"en_GB.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8", "English", 1},
        {"", "", "C", "English", 1},
        // Every language the locale names is read, not only the common ones.
        {"", "", "sv_SE.UTF-8", "Swedish", 1},
        {"fi_FI", "", "", "Finnish", 1},
        {"", "tr_TR.UTF-8@euro", "", "Turkish", 1},
        {"", "", "ja", "Japanese", 0},
        {"", "", "fil_PH.UTF-8", "fil", 1},
        {"", "", "", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.all) + "|" + c.messages + "|" + c.lang);
        for (size_t i = 0; i < kNames.size(); ++i) {
            const char* value = i == 0 ? c.all : i == 1 ? c.messages : c.lang;
            if (*value)
                setenv(kNames[i], value, 1);
            else
                unsetenv(kNames[i]);
        }
        EXPECT_EQ(QuerySystemLanguageName(), c.name);
        EXPECT_EQ(ChooseMessageLanguage(QuerySystemLanguageName()), c.language);
    }
}

// The English names that Debian's ISO 639 tables give each two-letter code, without a
// trailing qualifier in parentheses ("Swahili (macrolanguage)").
const char kLanguageOracle[] = R"(
import json, re, sys
table = json.load(open('/usr/share/iso-codes/json/iso_639-3.json', encoding='utf-8'))['639-3']
with open(sys.argv[1], 'w', encoding='utf-8') as out:
    for entry in table:
        if 'alpha_2' in entry:
            out.write(entry['alpha_2'] + '\t' + re.sub(r' \([^)]*\)$', '', entry['name']) + '\n')
)";

TEST_F(GameMainLanguageName, EveryTwoLetterLanguageHasItsEnglishName) {
    std::string text;
    int exitCode = -1;
    {
        // The oracle's files go through the test's own file system; the names come from the
        // system's service.
        Platform::HeadlessPlatform platform;
        const Platform::HeadlessPlatform::Scope scope(platform);
        const std::string root = TestSupport::MakeTempFolder("language_names");
        const std::string script = root + "/oracle.py", table = root + "/names.txt";
        ASSERT_TRUE(TestSupport::WriteWholeFile(script, kLanguageOracle));
        exitCode = TestSupport::RunHostProgram("/usr/bin/python3",
                                               {TestSupport::HostPath(script), TestSupport::HostPath(table)});
        text = TestSupport::ReadWholeFile(table);
        TestSupport::RemoveTree(root);
    }
    TARQ_REQUIRE_TOOL(exitCode == 0 && !text.empty(), "Debian's /usr/bin/python3 with iso-codes");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    size_t rows = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string code = line.substr(0, tab), name = line.substr(tab + 1);
        setenv("LANG", (code + "_XX.UTF-8").c_str(), 1);
        EXPECT_EQ(QuerySystemLanguageName(), name) << code;
        ++rows;
    }
    EXPECT_GE(rows, 180u);
}
#else
TEST(GameMainLanguageName, TheSystemsLanguageChoosesTheMessages) {
    // The English name of the system's language, as the system gives it.
    const std::string name = QuerySystemLanguageName();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(ChooseMessageLanguage(name), name == "Japanese" ? 0 : 1);
}
#endif

TEST(GameMainArchiveKey, ByKind) {
    std::string key;
    EXPECT_FALSE(ChooseArchiveKey(-2, "k", "f", key));
    EXPECT_FALSE(ChooseArchiveKey(9, "k", "f", key));
    ASSERT_TRUE(ChooseArchiveKey(0, "beside", "folder", key));
    EXPECT_EQ(key, "beside");
    ASSERT_TRUE(ChooseArchiveKey(10, "beside", "folder", key));
    EXPECT_EQ(key, "folder");
    ASSERT_TRUE(ChooseArchiveKey(10, "beside", "", key));
    EXPECT_EQ(key.size(), 30u);
    ASSERT_TRUE(ChooseArchiveKey(11, "", "", key));
    EXPECT_EQ(key.size(), 40u);
    ASSERT_TRUE(ChooseArchiveKey(12, "", "", key));
    EXPECT_EQ(key.size(), 45u);
    EXPECT_EQ(key.find('\0'), std::string::npos);
    ASSERT_TRUE(ChooseArchiveKey(1000, "", "folder", key));
    EXPECT_EQ(key, "folder");
    EXPECT_FALSE(ChooseArchiveKey(1000, "", "", key));
}

// The game main run on a tiny game folder: each step in order, a bounded main loop, and a
// game that cannot start shows its error instead of crashing or waiting for ever.
class GameMainRunTest : public GameRunFixture {
protected:
    void SetUp() override {
        GameRunFixture::SetUp();
        GameMainFrameLimit = kFrames;
    }
    static constexpr uint64_t kFrames = 30;
};

// The layer's log lines as a debugger would see them, each without its time stamp.
class LogLineCatcher final : public Platform::SystemInfoService {
public:
    explicit LogLineCatcher(Platform::SystemInfoService* inner) : inner_(inner) {}
    bool OsVersion(Platform::OsVersionRaw& out) override { return inner_ && inner_->OsVersion(out); }
    int LogicalProcessorCount() override { return inner_ ? inner_->LogicalProcessorCount() : 1; }
    int DisplayDpi() override { return inner_ ? inner_->DisplayDpi() : 96; }
    bool DocumentsFolder(std::string& out) override { return inner_ && inner_->DocumentsFolder(out); }
    void DebuggerOutput(const char16_t* text) override { all_ += text; }
    std::vector<std::u16string> Lines() const {
        std::vector<std::u16string> lines;
        for (size_t at = 0; at < all_.size();) {
            const size_t end = all_.find(u"\r\n", at);
            std::u16string line = all_.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at);
            const size_t colon = line.find(u':');
            lines.push_back(colon == std::u16string::npos ? line : line.substr(colon + 1));
            if (end == std::u16string::npos) break;
            at = end + 2;
        }
        return lines;
    }

private:
    Platform::SystemInfoService* inner_;
    std::u16string all_;
};

// In test play the game main's progress lines go to the layer's log in the message
// language: the first in the system's (English where it is not Japanese), the later ones in
// the game data's (English here).
TEST_F(GameMainRunTest, TestPlayProgressLinesSpeakTheMessageLanguage) {
    WriteGame();
    TestSupport::GameDatRecipe english = TestSupport::TinyGameRecipe(true).game;
    if (english.bytes.size() < 21) english.bytes.resize(21);
    english.bytes[20] = 1;
    Put("Data/BasicData/Game.dat", TestSupport::BuildGameDat(english));
    // The headless platform's system speaks English.
    auto* codePages = static_cast<Platform::HeadlessCodePages*>(Platform::Installed().codePages);
    codePages->languageName = "English";
    const Platform::Services saved = Platform::Installed();
    LogLineCatcher catcher(saved.systemInfo);
    Platform::Services services = saved;
    services.systemInfo = &catcher;
    Platform::Install(services);
    GameMainFrameLimit = 2;
    const int result = RunGame("Test_Of_Main");
    Platform::Install(saved);
    codePages->languageName.clear();
    EXPECT_EQ(result, 0) << Errors();
    const std::vector<std::u16string> lines = catcher.Lines();
    for (const std::u16string line :
         {u"Main: initialization started", u"Basic game data loaded", u"Title processing started"}) {
        // The layer's start-up leaves its last line open, so the first of them may run on from it.
        const auto at = std::find_if(lines.begin(), lines.end(), [&line](const std::u16string& l) {
            return l == line || l == u"DArorizの初期化処理終了" + line;
        });
        ASSERT_NE(at, lines.end()) << std::string(line.begin(), line.end());
        // Each text brings its own line end and nothing adds a second: no empty line follows.
        if (at + 1 != lines.end()) {
            EXPECT_FALSE((at + 1)->empty()) << "after " << std::string(line.begin(), line.end());
        }
    }
    for (const std::u16string line : {u"Main 初期化開始", u"タイトル処理開始"})
        EXPECT_EQ(std::find(lines.begin(), lines.end(), line), lines.end());
}

TEST_F(GameMainRunTest, StartsRunsTheBoundedLoopAndShutsDown) {
    WriteGame();
    const std::string ini = "FrameSkip=2\r\n";
    Put("Game.ini", TestSupport::DataBytes(ini.begin(), ini.end()));
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(SystemState.DrawRateFactor(), 0.25f) << "the frame skip of Game.ini sets the draw rate";
    const MapView_CharSpriteHooks& sprites = CharSpriteHooks();
    ASSERT_TRUE(sprites.softModeFlag && sprites.characterYOffset && sprites.setScreenMaskEnabled);
    EXPECT_EQ(sprites.softModeFlag(), IniSettings.softModeFlag);
    const std::vector<std::string> expected = {
        "command line",  "folders",   "archives",     "basic data", "screen",    "game ini",
        "library",       "fonts",     "preload",      "midi",       "databases", "restart",
        "common events", "databases", "game objects", "tile sets",  "main loop", "shut-down"};
    EXPECT_EQ(steps, expected) << Errors();
    EXPECT_EQ(Runtime.runState, -1) << "the frame bound ends the main loop";
    // The start position and the map file come from the system database: the map is set up
    // (the tiny game's missing sounds and graphics are reported and acknowledged).
    EXPECT_EQ(MapState.mapNumber, 0) << Errors();
    EXPECT_EQ(Errors().find("MapData"), std::string::npos) << Errors();
    // Entering the map places the player at the start position and gathers the followers.
    EXPECT_EQ(Player.gridX, 2);
    EXPECT_EQ(Player.gridY, 2);
    EXPECT_EQ(Player.stepHistory.size(), Game_Player::kStepHistoryLength);
    EXPECT_EQ(ScreenWidth, 320);
    EXPECT_EQ(ScreenHeight, 240);
    EXPECT_EQ(LoadedCommonEvents.events.size(), 1u);
    EXPECT_TRUE(Exists("Game.ini")) << "Game.ini is written back at shut-down";
    EXPECT_EQ(VariableDatabase.systemLink, &SystemDatabase) << "the replaced variable database knows the others";
    EXPECT_EQ(SystemDatabase.variableLink, &VariableDatabase);
}

// Movie pictures play through hooks that the program's start-up puts in place, not a file's
// static initializer that the linker may leave out.
TEST_F(GameMainRunTest, StartUpInstallsThePictureMovieHooks) {
    WriteGame();
    const Game_PictureLayer kept = PictureLayer;
    const Game_PictureLayer defaults = DefaultPictureLayer();
    PictureLayer.moviePlay = defaults.moviePlay;
    PictureLayer.moviePause = defaults.moviePause;
    PictureLayer.movieSeek = defaults.movieSeek;
    PictureLayer.movieTell = defaults.movieTell;
    PictureLayer.movieState = defaults.movieState;
    PictureLayer.movieVolumeSet = defaults.movieVolumeSet;
    PictureLayer.movieSpeedSet = defaults.movieSpeedSet;
    PictureLayer.movieFrameCount = defaults.movieFrameCount;
    PictureLayer.movieFrameTime = defaults.movieFrameTime;
    ASSERT_EQ(PictureLayer.moviePlay, nullptr);
    EXPECT_EQ(RunGame(""), 0) << Errors();
    const Game_PictureLayer started = PictureLayer;
    PictureMovieHooksInstall();
    EXPECT_NE(started.moviePlay, nullptr);
    EXPECT_EQ(started.moviePlay, PictureLayer.moviePlay);
    EXPECT_EQ(started.moviePause, PictureLayer.moviePause);
    EXPECT_EQ(started.movieSeek, PictureLayer.movieSeek);
    EXPECT_EQ(started.movieTell, PictureLayer.movieTell);
    EXPECT_EQ(started.movieState, PictureLayer.movieState);
    EXPECT_EQ(started.movieVolumeSet, PictureLayer.movieVolumeSet);
    EXPECT_EQ(started.movieSpeedSet, PictureLayer.movieSpeedSet);
    EXPECT_EQ(started.movieFrameCount, PictureLayer.movieFrameCount);
    EXPECT_EQ(started.movieFrameTime, PictureLayer.movieFrameTime);
    PictureLayer = kept;
}

// The layer's window state starts all zero: a windowed start in test play raises the
// window-mode flag, with its log line; a full-screen start has nothing to lower.
TEST_F(GameMainRunTest, TheWindowModeFlagStartsLowered) {
    WriteGame();
    for (const int32_t windowed : {1, 0}) {
        SCOPED_TRACE(windowed);
        Game_IniValues values;
        values.windowModeFlag = windowed;
        const std::string text = FormatGameIniText(values);
        Put("Game.ini", TestSupport::DataBytes(text.begin(), text.end()));
        Platform::Files().RemoveFile("Log.txt");
        RunGame("Test_Of_Main");
        const std::string log = Exists("Log.txt") ? Get("Log.txt") : std::string();
        ASSERT_NE(log.find("Main"), std::string::npos) << "the test-play log is written";
        EXPECT_EQ(log.find("ウインドウモードフラグが立てられました") != std::string::npos, windowed == 1) << log;
        EXPECT_EQ(log.find("ウインドウモードフラグが倒されました"), std::string::npos) << log;
        IniSettings = Game_IniSettings();
        ApplyGameIniValues(Game_IniValues());
    }
}

// A start or a return to the title begins with no sounds in the layer: what an earlier run of
// the manager left loaded is deleted before the fresh manager takes over.
TEST_F(GameMainRunTest, TheRestartDeletesTheLayersSounds) {
    WriteGame();
    const TestSupport::DataBytes wave = TestSupport::EncodeWave16(1, 22050, std::vector<int16_t>(441, 1000));
    MxLib::HANDLE_ID left = -1;
    bool checked = false;
    GameMainStepHook = [&, inner = GameMainStepHook](const char* step) {
        inner(step);
        const std::string name = step;
        if (name == "common events") {
            left = MxLib::SoundLoadFromMemory(wave.data(), int(wave.size()), 1, -1);
            ASSERT_NE(left, -1);
            ASSERT_NE(MxLib::SoundRecGet(left), nullptr);
        } else if (name == "databases" && left != -1 && !checked) {
            checked = true;
            EXPECT_EQ(MxLib::SoundRecGet(left), nullptr) << "the sound loaded before the restart's step is gone";
        }
    };
    GameMainFrameLimit = 2;
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_TRUE(checked);
}

// A library loader that finds no MIDI library and passes every other load on.
class NoMidiLibrary final : public Platform::DynamicLibraryService {
public:
    explicit NoMidiLibrary(Platform::DynamicLibraryService& inner) : inner_(inner) {}
    Library Load(std::string_view path) override {
        const std::string_view name = kMidiLibraryName;
        if (path.size() >= name.size() && path.substr(path.size() - name.size()) == name) {
            ++midiLoads;
            return nullptr;
        }
        return inner_.Load(path);
    }
    void* Symbol(Library library, const char* name) override { return inner_.Symbol(library, name); }
    void Unload(Library library) override { inner_.Unload(library); }
    int midiLoads = 0;

private:
    Platform::DynamicLibraryService& inner_;
};

// A game that asks for MIDI where the library is missing tells the player in the system's
// own OK/Cancel box, keeps nothing of it in the error log and plays on without MIDI.
TEST_F(GameMainRunTest, AMissingMidiLibraryIsASystemBoxAndNotAnError) {
    WriteGame();
    TestSupport::GameDatRecipe game = TestSupport::TinyGameRecipe(true).game;
    if (game.bytes.size() < 4) game.bytes.resize(4);
    game.bytes[3] = 1;
    Put("Data/BasicData/Game.dat", TestSupport::BuildGameDat(game));
    const Platform::Services saved = Platform::Installed();
    NoMidiLibrary libraries(*saved.libraries);
    Platform::Services services = saved;
    services.libraries = &libraries;
    Platform::Install(services);
    MidiDll::Instance().Install(nullptr);
    Platform::Files().RemoveFile("Game_ErrorLog.txt");
    GameMainFrameLimit = 2;
    const int result = RunGame("");
    Platform::Install(saved);
    MidiDll::Instance().Install(nullptr);
    EXPECT_EQ(result, 0) << Errors();
    EXPECT_EQ(libraries.midiLoads, 1);
    std::vector<Platform::HeadlessMessageBox::Shown> midiBoxes;
    for (const auto& box : Boxes())
        if (box.text.find(kMidiLibraryName) != std::string::npos) midiBoxes.push_back(box);
    ASSERT_EQ(midiBoxes.size(), 1u) << Errors();
    EXPECT_EQ(midiBoxes[0].kind, Platform::MessageBoxKind::PlainOkCancel);
    EXPECT_NE(midiBoxes[0].text.find("\r\n"), std::string::npos) << "two lines: " << midiBoxes[0].text;
    for (const std::string& e : errors)
        EXPECT_EQ(e.find(kMidiLibraryName), std::string::npos) << "not a drawn error box";
    const std::string log = Exists("Game_ErrorLog.txt") ? Get("Game_ErrorLog.txt") : std::string();
    EXPECT_EQ(log.find(kMidiLibraryName), std::string::npos) << log;
    EXPECT_FALSE(MidiAvailable);
    EXPECT_EQ(steps.back(), "shut-down");
    EXPECT_NE(std::find(steps.begin(), steps.end(), std::string("main loop")), steps.end()) << "the game plays on";
}

TEST_F(GameMainRunTest, AMissingDataFolderStopsAtTheCheckWithABox) {
    Platform::Files().RemoveDirectory("Data/BasicData");
    Platform::Files().RemoveDirectory("Data");
    for (const char* line : {"", "-f Elsewhere"}) {
        steps.clear();
        const size_t boxesBefore = Boxes().size();
        EXPECT_EQ(RunGame(line), 1) << "a start that stopped is a failure: " << line;
        ASSERT_EQ(Boxes().size(), boxesBefore + 1) << line;
        EXPECT_EQ(Boxes().back().title, "Error!") << "a caption the catalogue lacks stands as it is";
        EXPECT_NE(Boxes().back().text.find(line[0] ? "Elsewhere/" : "Data/"), std::string::npos) << Boxes().back().text;
        EXPECT_EQ(steps.back(), "shut-down");
        EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("library")), 0) << "the layer never starts";
    }
}

// Questions about the command line are answered without a window or a file; a folder given
// with spaces, Japanese, relative to the player or by its full path is found.
TEST_F(GameMainRunTest, CommandLinesTable) {
    WriteGame();
    ASSERT_TRUE(Platform::Files().Rename("Data", "遊ぶ ゲーム"));
    std::string base = root;
    const std::string parent = base.substr(base.rfind('/') + 1);
    struct Row {
        std::string line;
        int code;
        bool runs;
    };
    const Row rows[] = {
        {"--help", 0, false},
        {"-x -f \"遊ぶ ゲーム\" --fullscreen", 0, true},  // tokens the player does not know are ignored
        {"-f", 2, false},
        {"-f \"遊ぶ ゲーム\"", 0, true},
        {"-f \"../" + parent + "/遊ぶ ゲーム/\"", 0, true},
        {"-f \"" + root + "/遊ぶ ゲーム\"", 0, true},
        {"-f 遊ぶ", 1, false},
    };
    // Game.ini goes beside the player, where other runs in this process may have left one.
    const std::string ini = Platform::Files().ExecutableDirectory() + "/Game.ini";
    const auto iniNow = [&ini] { return Exists(ini) ? Get(ini) : std::string("<none>"); };
    const bool iniFound = Exists(ini);
    for (const Row& row : rows) {
        steps.clear();
        errors.clear();
        const size_t boxesBefore = Boxes().size();
        const std::string iniBefore = iniNow();
        EXPECT_EQ(RunGame(row.line), row.code) << row.line << Errors();
        EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("main loop")), row.runs ? 1 : 0) << row.line;
        if (row.code == 2) {
            ASSERT_EQ(Boxes().size(), boxesBefore + 1) << row.line;
            EXPECT_NE(Boxes().back().text.find(row.line), std::string::npos) << "the option is named";
            EXPECT_NE(Boxes().back().text.find("Usage:"), std::string::npos);
        }
        if (row.line == "--help") {
            EXPECT_EQ(Boxes().size(), boxesBefore);
            EXPECT_EQ(iniNow(), iniBefore) << "nothing is written for --help";
            EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("folders")), 0);
        }
        if (row.line == "-f 遊ぶ") {
            ASSERT_EQ(Boxes().size(), boxesBefore + 1);
            EXPECT_NE(Boxes().back().text.find("/遊ぶ/"), std::string::npos) << Boxes().back().text;
        }
        IniSettings = Game_IniSettings();
        ApplyGameIniValues(Game_IniValues());
    }
    if (!iniFound) Platform::Files().RemoveFile(ini);
    Platform::Files().Rename("遊ぶ ゲーム", "Data");
}

// A map that will not load shows the system's message box, not a box drawn in the game's
// window, and the run it ends is a failure; the game ran, so the error log does not hold it.
// The window's title is the game's once it runs.
TEST_F(GameMainRunTest, ADamagedMapShowsTheSystemBoxAndEndsNonZero) {
    WriteGame();
    const std::string good = Get("Data/MapData/field.mps");
    EXPECT_EQ(RunGame(""), 0) << Errors();
    const std::string title = static_cast<Platform::HeadlessWindow&>(Platform::Window()).Title();
    EXPECT_EQ(title.rfind("Tiny", 0), 0u) << "the plain title after loading: " << title;

    Put("Data/MapData/field.mps", TestSupport::DataBytes(good.begin(), good.begin() + 30));
    steps.clear();
    errors.clear();
    terminal.clear();
    const size_t boxesBefore = Boxes().size();
    EXPECT_EQ(RunGame(""), 1) << Errors();
    ASSERT_EQ(Boxes().size(), boxesBefore + 1) << Errors();
    EXPECT_NE(Boxes().back().text.find("MapData/field.mps"), std::string::npos) << Boxes().back().text;
    EXPECT_EQ(Boxes().back().kind, Platform::MessageBoxKind::Plain);
    EXPECT_TRUE(errors.empty()) << "nothing drawn in the window: " << Errors();
    EXPECT_EQ(steps.back(), "shut-down");
    const std::string log = Exists("Game_ErrorLog.txt") ? Get("Game_ErrorLog.txt") : std::string();
    EXPECT_EQ(log.find("MapData/field.mps"), std::string::npos) << log;
}

// A damaged Game.dat is told once, before any window opens, and ends the run with code 1:
// the game never runs on settings half read. A missing one leaves the defaults (the copy
// beside the player is looked for) and the game runs.
TEST_F(GameMainRunTest, ADamagedGameDatEndsTheRunOnce) {
    WriteGame();
    const std::string good = Get("Data/BasicData/Game.dat");
    struct Row {
        const char* what;
        size_t keep;  // bytes of the file kept; 0 removes it
        int code;
    };
    const Row rows[] = {{"cut short", 40, 1}, {"cut at its trailer", good.size() - 1, 1}, {"missing", 0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.keep == 0)
            Platform::Files().RemoveFile("Data/BasicData/Game.dat");
        else
            Put("Data/BasicData/Game.dat",
                TestSupport::DataBytes(good.begin(), good.begin() + std::ptrdiff_t(row.keep)));
        steps.clear();
        errors.clear();
        const size_t boxesBefore = Boxes().size();
        EXPECT_EQ(RunGame(""), row.code) << Errors();
        if (row.code == 1) {
            EXPECT_EQ(Boxes().size(), boxesBefore + 1) << "shown once: " << Errors();
            EXPECT_TRUE(errors.empty()) << "not again in a window: " << Errors();
            EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("library")), 0) << "no window opens";
            EXPECT_EQ(steps.back(), "shut-down");
            EXPECT_NE(Get("Game_ErrorLog.txt").find("Game.dat"), std::string::npos);
        } else {
            EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("main loop")), 1);
        }
        IniSettings = Game_IniSettings();
        ApplyGameIniValues(Game_IniValues());
    }
}

// A database's ".project" missing at start-up is told in the system's box (and the log, as
// an error of the start) and ends the player with code 1, as its ".dat" missing does.
TEST_F(GameMainRunTest, AMissingProjectFileEndsThePlayer) {
    WriteGame();
    for (const char* name : {"SysDataBase", "DataBase", "CDataBase"}) {
        SCOPED_TRACE(name);
        const std::string path = std::string("Data/BasicData/") + name + ".project";
        const std::string kept = Get(path);
        Platform::Files().RemoveFile(path);
        DataTestSupport::FatalExits().clear();
        errors.clear();
        const size_t boxesBefore = Boxes().size();
        RunGame("");
        ASSERT_FALSE(DataTestSupport::FatalExits().empty()) << Errors();
        EXPECT_EQ(DataTestSupport::FatalExits().front(), 1);
        // The test's exit returns, so the start-up goes on to more errors: the first box is this one.
        ASSERT_GT(Boxes().size(), boxesBefore);
        const auto& box = Boxes()[boxesBefore];
        EXPECT_NE(box.text.find(std::string(name) + ".project"), std::string::npos) << box.text;
        EXPECT_EQ(box.kind, Platform::MessageBoxKind::Plain);
        EXPECT_NE(Get("Game_ErrorLog.txt").find(box.text), std::string::npos);
        Put(path, TestSupport::DataBytes(kept.begin(), kept.end()));
        IniSettings = Game_IniSettings();
        ApplyGameIniValues(Game_IniValues());
    }
}

TEST_F(GameMainRunTest, AMissingCommonEventFileEndsWithAnErrorNotAHang) {
    WriteGame(false);
    EXPECT_EQ(RunGame(""), 1);
    EXPECT_EQ(steps.back(), "shut-down");
    EXPECT_EQ(std::count(steps.begin(), steps.end(), std::string("main loop")), 0);
    EXPECT_FALSE(Errors().empty()) << "the player is told why";
}

TEST_F(GameMainRunTest, PrivateFontsAreAddedAtStartAndRemovedAtShutDown) {
    WriteGame();
    for (const char* name : {"Beside.ttf", "Second.OTF", "Old.fnt", "notes.txt", "Data/Inner.ttc", "Data/Ignored.otf"})
        Put(name, TestSupport::DataBytes{0});
    Platform::FileSystemService& files = Platform::Files();
    files.CreateDirectory("Folder.ttf");  // a folder is no font
    auto& glyphs = static_cast<Platform::HeadlessGlyphs&>(*Platform::Glyphs());
    std::vector<std::u16string> entered;
    std::vector<std::string> added;
    std::string current;
    const auto previous = GameMainStepHook;
    GameMainStepHook = [&](const char* step) {
        if (std::string(step) == "preload") {
            entered = PrivateFonts;
            added = glyphs.PrivateFonts();
            current = Platform::Files().CurrentDirectory();
        }
        previous(step);
    };
    // Started from another folder: the player's own becomes the current one.
    ASSERT_TRUE(files.SetCurrentDirectory(root + "/Data"));
    EXPECT_EQ(RunGame(""), 0) << Errors();
    // Windows answers with backslashes, and the test folder's root mixes both.
    std::string expected = root;
    std::replace(current.begin(), current.end(), '\\', '/');
    std::replace(expected.begin(), expected.end(), '\\', '/');
    EXPECT_EQ(current, expected);
    // The patterns in their order; the data folder's fonts entered with the folder's name.
    const std::vector<std::u16string> names = {u"Beside.ttf", u"Second.OTF", u"Old.fnt", u"Data/Inner.ttc"};
    EXPECT_EQ(entered, names);
    ASSERT_EQ(added.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(added[i], ExeFolder + std::string(names[i].begin(), names[i].end()));
    EXPECT_TRUE(glyphs.PrivateFonts().empty()) << "every font is removed at shut-down";
    EXPECT_TRUE(PrivateFonts.empty());
    files.RemoveDirectory("Folder.ttf");
}

TEST_F(GameMainRunTest, AFontTheSystemRefusesStaysEnteredAndTheGameGoesOn) {
    WriteGame();
    Put("Broken.ttf", TestSupport::DataBytes{1, 2, 3});
    auto& glyphs = static_cast<Platform::HeadlessGlyphs&>(*Platform::Glyphs());
    glyphs.RefusePrivateFonts(true);
    std::vector<std::u16string> entered;
    const auto previous = GameMainStepHook;
    GameMainStepHook = [&](const char* step) {
        if (std::string(step) == "preload") entered = PrivateFonts;
        previous(step);
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(entered, std::vector<std::u16string>{u"Broken.ttf"});
    EXPECT_EQ(glyphs.PrivateFontAdds(), 1);
    EXPECT_EQ(Runtime.runState, -1) << "the main loop ran";
}

// The crash marker: Start 1 stands in Game.ini from before the layer starts until the MIDI
// library is loaded; a start that finds it left over opens windowed and says why.
TEST_F(GameMainRunTest, TheCrashMarkerStandsWhileTheLayerStartsAndIsHeededNextTime) {
    WriteGame();
    const std::string ini = "Start=1\nWindowModeFlag=0\n";
    Put("Game.ini", TestSupport::DataBytes(ini.begin(), ini.end()));
    std::vector<int32_t> markers;
    const auto previous = GameMainStepHook;
    GameMainStepHook = [&](const char* step) {
        const std::string name = step;
        if (name == "fonts" || name == "restart") markers.push_back(ParseGameIniText(Get("Game.ini")).start);
        previous(step);
    };
    const size_t boxesBefore = Boxes().size();
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(markers, (std::vector<int32_t>{1, 0}));
    bool hinted = false;
    for (size_t i = boxesBefore; i < Boxes().size(); ++i)
        hinted = hinted || Boxes()[i].text.find("SoftModeFlag=1") != std::string::npos;
    EXPECT_TRUE(hinted) << Errors();
    const Game_IniValues written = ParseGameIniText(Get("Game.ini"));
    EXPECT_EQ(written.start, 0);
    EXPECT_EQ(written.windowModeFlag, 1) << "the start after a failed one is windowed";
}

// Full screen on a named display with the Direct3D 9 choice: the game still comes up (here
// on the software renderer) and runs its loop.
TEST_F(GameMainRunTest, AFullScreenStartOnANamedDisplayRuns) {
    WriteGame();
    const std::string ini = "WindowModeFlag=0\nDisplay_Number=1\nOld_DirectX_Use=1\n";
    Put("Game.ini", TestSupport::DataBytes(ini.begin(), ini.end()));
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(Runtime.runState, -1) << "the main loop ran";
    EXPECT_EQ(MapState.mapNumber, 0) << Errors();
    const Game_IniValues written = ParseGameIniText(Get("Game.ini"));
    EXPECT_EQ(written.windowModeFlag, 0);
    EXPECT_EQ(written.displayNumber, 1);
    EXPECT_EQ(written.oldDirectXUse, 1);
}

// A game packed into one archive beside the player: the archive is held in memory for the
// run and released at shut-down, and the game runs from it.
TEST_F(GameMainRunTest, TheSingleArchiveIsPreloadedAndReleased) {
    std::string key;
    ASSERT_TRUE(ChooseArchiveKey(10, "", "", key));
    TestSupport::ArchiveRecipe archive;
    archive.keyMode = TestSupport::ArchiveKeyMode::KeyString;
    archive.keyString = key;
    ASSERT_TRUE(TestSupport::WriteTinyGame([&](const std::string& path, const TestSupport::DataBytes& bytes) {
        archive.files.push_back({path, TestSupport::Bytes(bytes.begin(), bytes.end()), TestSupport::ArchiveCoding::Lz});
        return true;
    }));
    Platform::Files().RemoveDirectory("Data/BasicData");
    Platform::Files().RemoveDirectory("Data");
    const auto image = TestSupport::BuildArchive(archive);
    Put("Data.tarq", TestSupport::DataBytes(image.begin(), image.end()));
    std::vector<std::string> held;
    const auto previous = GameMainStepHook;
    GameMainStepHook = [&](const char* step) {
        if (std::string(step) == "midi") held.assign(PreloadedArchives.begin(), PreloadedArchives.end());
        previous(step);
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(held, std::vector<std::string>{ExeFolder + "Data.tarq"});
    EXPECT_TRUE(PreloadedArchives.empty());
    EXPECT_EQ(MapState.mapNumber, 0) << "the map came from the archive: " << Errors();
    EXPECT_EQ(LoadedCommonEvents.events.size(), 1u);
}

// An archive of kind 1000 takes its key from the key file beside the player, else from the
// one in the data folder; with neither, start-up stops with its box. The archive was found
// under its extension, so a data-folder key file naming another one does not lose it.
TEST_F(GameMainRunTest, AKeyedArchiveFindsItsKeyBesideThePlayerOrInTheDataFolder) {
    TestSupport::ArchiveRecipe archive;
    archive.keyMode = TestSupport::ArchiveKeyMode::KeyString;
    archive.keyString = "the authors key";
    archive.kindMarker = 1000;
    ASSERT_TRUE(TestSupport::WriteTinyGame([&](const std::string& path, const TestSupport::DataBytes& bytes) {
        archive.files.push_back({path, TestSupport::Bytes(bytes.begin(), bytes.end()), TestSupport::ArchiveCoding::Lz});
        return true;
    }));
    Platform::Files().RemoveDirectory("Data/BasicData");
    const auto image = TestSupport::BuildArchive(archive);
    Put("Data.tarq", TestSupport::DataBytes(image.begin(), image.end()));
    struct Case {
        const char* keyFilePath;  // below the game folder, or none
        int extension;            // the extension the key file names
        bool starts;
    };
    for (const Case& c : {Case{"Game.data", 0, true}, Case{"Data/Game.data", 0, true}, Case{"Data/Game.data", 2, true},
                          Case{nullptr, 0, false}}) {
        const std::string where = (c.keyFilePath ? c.keyFilePath : "nowhere") + std::string(" naming ") +
                                  kArchiveKeyFileExtensions[c.extension];
        const std::string keyFile = BuildArchiveKeyFile(archive.keyString, c.extension, 41);
        if (c.keyFilePath) Put(c.keyFilePath, TestSupport::DataBytes(keyFile.begin(), keyFile.end()));
        const size_t boxesBefore = Boxes().size();
        MapState.mapNumber = -1;
        EXPECT_EQ(RunGame(""), c.starts ? 0 : 1) << where << ": " << Errors();
        if (c.starts) {
            EXPECT_EQ(MapState.mapNumber, 0) << where << ": the map came from the archive: " << Errors();
        } else {
            ASSERT_EQ(Boxes().size(), boxesBefore + 1);
            EXPECT_EQ(Boxes().back().title, GetMessageText(u"読み込みエラー"));
            EXPECT_NE(Boxes().back().text.find("Data.tarq"), std::string::npos) << Boxes().back().text;
        }
        if (c.keyFilePath) Platform::Files().RemoveFile(c.keyFilePath);
    }
}

// Going back to the title empties the picture table and the screen mask before the game
// objects are made anew, drops the snapshot images, and shut-down takes the mask screen.
TEST_F(GameMainRunTest, BackToTitleClearsPicturesMaskAndSoftImages) {
    WriteGame();
    int frames = 0;
    GameMainFrameHook = [&](Game_Application&) {
        if (++frames != 3) return;
        PictureTable.pictures.emplace_back().number = 7;
        PictureTable.RebuildPictureIndex();
        ScreenMask.exists = 1;
        ScreenMask.loadedImages["shade.png"] = -1;
        ScreenMask.operationLog = {{Game_ScreenMask::kFillRecordX, -1, 255}, {4, 4, 1}};
        ScreenMask.logNames = {"", "shade.png"};
        SystemState.snapshotSoftImage = {5, 6};
        Runtime.runState = 0;
    };
    struct Seen {
        size_t pictures = 0;
        size_t maskImages = 0;
        std::vector<std::array<int32_t, 3>> maskLog;
        std::array<int32_t, 2> snapshots{};
    };
    std::vector<Seen> atRestart;
    const auto previous = GameMainStepHook;
    GameMainStepHook = [&](const char* step) {
        // Between the first (re)start step and the replacement of the game objects.
        if (std::string(step) == "common events")
            atRestart.push_back({PictureTable.pictures.size(), ScreenMask.loadedImages.size(), ScreenMask.operationLog,
                                 SystemState.snapshotSoftImage});
        previous(step);
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    ASSERT_EQ(atRestart.size(), 2u) << "the start and one return to the title";
    const Seen& again = atRestart[1];
    EXPECT_EQ(again.pictures, 0u);
    EXPECT_EQ(again.maskImages, 0u);
    const std::vector<std::array<int32_t, 3>> cleared = {{Game_ScreenMask::kFillRecordX, -1, 0}};
    EXPECT_EQ(again.maskLog, cleared) << "the mask is filled with 0 and its log restarts";
    EXPECT_EQ(again.snapshots, (std::array<int32_t, 2>{-1, -1}));
    EXPECT_EQ(ScreenMask.exists, 0) << "shut-down deletes the mask screen";
    EXPECT_TRUE(ScreenMask.loadedImages.empty());
}

// The last error's text (system string 54) belongs to the run: a return to the title starts
// the next game without it.
TEST_F(GameMainRunTest, AReturnToTheTitleEmptiesTheLastErrorText) {
    WriteGame();
    int frames = 0;
    std::vector<std::string> seen;
    GameMainFrameHook = [&](Game_Application&) {
        if (++frames != 3) return;
        ErrorBox(true, "title", "old error", "");
        seen.push_back(ReadSystemString(54));
        Runtime.runState = 0;
    };
    const auto previous = GameMainStepHook;
    GameMainStepHook = [&](const char* step) {
        // Once the (re)start has made the game's objects anew.
        if (std::string(step) == "game objects") seen.push_back(ReadSystemString(54));
        previous(step);
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(seen, (std::vector<std::string>{"", "title\nold error\n", ""}));
}

// The frame-skip level is kept in one place: the level last set while the game runs (the
// test-play key's steps, or the game writing system value 33) is the one a return to the
// title applies and shut-down writes to Game.ini, not Game.ini's value at launch.
TEST_F(GameMainRunTest, AReturnToTheTitleKeepsTheFrameSkipLevelLastSet) {
    WriteGame();
    const struct {
        const char* how;
        std::function<void()> set;
    } ways[] = {
        {"two steps of the hot key",
         [] {
             for (int press = 0; press < 2; ++press) SetDrawQuality((SystemState.drawQualityMode + 1) % 3);
         }},
        {"system value 33", [] { ApplySystemVariable(VariableStore, 33, 2); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        IniSettings = Game_IniSettings();
        ApplyGameIniValues(Game_IniValues());
        DrawQualitySetting = 0;
        const std::string ini = "FrameSkip=0\r\n";
        Put("Game.ini", TestSupport::DataBytes(ini.begin(), ini.end()));
        int frames = 0;
        GameMainFrameHook = [&](Game_Application&) {
            if (++frames != 3) return;
            ASSERT_EQ(SystemState.drawQualityMode, 0) << "Game.ini's level at launch";
            way.set();
            ASSERT_EQ(SystemState.drawQualityMode, 2);
            Runtime.runState = 0;
        };
        std::vector<std::pair<int32_t, float>> applied;
        const auto previous = GameMainStepHook;
        GameMainStepHook = [&](const char* step) {
            // Right after the (re)start applied the level.
            if (std::string(step) == "tile sets") applied.emplace_back(SystemState.drawQualityMode, SystemState.DrawRateFactor());
            previous(step);
        };
        EXPECT_EQ(RunGame(""), 0) << Errors();
        GameMainStepHook = previous;
        GameMainFrameHook = nullptr;
        ASSERT_EQ(applied.size(), 2u) << "the start and one return to the title";
        EXPECT_EQ(applied[0], std::make_pair(0, 1.0f));
        EXPECT_EQ(applied[1], std::make_pair(2, 0.25f)) << "the return to the title keeps the level last set";
        EXPECT_EQ(ParseGameIniText(Get("Game.ini")).frameSkip, 2) << "and shut-down writes it";
    }
    DrawQualitySetting = 0;
}

// After the layer lost its graphics, its restore pass runs the game's handler: a shown
// picture's image is read again from its file, the mask is replayed and the tile flags are
// marked for rebuilding.
TEST_F(GameMainRunTest, TheRestoreHandlerReloadsAPicturesImage) {
    WriteGame();
    const auto solid = [](uint32_t argb) { return [argb](int, int) { return argb; }; };
    GraphicTestSupport::WritePng("Data/lost.png", 4, 4, solid(0xFFFF0000u));
    uint32_t before = 0, after = 0;
    bool handlerSet = false;
    int frames = 0;
    GameMainFrameHook = [&](Game_Application&) {
        if (++frames != 2) return;
        Game_Picture& p = PictureTable.pictures.emplace_back();
        p.number = 1;
        p.Show(1, 1, 0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0x1000000, 0, false, 0, "lost.png");
        PictureTable.RebuildPictureIndex();
        if (PictureImageCache.handles.empty()) return;
        const int32_t graph = PictureImageCache.handles[0];
        const auto pixel = [graph] {
            const MxLib::GRAPH_RECORD* r = MxLib::GraphRecordGet(graph, 0);
            return r ? GraphicTestSupport::ImagePixel(r->image, 1, 1) : 0xDEADu;
        };
        before = pixel();
        // The file changes while the device is lost; the restore reads it again.
        GraphicTestSupport::WritePng("Data/lost.png", 4, 4, solid(0xFF0000FFu));
        ScreenMask.exists = 0;
        Runtime.tileFlagsStale = 0;
        handlerSet = MxLib::GraphRestoreHandlerIsSet() == 1;
        MxLib::GraphsRestore();
        after = pixel();
        EXPECT_EQ(ScreenMask.exists, 1) << "the mask screen is made again from its log";
        EXPECT_EQ(Runtime.tileFlagsStale, 1);
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_TRUE(handlerSet);
    EXPECT_EQ(before, 0xFF0000u) << Errors();
    EXPECT_EQ(after, 0x0000FFu);
}

// Start-up turns the image loads' key-colour conversion and palettes off, and the alpha
// files ("_a" beside a picture) off only for the software renderer that Game.ini asks for.
// Seen in a frame: a picture with pixels of the transparent colour keeps them when drawn
// with transparency, and a picture's "_a" file cuts it out unless alpha files are off.
TEST_F(GameMainRunTest, StartUpSettingsShapeImageLoads) {
    constexpr uint32_t kBackground = 0x0000FFu, kRed = 0xFF0000u, kGreen = 0x00FF00u;
    struct Row {
        const char* ini;
        std::array<uint32_t, 2> cut;  // the drawn pixels of the picture with an "_a" file
    };
    uint32_t key = 0;
    const Row rows[] = {{"SoftModeFlag=0\n", {kBackground, kRed}}, {"SoftModeFlag=1\n", {kRed, kRed}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ini);
        WriteGame();
        const std::string ini = row.ini;
        Put("Game.ini", TestSupport::DataBytes(ini.begin(), ini.end()));
        std::array<uint32_t, 2> keyed{1, 1}, cut{1, 1};
        int frames = 0;
        GameMainFrameHook = [&](Game_Application&) {
            if (++frames != 2) return;
            int r = 0, g = 0, b = 0;
            ASSERT_EQ(MxLib::TransparentColorGet(&r, &g, &b), 0);
            key = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
            TestSupport::RgbaImage keyedImage(2, 1);
            keyedImage.Set(0, 0, 0xFF000000u | key);
            keyedImage.Set(1, 0, 0xFF000000u | kGreen);
            TestSupport::RgbaImage picture(2, 1, 0xFF000000u | kRed), alpha(2, 1, 0xFFFFFFFFu);
            alpha.Set(0, 0, 0xFF000000u);
            Put("Data/keyed.bmp", TestSupport::EncodeBmp24(keyedImage));
            Put("Data/cut.bmp", TestSupport::EncodeBmp24(picture));
            Put("Data/cut_a.bmp", TestSupport::EncodeBmp24(alpha));
            const MxLib::MEMIMG& screen = MxLib::GraphicsStateGet().mainScreen;
            ASSERT_EQ(screen.store->colorType, 1) << "a 32-bit software screen";
            const auto drawn = [&](const char* path) {
                const MxLib::HANDLE_ID graph = MxLib::GraphLoad(path, 0);
                EXPECT_GE(graph, 0) << path;
                MxLib::FillBoxDraw(0, 0, 4, 4, kBackground);
                MxLib::GraphDraw(0, 0, graph, 1);
                MxLib::GraphDelete(graph);
                return std::array<uint32_t, 2>{GraphicTestSupport::ImagePixel(screen, 0, 0),
                                               GraphicTestSupport::ImagePixel(screen, 1, 0)};
            };
            keyed = drawn("Data/keyed.bmp");
            cut = drawn("Data/cut.bmp");
        };
        EXPECT_EQ(RunGame(""), 0) << Errors();
        GameMainFrameHook = nullptr;
        EXPECT_EQ(keyed, (std::array<uint32_t, 2>{key, kGreen})) << "the key colour is drawn";
        EXPECT_EQ(cut, row.cut);
        TestSupport::LayerFolder::ResetLayerState();
        IniSettings = Game_IniSettings();
        ApplyGameIniValues(Game_IniValues());
    }
}

// The input part reads through DirectInput: the game main says so before the layer starts.
TEST_F(GameMainRunTest, DirectInputIsChosenBeforeTheLayerStarts) {
    WriteGame();
    MxLib::INPUT_SYSTEM& in = MxLib::InputSystemGet();
    const int32_t use = in.useDirectInput, off = in.noDirectInput;
    MxLib::MouseDirectInputUseSet(0);
    int32_t useAtLibrary = -1;
    const std::function<void(const char*)> record = GameMainStepHook;
    GameMainStepHook = [&](const char* step) {
        if (std::string(step) == "library") useAtLibrary = in.useDirectInput;
        record(step);
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(useAtLibrary, 1);
    in.useDirectInput = use;
    in.noDirectInput = off;
}

// A window the system will not open ends the start with its box; the system's reason is in
// the box (and so on standard error) and in the error log, not only "failed to start".
TEST_F(GameMainRunTest, AWindowThatCannotOpenLeavesItsCauseInTheLog) {
    WriteGame();
    auto& window = static_cast<Platform::HeadlessWindow&>(Platform::Window());
    struct Row {
        const char* why;  // the window system's reason; empty: it gives none
    } rows[] = {{"No display: the player needs one to show its window."}, {""}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        Platform::Files().RemoveFile("Game_ErrorLog.txt");
        window.RefuseOpen(true, row.why);
        const size_t boxesBefore = Boxes().size();
        EXPECT_EQ(RunGame(""), 1) << Errors();
        window.RefuseOpen(false);
        ASSERT_EQ(Boxes().size(), boxesBefore + 1) << Errors();
        const std::string log = Get("Game_ErrorLog.txt");
        const std::string text = Boxes().back().text;
        if (*row.why) {
            // The failure text (several lines on Windows), then the reason once, last.
            const std::string reason = std::string("\r\n") + row.why;
            ASSERT_GT(text.size(), reason.size()) << text;
            const std::string failed = text.substr(0, text.size() - reason.size());
            EXPECT_EQ(text.substr(failed.size()), reason);
            EXPECT_EQ(failed.find(row.why), std::string::npos) << text;
            EXPECT_EQ(log, Boxes().back().title + "\r\n" + failed + reason + "\r\n--------------------\r\n");
        } else {
            EXPECT_EQ(log.find("No display"), std::string::npos) << log;
            EXPECT_NE(log.find(text), std::string::npos) << log;
        }
        IniSettings = Game_IniSettings();
        ApplyGameIniValues(Game_IniValues());
    }
}

// The error log holds this run's errors: the last run's goes. The crash marker's hint is a
// notice in the system's box, which the log does not keep.
TEST_F(GameMainRunTest, TheErrorLogKeepsThisRunsErrorsNotTheNotices) {
    WriteGame();
    const std::string stale = "stale entry of the last run\r\n";
    Put("Game_ErrorLog.txt", TestSupport::DataBytes(stale.begin(), stale.end()));
    const std::string ini = "Start=1\n";
    Put("Game.ini", TestSupport::DataBytes(ini.begin(), ini.end()));
    const size_t boxesBefore = Boxes().size();
    EXPECT_EQ(RunGame(""), 0) << Errors();
    const std::string log = Exists("Game_ErrorLog.txt") ? Get("Game_ErrorLog.txt") : std::string();
    EXPECT_EQ(log.find("stale entry"), std::string::npos);
    ASSERT_EQ(Boxes().size(), boxesBefore + 1);
    EXPECT_NE(Boxes().back().text.find("SoftModeFlag=1"), std::string::npos) << Boxes().back().text;
    EXPECT_EQ(Boxes().back().kind, Platform::MessageBoxKind::Plain);
    EXPECT_EQ(log.find("SoftModeFlag=1"), std::string::npos) << "the crash-marker box is not logged: " << log;
}

// Game.ini goes through a whole run: read at start-up, its values in force, written back at
// shut-down with the crash marker cleared and the frame skip in force; a start that stops
// before reading it leaves the player's file as it was.
TEST_F(GameMainRunTest, GameIniSurvivesARunAndAnEarlyStop) {
    Game_IniValues values;
    values.seAndBgm = 1;
    values.frameSkip = 2;
    values.proxy = "proxy.example";
    values.proxyPort = "3128";
    values.screenShotFlag = 0;
    values.f12Reset = 0;
    values.clipBoardUse = 0;
    values.mainTextToClipBoard = 1;
    values.selectedTextToClipBoardF2 = 1;
    const std::string text = FormatGameIniText(values);
    Put("Game.ini", TestSupport::DataBytes(text.begin(), text.end()));
    // No data folder: the start stops at the check, before Game.ini is read.
    Platform::Files().RemoveDirectory("Data/BasicData");
    Platform::Files().RemoveDirectory("Data");
    EXPECT_EQ(RunGame(""), 1);
    EXPECT_EQ(Get("Game.ini"), text) << "never rewritten when it was not read";

    Platform::Files().CreateDirectory("Data");
    Platform::Files().CreateDirectory("Data/BasicData");
    WriteGame();
    IniSettings = Game_IniSettings();
    ApplyGameIniValues(Game_IniValues());
    steps.clear();
    errors.clear();
    EXPECT_EQ(RunGame(""), 0) << Errors();
    // The comment is in the language the run chose.
    EXPECT_EQ(Get("Game.ini"), FormatGameIniText(values)) << "the same values come back, Start 0";
}

// What Game.ini and the basic data decide of the screen before the layer starts.
class GameMainScreenTest : public DataTestSupport::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        TestSupport::LayerFolder::ResetLayerState();
        Platform::DisplayDesc left, right;
        left.primary = true;
        left.right = left.width = 1920;
        left.bottom = left.height = 1080;
        right.left = 1920;
        right.right = 1920 + 1280;
        right.bottom = 1024;
        right.width = 1280;
        right.height = 1024;
        for (Platform::DisplayDesc* d : {&left, &right}) {
            d->bits = 32;
            d->refreshRate = 60;
            d->modes = {{d->width, d->height, 32, 60}, {640, 480, 32, 60}};
        }
        Display().SetDisplays({left, right});
    }
    void TearDown() override {
        IniSettings = Game_IniSettings();
        WindowModeFlag = 1;
        MonitorRect = Game_Rect();
        MonitorRectFound = false;
        TestSupport::LayerFolder::ResetLayerState();
        DataFolderTest::TearDown();
    }
    static Platform::HeadlessDisplay& Display() {
        return static_cast<Platform::HeadlessDisplay&>(Platform::Displays());
    }
};

TEST_F(GameMainScreenTest, SettingsTable) {
    const Game_Rect unset{-1, -1, -1, -1};
    const Game_Rect right{1920, 0, 3200, 1024};
    const Game_Rect left{0, 0, 1920, 1080};
    struct Row {
        const char* what;
        int display, windowMode, oldDirectX, softMode, smooth;
        int cursorX;
        // Expected.
        int displayChosen, displayIndex;
        Game_Rect monitor;
        int layerWindowMode, styleMode, fullScreenMode, scaling, d3d11Forbidden, hardwareRefused;
    };
    const Row rows[] = {
        {"the cursor's display", 0, 1, 0, 0, 1, 2000, 1, 1, right, 1, 0, 0, 0, 0, 0},
        {"cursor on the first", 0, 1, 0, 0, 0, 100, 1, 0, left, 1, 0, 0, 1, 0, 0},
        {"cursor off every display: the nearest bounds", 0, 1, 0, 0, 1, 9000, 0, 0, right, 1, 0, 0, 0, 0, 0},
        {"display 2 named", 2, 1, 0, 0, 1, 100, 1, 1, unset, 1, 0, 0, 0, 0, 0},
        {"display 1, full screen", 1, 0, 0, 0, 1, 2000, 1, 0, unset, 0, 2, 0, 0, 0, 0},
        {"full screen in mode 2", 1, -1, 0, 0, 1, 100, 1, 0, unset, 0, 0, 2, 0, 0, 0},
        {"Direct3D 9", 1, 1, 1, 0, 1, 100, 1, 0, unset, 1, 0, 0, 0, 1, 0},
        {"software", 1, 1, 0, 1, 0, 100, 1, 0, unset, 1, 0, 0, 1, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestSupport::LayerFolder::ResetLayerState();
        Display().SetCursor(true, row.cursorX, 10);
        BasicInfo.byteSettings.assign(35, 0);
        BasicInfo.byteSettings[18] = uint8_t(row.smooth);
        IniSettings.displayNumber = row.display;
        IniSettings.oldDirectXUse = row.oldDirectX;
        IniSettings.softModeFlag = row.softMode;
        WindowModeFlag = row.windowMode;
        MonitorRect = unset;
        MonitorRectFound = false;
        ApplyScreenSettings();
        const MxLib::GRAPHICS_STATE& g = MxLib::GraphicsStateGet();
        EXPECT_EQ(g.displayChosen, row.displayChosen);
        if (row.displayChosen) {
            EXPECT_EQ(g.displayIndex, row.displayIndex);
        }
        EXPECT_EQ(MonitorRect, row.monitor);
        EXPECT_EQ(MonitorRectFound, !(row.monitor == unset)) << "the debug window's limit stands only for a monitor";
        EXPECT_EQ(MxLib::WindowStateGet().windowMode, row.layerWindowMode);
        EXPECT_EQ(MxLib::WindowStateGet().styleMode, row.styleMode);
        EXPECT_EQ(g.fullScreenModeRequested, row.fullScreenMode);
        EXPECT_EQ(g.fullScreenScalingMode, row.scaling);
        EXPECT_EQ(MxLib::GraphicsPlatformStateGet().direct3D11Forbidden, row.d3d11Forbidden);
        EXPECT_EQ(g.hardwareRefused, row.hardwareRefused);
    }
}

// Displays that cannot be listed for want of memory leave the cursor's monitor unknown, and
// the start goes on.
TEST_F(GameMainScreenTest, DisplaysWithoutMemoryLeaveTheMonitorUnknown) {
    Display().SetCursor(true, 2000, 10);
    Display().RunOutOfMemoryForDisplayList(true);
    BasicInfo.byteSettings.assign(35, 0);
    bool threw = false;
    try {
        ApplyScreenSettings();
    } catch (...) {
        threw = true;
    }
    Display().RunOutOfMemoryForDisplayList(false);
    EXPECT_FALSE(threw);
    EXPECT_FALSE(MonitorRectFound);
    EXPECT_EQ(MxLib::DisplayListBuilt(), 0);
}

// The screen geometry from the basic data and the desktop's depth.
TEST_F(GameMainScreenTest, GeometryTable) {
    struct Row {
        const char* what;
        int tile, rate, ownSize, scale, width, height, desktopBits;
        Game_ScreenGeometry want;  // tile, scale, width, height, frame step, colour bits
    };
    const Row rows[] = {
        {"plain", 32, 60, 0, 1, 640, 480, 32, {32, 1, 640, 480, 1, 32}},
        {"scale byte 2", 16, 30, 0, 2, 640, 480, 32, {16, 2, 1280, 960, 2, 32}},
        {"320 x 240 of its own doubles whatever the scale byte", 48, 60, 1, 3, 320, 240, 16, {48, 2, 640, 480, 1, 16}},
        {"320 x 240 without byte 21", 40, 60, 0, 1, 320, 240, 24, {40, 1, 320, 240, 1, 32}},
        {"frame rate 0 counts as 1; another tile size stays 32", 24, 0, 0, 1, 800, 600, 32, {32, 1, 800, 600, 60, 32}},
        {"a signed scale below 1 counts as 1", 32, 20, 0, 0xFF, 640, 480, 32, {32, 1, 640, 480, 3, 32}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BasicInfo.byteSettings.assign(35, 0);
        BasicInfo.byteSettings[0] = uint8_t(row.tile);
        BasicInfo.byteSettings[4] = uint8_t(row.rate);
        BasicInfo.byteSettings[21] = uint8_t(row.ownSize);
        BasicInfo.byteSettings[32] = uint8_t(row.scale);
        BasicInfo.wordSettings.assign(22, 0);
        BasicInfo.wordSettings[16] = int16_t(row.width);
        BasicInfo.wordSettings[17] = int16_t(row.height);
        const Game_ScreenGeometry g = ComputeScreenGeometry(row.desktopBits);
        EXPECT_EQ(g.tileSize, row.want.tileSize);
        EXPECT_EQ(g.screenScale, row.want.screenScale);
        EXPECT_EQ(g.width, row.want.width);
        EXPECT_EQ(g.height, row.want.height);
        EXPECT_EQ(g.frameStep, row.want.frameStep);
        EXPECT_EQ(g.colorBits, row.want.colorBits);
    }
}

TEST(GameMainMonitorRect, HoldingOrNearestOfAtMost32) {
    const std::vector<Game_Rect> two = {{0, 0, 100, 100}, {100, 0, 200, 50}};
    Game_Rect out;
    ASSERT_TRUE(MonitorRectAt(two, 150, 10, out));
    EXPECT_EQ(out, two[1]);
    ASSERT_TRUE(MonitorRectAt(two, 100, 10, out)) << "the right edge belongs to the next";
    EXPECT_EQ(out, two[1]);
    ASSERT_TRUE(MonitorRectAt(two, 105, 95, out)) << "below the short one: the first is nearer";
    EXPECT_EQ(out, two[0]);
    EXPECT_FALSE(MonitorRectAt({}, 0, 0, out));
    std::vector<Game_Rect> many(40, Game_Rect{0, 0, 10, 10});
    many[35] = {1000, 1000, 1010, 1010};
    ASSERT_TRUE(MonitorRectAt(many, 1005, 1005, out));
    EXPECT_EQ(out, many[0]) << "only the first 32 are listed";
}

TEST(GameMainWindowHook, MaximiseAndRestore) {
    WindowMaximized = 0;
    EXPECT_EQ(MainWindowHook(0, 0x0112, 0xF032, 0), 0);  // the low bits are the system's own
    EXPECT_EQ(WindowMaximized, 1);
    MainWindowHook(0, 0x0112, 0xF020, 0);  // minimise: no change
    EXPECT_EQ(WindowMaximized, 1);
    MainWindowHook(0, 0x0100, 0xF120, 0);  // not a system command
    EXPECT_EQ(WindowMaximized, 1);
    MainWindowHook(0, 0x0112, 0xF120, 0);
    EXPECT_EQ(WindowMaximized, 0);
}

}  // namespace

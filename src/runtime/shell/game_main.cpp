#include "runtime/shell/game_main.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/archive_directory.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/file_access.h"
#include "mxlib/file/platform_file.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/private_font.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/input/input_system.h"
#include "mxlib/sound/sound.h"
#include "platform/command_line.h"
#include "platform/services.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/archive_key_file.h"
#include "runtime/data/archive_probe.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/common_event.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/save_manager.h"
#include "runtime/data/text_encoding.h"
#include "runtime/data/tile_set.h"
#include "runtime/events/event_commands.h"
#include "runtime/events/event_host.h"
#include "runtime/events/system_values.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/character_sprite.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/font_icon_manager.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/screen_layer.h"
#include "runtime/presentation/screen_mask.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/clipboard_text.h"
#include "runtime/shell/debug_window.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_application.h"
#include "runtime/shell/game_downloader.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/game_random.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_replay.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/loading_screen.h"
#include "runtime/shell/midi_dll.h"
#include "runtime/shell/sound_manager.h"
#include "runtime/shell/staged_downloads.h"
#include "runtime/shell/test_play_hotkeys.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: start-up paths, displays, names in the game folders, command-line tokens, 30-45 byte keys, box texts

std::function<void(const char* step)> GameMainStepHook;
uint64_t GameMainFrameLimit = 0;
std::function<void(Game_Application& app)> GameMainFrameHook;

namespace {

constexpr size_t kCommandTokenLimit = 50;
constexpr size_t kCommandTokenBytes = 255;
constexpr size_t kCommandTokensExamined = 40;
constexpr uint64_t kPreloadArchiveLimit = 134217728;
constexpr uint64_t kPreloadBudgetCap = 3145728000ull;
constexpr int32_t kLoadingFadeWaitMs = 16;
constexpr size_t kMonitorListLimit = 32;
constexpr uint32_t kMessageSysCommand = 0x0112;
constexpr uintptr_t kSysCommandMaximize = 0xF030;
constexpr uintptr_t kSysCommandRestore = 0xF120;

// State of one run of the game main.
struct GameMainState {
    std::vector<std::string> tokens;
    std::string keyBuffer;
    bool started = false;   // the layer started
    bool shutDown = false;  // ExitRuntime ran
    bool titleFirstPass = true;
    bool restarted = false;  // a (re)start set the system state's frame skip
    bool databaseFirstPass = true;
    std::unique_ptr<Game_Application> app;
};

GameMainState& MainState() {
    static GameMainState state;
    return state;
}

void MainStep(const char* step) {
    if (GameMainStepHook) GameMainStepHook(step);
}

// A caption the catalogue does not hold ("Error!") is shown as it stands.
std::string MainCaption(const std::u16string& caption) {
    const std::string text = GetMessageText(caption);
    return text == kMessageErrorString ? WideToUtf8(caption.c_str()) : text;
}

void MainBox(const std::u16string& format, const std::string& argument, const std::u16string& caption) {
    ShowLoaderMessageBox(MainCaption(caption), FormatMessageText(GetMessageText(format), argument.c_str()));
}

void MainBoxPlain(const std::u16string& text, const std::u16string& caption) {
    ShowLoaderMessageBox(MainCaption(caption), GetMessageText(text), Platform::MessageBoxKind::Plain,
                         SystemBoxLog::Never);
}

// The layer would not start. The advice about a second Game.exe and the Task Manager holds on
// Windows only; elsewhere the first line stands alone (the window part has said why).
std::string StartFailureText() {
    const std::string text = GetMessageText(
        u"起動に失敗しました。\r\nすでにGame."
        u"exeが実行されている可能性があります。\r\n\r\n※タスクバー上にもGameを確認でき"
        u"ない場合は、\r\n　Ctrl+Alt+Delの「タスクマネージャ」からGameプロセスを切ってください。");
#ifdef _WIN32
    return text;
#else
    return text.substr(0, text.find("\r\n"));
#endif
}

// Whether the game's file can be opened, from an archive as well as from the folder.
bool MainGameFileExists(const std::string& path) {
    const std::u16string wide = MxLib::Utf8PathToWide(path);
    const MxLib::STREAM_HANDLE stream = MxLib::FileStreamOpen(wide.c_str(), 0, 1, 0);
    if (!stream) return false;
    MxLib::FileStreamClose(stream);
    return true;
}

uint8_t MainByte(size_t index) {
    return index < BasicInfo.byteSettings.size() ? BasicInfo.byteSettings[index] : 0;
}

int32_t MainWord(size_t index) {
    return index < BasicInfo.wordSettings.size() ? BasicInfo.wordSettings[index] : 0;
}

// The run-time-built key strings of archive kinds 10, 11 and 12: printable characters from
// a linear congruential generator, never a zero byte.
std::string MainBuiltKey(uint32_t seed, size_t length) {
    std::string key;
    uint32_t x = seed;
    while (key.size() < length) {
        x = x * 1103515245u + 12345u;
        key += char(0x21 + ((x >> 16) % 94));
    }
    return key;
}

// The system's file patterns ("*.tarq", "*.ttf") ignore case.
bool MainEndsWith(const std::string& name, const std::string& extension) {
    if (name.size() < extension.size()) return false;
    for (size_t i = 0; i < extension.size(); ++i) {
        char a = name[name.size() - extension.size() + i], b = extension[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool MainEndsWithExtension(const std::string& name) {
    return MainEndsWith(name, ArchiveExtension);
}

// Step 23: the display list; the display Game.ini names, else the one holding the cursor,
// whose bounds become MonitorRect.
void MainChooseDisplay() {
    MxLib::DisplayInfoSetup();
    if (IniSettings.displayNumber > 0) {
        MxLib::DisplaySelect(IniSettings.displayNumber - 1);
        return;
    }
    MxLib::DisplaySelect(-1);
    std::vector<Game_Rect> monitors;
    int x = 0, y = 0;
    // Displays that cannot be listed for want of memory leave the cursor's monitor unknown.
    try {
        std::vector<Platform::DisplayDesc> displays;
        if (!Platform::Displays().Displays(displays) || !Platform::Displays().CursorPosition(x, y)) return;
        for (const Platform::DisplayDesc& d : displays) monitors.push_back({d.left, d.top, d.right, d.bottom});
    } catch (const std::bad_alloc&) {
        return;
    }
    Game_Rect found;
    if (MonitorRectAt(monitors, x, y, found)) {
        MonitorRect = found;
        MonitorRectFound = true;
    }
}

std::vector<std::string> MainArchivesInDataFolder() {
    std::vector<Platform::FileInfo> entries;
    std::vector<std::string> names;
    if (!Platform::Files().List(DataFolderPath, entries)) return names;
    for (const Platform::FileInfo& entry : entries)
        if (!entry.isDirectory && MainEndsWithExtension(entry.name)) names.push_back(entry.name);
    return names;
}

// Steps 10 to 13: the archive probe and the key. False when start-up stops.
bool MainArchivesAndKey(GameMainState& st) {
    st.keyBuffer = ReadArchiveKeyFile(-1, ArchiveExtension, ExeFolder, DataFolder);
    std::string dataName = DataFolder;
    if (!dataName.empty()) dataName.pop_back();
    std::string path = PathBesideExe(dataName) + ArchiveExtension;
    int kind = ProbeArchive(path);
    std::string folderKey;
    if (kind == kArchiveKindMissing) {
        MainBox(u"以下のゲームデータのフォルダが見つかりませんでした、起動を中止します。\r\n\r\n %s", DataFolderPath,
                u"Error!");
        return false;
    }
    if (kind == kArchiveKindUnknown) {
        MainBox(u"以下のゲームデータの読み込みに失敗しました。起動を中止します。\r\n\r\n %s", path, u"Error!");
        return false;
    }
    if (kind == kArchiveKindFolder) {
        folderKey = ReadArchiveKeyFile(0, ArchiveExtension, ExeFolder, DataFolder);
        int last = 0, remembered = 0;
        std::string rememberedName;
        for (const std::string& name : MainArchivesInDataFolder()) {
            const int probed = ProbeArchive(DataFolderPath + name);
            last = probed;
            path = DataFolder + name;
            if (probed == kArchiveKindNotArchive) continue;
            if (probed >= 10 && probed <= 1999) {
                if (remembered != 0 && remembered != probed) {
                    ShowLoaderMessageBox(
                        "Error!",
                        FormatMessageText(
                            GetMessageText(u"以下の2つの暗号化データの種類が異なります。\r\n暗号化のバージョンが統一さ"
                                           u"れていなければデータを"
                                           u"読み込むことはできません。\r\n起動を中断します。\r\n\r\n %s\r\n\r\n %s"),
                            rememberedName.c_str(), name.c_str()));
                    return false;
                }
                remembered = probed;
                rememberedName = name;
            } else if (probed == kArchiveKindUnknown) {
                MainBox(
                    u"以下の暗号化データは、現在の Game.exe "
                    u"では\r\n動作させられない未知のバージョンのため読み込めません。\r\n起動を中断"
                    u"します。\r\n\r\n %s",
                    name, u"Error!");
                return false;
            } else if (probed == kArchiveKindOtherVersion) {
                MainBox(
                    u"以下の暗号化データは、古すぎるフォーマットのため\r\n読み込むことができませんでした。\r\n起動を中"
                    u"断します。\r\n\r\n %s",
                    name, u"Error!");
                return false;
            }
        }
        kind = last;
    } else if (kind == 1000 && st.keyBuffer.empty()) {
        // A single archive with no key beside the player takes the data folder's key file. The
        // archive was found under the extension in force, so the key file does not change it.
        std::string foundExtension = ArchiveExtension;
        folderKey = ReadArchiveKeyFile(0, foundExtension, ExeFolder, DataFolder);
    }
    std::string key;
    if (!ChooseArchiveKey(kind, st.keyBuffer, folderKey, key)) {
        if (kind == 1000)
            MainBox(u"%s が見つかりません", dataName + ArchiveExtension, u"読み込みエラー");
        else
            MainBox(
                u"以下のゲームデータが古すぎるバージョンで読み込めないか、\r\nゲームデータと認識できませんでした。起動"
                u"を中止します。\r\n\r\n %s",
                path, u"Error!");
        return false;
    }
    const std::string extension = ArchiveExtension.empty() ? std::string() : ArchiveExtension.substr(1);
    MxLib::ArchiveExtensionSet(extension.c_str());
    MxLib::ArchiveKeyStringSet(key.c_str());
    MxLib::ArchiveRealFileFirstSet(0);
    // The key is not left in memory longer than needed.
    for (char& c : key) c = char(GameRandom(0) & 0xFF);
    for (char& c : st.keyBuffer) c = char(GameRandom(0) & 0xFF);
    st.keyBuffer.clear();
    return true;
}

// Step 32: archives into memory within the budget.
void MainPreloadArchives() {
    PreloadedArchives.clear();
    uint64_t total = 0, available = 0;
    uint64_t budget =
        Platform::SystemInfo().PhysicalMemory(total, available) ? available / 10 * 6 : kPreloadArchiveLimit;
    budget = std::min(budget, kPreloadBudgetCap);
    auto fits = [&](const std::string& path, int64_t& size) {
        Platform::FileInfo info;
        if (!Platform::Files().Stat(path, info)) return false;
        size = int64_t(info.size);
        return size > 0 && uint64_t(size) < kPreloadArchiveLimit && uint64_t(size) < budget;
    };
    const std::string single = DataFolderPath.substr(0, DataFolderPath.size() - 1) + ArchiveExtension;
    Platform::FileInfo info;
    int64_t size = 0;
    if (Platform::Files().Stat(single, info)) {
        if (fits(single, size) && MxLib::ArchivePreload(single.c_str(), 0) == 0) PreloadedArchives.push_back(single);
    } else {
        for (const std::string& name : MainArchivesInDataFolder()) {
            const std::string path = DataFolderPath + name;
            if (!fits(path, size)) continue;
            budget -= uint64_t(size);
            if (MxLib::ArchivePreload(path.c_str(), 0) == 0) PreloadedArchives.push_back(path);
            MxLib::MessageLoopStep();
        }
    }
    DrawLoadingScreen(7);
}

void MainLoadingFade(std::initializer_list<int32_t> codes) {
    for (const int32_t code : codes) {
        DrawLoadingScreen(code);
        MxLib::ClockWaitMs(kLoadingFadeWaitMs);
    }
}

// The soft images in use are the system state's snapshots.
void MainDeleteSoftImages() {
    SystemState.snapshotOwnership.Release();
    SystemState.snapshotSoftImage = {-1, -1};
    SystemState.snapshotGraph = {-1, -1};
}

// After the graphics layer lost its contents (mode 0: the files are read again) or after
// a window-mode switch (mode 1: the graphs are made anew).
void MainReloadGraphics(int32_t mode) {
    if (!ExeFolder.empty()) Platform::Files().SetCurrentDirectory(ExeFolder);
    if (Game_Application* app = MainState().app.get()) {
        app->choiceWindow.LoadGraphics();
        app->messageWindow.LoadCursorGraphic();
    }
    GraphicCache.ReLoadGraphic(mode);
    LoadIconTable();
    // Also refreshes the snapshots and replays the screen mask.
    PictureTable.ReloadPictureGraphics(mode);
    Runtime.CreateTransitionBuffers();
    Runtime.LoadTransitionImage(-2, 0, 0);
    Runtime.tileFlagsStale = 1;
}

// The back screen drawn on, the cached graphics and every graph gone: the loading screen
// loads its images again after this.
void MainClearGraphics() {
    MxLib::DrawScreenSet(MxLib::kScreenBack);
    GraphicCache.ReleaseAllGraphics();
    // The mask's images go by handle before every graph goes, so no handle is deleted twice.
    ClearScreenMask();
    MxLib::GraphDeleteAll();
    MainDeleteSoftImages();
}

// The (re)start sequence: every game object replaced, the common events, databases and
// tile sets read again, the run state 1.
bool MainRestart(GameMainState& st) {
    MainStep("restart");
    DrawLoadingScreen(20);
    Runtime.CreateTransitionBuffers();
    PictureTable.Clear(true);
    st.app->CreateMaskAndWindows();
    const std::string basicPath = DataFolderPath + "BasicData/Game.dat";
    // The copy beside the player stands in for a missing file only. A damaged one has been
    // reported by its own path and ends the run: its settings are half read.
    if (!LoadGameDat(basicPath.c_str(), false, nullptr)) {
        if (MainGameFileExists(basicPath)) return false;
        LoadGameDat((ExeFolder + "Game.dat").c_str(), true, nullptr);
    }
    if (!SystemLanguageName.empty() && SystemLanguageName != "Japanese") MessageLanguageIndex = 1;
    DrawLoadingScreen(30);
    MxLib::RunInBackgroundSet(MainByte(19) ? 1 : 0);
    MxLib::MouseCursorShow(SystemState.mouseCursorShown ? 1 : 0);
    CommonFileSlotMap.clear();
    CommonEventNameMap.clear();
    ReplaceGameObject(GameObjectKind::CommonEvents);
    DrawLoadingScreen(33);
    MainStep("common events");
    if (!LoadCommonEventFile(nullptr, "BasicData/CommonEvent.dat")) return false;
    DrawLoadingScreen(37);
    for (size_t i = 0; i < LoadedCommonEvents.events.size(); ++i)
        if (!LoadedCommonEvents.events[i].name.empty())
            CommonEventNameMap[LoadedCommonEvents.events[i].name] = int32_t(i);
    DrawLoadingScreen(40);
    UpdateWindowTitle(st.titleFirstPass, 2);
    for (int32_t kind = 0; kind < 3; ++kind) SoundManager.Play(kind, -1, 0, 0, -1);
    for (int i = 0; i < 3; ++i) SoundManager.Update();
    DrawLoadingScreen(45);
    // The fresh manager starts from no sounds: what the old one loaded (a finished replay
    // never released its idle sounds) would otherwise stay for the rest of the run.
    MxLib::SoundDeleteAll();
    ReplaceGameObject(GameObjectKind::SoundManager);
    SoundManager.Update();
    DrawLoadingScreen(50);
    SaveLoadedFlag = false;
    if (!ReplayPlaying) {
        InputReplay = Game_InputReplay();
    } else if (!InputReplay.codes.empty()) {
        GameRandom(int32_t(GameRandomMode::Set), uint32_t(InputReplay.values[0]));
    }
    MainStep("databases");
    if (!st.databaseFirstPass || TestPlayFlag) LoadDatabases(false);
    DrawLoadingScreen(55);
    st.databaseFirstPass = false;
    FontManager.SetupDefaultFonts();
    DrawLoadingScreen(63);
    LoadIconTable();
    DrawLoadingScreen(67);
    ReplaceGameObject(GameObjectKind::Runtime);
    Runtime.InitSoundSlotCounts();
    Runtime.CreateTransitionBuffers();
    DrawLoadingScreen(71);
    MainStep("game objects");
    ReplaceGameObject(GameObjectKind::VariableDatabase);
    // The variable database starts from its file at every (re)start; saves carry it.
    VariableDatabase.kind = 1;
    LoadDatabase(VariableDatabase, "BasicData/CDataBase");
    ReplaceGameObject(GameObjectKind::VariableStore);
    ReplaceGameObject(GameObjectKind::SystemState);
    ReplaceGameObject(GameObjectKind::Player);
    ReplaceGameObject(GameObjectKind::MapState);
    ReplaceGameObject(GameObjectKind::PictureTable);
    if (BasicInfo.stringSettings.size() > 7) Player.SetGraphicName(BasicInfo.stringSettings[7]);
    ResetInputState();
    DrawLoadingScreen(77);
    for (int32_t number = 1; number <= 4; ++number) ApplySystemVariable(VariableStore, number, -1);
    Player.ApplyBasicSettings();
    // One level, the one last set (Game.ini's at launch, then F5 or the game's own): a return
    // to the title keeps it.
    SetDrawQuality(DrawQualitySetting);
    st.restarted = true;
    DrawLoadingScreen(80);
    ReplaceGameObject(GameObjectKind::SaveManager);
    Runtime.runState = 1;
    ErrorBoxGameStarted = true;
    MapState.mapNumber = -1;
    Runtime.pendingPlaceMove = 0;
    Game_Database& sys = SystemDatabase;
    Runtime.pendingMap = sys.GetInt(7, 0, 0);
    Runtime.pendingX = sys.GetInt(7, 0, 1) * 2;
    Runtime.pendingY = sys.GetInt(7, 0, 2) * 2;
    MainStep("tile sets");
    LoadTileSetFile(LoadedTileSets);
    MapState.tileSetList = LoadedTileSets;
    DrawLoadingScreen(85);
    if (TestPlayFlag) BuildDatabaseNameMaps();
    Runtime.titleInfoCountdown = TestPlayFlag ? 1 : -10;
    UpdateWindowTitle(st.titleFirstPass, 3);
    DrawLoadingScreen(90);
    VariableStore.PrecompileCommonEvents();
    DrawLoadingScreen(100);
    UpdateWindowTitle(st.titleFirstPass, 4);
    st.titleFirstPass = false;
    SystemState.mainRunner.Setup(true);
    // The variable database was replaced above: each database learns all three again.
    for (Game_Database* db : {&SystemDatabase, &UserDatabase, &VariableDatabase}) {
        db->systemLink = &SystemDatabase;
        db->userLink = &UserDatabase;
        db->variableLink = &VariableDatabase;
    }
    MainLoadingFade({100, 130, 160, 190});
    DrawLoadingScreen(kLoadingScreenReset);
    return true;
}

// The frame's net: memory that runs out in a step of the frame outside an event's line (a
// line has a net of its own), in the map's set-up or in a return to the title ends the game
// with the memory box; no step is left to go on half done.
void MainRunModeNetted(GameMainState& st) {
    try {
        st.app->RunMode();
    } catch (const std::bad_alloc&) {
        EndGameWithoutMemory();
    }
}

bool MainRestartNetted(GameMainState& st) {
    try {
        return MainRestart(st);
    } catch (const std::bad_alloc&) {
        EndGameWithoutMemory();
        return false;
    }
}

}  // namespace

void InstallCharSpriteHooks() {
    MapView_CharSpriteHooks& hooks = CharSpriteHooks();
    // As Game.ini gives it, one character: opacities stop 255 minus it short of opaque.
    hooks.softModeFlag = [] { return IniSettings.softModeFlag; };
    hooks.characterYOffset = [] { return MapContext::SystemValue(49, 0); };
    hooks.setScreenMaskEnabled = [](bool enabled) { SetScreenMaskEnabled(enabled ? 1 : 0); };
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> tokens;
    size_t at = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (tokens.size() < kCommandTokenLimit) {
        while (at < commandLine.size() && space(commandLine[at])) ++at;
        if (at >= commandLine.size()) break;
        // Double quotes keep white space in a token (a folder with a space) and are dropped.
        std::string token;
        bool quoted = false;
        for (; at < commandLine.size() && (quoted || !space(commandLine[at])); ++at) {
            if (commandLine[at] == '"')
                quoted = !quoted;
            else
                token += commandLine[at];
        }
        if (token.size() > kCommandTokenBytes) token.resize(kCommandTokenBytes);
        tokens.push_back(std::move(token));
    }
    return tokens;
}

Game_CommandLineOptions ParseCommandLine(const std::string& commandLine) {
    Game_CommandLineOptions options;
    // The options are read without their quotes: a launcher may quote every argument it
    // passes ("-f" "Data" from a program that starts the player).
    const std::vector<std::string> tokens = SplitCommandLine(commandLine);
    for (size_t i = 0; i < tokens.size() && i < kCommandTokensExamined; ++i) {
        const std::string& token = tokens[i];
        if (token.empty()) break;
        if (token == "Test_Of_Main") options.testPlay = true;
        // "--help" alone: "-h" and "/?" are left to a launcher, like any other token.
        if (token == "--help") options.help = true;
        if (token == "-f") {
            if (i + 1 >= tokens.size() || tokens[i + 1].empty()) {
                options.badOption = token;
                break;
            }
            // The folder as given, separators and all, and a "/" after it.
            options.dataFolder = tokens[++i] + "/";
        }
    }
    // The debug window's scan is a second pass over the same positions: a token that "-f"
    // took as the folder counts there too.
    for (size_t i = 0; i < tokens.size() && i < kCommandTokensExamined; ++i) {
        if (tokens[i].empty()) break;
        if (tokens[i] == "Use_Debug_Window") ++options.debugWindowRequests;
    }
    return options;
}

int32_t ChooseMessageLanguage(const std::string& systemLanguageName) {
    return systemLanguageName == "Japanese" ? 0 : 1;
}

std::string QuerySystemLanguageName() {
    Platform::CodePageService* service = Platform::Installed().codePages;
    if (!service) service = Platform::NativeServices().codePages;
    return service ? service->SystemLanguageName() : std::string();
}

Game_ScreenGeometry ComputeScreenGeometry(int32_t desktopBits) {
    Game_ScreenGeometry g;
    g.colorBits = desktopBits == 16 ? 16 : 32;
    const uint8_t tile = MainByte(0);
    if (tile == 48 || tile == 40 || tile == 32 || tile == 16) g.tileSize = tile;
    const int32_t words16 = MainWord(16), words17 = MainWord(17);
    g.screenScale = int8_t(MainByte(32));
    if (MainByte(21) == 1 && words16 == 320 && words17 == 240) g.screenScale = 2;
    // A scale below 1 would give an empty screen.
    if (g.screenScale < 1) g.screenScale = 1;
    g.width = std::max(1, words16) * g.screenScale;
    g.height = std::max(1, words17) * g.screenScale;
    const int32_t rate = int8_t(MainByte(4));
    g.frameStep = 60 / std::max(1, rate);
    return g;
}

void ApplyScreenSettings() {
    MxLib::FullScreenScalingModeSet(MainByte(18) == 1 ? 0 : 1, 0);
    MainChooseDisplay();
    if (WindowModeFlag == -1) MxLib::FullScreenResolutionModeSet(2);
    if (WindowModeFlag == 0) MxLib::WindowStyleModeSet(2);
    MxLib::ChangeWindowMode(WindowModeFlag == 1 ? 1 : 0);
    if (IniSettings.oldDirectXUse == 1) MxLib::Direct3DVersionSet(1);
    if (IniSettings.softModeFlag == 1) {
        MxLib::HardwareRenderSet(0);
        MxLib::Direct3D11UseSet(0);
        MxLib::AlphaFileUseSet(0);
    }
}

bool MonitorRectAt(const std::vector<Game_Rect>& monitors, int32_t x, int32_t y, Game_Rect& out) {
    const size_t count = std::min(monitors.size(), kMonitorListLimit);
    int64_t best = -1;
    for (size_t i = 0; i < count; ++i) {
        const Game_Rect& r = monitors[i];
        const int64_t dx = x < r.left ? int64_t(r.left) - x : x >= r.right ? int64_t(x) - r.right + 1 : 0;
        const int64_t dy = y < r.top ? int64_t(r.top) - y : y >= r.bottom ? int64_t(y) - r.bottom + 1 : 0;
        const int64_t distance = dx * dx + dy * dy;
        if (best < 0 || distance < best) {
            best = distance;
            out = r;
        }
    }
    return best >= 0;
}

void InstallPrivateFonts() {
    PrivateFonts.clear();
    auto addFrom = [](const std::string& folder, const std::string& prefix,
                      std::initializer_list<const char*> patterns) {
        std::vector<Platform::FileInfo> entries;
        if (!Platform::Files().List(folder, entries)) return;
        for (const char* extension : patterns) {
            for (const Platform::FileInfo& entry : entries) {
                if (entry.isDirectory || !MainEndsWith(entry.name, extension)) continue;
                const std::string name = prefix + entry.name;
                PrivateFonts.push_back(Utf8ToWide(name.c_str()));
                MxLib::PrivateFontAdd(PathBesideExe(name).c_str());
            }
        }
    };
    addFrom(ExeFolder, std::string(), {".ttf", ".ttc", ".otf", ".fnt"});
    addFrom(DataFolderPath, DataFolder, {".ttf", ".ttc"});
    // From here on the player's folder is the current one: the error log and the layer's
    // log are written there.
    if (!ExeFolder.empty()) Platform::Files().SetCurrentDirectory(ExeFolder);
}

void RemovePrivateFonts() {
    if (!ExeFolder.empty()) Platform::Files().SetCurrentDirectory(ExeFolder);
    for (const std::u16string& name : PrivateFonts)
        MxLib::PrivateFontRemove(PathBesideExe(WideToUtf8(name.c_str())).c_str());
    PrivateFonts.clear();
}

intptr_t MainWindowHook(uintptr_t, uint32_t message, uintptr_t wParam, intptr_t) {
    if (message == kMessageSysCommand) {
        if ((wParam & 0xFFF0) == kSysCommandMaximize) WindowMaximized = 1;
        if ((wParam & 0xFFF0) == kSysCommandRestore) WindowMaximized = 0;
    }
    return 0;
}

bool ChooseArchiveKey(int kind, const std::string& keyBuffer, const std::string& folderKey, std::string& key) {
    switch (kind) {
        case kArchiveKindNotArchive:
        case kArchiveKindOtherVersion: return false;
        case 10: key = !folderKey.empty() ? folderKey : MainBuiltKey(0x5A17u, 30); return true;
        case 11: key = MainBuiltKey(0x2B3Cu, 40); return true;
        case 12: key = MainBuiltKey(0x7D2E41u, 45); return true;
        case 1000: key = !keyBuffer.empty() ? keyBuffer : folderKey; return !key.empty();
        default: key = keyBuffer; return true;
    }
}

int GameMain(const std::string& commandLine) {
    GameMainState& st = MainState();
    st = GameMainState();
    MainStep("command line");
    CommandLine = commandLine;
    TestPlayFlag = 0;
    RuntimeVersion = kPlayerVersion;
    const Game_CommandLineOptions options = ParseCommandLine(commandLine);
    st.tokens = SplitCommandLine(commandLine);
    // Nothing is written or opened for a question about the command line.
    if (options.help) {
        std::fputs(kCommandLineUsage, stdout);
        return 0;
    }
    if (!options.badOption.empty()) {
        const std::string text = std::string("-f needs a data folder after it.\n\n") + kCommandLineUsage;
        if (Platform::Installed().messageBox)
            Platform::MessageBox().Show("Game", text, Platform::MessageBoxKind::Error);
        return 2;
    }
    if (options.testPlay) TestPlayFlag = 1;
    DataFolder = options.dataFolder;
    MxLib::LogEnable(TestPlayFlag);
    MxLib::NarrowCodePageSet(MxLib::CP_UTF8);
    SystemLanguageName = QuerySystemLanguageName();
    MessageLanguageIndex = ChooseMessageLanguage(SystemLanguageName);
    const int32_t desktopBits = Platform::Window().Desktop().bitsPerPixel;
    if (TestPlayFlag) MxLib::LogPutUtf16(GetMessageTextW(u"Main 初期化開始\n"));
    MxLib::MouseDirectInputUseSet(1);
    MxLib::WindowIconSet(100);
    MxLib::HardwareRenderSet(1);

    MainStep("folders");
    if (ExeFolder.empty()) ExeFolder = GetExeFolder();
    for (size_t i = 4; i < ExeFolder.size(); ++i)
        if (ExeFolder[i] == '\\') ExeFolder[i] = '/';
    DataFolderPath = PathBesideExe(DataFolder);
    // The logs and the error log of start-up belong beside the player too, wherever it was
    // started from.
    Platform::Files().SetCurrentDirectory(ExeFolder);
    // The error log holds the errors of one run. It goes before the first box of start-up
    // can be logged, so the boxes of the data checks stay in it.
    DeleteErrorLog();
    if (TestPlayFlag) {
        Platform::FileInfo marker;
        PositionErrorStop = Platform::Files().Stat(ExeFolder + "Game_PosErrorStop.txt", marker);
    }
    MxLib::ArchiveUseSet(1);
    ApplyStagedDownloads();

    MainStep("archives");
    if (!MainArchivesAndKey(st)) return -1;

    MainStep("basic data");
    const std::string basicPath = DataFolderPath + "BasicData/Game.dat";
    // A missing file leaves the defaults; a damaged one has been reported and ends the run
    // before a window opens on settings half read.
    if (!LoadGameDat(basicPath.c_str(), true, nullptr) && MainGameFileExists(basicPath)) return -1;
    MxLib::TransColorUseSet(0);
    MxLib::SoundVolumeCurveSet(MainWord(15) <= 210 ? 1 : 0);
    MxLib::RunInBackgroundSet(1);
    MidiAvailable = true;
    for (const size_t i : {size_t(15), size_t(16)})
        if (i < BasicInfo.byteSettings.size() && BasicInfo.byteSettings[i] < 4) BasicInfo.byteSettings[i] = 4;
    if (TestPlayFlag) MxLib::LogPutUtf16(GetMessageTextW(u"ゲーム基本情報ファイル読み込み完了\n"));

    MainStep("screen");
    const Game_ScreenGeometry g = ComputeScreenGeometry(desktopBits);
    TileSize = g.tileSize;
    ScreenScale = g.screenScale;
    ScreenWidth = g.width;
    ScreenHeight = g.height;
    FrameStep = g.frameStep;
    MxLib::ScreenModeSet(ScreenWidth, ScreenHeight, g.colorBits, 60);
    MxLib::WindowResizableSet(1, 1);

    MainStep("game ini");
    SystemState.Reset();
    int32_t start = 0;
    ReadGameIni(&start, nullptr, nullptr, nullptr, &DrawQualitySetting);
    if (desktopBits == 24 && WindowModeFlag == 1) {
        WindowModeFlag = 0;
        MainBoxPlain(
            u"24ビットカラーの画面モードでは、\r\nウィンドウモードでの起動ができません。\r\n強制的に全画面で起動します"
            u"。",
            u"画面モード調整");
    }
    ApplyScreenSettings();
    if (start == 1) {
        WindowModeFlag = 1;
        MxLib::ChangeWindowMode(1);
        MainBoxPlain(
            u"前回の起動失敗を検知しました。\r\nこのあと起動に失敗した場合は、【ゲームを閉じた後】、以下のどちらかをお"
            u"試しください。"
            u"\r\n\r\n-「Config」を起動し「グラフィック表示モード」を「ソフトウェアモード」にする。\r\n\r\n- "
            u"または「Game.ini」を"
            u"開き「SoftModeFlag」の行を「SoftModeFlag=1」に書き替える。",
            u"起動中です、初期化処理を行っています");
    }
    if (IniSettings.softModeFlag != 1) WriteGameIni(1, 0);
    MxLib::WindowStyleModeSet(7);
    UpdateWindowTitle(st.titleFirstPass, -1);
    MxLib::WindowScaleSet(1.0, 1.0);

    MainStep("library");
    if (MxLib::LibraryStart() != 0) {
        // The window system's reason goes with it, to the terminal and the error log alike.
        std::string text = StartFailureText();
        const std::string cause = Platform::Installed().window ? Platform::Window().OpenFailureText() : std::string();
        if (!cause.empty()) text += "\r\n" + cause;
        ShowLoaderMessageBox(MainCaption(u"エラー"), text);
        WriteGameIni(0, 0);
        ExitRuntime();
        return 1;
    }
    st.started = true;
    InstallInputErrorBoxHooks();
    InstallDrawingErrorBoxHooks();
    InstallTestPlayTools();
    InstallSaveManagerHooks();
    InstallInputReplayLink();
    InstallEventCommands();
    InstallCharSpriteHooks();
    PictureMovieHooksInstall();
    UpdateWindowTitle(st.titleFirstPass, 0);
    DrawLoadingScreen(kLoadingScreenLoad);
    MainLoadingFade({-100, -90, -80, -70, -60, -50, -40, -30, -20, -10, 0});

    MainStep("fonts");
    InstallPrivateFonts();

    MainStep("preload");
    MainPreloadArchives();
    MainWindowHandle = MxLib::MainWindowGet();
    MxLib::MessageHookSet(&MainWindowHook);
    MxLib::PaletteUseSet(0);
    MxLib::MessageHookSkipDefault(0);
    UpdateWindowTitle(st.titleFirstPass, 1);

    for (int i = 0; i < options.debugWindowRequests; ++i)
        if (WindowModeFlag != 0) OpenDebugWindow();

    MainStep("midi");
    if (MainByte(3) == 1) {
        if (MidiDll::Instance().Load() != 0) {
            ShowLoaderMessageBox(GetMessageText(u"初期化失敗"),
                                 GetMessageText(u"実行ファイルの場所に「 GuruGuruSMF4.dll "
                                                u"」が見つかりませんでした。\r\nMIDI再生なしで起動します。"),
                                 Platform::MessageBoxKind::PlainOkCancel, SystemBoxLog::Never);
            MidiAvailable = false;
        } else {
            MidiDll::Instance().OpenDevice(MainByte(6) == 0 ? -1 : -1100);
        }
    }
    WriteGameIni(0, 0);
    // A text the memory cannot hold is read as none.
    StartupClipboardText = GetClipboardUtf8Text();  // alloc-ok: takes the text returned, no copy
    DrawLoadingScreen(12);

    MainStep("databases");
    LoadDatabases(false);
    BuildDatabaseNameMaps();
    st.app = std::make_unique<Game_Application>();
    st.app->frameLimit = GameMainFrameLimit;
    st.app->afterFrame = GameMainFrameHook;
    MxLib::GraphRestoreHandlerSet(&RestoreGraphicsCallback);
    DrawLoadingScreen(17);
    if (TestPlayFlag) MxLib::LogPutUtf16(GetMessageTextW(u"タイトル処理開始\n"));
    MainClearGraphics();
    DrawLoadingScreen(kLoadingScreenLoad);
    st.titleFirstPass = st.databaseFirstPass = true;

    if (!MainRestartNetted(st)) {
        st.app.reset();
        ExitRuntime();
        return 1;
    }
    MainStep("main loop");
    while (MxLib::MessageLoopStep() == 0) {
        MainRunModeNetted(st);
        if (Runtime.runState == 0) {
            MainStep("back to title");
            Runtime.stateReplaced = 1;
            DrawLoadingScreen(kLoadingScreenReset);
            MainClearGraphics();
            DrawLoadingScreen(kLoadingScreenLoad);
            MainLoadingFade({-100, -67, -34, -1});
            if (!MainRestartNetted(st)) {
                st.app.reset();
                ExitRuntime();
                return 1;
            }
        } else if (Runtime.runState == -1) {
            break;
        }
    }
    st.app.reset();
    return 0;
}

int ExitRuntime() {
    GameMainState& st = MainState();
    if (st.shutDown) return 0;
    st.shutDown = true;
    MainStep("shut-down");
    FlushPendingSaveWrites();
    if (DebugWindowOpen == 1) CloseDebugWindow();
    Downloader.EndAtExit();
    for (const std::string& path : PreloadedArchives) MxLib::ArchiveRelease(path.c_str());
    PreloadedArchives.clear();
    if (st.started) {
        MxLib::GraphRestoreHandlerSet(nullptr);
        ClearScreenMask();
        if (const Game_ScreenLayer& layer = ScreenLayer(); layer.maskScreenDelete) layer.maskScreenDelete();
        ScreenMask.exists = 0;
        // The snapshot images live in the layer's memory, which ends here.
        MainDeleteSoftImages();
        MxLib::GraphDeleteAll();
        MxLib::SoundDeleteAll();
        MxLib::FontHandlesReset();
        InstallInputReplayLink(false);
    }
    if (MidiAvailable) MidiDll::Instance().ClearList();
    if (IniSettings.readAtStartUp) WriteGameIni(0, st.restarted ? SystemState.drawQualityMode : DrawQualitySetting);
    MxLib::ClockWaitMs(100);
    RemovePrivateFonts();
    MxLib::LibraryStop();
    st.started = false;
    return 0;
}

void RestartProgram() {
    ExitRuntime();
    Platform::StartProgramAgain(CommandLine);
    FatalExit(0);
}

void RestoreGraphicsCallback() {
    MainReloadGraphics(0);
}

void ReloadGraphicsAfterModeSwitch() {
    MainReloadGraphics(1);
}

int RunGame(const std::string& commandLine) {
    GameEndedByError = false;
    ErrorBoxGameStarted = false;
    // The layer's window state is all zero when a process starts: the player's own mode is
    // the first the layer is told, so a windowed start raises the flag (and its log says so).
    MxLib::WindowStateGet().windowMode = 0;
    const int result = GameMain(commandLine);
    ExitRuntime();
    MainState() = GameMainState();
    // A start that stopped or a run that an error ended is a failure to whoever started us.
    if (result > 0) return result;
    return result < 0 || GameEndedByError ? 1 : 0;
}

/*
 * Defines the shell's globals and game objects in one file, so C++ constructs them in the order
 * written and destroys them in reverse. It also replaces the game objects at each (re)start.
 * RegisterGameObjectReplacement fills a table holding one function per GameObjectKind.
 * ReplaceGameObject uses a registered function when there is one and otherwise assigns a freshly
 * constructed object, and ReplaceGameObjects walks every kind in enum order.
 */
#include "runtime/shell/global_objects.h"

#include <array>

#include "runtime/data/common_event.h"
#include "runtime/data/database_startup.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/screen_mask.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/map_music_link.h"
#include "runtime/shell/sound_manager.h"

// In the fixed construction order.
std::string ExeFolder;
std::string DataFolderPath;
std::vector<std::u16string> PrivateFonts;
std::string CommandLine;
std::string SystemLanguageName;
std::set<int32_t> PictureWatchList;
std::set<int32_t> ValueWatchList;
std::string StartupClipboardText;
std::string ProxyHost;
std::string ProxyPort;
std::string SystemStringSlots[2];
std::list<std::string> PreloadedArchives;
std::map<std::string, int32_t> CommonEventNameMap;
std::map<std::string, int32_t> CommonFileSlotMap;
std::string DebugText;
// The program-start constructors build this object, the player and the system state at load time;
// a (re)start in ReplaceGameObject assigns default-constructed ones instead.
Game_VariableStore VariableStore{Game_VariableStore::kProgramStart};
const std::string DataReaderOption;
std::string DataFolder = "Data/";
std::string ArchiveExtension = ".tarq";
Game_MapState MapState;
Game_Player Player{Game_Player::kProgramStart};
Game_SystemState SystemState{Game_SystemState::kProgramStart};
Game_Runtime Runtime;
Game_ScreenMask ScreenMask;

int DebugWindowOpen = 0;
int DebugTextChanged = 0;
bool SaveLoadedFlag = false;

int TestPlayFlag = 0;
int RuntimeVersion = 0;

int32_t TileSize = 32;
int32_t ScreenScale = 1;
int32_t ScreenWidth = 640;
int32_t ScreenHeight = 480;
int32_t FrameStep = 1;
int32_t WindowModeFlag = 1;
int32_t WindowMaximized = 0;
uintptr_t MainWindowHandle = 0;
Game_Rect MonitorRect;
bool MonitorRectFound = false;
bool PositionErrorStop = false;

namespace {

// A function-local static exists from its first use, so a registration made from another file's
// static initializer finds the table already built.
std::array<std::function<void()>, size_t(GameObjectKind::Count)>& GameObjectReplacements() {
    static std::array<std::function<void()>, size_t(GameObjectKind::Count)> table;
    return table;
}

}  // namespace

void RegisterGameObjectReplacement(GameObjectKind kind, std::function<void()> replace) {
    // Kinds outside Runtime..Count-1 are ignored, including negative values cast to the enum.
    if (kind < GameObjectKind::Runtime || kind >= GameObjectKind::Count) return;
    GameObjectReplacements()[size_t(kind)] = std::move(replace);
}

bool ReplaceGameObject(GameObjectKind kind) {
    if (kind < GameObjectKind::Runtime || kind >= GameObjectKind::Count) return false;
    // The map reaches the sound manager through hooks; a (re)start makes sure they are in.
    if (kind == GameObjectKind::SoundManager) InstallMapMusicHooks();
    if (const auto& replace = GameObjectReplacements()[size_t(kind)]) {
        replace();
        return true;
    }
    // The built-in fallback covers eight kinds; PictureTable, InputRecorder and SaveManager return
    // false until something registers for them.
    switch (kind) {
        // The temporary's constructor reads the OS version again and runs Reset before it is
        // assigned over the global.
        case GameObjectKind::Runtime: Runtime = Game_Runtime(); return true;
        case GameObjectKind::VariableDatabase: VariableDatabase = Game_Database(); return true;
        case GameObjectKind::VariableStore: VariableStore = Game_VariableStore(); return true;
        case GameObjectKind::SystemState: SystemState = Game_SystemState(); return true;
        case GameObjectKind::Player: Player = Game_Player(); return true;
        case GameObjectKind::MapState: MapState = Game_MapState(); return true;
        case GameObjectKind::SoundManager: SoundManager = Game_SoundManager(); return true;
        case GameObjectKind::CommonEvents: LoadedCommonEvents = Game_CommonEventList(); return true;
        default: return false;
    }
}

void ReplaceGameObjects() {
    // Results are ignored, so a kind with no replacement is skipped without notice; Runtime is
    // always replaced before the variable store, the player and the map state.
    for (int kind = 0; kind < int(GameObjectKind::Count); ++kind) ReplaceGameObject(GameObjectKind(kind));
}

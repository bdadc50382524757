#pragma once
// The shell's long-lived globals and the (re)start replacement of the game objects.
//
// The shell's globals and the game objects (the variable store, the map state, the player,
// the system state, the run state) are defined in one place, in their fixed construction
// order, so they exist before the entry point runs and are destroyed in the reverse order.
// Globals owned by the data readers (the basic data, the databases, the common events, the
// tile sets) live with their owners; none of their constructors reads another global, and
// the store's program-start constructor reads none of theirs.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/shell/game_runtime.h"

class Game_MapState;
class Game_Player;
class Game_SystemState;
class Game_VariableStore;

extern std::string ExeFolder;        // the executable's folder, ending in a separator; empty until the game main fills it
extern std::string DataFolderPath;   // folder of the game data, ending in "/"; empty until the game main fills it
extern std::vector<std::u16string> PrivateFonts;
extern std::string CommandLine;
extern std::string SystemLanguageName;
extern std::set<int32_t> PictureWatchList;  // picture numbers traced in test play
extern std::set<int32_t> ValueWatchList;    // variable codes traced in test play
extern std::string StartupClipboardText;
extern std::string ProxyHost;
extern std::string ProxyPort;
extern std::string SystemStringSlots[2];  // written and read as system strings
extern std::list<std::string> PreloadedArchives;
extern std::map<std::string, int32_t> CommonEventNameMap;
extern std::map<std::string, int32_t> CommonFileSlotMap;
extern std::string DebugText;  // the test-play debug window's text, in the data's code page
extern int DebugWindowOpen;    // 1 while the test-play debug window exists
extern int DebugTextChanged;   // 1 when the debug window's text is to be refreshed
// Raised when an event loads a save; every runner stops for the rest of that frame.
extern bool SaveLoadedFlag;
extern Game_VariableStore VariableStore;
extern const std::string DataReaderOption;  // passed to the data readers; never set
extern std::string DataFolder;        // "Data/", or the folder "-f" names
extern std::string ArchiveExtension;  // ".tarq"
extern Game_MapState MapState;
extern Game_Player Player;
extern Game_SystemState SystemState;

// Set by the game main from the command line and its own version resource.
extern int TestPlayFlag;
extern int RuntimeVersion;  // the player's own version, major x 100 + minor

// Initialised data the shell owns.
extern int32_t TileSize;
extern int32_t ScreenScale;
extern int32_t ScreenWidth;
extern int32_t ScreenHeight;
extern int32_t FrameStep;
// 1 windowed, 0 full screen, -1 full screen in the layer's second full-screen mode.
extern int32_t WindowModeFlag;
// 1 after the player maximised the window, 0 after a restore.
extern int32_t WindowMaximized;
// The layer's main window, taken once the layer started; 0 before.
extern uintptr_t MainWindowHandle;

// A rectangle of the virtual screen (right and bottom outside it).
struct Game_Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Game_Rect&) const = default;
};
// The monitor that held the mouse cursor at start-up; set only when Game.ini names no
// display. The test-play debug window opens left of its right edge.
extern Game_Rect MonitorRect;
// Whether MonitorRect holds a monitor's bounds: any edge, 0 or below too, is a real one then.
extern bool MonitorRectFound;
// Test play: "Game_PosErrorStop.txt" beside the player asks position errors to stop.
extern bool PositionErrorStop;

// The game objects that every (re)start replaces by freshly constructed ones, in the order
// the replacement runs. The shell replaces what it owns itself; each other subsystem
// registers the replacement of its object under its kind.
enum class GameObjectKind : int {
    Runtime,
    VariableDatabase,
    VariableStore,
    SystemState,
    Player,
    MapState,
    PictureTable,
    SoundManager,
    CommonEvents,
    InputRecorder,
    SaveManager,
    Count
};

// Installs (or with an empty function removes) the replacement of one kind. The shell's
// own kinds (the run state, the variable database, the variable store, the system state,
// the player, the map state, the sound manager, the common events) have theirs built
// in; a registered one takes their place.
void RegisterGameObjectReplacement(GameObjectKind kind, std::function<void()> replace);
// Replaces one kind's object; false when nothing is registered for it.
bool ReplaceGameObject(GameObjectKind kind);
// Replaces every kind in order.
void ReplaceGameObjects();

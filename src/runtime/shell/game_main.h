#pragma once
// The game main: start-up (command line, language, the data folder or archives and their
// key, the basic data, Game.ini, the screen, the layer, archive pre-loading, MIDI, the
// databases and the application object), then a (re)start sequence that rebuilds every game
// object behind the loading screen alternating with the main loop, then shut-down.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/shell/global_objects.h"

class Game_Application;

// The player's own version, major x 100 + minor / 10.
inline constexpr int kPlayerVersion = 326;

// At most 50 tokens of at most 255 bytes, split at white space outside double quotes (the
// quotes are dropped).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// What "--help" prints.
inline constexpr char kCommandLineUsage[] =
    "Usage: Game [-f <data folder>] [Test_Of_Main] [Use_Debug_Window]\n"
    "  -f <folder>       the game's data folder, relative to the player's folder or absolute\n"
    "                    (default: Data); quote a folder with spaces\n"
    "  Test_Of_Main      test play (the log and the test-play aids)\n"
    "  Use_Debug_Window  test play with the debug window\n"
    "  --help            this text\n";

struct Game_CommandLineOptions {
    bool testPlay = false;
    std::string dataFolder = "Data/";  // alloc-ok: a fixed name
    int debugWindowRequests = 0;  // "Use_Debug_Window" tokens
    bool help = false;            // "--help"
    std::string badOption;        // "-f" without a folder (other unknown tokens are ignored)
};
// The first 40 positions are examined; an empty token ends the scan; "-f" takes the next
// token as the data folder (its quotes dropped, then a "/" added) and the scan goes on
// after it. Other tokens are ignored (a launcher may pass its own).
Game_CommandLineOptions ParseCommandLine(const std::string& commandLine);

// 0 Japanese when the system's language is "Japanese", else 1 English.
int32_t ChooseMessageLanguage(const std::string& systemLanguageName);
// The system's language name as far as this platform tells it; empty when unknown.
std::string QuerySystemLanguageName();

struct Game_ScreenGeometry {
    int32_t tileSize = 32;
    int32_t screenScale = 1;
    int32_t width = 640;
    int32_t height = 480;
    int32_t frameStep = 1;
    int32_t colorBits = 32;
};
// From the basic data's byte settings 0, 4, 21, 32 and word settings 16 and 17, and the
// desktop's colour depth. A scale below 1 counts as 1.
Game_ScreenGeometry ComputeScreenGeometry(int32_t desktopBits);

// The screen set-up that Game.ini and the basic data decide before the layer starts: the
// full-screen scaling (byte setting 18), the display (Display_Number, with MonitorRect for
// the display holding the cursor), the window mode (WindowModeFlag), the Direct3D 9 choice
// (Old_DirectX_Use) and the software renderer (SoftModeFlag).
void ApplyScreenSettings();

// Of at most 32 monitor rectangles, the one holding the point, else the one nearest to it;
// false when there is none.
bool MonitorRectAt(const std::vector<Game_Rect>& monitors, int32_t x, int32_t y, Game_Rect& out);

// The game's own fonts: every "*.ttf", "*.ttc", "*.otf" and "*.fnt" beside the player and
// every "*.ttf" and "*.ttc" of the data folder, entered in PrivateFonts (relative to
// ExeFolder) and added as fonts of this process. A file the system refuses stays entered.
// ExeFolder becomes the current directory.
void InstallPrivateFonts();
// Makes ExeFolder the current directory, removes every font of PrivateFonts and empties
// the list.
void RemovePrivateFonts();

// The layer's message hook: the system command to maximise sets WindowMaximized to 1, the
// one to restore sets it to 0. Always 0; the layer's own handling goes on.
intptr_t MainWindowHook(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// What the character sprites (and the panorama and fog) need of Game.ini, the system values
// and the screen mask; start-up installs it.
void InstallCharSpriteHooks();

// The key string for an archive kind, or false when start-up must stop (kinds -2 and 9,
// and kind 1000 without any key file).
bool ChooseArchiveKey(int kind, const std::string& keyBuffer, const std::string& folderKey, std::string& key);

// Each step of start-up, the (re)start sequence and shut-down reports its name here when
// set, so tests can follow the order.
extern std::function<void(const char* step)> GameMainStepHook;
// Test runs bound the main loop: after this many frames in all the run state becomes -1
// (0: no bound).
extern uint64_t GameMainFrameLimit;
// Test runs look at each frame: called after every frame's update and drawing.
extern std::function<void(Game_Application& app)> GameMainFrameHook;

// The start-up and the game; -1 when start-up stopped at a check of the data, 1 when the
// layer could not start or the common events could not be read (shut-down already ran),
// 2 for a command line it could not take, 0 after the main loop and after "--help".
int GameMain(const std::string& commandLine);
// Shut-down: the layer's resources, Game.ini (only when it was read at start-up), private
// fonts and the layer. Returns the exit code, 0.
int ExitRuntime();
// The extended operation's restart: shut-down as at the end of the game, the program
// started again with its command line, and this process ended.
void RestartProgram();
// The graphics layer's restore handler after it lost its contents: every image of the game
// read again (the windows, the graphic cache, the icons, the pictures with their snapshots
// and the screen mask, the transition), the tile flags marked stale.
void RestoreGraphicsCallback();
// The same after a switch between window and full screen, the graphs made anew.
void ReloadGraphicsAfterModeSwitch();
// GameMain, then ExitRuntime unless GameMain already ran it; the process's exit code: 0
// for a normal end, 2 for a bad command line, 1 for every other failure (a start that
// stopped, a run that an error ended).
int RunGame(const std::string& commandLine);

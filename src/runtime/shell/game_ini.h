#pragma once
// Game.ini beside the executable: the player's own settings (the crash marker of the last
// start, graphics and window mode, sound switch, frame skip, download proxy, the screenshot
// and reset keys, the display, the Direct3D 9 choice and the clipboard switches).
#include <cstdint>
#include <string>
#include <string_view>

// Every value of the file, each at the default an absent key gives.
struct Game_IniValues {
    int32_t start = 0;
    int32_t softModeFlag = 0;
    int32_t windowModeFlag = 1;
    int32_t seAndBgm = 3;
    int32_t frameSkip = 0;
    std::string proxy;
    std::string proxyPort;
    int32_t screenShotFlag = 1;
    int32_t f12Reset = 1;
    int32_t displayNumber = 0;
    int32_t oldDirectXUse = 0;
    int32_t clipBoardUse = 1;
    int32_t mainTextToClipBoard = 0;
    int32_t selectedTextToClipBoardF2 = 0;
};

// The settings of Game.ini that have no other home. WindowModeFlag, the sound switch, the
// proxy and the message clipboard switches live with the parts that use them.
struct Game_IniSettings {
    int32_t softModeFlag = 0;  // 1 software rendering
    int32_t screenShotFlag = 1;
    int32_t f12Reset = 1;
    int32_t displayNumber = 0;  // 0 the display holding the cursor, n the n-th
    int32_t oldDirectXUse = 0;
    int32_t selectedTextToClipBoardF2 = 0;
    // Set once the file has been read; shut-down rewrites the file only then, so a start
    // that stops early never replaces the player's settings with defaults.
    bool readAtStartUp = false;
};

extern Game_IniSettings IniSettings;

// The file's text parsed: spaces removed, each key found as its first "Key=" anywhere.
// Values are taken as they stand; their users compare or clamp them.
Game_IniValues ParseGameIniText(std::string_view text);
// The file's text for the values, through the catalogue's template (its comment in the
// current message language).
std::string FormatGameIniText(const Game_IniValues& values);

// The values now in force (the globals), with `start` and `frameSkip` as given.
Game_IniValues CurrentGameIniValues(int32_t start, int32_t frameSkip);
// Puts the values into their globals.
void ApplyGameIniValues(const Game_IniValues& values);

// Reads ExeFolder + "Game.ini" through the layer's file access (at most 5,000 bytes; a
// missing file gives every default), fills the globals and the outputs that are not null,
// and marks the file read. Returns 1.
int ReadGameIni(int32_t* start, int32_t* softMode, int32_t* windowMode, int32_t* sound, int32_t* frameSkip);
// Rewrites ExeFolder + "Game.ini" from the globals; a file that cannot be written is
// reported in a message box and gives false.
bool WriteGameIni(int32_t start, int32_t frameSkip);

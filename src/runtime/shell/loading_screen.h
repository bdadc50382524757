#pragma once
// Progress during start-up and every return to the title: the window title, composed from
// the basic data's template with a four-step gauge, and the loading screen, a background
// with a gauge image that fills from left to right and optional fades from and to black.
#include <cstdint>
#include <string>

// The title for a stage: -1 before the layer starts, 0 to 4 as start-up advances. Sets the
// gauge flag when the title holds "<GUAGE>"; the flag is never cleared.
std::string ComposeWindowTitle(int32_t stage);
// Composes the title, hands it to the layer and runs the message pump once. The first-pass
// flag does not change the result.
void UpdateWindowTitle(bool firstPass, int32_t stage);
// The plain title while the game runs: string setting 12 (or the catalogue's template) with
// the game's names and the software-mode tag.
std::string PlainWindowTitle();
// A title override as an event sets it: the game's names for "<TITLE>" and "<TITLE_PLUS>",
// and for "<SOFT>" the rendering mode's tag in test play (nothing otherwise).
std::string ExpandTitleOverride(std::string text);
// Whether a composed title has shown the gauge.
extern bool WindowTitleGaugeShown;

// Loading-screen codes with a meaning of their own.
inline constexpr int32_t kLoadingScreenReset = -999;
inline constexpr int32_t kLoadingScreenLoad = -1000;

struct Game_LoadingScreen {
    int32_t background = -1;  // graphic handle, -1 none
    int32_t backgroundWidth = 0;
    int32_t backgroundHeight = 0;
    int32_t gauge = -1;
    int32_t gaugeWidth = 0;
    int32_t gaugeHeight = 0;
    int32_t gaugeBlend = 0;  // 0 alpha, 1 additive ("<LIGHT>")
    uint32_t randomValue = 0;
    bool randomDrawn = false;
    std::string loadedBackgroundPath;  // what the last load asked for
    std::string loadedGaugePath;
};

extern Game_LoadingScreen LoadingScreen;

// Each "<RANDn>" span replaced by (random mod n) + 1, left to right; a span of 0 or with
// no number counts as 1.
std::string ExpandLoadingImageName(const std::string& name, uint32_t randomValue);

// -999 resets, -1000 loads the images, -100 to 199 draws and presents one frame; other
// codes do nothing.
void DrawLoadingScreen(int32_t code);

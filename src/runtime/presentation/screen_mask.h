#pragma once
// The screen mask: a one-byte-per-pixel mask screen of the graphics layer that fills and
// mask images are drawn into. Every fill and image draw is logged so the mask can be built
// again exactly after the graphics layer lost its contents.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Game_ScreenMask {
public:
    // x of a fill record; image records never go below -9998.
    static constexpr int32_t kFillRecordX = -9999;

    int32_t exists = 0;
    std::map<std::string, int32_t> loadedImages;  // name as given -> Mask handle, -1 failed
    // The fill that last cleared the mask, then the image draws after it: (x, y, value).
    std::vector<std::array<int32_t, 3>> operationLog;
    std::vector<std::string> logNames;  // one per record, empty for a fill
    int32_t logging = 1;                // 0 while the log is replayed

    Game_ScreenMask();
    ~Game_ScreenMask();
    Game_ScreenMask(const Game_ScreenMask&) = delete;
    Game_ScreenMask& operator=(const Game_ScreenMask&) = delete;

    // mode 0 or 1 is the layer's transparency mode; other modes only load the image.
    // x and y are scaled by the screen scale; centred 1 centres the image on them.
    void DrawMaskImage(int x, int y, int mode, int centred, const std::string& name);
    void Fill(int value);
    void CreateMaskScreen();
    // kind -1 a fill (the log restarts with it), 1 an image draw; other kinds nothing.
    void LogOperation(int kind, int x, int y, int value, const std::string& name);
};

extern Game_ScreenMask ScreenMask;

// Deletes the loaded mask images and fills an existing mask screen with 0.
void ClearScreenMask();
// 1 switches the use of the mask screen on, 0 or -1 off; nothing without a mask screen.
void SetScreenMaskEnabled(int flag);
// Replays the log onto a new mask screen (after the graphics layer lost its contents).
void RebuildScreenMask();

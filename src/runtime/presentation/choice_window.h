#pragma once
// The choice window: the rows of the choice command (one per line of its text) inside a
// frame drawn from nine pieces, a blinking animated cursor box moved by the direction keys
// or the mouse, the system sounds for moving, deciding and cancelling, and the chosen row
// handed back to the waiting runner through the run state. A choice joined to a message
// opens when the message text is finished, and the message closes after it.
#include <cstdint>
#include <vector>

#include "runtime/presentation/text_renderer.h"

class Game_ChoiceWindow {
public:
    Game_TextRenderer renderer;  // in choice mode
    int32_t fadeMode = 0;        // 1 the frame fades in, 0 no frame
    uint8_t open = 0;
    uint8_t reservedBytes[2] = {0, 0};
    std::vector<int32_t> windowPieces;  // whole image, then the 3 x 3 cells
    std::vector<int32_t> cursorPieces;  // whole image, then 3 cells per row, 3 rows per frame
    int32_t pieceWidth = 0, pieceHeight = 0;
    int32_t cursorPieceWidth = 0, cursorPieceHeight = 0;
    int32_t cursorFrameCount = 1;
    int32_t cursorCounter = 0;
    int32_t cursorGraphic = -1;
    int32_t alpha = 0;        // the frame's opacity
    int32_t blinkPhase = 0;   // 0 to 139
    int32_t blinkAlpha = 0;   // 185 to 255
    int32_t selectedRow = 0;
    int32_t placed = 0;
    int32_t windowLeft = 0, windowTop = 0;  // unscaled pixels
    int32_t windowWidth = 0, windowHeight = 0;
    int32_t cursorFrameCountCopy = 1;
    int32_t openDelay = 0;
    int32_t fadeCounter = 0;
    uint8_t windowReady = 0;
    uint8_t cursorReady = 0;

    // The application's window, which a runner that is stopped closes: the first one built
    // and still alive.
    static Game_ChoiceWindow* live;

    Game_ChoiceWindow();
    ~Game_ChoiceWindow();
    Game_ChoiceWindow(const Game_ChoiceWindow&) = delete;
    Game_ChoiceWindow& operator=(const Game_ChoiceWindow&) = delete;

    // (Re)loads the frame (system database type 10, data 1) and the cursor (data 2).
    void LoadGraphics();
    void ReleaseGraphics();
    // Takes the pending rows, picks the first selectable row and sizes the window.
    void Open();
    // Positions the window from sys 3 and 4 (-1: the default place).
    void Place();
    // Per frame: opens on pending rows, reads the keys and the mouse, closes.
    void Update();
    // Reports the selected row + 2 to the waiting runner and empties the pending rows.
    void Close();
    // The frame, the cursor and the rows.
    void Draw();
    // The player picks a row (the cancel value when cancelling): the window closes with it.
    void Choose(int32_t row);

    // The cursor rectangle of row `row` in unscaled pixels; false when the row has no line.
    bool CursorRect(int32_t row, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) const;
};

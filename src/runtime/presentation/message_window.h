#pragma once
// The message window: shows the message command's text through a text renderer, animates
// the key-wait cursor while the text is finished or paused, waits for decide, cancel or a
// click, and hands control back to the waiting runner. It meets the rest of the game only
// through the run state: the message command leaves the text there and registers its
// runner as the waiter; the window takes the text and releases the waiter on closing. It
// draws no frame, only the cursor and the text.
#include <cstdint>

#include "runtime/presentation/text_renderer.h"

class Game_MessageWindow {
public:
    Game_TextRenderer renderer;
    Game_TextRenderer spareRenderer;  // built with the window, not otherwise used
    int32_t reserved[2] = {0, 0};
    uint8_t open = 0;         // 1 while a message is shown
    uint8_t waitingMark = 0;  // 1 while the window waits for input; the cursor shows
    int32_t cursorGraphic = -1;
    int32_t placed = 0;
    int32_t originY = 0;
    int32_t openDelay = 0;  // frames before the text types and draws
    int32_t reservedInt = 0;
    int32_t cursorCounter = 0;     // 0 to 5 x frame count - 1
    int32_t cursorFrameCount = 1;  // frames stacked vertically in the cursor image
    int32_t cursorWidth = 0;
    int32_t cursorHeight = 0;
    uint8_t cursorReady = 0;

    // The application's window, which a runner that is stopped closes: the first one built
    // and still alive.
    static Game_MessageWindow* live;

    Game_MessageWindow();
    ~Game_MessageWindow();
    Game_MessageWindow(const Game_MessageWindow&) = delete;
    Game_MessageWindow& operator=(const Game_MessageWindow&) = delete;

    // (Re)loads the key-wait cursor (system database type 10, data 0) and resets the window.
    void LoadCursorGraphic();
    // Takes the pending text into the renderer and measures it.
    void Open();
    // Sets the renderer's origin from sys 1 and 2 (-1: the default place).
    void Place();
    // Per frame: opens on a pending text, types, waits for input, closes.
    void Update();
    // Ends the message and releases the waiting runner.
    void Close();
    // The key-wait cursor and the text.
    void Draw();
};

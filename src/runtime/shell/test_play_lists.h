#pragma once
// The test-play lists: the variable list (F9) with every normal, reserve, string and system
// variable and system string by its name, and the picture list (F7) with each picture's
// place, content, drawing values and the events that last showed and moved it. Both freeze
// the game over a snapshot of the screen and page by their own input loop. Outside test
// play they do nothing.
#include <cstdint>
#include <functional>

// The variable list's horizontal scroll (pixels); reset when opened from the hot key.
extern int32_t VariableListScroll;
// The picture list's page, kept between openings.
extern int32_t PictureListPage;

// What the lists read of a poll.
struct TestPlayListInput {
    bool decidePressed = false, decideHeld = false;
    bool mouseLeftPressed = false, mouseLeftHeld = false;
    bool downPressed = false, downHeld = false;  // the direction, or the wheel turned
    bool upPressed = false, upHeld = false;
    bool ctrlPressed = false, cancelHeld = false, mouseRightHeld = false;
};

// How the lists meet the window and the player; the defaults are the layer's pump, the
// input poll and its wait. Tests script them.
struct TestPlayListHost {
    std::function<bool()> pumpEnded;
    std::function<TestPlayListInput()> poll;
    std::function<void(int32_t ms)> wait;
};
TestPlayListHost& TestPlayListHostInstalled();

void ShowVariableList(bool fromHotkey);
void ShowPictureDetailList();
// The scroll bar in the bottom 10 pixels: first..last of total.
void DrawListScrollBar(int32_t first, int32_t last, int32_t total);

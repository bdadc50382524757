#pragma once
// The test-play lists: the variable list (F9) with every normal, reserve, string and system
// variable and system string by its name, and the picture list (F7) with each picture's
// place, content, drawing values and the events that last showed and moved it. Both freeze
// the game over a snapshot of the screen and page by their own input loop. Outside test
// play they do nothing.
#include <cstdint>
#include <functional>
#include <string>

class Game_Picture;

// The variable list's horizontal scroll (pixels); reset when opened from the hot key.
extern int32_t VariableListScroll;
// The picture list's page, kept between openings.
extern int32_t PictureListPage;

// What the lists and the screenshot notice read of a poll.
struct TestPlayInput {
    bool decidePressed = false, decideHeld = false;
    bool mouseLeftPressed = false, mouseLeftHeld = false;
    bool downPressed = false, downHeld = false;  // the direction, or the wheel turned
    bool upPressed = false, upHeld = false;
    bool ctrlPressed = false, cancelHeld = false, mouseRightHeld = false;
    bool escapePressed = false, mouseRightPressed = false, f11Held = false, f12Held = false;
};

// How the lists and the screenshot notice meet the window and the player while the game
// stands still; the defaults are the layer's pump, the input poll and its wait. Tests
// script them.
struct TestPlayInputHost {
    std::function<bool()> pumpEnded;
    std::function<TestPlayInput()> poll;
    std::function<void(int32_t ms)> wait;
};
TestPlayInputHost& TestPlayInputHostInstalled();

void ShowVariableList(bool fromHotkey);
void ShowPictureDetailList();
// The first line of a picture's entry in the picture list: its number, place and size with
// its kind and content, or for a picture placed by its corners, the four corners where its
// running change has brought them.
std::string PictureEntryHeadLine(Game_Picture& picture);
// The variable list's line of entry `index` of the string variables (section 1), the system
// values (2) or the system strings (3), with the value as it is now.
std::string OtherVariableLine(int section, int32_t index);
// The scroll bar in the bottom 10 pixels: first..last of total.
void DrawListScrollBar(int32_t first, int32_t last, int32_t total);

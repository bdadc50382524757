#pragma once
// The test-play lists: the variable list (F9) with every normal, reserve, string and system
// variable and system string by its name, and the picture list (F7) with each picture's
// place, content, drawing values and the events that last showed and moved it. Both freeze
// the game over a snapshot of the screen and page by their own input loop. Outside test
// play they do nothing.
#include <cstdint>

// The variable list's horizontal scroll (pixels); reset when opened from the hot key.
extern int32_t VariableListScroll;
// The picture list's page, kept between openings.
extern int32_t PictureListPage;

void ShowVariableList(bool fromHotkey);
void ShowPictureDetailList();
// The scroll bar in the bottom 10 pixels: first..last of total.
void DrawListScrollBar(int32_t first, int32_t last, int32_t total);

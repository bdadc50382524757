#include "runtime/shell/test_play_lists.h"

#include "runtime/shell/global_objects.h"

int32_t VariableListScroll = 0;
int32_t PictureListPage = 0;

void ShowVariableList(bool) {
    if (!TestPlayFlag) return;
}

void ShowPictureDetailList() {
    if (!TestPlayFlag) return;
}

void DrawListScrollBar(int32_t, int32_t, int32_t) {}

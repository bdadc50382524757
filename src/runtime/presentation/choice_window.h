#pragma once
// The choice window as the interpreter meets it: the choice command leaves the rows, the
// count, the cancel value and the flags in the run state and registers its runner as the
// choice waiter; the window reports the chosen row back through the run state. Input,
// the frame, the cursor and drawing come with the text renderer behind the same members.
#include <cstdint>

class Game_ChoiceWindow {
public:
    uint8_t open = 0;
    int32_t selectedRow = 0;

    // Per frame: pending rows open the window; a force-close request closes it (with row
    // 100 when the choice's flags ask for it).
    void Update();
    // Reports selected row + 2 to the waiting runner and empties the pending rows.
    void Close();
    // The player picks a row (the cancel value when cancelling): the window closes with it.
    void Choose(int32_t row);
};

#pragma once
// The message window as the interpreter meets it: the message command leaves its text in
// the run state and registers its runner as the waiter; the window takes the text, and on
// closing releases the waiter. Typing, the key-wait cursor and drawing come with the text
// renderer behind the same members.
#include <cstdint>

class Game_MessageWindow {
public:
    uint8_t open = 0;         // 1 while a message is shown
    uint8_t waitingMark = 0;  // 1 while the window waits for input

    // Per frame: a pending text opens the window; a force-close request closes it, or, for
    // a message joined to a choice, the choice's close does.
    void Update();
    // Ends the message and releases the waiting runner.
    void Close();
};

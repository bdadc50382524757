#pragma once
// The keys and pad buttons of the three actions a game may move (decide, cancel, sub),
// the display names of keys and buttons, and the queries with which the key-input
// commands ask for the key or button pressed now.
//
// Event key codes: a keyboard key is 100 + its scan code (100 to 355); pad button n (1 to
// 15) is 300 + n. A pad button is stored as its bit: button n is 0x10 << (n - 1).
#include <array>
#include <cstdint>
#include <string>

struct Game_KeyConfig {
    std::array<int32_t, 3> keyConfigKeys{144, 145, 146};  // Z, X, C
    std::array<int32_t, 3> keyConfigPadButtons{0x10, 0x20, 0x40};
};

// Assigns a key (keyboard) or a pad button code to action 0, 1 or 2 of `state` (null:
// the game's own). An action that already has the value gives up its entry to the
// target's previous one, so the three stay distinct. A code out of range is refused, with
// an error box in test play.
void SetKeyConfig(int32_t code, int32_t action, bool keyboard, Game_KeyConfig* state);
// The keyboard code of the action, or its pad button as 301 to 315; 0 for another action
// or a pad entry that is not one of those buttons.
int32_t GetKeyConfig(int32_t action, bool keyboard, const Game_KeyConfig* state);
// The display name of the game's own key or button of the action; empty when none.
std::string GetKeyConfigName(int32_t action, bool keyboard);
// The display name of a keyboard key; "???" for a key without one.
std::string KeyCodeName(int32_t scanCode);
// The bit of pad code 301 to 315; 0 for any other code.
uint32_t PadCodeBit(int32_t code);

// The key held now, for the key-input commands. `lastKey` remembers the key last reported
// so that with `remember` or `newOnly` a held key is reported once.
int32_t GetPressedKeyCode(bool remember, bool newOnly, int32_t& lastKey, int32_t code);
// The same for pad buttons.
int32_t GetPressedPadButton(bool remember, bool newOnly, int32_t& lastButton, int32_t code);

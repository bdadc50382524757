#pragma once
// The text-input field of a runner that waits for typed text: the layer's key-input
// colours from the system database's text colours, the default font type from the font
// style setting, and the field drawn at the system state's text-input position.
#include <array>
#include <cstdint>

class Game_CommandRunner;

// The entries of system database type 12 read for the key-input colours, in reading order.
inline constexpr std::array<int32_t, 7> kTextInputColorEntries = {12, 10, 12, 10, 11, 10, 10};

// The seventeen arguments of the layer's key-input colour call: the seven colours in
// reverse reading order, three zero colours (the edges), then seven left as they are.
// `readColors` are the colour codes in reading order.
std::array<uint64_t, 17> TextInputColorArguments(const std::array<uint32_t, 7>& readColors);

// The layer's default font type for the font style setting (0, 34, 1, 35 for 0 to 3);
// -1 for any other setting, which leaves the type as it is.
int32_t TextInputFontType(int32_t fontStyle);

// For the innermost child of `runner` that holds a text-input handle: colours, font type
// and the field drawn at the text-input position times the screen scale.
void ApplyTextInputColors(Game_CommandRunner& runner);

// Draws a key-input field (x, y, handle, flag): the layer's KeyInputDraw unless a test
// puts another in. Null draws nothing.
extern int (*TextInputFieldDraw)(int x, int y, int handle, int flag);

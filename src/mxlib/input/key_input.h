#pragma once
// Key-input handles: up to 256 single- or multi-line text fields edited with the keyboard.
// The message pump's KeyInputProcess applies the typed characters and editing codes of the
// character ring to the one active handle.
#include <cstdint>

namespace MxLib {

inline constexpr int kKeyInputHandleMax = 256;
inline constexpr int kKeyInputHandleType = 9;
inline constexpr int kKeyInputColorSlots = 23;
// A colour argument of KeyInputColorSet that leaves its slots as they are.
inline constexpr uint64_t kKeyInputColorKeep = ~uint64_t(0);

int KeyInputCreate(int maxLength, int cancelAllowed, int singleByteOnly, int numbersOnly, int doubleByteOnly,
                   int multiLine);
int KeyInputDelete(int handle);
int KeyInputDeleteAll();
int KeyInputActivate(int handle);
// 2 cancelled, 1 ended, 0 editing, -1 not a handle.
int KeyInputCheck(int handle);
// The text in the default narrow code page, cut to fit `outBytes` (terminator included).
int KeyInputStringGet(char* out, int outBytes, int handle);
int KeyInputStringSetW(const char16_t* text, int handle);
int KeyInputStringSet(const char* text, int handle);
int KeyInputColorSet(const uint64_t colors[17]);
int KeyInputProcess();
// KeyInputProcess as the message pump and input replay run it: marked, so that a pump
// reached from inside returns at once.
int KeyInputProcessMarked();
// 1 while a marked KeyInputProcess runs.
int KeyInputProcessingMarked();
// Draws the field at (x, y) in the current draw area with the default font, scrolled so that
// the cursor shows; the active field also gets its cursor and the input method's text.
// 0, or -1 for an invalid or ended handle or an empty draw area.
int KeyInputDraw(int x, int y, int handle, int drawCandidates);
int KeyInputDrawCore(int x, int y, int extend, double extendX, double extendY, int handle, int drawCandidates);

// State for tests and drawing.
struct KEY_INPUT_VIEW {
    int length;
    int cursor;
    int selectionStart;
    int selectionEnd;
    int drawStart;
    int ended;
    int cancelled;
};
int KeyInputViewGet(int handle, KEY_INPUT_VIEW* out);
// The handle's UTF-16 text; null for an invalid handle.
const char16_t* KeyInputTextGet(int handle);
int KeyInputActiveGet();
// 1 while the last handle created or activated takes more than single-byte text.
int KeyInputWantsIme();
// Allows the input method (1) whatever the handles want, or leaves it to them (0); the
// window follows at once. Returns 0.
int ImeEnableSet(int allowed);
// 1 while the input method is to be on: allowed, or wanted by the handles.
int ImeWantedGet();
// Switches the window's input method to ImeWantedGet; unless `force`, only when that
// differs from what was applied last.
void ImeStateRefresh(int force);
uint32_t KeyInputColorGet(int slot);
// 1 once the slot's colour has been given (the defaults do not count).
int KeyInputColorIsSet(int slot);
// Sets the typed-text colours to their defaults (the typed-character part's start).
void KeyInputColorsReset();
// Test support: the state as at process start.
void KeyInputReset();

}  // namespace MxLib

#pragma once
// The clipboard's text for events and the test-play copy keys. Both fail silently.
#include <cstdint>
#include <string>
#include <string_view>

// False for an empty text or a clipboard that cannot be set.
bool SetClipboardText(std::string_view utf8);
// The clipboard's text, or empty when there is none.
std::u16string GetClipboardText();
// The same in UTF-8.
std::string GetClipboardUtf8Text();

// System string 57: the text the game last wrote, and the player's consent to hand the
// system clipboard to the game. The player is asked once per run (outside test play); a
// refusal holds until the player ends.
class Game_ClipboardGate {
public:
    // `useClipboard` is Game.ini's "ClipBoard_Use=" switch.
    std::string Read(int32_t useClipboard, bool testPlay);
    void Write(const std::string& text, int32_t useClipboard);

private:
    std::string gameText_;
    bool askPending_ = true;
    bool refused_ = false;
};

extern Game_ClipboardGate ClipboardGate;

#pragma once
// Text-code expansion: variable references in a text replaced by their values.
#include <cstdint>
#include <string>

struct Game_TextCodeContext {
    int32_t mapEventId = -1;
    int32_t commonEventId = -1;
    int32_t startMapNumber = -1;
};

// Replaces "\v[n]" by integer variable n and "\s[n]" by string variable n (the display
// codes and the other references come with the message window). `plain` and the other
// options are those of the message command; other callers pass 0.
std::string ExpandTextCodes(const std::string& text, const Game_TextCodeContext& context, int32_t plain = 0);

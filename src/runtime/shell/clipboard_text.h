#pragma once
// The clipboard's text for events and the test-play copy keys. Both fail silently.
#include <string>
#include <string_view>

// False for an empty text or a clipboard that cannot be set.
bool SetClipboardText(std::string_view utf8);
// The clipboard's text, or empty when there is none.
std::u16string GetClipboardText();

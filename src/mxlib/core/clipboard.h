#pragma once
// The clipboard's text, as UTF-16.
#include <cstddef>
#include <functional>

namespace MxLib {

// With a null buffer: the text's size in bytes with its terminator, plus 1. Otherwise the
// text into `buffer`, at most `bufferBytes` bytes, terminated when at least one unit fits;
// 0. A negative size stands for the size the last query returned (the buffer was made from
// it; text that grew since is cut). -1 when the clipboard cannot be read or holds no text.
int ClipboardTextGet(char16_t* buffer, int bufferBytes);
// The text handed to `take` in runs from one read of the clipboard, until `take` returns false
// or the text ends: 0, or -1 as above.
int ClipboardTextRead(const std::function<bool(const char16_t* units, size_t count)>& take);
// 0, or -1 when the clipboard could not take the text.
int ClipboardTextSet(const char16_t* text);

}  // namespace MxLib

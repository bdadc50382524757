#pragma once
// The clipboard's text, as UTF-16.
#include <cstddef>

namespace MxLib {

// With a null buffer: the text's size in bytes with its terminator, plus 1. Otherwise the
// text into `buffer`, at most `bufferBytes` bytes, terminated when at least one unit fits;
// 0. A negative size stands for the size the last query returned (the buffer was made from
// it; text that grew since is cut). -1 when the clipboard cannot be read or holds no text.
int ClipboardTextGet(char16_t* buffer, int bufferBytes);
// Units [offset, offset + units) of the text into `buffer`, not terminated, nothing else of
// it copied: the number of units given (0 past its end), or -1 as above.
int ClipboardTextGetPart(size_t offset, char16_t* buffer, int units);
// 0, or -1 when the clipboard could not take the text.
int ClipboardTextSet(const char16_t* text);

}  // namespace MxLib

#pragma once
// The layer's scanf engine: text and format in any code page; characters and strings are
// stored in the narrow or wide default page, scan sets in the text's own page.
#include <cstdarg>

namespace MxLib {

// Returns the conversions counted; 0 when a work area cannot be allocated.
int CpVsscanf(int codePage, int wideCall, int narrowCodePage, int wideCodePage, const void* text, const void* format,
              va_list args);
int CpSscanf(int codePage, int wideCall, int narrowCodePage, int wideCodePage, const void* text, const void* format,
             ...);

}  // namespace MxLib

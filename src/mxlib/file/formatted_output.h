#pragma once
// The layer's printf engine: output and format in any code page, string and character
// arguments in the narrow or wide default page, Windows length prefixes ('I', 'I32', 'I64',
// 'w'), its own float digits and the "1.#INF" style.
#include <cstdarg>
#include <cstdint>

namespace MxLib {

// Capacity in units of the output page. Returns the units written without the terminator,
// 0 when not even the terminator fits, -1 when the format's work area cannot be allocated.
int CpVsnprintf(int outputCodePage, int wideCall, int narrowCodePage, int wideCodePage, void* buffer, int capacity,
                const void* format, va_list args);
int CpSnprintf(int outputCodePage, int wideCall, int narrowCodePage, int wideCodePage, void* buffer, int capacity,
               const void* format, ...);
int CpSprintf(int outputCodePage, int wideCall, int narrowCodePage, int wideCodePage, void* buffer, const void* format,
              ...);
int CpVsprintf(int outputCodePage, int wideCall, int narrowCodePage, int wideCodePage, void* buffer, const void* format,
               va_list args);

int NarrowSnprintf(char* buffer, int capacity, const char* format, ...);
int WideSnprintf(char16_t* buffer, int capacity, const char16_t* format, ...);
int WideSprintf(char16_t* buffer, const char16_t* format, ...);
int WideVsnprintf(char16_t* buffer, int capacity, const char16_t* format, va_list args);

}  // namespace MxLib

/*
 * Declares string routines that take a code page first and work on untyped byte pointers, plus
 * fixed-type wrappers for char and char16_t text. All sizes and counts are plain int, and the "S"
 * variants take the destination size in bytes, the wide ones included.
 */
#pragma once
// The layer's string functions: the code page comes first and every page of code_page.h
// works, with wrappers in the default narrow and wide pages.
#include <cstdint>

namespace MxLib {

int CpStrLen(int codePage, const void* text);
void CpStrCpy(int codePage, void* destination, const void* source);
void CpStrCpyS(int codePage, void* destination, int destinationBytes, const void* source);
void CpStrNCpy(int codePage, void* destination, const void* source, int count);
void CpStrNCpyS(int codePage, void* destination, int destinationBytes, const void* source, int count);
void CpStrCat(int codePage, void* destination, const void* source);
void CpStrCatS(int codePage, void* destination, int destinationBytes, const void* source);
int CpStrCmp(int codePage, const void* a, const void* b);
// The second argument is plain char bytes, not text in the given code page, so a single ASCII
// literal can be compared against text in any page.
int CpStrCmpAscii(int codePage, const void* a, const char* bytes);
int CpStrNCmp(int codePage, const void* a, const void* b, int count);
int CpStrICmp(int codePage, const void* a, const void* b);
// The character to find is a 32-bit code here, while WideStrChr takes a 16-bit unit.
const void* CpStrChr(int codePage, const void* text, uint32_t code);
const void* CpStrStr(int codePage, const void* text, const void* pattern);
void* CpStrUpr(int codePage, void* text);
void* CpStrLwr(int codePage, void* text);
// Parses into a 32-bit result; CpAtoi64 gives the 64-bit form.
int32_t CpAtoi(int codePage, const void* text);
int64_t CpAtoi64(int codePage, const void* text);
// Writes into a caller-supplied buffer with no size parameter, so the buffer must fit the longest
// result for the radix.
void* CpItoa(int codePage, int32_t value, void* destination, int radix);

// Default narrow page (UTF-8 in this program).
int NarrowStrLen(const char* text);
void NarrowStrCpy(char* destination, const char* source);
void NarrowStrCpyS(char* destination, int destinationBytes, const char* source);
void NarrowStrCatS(char* destination, int destinationBytes, const char* source);
int NarrowStrCmp(const char* a, const char* b);

// Default wide page (UTF-16LE in this program).
void WideStrCpy(char16_t* destination, const char16_t* source);
// destinationBytes is a byte count, not a count of char16_t units.
void WideStrCpyS(char16_t* destination, int destinationBytes, const char16_t* source);
void WideStrNCpyS(char16_t* destination, int destinationBytes, const char16_t* source, int count);
void WideStrCat(char16_t* destination, const char16_t* source);
void WideStrCatS(char16_t* destination, int destinationBytes, const char16_t* source);
int WideStrCmp(const char16_t* a, const char16_t* b);
int WideStrICmp(const char16_t* a, const char16_t* b);
const char16_t* WideStrChr(const char16_t* text, uint16_t code);
const char16_t* WideStrStr(const char16_t* text, const char16_t* pattern);
char16_t* WideStrUpr(char16_t* text);
char16_t* WideItoa(int32_t value, char16_t* destination, int radix);

}  // namespace MxLib

#pragma once
// Code pages: the pages the layer knows, the process-wide defaults, one character read and
// written in each page, and conversion of characters and strings between pages.
#include <cstdint>

namespace MxLib {

// Windows numbers, and the layer's own 32764 to 32767.
enum : int {
    CP_SHIFT_JIS = 932,
    CP_GBK = 936,
    CP_UHC = 949,
    CP_BIG5 = 950,
    CP_WESTERN = 1252,
    CP_UTF16LE = 1200,
    CP_UTF16BE = 1201,
    CP_UTF8 = 65001,
    CP_LATIN9 = 32764,
    CP_ASCII = 32765,
    CP_UTF32LE = 32766,
    CP_UTF32BE = 32767,
};

// The character-set index, the default narrow page and the default wide page.
struct CODEPAGE_DEFAULTS {
    int32_t charSetIndex;
    int32_t narrowCodePage;
    int32_t wideCodePage;
};

void InitDefaultCodePages();
void NarrowCodePageSet(int codePage);
void WideCodePageSet(int codePage);
void CharSetIndexSet(int index);
int CharSetIndexGet();
int CodePageSelect(int codePage);
// The defaults as every string-taking entry reads them: set up on first read.
int DefaultNarrowCodePage();
int DefaultWideCodePage();
// Test support: back to the state at load.
void CodePageDefaultsReset();

int CpUnitSize(int codePage);
int CpCharBytes(const void* text, int codePage);
int CharByteLength(int codePage, const void* text);
// `bytesTaken` may be null. A character whose bytes would run past a terminator reads as
// invalid (0, no bytes taken).
uint32_t CpGetCharCode(const void* text, int codePage, int* bytesTaken);
// As CpGetCharCode, also adding the units the character took to `*unitCount`.
uint32_t CpGetCharCodeCounted(const void* text, int codePage, int* bytesTaken, int* unitCount);
int CpPutCharCode(uint32_t code, int codePage, void* destination, int destinationBytes);
int CpPutCharCodeUnbounded(uint32_t code, int codePage, void* destination);
int CpStrToCodes(const void* text, int codePage, uint32_t* destination);
int CpStrCharCount(const void* text, int codePage);
const void* CpStrCharAt(const void* text, int codePage, int index);

uint32_t ConvertCharCode(uint32_t code, int fromCodePage, int toCodePage);
int ConvertString(const void* source, int sourceUnits, int sourceCodePage, void* destination, int destinationBytes,
                  int destinationCodePage);

// The table of a table-driven page as built from the platform (65,536 entries), building
// it on first use; null for other pages.
const uint16_t* CodePageToUnicodeTable(int codePage);
const uint16_t* CodePageFromUnicodeTable(int codePage);

}  // namespace MxLib

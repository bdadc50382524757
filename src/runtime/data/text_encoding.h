#pragma once
// The runtime's text conversion: UTF-8 inside, UTF-16 for the platform, the game's language
// code page for old data files. Ring results stay valid until the same function has been
// called nine more times on the same thread. Invalid input is never refused: it converts to
// U+FFFD (towards Unicode) or "?" (towards a code page).
#include <cstdint>
#include <string>
#include <string_view>

// The code page of a locale string such as "jpn_jpn.932": the number after the first ".",
// or the whole string without one; 0 (the system's code page) when there is no number.
int LocaleCodePage(const char* locale);

const char16_t* Utf8ToWide(const char* utf8);
const char* WideToUtf8(const char16_t* utf16);
const char16_t* CodePageToWide(const char* locale, const char* text);
const char* WideToCodePage(const char* locale, const char16_t* utf16);
const char* Utf8ToCodePage(const char* locale, const char* utf8);
// `outLength`, when given, receives the byte count of the result.
std::string CodePageToUtf8(const char* locale, std::string_view text, int* outLength = nullptr);
// As CodePageToUtf8, keeping escape spans (0x01, a length n below 16, n - 1 more bytes) raw.
std::string EscapedCodePageToUtf8(const char* locale, std::string_view text);

bool IsValidUtf8(const char* utf8);
int Utf8DisplayWidth(const char* utf8);
std::string CutUtf8ToWidth(const char* utf8, unsigned widthLimit, bool ellipsis);

#pragma once
// The system's own multibyte conversion, which the layer's code-page tables are built from.
#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

class CodePageService {
public:
    virtual ~CodePageService() = default;
    // The system's OEM and ANSI code pages, as Windows numbers.
    virtual int OemCodePage() = 0;
    virtual int AnsiCodePage() = 0;
    // The English name of the language of the system's default locale ("Japanese",
    // "English", ...); empty when the system does not tell.
    virtual std::string SystemLanguageName() = 0;
    // Converts the zero-terminated `bytes` of `codePage`, terminator included, to UTF-16,
    // refusing invalid input (MultiByteToWideChar with MB_ERR_INVALID_CHARS and length -1).
    // Returns the units written, terminator included; 0 when the input is invalid, the page
    // unknown or the output does not fit in `capacity` units.
    virtual int MultiByteToUtf16Strict(int codePage, const char* bytes, char16_t* out, int capacity) = 0;
    // Appends the bytes `in` of `codePage` (no zero byte among them) to `out` converted to
    // UTF-16 as the system reads them (MultiByteToWideChar with no flags): a byte that starts
    // nothing the page holds becomes U+FFFD. Never fails; a page the system does not know
    // keeps ASCII and gives U+FFFD for every other byte.
    virtual void MultiByteToUtf16(int codePage, std::string_view in, std::u16string& out) = 0;
    // Appends `in` converted to `codePage` to `out` as the system writes it (WideCharToMultiByte
    // with no flags): a character the page lacks becomes the system's best fit, or "?" where it
    // has none, and so does each unit of invalid UTF-16. Never fails; a page the system does
    // not know keeps ASCII and writes "?" for everything else.
    virtual void Utf16ToMultiByte(int codePage, std::u16string_view in, std::string& out) = 0;
};

}  // namespace Platform

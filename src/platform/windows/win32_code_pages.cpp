#include "platform/windows/win32_code_pages.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/windows/native.h"
#include "platform/windows/win_api_table.h"

// alloc-ok-file: conversions have no failure of their own; a result is at most four bytes a unit of a text its caller holds (the caller reserves twice the units)

namespace Platform::Native {

int Win32CodePages::OemCodePage() {
    return int(WinApi().GetOEMCP());
}

int Win32CodePages::AnsiCodePage() {
    return int(GetACP());
}

std::string Win32CodePages::SystemLanguageName() {
    wchar_t name[128] = {};
    const int n = GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, name, int(std::size(name)));
    std::string out;
    // The English names are plain ASCII.
    for (int i = 0; i < n && name[i]; ++i) out.push_back(name[i] < 0x80 ? char(name[i]) : '?');
    return out;
}

int Win32CodePages::MultiByteToUtf16Strict(int codePage, const char* bytes, char16_t* out, int capacity) {
    if (!bytes || !out || capacity <= 0) return 0;
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units on Windows");
    return WinApi().MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, bytes, -1,
                                        reinterpret_cast<wchar_t*>(out), capacity);
}

void Win32CodePages::MultiByteToUtf16(int codePage, std::string_view in, std::u16string& out) {
    // In pieces that fit an int; the pages read here are those without a table of the layer's.
    constexpr size_t kPiece = size_t(1) << 24;
    while (!in.empty()) {
        const size_t bytes = std::min(in.size(), kPiece);
        const int need = WinApi().MultiByteToWideChar(UINT(codePage), 0, in.data(), int(bytes), nullptr, 0);
        const size_t base = out.size();
        if (need > 0) {
            out.resize(base + size_t(need));
            const int written = WinApi().MultiByteToWideChar(UINT(codePage), 0, in.data(), int(bytes),
                                                             reinterpret_cast<wchar_t*>(out.data() + base), need);
            out.resize(base + size_t(written > 0 ? written : 0));
        } else {
            // A page the system does not know.
            for (size_t i = 0; i < bytes; ++i) {
                const unsigned char b = static_cast<unsigned char>(in[i]);
                out.push_back(b < 0x80 ? char16_t(b) : char16_t(0xFFFD));
            }
        }
        in.remove_prefix(bytes);
    }
}

void Win32CodePages::Utf16ToMultiByte(int codePage, std::u16string_view in, std::string& out) {
    // In pieces that fit an int, never splitting a surrogate pair.
    constexpr size_t kPiece = size_t(1) << 24;
    while (!in.empty()) {
        size_t units = std::min(in.size(), kPiece);
        if (units < in.size() && in[units - 1] >= 0xD800 && in[units - 1] <= 0xDBFF) --units;
        const auto* wide = reinterpret_cast<const wchar_t*>(in.data());
        const int need = WideCharToMultiByte(UINT(codePage), 0, wide, int(units), nullptr, 0, nullptr, nullptr);
        const size_t base = out.size();
        if (need > 0) {
            out.resize(base + size_t(need));
            const int written =
                WideCharToMultiByte(UINT(codePage), 0, wide, int(units), out.data() + base, need, nullptr, nullptr);
            out.resize(base + size_t(written > 0 ? written : 0));
        } else {
            // A page the system does not know.
            for (size_t i = 0; i < units; ++i) {
                const char16_t u = in[i];
                if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) ++i;
                out.push_back(u < 0x80 ? char(u) : '?');
            }
        }
        in.remove_prefix(units);
    }
}

}  // namespace Platform::Native

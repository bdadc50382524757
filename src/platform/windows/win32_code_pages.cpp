#include "platform/windows/win32_code_pages.h"

#include <iterator>
#include <string>

#include "platform/windows/native.h"
#include "platform/windows/win_api_table.h"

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
    return WinApi().MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, bytes, -1, reinterpret_cast<wchar_t*>(out),
                               capacity);
}

}  // namespace Platform::Native

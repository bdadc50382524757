#include "platform/windows/win32_code_pages.h"

#include "platform/windows/native.h"
#include "platform/windows/win_api_table.h"

namespace Platform::Native {

int Win32CodePages::OemCodePage() {
    return int(WinApi().GetOEMCP());
}

int Win32CodePages::AnsiCodePage() {
    return int(GetACP());
}

int Win32CodePages::MultiByteToUtf16Strict(int codePage, const char* bytes, char16_t* out, int capacity) {
    if (!bytes || !out || capacity <= 0) return 0;
    static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units on Windows");
    return WinApi().MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, bytes, -1, reinterpret_cast<wchar_t*>(out),
                               capacity);
}

}  // namespace Platform::Native

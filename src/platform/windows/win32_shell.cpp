// Web pages open through the shell, which starts the user's browser.
#include <shellapi.h>

#include <string>

#include "platform/windows/native.h"

namespace Platform::Native {

// The address goes to the shell as ANSI text, as the game converted it.
bool Win32Shell::OpenUrl(std::string_view url) {
    const std::string file(url);  // alloc-ok: the size of the address the caller holds already; the game's command has no failure before the browser starts
    const HINSTANCE result = ShellExecuteA(nullptr, nullptr, file.c_str(), "", nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace Platform::Native

#include <cstring>

#include "platform/windows/native.h"

namespace Platform::Native {

Win32Clipboard::~Win32Clipboard() {
    if (owner_) DestroyWindow(owner_);
}

HWND Win32Clipboard::Owner() {
    if (!owner_)
        owner_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                                 nullptr);
    return owner_;
}

bool Win32Clipboard::GetText(std::u16string& out) {
    if (!OpenClipboard(Owner())) return false;
    bool got = false;
    if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
        HANDLE data = GetClipboardData(CF_UNICODETEXT);
        const auto* text = data ? static_cast<const char16_t*>(GlobalLock(data)) : nullptr;
        if (text) {
            // The data need not be terminated within its block.
            const size_t units = GlobalSize(data) / sizeof(char16_t);
            size_t n = 0;
            while (n < units && text[n] != 0) ++n;
            out.assign(text, n);
            GlobalUnlock(data);
            got = true;
        }
    }
    CloseClipboard();
    return got;
}

bool Win32Clipboard::SetText(std::u16string_view text) {
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return false;
    void* target = GlobalLock(memory);
    if (!target) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(target, text.data(), text.size() * sizeof(char16_t));
    static_cast<char16_t*>(target)[text.size()] = 0;
    GlobalUnlock(memory);
    if (!OpenClipboard(Owner())) {
        GlobalFree(memory);
        return false;
    }
    EmptyClipboard();
    // Once set, the clipboard owns the memory.
    const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!set) GlobalFree(memory);
    return set;
}

}  // namespace Platform::Native

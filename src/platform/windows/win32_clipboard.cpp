#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/windows/native.h"
#include "platform/windows/win_api_table.h"

namespace Platform::Native {

Win32Clipboard::~Win32Clipboard() {
    if (owner_) WinApi().DestroyWindow(owner_);
}

HWND Win32Clipboard::Owner() {
    if (!owner_)
        owner_ = WinCreateWindowEx(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, WinGetModuleHandle(nullptr),
                                   nullptr);
    return owner_;
}

namespace {

// Hands the clipboard's text, up to its terminator, to `use` while the clipboard is open and
// its block locked; false when there is no text.
template <class Use>
bool WithClipboardText(HWND owner, Use&& use) {
    auto& api = WinApi();
    if (!api.OpenClipboard(owner)) return false;
    bool got = false;
    if (api.IsClipboardFormatAvailable(CF_UNICODETEXT)) {
        HANDLE data = api.GetClipboardData(CF_UNICODETEXT);
        const auto* text = data ? static_cast<const char16_t*>(api.GlobalLock(data)) : nullptr;
        if (text) {
            // The data need not be terminated within its block.
            const size_t units = api.GlobalSize(data) / sizeof(char16_t);
            size_t n = 0;
            while (n < units && text[n] != 0) ++n;
            use(text, n);
            api.GlobalUnlock(data);
            got = true;
        }
    }
    api.CloseClipboard();
    return got;
}

}  // namespace

bool Win32Clipboard::GetText(std::u16string& out) {
    // A text the memory cannot hold reads as none; the block is unlocked and the clipboard
    // closed all the same.
    bool copied = true;
    const bool got = WithClipboardText(Owner(), [&](const char16_t* text, size_t n) {
        try {
            out.assign(text, n);
        } catch (const std::bad_alloc&) {
            copied = false;
        } catch (const std::length_error&) {
            copied = false;
        }
    });
    return got && copied;
}

bool Win32Clipboard::GetTextPart(size_t offset, char16_t* buffer, size_t units, size_t* length) {
    // Read in place: only the range asked for is copied.
    return WithClipboardText(Owner(), [&](const char16_t* text, size_t n) {
        *length = n;
        for (size_t i = offset; i < n && i - offset < units; ++i) buffer[i - offset] = text[i];
    });
}

bool Win32Clipboard::ReadText(const std::function<bool(const char16_t*, size_t)>& take) {
    // In place: the locked block is the one run.
    return WithClipboardText(Owner(), [&](const char16_t* text, size_t n) { take(text, n); });
}

bool Win32Clipboard::SetText(std::u16string_view text) {
    auto& api = WinApi();
    const size_t bytes = (text.size() + 1) * sizeof(char16_t);
    HGLOBAL memory = api.GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return false;
    void* target = api.GlobalLock(memory);
    if (!target) {
        api.GlobalFree(memory);
        return false;
    }
    std::memcpy(target, text.data(), text.size() * sizeof(char16_t));
    static_cast<char16_t*>(target)[text.size()] = 0;
    api.GlobalUnlock(memory);
    if (!api.OpenClipboard(Owner())) {
        api.GlobalFree(memory);
        return false;
    }
    api.EmptyClipboard();
    // Once set, the clipboard owns the memory.
    const bool set = api.SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    api.CloseClipboard();
    if (!set) api.GlobalFree(memory);
    return set;
}

}  // namespace Platform::Native

#include "runtime/shell/clipboard_text.h"

#include "platform/services.h"
#include "runtime/data/text_encoding.h"

bool SetClipboardText(std::string_view utf8) {
    auto* clipboard = Platform::Installed().clipboard;
    if (utf8.empty() || !clipboard) return false;
    return clipboard->SetText(Utf8ToWide(std::string(utf8).c_str()));
}

std::u16string GetClipboardText() {
    std::u16string text;
    auto* clipboard = Platform::Installed().clipboard;
    if (!clipboard || !clipboard->GetText(text)) return std::u16string();
    return text;
}

#include "runtime/shell/clipboard_text.h"

#include "mxlib/core/container_growth.h"
#include "platform/services.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/text_encoding.h"
#include "runtime/shell/global_objects.h"

bool SetClipboardText(std::string_view utf8) {
    auto* clipboard = Platform::Installed().clipboard;
    if (utf8.empty() || !clipboard) return false;
    // A text whose wide form the memory cannot hold fails as a clipboard that cannot be set.
    std::u16string wide;
    // alloc-ok: inside the growth check
    if (!MxLib::TryGrow(utf8.size() * 4 + 4, [&] { wide = Utf8ToWide(std::string(utf8).c_str()); })) return false;
    return clipboard->SetText(wide);
}

std::u16string GetClipboardText() {
    auto* clipboard = Platform::Installed().clipboard;
    size_t length = 0;
    if (!clipboard || !clipboard->GetTextPart(0, nullptr, 0, &length)) return std::u16string();
    // Room is made for the text before it is copied: a text the memory cannot hold reads as
    // none.
    std::u16string text;
    if (!MxLib::TryResize(text, length)) return std::u16string();
    size_t now = 0;
    if (!clipboard->GetTextPart(0, text.data(), length, &now)) return std::u16string();
    // A text that shrank in between ends where it ends now.
    if (now < length) text.resize(now);  // alloc-ok: a shrink
    return text;
}

std::string GetClipboardUtf8Text() {
    const std::u16string wide = GetClipboardText();  // alloc-ok: takes the text returned, no copy
    std::string text;
    // alloc-ok: inside the growth check
    if (!MxLib::TryGrow(wide.size() * 3 + 1, [&] { text = WideToUtf8(wide.c_str()); })) return std::string();
    return text;
}

Game_ClipboardGate ClipboardGate;

std::string Game_ClipboardGate::Read(int32_t useClipboard, bool testPlay) {
    if (useClipboard <= 0) {
        // A copy of the game's own text the memory cannot hold reads as a clipboard without one.
        std::string text;
        // alloc-ok: inside the growth check
        if (!MxLib::TryGrow(gameText_.size() + 1, [&] { text = gameText_; })) return std::string();
        return text;
    }
    if (askPending_ && !testPlay) {
        askPending_ = false;
        auto* box = Platform::Installed().messageBox;
        // The question's line ends are the catalogue's own ("\r\n"): its row is found only so.
        const bool yes =
            box && box->AskYesNo(
                       GetMessageText(u"確認"),
                       GetMessageText(u"ゲーム側がクリップボード情報を要求しています。\r\n\r\nクリップボード情報を送信"
                                      u"しても問題ありませんか？\r\n「いいえ」にするとこのプレイ中はクリップボード"
                                      u"情報を渡しません。"),
                       MainWindowHandle);
        refused_ = !yes;
    }
    if (refused_) return "<<AccessDenied>>";
    // A text the memory cannot hold reads as a clipboard without one.
    std::string now = GetClipboardUtf8Text();  // alloc-ok: takes the text returned, no copy
    // What stood on the clipboard before the game started is not the game's to read.
    if (now == StartupClipboardText && gameText_.empty()) return "<<StartClipBoard>>";
    StartupClipboardText.clear();
    return now;
}

void Game_ClipboardGate::Write(const std::string& text, int32_t useClipboard) {
    gameText_ = text;  // alloc-ok: the game's own text, kept as the command asks
    if (useClipboard >= 1) SetClipboardText(text);
}

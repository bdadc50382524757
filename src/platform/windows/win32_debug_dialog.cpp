// The test-play debug window as a modeless dialog from the program's dialog template.
#include <algorithm>
#include <new>
#include <optional>
#include <string>

#include "platform/debug_dialog.h"
#include "platform/windows/native.h"
#include "platform/windows/resources/debug_dialog_ids.h"
#include "platform/windows/win_api_table.h"

namespace Platform::Native {
namespace {

// Pixels left between the owner window's right edge and the dialog's left edge.
constexpr int kDebugDialogGap = 2;
// With a right limit, the dialog's left edge stays at least this far left of it: an owner ending
// at 1800 with a limit of 1920 gives min(1802, 1720) = 1720.
constexpr int kDebugDialogRightMargin = 200;
// The text area scrolls by the old horizontal position over this many pixels a character.
constexpr int kDebugTextCharPixels = 6;
// Passed as EM_LINESCROLL's vertical line count, large enough that the view ends on the last line
// of the new text.
constexpr int kDebugTextLastLine = 65535;

// One shared instance holds events_, because the static dialog procedure can reach callbacks only
// through Instance(). Each Open replaces the events, so every open dialog reports to the latest
// set.
class Win32DebugDialog final : public DebugDialogService {
public:
    // Returns the dialog's HWND as an integer, or 0 when the template cannot be created; nothing
    // is moved or shown in that case.
    uintptr_t Open(uintptr_t owner, std::optional<int32_t> rightLimit, DebugDialogEvents events) override {
        events_ = std::move(events);
        HWND ownerWindow = reinterpret_cast<HWND>(owner);
        HWND dialog = CreateDialogParamW(WinGetModuleHandle(nullptr), MAKEINTRESOURCEW(TARQ_DEBUG_DIALOG), ownerWindow,
                                         &Win32DebugDialog::DebugWindowProc, 0);
        if (!dialog) return 0;
        RECT ownerRect{};
        // Without an owner or its rectangle, the dialog keeps the position from its template.
        if (ownerWindow && WinApi().GetWindowRect(ownerWindow, &ownerRect)) {
            int left = ownerRect.right + kDebugDialogGap;
            // An unknown monitor sets no limit.
            if (rightLimit) left = std::min(left, int(*rightLimit) - kDebugDialogRightMargin);
            WinApi().SetWindowPos(dialog, nullptr, left, ownerRect.top, 0, 0,
                                  SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        WinApi().ShowWindow(dialog, SW_SHOW);
        // Showing the dialog may take focus, so the owner is given the keyboard focus back.
        if (ownerWindow) SetFocus(ownerWindow);
        return reinterpret_cast<uintptr_t>(dialog);
    }

    // Replaces the edit control's text, jumps to the last line and keeps the current horizontal
    // scroll position.
    void SetText(uintptr_t dialog, std::string_view text) override {
        HWND edit = GetDlgItem(reinterpret_cast<HWND>(dialog), TARQ_DEBUG_TEXT);
        if (!edit) return;
        auto& api = WinApi();
        // The horizontal position is read before the text is replaced so the same column can be
        // scrolled back to afterwards. For example, 60 pixels becomes 10 characters.
        const int horizontal = GetScrollPos(edit, SB_HORZ);
        // A text whose copy cannot be had leaves the window's text as it was.
        std::string terminated;
        try {
            terminated = text;
        } catch (const std::bad_alloc&) {
            return;
        }
        // Redrawing stays off while the text is set and scrolled, then InvalidateRect repaints the
        // control once.
        api.SendMessageA(edit, WM_SETREDRAW, FALSE, 0);
        api.SetWindowTextA(edit, terminated.c_str());
        api.SendMessageA(edit, EM_LINESCROLL, WPARAM(horizontal / kDebugTextCharPixels), kDebugTextLastLine);
        api.SendMessageA(edit, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(edit, nullptr, TRUE);
    }

    std::string Text(uintptr_t dialog) override {
        HWND edit = GetDlgItem(reinterpret_cast<HWND>(dialog), TARQ_DEBUG_TEXT);
        if (!edit) return {};
        try {
            // One extra byte holds the terminator GetWindowTextA writes. The string is then cut to
            // the count it returns, so an empty control yields an empty string.
            std::string text(size_t(GetWindowTextLengthA(edit)) + 1, '\0');
            text.resize(size_t(GetWindowTextA(edit, text.data(), int(text.size()))));
            return text;
        } catch (const std::bad_alloc&) {
            return {};
        }
    }

    // Only the window is destroyed; the stored events stay until the next Open.
    void Close(uintptr_t dialog) override { WinApi().DestroyWindow(reinterpret_cast<HWND>(dialog)); }

    // Focus passes through the dialog and then goes to the owner when one is given.
    void Refocus(uintptr_t dialog, uintptr_t owner) override {
        SetFocus(reinterpret_cast<HWND>(dialog));
        if (owner) SetFocus(reinterpret_cast<HWND>(owner));
    }

    // Built on first use as a function-local static, and shared by NativeDebugDialog and the
    // dialog procedure.
    static Win32DebugDialog& Instance() {
        static Win32DebugDialog dialog;
        return dialog;
    }

private:
    // Every message is left to the dialog manager as well.
    static INT_PTR CALLBACK DebugWindowProc(HWND, UINT message, WPARAM wParam, LPARAM) {
        // Callbacks are checked for emptiness before each call, so events left unset are ignored.
        const DebugDialogEvents& events = Instance().events_;
        if (message == WM_CLOSE && events.closeRequested) events.closeRequested();
        if (message == WM_COMMAND && LOWORD(wParam) == TARQ_DEBUG_SAVE && events.saveRequested) events.saveRequested();
        return FALSE;
    }

    DebugDialogEvents events_;
};

}  // namespace
}  // namespace Platform::Native

namespace Platform {

// Every caller gets the same instance, so opening a second dialog replaces the first one's events.
DebugDialogService* NativeDebugDialog() {
    return &Native::Win32DebugDialog::Instance();
}

// Fails without launching anything when the path cannot be widened.
bool OpenWithDefaultApplication(std::string_view path, uintptr_t owner) {
    std::wstring wide;
    if (!Native::WidenPathFor(path, wide)) return false;
    const HINSTANCE result =
        ShellExecuteW(reinterpret_cast<HWND>(owner), L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports success with a value above 32 and failure with an error code of 32 or
    // less.
    return reinterpret_cast<intptr_t>(result) > 32;
}

}  // namespace Platform

#include "runtime/shell/debug_window.h"

#include <optional>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/window_state.h"
#include "platform/debug_dialog.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/global_objects.h"

// alloc-ok-file: the window's tail is at most 2,000 bytes; the save's copies are made under its growth check

namespace {

// The dialog of the open window; 0 when none was made.
uintptr_t DebugDialogHandle = 0;

}  // namespace

std::string DebugWindowTail(const std::string& text) {
    const size_t from = text.size() > kDebugWindowTailBytes ? text.size() - kDebugWindowTailBytes : 0;
    return UnescapeBackslashSpans(text.substr(from));
}

std::string DebugLogText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\n') {
            while (!out.empty() && out.back() == '\r') out.pop_back();
        }
        out.push_back(c);
    }
    return UnescapeBackslashSpans(out);
}

DebugWindowHost& DebugWindowHostInstalled() {
    static DebugWindowHost host;
    return host;
}

void InstallNativeDebugWindowHost() {
    DebugWindowHost& host = DebugWindowHostInstalled();
    host.open = [] {
        Platform::DebugDialogService* dialog = Platform::NativeDebugDialog();
        if (!dialog) return false;
        Platform::DebugDialogEvents events;
        events.closeRequested = CloseDebugWindow;
        events.saveRequested = DebugWindowSaveButton;
        const std::optional<int32_t> rightLimit =
            MonitorRectFound ? std::optional<int32_t>(MonitorRect.right) : std::nullopt;
        DebugDialogHandle = dialog->Open(MxLib::MainWindowGet(), rightLimit, events);
        if (DebugDialogHandle != 0) MxLib::DialogWindowSet(DebugDialogHandle);
        return DebugDialogHandle != 0;
    };
    host.setText = [](std::string_view text) {
        if (Platform::DebugDialogService* dialog = Platform::NativeDebugDialog(); dialog && DebugDialogHandle)
            dialog->SetText(DebugDialogHandle, text);
    };
    host.close = [] {
        Platform::DebugDialogService* dialog = Platform::NativeDebugDialog();
        if (!dialog || !DebugDialogHandle) return;
        MxLib::DialogWindowSet(0);
        dialog->Close(DebugDialogHandle);
        DebugDialogHandle = 0;
    };
    host.refocus = [] {
        if (Platform::DebugDialogService* dialog = Platform::NativeDebugDialog(); dialog && DebugDialogHandle)
            dialog->Refocus(DebugDialogHandle, MxLib::MainWindowGet());
    };
    host.openFile = [](const char* path) { Platform::OpenWithDefaultApplication(path, MxLib::MainWindowGet()); };
}

void OpenDebugWindow() {
    const DebugWindowHost& host = DebugWindowHostInstalled();
    // A target without a window still collects the traces, so the log can be saved.
    if (host.open) host.open();
    DebugText.clear();
    DebugTextChanged = 1;
    DebugWindowOpen = 1;
}

void CloseDebugWindow() {
    DebugWindowOpen = 0;
    const DebugWindowHost& host = DebugWindowHostInstalled();
    if (host.close) host.close();
}

void UpdateDebugWindowText() {
    const DebugWindowHost& host = DebugWindowHostInstalled();
    if (DebugWindowOpen == 1 && host.setText) host.setText(DebugWindowTail(DebugText));
    DebugTextChanged = 0;
}

void SaveDebugLog() {
    // A failed write has shown its own message; the file is opened and the notice shown
    // all the same.
    // A text the memory cannot copy fails as a write would.
    std::string text;
    // alloc-ok: inside the growth check
    if (MxLib::TryGrow(DebugText.size() * 2, [&] { text = DebugLogText(DebugText); }))
        WriteTextFile(text, kDebugLogFileName);
    else
        ShowTextFileWriteError(kDebugLogFileName);
    const DebugWindowHost& host = DebugWindowHostInstalled();
    if (host.openFile) host.openFile(kDebugLogFileName);
    ErrorBox(true, GetMessageText(u"デバッグウィンドウの内容をDebugLog.txtにセーブしました"), "", "");
}

void DebugWindowSaveButton() {
    MxLib::RunInBackgroundSet(1);
    SaveDebugLog();
    MxLib::RunInBackgroundSet(BasicByteSetting(19) ? 1 : 0);
    const DebugWindowHost& host = DebugWindowHostInstalled();
    if (host.refocus) host.refocus();
}

/*
 * Drives real Win32 windows for tests, carrying each HWND as a uintptr_t so the header needs no
 * windows.h. On Windows each call maps onto user32 calls; the button click and the close request
 * go through SendMessageW, so the window procedure has run before they return, while posted
 * messages wait for PumpThreadMessages. Elsewhere each function is a stub answering 0, false or an
 * empty caption.
 */
#include "support/dialog_probe.h"

#ifdef _WIN32
#include <windows.h>

namespace TestSupport {

namespace {
HWND AsWindow(uintptr_t window) {
    return reinterpret_cast<HWND>(window);
}
}  // namespace

uintptr_t MakeOwnerWindow(int left, int top, int width, int height) {
    // The predefined STATIC class serves as the owner, so no window class has to be registered
    // first.
    return reinterpret_cast<uintptr_t>(CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, left,
                                                       top, width, height, nullptr, nullptr, GetModuleHandleW(nullptr),
                                                       nullptr));
}

void DestroyOwnerWindow(uintptr_t window) {
    if (window) DestroyWindow(AsWindow(window));
}

bool WindowRectOf(uintptr_t window, int& left, int& top, int& right, int& bottom) {
    RECT rect{};
    if (!GetWindowRect(AsWindow(window), &rect)) return false;
    left = rect.left;
    top = rect.top;
    right = rect.right;
    bottom = rect.bottom;
    return true;
}

std::u16string WindowCaption(uintptr_t window) {
    // The buffer caps the caption at 255 characters; a failed read gives n of 0 and an empty
    // string.
    wchar_t text[256] = {};
    const int n = GetWindowTextW(AsWindow(window), text, 256);
    // On Windows wchar_t is 16 bits, so the buffer can be taken as UTF-16 as it stands.
    return std::u16string(reinterpret_cast<const char16_t*>(text), size_t(n > 0 ? n : 0));
}

bool WindowAlive(uintptr_t window) {
    return IsWindow(AsWindow(window)) != 0;
}

bool WindowVisible(uintptr_t window) {
    return IsWindowVisible(AsWindow(window)) != 0;
}

bool DialogHasItem(uintptr_t dialog, int id) {
    return GetDlgItem(AsWindow(dialog), id) != nullptr;
}

uintptr_t FindOwnWindow(const std::u16string& caption) {
    return reinterpret_cast<uintptr_t>(FindWindowW(nullptr, reinterpret_cast<const wchar_t*>(caption.c_str())));
}

void ClickDialogButton(uintptr_t dialog, int id) {
    // The command carries BN_CLICKED in the high word and the button's own handle as lParam, the
    // shape a click on the button sends to its dialog.
    SendMessageW(AsWindow(dialog), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(AsWindow(dialog), id)));
}

void SendCloseRequest(uintptr_t window) {
    SendMessageW(AsWindow(window), WM_CLOSE, 0, 0);
}

void PumpThreadMessages() {
    MSG message;
    // Drains the queue until it is empty and never waits for new messages.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace TestSupport

#else

namespace TestSupport {

uintptr_t MakeOwnerWindow(int, int, int, int) {
    return 0;
}
void DestroyOwnerWindow(uintptr_t) {}
bool WindowRectOf(uintptr_t, int&, int&, int&, int&) {
    return false;
}
std::u16string WindowCaption(uintptr_t) {
    return {};
}
bool WindowAlive(uintptr_t) {
    return false;
}
bool WindowVisible(uintptr_t) {
    return false;
}
bool DialogHasItem(uintptr_t, int) {
    return false;
}
uintptr_t FindOwnWindow(const std::u16string&) {
    return 0;
}
void ClickDialogButton(uintptr_t, int) {}
void SendCloseRequest(uintptr_t) {}
void PumpThreadMessages() {}

}  // namespace TestSupport

#endif

#pragma once
// Windows of this process as a test drives them: an owner window, a window's rectangle and
// caption, and a click or close request sent at once. Windows only; elsewhere every
// function answers false or 0.
#include <cstdint>
#include <string>

namespace TestSupport {

// A visible top-level window at the rectangle; 0 when none can be made.
uintptr_t MakeOwnerWindow(int left, int top, int width, int height);
void DestroyOwnerWindow(uintptr_t window);
bool WindowRectOf(uintptr_t window, int& left, int& top, int& right, int& bottom);
// The caption as UTF-16.
std::u16string WindowCaption(uintptr_t window);
bool WindowAlive(uintptr_t window);
bool WindowVisible(uintptr_t window);
bool DialogHasItem(uintptr_t dialog, int id);
// The top-level window of this process with exactly this caption; 0 when none.
uintptr_t FindOwnWindow(const std::u16string& caption);
// A click of the dialog's push button, and the close box, delivered before they return.
void ClickDialogButton(uintptr_t dialog, int id);
void SendCloseRequest(uintptr_t window);
// Dispatches the messages waiting for this thread.
void PumpThreadMessages();

}  // namespace TestSupport

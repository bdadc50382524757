#pragma once
// The test-play debug window as the system shows it: a modeless dialog beside the game's
// window with a read-only text area, a hint and a save button. Targets without one answer
// null; the debug text and its log file work the same without it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

struct DebugDialogEvents {
    std::function<void()> closeRequested;  // the caption's close box
    std::function<void()> saveRequested;   // the save button
};

class DebugDialogService {
public:
    virtual ~DebugDialogService() = default;
    // Creates the dialog owned by `owner` (the main window's system handle), places it at
    // the owner's top edge, its left edge 2 pixels right of the owner's right edge but not
    // right of `rightLimit` - 200 when there is a limit (a monitor's right edge, which may be
    // 0 or below), shows it and gives the focus back to the owner. 0 when it cannot be made.
    virtual uintptr_t Open(uintptr_t owner, std::optional<int32_t> rightLimit, DebugDialogEvents events) = 0;
    // Shows narrow (system code page) text, keeping the horizontal scroll and scrolling to
    // the last line, without redrawing in between.
    virtual void SetText(uintptr_t dialog, std::string_view text) = 0;
    // What the text area shows now (for tests).
    virtual std::string Text(uintptr_t dialog) = 0;
    virtual void Close(uintptr_t dialog) = 0;
    // Gives the keyboard focus to the dialog, then to the owner.
    virtual void Refocus(uintptr_t dialog, uintptr_t owner) = 0;
};

// This target's dialog; null where there is none. Each target defines it once.
DebugDialogService* NativeDebugDialog();

// Opens a file with the system's default action for it; false when nothing could open it.
// Each target defines it once.
bool OpenWithDefaultApplication(std::string_view path, uintptr_t owner);

}  // namespace Platform

#pragma once
// Modal message box for errors the player cannot show in its own window.
#include <cstdint>
#include <string_view>

namespace Platform {

// Plain: the OK button alone, with no icon (and so the system's default sound).
// PlainOkCancel: no icon, the buttons OK and Cancel (either answer goes on).
// PlainSystemModal: as Plain, and the box stays above every window on the desktop.
enum class MessageBoxKind { Error, Warning, Information, Plain, PlainOkCancel, PlainSystemModal };

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Blocks until the user dismisses it.
    virtual void Show(std::string_view title, std::string_view text, MessageBoxKind kind) = 0;
    // Asks a question with the buttons Yes and No, owned by `owner` (a native window, or 0);
    // true for Yes. Blocks until the user answers; a box that cannot be shown answers No.
    virtual bool AskYesNo(std::string_view title, std::string_view text, uintptr_t owner) = 0;
};

}  // namespace Platform

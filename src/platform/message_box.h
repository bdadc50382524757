#pragma once
// Modal message box for errors the player cannot show in its own window.
#include <string_view>

namespace Platform {

enum class MessageBoxKind { Error, Warning, Information };

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Blocks until the user dismisses it.
    virtual void Show(std::string_view title, std::string_view text, MessageBoxKind kind) = 0;
};

}  // namespace Platform

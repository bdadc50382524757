#pragma once
// The system clipboard's text.
#include <string>
#include <string_view>

namespace Platform {

class ClipboardService {
public:
    virtual ~ClipboardService() = default;
    // False when the clipboard cannot be opened or holds no text.
    virtual bool GetText(std::u16string& out) = 0;
    // False when the clipboard cannot be opened or refuses the text.
    virtual bool SetText(std::u16string_view text) = 0;
};

}  // namespace Platform

#pragma once
// The system clipboard's text.
#include <cstddef>
#include <string>
#include <string_view>

namespace Platform {

class ClipboardService {
public:
    virtual ~ClipboardService() = default;
    // False when the clipboard cannot be opened or holds no text.
    virtual bool GetText(std::u16string& out) = 0;
    // Units [offset, offset + units) of the text into `buffer` (fewer at its end; not
    // terminated) and the text's whole length in units into `*length`, copying nothing else.
    // False as GetText.
    virtual bool GetTextPart(size_t offset, char16_t* buffer, size_t units, size_t* length) = 0;
    // False when the clipboard cannot be opened or refuses the text.
    virtual bool SetText(std::u16string_view text) = 0;
};

}  // namespace Platform

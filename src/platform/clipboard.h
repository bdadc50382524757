#pragma once
// The system clipboard's text.
#include <cstddef>
#include <functional>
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
    // The text, up to its terminator, handed to `take` in runs and in order from one read of
    // the clipboard, copying none of it whole; the read stops where `take` returns false.
    // False as GetText.
    virtual bool ReadText(const std::function<bool(const char16_t* units, size_t count)>& take) = 0;
    // False when the clipboard cannot be opened or refuses the text.
    virtual bool SetText(std::u16string_view text) = 0;
};

}  // namespace Platform

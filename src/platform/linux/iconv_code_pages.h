/*
 * Declares the iconv-backed code-page service: page numbers come from the locale environment
 * variables, and conversions share one lock over descriptors kept per page and direction.
 */
#pragma once
// The code-page service over the C library's iconv.
#include "platform/code_pages.h"

namespace Platform::Native {

class IconvCodePages final : public CodePageService {
public:
    int OemCodePage() override;
    int AnsiCodePage() override;
    std::string SystemLanguageName() override;
    int MultiByteToUtf16Strict(int codePage, const char* bytes, char16_t* out, int capacity) override;
    void MultiByteToUtf16(int codePage, std::string_view in, std::u16string& out) override;
    void Utf16ToMultiByte(int codePage, std::u16string_view in, std::string& out) override;
};

}  // namespace Platform::Native

// The runtime's readers of stored text: code-page texts with escape spans, UTF-8 checks and
// the width rules, over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/data/text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const char* locales[] = {"jpn.932", "chs.936", "kor.949", "cht.950", "enu.1252", "utf.65001", "x"};
    const char* locale = locales[data[0] % 7];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    EscapedCodePageToUtf8(locale, text);
    int length = 0;
    const std::string utf8 = CodePageToUtf8(locale, text, &length);
    IsValidUtf8(text.c_str());
    Utf8DisplayWidth(text.c_str());
    CutUtf8ToWidth(text.c_str(), data[0], (data[0] & 1) != 0);
    WideToUtf8(Utf8ToWide(text.c_str()));
    Utf8ToCodePage(locale, text.c_str());
    CodePageToWide(locale, text.c_str());
    return 0;
}

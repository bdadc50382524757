// Texts with spans come back from save files (string variables, pictures, the system
// state), old ones in the two-byte form: the upgrade and every span reader must take any
// bytes, stop, and stay inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/presentation/escape_spans.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string upgraded = UpgradeEscapeCodes(text);
    if (text.find('\x01') == std::string::npos && upgraded != text) std::abort();
    for (const std::string* t : {&text, &upgraded}) {
        (void)EscapedToPlainText(*t);
        (void)EscapedTextToSourceText(*t);
        (void)UnescapeBackslashSpans(*t);
        const std::string needle = t->substr(0, size % 5);
        const int at = FindSkippingEscapes(*t, needle, int(size % 7));
        if (at != -1 && t->compare(size_t(at), needle.size(), needle) != 0) std::abort();
        for (size_t p = t->find('\x01'); p != std::string::npos; p = t->find('\x01', p + 1)) {
            if (EscapeSpanEnd(*t, p) > t->size()) std::abort();
            (void)EscapeSpanStoredValue(*t, p);
        }
    }
    return 0;
}

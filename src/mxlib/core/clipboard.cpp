#include "mxlib/core/clipboard.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "platform/services.h"

namespace MxLib {

namespace {
// A read "without bound" fills a buffer sized by the query before it; the clipboard may
// have grown since, so such a read stays within the size that query returned.
std::atomic<int> g_lastQueriedBytes{0};
}  // namespace

int ClipboardTextGet(char16_t* buffer, int bufferBytes) {
    std::u16string text;
    if (!Platform::Clipboard().GetText(text)) return -1;
    if (!buffer) {
        const int bytes = int((text.size() + 1) * sizeof(char16_t)) + 1;
        g_lastQueriedBytes = bytes;
        return bytes;
    }
    const int bound = bufferBytes >= 0 ? bufferBytes : g_lastQueriedBytes.load();
    const size_t units = std::min(text.size() + 1, size_t(bound) / sizeof(char16_t));
    if (units == 0) return 0;
    text.copy(buffer, units - 1);
    buffer[units - 1] = 0;
    return 0;
}

int ClipboardTextSet(const char16_t* text) {
    if (!text) return -1;
    return Platform::Clipboard().SetText(text) ? 0 : -1;
}

}  // namespace MxLib

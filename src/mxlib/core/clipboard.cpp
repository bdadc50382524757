#include "mxlib/core/clipboard.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "platform/services.h"

namespace MxLib {

namespace {
// A read "without bound" fills a buffer sized by the query before it; the clipboard may
// have grown since, so such a read stays within the size that query returned.
std::atomic<int> g_lastQueriedBytes{0};
}  // namespace

int ClipboardTextGet(char16_t* buffer, int bufferBytes) {
    size_t length = 0;
    if (!buffer) {
        if (!Platform::Clipboard().GetTextPart(0, nullptr, 0, &length)) return -1;
        // Past what an int holds the size stays at its largest; a read with it is cut.
        const int bytes = int(std::min<uint64_t>((uint64_t(length) + 1) * sizeof(char16_t) + 1, INT_MAX));
        g_lastQueriedBytes = bytes;
        return bytes;
    }
    const int bound = bufferBytes >= 0 ? bufferBytes : g_lastQueriedBytes.load();
    const size_t room = size_t(bound) / sizeof(char16_t);
    if (!Platform::Clipboard().GetTextPart(0, buffer, room == 0 ? 0 : room - 1, &length)) return -1;
    if (room == 0) return 0;
    buffer[std::min(length, room - 1)] = 0;
    return 0;
}

int ClipboardTextRead(const std::function<bool(const char16_t*, size_t)>& take) {
    return Platform::Clipboard().ReadText(take) ? 0 : -1;
}

int ClipboardTextSet(const char16_t* text) {
    if (!text) return -1;
    return Platform::Clipboard().SetText(text) ? 0 : -1;
}

}  // namespace MxLib

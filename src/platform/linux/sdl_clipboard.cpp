#include <SDL.h>
#include <unistd.h>

#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "platform/linux/native.h"

// alloc-ok-file: the conversions grow only inside GetText's and SetText's handlers, which fail them as no text

namespace Platform::Native {

namespace {

// SDL keeps the clipboard with its video part; it stays started once the clipboard is used.
bool VideoReady() {
    return SdlVideoStart();
}

// Each UTF-16 unit of the text to `unit`; malformed sequences are skipped. A `unit` that
// returns false ends the walk after the character it was handed.
template <typename Unit>
void Utf8Units(const char* text, Unit unit) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    bool more = true;
    auto give = [&](char16_t u) {
        if constexpr (std::is_same_v<decltype(unit(u)), bool>) {
            more = unit(u) && more;
        } else {
            unit(u);
        }
    };
    while (*p && more) {
        const unsigned char lead = *p;
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        if (extra < 0) {
            ++p;
            continue;
        }
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        int i = 1;
        for (; i <= extra && (p[i] & 0xC0) == 0x80; ++i) code = (code << 6) | (p[i] & 0x3F);
        if (i <= extra) {
            p += i;
            continue;
        }
        p += extra + 1;
        static const char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (code < kMin[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) continue;
        if (code >= 0x10000) {
            give(char16_t(0xD800 + ((code - 0x10000) >> 10)));
            give(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            give(char16_t(code));
        }
    }
}

std::u16string FromUtf8(const char* text) {
    std::u16string out;
    Utf8Units(text, [&out](char16_t u) { out += u; });
    return out;
}

// Unpaired surrogates are skipped.
std::string ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            continue;
        }
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | (code >> 6));
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | (code >> 12));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | (code >> 18));
            out += char(0x80 | ((code >> 12) & 0x3F));
            out += char(0x80 | ((code >> 6) & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }
    return out;
}

}  // namespace

bool SdlClipboard::GetText(std::u16string& out) {
    if (!VideoReady() || !SDL_HasClipboardText()) return false;
    char* text = SDL_GetClipboardText();
    if (!text) return false;
    // A text the memory cannot hold reads as none; SDL's copy is freed either way.
    bool got = true;
    try {
        out = FromUtf8(text);
    } catch (const std::bad_alloc&) {
        got = false;
    } catch (const std::length_error&) {
        got = false;
    }
    SDL_free(text);
    return got;
}

bool SdlClipboard::GetTextPart(size_t offset, char16_t* buffer, size_t units, size_t* length) {
    if (!VideoReady() || !SDL_HasClipboardText()) return false;
    char* text = SDL_GetClipboardText();
    if (!text) return false;
    // Converted as it is counted: only the range asked for is kept.
    size_t n = 0;
    Utf8Units(text, [&](char16_t u) {
        if (n >= offset && n - offset < units) buffer[n - offset] = u;
        ++n;
    });
    *length = n;
    SDL_free(text);
    return true;
}

bool SdlClipboard::ReadText(const std::function<bool(const char16_t*, size_t)>& take) {
    if (!VideoReady() || !SDL_HasClipboardText()) return false;
    char* text = SDL_GetClipboardText();
    if (!text) return false;
    // Converted a run at a time into a buffer of its own size.
    char16_t run[1024];
    size_t n = 0;
    bool more = true;
    Utf8Units(text, [&](char16_t u) {
        run[n++] = u;
        if (n == std::size(run)) {
            more = take(run, n);
            n = 0;
        }
        return more;
    });
    if (more && n > 0) take(run, n);
    SDL_free(text);
    return true;
}

bool SdlClipboard::SetText(std::u16string_view text) {
    if (!VideoReady()) return false;
    // A text the memory cannot hold as UTF-8 leaves the clipboard as it was.
    std::string utf8;
    try {
        utf8 = ToUtf8(text);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return SDL_SetClipboardText(utf8.c_str()) == 0;
}

int PosixSystemInfo::LogicalProcessorCount() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? int(count) : 1;
}

}  // namespace Platform::Native

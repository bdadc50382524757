#include "runtime/shell/text_utilities.h"

#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "mxlib/core/container_growth.h"

const char* IntToText(int32_t value) {
    thread_local std::array<std::array<char, 256>, 10> ring{};
    thread_local int index = 0;
    index = (index + 1) % 10;
    auto& buffer = ring[size_t(index)];
    *std::to_chars(buffer.data(), buffer.data() + buffer.size() - 1, value).ptr = '\0';
    return buffer.data();
}

namespace {

template <class Text, class View>
Text TextUtilitiesReplaceEvery(Text source, View search, View replacement) {
    if (search.empty()) return source;
    size_t at = source.find(search);
    while (at != Text::npos) {
        source.replace(at, search.size(), replacement);
        at = source.find(search, at + replacement.size());
    }
    return source;
}

}  // namespace

std::string ReplaceAll(std::string source, std::string_view search, std::string_view replacement) {
    return TextUtilitiesReplaceEvery(std::move(source), search, replacement);
}

std::u16string ReplaceAllW(std::u16string source, std::u16string_view search, std::u16string_view replacement) {
    return TextUtilitiesReplaceEvery(std::move(source), search, replacement);
}

std::string UrlEncode(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // alloc-ok: a text the game gives, encoded as the command asks; no failure of its own
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' ||
                          b == '.' || b == '-' || b == '_' || b == '&' || b == '=';
        if (keep) {
            out.push_back(c);  // alloc-ok: within the room reserved above
        } else if (b == ' ') {
            out.push_back('+');  // alloc-ok: within the room reserved above
        } else {
            out.push_back('%');           // alloc-ok: within the room reserved above
            out.push_back(kHex[b >> 4]);  // alloc-ok: within the room reserved above
            out.push_back(kHex[b & 15]);  // alloc-ok: within the room reserved above
        }
    }
    return out;
}

std::string EncodeBase64(const void* bytes, size_t count) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    if (!bytes || count == 0) return out;
    const auto* in = static_cast<const unsigned char*>(bytes);
    // The text of a file the memory cannot hold is the conversion's failure: empty.
    if (count > SIZE_MAX / 2 || !MxLib::TryReserve(out, (count + 2) / 3 * 4)) return std::string();
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out.push_back(kAlphabet[v >> 18]);         // alloc-ok: within the room reserved above
        out.push_back(kAlphabet[(v >> 12) & 63]);  // alloc-ok: within the room reserved above
        out.push_back(kAlphabet[(v >> 6) & 63]);   // alloc-ok: within the room reserved above
        out.push_back(kAlphabet[v & 63]);          // alloc-ok: within the room reserved above
    }
    if (i < count) {
        const bool two = i + 1 < count;
        const uint32_t v = uint32_t(in[i]) << 16 | (two ? uint32_t(in[i + 1]) << 8 : 0u);
        out.push_back(kAlphabet[v >> 18]);                    // alloc-ok: within the room reserved above
        out.push_back(kAlphabet[(v >> 12) & 63]);             // alloc-ok: within the room reserved above
        out.push_back(two ? kAlphabet[(v >> 6) & 63] : '=');  // alloc-ok: within the room reserved above
        out.push_back('=');                                   // alloc-ok: within the room reserved above
    }
    return out;
}

std::string FormatMessageText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        out.resize(size_t(n) + 1);  // alloc-ok: a formatted message, no failure of its own
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(size_t(n));  // alloc-ok: shrinks
    }
    va_end(again);
    return out;
}

#include "runtime/shell/text_utilities.h"

#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdio>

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
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '*' ||
                          b == '.' || b == '-' || b == '_' || b == '&' || b == '=';
        if (keep) {
            out.push_back(c);
        } else if (b == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

std::string EncodeBase64(const void* bytes, size_t count) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    if (!bytes || count == 0) return out;
    const auto* in = static_cast<const unsigned char*>(bytes);
    out.reserve((count + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(kAlphabet[(v >> 6) & 63]);
        out.push_back(kAlphabet[v & 63]);
    }
    if (i < count) {
        const bool two = i + 1 < count;
        const uint32_t v = uint32_t(in[i]) << 16 | (two ? uint32_t(in[i + 1]) << 8 : 0u);
        out.push_back(kAlphabet[v >> 18]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(two ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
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
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(size_t(n));
    }
    va_end(again);
    return out;
}

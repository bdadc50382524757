#pragma once
// The one decimal reader of the map's setting texts (the custom panorama and fog texts, the
// map image settings), read as the C library's atoi reads a number but kept within int32.
#include <algorithm>
#include <cstdint>
#include <string_view>

// White space (' ', '\t' .. '\r'), an optional sign, then digits up to the first other
// character; 0 when there are none. With `withoutReturns` every '\r' counts as absent, as in
// the text with its carriage returns removed, which is read in place instead of copied.
inline int32_t MapTextDecimal(std::string_view text, bool withoutReturns = false) {
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int64_t value = 0;
    for (;; ++at) {
        while (withoutReturns && at < text.size() && text[at] == '\r') ++at;
        if (at >= text.size() || text[at] < '0' || text[at] > '9') break;
        value = std::min<int64_t>(value * 10 + (text[at] - '0'), int64_t(INT32_MAX) + 1);
    }
    return int32_t(std::clamp<int64_t>(negative ? -value : value, INT32_MIN, INT32_MAX));
}

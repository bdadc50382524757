#include "runtime/presentation/escape_spans.h"

#include <algorithm>
#include <cstdint>

namespace {

struct OldSpanCode {
    uint8_t oldCode;
    uint8_t length;  // L of the current span
    uint8_t code;
};

// Searched from the first row; old code 31 was the backslash.
constexpr OldSpanCode kOldSpanCodes[] = {
    {1, 2, 1},    {2, 6, 2},    {17, 4, 17},  {3, 5, 3},    {4, 5, 4},    {5, 2, 5},    {6, 2, 6},
    {7, 3, 7},    {9, 2, 9},    {32, 2, 32},  {11, 2, 11},  {12, 6, 12},  {14, 2, 14},  {15, 2, 15},
    {16, 2, 16},  {18, 4, 18},  {19, 2, 19},  {20, 2, 20},  {21, 2, 21},  {22, 5, 22},  {23, 2, 23},
    {24, 5, 24},  {25, 5, 25},  {26, 2, 26},  {27, 2, 27},  {29, 5, 29},  {30, 5, 30},  {31, 2, 1},
};

const OldSpanCode* FindOldSpanCode(uint8_t code) {
    for (const auto& row : kOldSpanCodes)
        if (row.oldCode == code) return &row;
    return nullptr;
}

}  // namespace

std::string UpgradeEscapeCodes(const std::string& text) {
    if (text.find('\x01') == std::string::npos) return text;
    std::string out = text;
    size_t p = 0;
    while (p < out.size()) {
        const OldSpanCode* row = out[p] == '\x01' && p + 1 < out.size() ? FindOldSpanCode(uint8_t(out[p + 1])) : nullptr;
        if (!row) {
            ++p;
            continue;
        }
        const char span[3] = {'\x01', char(row->length), char(row->code)};
        out.replace(p, 2, span, 3);
        p += size_t(row->length) + 1;
    }
    return out;
}

int FindSkippingEscapes(const std::string& text, const std::string& needle, int start) {
    if (needle.empty()) return -1;
    if (start < 0) start = 0;
    if (needle.size() > 3 || needle[0] == '\x01') {
        if (size_t(start) > text.size()) return -1;
        const size_t at = text.find(needle, size_t(start));
        return at == std::string::npos ? -1 : int(at);
    }
    size_t p = size_t(start);
    while (p + needle.size() <= text.size()) {
        if (text[p] == '\x01') {
            // A mark at the very end has no length byte: nothing follows it to match.
            if (p + 1 >= text.size()) return -1;
            p += size_t(uint8_t(text[p + 1])) + 1;
            continue;
        }
        if (text.compare(p, needle.size(), needle) == 0) return int(p);
        ++p;
    }
    return -1;
}

std::string EscapedToPlainText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    const size_t n = text.size();
    auto skipPastBracket = [&](size_t from) {
        const size_t close = text.find(']', from);
        return close == std::string::npos ? n : close + 1;
    };
    while (i < n) {
        if (text[i] != '\x01') {
            out += text[i++];
            continue;
        }
        const uint8_t length = i + 1 < n ? uint8_t(text[i + 1]) : 0;
        const uint8_t code = i + 2 < n ? uint8_t(text[i + 2]) : 0;
        const size_t after = i + size_t(length) + 1;
        if (code == 1) {
            out += '\\';
            i += 3;
        } else if (code == 9) {
            const size_t from = std::min(after, n);
            const size_t comma = text.find(',', from);
            if (comma == std::string::npos) {
                out.append(text, from, std::string::npos);
                i = n;
            } else {
                out.append(text, from, comma - from);
                i = skipPastBracket(comma);
            }
        } else if (code == 23 || code == 34) {
            i = skipPastBracket(std::min(after, n));
        } else {
            i = after;
        }
    }
    return out;
}

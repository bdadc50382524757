#include "runtime/presentation/escape_spans.h"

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

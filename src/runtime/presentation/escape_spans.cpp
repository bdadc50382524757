/*
 * Builds, reads and rewrites escape spans from one layout table, which a lookup indexed by code
 * byte, built at compile time, turns into a constant-time search. MakeEscapeSpan writes a stored
 * value in a code's layout and EscapeSpanStoredValue reads it back the same way. The walkers
 * (search, plain text, text codes) step over a span by its length byte, which texts in the old
 * two-byte form lack until UpgradeEscapeCodes rewrites them.
 */
#include "runtime/presentation/escape_spans.h"

#include <algorithm>
#include <cstdint>

// alloc-ok-file: conversions of a text the game or its data holds, at most a few times its length; these conversions
// have no failure of their own

namespace {

// code, L, value bytes, digits, closing, bias
constexpr SpanLayout kSpanLayouts[] = {
    {SpanCode::Backslash, 2, 0, false, false, 0},
    {SpanCode::TextColor, 6, 3, true, true, 0},
    {SpanCode::FontSize, 5, 2, true, true, 0},
    {SpanCode::LineHeight, 5, 2, true, true, 0},
    {SpanCode::EdgeOn, 2, 0, false, false, 0},
    {SpanCode::EdgeOff, 2, 0, false, false, 0},
    {SpanCode::LetterSpacing, 3, 1, false, false, 120},
    {SpanCode::Ruby, 2, 0, false, false, 0},
    {SpanCode::InstantOff, 2, 0, false, false, 0},
    {SpanCode::TypingSpeed, 6, 3, true, true, 0},
    {SpanCode::ShortWait, 2, 0, false, false, 0},
    {SpanCode::KeyPause, 2, 0, false, false, 0},
    {SpanCode::AutoClose, 2, 0, false, false, 0},
    {SpanCode::FontSlot, 4, 1, false, true, 14},
    {SpanCode::LineSpacing, 4, 2, true, false, 1000},
    {SpanCode::AlignLeft, 2, 0, false, false, 0},
    {SpanCode::AlignCenter, 2, 0, false, false, 0},
    {SpanCode::AlignRight, 2, 0, false, false, 0},
    {SpanCode::Icon, 5, 3, true, false, 0},
    {SpanCode::InlineImage, 2, 0, false, false, 0},
    {SpanCode::PenMoveX, 5, 2, true, true, 5000},
    {SpanCode::PenMoveY, 5, 2, true, true, 5000},
    {SpanCode::AntiAliasOn, 2, 0, false, false, 0},
    {SpanCode::AntiAliasOff, 2, 0, false, false, 0},
    {SpanCode::PenX, 5, 2, true, true, 5000},
    {SpanCode::PenY, 5, 2, true, true, 5000},
    {SpanCode::IconNearest, 5, 3, true, false, 0},
    {SpanCode::InstantOn, 2, 0, false, false, 0},
    {SpanCode::EdgeColor, 5, 3, true, false, 1},
    {SpanCode::InlineImageNearest, 2, 0, false, false, 0},
    {SpanCode::EdgeWidth, 5, 2, true, true, 0},
    {SpanCode::ShadowColor, 5, 3, true, false, 1},
    {SpanCode::ImageSize, 5, 3, true, false, 0},
    {SpanCode::LineStartX, 5, 2, true, true, 5000},
    {SpanCode::FontSizeChange, 5, 2, true, true, 5000},
    {SpanCode::ShadowOn, 2, 0, false, false, 0},
    {SpanCode::ShadowOff, 2, 0, false, false, 0},
};

// Indexed by code byte: the row of kSpanLayouts + 1, or 0.
constexpr auto kSpanLayoutIndex = [] {
    // Forty-two entries cover the codes 0 to 41; ShadowOff, 41, is the highest built code.
    struct Index {
        uint8_t row[42] = {};
    } index;
    // Rows are stored as i + 1 so that 0 means no layout: TextColor, row 1, sets row[2] to 2.
    for (size_t i = 0; i < sizeof(kSpanLayouts) / sizeof(kSpanLayouts[0]); ++i)
        index.row[uint8_t(kSpanLayouts[i].code)] = uint8_t(i + 1);
    return index;
}();

// Checks every layout's length against its parts: TextColor gives 2 + 3 + 1 = 6, FontSlot gives 2
// + 1 + 1 = 4.
static_assert([] {
    for (const SpanLayout& l : kSpanLayouts)
        if (l.length != 2 + l.valueBytes + (l.closing ? 1 : 0)) return false;
    return true;
}());

struct OldSpanCode {
    uint8_t oldCode;
    uint8_t length;  // L of the current span
    uint8_t code;
};

// Searched from the first row; old code 31 was the backslash.
constexpr OldSpanCode kOldSpanCodes[] = {
    {1, 2, 1},   {2, 6, 2},   {17, 4, 17}, {3, 5, 3},   {4, 5, 4},   {5, 2, 5},   {6, 2, 6},
    {7, 3, 7},   {9, 2, 9},   {32, 2, 32}, {11, 2, 11}, {12, 6, 12}, {14, 2, 14}, {15, 2, 15},
    {16, 2, 16}, {18, 4, 18}, {19, 2, 19}, {20, 2, 20}, {21, 2, 21}, {22, 5, 22}, {23, 2, 23},
    {24, 5, 24}, {25, 5, 25}, {26, 2, 26}, {27, 2, 27}, {29, 5, 29}, {30, 5, 30}, {31, 2, 1},
};

// Linear search over the old codes; each old code appears once, and only old 31 maps to a
// different code (1).
const OldSpanCode* FindOldSpanCode(uint8_t code) {
    for (const auto& row : kOldSpanCodes)
        if (row.oldCode == code) return &row;
    return nullptr;
}

// The written forms of the length-2 spans that turn back into text; null: not listed.
const char* ShortSpanWrittenForm(uint8_t code) {
    switch (code) {
        case 1: return "\\";
        case 5: return "\\E";
        case 6: return "\\N";
        case 9: return "\\r[";
        case 11: return "\\<";
        case 14: return "\\.";
        case 15: return "\\!";
        case 16: return "\\^";
        case 19: return "<L>";
        case 20: return "<C>";
        case 21: return "<R>";
        case 23: return "\\img[";
        case 26: return "\\A+";
        case 27: return "\\A-";
        case 32: return "\\>";
        case 34: return "\\imgS[";
        case 40: return "\\sh+";
        case 41: return "\\sh-";
        default: return nullptr;
    }
}

// The numeric codes of length 5 whose spans the conversion back to written codes drops.
bool IsDroppedNumericSpan(uint8_t code) {
    // Every code listed has a layout of length 5, so a dropped span is always six bytes.
    switch (code) {
        case 3:
        case 22:
        case 24:
        case 25:
        case 29:
        case 30:
        case 31:
        case 33:
        case 35:
        case 36: return true;
        default: return false;
    }
}

}  // namespace

// Codes of 42 and above are rejected before indexing; 0, 8, 10, 13 and 28 find a zero row and give
// null.
const SpanLayout* FindSpanLayout(uint8_t code) {
    if (code >= sizeof(kSpanLayoutIndex.row)) return nullptr;
    const uint8_t row = kSpanLayoutIndex.row[code];
    return row ? &kSpanLayouts[row - 1] : nullptr;
}

// An unbuilt code gives an empty string, and the span's length is its L + 1 bytes: mark, length,
// code, value bytes, closing.
std::string MakeEscapeSpan(SpanCode code, int32_t stored) {
    const SpanLayout* layout = FindSpanLayout(uint8_t(code));
    if (!layout) return {};
    std::string span;
    span.reserve(size_t(layout->length) + 1);
    span += kSpanMark;
    span += char(layout->length);
    span += char(layout->code);
    if (layout->digits) {
        // A negative stored value is written as 0.
        const uint32_t value = uint32_t(std::max(stored, 0));
        for (int d = layout->valueBytes - 1; d >= 0; --d) {
            // Worked example for TextColor with 300: d = 2 gives 0 (byte 14), d = 1 gives 4 (byte
            // 18), d = 0 gives 44 (byte 58), so the span is 01 06 02 0E 12 3A 01.
            uint32_t digit = value >> (6 * d);
            // The leading digit takes what is left, as long as a byte holds it.
            digit = d == layout->valueBytes - 1 ? std::min<uint32_t>(digit, 255 - kSpanDigitBias) : digit % 64;
            span += char(digit + kSpanDigitBias);
        }
    } else if (layout->valueBytes == 1) {
        // A plain value byte keeps only the low eight bits of `stored`.
        span += char(uint8_t(stored));
    }
    if (layout->closing) span += kSpanMark;
    return span;
}

// The end is mark + L + 1 from the length byte, cut at the text's end; a mark on the last byte
// gives the text's end.
size_t EscapeSpanEnd(const std::string& text, size_t mark) {
    if (mark + 1 >= text.size()) return text.size();
    return std::min(text.size(), mark + size_t(uint8_t(text[mark + 1])) + 1);
}

// The length byte must match the layout and every value byte must lie inside the text, or the
// result is 0.
int32_t EscapeSpanStoredValue(const std::string& text, size_t mark) {
    if (mark + 2 >= text.size()) return 0;
    const SpanLayout* layout = FindSpanLayout(uint8_t(text[mark + 2]));
    if (!layout || layout->valueBytes == 0 || uint8_t(text[mark + 1]) != layout->length ||
        mark + 2 + layout->valueBytes >= text.size())
        return 0;
    if (!layout->digits) return uint8_t(text[mark + 3]);
    int32_t value = 0;
    // Reading back 0E 12 3A gives (0 × 64 + 4) × 64 + 44 = 300, the value written in the example
    // above.
    for (size_t i = 0; i < layout->valueBytes; ++i)
        value = value * 64 + (int32_t(uint8_t(text[mark + 3 + i])) - kSpanDigitBias);
    return value;
}

// A text without a byte 01 is returned as it is, with no copy made.
std::string UpgradeEscapeCodes(const std::string& text) {
    if (text.find('\x01') == std::string::npos) return text;
    std::string out = text;
    size_t p = 0;
    while (p < out.size()) {
        const OldSpanCode* row =
            out[p] == '\x01' && p + 1 < out.size() ? FindOldSpanCode(uint8_t(out[p + 1])) : nullptr;
        if (!row) {
            ++p;
            continue;
        }
        const char span[3] = {'\x01', char(row->length), char(row->code)};
        // Two bytes become three, so the text grows by one byte per old span.
        out.replace(p, 2, span, 3);
        // Stepping L + 1 passes the whole new span, its digits and any closing 01, so none of them
        // is taken for a mark.
        p += size_t(row->length) + 1;
    }
    return out;
}

// A negative start counts as 0; a start past the end gives -1.
int FindSkippingEscapes(const std::string& text, const std::string& needle, int start) {
    if (needle.empty()) return -1;
    if (start < 0) start = 0;
    // Long needles, and needles starting with a mark, are found with a plain find that does not
    // skip spans.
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
            // The walk jumps by L + 1 from the length byte, so a match can never begin inside a
            // span.
            p += size_t(uint8_t(text[p + 1])) + 1;
            continue;
        }
        if (text.compare(p, needle.size(), needle) == 0) return int(p);
        ++p;
    }
    return -1;
}

std::string EscapedToPlainText(const std::string& text, size_t limit) {
    std::string out;
    out.reserve(std::min(text.size(), limit));
    size_t i = 0;
    const size_t n = text.size();
    // Gives the position just past the next ']', or the text's end when there is none.
    auto skipPastBracket = [&](size_t from) {
        const size_t close = text.find(']', from);
        return close == std::string::npos ? n : close + 1;
    };
    while (i < n && out.size() < limit) {
        if (text[i] != '\x01') {
            out += text[i++];
            continue;
        }
        // A mark on the last byte reads length 0, so `after` steps just past it.
        const uint8_t length = i + 1 < n ? uint8_t(text[i + 1]) : 0;
        const uint8_t code = i + 2 < n ? uint8_t(text[i + 2]) : 0;
        const size_t after = i + size_t(length) + 1;
        // The backslash span always moves three bytes, whatever its length byte says.
        if (code == 1) {
            out += '\\';
            i += 3;
        } else if (code == 9) {
            const size_t from = std::min(after, n);
            const size_t comma = text.find(',', from);
            if (comma == std::string::npos) {
                // Each append is cut to the room left under `limit`, so the output never passes
                // it.
                out.append(text, from, limit - out.size());
                i = n;
            } else {
                out.append(text, from, std::min(comma - from, limit - out.size()));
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

std::string EscapeSpansToTextCodes(const std::string& text) {
    if (text.find(kSpanMark) == std::string::npos) return text;
    // One forward walk: every change touches only the text at and after the walk, and kept
    // spans are passed once, so nothing is looked at twice.
    std::string in = text;
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        if (in[i] != kSpanMark || i + 1 >= in.size()) {
            out += in[i++];
            continue;
        }
        const uint8_t length = uint8_t(in[i + 1]);
        const bool hasCode = i + 2 < in.size();
        if (length == 2) {
            // A length-2 span with no code byte, or with code 00, loses its first two bytes.
            if (!hasCode || in[i + 2] == 0) {
                i += 2;  // the mark and length go; a code byte 00 stays
            } else if (const char* form = ShortSpanWrittenForm(uint8_t(in[i + 2]))) {
                out += form;
                i += 3;
            } else {
                out.append(in, i, 3);
                i += 3;
            }
        } else if (length == 5 && hasCode && IsDroppedNumericSpan(uint8_t(in[i + 2]))) {
            // A span cut off at the end is dropped up to the end.
            i = std::min(i + 6, in.size());
            // The bytes on either side now meet: a mark just before may start a span.
            if (i < in.size() && !out.empty() && out.back() == kSpanMark) {
                out.pop_back();
                // The mark is taken back out of the output and put into the input, so the next
                // pass reads it with the following byte as its length.
                in[--i] = kSpanMark;
            }
        } else if (length == 5 && hasCode) {
            // Kept length-5 spans are copied as their six bytes.
            out.append(in, i, 6);
            i = std::min(i + 6, in.size());
        } else {
            // Any other length passes only the mark; the bytes after it go through one by one as
            // plain bytes.
            out += in[i++];
        }
    }
    return out;
}

std::string EscapedTextToSourceText(const std::string& text) {
    const std::string codes = EscapeSpansToTextCodes(text);
    std::string out;
    out.reserve(codes.size());
    for (char c : codes) {
        // Only line feeds are written out; a carriage return stays a raw byte.
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string UnescapeBackslashSpans(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only the exact three bytes 01 02 01 match; every other byte, including those of other
        // spans, is copied.
        if (text[i] == kSpanMark && i + 2 < text.size() && text[i + 1] == '\x02' && text[i + 2] == '\x01') {
            out += '\\';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

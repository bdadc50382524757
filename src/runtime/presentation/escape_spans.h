#pragma once
// Escape spans: runs of control and digit bytes inside UTF-8 text that mark display
// codes. A span is the mark 01, a length byte L (the bytes after the mark: L itself, the
// code and L - 2 argument bytes), the code and its arguments; the whole span is L + 1
// bytes. Numeric arguments are base-64 digits, most significant first, each stored as
// digit + 14, so a digit byte is never 00, 01, line feed or carriage return. Some codes end
// with a closing byte 01 that belongs to the span and is never a mark.
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr char kSpanMark = '\x01';
inline constexpr uint8_t kSpanDigitBias = 14;

// The span codes. 8, 10, 13 and 28 are never built (10 and 13 are line feed and carriage
// return).
enum class SpanCode : uint8_t {
    Backslash = 1,         // one backslash character
    TextColor = 2,         // "\c["
    FontSize = 3,          // "\f["
    LineHeight = 4,        // "\m["
    EdgeOn = 5,            // "\E"
    EdgeOff = 6,           // "\N"
    LetterSpacing = 7,     // "\-["
    Ruby = 9,              // "\r[": base text, ",", reading and "]" follow as plain text
    InstantOff = 11,       // "\<"
    TypingSpeed = 12,      // "\sp["
    ShortWait = 14,        // "\."
    KeyPause = 15,         // "\!"
    AutoClose = 16,        // "\^"
    FontSlot = 17,         // "\font["
    LineSpacing = 18,      // "\space["
    AlignLeft = 19,        // "<L>"
    AlignCenter = 20,      // "<C>"
    AlignRight = 21,       // "<R>"
    Icon = 22,             // "\i["
    InlineImage = 23,      // "\img[": file name and "]" follow as plain text
    PenMoveX = 24,         // "\mx["
    PenMoveY = 25,         // "\my["
    AntiAliasOn = 26,      // "\A+"
    AntiAliasOff = 27,     // "\A-"
    PenX = 29,             // "\ax["
    PenY = 30,             // "\ay["
    IconNearest = 31,      // "\iS["
    InstantOn = 32,        // "\>"
    EdgeColor = 33,        // "\cE["
    InlineImageNearest = 34,  // "\imgS[": file name and "]" follow as plain text
    EdgeWidth = 35,        // "\wE["
    ShadowColor = 36,      // "\cS["
    ImageSize = 37,        // "\isize["
    LineStartX = 38,       // "\bx["
    FontSizeChange = 39,   // "\f+["
    ShadowOn = 40,         // "\sh+"
    ShadowOff = 41,        // "\sh-"
};

// How one code's span is laid out. `valueBytes` bytes after the code hold the stored value:
// base-64 digits when `digits`, else one plain byte. The number the author wrote is the
// stored value minus `bias`.
struct SpanLayout {
    SpanCode code;
    uint8_t length;      // L
    uint8_t valueBytes;  // 0 to 3
    bool digits;
    bool closing;        // a closing byte 01 ends the span
    int32_t bias;
};

// The layout of a built code, or null for codes that are never built.
const SpanLayout* FindSpanLayout(uint8_t code);

// The span of `code` holding `stored` (already offset by the code's bias and within its
// range); codes without a value ignore it.
std::string MakeEscapeSpan(SpanCode code, int32_t stored = 0);

// The position just past the span whose mark is at `mark`, never past the text's end.
size_t EscapeSpanEnd(const std::string& text, size_t mark);

// The stored value of the span at `mark` as its layout reads it, 0 for codes without one or
// when the span is cut off; the written number is this minus the layout's bias.
int32_t EscapeSpanStoredValue(const std::string& text, size_t mark);

// Rewrites the old two-byte spans of saves older than version 125 (01 and an old code,
// without a length byte) into the current form. Texts without a byte 01 are unchanged.
std::string UpgradeEscapeCodes(const std::string& text);

// The position of the first occurrence of `needle` at or after `start`, or -1. Needles of
// one to three bytes step over spans (unless they begin with a span mark); longer ones are
// searched plainly. An empty needle gives -1.
int FindSkippingEscapes(const std::string& text, const std::string& needle, int start);

// The text with its spans removed or made readable: the backslash span gives "\", a ruby
// span keeps its base text, image spans drop their file names, other spans vanish. With a
// limit the walk stops once that many bytes are out: the first bytes of the whole result, at
// least `limit` of them where the whole has as many.
std::string EscapedToPlainText(const std::string& text, size_t limit = std::string::npos);

// Spans of codes with a written form without a number become that form again; the spans of
// the numeric codes 3, 22, 24, 25, 29, 30, 31, 33, 35 and 36 are dropped; all other spans stay.
std::string EscapeSpansToTextCodes(const std::string& text);

// `EscapeSpansToTextCodes`, then every line feed written as the two characters "\n".
std::string EscapedTextToSourceText(const std::string& text);

// Every backslash span becomes one backslash; nothing else changes.
std::string UnescapeBackslashSpans(const std::string& text);

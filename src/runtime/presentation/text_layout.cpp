// Game_TextRenderer::Render: the one walk over a stored text that lays it out (measure
// pass) or draws what the typewriter has revealed (draw pass).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "mxlib/file/code_page.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/draw_composite.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_state.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/database.h"
#include "runtime/events/event_host.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/font_icon_manager.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/presentation/system_state.h"
#include "runtime/presentation/text_renderer.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: the pieces and line lists of one text the game gives (a line list no longer than its lines, a choice
// count of at most 15), report keys and location texts; the layout has no failure of its own

namespace {

// Marks that no code-18 span has set the line spacing; LineBreak then falls back to the basic
// data's message or choice spacing.
constexpr int32_t kNoLineSpacingOverride = -1000000;
// Longer than any path a file system opens: such an image name is never looked for again.
constexpr size_t kLongestImageName = 4096;

// What one pass keeps only while it runs.
struct TextLayoutPass {
    // False for the measure pass, which records line metrics; true for the draw pass, which draws
    // what is revealed and also sets speed, waits, pauses and auto close.
    bool draw = false;
    double angle = 0.0;  // used only for data of format 230 or more
    int32_t format = 0;  // the basic data's version
    // Percent from FontManager; Render turns it into the zoom factor by integer division, so 150
    // gives a factor of 1 and 200 gives 2.
    int32_t textScale = 100;
    double zx = 1.0;
    double zy = 1.0;
    int32_t L = 2;  // layout units per two unscaled pixels
    int32_t G = 2;  // glyph offset factor
    // Screen scale, at least 1.
    int32_t s = 1;
    // Tile size: it widens the culling margins by two tiles and scales line spacing as min(t, 32)
    // / 32.
    int32_t t = 32;
    int32_t W = 640;
    int32_t H = 480;
    int32_t thickness = 0;
    // 0, 1 or 2 from codes 19 to 21; LayoutAlignOffset multiplies by alignment * 0.5, so 1 centres
    // a line and 2 right-aligns it.
    int32_t alignment = 0;
    int32_t antiAlias = 1;
    // While true (code 32), each character the draw pass walks raises shownUnits, so it shows
    // without the typewriter.
    bool instant = false;
    // Set by code 7 as v - 120 and subtracted, times L / 2, from each glyph and image advance.
    int32_t letterSpacing = 0;
    int32_t gameLetterSpacing = 0;
    int32_t lineSpacingOverride = kNoLineSpacingOverride;
    int32_t lineStartX = 0;
    int32_t imagePercent = 100;
    // Pixel offset of the shadow drawn before each piece; 0 draws no shadow.
    int32_t shadowOffset = 0;
    // The tallest item on the current line so far; LineBreak moves the pen down by it and then
    // resets it.
    int32_t lineHeight = 0;
    // Counts glyphs, rubies, images and some spans; in formats up to 202, a line break while it is
    // 0 adds no line height.
    int32_t contentCount = 0;
};

// The draw mode that a sharp image restores afterwards: byte 18 of the basic data's byte settings,
// or 0 when there are fewer bytes.
int32_t LayoutDefaultDrawMode() {
    const Game_BasicInfo& basic = EventHost.Basic();
    return basic.byteSettings.size() > 18 ? int32_t(basic.byteSettings[18]) : 0;
}

// Base-64 digits of a span argument, -1 when the text ends first; the code-28 span is read
// like the code-29 one.
int32_t LayoutSpanDigits(const std::string& text, size_t at, int count) {
    int32_t value = 0;
    for (int i = 0; i < count; ++i) {
        if (at + size_t(i) >= text.size()) return -1;
        // Most significant digit first: two digits worth 1 and 5 after the bias give 1 * 64 + 5 =
        // 69.
        value = value * 64 + (int32_t(uint8_t(text[at + size_t(i)])) - kSpanDigitBias);
    }
    return value;
}

// The alignment offset of the current line, from the metrics of a measure pass.
int32_t LayoutAlignOffset(const Game_TextRenderer& r, const TextLayoutPass& pass) {
    if (pass.alignment == 0) return 0;
    // A line index with no recorded width counts as width 0, so the line is offset by the whole
    // widest width.
    const int32_t width = r.lineIndex >= 0 && size_t(r.lineIndex) < r.lineLayoutWidths.size()
                              ? r.lineLayoutWidths[size_t(r.lineIndex)]
                              : 0;
    return int32_t(double(r.widestLineLayout - width) * pass.alignment * pass.zx * 0.5);
}

// The error boxes of a pass: each failure is shown once for the started text.
bool LayoutFirstReport(Game_TextRenderer& r, const std::string& key) {
    // The set's insert reports true only for a key not yet in it, so each key raises a box once
    // while it stays recorded.
    return r.reportedFailures.insert(key).second;
}

// Walks the renderer's working text from r_.position, handing span headers to Span, newlines to
// LineBreak and other characters to Glyph; the cursor, pen, font and colour state all live in the
// renderer, and the per-pass settings in p_.
class TextLayoutWalker {
public:
    TextLayoutWalker(Game_TextRenderer& renderer, TextLayoutPass& pass) : r_(renderer), p_(pass) {}

    void Run();

private:
    void Span(size_t mark, uint8_t code);
    void Glyph(const std::string& character);
    void LineBreak();
    void Ruby();
    void IconOrImage(uint8_t code);

    int32_t CurrentFont(int32_t size);
    int32_t GlyphAdvance(const std::string& character, int32_t font, bool spaceBonus) const;
    // Draws one string at the unrotated position (x, y) or the rotated one from (A, B) with
    // the shadow first; false when the last draw failed.
    bool DrawPiece(const std::string& piece, int32_t font, double x, double y, double rotA, double rotB);
    void ReportDrawFailure(const std::string& character);
    void RecordIfMeasuring() {
        if (!p_.draw) r_.RecordLineMetrics(p_.lineHeight);
    }
    // Bytes counted in skippedBytes (span headers and arguments, and the bytes past two in a long
    // character) take no typewriter time. With shownUnits 5.7 and 4 skipped, positions up to 9 are
    // shown.
    bool Shown(int32_t pos) const { return pos <= int32_t(r_.shownUnits) + r_.skippedBytes; }

    Game_TextRenderer& r_;
    TextLayoutPass& p_;
    // Declared after r_, so r_ is already bound when this reference is taken from it.
    const std::string& text_ = r_.workingText;
};

// A game's size at the layout's scale: in 64 bits, so a ruby size of any value stays in
// range instead of wrapping.
int32_t LayoutScaled(int64_t size, int32_t L) {
    // Example: size 24 with L 4 gives 48.
    return int32_t(std::clamp<int64_t>(size * L / 2, INT32_MIN, INT32_MAX));
}

int32_t TextLayoutWalker::CurrentFont(int32_t size) {
    const int32_t scaled = LayoutScaled(size, p_.L);
    // Both calls use the scaled size; the handle returned is the one FontHandle finds for this
    // slot, size, edge width and anti-alias setting.
    FontManager.GetFontHandle(r_.fontSlot, scaled, p_.thickness, r_.edgeWidth, p_.antiAlias);
    return FontManager.FontHandle(r_.fontSlot, scaled, r_.edgeWidth, p_.antiAlias);
}

int32_t TextLayoutWalker::GlyphAdvance(const std::string& character, int32_t font, bool spaceBonus) const {
    const int32_t n = int32_t(character.size());
    const int32_t w = MxLib::FontStringWidth(character.c_str(), n, font, 0);
    const int32_t e = spaceBonus && r_.edgeWidth != 0 && character == " " ? 2 : 0;
    // Example: width 20, L 2, letterSpacing -3, gameLetterSpacing 0 gives 20 + 3 = 23. A character
    // of three or more bytes counts as two for the game spacing.
    return w + e - p_.L * p_.letterSpacing / 2 - p_.L * std::min(n, 2) * p_.gameLetterSpacing / 4;
}

bool TextLayoutWalker::DrawPiece(const std::string& piece, int32_t font, double x, double y, double rotA, double rotB) {
    const uint32_t color = uint32_t(r_.TableColor(r_.colorIndex));
    const uint32_t edge = uint32_t(r_.TableColor(r_.edgeColorIndex));
    const double a = p_.angle;
    // With an angle, the given (x, y) is ignored and the point (rotA, rotB) is rotated about the
    // base.
    if (a != 0.0) {
        x = double(r_.baseX) + rotA * std::cos(a) - rotB * std::sin(a);
        y = double(r_.baseY) + rotA * std::sin(a) + rotB * std::cos(a);
    }
    const auto emit = [&](double px, double py, uint32_t c, uint32_t ec) {
        if (a != 0.0)
            return MxLib::FontDrawStringRotated(int(px), int(py), p_.zx, p_.zy, 0.0, 0.0, a, c, font, ec, 0,
                                                piece.c_str());
        if (p_.zx == 1.0 && p_.zy == 1.0) return MxLib::FontDrawString(int(px), int(py), piece.c_str(), c, font, ec, 0);
        return MxLib::FontDrawStringScaled(float(px), float(py), p_.zx, p_.zy, piece.c_str(), c, font, ec, 0);
    };
    // The shadow uses the shadow colour for both fill and edge; its result is not checked, so only
    // the main draw decides the return value.
    if (p_.shadowOffset != 0) {
        const uint32_t shadow = uint32_t(r_.TableColor(r_.shadowColorIndex));
        emit(x + p_.shadowOffset, y + p_.shadowOffset, shadow, shadow);
    }
    return emit(x, y, color, edge) != -1;
}

void TextLayoutWalker::ReportDrawFailure(const std::string& character) {
    // The key joins "draw" and the character with a unit separator, so each distinct character
    // fails visibly once.
    if (LayoutFirstReport(r_, "draw\x1f" + character)) ErrorBox(true, "Can't Draw Message.", r_.workingText, character);
}

void TextLayoutWalker::Run() {
    const int32_t length = int32_t(text_.size());
    while (r_.position < length) {
        // A wait span sets waitPosition one past itself; while waitCounter is above 0, the walk
        // stops before passing that span.
        if (r_.waitCounter > 0 && r_.position >= r_.waitPosition - 1) break;
        const int32_t mark = r_.position;
        // 65001 is the UTF-8 code page, so n is the byte length of the character starting at mark.
        int32_t n = MxLib::CharByteLength(65001, text_.data() + mark);
        // At least one byte, so a bad lead byte still advances; at most the bytes left, so substr
        // stays in range.
        n = std::clamp(n, 1, length - mark);
        r_.position += n;
        // Only two bytes of a character count as shown units: a three-byte character adds 1 to
        // skippedBytes and a four-byte one adds 2.
        r_.skippedBytes += std::max(n - 2, 0);
        if (p_.draw) {
            if (p_.instant)
                r_.shownUnits = std::max(r_.shownUnits, double(r_.position - r_.skippedBytes));
            else if (!Shown(r_.position))
                break;
        }
        // A pause span stops the walk past pausePosition until paused is cleared.
        if (r_.paused && r_.position > r_.pausePosition) break;
        const uint8_t first = uint8_t(text_[size_t(mark)]);
        // Byte 1 opens a three-byte span header whose third byte is the code; the header counts as
        // skipped, and Span skips the code's own argument bytes.
        if (first == 1) {
            r_.position = mark + 3;
            r_.skippedBytes += 3;
            if (size_t(mark) + 2 < text_.size()) Span(size_t(mark), uint8_t(text_[size_t(mark) + 2]));
        } else if (first == '\n') {
            LineBreak();
        } else if (first != '\r') {
            Glyph(text_.substr(size_t(mark), size_t(n)));
        }
    }
}

void TextLayoutWalker::Span(size_t mark, uint8_t code) {
    const auto skip = [this](int32_t k) {
        r_.position += k;
        r_.skippedBytes += k;
    };
    // Stored values carry offsets that the cases below remove, such as 5000 for pen moves, 1000
    // for spacing and 120 for letter spacing.
    const int32_t v = EscapeSpanStoredValue(text_, mark);
    // A zero text scale is treated as 100 so that penMove never divides by zero.
    const int32_t scale100 = p_.textScale != 0 ? p_.textScale : 100;
    // Example: v 5100 moves the pen by +100 at scale 100 and by +50 at scale 200.
    const auto penMove = [&](int32_t value) { return (value - 5000) * 100 / scale100; };
    const auto afterPenSpan = [&] {
        skip(3);
        // Formats up to 202 count a pen move as content, so a later line break adds height.
        if (p_.format <= 202) ++p_.contentCount;
        RecordIfMeasuring();
    };
    switch (code) {
        case 1: Glyph("\\"); break;
        case 2:
            // The index is only capped at the last entry of system database table 12; no lower
            // bound is applied.
            r_.colorIndex = std::min(v, EventHost.SystemDb().DataCount(12) - 1);
            skip(4);
            break;
        case 3:
            r_.fontSize = Game_TextRenderer::ClampFontSize(v);
            p_.lineHeight = std::max(p_.lineHeight, r_.fontSize);
            skip(3);
            break;
        case 4:
            p_.lineHeight = v;
            skip(3);
            break;
        case 5: r_.edgeWidth = 1; break;
        case 6: r_.edgeWidth = 0; break;
        case 7:
            p_.letterSpacing = v - 120;
            skip(1);
            break;
        case 9: Ruby(); break;
        case 11: p_.instant = false; break;
        case 12:
            if (p_.draw)
                r_.speed = v == 0 || v == 65535 ? double(SystemState.defaultTextSpeed) : double(std::max(v, 1));
            ++p_.contentCount;
            skip(4);
            break;
        case 14:
            // Checking against waitPosition makes a wait fire once per span: on later frames the
            // walk reaches the same position, which is no longer past it.
            if (p_.draw && r_.position > r_.waitPosition) {
                r_.waitCounter = 16;
                r_.waitPosition = r_.position + 1;
            }
            break;
        case 15:
            // The same check against pausePosition keeps a pause from firing again on later
            // frames; choice text never pauses.
            if (p_.draw && !r_.choiceMode && r_.position > r_.pausePosition) {
                r_.pausePosition = r_.position;
                r_.paused = 1;
            }
            break;
        case 16:
            if (p_.draw) r_.autoClose = 1;
            break;
        case 17: {
            const int32_t byte = mark + 3 < text_.size() ? int32_t(uint8_t(text_[mark + 3])) : 0;
            // The argument byte minus the bias picks font slot 0 to 3; a missing byte reads as 0
            // and clamps to slot 0.
            r_.fontSlot = std::clamp(byte - int32_t(kSpanDigitBias), 0, 3);
            skip(2);
            break;
        }
        case 18:
            p_.lineSpacingOverride = v - 1000;
            skip(2);
            break;
        case 19:
        case 20:
        case 21: p_.alignment = code - 19; break;
        case 22:
        case 23:
        case 31:
        case 34: IconOrImage(code); break;
        case 24:
            r_.penX += penMove(v);
            afterPenSpan();
            break;
        case 25:
            r_.penY += penMove(v);
            afterPenSpan();
            break;
        case 26: p_.antiAlias = 1; break;
        case 27: p_.antiAlias = 0; break;
        case 28:
            // If the text ends inside the digits, the value is taken as 0, and penMove(0) moves
            // the pen to -5000 * 100 / scale.
            r_.penX = penMove(std::max(LayoutSpanDigits(text_, mark + 3, 2), 0));
            afterPenSpan();
            break;
        case 29:
            r_.penX = penMove(v);
            afterPenSpan();
            break;
        case 30:
            r_.penY = penMove(v);
            // From format 220 an absolute vertical move starts the line with no height.
            if (p_.format >= 220) p_.lineHeight = 0;
            afterPenSpan();
            break;
        case 32: p_.instant = true; break;
        case 33:
            // Stored 0 gives -1, the same index Render sets for no edge colour.
            r_.edgeColorIndex = v - 1;
            skip(3);
            break;
        case 35:
            r_.edgeWidth = std::min(v, 9);
            skip(3);
            break;
        case 36:
            r_.shadowColorIndex = v - 1;
            skip(3);
            break;
        case 37:
            p_.imagePercent = v;
            skip(3);
            break;
        case 38:
            p_.lineStartX = penMove(v);
            skip(3);
            break;
        case 39:
            r_.fontSize = Game_TextRenderer::ClampFontSize(r_.fontSize + v - 5000);
            p_.lineHeight = std::max(p_.lineHeight, r_.fontSize);
            skip(3);
            break;
        // The system shadow offset is used, and at least 1.
        case 40: p_.shadowOffset = std::max(SystemState.textShadow, 1); break;
        case 41: p_.shadowOffset = 0; break;
        default: break;
    }
}

void TextLayoutWalker::Glyph(const std::string& character) {
    p_.lineHeight = std::max(p_.lineHeight, r_.fontSize);
    const int32_t font = CurrentFont(r_.fontSize);
    ++p_.contentCount;
    if (p_.draw) {
        const int32_t ox = LayoutAlignOffset(r_, p_);
        bool culled = false;
        if (p_.angle == 0.0) {
            // Screen size rounded down to a multiple of the scale; for example, H 481 with s 2
            // gives 480.
            const int32_t Hs = (p_.H / p_.s) * p_.s;
            const int32_t Ws = (p_.W / p_.s) * p_.s;
            // The base stays a float: a fractional base moves a glyph onto the last column or row.
            const double yc =
                std::trunc(double(int64_t(r_.penY) - r_.fontSize + p_.lineHeight) * p_.zy) + double(r_.baseY);
            const double xc = double(ox) + double(r_.baseX) + std::trunc(double(r_.penX) * p_.zx);
            const double marginY = (std::trunc(double(r_.fontSize) * p_.zy) + 2.0 * p_.t) * p_.s;
            const double marginX = (std::trunc(double(r_.fontSize) * p_.zx) + 2.0 * p_.t) * p_.s;
            // A glyph is culled only once it lies entirely beyond the right or bottom edge, or
            // more than its size plus two tiles past the left or top edge.
            culled = yc >= Hs || yc <= -marginY || xc <= -marginX || xc >= Ws;
        }
        if (!culled) {
            // The texture check belongs to Game.ini's hardware drawing (flag 0), and means
            // something only while hardware draws: software drawing chosen for want of
            // hardware caches no glyph in a texture.
            if (IniSettings.softModeFlag == 0 && MxLib::HardwareRenderGet() &&
                !(MxLib::FontCacheTextureCheck(font) > 0 && MxLib::FontHandleCheck(font) > 0)) {
                // The key includes the size, so the same character fails once per font size.
                if (LayoutFirstReport(r_, "cache\x1f" + character + "\x1f" + std::to_string(r_.fontSize)))
                    ErrorBox(true,
                             FormatMessageText(GetMessageText(u"次の文字がキャッシュできませんでした。サイズを小さくし"
                                                              u"てください =>　文字「%s」 フォントサイズ %d"),
                                               character.c_str(), r_.fontSize),
                             "", "");
                return;
            }
            const double x = double(r_.baseX) + ox + double(r_.penX) * p_.zx;
            // Glyphs sit at the bottom of the line: with lineHeight 32, fontSize 24 and G 2, the
            // glyph is drawn 8 units lower.
            const double y = double(r_.baseY) + double(r_.penY + (p_.lineHeight - r_.fontSize) * p_.G / 2) * p_.zy;
            const double rotA = ox + double(r_.penX) * p_.zx;
            const double rotB = double(r_.penY - r_.fontSize + p_.lineHeight) * p_.zy;
            if (!DrawPiece(character, font, x, y, rotA, rotB)) ReportDrawFailure(character);
        }
    }
    // The advance applies in both passes and to culled glyphs alike, so both passes keep the same
    // pen positions.
    r_.penX += GlyphAdvance(character, font, true);
    if (!p_.draw) {
        r_.RecordLineMetrics(p_.lineHeight);
        if (r_.choiceMode && EventHost.run)
            r_.lineHeights.resize(size_t(std::max(EventHost.Run().choiceLayout[0], 0)), 0);
    }
}

void TextLayoutWalker::LineBreak() {
    r_.penX = p_.lineStartX;
    // In formats up to 202, a line with no content yet adds no height.
    if (!(p_.format <= 202 && p_.contentCount == 0)) {
        if (!r_.choiceMode && p_.format > 202 && p_.lineHeight == 0) p_.lineHeight = r_.fontSize;
        // Example: L 2 and lineHeight 24 move the pen down 24 units.
        r_.penY += p_.L * p_.lineHeight / 2;
    }
    if (r_.choiceMode && r_.lineIndex >= 0 && r_.lineHeights.size() <= size_t(r_.lineIndex))
        r_.lineHeights.resize(size_t(r_.lineIndex) + 1, 0);
    // Spacing is added only below a line whose recorded height is not 0.
    if (r_.lineIndex >= 0 && size_t(r_.lineIndex) < r_.lineHeights.size() &&
        r_.lineHeights[size_t(r_.lineIndex)] != 0) {
        const int32_t c = std::min(p_.t, 32);
        if (p_.lineSpacingOverride != kNoLineSpacingOverride) {
            // Example: override 8, L 2, tile 16 gives (8 * 16) / 32 = 4.
            r_.penY += ((p_.L * p_.lineSpacingOverride / 2) * c) / 32;
        } else {
            const int32_t b = r_.choiceMode ? BasicChoiceLineSpacing() : BasicMessageLineSpacing();
            r_.penY += ((b * c) / 32) * p_.L / 2;
        }
    }
    ++r_.lineIndex;
    p_.lineHeight = 0;
    if (!r_.choiceMode) {
        // A message line starts as tall as the current font; a choice line starts at 0 and grows
        // by its content.
        p_.lineHeight = r_.fontSize;
        if (r_.lineHeights.size() <= size_t(r_.lineIndex)) r_.lineHeights.resize(size_t(r_.lineIndex) + 1, 0);
        // Only the measure pass writes the starting height, fontSize * L / 2; the draw pass reads
        // what it left.
        if (!p_.draw) r_.lineHeights[size_t(r_.lineIndex)] = r_.fontSize * p_.L / 2;
    }
}

// Draws the base text up to ',' in the current font, then the reading up to ']' in the ruby size
// and colour 13 above it, and finally restores the colour and size.
void TextLayoutWalker::Ruby() {
    const int32_t length = int32_t(text_.size());
    p_.lineHeight = std::max(r_.fontSize, p_.lineHeight);
    RecordIfMeasuring();
    const int32_t baseFont = CurrentFont(r_.fontSize);
    const int32_t savedColor = r_.colorIndex;
    const int32_t baseFontSize = r_.fontSize;
    const bool newAccounting = p_.format >= 230;
    // From format 230 the ruby's layout is tracked per character, and three more bytes of the span
    // count as skipped.
    if (newAccounting) r_.skippedBytes += 3;
    const int32_t baseStart = r_.penX;
    const int32_t baseBegin = r_.position;
    const int32_t ox = p_.draw ? LayoutAlignOffset(r_, p_) : 0;
    bool commaReached = false;
    bool cut = false;
    while (r_.position < length) {
        // When a base character is not yet revealed, the ruby stops at once; the colour and size
        // have not been changed yet, and the walk resumes from this position on a later frame.
        if (p_.draw && newAccounting && r_.position >= int32_t(r_.shownUnits) + r_.skippedBytes) {
            cut = true;
            break;
        }
        const int32_t at = r_.position;
        const int32_t n = std::clamp(MxLib::CharByteLength(65001, text_.data() + at), 1, length - at);
        r_.position += n;
        // The comma is consumed but neither drawn nor advanced.
        if (text_[size_t(at)] == ',') {
            commaReached = true;
            break;
        }
        const std::string character = text_.substr(size_t(at), size_t(n));
        if (p_.draw) {
            const double x = double(r_.baseX) + ox + double(r_.penX) * p_.zx;
            const double y = double(r_.baseY) + double(r_.penY + (p_.lineHeight - r_.fontSize) * p_.G / 2) * p_.zy;
            if (!DrawPiece(character, baseFont, x, y, ox + double(r_.penX) * p_.zx,
                           double(r_.penY - r_.fontSize + p_.lineHeight) * p_.zy))
                ReportDrawFailure(character);
        }
        // The advance is never negative, and spaces get no edge bonus here.
        r_.penX += std::max(GlyphAdvance(character, baseFont, false), 0);
    }
    if (cut) return;
    // The comma is included in the base's byte count.
    const int32_t baseBytes = r_.position - baseBegin;
    if (commaReached) {
        r_.fontSize = r_.rubySize;
        r_.colorIndex = 13;
        const int32_t rubyFont = CurrentFont(r_.fontSize);
        // The reading stays where it is in the text: a reading as long as a file read into
        // a string variable costs no copy, in any pass.
        const int32_t readingBegin = r_.position;
        // Without a ']', the reading runs to the end of the text.
        int32_t readingEnd = length;
        int32_t m = 0;
        while (r_.position < length) {
            const int32_t at = r_.position;
            const int32_t n = std::clamp(MxLib::CharByteLength(65001, text_.data() + at), 1, length - at);
            r_.position += n;
            if (text_[size_t(at)] == ']') {
                readingEnd = at;
                break;
            }
            ++m;
        }
        const int32_t readingBytes = readingEnd - readingBegin;
        if (p_.draw && m > 0) {
            const int32_t rw = MxLib::FontStringWidth(text_.data() + readingBegin, readingBytes, rubyFont, 0);
            const int32_t bw = r_.penX - baseStart;
            // The ruby row sits above the top of the base glyph by the scaled ruby size, computed
            // in 64 bits and clamped to int32.
            const int32_t rowY = int32_t(
                std::clamp<int64_t>(int64_t(r_.penY) - LayoutScaled(r_.rubySize, p_.L) - baseFontSize + p_.lineHeight,
                                    INT32_MIN, INT32_MAX));
            // The reading is centred on the base: base from 0 to 40 with reading width 60 starts
            // it at 20 - 30 = -10.
            int32_t runX = (baseStart + r_.penX) / 2 - rw / 2;
            int32_t at = readingBegin;
            for (int32_t k = 0; k < m; ++k) {
                // The same characters as the walk above found.
                const int32_t n = std::clamp(MxLib::CharByteLength(65001, text_.data() + at), 1, length - at);
                const std::string character = text_.substr(size_t(at), size_t(n));
                at += n;
                // A reading wider than its base runs on from the centred start; otherwise
                // character k sits at baseStart + k * bw / m, for example at 0 and 20 for bw 40
                // and m 2.
                const int32_t cx = rw > bw ? runX : baseStart + int32_t(int64_t(k) * bw / m);
                const double x = double(r_.baseX) + ox + double(cx) * p_.zx;
                const double y = double(r_.baseY) + double(rowY) * p_.zy;
                if (!DrawPiece(character, rubyFont, x, y, ox + double(cx) * p_.zx, double(rowY) * p_.zy))
                    ReportDrawFailure(character);
                if (rw > bw) runX += MxLib::FontStringWidth(character.c_str(), n, rubyFont, 0);
            }
        }
        // The reading and its "]" are skipped, the "]" also where the text ends before it.
        if (newAccounting) r_.skippedBytes += readingBytes + 1;
    }
    if (!newAccounting) {
        // Older formats reveal a ruby all at once: in the draw pass, shownUnits jumps past the
        // span minus its base bytes, and skippedBytes drops by those base bytes.
        if (p_.draw) r_.shownUnits = std::max(r_.shownUnits, double(r_.position - baseBytes));
        r_.skippedBytes -= baseBytes;
    }
    r_.colorIndex = savedColor;
    r_.fontSize = baseFontSize;
    ++p_.contentCount;
    RecordIfMeasuring();
}

void TextLayoutWalker::IconOrImage(uint8_t code) {
    const int32_t length = int32_t(text_.size());
    // Ensures the current line has a width entry before any image is placed on it.
    if (r_.lineIndex >= 0 && r_.lineLayoutWidths.size() <= size_t(r_.lineIndex))
        r_.lineLayoutWidths.resize(size_t(r_.lineIndex) + 1, 0);
    // Codes 31 and 34 draw with draw mode 0 and restore the mode afterwards.
    const bool sharp = code == 31 || code == 34;
    int32_t handle = -1;
    int32_t derived = -1;
    int32_t width = 0;
    int32_t height = 0;
    if (code == 22 || code == 31) {
        // The icon number is three base-64 digits; the three bytes are passed over even if the
        // number is rejected.
        const int32_t v = LayoutSpanDigits(text_, size_t(r_.position), 3);
        r_.position += 3;
        // A rejected number or an empty icon slot returns without any advance or metrics.
        if (v < 0 || v > 9999 || size_t(v) >= FontManager.iconHandles.size()) return;
        handle = FontManager.iconHandles[size_t(v)];
        if (handle <= 0) return;
        width = FontManager.iconWidths[size_t(v)] * p_.imagePercent / 100;
        height = FontManager.iconHeights[size_t(v)] * p_.imagePercent / 100;
    } else {
        const int32_t begin = std::min(r_.position, length);
        size_t close = text_.find(']', size_t(begin));
        if (close == std::string::npos) close = size_t(length);
        // The cursor moves past the ']' or to the text end; an empty name returns with nothing
        // drawn.
        r_.position = int32_t(std::min(close + 1, size_t(length)));
        if (close <= size_t(begin)) return;
        // A file that failed is reported once for the same text: the cache and this pass
        // would otherwise report it on every frame that draws the text. The span is known by
        // where it stands, before its name (as long as the text makes it) is copied again.
        // A missing file is looked for again, quietly, by each pass (a download or a file
        // copy can bring it while the text shows); one that opened but made no image, or a
        // name longer than any path, is not.
        const std::string failureKey = "image\x1f" + std::to_string(begin);
        const std::string unreadableKey = "image!\x1f" + std::to_string(begin);
        const bool reported = r_.reportedFailures.count(failureKey) != 0;
        // Once reported, a name longer than any path, or a file that opened but gave no image, is
        // skipped without another lookup.
        if (reported && (close - size_t(begin) > kLongestImageName || r_.reportedFailures.count(unreadableKey))) return;
        std::string name = text_.substr(size_t(begin), close - size_t(begin));
        name = EscapeSpansToTextCodes(name);
        int32_t kind = 0;  // 1 CUT, 2 ANIME, 3 DIV
        int32_t n1 = 0, n2 = 0, n3 = 0, n4 = 0;
        if (name[0] == '<') {
            const size_t end = name.find('>');
            if (end != std::string::npos) {
                const std::string option = name.substr(0, end + 1);
                // Numbers of the grid options: at most 4 characters, at least 1.
                const auto gridNumber = [&option](size_t at) {
                    // Example: for "<DIV/X4/Y2/3>", X reads "4/Y2" as 4, Y reads 2 and the last
                    // number 3; 0 or junk becomes 1.
                    return std::max(1, std::atoi(option.substr(std::min(at, option.size()), 4).c_str()));
                };
                const auto after = [&option](const char* key, size_t from) {
                    const size_t at = option.find(key, from);
                    return at == std::string::npos ? std::string::npos : at + std::char_traits<char>::length(key);
                };
                if (option.rfind("<CUT/X", 0) == 0 && option.size() >= 14) {
                    kind = 1;
                    // x1 and y1 may carry their own sign ("-5"): each "-" before x2 and y2
                    // is looked for after the first character of its start.
                    const size_t dash1 = after("-", 7), y = after("/Y", 6);
                    const size_t dash2 = y == std::string::npos ? std::string::npos : after("-", y + 1);
                    // Example "<CUT/X10-50/Y0-20>": x1 10, x2 50, y1 0, y2 20.
                    n1 = std::atoi(option.c_str() + 6);
                    n2 = dash1 == std::string::npos ? 0 : std::atoi(option.c_str() + dash1);
                    n3 = y == std::string::npos ? 0 : std::atoi(option.c_str() + y);
                    n4 = dash2 == std::string::npos ? 0 : std::atoi(option.c_str() + dash2);
                } else if ((option.rfind("<ANIME/X", 0) == 0 && option.size() >= 14) ||
                           (option.rfind("<DIV/X", 0) == 0 && option.size() >= 12)) {
                    kind = option[1] == 'A' ? 2 : 3;
                    const size_t x = kind == 2 ? 8 : 6;
                    const size_t y = after("/Y", x);
                    const size_t last = y == std::string::npos ? std::string::npos : after("/", y);
                    n1 = gridNumber(x);
                    n2 = y == std::string::npos ? 1 : gridNumber(y);
                    n3 = last == std::string::npos ? 1 : gridNumber(last);
                }
                if (kind != 0) name = name.substr(end + 1);
            }
        }
        // After a report, a name that is neither cached nor openable is skipped quietly.
        if (reported && GraphicCache.FindIndex(name) < 0 && !GraphicCache.FileOpens(name)) return;
        if (!GraphicCache.LoadGraphic(1, 1, 0, name)) {
            if (LayoutFirstReport(r_, failureKey)) {
                std::string location = GetMessageText(u"処理地点:【");
                if (r_.errorMapEvent != -1)
                    location += FormatMessageText(GetMessageText(u"マップEv %d "), r_.errorMapEvent);
                if (r_.errorCommonEvent != -1)
                    location += FormatMessageText(GetMessageText(u"コモンEv %d "), r_.errorCommonEvent);
                location += FormatMessageText(GetMessageText(u"行 %d 】"), r_.errorLine);
                ErrorBox(true, GetMessageText(u"【エラー】\\i,\\iS,\\img,\\imgSで指定されたファイルが見つかりません！"),
                         name, location);
            }
            if (GraphicCache.FileOpens(name)) r_.reportedFailures.insert(unreadableKey);
            return;
        }
        const int32_t image = GraphicCache.HandleAt(GraphicCache.FindIndex(name), 0);
        if (image <= 0) return;
        int w = 0, h = 0;
        MxLib::GraphSizeGet(image, &w, &h);
        handle = image;
        if (kind == 1) {
            // The piece keeps the size asked for (up to the image's own): the derive clips a
            // rectangle past the edge to the image, and the draw stretches that part over it.
            // A backwards rectangle keeps its negative size, which the derive refuses: nothing
            // is drawn and the pen stays.
            w = int32_t(std::clamp<int64_t>(int64_t(n2) - n1, INT32_MIN, std::max(w, 0)));
            h = int32_t(std::clamp<int64_t>(int64_t(n4) - n3, INT32_MIN, std::max(h, 0)));
            derived = handle = MxLib::GraphDerive(n1, n3, w, h, image);
        } else if (kind == 2 || kind == 3) {
            // Example: a 120 x 60 image with X4/Y2 gives 30 x 30 cells, 4 per row, 2 rows, 8
            // cells.
            const int32_t cw = std::max(1, w / n1), ch = std::max(1, h / n2);
            const int32_t c = w / cw, rows = h / ch;
            const int32_t cells = c * rows;
            if (cells <= 0) return;
            const int32_t frame =
                kind == 2 ? (SystemState.animationCounter / n3) % cells : std::max(std::min(n3, cells), 1);
            // A negative counter (events write it) gives a cell before the image's start,
            // which the derive refuses.
            derived = handle = MxLib::GraphDerive((frame % c) * cw, (frame / c) * ch, cw, ch, image);
            w = cw;
            h = ch;
        }
        // The percent is applied in 64 bits, so large images or percentages don't overflow.
        width = int32_t(std::clamp<int64_t>(int64_t(w) * p_.imagePercent / 100, INT32_MIN, INT32_MAX));
        height = int32_t(std::clamp<int64_t>(int64_t(h) * p_.imagePercent / 100, INT32_MIN, INT32_MAX));
    }
    p_.lineHeight = std::max(p_.lineHeight, height);
    if (p_.draw && handle > 0) {
        const int32_t ox = LayoutAlignOffset(r_, p_);
        bool culled = false;
        if (p_.angle == 0.0) {
            const int32_t Hs = (p_.H / p_.s) * p_.s;
            const int32_t Ws = (p_.W / p_.s) * p_.s;
            const double xc = std::trunc(double(r_.penX) * p_.zx) + double(r_.baseX);
            const double yc = std::trunc(double(int64_t(r_.penY) - height + p_.lineHeight) * p_.zy) + double(r_.baseY);
            culled = xc <= -(std::trunc(double(width) * p_.zx) + 2.0 * p_.t) * p_.s || xc >= Ws || yc >= Hs ||
                     yc <= -(std::trunc(double(height) * p_.zy) + 2.0 * p_.t) * p_.s;
        }
        if (!culled) {
            if (sharp) MxLib::DrawModeSet(0);
            if (p_.angle != 0.0) {
                const double A = ox + double(r_.penX) * p_.zx;
                const double B = double(r_.penY - height + p_.lineHeight) * p_.zy;
                const double x = double(r_.baseX) + A * std::cos(p_.angle) - B * std::sin(p_.angle);
                const double y = double(r_.baseY) + A * std::sin(p_.angle) + B * std::cos(p_.angle);
                // In the rotated path, the image is scaled by the screen scale and the percent
                // instead of by the computed width and height.
                const double k = double(p_.s) * p_.imagePercent / 100.0;
                MxLib::GraphRotateDrawXY(int(x), int(y), 0, 0, k * p_.zx, k * p_.zy, p_.angle, handle, 1, 0, 0);
            } else {
                const double bx = double(r_.baseX), by = double(r_.baseY);
                const int32_t x1 = int32_t(ox + bx + int32_t(double(r_.penX) * p_.zx));
                int32_t x2, y1, y2;
                if (p_.textScale == 200) {
                    x2 = int32_t(ox + bx + double(width * p_.G / p_.s + r_.penX) * p_.zx);
                    y1 = int32_t(double((p_.lineHeight - 2 * height / p_.G) * p_.G / 2 + r_.penY) * p_.zy + by);
                    y2 = int32_t(double(p_.G * p_.lineHeight / 2 + r_.penY) * p_.zy + by);
                } else {
                    x2 = int32_t(ox + bx + int32_t(double(p_.L * width / 2 + r_.penX) * p_.zx));
                    y1 = int32_t(int32_t(double(r_.penY - height + p_.lineHeight) * p_.zy) + by);
                    y2 = int32_t(double((p_.L - 2) * height / 2 + r_.penY + p_.lineHeight) * p_.zy + by);
                }
                MxLib::GraphExtendDraw(x1, y1, x2, y2, handle, 1);
            }
            if (sharp) MxLib::DrawModeSet(r_.nearestNeighbour == 1 ? 0 : LayoutDefaultDrawMode());
        }
    }
    // The derived cut or cell is deleted after drawing, so each pass derives it again.
    if (derived > 0) MxLib::GraphDelete(derived);
    // An image that never got a handle takes no room.
    if (handle <= 0) return;
    // Integer division: a screen scale of 1 doubles the width, 2 keeps it, and 3 or more makes it
    // 0.
    if (p_.textScale == 200) width = width * (2 / p_.s);
    r_.penX += p_.L * width / 2 - p_.L * p_.letterSpacing / 2;
    ++p_.contentCount;
    RecordIfMeasuring();
}

}  // namespace

void Game_TextRenderer::Render(bool draw, double angle, double zoomX, double zoomY) {
    if (text.empty()) return;
    // A changed text, or an empty working copy, restarts the text before this pass.
    if (text != startedText || workingText.empty()) Start();
    TextLayoutPass pass;
    pass.draw = draw;
    pass.format = BasicDataVersion();
    // Formats before 230 ignore the angle and draw unrotated.
    pass.angle = pass.format >= 230 ? angle : 0.0;
    pass.textScale = FontManager.textScale;
    pass.zx = zoomX * double(pass.textScale / 100);
    pass.zy = zoomY * double(pass.textScale / 100);
    if (colorTableDirty) RebuildColorTable();
    pass.s = std::max(ScreenScale, 1);
    pass.t = TileSize;
    pass.W = ScreenWidth;
    pass.H = ScreenHeight;
    pass.thickness = FontThickness();
    pass.antiAlias = FontManager.defaultAntiAlias;
    pass.gameLetterSpacing = BasicLetterSpacing();
    pass.shadowOffset = SystemState.textShadow;

    // Only the layout cursor, pen and styles reset each pass; shownUnits, waits, pauses and
    // reported failures carry over between passes and frames.
    position = 0;
    colorIndex = 0;
    fontSlot = 0;
    edgeWidth = 0;
    fontSize = ClampFontSize(SystemState.defaultFontSize);
    edgeColorIndex = -1;
    shadowColorIndex = -1;
    FontManager.GetFontHandle(0, fontSize, pass.thickness, 0, pass.antiAlias);
    penX = 0;
    penY = 0;
    lineIndex = 0;
    skippedBytes = 0;
    // Example: screen scale 2 at text scale 100 gives L 4, so a size-24 font lays out at 48 units.
    pass.L = pass.textScale == 200 ? pass.s : 2 * pass.s;
    layoutScale = pass.L;
    // Formats up to 202 keep the glyph offset factor at 2 whatever the scale.
    pass.G = pass.format <= 202 ? 2 : pass.L;

    TextLayoutWalker walker(*this, pass);
    walker.Run();
}

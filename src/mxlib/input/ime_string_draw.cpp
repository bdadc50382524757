#include "mxlib/input/ime_string_draw.h"

#include <algorithm>
#include <cstdint>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/font/default_font.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/input/ime_state.h"
#include "mxlib/input/key_input.h"
#include "platform/services.h"

// alloc-ok-file: the cells are the layer's heap, reserved ahead

namespace MxLib {

namespace {

// Colour slots of the key-input colours that the composition uses.
enum ImeSlot {
    kTextSlot = 6,
    kEdgeSlot = 7,
    kBackSlot = 8,
    kCursorSlot = 9,
    kClauseSlot = 10,
    kConvertingTextSlot = 11,
    kConvertingEdgeSlot = 12,
    kConvertingBackSlot = 13,
    kCandidateTextSlot = 14,
    kCandidateEdgeSlot = 15,
    kSelectedTextSlot = 16,
    kSelectedEdgeSlot = 17,
    kSelectedBarSlot = 18,
    kCandidateFrameSlot = 19,
    kCandidateBackSlot = 20,
};

// The default font measured and drawn as the composition is, scaled or not.
struct ImeText {
    HANDLE_ID font;
    int extend;
    double extendX, extendY;

    int Width(const char16_t* text, int units) const {
        const int width = extend ? FontStringWidthScaledW(extendX, text, units, -1, font, 0)
                                 : FontStringWidthW(text, units, -1, font, 0);
        return std::max(width, 0);
    }
    void Draw(int x, int y, const char16_t* text, int units, uint32_t color, uint32_t edge) const {
        if (extend)
            FontDrawStringScaledIntW(x, y, extendX, extendY, text, units, color, font, edge, 0);
        else
            FontDrawStringW(x, y, text, units, color, font, edge, 0);
    }
};

// A line of the candidate window is formatted in a buffer of this many units; a longer
// candidate is cut.
constexpr int kCandidateLineUnits = 2048;

// `n` in decimal after the `at` units already in `line`; the new length.
int NumberAppend(char16_t* line, int at, uint32_t n) {
    char16_t digits[10];
    int count = 0;
    do {
        digits[count++] = char16_t(u'0' + n % 10);
        n /= 10;
    } while (n);
    while (count > 0 && at < kCandidateLineUnits - 1) line[at++] = digits[--count];
    line[at] = 0;
    return at;
}

// "%d:%s" of entry `number` and candidate `index`; its length (0 in `*textUnits` when the
// candidate is empty). A pair cut at the end is left out whole.
int CandidateLine(char16_t* line, uint32_t number, uint32_t index, int* textUnits) {
    int at = NumberAppend(line, 0, number);
    line[at++] = u':';
    *textUnits = ImeCandidateCopy(index, line + at, kCandidateLineUnits - at);
    at += *textUnits;
    if (at > 0 && line[at - 1] >= 0xD800 && line[at - 1] <= 0xDBFF && at == kCandidateLineUnits - 1) line[--at] = 0;
    return at;
}

struct ImeCell {
    int x, y, pos, units, width;
    bool converting;
};

// The layout's cells, one per character, in the layer's heap (running out of memory fails
// the draw rather than throwing out of it).
class ImeCells {
public:
    ImeCells() = default;
    ImeCells(const ImeCells&) = delete;
    ImeCells& operator=(const ImeCells&) = delete;
    ~ImeCells() {
        if (cells_) MX_FREE(cells_);
    }
    bool Reserve(size_t count) {
        cells_ = static_cast<ImeCell*>(MX_ALLOC(uint32_t(count * sizeof(ImeCell))));
        capacity_ = cells_ ? count : 0;
        return cells_ != nullptr;
    }
    void push_back(const ImeCell& cell) {
        if (size_ < capacity_) cells_[size_++] = cell;
    }
    size_t size() const { return size_; }
    const ImeCell* begin() const { return cells_; }
    const ImeCell* end() const { return cells_ + size_; }
    const ImeCell& operator[](size_t i) const { return cells_[i]; }
    const ImeCell& front() const { return cells_[0]; }
    const ImeCell& back() const { return cells_[size_ - 1]; }

private:
    ImeCell* cells_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
};

// -1 when the cells cannot be had.
int ImeStringLayout(const IME_STATE& s, int x, int y, int left, int right, int lineHeight, const ImeText& face,
                    ImeCells& cells) {
    int length = 0;
    while (s.composition[length]) ++length;
    const size_t bytes = size_t(Utf16CharCount(s.composition, length)) * sizeof(ImeCell);
    if (!cells.Reserve(bytes / sizeof(ImeCell))) {
        LogPrintfUtf16(u"IME文字列描画情報を格納するメモリ領域の確保に失敗しました( 確保しようとしたサイズ %d バイト )",
                       int(bytes));
        return -1;
    }
    for (int pos = 0; s.composition[pos];) {
        const int units = Utf16UnitKind(s.composition, pos) == 1 ? 2 : 1;
        int width = 0;
        if (s.composition[pos] == 0x0A) {
            x = left;
            y += lineHeight;
        } else {
            width = face.Width(&s.composition[pos], units);
            if (x + width > right) {
                x = left;
                y += lineHeight;
            }
        }
        const bool converting = pos < s.attributeCount && s.attributes[pos] == 1;
        cells.push_back({x, y, pos, units, width, converting});
        x += width;
        pos += units;
    }
    return 0;
}

// The candidate list's page in a window below the composition cursor (above the composition
// when the draw area has no room below).
void CandidatesDraw(const ImeText& face, const MX_RECT& area, int cursorX, int cursorY, int compositionTop, int sizeY,
                    int pageSize) {
    const uint32_t count = ImeCandidateCount(), selection = std::min(ImeCandidateSelection(), count - 1);
    const int margin = sizeY / 3;
    if (area.bottom - area.top < (pageSize + 1) * sizeY + 2 * margin)
        pageSize = std::max(1, (area.bottom - area.top - 2 * margin) / std::max(sizeY, 1) - 1);
    pageSize = std::max(pageSize, 1);
    const uint32_t pageStart = selection - selection % uint32_t(pageSize);
    const int entries = int(std::min<uint32_t>(uint32_t(pageSize), count - pageStart));

    // One line at a time through the buffer, measured first and formatted again to draw.
    char16_t line[kCandidateLineUnits];
    bool anyText = false;
    int widest = 0;
    for (int i = 0; i < entries; ++i) {
        int textUnits = 0;
        const int n = CandidateLine(line, uint32_t(i) + 1, pageStart + uint32_t(i), &textUnits);
        anyText = anyText || textUnits > 0;
        widest = std::max(widest, face.Width(line, n));
    }
    char16_t pageLine[24];
    int pageUnits = NumberAppend(pageLine, 0, selection + 1);
    pageLine[pageUnits++] = u'/';
    pageUnits = NumberAppend(pageLine, pageUnits, count);
    if (anyText) {
        widest = std::max(widest, face.Width(pageLine, pageUnits));
        const int width = widest + 2 * margin, height = (entries + 1) * sizeY + 2 * margin;
        int x = cursorX, top = cursorY + sizeY + sizeY / 2;
        if (top + height > area.bottom)
            top = compositionTop - height >= area.top ? compositionTop - height : top - (top + height - area.bottom);
        if (x + width > area.right) x = area.right - width;
        FillBoxDraw(x, top, x + width, top + height, KeyInputColorGet(kCandidateBackSlot));
        LineBoxDraw(x, top, x + width, top + height, KeyInputColorGet(kCandidateFrameSlot));
        int lineY = top + margin;
        for (int i = 0; i < entries; ++i, lineY += sizeY) {
            int textUnits = 0;
            const int n = CandidateLine(line, uint32_t(i) + 1, pageStart + uint32_t(i), &textUnits);
            if (pageStart + uint32_t(i) == selection) {
                if (KeyInputColorIsSet(kSelectedBarSlot))
                    FillBoxDraw(x + 1, lineY, x + width - 1, lineY + sizeY, KeyInputColorGet(kSelectedBarSlot));
                face.Draw(x + margin, lineY, line, n, KeyInputColorGet(kSelectedTextSlot),
                          KeyInputColorGet(kSelectedEdgeSlot));
            } else {
                face.Draw(x + margin, lineY, line, n, KeyInputColorGet(kCandidateTextSlot),
                          KeyInputColorGet(kCandidateEdgeSlot));
            }
        }
        const int pageWidth = face.Width(pageLine, pageUnits);
        face.Draw(x + width - margin - pageWidth, lineY, pageLine, pageUnits, KeyInputColorGet(kCandidateTextSlot),
                  KeyInputColorGet(kCandidateEdgeSlot));
    }
    // The input method pages its list as the window shows it; told again only on a change.
    IME_STATE& s = ImeStateGet();
    if (s.pageToldSize != pageSize || s.pageToldStart != int(pageStart)) {
        s.pageToldSize = pageSize;
        s.pageToldStart = int(pageStart);
        if (Platform::Installed().window) Platform::Window().ImeCandidatePageSet(pageSize, int(pageStart));
    }
}

}  // namespace

int ImeStringDraw(int x, int y, int extend, double extendX, double extendY, int pageSize, int drawCandidates) {
    const IME_STATE& s = ImeStateGet();
    // The input method is on while the game allows it or the field wants it.
    if (!ImeWantedGet() || !s.compositionActive) return -1;
    const HANDLE_ID font = DefaultFontHandleGet();
    int sizeY = FontSizeGet(font);
    if (sizeY < 0) return -1;
    int sizeX = sizeY;
    if (extend) {
        sizeY = int(sizeY * extendY);
        sizeX = int(sizeX * extendX);
    }
    const int unit = sizeY / 10;
    const int lineHeight = std::max(sizeY + 3 * unit, 1);
    MX_RECT area{};
    DrawAreaGet(&area);
    if (!s.composition[0]) return 0;
    x = std::max(x, area.left);
    y = std::max(y, area.top);
    const int areaWidth = area.right - area.left;
    if (areaWidth <= 0) return 0;
    while (x > area.right) {
        x -= areaWidth;
        y += lineHeight;
    }
    const ImeText face{font, extend, extendX, extendY};
    ImeCells cells;
    if (ImeStringLayout(s, x, y, area.left, area.right, lineHeight, face, cells) < 0) return -1;

    for (const ImeCell& c : cells)
        FillBoxDraw(c.x, c.y, c.x + c.width, c.y + sizeY,
                    KeyInputColorGet(c.converting ? kConvertingBackSlot : kBackSlot));
    for (const ImeCell& c : cells) {
        if (s.composition[c.pos] == 0x0A) continue;
        const uint32_t color = KeyInputColorGet(c.converting ? kConvertingTextSlot : kTextSlot);
        const int edgeSlot = c.converting ? kConvertingEdgeSlot : kEdgeSlot;
        const uint32_t edge = KeyInputColorIsSet(edgeSlot)
                                  ? KeyInputColorGet(edgeSlot)
                                  : KeyInputColorGet(c.converting ? kConvertingBackSlot : kBackSlot);
        face.Draw(c.x, c.y, &s.composition[c.pos], c.units, color, edge);
    }

    // The cursor stands at its character, or just after the last one.
    int cursorX = cells.back().x + cells.back().width, cursorY = cells.back().y;
    if (s.compositionCursor >= 0 && size_t(s.compositionCursor) < cells.size()) {
        cursorX = cells[size_t(s.compositionCursor)].x;
        cursorY = cells[size_t(s.compositionCursor)].y;
    }
    FillBoxDraw(cursorX, cursorY, cursorX + 2, cursorY + sizeY, KeyInputColorGet(kCursorSlot));

    // Clause marks: only where the input method reported clauses, or for a system that
    // never reports them (SDL's), one under the whole composition.
    // The boundaries are read where they lie: the draw asks for no memory of its own here.
    const int whole[2] = {0, cells.back().pos + cells.back().units};
    const bool wholeOnly = s.clauseCount < 2 && s.wholeClause;
    const size_t boundCount = wholeOnly ? 2 : size_t(std::clamp(s.clauseCount, 0, kImeClauseMax));
    const auto bound = [&](size_t k) { return wholeOnly ? whole[k] : int(s.clauses[k]); };
    const int minimum = 4 * std::max(1, sizeX / 20);
    for (size_t k = 0; k + 1 < boundCount; ++k) {
        const int from = bound(k), upTo = bound(k + 1);
        int width = 0;
        bool converting = false;
        for (const ImeCell& c : cells)
            if (c.pos >= from && c.pos < upTo) {
                width += c.width;
                converting = converting || c.converting;
            }
        // The bar is a tenth of the font high: a font below 10 px gets none.
        const int height = converting ? 2 * unit : unit;
        if (width <= minimum || height <= 0) continue;
        // One bar under the clause's part on each layout line.
        for (size_t i = 0; i < cells.size();) {
            if (cells[i].pos < from || cells[i].pos >= upTo) {
                ++i;
                continue;
            }
            const int lineY = cells[i].y, left = cells[i].x;
            int right = left;
            while (i < cells.size() && cells[i].y == lineY && cells[i].pos < upTo) {
                right = cells[i].x + cells[i].width;
                ++i;
            }
            const int top = lineY + sizeY + unit;
            FillBoxDraw(left, top, right, top + height, KeyInputColorGet(kClauseSlot));
        }
    }
    if (drawCandidates && ImeCandidateCount() > 0)
        CandidatesDraw(face, area, cursorX, cursorY, cells.front().y, sizeY, pageSize);
    return 0;
}

}  // namespace MxLib

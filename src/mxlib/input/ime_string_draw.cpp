#include "mxlib/input/ime_string_draw.h"

#include <algorithm>
#include <vector>

#include "mxlib/font/default_font.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/input/ime_state.h"
#include "mxlib/input/key_input.h"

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
};

struct ImeCell {
    int x, y, pos, units, width;
    bool converting;
};

std::vector<ImeCell> ImeStringLayout(const IME_STATE& s, int x, int y, int left, int right, int lineHeight,
                                     HANDLE_ID font, int extend, double extendX) {
    std::vector<ImeCell> cells;
    for (int pos = 0; s.composition[pos];) {
        const int units = Utf16UnitKind(s.composition, pos) == 1 ? 2 : 1;
        int width = 0;
        if (s.composition[pos] == 0x0A) {
            x = left;
            y += lineHeight;
        } else {
            width = extend ? FontStringWidthScaledW(extendX, &s.composition[pos], units, -1, font, 0)
                           : FontStringWidthW(&s.composition[pos], units, -1, font, 0);
            width = std::max(width, 0);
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
    return cells;
}

}  // namespace

int ImeStringDraw(int x, int y, int extend, double extendX, double extendY, int pageSize, int drawCandidates) {
    const IME_STATE& s = ImeStateGet();
    if (!KeyInputWantsIme() || !s.compositionActive) return -1;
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
    const std::vector<ImeCell> cells =
        ImeStringLayout(s, x, y, area.left, area.right, lineHeight, font, extend, extendX);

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
        if (extend)
            FontDrawStringScaledIntW(c.x, c.y, extendX, extendY, &s.composition[c.pos], c.units, color, font, edge, 0);
        else
            FontDrawStringW(c.x, c.y, &s.composition[c.pos], c.units, color, font, edge, 0);
    }

    // The cursor stands at its character, or just after the last one.
    int cursorX = cells.back().x + cells.back().width, cursorY = cells.back().y;
    if (s.compositionCursor >= 0 && size_t(s.compositionCursor) < cells.size()) {
        cursorX = cells[size_t(s.compositionCursor)].x;
        cursorY = cells[size_t(s.compositionCursor)].y;
    }
    FillBoxDraw(cursorX, cursorY, cursorX + 2, cursorY + sizeY, KeyInputColorGet(kCursorSlot));

    // Clause marks; a composition without clauses (SDL's) is one clause.
    std::vector<int> bounds;
    for (int i = 0; i < s.clauseCount; ++i) bounds.push_back(int(s.clauses[i]));
    if (bounds.size() < 2) bounds = {0, cells.back().pos + cells.back().units};
    const int minimum = 4 * std::max(1, sizeX / 20);
    for (size_t k = 0; k + 1 < bounds.size(); ++k) {
        int width = 0;
        bool converting = false;
        for (const ImeCell& c : cells)
            if (c.pos >= bounds[k] && c.pos < bounds[k + 1]) {
                width += c.width;
                converting = converting || c.converting;
            }
        if (width <= minimum) continue;
        const int height = std::max(1, converting ? 2 * unit : unit);
        // One bar under the clause's part on each layout line.
        for (size_t i = 0; i < cells.size();) {
            if (cells[i].pos < bounds[k] || cells[i].pos >= bounds[k + 1]) {
                ++i;
                continue;
            }
            const int lineY = cells[i].y, from = cells[i].x;
            int to = from;
            while (i < cells.size() && cells[i].y == lineY && cells[i].pos < bounds[k + 1]) {
                to = cells[i].x + cells[i].width;
                ++i;
            }
            const int top = lineY + sizeY + unit;
            FillBoxDraw(from, top, to, top + height, KeyInputColorGet(kClauseSlot));
        }
    }
    (void)pageSize;
    (void)drawCandidates;
    return 0;
}

}  // namespace MxLib

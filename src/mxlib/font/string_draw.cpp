#include "mxlib/font/string_draw.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/math.h"
#include "mxlib/core/memory.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/formatted_output.h"
#include "mxlib/graphics/draw_composite.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/soft/memimg_blit.h"
#include "mxlib/graphics/soft/memimg_rotate_blit.h"
#include "mxlib/graphics/soft/memimg_state.h"

namespace MxLib {

namespace {

// The code arrays of one string, for strings below 1025 units.
uint32_t g_fontDrawCodes[1024];
uint32_t g_fontDrawSeconds[1024];

// A narrow string converted to UTF-16: on the stack below 505 characters.
class FontWideText {
public:
    FontWideText(const char* text, int bytes, int codePage) {
        if (!text) return;
        const size_t whole = std::strlen(text);
        const uint64_t used = bytes < 0 || size_t(bytes) > whole ? whole : uint64_t(bytes);
        // The converted text and, past it, a terminated copy of the bytes: sizes the converter
        // and the allocator cannot take fail like a refusal.
        const uint64_t room = 2 * used + 32;
        if (room > uint64_t(INT_MAX) || room + used + 8 > UINT32_MAX) return;
        bytes = int(used);
        const int capacity = int(room);
        buffer_ = stack_;
        if (capacity > int(sizeof stack_)) {
            heap_ = static_cast<char16_t*>(MX_ALLOC(uint32_t(room + used + 8)));
            if (!heap_) return;
            buffer_ = heap_;
        }
        // A count that ends inside the string converts a terminated copy of its first bytes.
        const char* source = text;
        if (used < whole) {
            char* copy = bytes + 8 <= int(sizeof copy_) ? copy_ : reinterpret_cast<char*>(heap_) + capacity;
            if (copy == copy_ || heap_) {
                std::memcpy(copy, text, size_t(bytes));
                std::memset(copy + bytes, 0, 8);
                source = copy;
            }
        }
        const int written = ConvertString(source, -1, codePage, buffer_, capacity, CP_UTF16LE);
        length_ = written >= 2 ? written / 2 - 1 : 0;
        buffer_[length_] = 0;
        ok_ = true;
    }
    ~FontWideText() { MX_FREE(heap_); }
    FontWideText(const FontWideText&) = delete;
    FontWideText& operator=(const FontWideText&) = delete;
    bool ok() const { return ok_; }
    const char16_t* text() const { return buffer_; }
    int length() const { return length_; }

private:
    char16_t stack_[512];
    char copy_[512];
    char16_t* heap_ = nullptr;
    char16_t* buffer_ = nullptr;
    int length_ = 0;
    bool ok_ = false;
};

int FontNarrowCodePage(HANDLE_ID handle) {
    FONT_HANDLE* font = FontHandleRecordGet(handle);
    if (!font) return -1;
    return FontHandleCodePageGet(font->header.handle);
}

bool FontIsBlank(uint32_t code) {
    return code == 10 || code == 32 || code == 0x3000;
}

// The colour channels of a software pixel value (RGB565 for colour type 0, XRGB for 1).
void FontColorSplit(uint32_t color, int colorType, int* r, int* g, int* b) {
    if (colorType == 0) {
        *r = int((color >> 11) & 31);
        *g = int((color >> 5) & 63);
        *b = int(color & 31);
    } else {
        *r = int((color >> 16) & 255);
        *g = int((color >> 8) & 255);
        *b = int(color & 255);
    }
}

uint32_t FontColorPack(int r, int g, int b, int colorType) {
    if (colorType == 0) return uint32_t((r << 11) | (g << 5) | b);
    return uint32_t((r << 16) | (g << 8) | b);
}

// The channels widened to 8 bits, as the draw colour takes them.
void FontColorSplit8(uint32_t color, int colorType, int* r, int* g, int* b) {
    FontColorSplit(color, colorType, r, g, b);
    if (colorType == 0) {
        *r = (*r << 3) | (*r >> 2);
        *g = (*g << 2) | (*g >> 4);
        *b = (*b << 3) | (*b >> 2);
    }
}

uint32_t FontColorPack8(int r, int g, int b, int colorType) {
    if (colorType == 0) return FontColorPack(r >> 3, g >> 2, b >> 3, 0);
    return FontColorPack(r, g, b, colorType);
}

// Applies a non-white draw bright to a colour: each 8-bit channel scaled by bright / 255.
uint32_t FontColorBright(uint32_t color, int colorType) {
    const DRAW_SETTINGS& d = DrawSettingsGet();
    if (d.brightR == 255 && d.brightG == 255 && d.brightB == 255) return color;
    int r, g, b;
    FontColorSplit8(color, colorType, &r, &g, &b);
    return FontColorPack8(d.brightR * r / 255, d.brightG * g / 255, d.brightB * b / 255, colorType);
}

// The pixel each cell value of one string's draw becomes (colours are fixed for the string);
// `set[v]` is 0 where the destination stays untouched.
struct FontPixelTable {
    uint32_t pixel[256];
    uint8_t set[256];
};

void FontPixelTableBuild(FontPixelTable* table, uint32_t type, uint32_t color, uint32_t edgeColor, int colorType) {
    for (int v = 0; v < 256; ++v)
        table->set[v] = FontSoftPixel(type, uint8_t(v), color, edgeColor, colorType, &table->pixel[v]) ? 1 : 0;
}

// Writes one software glyph into a MEMIMG. (left, top): the glyph box's top-left for
// horizontal text; for vertical text the box turns a quarter clockwise, its top edge on
// column `left` (exclusive) and its left edge on row `top`.
void FontSoftGlyphDraw(const FONT_HANDLE* font, const FONT_GLYPH& glyph, int left, int top, int vertical,
                       const FontPixelTable& table, MEMIMG* destination, const MX_RECT& clip) {
    const FONT_CACHE& cache = font->cache;
    const MEMIMG_PIXELS* store = destination->store;
    const int bytes = store->colorFormat->bytesPerPixel;
    const uint8_t* cell = FontCacheSoftCell(cache, glyph);
    const int pitch = cache.softPitch;
    const int destinationPitch = store->pitch;
    const int bound[4] = {std::max(clip.left, 0), std::max(clip.top, 0), std::min(clip.right, destination->width),
                          std::min(clip.bottom, destination->height)};
    // The glyph pixels whose screen position lies inside the bound.
    int gx0, gx1, gy0, gy1;
    if (vertical) {
        gx0 = std::max(0, bound[1] - top);
        gx1 = std::min(int(glyph.width), bound[3] - top);
        gy0 = std::max(0, left - bound[2]);
        gy1 = std::min(int(glyph.height), left - bound[0]);
    } else {
        gx0 = std::max(0, bound[0] - left);
        gx1 = std::min(int(glyph.width), bound[2] - left);
        gy0 = std::max(0, bound[1] - top);
        gy1 = std::min(int(glyph.height), bound[3] - top);
    }
    for (int gy = gy0; gy < gy1; ++gy) {
        const uint8_t* row = cell + size_t(gy) * size_t(pitch);
        for (int gx = gx0; gx < gx1; ++gx) {
            const uint8_t value =
                font->type == MX_FONTTYPE_NORMAL ? uint8_t((row[gx >> 3] >> (7 - (gx & 7))) & 1) : row[gx];
            if (!table.set[value]) continue;
            const int sx = vertical ? left - 1 - gy : left + gx;
            const int sy = vertical ? top + gx : top + gy;
            uint8_t* p = destination->pixels + size_t(sy) * size_t(destinationPitch) + size_t(sx) * size_t(bytes);
            const uint32_t pixel = table.pixel[value];
            if (bytes == 4) {
                std::memcpy(p, &pixel, 4);
            } else if (bytes == 2) {
                const uint16_t v = uint16_t(pixel);
                std::memcpy(p, &v, 2);
            } else {
                *p = uint8_t(pixel);
            }
        }
    }
}

bool FontSoftDirect(const FONT_HANDLE* font) {
    const DRAW_SETTINGS& d = DrawSettingsGet();
    if (font->type & 2u) return false;
    return d.blendMode == 0 || (d.blendMode == 1 && d.blendParam == 255);
}

MX_RECT FontScreenRect() {
    int width = 0, height = 0;
    MainScreenSizeGet(&width, &height);
    return MX_RECT{0, 0, width, height};
}

// The work image's transparent colour: 0 for the alpha image, else the first value from its
// present one that is neither text nor edge colour.
uint32_t FontWorkTransparent(MEMIMG* work, bool alpha, uint32_t color, uint32_t edgeColor) {
    if (alpha) return 0;
    uint32_t t = work->store->transparentColor;
    while (t == color || t == edgeColor) ++t;
    return t;
}

void FontBrightRestore(const uint8_t* bright) {
    DrawBrightnessSet(bright[0], bright[1], bright[2]);
}

int FontStringSoftDraw(FONT_HANDLE* font, int x, int y, const char16_t* text, int length, uint32_t color,
                       uint32_t edgeColor, int vertical) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    if (!g.drawTarget) return -1;
    int size[2] = {0, 0};
    FontCacheStringDraw(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, length, color, edgeColor, vertical, nullptr,
                        nullptr, font, size);
    const DRAW_SETTINGS& d = DrawSettingsGet();
    if (FontSoftDirect(font)) {
        FontCacheStringDraw(1, x, y, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, length, color, edgeColor, vertical,
                            g.drawTarget, &d.drawArea, font, nullptr);
        return 0;
    }
    const bool alpha = (font->type & 2u) != 0;
    MEMIMG* work = alpha ? &g.fontWorkAlpha : &g.fontWork;
    if (!MemImgIsValid(work)) return -1;
    const MX_RECT saved = d.drawArea;
    const uint8_t bright[3] = {d.brightR, d.brightG, d.brightB};
    const int w = size[0] + (font->metrics.italic ? font->metrics.cellSize / 2 : 0);
    const int h = size[1];
    MX_RECT area{0, 0, w, h};
    const MX_RECT screen = FontScreenRect();
    RectClip(&area, &screen);
    DrawAreaSetDirect(area);
    const uint32_t transparent = FontWorkTransparent(work, alpha, color, edgeColor);
    work->store->transparentColor = transparent;
    MemImgClear(work, &area, transparent);
    // Later lines of vertical text lie to the left of the first: the first starts one font
    // height from the block's right edge, and the block goes back that far left of x.
    const int shift = vertical ? w - int(font->metrics.height) : 0;
    FontCacheStringDraw(1, shift, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, length, color, edgeColor, vertical, work,
                        &area, font, nullptr);
    auto inside = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const int64_t left = int64_t(x) - shift;
    MX_RECT target{inside(left), y, inside(left + w), inside(int64_t(y) + h)};
    RectClip(&target, &saved);
    DrawAreaSetDirect(target);
    DrawBrightnessSet(255, 255, 255);
    MemImgBlit(g.drawTarget, work, inside(left), y, 1, g.blendImage);
    DrawAreaSetDirect(saved);
    FontBrightRestore(bright);
    return 0;
}

int FontStringScaledSoftDraw(FONT_HANDLE* font, float xf, float yf, double ex, double ey, const char16_t* text,
                             int length, uint32_t color, uint32_t edgeColor, int vertical) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    MEMIMG* work = nullptr;
    int size[2];
    MX_RECT rect, saved;
    uint8_t bright[3];
    if (FontStringWorkImageDraw(font, text, length, color, edgeColor, vertical, &work, size, &rect, &saved, bright) < 0)
        return -1;
    int x = int(xf), y = int(yf);
    if (vertical) x -= int((size[0] - int(font->metrics.height)) * ex);
    MX_RECT area{x, y, x + int(size[0] * ex) + 3, y + int(size[1] * ey) + 3};
    RectClip(&area, &saved);
    DrawAreaSetDirect(area);
    int screenWidth = 0, screenHeight = 0;
    MainScreenSizeGet(&screenWidth, &screenHeight);
    const int destination[4] = {x, y, x + int(screenWidth * ex) + 3, y + int(screenHeight * ey) + 3};
    MemImgStretchBlit(g.drawTarget, work, destination, 1, g.blendImage);
    DrawAreaSetDirect(saved);
    FontBrightRestore(bright);
    return 0;
}

int FontStringRotatedSoftDraw(FONT_HANDLE* font, int x, int y, double ex, double ey, double cx, double cy, double angle,
                              const char16_t* text, int length, uint32_t color, uint32_t edgeColor, int vertical) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    MEMIMG* work = nullptr;
    int size[2];
    MX_RECT rect, saved;
    uint8_t bright[3];
    if (FontStringWorkImageDraw(font, text, length, color, edgeColor, vertical, &work, size, &rect, &saved, bright) < 0)
        return -1;
    DrawAreaSetDirect(saved);
    MEMIMG view;
    MemImgDerive(&view, work, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    const double w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (angle != 0.0) {
        const double dx = (w / 2 - cx) * ex, dy = (h / 2 - cy) * ey;
        // Turned like the glyph-texture twin: the float sine and cosine of the float angle.
        float s = 0.0f, c = 1.0f;
        SinCosFloat(float(angle), &s, &c);
        MemImgRotateBlit(g.drawTarget, &view, int(x + dx * c - dy * s), int(y + dx * s + dy * c), float(angle),
                         float(ex), float(ey), 1, 0, 0, g.blendImage);
    } else if (ex != 1.0 || ey != 1.0) {
        const int left = int(x - ex * cx), top = int(y - ey * cy);
        const int destination[4] = {left, top, left + int(w * ex), top + int(h * ey)};
        MemImgStretchBlit(g.drawTarget, &view, destination, 1, g.blendImage);
    } else {
        MemImgBlit(g.drawTarget, &view, int(x - cx), int(y - cy), 1, g.blendImage);
    }
    MemImgTerminate(&view);
    FontBrightRestore(bright);
    return 0;
}

// One string's draw through a texture cache: where its origin lies and how it is scaled and turned.
struct FontTextureRun {
    FONT_HANDLE* font;
    double x, y;  // the origin, after the start shift
    double ex, ey;
    bool scaled, rotated;
    int vertical;
    bool integerPosition;
    double cx, cy, sine, cosine;  // rotation about (cx, cy) of the unscaled layout
    uint32_t color, edgeColor;
};

// A glyph's corner from a position and whole pen and line parts: summed wide, since a game's
// position may lie anywhere; a corner beyond half the int range draws nothing anyway.
int FontGlyphCorner(double position, double along, int offset) {
    const int64_t v = int64_t(position) + int64_t(along) + offset;
    return int(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
}

void FontDrawColorSet(uint32_t color) {
    DrawBrightnessSet(int(color >> 16 & 255), int(color >> 8 & 255), int(color & 255));
}

// One cached glyph at pen and line (both scaled) through the graphics front end: white texels
// tinted by the draw colour, the outline of an edge font first.
void FontTextureGlyphDraw(const FontTextureRun& t, const FONT_GLYPH& g, double pen, double line) {
    const FONT_CACHE& c = t.font->cache;
    const int cell = t.font->metrics.cellSize;
    const int sx = g.column * cell, sy = g.row * cell;  // the cell's corner; its content starts one pixel in
    const bool edge = c.derivedGraph >= 0;
    auto pass = [&](bool outline) {
        if (edge) FontDrawColorSet(outline ? t.edgeColor : t.color);
        if (!t.rotated && !t.vertical) {
            const HANDLE_ID graph = outline ? c.derivedGraph : c.textureGraph;
            if (!t.scaled) {
                GraphRectDraw(FontGlyphCorner(t.x, pen, g.xOffset), FontGlyphCorner(t.y, line, g.yOffset), sx + 1,
                              sy + 1, g.width, g.height, graph, 1, 0, 0);
                return;
            }
            const float left = float(t.x + pen + (g.xOffset - 1) * t.ex),
                        top = float(t.y + line + (g.yOffset - 1) * t.ey);
            GraphRectExtendDrawF(left, top, left + float((g.width + 2) * t.ex), top + float((g.height + 2) * t.ey), sx,
                                 sy, g.width + 2, g.height + 2, graph, 1);
            return;
        }
        if (t.vertical && !t.rotated && !t.scaled) {
            // The whole texture turned a quarter, seen only through the glyph's box (one pixel
            // wider across the line), so that no neighbouring cell shows.
            const HANDLE_ID graph = outline ? c.derivedGraph : c.textureGraph;
            int width = 0, height = 0;
            if (GraphSizeGet(graph, &width, &height) < 0) return;
            const int64_t X = int64_t(t.x) + int64_t(t.font->metrics.height) - g.yOffset - int64_t(line);
            const int64_t Y = int64_t(t.y) + int64_t(pen) + g.xOffset;
            const MX_RECT saved = DrawSettingsGet().drawArea;
            auto inside = [](int64_t v, int32_t low, int32_t high) {
                return int32_t(std::clamp<int64_t>(v, low, high));
            };
            const MX_RECT box{inside(X - g.height - 1, saved.left, saved.right), inside(Y, saved.top, saved.bottom),
                              inside(X + 1, saved.left, saved.right), inside(Y + g.width, saved.top, saved.bottom)};
            if (box.left >= box.right || box.top >= box.bottom) return;
            DrawBatchFlush();
            DrawAreaSetDirect(box);
            // The texture's corner (0, 0) lies where the cell content's corner reaches (X, Y).
            const float ox = float(X + sy + 1), oy = float(Y - sx - 1);
            GraphModifyDrawF(ox, oy, ox, oy + float(width), ox - float(height), oy + float(width), ox - float(height),
                             oy, graph, 1);
            DrawBatchFlush();
            DrawAreaSetDirect(saved);
            return;
        }
        if (t.vertical && !t.rotated) {
            // A graph of the cell with its margin, turned a quarter: its top edge on the column
            // X, its left edge on the row Y.
            const HANDLE_ID cellGraph =
                GraphDerive(sx, sy, g.width + 2, g.height + 2, outline ? c.derivedGraph : c.textureGraph);
            if (cellGraph < 0) return;
            const double X = t.x + (int(t.font->metrics.height) - (g.yOffset - 1)) * t.ex - line,
                         Y = t.y + pen + (g.xOffset - 1) * t.ey;
            const double across = (g.height + 2) * t.ex, down = (g.width + 2) * t.ey;
            const MX_RECT saved = DrawSettingsGet().drawArea;
            bool narrowed = false;
            if (t.integerPosition) {
                // Nothing beyond the turned box, one pixel larger on every side, can show.
                auto inside = [](double v, int32_t low, int32_t high) {
                    return int32_t(std::clamp<double>(std::floor(v), low, high));
                };
                const MX_RECT box{inside(X - across - 1, saved.left, saved.right),
                                  inside(Y - 1, saved.top, saved.bottom), inside(X + 1, saved.left, saved.right),
                                  inside(Y + down + 1, saved.top, saved.bottom)};
                if (box.left >= box.right || box.top >= box.bottom) {
                    GraphDelete(cellGraph);
                    return;
                }
                DrawBatchFlush();
                DrawAreaSetDirect(box);
                narrowed = true;
            }
            GraphModifyDrawF(float(X), float(Y), float(X), float(Y + down), float(X - across), float(Y + down),
                             float(X - across), float(Y), cellGraph, 1);
            if (narrowed) {
                DrawBatchFlush();
                DrawAreaSetDirect(saved);
            }
            GraphDelete(cellGraph);
            return;
        }
        // Turned text: a free quad over the cell content with its margin, laid out unscaled from
        // the origin, then scaled and turned about (cx, cy).
        const int m = 1;
        const float uShift = outline ? float(c.cacheWidth) * c.textureInvWidth : 0.0f;
        const float u0 = float(sx + 1 - m) * c.textureInvWidth + uShift, v0 = float(sy + 1 - m) * c.textureInvHeight;
        const float u1 = float(sx + 1 + g.width + m) * c.textureInvWidth + uShift,
                    v1 = float(sy + 1 + g.height + m) * c.textureInvHeight;
        double corner[4][2];  // top-left, top-right, bottom-left, bottom-right of the glyph
        const double ax = t.vertical ? t.ey : t.ex, ay = t.vertical ? t.ex : t.ey;
        const double bx = pen / ax + g.xOffset - m, by = line / ay + g.yOffset - m;
        for (int i = 0; i < 4; ++i) {
            const double u = bx + ((i & 1) ? g.width + 2 * m : 0), v = by + ((i & 2) ? g.height + 2 * m : 0);
            const double dx = ax * (u - t.cx), dy = ay * (v - t.cy);
            corner[i][0] = t.x + dx * t.cosine - dy * t.sine;
            corner[i][1] = t.y + dx * t.sine + dy * t.cosine;
        }
        const float uv[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
        float vertices[16];
        for (int i = 0; i < 4; ++i) {
            vertices[i * 4] = float(corner[i][0]);
            vertices[i * 4 + 1] = float(corner[i][1]);
            vertices[i * 4 + 2] = uv[i][0];
            vertices[i * 4 + 3] = uv[i][1];
        }
        // The Direct3D 9 back end samples at pixel corners: free quads move half a pixel to meet it.
        if (GraphicsStateGet().pixelCentre == 0)
            for (int i = 0; i < 4; ++i) vertices[i * 4] -= 0.5f, vertices[i * 4 + 1] -= 0.5f;
        const GRAPH_QUAD_LIST list{1, vertices, c.textureGraph, 1};
        QuadrangleGraphDrawF(&list);
    };
    if (edge) pass(true);
    pass(false);
}

// Shared checks of the wide draw entries; the font, or null to return `*result`.
FONT_HANDLE* FontDrawEnter(const char16_t* text, int length, HANDLE_ID handle, int* result) {
    *result = 0;
    if (!text || !text[0] || length == 0) return nullptr;
    if (DrawSettingsGet().emptyArea) return nullptr;
    WindowInactiveWait();
    FONT_HANDLE* font = FontHandleRecordGet(handle);
    if (!font) {
        LogPutUtf16(u"フォントハンドル値が異常です\n");
        *result = -1;
        return nullptr;
    }
    // The subtraction bracket's boxes are drawn before any glyph: in 2D, even after a 3D draw.
    Draw2DSetup();
    return font;
}

// Line feeds among the first `length` units (all of them when negative) of a string.
int FontLineFeedCount(const char16_t* text, int length) {
    int feeds = 0;
    for (int i = 0; (length < 0 || i < length) && text[i]; ++i) feeds += text[i] == u'\n';
    return feeds;
}

// The rectangle a draw of the plain (`scaled` false) or scaled forms can reach, clipped to the
// draw area: the span that a mask bracket saves and composites around the draw. Every line
// is inside it: lines of vertical text follow to the left, those of horizontal text below,
// and a pixel outside would be lost under a mask. False, without a reach, when the first
// line starts at or beyond the draw area's right edge: such text is not drawn at all.
bool FontDrawReach(const FONT_HANDLE* font, const char16_t* text, int length, int x, int y, double ex, double ey,
                   bool scaled, int vertical, MX_RECT* out) {
    const MX_RECT& area = DrawSettingsGet().drawArea;
    const int64_t height = int64_t(font->metrics.height);
    const int64_t a = scaled ? 0 : font->metrics.heightAdjust / 2;
    const int64_t across = scaled ? int64_t(double(height) * ey) + 3 : height + 3;
    // Wide arithmetic: positions come from the game and may lie far outside the screen.
    int64_t left = x, top = y, right = int64_t(x) + across, bottom = area.bottom;
    if (vertical)
        left -= a;
    else
        top -= a, right = area.right, bottom = int64_t(y) + across;
    if (left >= area.right) return false;
    const int feeds = FontLineFeedCount(text, length);
    if (feeds > 0) {
        const int lineHeight = int(height) - int(font->metrics.heightAdjust);
        const double pitch =
            (font->lineSpaceSet ? font->lineSpace : lineHeight) * (scaled ? (vertical ? ex : ey) : 1.0);
        const double span = std::clamp(feeds * pitch, -double(1 << 30), double(1 << 30));
        const int64_t more = int64_t(std::ceil(std::fabs(span)));
        if (vertical && span > 0) left -= more;
        if (vertical && span < 0) right += more;
        if (!vertical && span > 0) bottom += more;
        if (!vertical && span < 0) top -= more;
    }
    auto inside = [](int64_t v, int32_t low, int32_t high) { return int32_t(std::clamp<int64_t>(v, low, high)); };
    MX_RECT reach{inside(left, area.left, area.right), inside(top, area.top, area.bottom),
                  inside(right, area.left, area.right), inside(bottom, area.top, area.bottom)};
    RectClip(&reach, &area);
    *out = reach;
    return true;
}

}  // namespace

bool FontSoftPixel(uint32_t type, uint8_t value, uint32_t color, uint32_t edgeColor, int colorType, uint32_t* pixel) {
    if (!value) return false;
    const int alphaShift = colorType == 0 ? 16 : 24;
    const uint32_t colorMask = colorType == 0 ? 0xFFFFu : 0xFFFFFFu;
    if (type == MX_FONTTYPE_NORMAL) {
        *pixel = color;
        return true;
    }
    if (type == MX_FONTTYPE_EDGE) {
        *pixel = value == 1 ? color : edgeColor;
        return true;
    }
    if (!(type & 1u)) {
        // Sixteen steps a level: the fullest of the 15 levels is 240, not opaque.
        const uint32_t alpha = 16u * (value > 15 ? 15u : uint32_t(value));
        *pixel = (color & colorMask) | (alpha << alphaShift);
        return true;
    }
    const int b = value & 15, e = value >> 4;
    if (b == 15) {
        *pixel = (color & colorMask) | (255u << alphaShift);
        return true;
    }
    if (b == 0) {
        *pixel = (edgeColor & colorMask) | (uint32_t(16 * e) << alphaShift);
        return true;
    }
    const int a = 16 * b + (15 - b) * e;
    const int f = (b * 4096) / a;
    int tr, tg, tb, er, eg, eb;
    FontColorSplit(color, colorType, &tr, &tg, &tb);
    FontColorSplit(edgeColor, colorType, &er, &eg, &eb);
    auto mix = [f](int edge, int text) { return edge + FontFloorDiv((text - edge) * f, 256); };
    *pixel = FontColorPack(mix(er, tr), mix(eg, tg), mix(eb, tb), colorType) | (uint32_t(a) << alphaShift);
    return true;
}

int FontCacheStringDraw(int draw, int x, int y, float xf, float yf, int integerPosition, int scaled, double ex,
                        double ey, int rotated, double cx, double cy, double angle, const char16_t* text, int length,
                        uint32_t color, uint32_t edgeColor, int vertical, MEMIMG* destination, const MX_RECT* clip,
                        FONT_HANDLE* font, int* sizeOut) {
    // Set while glyphs are drawn, cleared on every return.
    struct TextDrawing {
        TextDrawing() { TextDrawingFlag = 1; }
        ~TextDrawing() { TextDrawingFlag = 0; }
    } const textDrawing;
    if (sizeOut) sizeOut[0] = sizeOut[1] = 0;
    const bool software = destination || !font->cache.textureFlag;
    // Glyph textures are drawn only by a hardware back end.
    if (draw && !software && !Gfx_DeviceExists()) return -1;
    if (software) {
        if (draw && (rotated || (scaled && (ex != 1.0 || ey != 1.0)))) return -1;
        if (draw) integerPosition = 1;
        if (draw) ex = ey = 1.0;
    }
    if (!text || !text[0]) return 0;
    if (length < 0) length = WideStrLen(text);
    uint32_t* codes = g_fontDrawCodes;
    uint32_t* seconds = g_fontDrawSeconds;
    uint32_t* block = nullptr;
    if (length >= 1025) {
        // Two arrays of one entry per unit; a size the allocator cannot take fails like a refusal.
        const uint64_t bytes = uint64_t(length) * 2u * sizeof(uint32_t);
        if (bytes > UINT32_MAX) return -1;
        block = static_cast<uint32_t*>(MX_ALLOC(uint32_t(bytes)));
        if (!block) return -1;
        codes = block;
        seconds = block + length;
    }
    int count = 0;
    if (FontCacheStringAdd(font, text, length, codes, seconds, &count) < 0) {
        MX_FREE(block);
        return -1;
    }
    const int colorType = destination ? destination->store->colorType : 1;
    color = FontColorBright(color, colorType);
    edgeColor = FontColorBright(edgeColor, colorType);

    const int adjust = font->metrics.heightAdjust / 2;
    double px = integerPosition ? double(x) : double(xf);
    double py = integerPosition ? double(y) : double(yf);
    if (vertical)
        px -= adjust * ey;
    else
        py -= adjust * ey;
    const double s = vertical ? ey : ex;
    const int lineHeight = int(font->metrics.height) - int(font->metrics.heightAdjust);
    const double pitch = (font->lineSpaceSet ? font->lineSpace : lineHeight) * (vertical ? ex : ey);
    const bool kerning = font->kerning && font->metrics.kerningCount > 0;
    double pen = 0, line = 0, maxPen = 0;
    const MX_RECT everything{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
    const MX_RECT& area = clip ? *clip : everything;
    FontPixelTable table;
    if (draw && destination) FontPixelTableBuild(&table, font->type, color, edgeColor, colorType);
    const DRAW_SETTINGS& settings = DrawSettingsGet();
    const int savedBright[3] = {settings.brightR, settings.brightG, settings.brightB};
    FontTextureRun run{};
    if (draw && !software) {
        // Turned like every other turned draw: the float sine and cosine of the float angle.
        float sine = 0.0f, cosine = 1.0f;
        SinCosFloat(float(angle + (vertical ? 1.5707963267948966 : 0.0)), &sine, &cosine);
        run = FontTextureRun{font,         px,       py,
                             ex,           ey,       scaled && (ex != 1.0 || ey != 1.0),
                             rotated != 0, vertical, integerPosition != 0,
                             cx,           cy,       sine,
                             cosine,       color,    edgeColor};
        // White glyphs take the text colour from the draw colour.
        if (font->cache.derivedGraph < 0) FontDrawColorSet(color);
    }
    // In software drawing too: the user glyph images (the built-in fallback font's white glyphs
    // among them) are graphs tinted by the draw colour.
    const bool softTint = draw && software && (font->type & 1u) == 0;
    if (softTint) {
        int r, g, b;
        FontColorSplit8(color, colorType, &r, &g, &b);
        DrawBrightnessSet(r, g, b);
    }
    // Glyphs are drawn whole, never through a blend graph the game has selected: it is off
    // while the string is drawn and set again as it was afterwards.
    struct BlendGraphOff {
        HANDLE_ID handle = -1;
        int type = 0, param = 0, range = 0;
        ~BlendGraphOff() {
            if (handle >= 1) BlendGraphParamSet(handle, type, param, range);
        }
    } blendGraphOff;
    if (draw && settings.blendGraph >= 1) {
        blendGraphOff = {settings.blendGraph, settings.blendGraphType, settings.blendGraphParam,
                         settings.blendBorderRange};
        BlendGraphWipeSet(-1, 0, 0);
    }
    for (int i = 0; i < count; ++i) {
        const uint32_t code = codes[i];
        FONT_GLYPH* glyph = nullptr;
        if (draw || code != 10) glyph = FontGlyphGet(font, code, seconds[i], nullptr, nullptr, nullptr, 1);
        if (draw && glyph && glyph->userImage && !FontIsBlank(code)) {
            // User glyph images are graphs, drawn through the graphics front end.
            if (vertical) {
                const float right = float(int(px) + int(font->metrics.height) - glyph->yOffset - int(line));
                const float top = float(int(py) + int(pen) + glyph->xOffset);
                GraphModifyDrawF(right, top, right, top + glyph->width, right - glyph->height, top + glyph->width,
                                 right - glyph->height, top, glyph->index, 1);
            } else {
                GraphDraw(FontGlyphCorner(px, pen, glyph->xOffset), FontGlyphCorner(py, line, glyph->yOffset),
                          glyph->index, 1);
            }
        } else if (draw && glyph && !FontIsBlank(code) && (glyph->width || glyph->height) && !software) {
            FontTextureGlyphDraw(run, *glyph, pen, line);
        } else if (draw && glyph && !FontIsBlank(code) && (glyph->width || glyph->height) && destination) {
            // Wide arithmetic: a game's position may lie far outside the screen; only glyphs
            // that meet the clip are drawn, and their corners fit an int.
            const int64_t height = int64_t(font->metrics.height), w = glyph->width, h = glyph->height;
            const int64_t left = vertical ? int64_t(px) + height - glyph->yOffset - int64_t(line)
                                          : int64_t(px) + int64_t(pen) + glyph->xOffset;
            const int64_t top =
                vertical ? int64_t(py) + int64_t(pen) + glyph->xOffset : int64_t(py) + int64_t(line) + glyph->yOffset;
            const int64_t x0 = vertical ? left - h : left, x1 = vertical ? left : left + w;
            const int64_t y1 = top + (vertical ? w : h);
            if (x0 < area.right && x1 > area.left && top < area.bottom && y1 > area.top)
                FontSoftGlyphDraw(font, *glyph, int(left), int(top), vertical, table, destination, area);
        }
        if (code == 10) {
            pen = 0;
            line += pitch;
        } else {
            pen += ((glyph ? glyph->advance : 0) + font->spacing) * s;
            if (kerning && i + 1 < count) {
                const uint32_t next = codes[i + 1];
                const FONT_KERNING_PAIR* pairs = nullptr;
                uint32_t pairCount = 0;
                if (glyph) {
                    pairs = glyph->kerning;
                    pairCount = glyph->kerningCount;
                } else {
                    for (uint32_t k = 0; k < font->metrics.kerningCount; ++k) {
                        if (font->kerning[k].first != code) continue;
                        pairs = &font->kerning[k];
                        while (k + pairCount < font->metrics.kerningCount && font->kerning[k + pairCount].first == code)
                            ++pairCount;
                        break;
                    }
                }
                for (uint32_t k = 0; k < pairCount; ++k)
                    if (pairs[k].second == next) {
                        pen += pairs[k].amount * s;
                        break;
                    }
            }
        }
        // Damaged font data can give advances and kerning that add up past the int positions:
        // the pen stays within half their range, as the clip of everything does.
        pen = std::clamp(pen, double(INT32_MIN / 2), double(INT32_MAX / 2));
        line = std::clamp(line, double(INT32_MIN / 2), double(INT32_MAX / 2));
        maxPen = std::max(maxPen, pen);
    }
    if (draw && (!software || softTint)) DrawBrightnessSet(savedBright[0], savedBright[1], savedBright[2]);
    if (sizeOut) {
        const int block = int(lineHeight * (vertical ? ex : ey) + line);
        sizeOut[0] = vertical ? block : int(maxPen);
        sizeOut[1] = vertical ? int(maxPen) : block;
    }
    MX_FREE(block);
    return int(maxPen);
}

int FontStringWorkImageDraw(FONT_HANDLE* font, const char16_t* text, int length, uint32_t color, uint32_t edgeColor,
                            int vertical, MEMIMG** workImage, int* size, MX_RECT* rect, MX_RECT* savedArea,
                            uint8_t* savedBright) {
    GRAPHICS_STATE& g = GraphicsStateGet();
    FontCacheStringDraw(0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, length, color, edgeColor, vertical, nullptr,
                        nullptr, font, size);
    const bool alpha = (font->type & 2u) != 0;
    MEMIMG* work = alpha ? &g.fontWorkAlpha : &g.fontWork;
    if (!MemImgIsValid(work) || !g.drawTarget) return -1;
    *workImage = work;
    const DRAW_SETTINGS& d = DrawSettingsGet();
    *savedArea = d.drawArea;
    savedBright[0] = d.brightR;
    savedBright[1] = d.brightG;
    savedBright[2] = d.brightB;
    const MX_RECT screen = FontScreenRect();
    MX_RECT area{0, 0, size[0], size[1]};
    RectClip(&area, &screen);
    DrawAreaSetDirect(area);
    *rect = area;
    const uint32_t transparent = FontWorkTransparent(work, alpha, color, edgeColor);
    work->store->transparentColor = transparent;
    MX_RECT clear{0, 0, size[0] + 4, size[1] + 4};
    RectClip(&clear, &screen);
    MemImgClear(work, &clear, transparent);
    const int startX = vertical ? size[0] - int(font->metrics.height) : 0;
    FontCacheStringDraw(1, startX, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text, length, color, edgeColor, vertical, work,
                        &area, font, nullptr);
    DrawBrightnessSet(255, 255, 255);
    return 0;
}

int FontDrawStringW(int x, int y, const char16_t* text, int length, uint32_t color, HANDLE_ID handle,
                    uint32_t edgeColor, int vertical) {
    int result;
    FONT_HANDLE* font = FontDrawEnter(text, length, handle, &result);
    if (!font) return result;
    MX_RECT reach;
    if (!FontDrawReach(font, text, length, x, y, 1.0, 1.0, false, vertical, &reach)) return 0;
    {
        const MaskDrawScope mask(reach);
        // One subtraction bracket for the whole string, within the mask's.
        const SubBlendEmulateScope emulate(reach, font->cache.textureFlag != 0);
        if (!font->cache.textureFlag) {
            FontStringSoftDraw(font, x, y, text, length, color, edgeColor, vertical);
        } else if (FontCacheTextureRefresh(font, 0) == 0) {
            FontCacheStringDraw(1, x, y, float(x), float(y), 1, 0, 1.0, 1.0, 0, 0, 0, 0, text, length, color, edgeColor,
                                vertical, nullptr, nullptr, font, nullptr);
        }
    }
    return 0;
}

int FontDrawString(int x, int y, const char* text, uint32_t color, HANDLE_ID handle, uint32_t edgeColor, int vertical) {
    const int codePage = FontNarrowCodePage(handle);
    if (codePage < 0) return -1;
    FontWideText wide(text, -1, codePage);
    if (!wide.ok()) return -1;
    return FontDrawStringW(x, y, wide.text(), wide.length(), color, handle, edgeColor, vertical);
}

int DefaultFontDrawString(int x, int y, const char* text, uint32_t color, uint32_t edgeColor) {
    return FontDrawString(x, y, text, color, kFontDefaultHandle, edgeColor, 0);
}

int DefaultFontDrawFormat(int x, int y, uint32_t color, const char* format, ...) {
    const int codePage = FontNarrowCodePage(kFontDefaultHandle);
    if (codePage < 0) return -1;
    char buffer[2048 * 4];
    va_list args;
    va_start(args, format);
    CpVsnprintf(codePage, 0, codePage, DefaultWideCodePage(), buffer, int(sizeof buffer) / CpUnitSize(codePage), format,
                args);
    va_end(args);
    return FontDrawString(x, y, buffer, color, kFontDefaultHandle, 0, 0);
}

namespace {

// Both scaled forms: at the float position (x, y), or at the integer one (ix, iy) when `integer`.
int FontDrawStringScaledAt(int ix, int iy, float x, float y, bool integer, double ex, double ey, const char16_t* text,
                           int length, uint32_t color, HANDLE_ID handle, uint32_t edgeColor, int vertical) {
    int result;
    FONT_HANDLE* font = FontDrawEnter(text, length, handle, &result);
    if (!font) return result;
    MX_RECT reach;
    if (!FontDrawReach(font, text, length, ix, iy, ex, ey, true, vertical, &reach)) return 0;
    {
        const MaskDrawScope mask(reach);
        // One subtraction bracket for the whole string, within the mask's.
        const SubBlendEmulateScope emulate(reach, font->cache.textureFlag != 0);
        if (!font->cache.textureFlag)
            FontStringScaledSoftDraw(font, x, y, ex, ey, text, length, color, edgeColor, vertical);
        else if (FontCacheTextureRefresh(font, 0) == 0)
            FontCacheStringDraw(1, ix, iy, x, y, integer ? 1 : 0, 1, ex, ey, 0, 0, 0, 0, text, length, color, edgeColor,
                                vertical, nullptr, nullptr, font, nullptr);
    }
    return 0;
}

}  // namespace

int FontDrawStringScaledW(float x, float y, double ex, double ey, const char16_t* text, int length, uint32_t color,
                          HANDLE_ID handle, uint32_t edgeColor, int vertical) {
    return FontDrawStringScaledAt(int(x), int(y), x, y, false, ex, ey, text, length, color, handle, edgeColor,
                                  vertical);
}

int FontDrawStringScaledIntW(int x, int y, double ex, double ey, const char16_t* text, int length, uint32_t color,
                             HANDLE_ID handle, uint32_t edgeColor, int vertical) {
    return FontDrawStringScaledAt(x, y, float(x), float(y), true, ex, ey, text, length, color, handle, edgeColor,
                                  vertical);
}

int FontDrawStringScaled(float x, float y, double ex, double ey, const char* text, uint32_t color, HANDLE_ID handle,
                         uint32_t edgeColor, int vertical) {
    const int codePage = FontNarrowCodePage(handle);
    if (codePage < 0) return -1;
    FontWideText wide(text, -1, codePage);
    if (!wide.ok()) return -1;
    return FontDrawStringScaledW(x, y, ex, ey, wide.text(), wide.length(), color, handle, edgeColor, vertical);
}

int FontDrawStringRotatedW(int x, int y, double ex, double ey, double cx, double cy, double angle, uint32_t color,
                           HANDLE_ID handle, uint32_t edgeColor, int vertical, const char16_t* text, int length) {
    int result;
    FONT_HANDLE* font = FontDrawEnter(text, length, handle, &result);
    if (!font) return result;
    // A rotated draw can reach anywhere in the draw area.
    const MX_RECT reach = DrawSettingsGet().drawArea;
    {
        const MaskDrawScope mask(reach);
        // One subtraction bracket for the whole string, within the mask's.
        const SubBlendEmulateScope emulate(reach, font->cache.textureFlag != 0);
        if (!font->cache.textureFlag)
            FontStringRotatedSoftDraw(font, x, y, ex, ey, cx, cy, angle, text, length, color, edgeColor, vertical);
        else if (FontCacheTextureRefresh(font, 0) == 0)
            FontCacheStringDraw(1, x, y, float(x), float(y), 1, 1, ex, ey, 1, cx, cy, angle, text, length, color,
                                edgeColor, vertical, nullptr, nullptr, font, nullptr);
    }
    return 0;
}

int FontDrawStringRotated(int x, int y, double ex, double ey, double cx, double cy, double angle, uint32_t color,
                          HANDLE_ID handle, uint32_t edgeColor, int vertical, const char* text) {
    const int codePage = FontNarrowCodePage(handle);
    if (codePage < 0) return -1;
    FontWideText wide(text, -1, codePage);
    if (!wide.ok()) return -1;
    return FontDrawStringRotatedW(x, y, ex, ey, cx, cy, angle, color, handle, edgeColor, vertical, wide.text(),
                                  wide.length());
}

int FontStringWidthW(const char16_t* text, int length, int limit, HANDLE_ID handle, int vertical) {
    return FontStringWidthScaledW(1.0, text, length, limit, handle, vertical);
}

int FontStringWidthScaledW(double ex, const char16_t* text, int length, int limit, HANDLE_ID handle, int vertical) {
    FONT_HANDLE* font = FontHandleRecordGet(handle);
    if (!font) return -1;
    if (!text) return 0;
    if (length == 0) {
        length = WideStrLen(text);
        if (limit >= 0 && length > limit) length = limit;
    }
    if (length == 0) return 0;
    // Measuring needs no cache texture, so a software font measures at any scale.
    return FontCacheStringDraw(0, 0, 0, 0, 0, 1, 1, ex, 1.0, 0, 0, 0, 0, text, length, 0, 0, vertical, nullptr, nullptr,
                               font, nullptr);
}

int FontStringWidth(const char* text, int count, HANDLE_ID handle, int vertical) {
    const int codePage = FontNarrowCodePage(handle);
    if (codePage < 0) return -1;
    if (!text) return 0;
    FontWideText wide(text, count, codePage);
    if (!wide.ok()) return -1;
    if (wide.length() == 0) return 0;
    return FontStringWidthW(wide.text(), wide.length(), -1, handle, vertical);
}

int DefaultFontStringWidth(const char* text, int count, int vertical) {
    return FontStringWidth(text, count, kFontDefaultHandle, vertical);
}

}  // namespace MxLib

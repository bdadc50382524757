/*
 * Keeps a per-font cache of rendered glyphs, one glyph to a square cell of a fixed grid. With a
 * hardware back end the grid is a 32- or 16-bit image copied into a texture; otherwise it is a
 * memory block of 1 or 8 bits a pixel, one column of cells. FontCacheSetup sizes the cell and
 * grid, and FontCacheClear lays the slots over it. FontGlyphGet and FontCacheStringAdd look codes
 * up and send misses through FontCacheCharAdd, which renders each glyph from font data or the
 * platform into FontGlyphToCache and then uploads the changed rectangle. Slots are reused
 * round-robin from nextSlot, and reusing one unregisters the glyph it held.
 */
#include "mxlib/font/glyph_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/code_page.h"
#include "mxlib/font/font_data.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/platform_font.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_query.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/image/base_image.h"

namespace MxLib {

namespace {

// Edge patterns of radius 2 to 4: the run of each row, centred.
constexpr int kFontEdgeRows2[5] = {3, 5, 5, 5, 3};
// Each table has 2r+1 rows; a run of 5 covers x offsets -2 to 2 around the centre in
// FontEdgePatternWalk.
constexpr int kFontEdgeRows3[7] = {1, 5, 5, 7, 5, 5, 1};
constexpr int kFontEdgeRows4[9] = {5, 7, 9, 9, 9, 9, 9, 7, 5};

// The string buffers of the cache-filling pass, for strings below 1025 characters.
uint32_t g_fontAddCodes[1024];
// These are file-level arrays, so every FontCacheStringAdd call that takes the short path shares
// them.
uint32_t g_fontAddSeconds[1024];
uint32_t g_fontNewCodes[1024];
uint32_t g_fontNewSeconds[1024];

// A font-data image's cell beyond any real font's is damage. A system font is sized as asked,
// up to the side of the largest cache texture, which keeps its cell fields and sizes in range.
constexpr int kFontDataCellLimit = 1024;
// 8192 is also the cap on each side of the texture grid in FontTextureGridSize.
constexpr int kFontCellLimit = 8192;

// Bit 0 is set in every edge type (1, 3, 19, 35, 51) and bit 1 in every anti-aliased type (2, 3,
// 18, 19, 34, 35, 50, 51).
bool FontTypeHasEdge(uint32_t type) {
    return (type & 1u) != 0;
}
bool FontTypeAntialiased(uint32_t type) {
    return (type & 2u) != 0;
}

// Calls visit(dx, dy) for every offset of the edge pattern of radius r (radius 1: the four
// neighbours, in a texture cache the eight).
template <typename Visit>
void FontEdgePatternWalk(const FONT_HANDLE* font, int r, Visit visit, bool texture = false) {
    // A radius of zero or below visits nothing, so a font with no edge gets no outline.
    if (r <= 0) return;
    if (r == 1) {
        visit(-1, 0);
        visit(1, 0);
        visit(0, -1);
        visit(0, 1);
        // The texture cache also stamps the four diagonals, which makes its radius-1 outline a
        // full 3 x 3 square.
        if (texture) {
            visit(-1, -1);
            visit(1, -1);
            visit(-1, 1);
            visit(1, 1);
        }
        return;
    }
    if (r <= 4) {
        // Row y lies at dy = y - r. For example, at r = 3 row 3 has a run of 7, so x goes from -3
        // to 3.
        const int* rows = r == 2 ? kFontEdgeRows2 : r == 3 ? kFontEdgeRows3 : kFontEdgeRows4;
        for (int y = 0; y < 2 * r + 1; ++y) {
            const int half = rows[y] / 2;
            for (int x = -half; x <= half; ++x) visit(x, y - r);
        }
        return;
    }
    // Above radius 4 the edge brush is used: brush pixel (x, y) maps to offset (x - r, y - r), so
    // the brush centre is at (r, r). With no brush pixels nothing is visited.
    const BASEIMAGE& brush = font->edgeBrush;
    if (!brush.pixels) return;
    for (int y = 0; y < brush.height; ++y) {
        const auto* row = static_cast<const uint8_t*>(brush.pixels) + size_t(y) * size_t(brush.pitch);
        for (int x = 0; x < brush.width; ++x)
            if (row[x]) visit(x - r, y - r);
    }
}

// Undoes FontSlotRegister. A direct-table glyph is cleared through its back pointer; a wide glyph
// is removed from the list and the later entries are shifted down, which keeps the list oldest
// first.
void FontSlotUnregister(FONT_CACHE& cache, FONT_GLYPH* slot) {
    if (!slot->valid) return;
    if (slot->lookup) {
        *slot->lookup = FONT_CODE_ENTRY{};
        slot->lookup = nullptr;
    } else {
        for (int i = 0; i < cache.wideCount; ++i) {
            if (cache.wideList[i] != slot) continue;
            std::memmove(&cache.wideList[i], &cache.wideList[i + 1],
                         sizeof(FONT_GLYPH*) * size_t(cache.wideCount - i - 1));
            --cache.wideCount;
            break;
        }
    }
    slot->valid = 0;
}

void FontSlotRegister(FONT_CACHE& cache, FONT_GLYPH* slot) {
    if (slot->code > 0xFFFF || slot->secondCode) {
        // When the wide list is full, its oldest entry at index 0 is marked invalid and dropped to
        // make room.
        if (cache.wideCount >= kFontCacheWideMax) {
            cache.wideList[0]->valid = 0;
            std::memmove(&cache.wideList[0], &cache.wideList[1], sizeof(FONT_GLYPH*) * size_t(kFontCacheWideMax - 1));
            --cache.wideCount;
        }
        cache.wideList[cache.wideCount++] = slot;
        slot->lookup = nullptr;
    } else {
        // The back pointer to the table entry lets FontSlotUnregister clear it without a search.
        FONT_CODE_ENTRY& entry = cache.codeTable[slot->code];
        entry.valid = 1;
        entry.slot = slot;
        slot->lookup = &entry;
    }
    slot->valid = 1;
    // Cache slots are never user images, so reusing a slot resets the flag.
    slot->userImage = 0;
}

// This is a linear search of the wide list; both the code and the variation code must match.
FONT_GLYPH* FontWideFind(FONT_CACHE& cache, uint32_t code, uint32_t second) {
    for (int i = 0; i < cache.wideCount; ++i)
        if (cache.wideList[i]->code == code && cache.wideList[i]->secondCode == second) return cache.wideList[i];
    return nullptr;
}

// User images take precedence: FontGlyphGet and FontCacheStringAdd look here before the cache.
FONT_GLYPH* FontUserImageFind(FONT_HANDLE* font, uint32_t code, uint32_t second) {
    for (int i = 0; i < font->userImageCount; ++i)
        if (font->userImages[i].code == code && font->userImages[i].secondCode == second) return &font->userImages[i];
    return nullptr;
}

// Brings a raster to a level image of width x height in the work buffer. Returns the level
// maximum (1 for two-level images, 16 for 17 levels; with `fine`, for a 32-bit texture cache,
// 64 or 255 where the raster has them), or -1 for a form this cache cannot take.
int FontRasterToLevels(const FONT_HANDLE* font, int form, const uint8_t* raster, int rasterWidth, int rasterHeight,
                       int pitch, int shift, int w, int width, int height, uint8_t* levels, bool fine) {
    const FONT_SYSTEM& s = FontSystemGet();
    // Pixels that no raster row or column reaches stay at level 0.
    std::memset(levels, 0, size_t(width) * size_t(height));
    // Raster row r of the image lies at level-image row (r + shift) / w.
    auto rasterRow = [&](int r) -> const uint8_t* {
        // Rows outside the raster return null and are skipped, which is how the shift's empty
        // bands at the top and bottom stay zero.
        return (r < 0 || r >= rasterHeight) ? nullptr : raster + size_t(r) * size_t(pitch);
    };
    switch (form) {
        case kRasterMono:
        case kRasterByteSet:
            for (int y = 0; y < height; ++y) {
                const uint8_t* row = rasterRow(y);
                if (!row) continue;
                for (int x = 0; x < width && x < rasterWidth; ++x) {
                    // Mono rasters are read most significant bit first; for example, x = 10 reads
                    // byte 1, bit 5.
                    const bool set = form == kRasterMono ? (row[x >> 3] >> (7 - (x & 7))) & 1 : row[x] != 0;
                    levels[y * width + x] = set ? 1 : 0;
                }
            }
            return 1;
        case kRasterMono4x:
        case kRasterMono8x:
        case kRasterMono16x: {
            const int rowBytes = (rasterWidth + 7) / 8;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    int count = 0;
                    // Each level pixel sums a block of w by w raster bits. At w = 4 the block is a
                    // nibble, the high nibble for even x; at w = 8 it is one byte and at w = 16
                    // two bytes.
                    for (int k = 0; k < w; ++k) {
                        const uint8_t* row = rasterRow(y * w + k - shift);
                        if (!row) continue;
                        if (w == 4) {
                            const int byte = x >> 1;
                            if (byte < rowBytes) count += s.bitCount[(x & 1) ? (row[byte] & 0x0F) : (row[byte] >> 4)];
                        } else {
                            const int bytes = w / 8;
                            for (int b = 0; b < bytes; ++b) {
                                const int byte = x * bytes + b;
                                if (byte < rowBytes) count += s.bitCount[row[byte]];
                            }
                        }
                    }
                    // The block holds at most 16, 64 or 256 set bits. The fine form gives 0-64 for
                    // 4x (count times 4), 0-64 for 8x and 0-255 for 16x; the coarse form brings
                    // all three to 0-16.
                    if (fine)
                        levels[y * width + x] = uint8_t(w == 4 ? count * 4 : std::min(count, 255));
                    else
                        levels[y * width + x] = uint8_t(w == 4 ? count : w == 8 ? count / 4 : count / 16);
                }
            }
            return fine ? (w == 16 ? 255 : 64) : 16;
        }
        case kRasterNibble16:
            for (int y = 0; y < height; ++y) {
                const uint8_t* row = rasterRow(y);
                if (!row) continue;
                for (int x = 0; x < width && x < rasterWidth; ++x) {
                    const int nibble = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
                    // The tables spread 16 nibble values over 17 or 65 levels; for example, nibble
                    // 15 becomes 16 or 64.
                    levels[y * width + x] = fine ? s.levels16To65[nibble] : s.levels16To17[nibble];
                }
            }
            return fine ? 64 : 16;
        case kRasterLevels17:
        case kRasterLevels65:
        case kRasterLevels256:
            for (int y = 0; y < height; ++y) {
                const uint8_t* row = rasterRow(y);
                if (!row) continue;
                for (int x = 0; x < width && x < rasterWidth; ++x) {
                    const uint8_t v = row[x];
                    if (fine)
                        levels[y * width + x] = uint8_t(std::min<int>(v, form == kRasterLevels17   ? 16
                                                                         : form == kRasterLevels65 ? 64
                                                                                                   : 255));
                    else
                        levels[y * width + x] = form == kRasterLevels17   ? uint8_t(std::min<int>(v, 16))
                                                : form == kRasterLevels65 ? uint8_t(std::min<int>(v, 64) / 4)
                                                                          : s.levels256To17[v];
                }
            }
            // The returned maximum tells FontLevelAlpha and the memory-cache writer how to read
            // the levels just written.
            return !fine || form == kRasterLevels17 ? 16 : form == kRasterLevels65 ? 64 : 255;
        // An unknown raster form fails the glyph in FontGlyphToCache.
        default: return -1;
    }
}

// The alpha of a level of a texture cache whose maximum level is `maximum`.
uint32_t FontLevelAlpha(int level, int maximum) {
    // This maps the top level of each maximum to 255. At maximum 16, level 1 gives 15 and level 16
    // gives 255; at maximum 64, level 1 gives 3 and level 64 gives 255.
    if (level <= 0) return 0;
    if (maximum == 1) return 255;
    if (maximum == 16) return uint32_t(16 * level - 1);
    if (maximum == 64) return uint32_t(4 * level - 1);
    return uint32_t(std::min(level, 255));
}

// Writes a texel of the cache image, given as 0xAARRGGBB, in the image's own form: 32-bit ARGB,
// or for the 16-bit cache of fonts without grey levels 1-5-5-5 with its one key-alpha bit set
// from an alpha of 128 up.
void FontCacheTexelSet(FONT_CACHE& cache, int x, int y, uint32_t argb) {
    uint8_t* row = static_cast<uint8_t*>(cache.image.pixels) + size_t(y) * size_t(cache.image.pitch);
    if (cache.imageBits == 16) {
        // Each channel keeps its top 5 bits and alpha keeps only its top bit; for example,
        // 0x00FFFFFF becomes 0x7FFF and 0x80FFFFFF becomes 0xFFFF.
        const uint16_t texel = uint16_t((argb >> 31) << 15 | ((argb >> 19) & 0x1F) << 10 | ((argb >> 11) & 0x1F) << 5 |
                                        ((argb >> 3) & 0x1F));
        std::memcpy(row + size_t(x) * 2, &texel, 2);
    } else {
        std::memcpy(row + size_t(x) * 4, &argb, 4);
    }
}

// The grid of a texture cache: it grows from 8 x 8, doubling the height while it is below the
// width, else the width, until it holds the requested count (or, with none, covers 85% of the
// screen with at least 10 cells), within the device's texture size. The cell count, 0 when no
// cell fits.
int FontTextureGridSize(int cell, int request, bool edge, int* gridWidth, int* gridHeight) {
    const GRAPHICS_STATE& g = GraphicsStateGet();
    int screenWidth = 0, screenHeight = 0;
    MainScreenSizeGet(&screenWidth, &screenHeight);
    const int64_t areaLimit = int64_t(screenWidth) * screenHeight * 85 / 100;
    // When the device reports no texture size, 8192 is assumed.
    const int largest = g.maxTextureSize > 0 ? g.maxTextureSize : 8192;
    // An edge font's image is twice the grid width (body and outline halves), so its grid may use
    // only half the width.
    const int widthLimit = std::min(edge ? largest / 2 : largest, 8192), heightLimit = std::min(largest, 8192);
    int w = 8, h = 8;
    int64_t n = int64_t(w / cell) * (h / cell);
    while (n < kFontCacheSlotMax) {
        // For example, with cell 32 and a request of 100, the sides double in turn to 512 x 256,
        // where 16 x 8 = 128 cells first reach the request.
        if (request > 0 ? n >= request : int64_t(w) * h >= areaLimit && n >= 10) break;
        if (w < widthLimit) {
            if (h < heightLimit && h < w)
                h *= 2;
            else
                w *= 2;
        } else if (h < heightLimit) {
            h *= 2;
        } else {
            // When both sides are at their limits the loop stops, even if the request is not met.
            break;
        }
        n = int64_t(w / cell) * (h / cell);
    }
    *gridWidth = w;
    *gridHeight = h;
    // The loop can end past the slot maximum, so the count is capped here.
    return int(std::min<int64_t>(n, kFontCacheSlotMax));
}

// FontCacheTextureSetup's result when the image itself could not be had: the font fails,
// where a texture the device refuses only leaves the cache in memory.
constexpr int kCacheImageMissing = -2;

// The texture case of the cache: the grid, the image of white at alpha 0 and the texture.
int FontCacheTextureSetup(const FONT_CREATE_PARAMS* params, FONT_HANDLE* font, int cell, int asyncThread) {
    FONT_CACHE& cache = font->cache;
    const bool edge = FontTypeHasEdge(font->type);
    int width = 0, height = 0;
    // Without params the request is 0, which selects the screen-area rule.
    const int chars = FontTextureGridSize(cell, params ? params->cacheCharCount : 0, edge, &width, &height);
    if (chars <= 0) return -1;
    cache.maxChars = chars;
    cache.cacheWidth = width;
    cache.cacheHeight = height;
    // rows is the number of cells in a column; FontCacheClear uses it to lay the slots out column
    // by column.
    cache.rows = height / cell;
    // The texture format of the font's kind: 32-bit alpha levels for anti-aliased fonts, 16 bits
    // with a one-bit key alpha for the others.
    const bool antialiased = FontTypeAntialiased(font->type);
    cache.imageBits = antialiased ? 32 : 16;
    const COLOR_FORMAT* format = TextureColorFormatFind(antialiased ? 1 : 0, antialiased ? 0 : 1,
                                                        cache.imageBits == 32 ? 1 : 0, 0);
    // An edge font's image is twice as wide: the body grid on the left, the outline grid on the
    // right.
    if (BaseImageCreate(width * (edge ? 2 : 1), height, format, &cache.image) < 0) {
        LogPutUtf16(u"文字キャッシュ基本イメージ用のメモリの確保に失敗しました\n");
        return kCacheImageMissing;
    }
    // Every texel starts as white at alpha 0, so unused parts of the texture draw nothing.
    for (int y = 0; y < cache.image.height; ++y)
        for (int x = 0; x < cache.image.width; ++x) FontCacheTexelSet(cache, x, y, 0x00FFFFFFu);
    cache.textureFlag = 1;
    // Setting the lost flag makes FontCacheTextureRefresh, which returns early when the flag is
    // clear, create the texture now.
    cache.textureLost = 1;
    return FontCacheTextureRefresh(font, asyncThread);
}

// A glyph's levels into its cell of the texture image: white, the level in the alpha; for edge
// fonts the body in the left half and the outline at the same place in the right half. False,
// with the cell untouched, when the outline's buffer cannot be had.
bool FontGlyphTextureWrite(FONT_HANDLE* font, const FONT_GLYPH& slot, const uint8_t* levels, int width, int height,
                           int maximum) {
    FONT_CACHE& cache = font->cache;
    const bool edge = FontTypeHasEdge(font->type);
    const int e = edge ? int(font->edgeSize) : 0;
    // half is the x offset of the outline grid, which mirrors the body grid in the image's right
    // half.
    const int cell = font->metrics.cellSize, half = cache.cacheWidth;
    const int cx = slot.column * cell, cy = slot.row * cell;
    // Cells of edge fonts are cleared to zero in both halves; the others are cleared to white at
    // alpha 0.
    const uint32_t empty = edge ? 0u : 0x00FFFFFFu;
    // The outline's level over the box grown by the edge on every side.
    const int bw = width + 2 * e, bh = height + 2 * e;
    std::vector<int> outline;
    // The outline buffer is sized before any texel is cleared; this is what leaves the cell
    // untouched on failure.
    if (edge && !TryResize(outline, size_t(bw) * size_t(bh))) return false;
    for (int y = cy; y < cy + cell; ++y)
        for (int x = cx; x < cx + cell; ++x) {
            FontCacheTexelSet(cache, x, y, empty);
            if (edge) FontCacheTexelSet(cache, x + half, y, empty);
        }
    // The glyph sits one pixel in from the cell's corner; FontGlyphToCache caps the box at cell -
    // 1 so it still fits inside the cell.
    const int ox = cx + 1, oy = cy + 1;
    if (!edge) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                FontCacheTexelSet(cache, ox + x, oy + y,
                                  FontLevelAlpha(levels[y * width + x], maximum) << 24 | 0xFFFFFFu);
        return true;
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int b = levels[y * width + x];
            if (!b) continue;
            // Each body pixel stamps the edge pattern into the outline buffer, shifted by e so
            // every offset lands inside the grown box. At maximum 16, starting from o = 0, two
            // stamps of b = 8 give 8 and then 12.
            FontEdgePatternWalk(
                font, e,
                [&](int dx, int dy) {
                    int& o = outline[size_t(y + e + dy) * size_t(bw) + size_t(x + e + dx)];
                    if (maximum == 1)
                        o = 1;
                    else if (maximum == 255)
                        o += (255 - o) * b / 256;
                    else
                        o += (maximum - o) * b / maximum;
                },
                true);
        }
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x) {
            const int bx = x - e, by = y - e;
            const int body = bx >= 0 && by >= 0 && bx < width && by < height ? levels[by * width + bx] : 0;
            int o = outline[size_t(y) * size_t(bw) + size_t(x)];
            // A full body pixel hides the outline under it.
            if (maximum != 255 && body == maximum) o = 0;
            FontCacheTexelSet(cache, ox + x, oy + y, FontLevelAlpha(body, maximum) << 24 | 0xFFFFFFu);
            FontCacheTexelSet(cache, ox + x + half, oy + y, FontLevelAlpha(o, maximum) << 24 | 0xFFFFFFu);
        }
    return true;
}

}  // namespace

// Fills the font system's conversion tables that FontRasterToLevels reads: the set-bit count of
// each byte, 256 levels to 0-16 (255 gives 16, 128 gives 8), and 16 levels to 17 (0 stays 0, i
// becomes i+1) or to 65 (15 gives 64, 7 gives 29).
void FontLevelTablesBuild() {
    FONT_SYSTEM& s = FontSystemGet();
    for (int i = 0; i < 256; ++i) {
        int bits = 0;
        for (int v = i; v; v >>= 1) bits += v & 1;
        s.bitCount[i] = uint8_t(bits);
        s.levels256To17[i] = uint8_t(i * 16 / 255);
    }
    for (int i = 0; i < 16; ++i) {
        s.levels16To17[i] = uint8_t(i == 0 ? 0 : i + 1);
        s.levels16To65[i] = uint8_t(i * 64 / 15);
    }
}

int FontCacheSetup(const FONT_CREATE_PARAMS* params, FONT_HANDLE* font, int asyncThread) {
    (void)asyncThread;
    FONT_CACHE& cache = font->cache;
    const uint32_t type = font->type;
    int cell = font->metrics.cellSize;
    int height = font->metrics.height;
    // The outline adds edgeSize on every side. For example, cell 21, height 19 and edge 2 become
    // 25 and 23, then 32 and 24 after rounding below.
    if (FontTypeHasEdge(type)) {
        cell += 2 * int(font->edgeSize);
        height += 2 * int(font->edgeSize);
    }
    cell = (cell + 7) / 8 * 8;
    height = (height + 1) / 2 * 2;
    // A cell beyond the limit (damaged font data, an absurd size or edge) is refused before
    // its memory is sized.
    const int limit = font->fontData ? kFontDataCellLimit : kFontCellLimit;
    if (cell > limit || height > limit) {
        LogPutUtf16(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
        return -1;
    }
    // The rounded height is stored back into the metrics, so later readers see the padded value.
    font->metrics.height = uint16_t(height);
    // The cell is at least as tall as the line. This can make the cell no longer a multiple of 8;
    // for example, height 10 over cell 8 gives cell 10.
    if (cell < height) cell = height;
    if (cell <= 0) cell = 8;
    font->metrics.cellSize = uint16_t(cell);
    cache.changedSet = 0;
    cache.textureFlag = 0;
    cache.imageBits = 0;
    // Drawing through a hardware back end keeps the cache in a texture (before the library's
    // start the hardware is only asked for: a font made then stays in memory).
    if (GraphicsStateGet().hardwareActive && Gfx_DeviceExists()) {
        const int made = FontCacheTextureSetup(params, font, cell, asyncThread);
        if (made == kCacheImageMissing) return -1;
        if (made < 0) {
            LogPutUtf16(u"テクスチャ文字キャッシュの作成に失敗しました\n");
            // The image and any texture made before the failure are dropped, so the memory path
            // below starts from scratch.
            FontCacheRelease(font);
            cache.textureFlag = 0;
            cache.imageBits = 0;
        }
    }
    // The memory cache uses 1 bit a pixel for type 0 and 8 bits for the other valid types. An
    // invalid type gets 0, which makes FontGlyphToCache refuse its glyphs.
    cache.softBits = type == MX_FONTTYPE_NORMAL ? 1 : FontTypeValid(type) ? 8 : 0;
    if (!cache.textureFlag) {
        const int request = params ? params->cacheCharCount : 0;
        // The default count fits about 320 KiB of 8-bit cells with at least 20 cells; for example,
        // cell 32 gives 327680/1024 = 320 cells, and cell 256 gives 5, raised to 20.
        int chars = request > 0 ? request : std::max(20, 327680 / (cell * cell));
        chars = std::min(chars, kFontCacheSlotMax);
        cache.maxChars = chars;
        // The memory cache is one column of cells stacked vertically. With rows equal to chars,
        // FontCacheClear puts slot i at column 0, row i.
        cache.cacheWidth = cell;
        cache.cacheHeight = cell * chars;
        cache.rows = chars;
        // For example, cell 32 gives a pitch of 4 bytes at 1 bit and 32 bytes at 8 bits.
        cache.softPitch = (cache.softBits * cell + 7) / 8;
        const uint64_t bytes = uint64_t(cache.softPitch) * uint64_t(cache.cacheHeight);
        // The size is checked against the 32-bit allocator argument before the call.
        cache.softMemory =
            bytes && bytes <= UINT32_MAX ? static_cast<uint8_t*>(MX_ALLOC_ZEROED(uint32_t(bytes))) : nullptr;
        if (bytes && !cache.softMemory) {
            LogPutUtf16(u"フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle");
            return -1;
        }
    }
    // The work buffer holds a level image. FontGlyphToCache caps glyph boxes at the cell, so a
    // cell-sized image always fits.
    cache.workSize = uint32_t((cell + 4) * (cell + 4));
    cache.work = static_cast<uint8_t*>(MX_ALLOC(cache.workSize));
    if (!cache.work) {
        LogPutUtf16(u"フォントの作業用バッファの作成に失敗しました\n");
        return -1;
    }
    // A font without outlines drops its grey levels only now: its cache keeps the form chosen
    // for the type it was made with (a 32-bit alpha texture blends its filtered edges).
    if (PlatformFontCacheDib(params, font, asyncThread) < 0) return -1;
    FontCacheClear(font);
    return 0;
}

int FontCacheClear(FONT_HANDLE* font) {
    FONT_CACHE& cache = font->cache;
    // Clearing the lookups and every slot forgets all cached glyphs at once; the cell pixels
    // themselves are left in place.
    std::memset(cache.codeTable, 0, sizeof cache.codeTable);
    std::memset(static_cast<void*>(cache.slots), 0, sizeof cache.slots);
    std::memset(cache.wideList, 0, sizeof cache.wideList);
    cache.wideCount = 0;
    const int rows = cache.rows > 0 ? cache.rows : 1;
    for (int i = 0; i < cache.maxChars; ++i) {
        cache.slots[i].index = i;
        // Slots fill column by column; for example, with 8 rows, slot 10 is at column 1, row 2.
        cache.slots[i].column = i / rows;
        cache.slots[i].row = i % rows;
    }
    // The entry after the last usable slot is marked with index -1.
    cache.slots[cache.maxChars].index = -1;
    // Filling restarts at slot 0 and proceeds round-robin.
    cache.nextSlot = 0;
    return 0;
}

int FontCacheTextureRefresh(FONT_HANDLE* font, int asyncThread) {
    FONT_CACHE& cache = font->cache;
    // This runs only when textureLost is set, either by FontCacheTextureSetup or through the lost
    // flag handed to the graph system below.
    if (!cache.textureLost) return 0;
    cache.textureLost = 0;
    if (cache.textureFlag) {
        if (cache.derivedGraph >= 0) GraphDelete(cache.derivedGraph);
        if (cache.textureGraph >= 0) GraphDelete(cache.textureGraph);
        cache.textureGraph = cache.derivedGraph = -1;
        const bool edge = FontTypeHasEdge(font->type);
        GRAPH_CREATE_PARAMS params{};
        // Grey levels in an alpha channel for anti-aliased fonts; 16 bits keyed by one alpha bit
        // for the others. Chosen by the image, which keeps the form of the type the font was
        // made with when a font without outlines has dropped its grey levels since.
        if (cache.imageBits == 32)
            GraphCreateParamsInit(&params, 32, 1, 0);
        else
            GraphCreateParamsInit(&params, 16, 0, 1);
        params.words[kCreateOverride0] = 1;
        // Deleting every graph leaves the font's texture to the font. The font system outlives
        // a screen-mode change here, so the texture must still go with the device it lives on.
        params.words[kCreateKeepUnlessTerminating] = 1;
        // The delete-all target is set to 0 only for this creation and the caller's setting is
        // restored right after it.
        const int deleteAllTarget = GraphDeleteAllTargetGet();
        GraphDeleteAllTargetSet(0);
        cache.textureGraph = GraphCreateBlankWithParams(&params, cache.cacheWidth * (edge ? 2 : 1), cache.cacheHeight,
                                                        0, 0, 0, asyncThread, nullptr);
        GraphDeleteAllTargetSet(deleteAllTarget);
        // A failed texture leaves both graph ids at -1; FontCacheSetup then falls back to the
        // memory cache.
        if (cache.textureGraph < 0) return -1;
        if (edge)
            cache.derivedGraph =
                GraphDerive(cache.cacheWidth, 0, cache.cacheWidth, cache.cacheHeight, cache.textureGraph);
        // When the graph system sets textureLost, the next refresh recreates the texture and
        // empties the cache.
        GraphLostFlagSet(cache.textureGraph, &cache.textureLost);
        GraphTextureSizeGet(cache.textureGraph, &cache.textureWidth, &cache.textureHeight);
        // These reciprocals turn texel positions into texture coordinates; they stay 0 when the
        // size is unknown.
        cache.textureInvWidth = cache.textureWidth > 0 ? 1.0f / float(cache.textureWidth) : 0.0f;
        cache.textureInvHeight = cache.textureHeight > 0 ? 1.0f / float(cache.textureHeight) : 0.0f;
    }
    // The new texture is blank, so the slots are cleared and every glyph is rendered and uploaded
    // again.
    return FontCacheClear(font);
}

void FontCacheRelease(FONT_HANDLE* font) {
    FONT_CACHE& cache = font->cache;
    // Each pointer is nulled and each graph id is reset to -1 after release.
    MX_FREE(cache.softMemory);
    cache.softMemory = nullptr;
    MX_FREE(cache.work);
    cache.work = nullptr;
    if (cache.textureGraph >= 0) {
        GraphDelete(cache.textureGraph);
        if (cache.derivedGraph >= 0) GraphDelete(cache.derivedGraph);
        cache.textureGraph = cache.derivedGraph = -1;
    }
    BaseImageRelease(&cache.image);
}

// Decodes the text into code and variation-code pairs, collects the distinct ones not yet cached,
// renders them in one batch, and copies every pair in text order to codes and secondCodes. Each
// character uses at least one unit, so arrays of length entries always suffice.
int FontCacheStringAdd(FONT_HANDLE* font, const char16_t* text, int length, uint32_t* codes, uint32_t* secondCodes,
                       int* count) {
    FONT_CACHE& cache = font->cache;
    if (count) *count = 0;
    if (!text) return 0;
    // A negative length means the text runs to its terminator.
    if (length < 0) length = WideStrLen(text);
    uint32_t* allCodes = g_fontAddCodes;
    uint32_t* allSeconds = g_fontAddSeconds;
    uint32_t* newCodes = g_fontNewCodes;
    uint32_t* newSeconds = g_fontNewSeconds;
    uint32_t* block = nullptr;
    // At 1025 units or more, one heap block holds the four arrays; for example, 2000 units take
    // 2000*4*4 = 32000 bytes.
    if (length >= 1025) {
        // Four arrays of one entry per unit; a size the allocator cannot take fails like a refusal.
        const uint64_t bytes = uint64_t(length) * 4u * sizeof(uint32_t);
        if (bytes > UINT32_MAX) return -1;
        block = static_cast<uint32_t*>(MX_ALLOC(uint32_t(bytes)));
        if (!block) return -1;
        allCodes = block;
        allSeconds = block + length;
        newCodes = block + 2 * length;
        newSeconds = block + 3 * length;
    }
    const int wideCodePage = CP_UTF16LE;
    int characters = 0, added = 0;
    int unit = 0;
    while (unit < length && text[unit]) {
        int bytes = 2;
        // A high surrogate in the last unit ends the scan, so the decoder never reads past the
        // given length.
        if (text[unit] >= 0xD800 && text[unit] <= 0xDBFF && unit + 1 >= length) break;
        uint32_t code = WideCharCodeGet(text + unit, wideCodePage, &bytes);
        unit += bytes / 2;
        uint32_t second = 0;
        if (unit < length && text[unit]) {
            int nextBytes = 2;
            if (!(text[unit] >= 0xD800 && text[unit] <= 0xDBFF && unit + 1 >= length)) {
                const uint32_t next = WideCharCodeGet(text + unit, wideCodePage, &nextBytes);
                // Only a following variation selector is folded into the pair as its second code;
                // any other next character is left for the next iteration.
                if (next >= kFontVariationFirst && next <= kFontVariationLast) {
                    second = next;
                    unit += nextBytes / 2;
                }
            }
        }
        allCodes[characters] = code;
        allSeconds[characters] = second;
        ++characters;
        // Once a full cache's worth is queued, later characters are still decoded but not queued.
        // This way one batch never wraps round and overwrites its own slots.
        if (added >= cache.maxChars) continue;
        if (FontUserImageFind(font, code, second)) continue;
        if (code <= 0xFFFF && !second) {
            if (cache.codeTable[code].valid) continue;
            // Marked while it waits, so a repeat is collected once.
            cache.codeTable[code].valid = 1;
        } else {
            if (FontWideFind(cache, code, second)) continue;
            bool queued = false;
            for (int i = 0; i < added && !queued; ++i) queued = newCodes[i] == code && newSeconds[i] == second;
            if (queued) continue;
        }
        newCodes[added] = code;
        newSeconds[added] = second;
        ++added;
    }
    // The waiting marks are cleared before rendering, so a glyph that fails leaves no entry
    // without a slot; a rendered glyph is registered again by FontSlotRegister.
    for (int i = 0; i < added; ++i)
        if (newCodes[i] <= 0xFFFF && !newSeconds[i]) cache.codeTable[newCodes[i]] = FONT_CODE_ENTRY{};
    if (added) FontCacheCharAdd(added, newCodes, newSeconds, font, 1);
    if (codes) std::memcpy(codes, allCodes, sizeof(uint32_t) * size_t(characters));
    if (secondCodes) std::memcpy(secondCodes, allSeconds, sizeof(uint32_t) * size_t(characters));
    if (count) *count = characters;
    MX_FREE(block);
    return 0;
}

FONT_GLYPH* FontCacheCharAdd(int count, const uint32_t* codes, const uint32_t* secondCodes, FONT_HANDLE* font,
                             int markChanged) {
    FONT_CACHE& cache = font->cache;
    // There is nothing to fill without slots, nor in a texture cache whose device is gone.
    if (cache.maxChars <= 0 || (cache.textureFlag && !Gfx_DeviceExists())) return nullptr;
    // Platform rendering is bracketed once around the whole batch, and the end call below matches
    // this begin.
    if (!font->fontData && PlatformGlyphRenderBegin(font) < 0) return nullptr;
    FONT_GLYPH* last = nullptr;
    for (int i = 0; i < count; ++i) {
        // The slot at nextSlot is taken whatever it holds; FontGlyphToCache evicts its old glyph.
        FONT_GLYPH* slot = &cache.slots[cache.nextSlot];
        const uint32_t code = codes[i];
        const uint32_t second = secondCodes ? secondCodes[i] : 0;
        int result = -1;
        if (font->fontData) {
            // Font data has no variation pairs, so a pair finds no record and its result stays -1.
            const uint8_t* record = second ? nullptr : FontDataGlyphFind(font, code);
            if (record) {
                const FONT_DATA_GLYPH g = FontDataGlyphRead(record);
                int form = 0;
                // An empty glyph, such as a space, is stored with only its advance and needs no
                // bitmap.
                const bool empty = g.width == 0 || g.height == 0;
                const uint8_t* bitmap = empty ? nullptr : FontDataGlyphBitmap(font, g, &form);
                if (empty || bitmap)
                    result = FontGlyphToCache(font, slot, code, 0, empty ? 1 : 0, form, bitmap, g.width, g.height,
                                              int(g.pitch), g.xOffset, g.yOffset, g.advance, markChanged);
            }
        } else {
            result = PlatformGlyphRender(font, slot, code, second, markChanged);
        }
        // On failure nextSlot does not advance, so the next code reuses the same slot. The result
        // is the last code's slot only if that code succeeded.
        if (result != 0) {
            last = nullptr;
            continue;
        }
        last = slot;
        cache.nextSlot = (cache.nextSlot + 1) % cache.maxChars;
    }
    // The changed rectangle of the whole batch is uploaded once.
    FontCacheTextureApply(font);
    if (!font->fontData) PlatformGlyphRenderEnd(font);
    return last;
}

int FontGlyphToCache(FONT_HANDLE* font, FONT_GLYPH* slot, uint32_t code, uint32_t secondCode, int emptyFlag,
                     int rasterForm, const uint8_t* raster, int rasterWidth, int rasterHeight, int rasterPitch,
                     int originX, int topOffset, int advance, int markChanged) {
    FONT_CACHE& cache = font->cache;
    const uint32_t type = font->type;
    const bool edge = FontTypeHasEdge(type);
    const int e = edge ? int(font->edgeSize) : 0;
    const int cell = font->metrics.cellSize;
    const bool texture = cache.textureFlag != 0;
    // The slot's previous glyph is unregistered before its fields are overwritten.
    FontSlotUnregister(cache, slot);
    slot->code = code;
    slot->secondCode = secondCode;
    slot->kerning = nullptr;
    slot->kerningCount = 0;
    if (font->kerning) {
        const uint32_t pairs = font->metrics.kerningCount;
        // Only the first run of pairs with a matching first code is attached, as a pointer and a
        // count into the font's array.
        for (uint32_t i = 0; i < pairs; ++i) {
            if (font->kerning[i].first != code) continue;
            slot->kerning = &font->kerning[i];
            uint32_t n = 0;
            while (i + n < pairs && font->kerning[i + n].first == code) ++n;
            slot->kerningCount = n;
            break;
        }
    }
    // w is the oversampling factor of the raster: w by w raster bits make one cached pixel.
    const int w = rasterForm == kRasterMono4x    ? 4
                  : rasterForm == kRasterMono8x  ? 8
                  : rasterForm == kRasterMono16x ? 16
                                                 : 1;
    if (emptyFlag || !raster || rasterWidth <= 0 || rasterHeight <= 0) {
        slot->xOffset = slot->yOffset = 0;
        slot->width = slot->height = 0;
        // Advances and offsets are scaled down from raster units; for example, w = 8 and an
        // advance of 100 give (100+2)/8 = 12, plus 2e for the outline.
        slot->advance = int16_t(FontFloorDiv(advance + w / 4, w) + 2 * e);
        FontSlotRegister(cache, slot);
        return 0;
    }
    const int xOffset = FontFloorDiv(originX + w / 4, w);
    int width = (rasterWidth + w - 1) / w;
    // Widths of oversampled rasters are rounded up to an even count.
    if (w == 4 || w == 8 || w == 16) width = (width + 1) & ~1;
    const int yOffset = FontFloorDiv(topOffset, w);
    // yOffset counts whole w-row bands above the glyph, and shift is the remainder. For example, w
    // = 4, topOffset 10 and 13 raster rows give yOffset 2, shift 2 and a height of (13+2+3)/4 = 4.
    const int shift = topOffset - w * yOffset;
    int height = (rasterHeight + shift + w - 1) / w;
    // A glyph larger than its cell keeps what fits, so no cell spills into the next (a texture
    // cell also keeps its one-pixel margin).
    width = std::min(width, cell - 2 * e - (texture ? 1 : 0));
    height = std::min(height, cell - 2 * e - (texture ? 1 : 0));
    if (width < 0) width = 0;
    if (height < 0) height = 0;

    uint8_t* levels = cache.work;
    // A box clipped to nothing reads no raster and takes its maximum from the form alone.
    const int maximum = width && height
                            ? FontRasterToLevels(font, rasterForm, raster, rasterWidth, rasterHeight, rasterPitch,
                                                 shift, w, width, height, levels, texture && cache.imageBits == 32)
                            : (rasterForm == kRasterMono || rasterForm == kRasterByteSet ? 1 : 16);
    // A form that cannot be converted fails, and the slot, already unregistered, stays invalid.
    if (maximum < 0) return -1;
    const bool twoLevel = maximum == 1;
    auto finish = [&] {
        slot->xOffset = int16_t(xOffset);
        slot->yOffset = int16_t(yOffset);
        slot->advance = int16_t(FontFloorDiv(advance + w / 4, w) + 2 * e);
        slot->width = uint16_t(width + 2 * e);
        slot->height = uint16_t(height + 2 * e);
        FontSlotRegister(cache, slot);
        return 0;
    };
    // The texture path writes the cell into the image and widens the changed rectangle to cover
    // it; FontCacheTextureApply uploads it later.
    if (texture) {
        if (!FontGlyphTextureWrite(font, *slot, levels, width, height, maximum)) return -1;
        if (markChanged) {
            const int left = slot->column * cell, top = slot->row * cell;
            if (!cache.changedSet) {
                cache.changedSet = 1;
                cache.changedLeft = left, cache.changedTop = top;
                cache.changedRight = left + cell, cache.changedBottom = top + cell;
            } else {
                cache.changedLeft = std::min(cache.changedLeft, left);
                cache.changedTop = std::min(cache.changedTop, top);
                cache.changedRight = std::max(cache.changedRight, left + cell);
                cache.changedBottom = std::max(cache.changedBottom, top + cell);
            }
        }
        return finish();
    }
    uint8_t* cellBase = FontCacheSoftCell(cache, *slot);
    const int bits = cache.softBits;
    // A softBits of 0 means the type is invalid, so the glyph is refused.
    if (bits == 0) return -1;
    // The raster must suit the type: types 0 and 1 take only two-level rasters, and the
    // anti-aliased types take only graded ones.
    if (type == MX_FONTTYPE_NORMAL && !twoLevel) return -1;
    if (type == MX_FONTTYPE_EDGE && !twoLevel) return -1;
    if (FontTypeAntialiased(type) && twoLevel) return -1;

    const int pitch = cache.softPitch;
    // The whole cell, padding included, is cleared before the glyph is drawn.
    std::memset(cellBase, 0, size_t(pitch) * size_t(cell));
    auto cellAt = [&](int x, int y) -> uint8_t& { return cellBase[size_t(y) * size_t(pitch) + size_t(x)]; };
    // Type 0 keeps one bit a pixel, also in the byte-wide rows of a font that has dropped its
    // grey levels after its cache was sized.
    if (type == MX_FONTTYPE_NORMAL) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (levels[y * width + x])
                    cellBase[size_t(y) * size_t(pitch) + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    } else if (!edge) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int level = levels[y * width + x];
                cellAt(x, y) = uint8_t(level >= 1 ? level - 1 : 0);
            }
    } else if (twoLevel) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (levels[y * width + x]) cellAt(x + e, y + e) = 1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (!levels[y * width + x]) continue;
                FontEdgePatternWalk(font, e, [&](int dx, int dy) {
                    uint8_t& p = cellAt(x + e + dx, y + e + dy);
                    if (p != 1) p = 2;
                });
            }
    } else {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int level = levels[y * width + x];
                cellAt(x + e, y + e) = uint8_t(level >= 1 ? level - 1 : 0);
            }
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const int level = levels[y * width + x];
                if (level < 1) continue;
                const uint8_t body = uint8_t(level - 1);
                FontEdgePatternWalk(font, e, [&](int dx, int dy) {
                    uint8_t& p = cellAt(x + e + dx, y + e + dy);
                    if ((p >> 4) < body) p = uint8_t((p & 0x0F) | (body << 4));
                });
            }
    }
    // The stored box and the advance include the outline on every side.
    return finish();
}

int FontCacheTextureApply(FONT_HANDLE* font) {
    FONT_CACHE& cache = font->cache;
    // The change flag is cleared first, so a memory cache never carries it into a later call.
    if (!cache.changedSet) return 0;
    cache.changedSet = 0;
    if (!cache.textureFlag || cache.textureGraph < 0) return 0;
    const MX_RECT body{cache.changedLeft, cache.changedTop, cache.changedRight, cache.changedBottom};
    // The body rectangle is copied, and for edge fonts the same rectangle is copied again from the
    // outline half.
    ImageToGraphBltOffset(&cache.image, nullptr, &body, body.left, body.top, cache.textureGraph, 0, nullptr);
    if (FontTypeHasEdge(font->type)) {
        const int half = cache.cacheWidth;
        const MX_RECT outline{body.left + half, body.top, body.right + half, body.bottom};
        ImageToGraphBltOffset(&cache.image, nullptr, &outline, outline.left, outline.top, cache.textureGraph, 0,
                              nullptr);
    }
    return 0;
}

FONT_GLYPH* FontGlyphGet(FONT_HANDLE* font, uint32_t code, uint32_t secondCode, FONT_HANDLE** fontOut, int* xOffsetOut,
                         int* yOffsetOut, int checkUserImages) {
    // Outputs default to the font itself with zero offsets; nothing here changes them.
    if (fontOut) *fontOut = font;
    if (xOffsetOut) *xOffsetOut = 0;
    if (yOffsetOut) *yOffsetOut = 0;
    if (checkUserImages) {
        if (FONT_GLYPH* user = FontUserImageFind(font, code, secondCode)) return user;
    }
    FONT_CACHE& cache = font->cache;
    // Wide codes and pairs are searched in the wide list, and plain codes in the direct table. A
    // direct entry counts only when it has a slot.
    if (code > 0xFFFF || secondCode) {
        if (FONT_GLYPH* slot = FontWideFind(cache, code, secondCode)) return slot;
    } else if (cache.codeTable[code].valid && cache.codeTable[code].slot) {
        return cache.codeTable[code].slot;
    }
    // On a miss the glyph is rendered and uploaded alone; a failed render returns null.
    const uint32_t codes[1] = {code};
    const uint32_t seconds[1] = {secondCode};
    return FontCacheCharAdd(1, codes, seconds, font, 1);
}

}  // namespace MxLib

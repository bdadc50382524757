/*
 * Moves pixels into graphs, either through the active hardware back end or straight into the
 * software image a graph shares with others. ImageToGraphBlt does the work: it checks the handle
 * and images, expands block-compressed images into private copies when needed, and clips the
 * rectangle to the source image and to the graph (or to the whole shared image). It then calls
 * Gfx_ImageToGraphBlt or MemImgFromBaseImage. The Offset and At variants first store the graph's
 * source offset in its record, and BitmapOrImageToGraphBlt then also registers the image as the
 * restore source. GraphFill and DrawScreenToGraphCopyBase follow the same hardware-or-software
 * split.
 */
#include "mxlib/graphics/graph_transfer.h"

#include <algorithm>
#include <cstring>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/draw_composite.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg_convert.h"
#include "mxlib/image/base_image.h"
#include "mxlib/image/base_image_draw.h"

namespace MxLib {

// The rectangle is clipped to the image before anything is written: x = -2 and width = 5 on a
// 10-pixel-wide image gives columns 0 to 2. Each pixel receives the first bpp bytes of value's
// storage, so value must already be in the image's pixel format, as GraphFill makes it.
void GraphPixelsFill(MEMIMG* image, int x, int y, int width, int height, uint32_t value) {
    if (!MemImgIsValid(image)) return;
    const int left = std::max(x, 0), top = std::max(y, 0);
    const int right = std::min(x + width, image->width), bottom = std::min(y + height, image->height);
    // Nothing is written when the rectangle is empty, has a negative size, or lies wholly outside
    // the image.
    if (left >= right || top >= bottom) return;
    const int bpp = MemImgBytesPerPixel(image->store);
    for (int row = top; row < bottom; ++row) {
        // Row and column are widened before multiplying, so a large pitch times the row cannot
        // overflow int.
        uint8_t* p = image->pixels + intptr_t(row) * image->store->pitch + intptr_t(left) * bpp;
        for (int col = left; col < right; ++col, p += bpp) std::memcpy(p, &value, size_t(bpp));
    }
}

namespace {

// An image that keeps palette indices is keyed by index: the first palette entry of the
// transparent colour, or entry 0 when no entry has it.
void PaletteTransparentIndexSet(MEMIMG_PIXELS* store) {
    // Images without a palette, or not keeping indices, are left unchanged.
    if (!store || !store->paletteFlag || !store->palette) return;
    const uint32_t c = GraphicsStateGet().create.transparentColor;
    // The transparent colour is read as 0xRRGGBB, and its top byte is ignored.
    const uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    uint32_t index = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        // A colorType 0 palette holds 16-bit 5-6-5 entries, so the colour is packed the same way
        // before comparing: white gives 31 << 11 | 63 << 5 | 31 = 0xFFFF. Other palettes hold
        // 32-bit entries, compared on their low 24 bits only. The scan covers 256 entries and
        // stops at the first match.
        const bool same =
            store->colorType == 0
                ? static_cast<const uint16_t*>(store->palette)[i] == uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))
                : (static_cast<const uint32_t*>(store->palette)[i] & 0xFFFFFFu) == (r << 16 | g << 8 | b);
        if (same) {
            index = i;
            break;
        }
    }
    // Index 0 is stored when no entry matched.
    store->transparentColor = index;
}

}  // namespace

int ImageToGraphBlt(const MX_RECT* rect, int destX, int destY, HANDLE_ID handle, const BASEIMAGE* image,
                    const BASEIMAGE* alphaImage, int blendImage, int transFlag, int wholeOrig, void* asyncContext) {
    // Fails with -1 before touching anything when graphics is not initialised or when image or
    // rect is null.
    if (!GraphicsStateGet().initialised || !image || !rect) return -1;
    // A non-null asyncContext is passed on to the record lookup as a flag.
    GRAPH_RECORD* record = GraphRecordGet(handle, asyncContext != nullptr);
    if (!record || !record->orig) return -1;
    GRAPH_ORIG* orig = record->orig;
    // An alpha image must match the colour image's width and height exactly.
    if (alphaImage && (alphaImage->width != image->width || alphaImage->height != image->height)) return -1;
    // Format types 1 to 7 count as block-compressed, and a null image counts as not compressed.
    const auto isBlocks = [](const BASEIMAGE* b) {
        return b && b->colorFormat.formatType >= 1 && b->colorFormat.formatType <= 7;
    };
    // Work on copies: an expansion replaces only the copy's pixels.
    BASEIMAGE work = *image, alphaWork{};
    if (alphaImage) alphaWork = *alphaImage;
    const bool blockCompressed = isBlocks(image);
    // A six-face image may go only into a cube graph, and a cube graph takes only a six-face
    // image.
    if ((image->cubeFaces == 6) != (orig->desc[kDescCube] != 0)) return -1;
    MX_RECT r = *rect;
    // Each edge of a block-compressed rectangle is rounded up to a multiple of 4, so the rectangle
    // covers whole blocks: left 5 and right 13 become 8 and 16.
    if (blockCompressed) {
        r.left = (r.left + 3) / 4 * 4;
        r.top = (r.top + 3) / 4 * 4;
        r.right = (r.right + 3) / 4 * 4;
        r.bottom = (r.bottom + 3) / 4 * 4;
    }
    // A rectangle left empty succeeds with 0 and copies nothing. For example, left 1 and right 3
    // both round to 4.
    if (r.right - r.left < 1 || r.bottom - r.top < 1) return 0;
    const bool hardware = orig->desc[kDescHardware] != 0;
    // The software renderer reads no blocks; a device reads only those of its texture's own kind.
    int expand = 0, alphaExpand = 0;
    // The device back end decides per format which images must be expanded. It writes expand and
    // alphaExpand, which start at 0 in case it does not.
    if (hardware) {
        Gfx_CompressedImageConvertCheck(orig, work.colorFormat.formatType, &expand,
                                        alphaImage ? alphaWork.colorFormat.formatType : -1, &alphaExpand);
    } else {
        // The software renderer expands every block-compressed image.
        expand = blockCompressed ? 1 : 0;
        alphaExpand = isBlocks(alphaImage) ? 1 : 0;
    }
    // A request is kept only for an image that really holds blocks, whatever the back end
    // reported.
    expand = expand && blockCompressed;
    alphaExpand = alphaExpand && isBlocks(alphaImage);
    // expanded is true only when an expansion was requested and returned 0.
    const bool expanded = expand && BaseImageDxtDecompress(&work, 0) == 0;
    const bool alphaExpanded = alphaExpand && BaseImageDxtDecompress(&alphaWork, 0) == 0;
    // Frees only buffers made by an expansion; the caller's own pixel buffers are never freed
    // here.
    const auto release = [&] {
        if (expanded) MX_FREE(work.pixels);
        if (alphaExpanded) MX_FREE(alphaWork.pixels);
    };
    // Any requested expansion that failed ends the call with -1, after freeing the other one if it
    // succeeded.
    if (expand != expanded || alphaExpand != alphaExpanded) {
        release();
        LogPutUtf16(u"標準イメージ用のメモリ確保に失敗しました\n");
        return -1;
    }
    // An expansion covers whole 4 x 4 blocks, and its copy is rounded to them only now: the
    // expansion finds each face after the levels the file stored, whose sizes halve from the
    // stored size, not from the rounded one. Blocks that go to the device as they are keep the
    // stored sizes, by which the device finds their faces and levels.
    // The expansion holds only the first level of each face: the copy says so, and the back end
    // makes the levels below from it instead of reading them past the expanded block.
    const auto roundToBlocks = [](BASEIMAGE* b) {
        // A width of 30 becomes 32, matching the whole blocks the expansion wrote.
        b->width = (b->width + 3) / 4 * 4;
        b->height = (b->height + 3) / 4 * 4;
        b->mipMapCount = std::min(b->mipMapCount, 1);
    };
    if (expanded) roundToBlocks(&work);
    if (alphaExpanded) roundToBlocks(&alphaWork);
    const BASEIMAGE* source = &work;
    const BASEIMAGE* alphaSource = alphaImage ? &alphaWork : nullptr;
    // Source pixels outside the image are never read.
    int dx = destX, dy = destY;
    // A source rectangle starting left of or above the image is cut at 0, and the destination
    // moves by the same amount: left -3 with destX 10 gives left 0 and dx 13.
    if (r.left < 0) {
        dx -= r.left;
        r.left = 0;
    }
    if (r.top < 0) {
        dy -= r.top;
        r.top = 0;
    }
    // Right and bottom are cut at the size of the image actually read, which is rounded when it
    // was expanded.
    r.right = std::min(r.right, source->width);
    r.bottom = std::min(r.bottom, source->height);
    int limitW, limitH, baseX = 0, baseY = 0;
    // With wholeOrig, the destination is measured in the whole shared image with no offset.
    // Otherwise it is limited to the graph's own size and, in software, shifted by useX and useY.
    if (wholeOrig) {
        limitW = orig->width;
        limitH = orig->height;
    } else {
        limitW = record->width;
        limitH = record->height;
        baseX = record->useX;
        baseY = record->useY;
    }
    // A negative destination skips the source pixels that would land before it: dx -2 moves the
    // source's left edge 2 pixels right and sets dx to 0.
    if (dx < 0) {
        r.left -= dx;
        dx = 0;
    }
    if (dy < 0) {
        r.top -= dy;
        dy = 0;
    }
    // The copied size is the smaller of what remains in the source and what fits in the
    // destination. It can be 0 or negative, in which case nothing is copied and the result stays
    // 0.
    const int width = std::min(r.right - r.left, limitW - dx);
    const int height = std::min(r.bottom - r.top, limitH - dy);
    int result = 0;
    // The back end is called only for a non-empty area, and it receives wholeOrig and the
    // unshifted dx and dy.
    if (width > 0 && height > 0 && hardware) {
        // The back end puts the pixels into every texture piece the rectangle overlaps.
        const MX_RECT clipped{r.left, r.top, r.left + width, r.top + height};
        result = Gfx_ImageToGraphBlt(&clipped, dx, dy, handle, source, alphaSource, blendImage, transFlag, wholeOrig,
                                     asyncContext);
    } else if (!hardware) {
        if (width > 0 && height > 0)
            MemImgFromBaseImage(source, alphaSource, &orig->image, r.left, r.top, width, height, dx + baseX, dy + baseY,
                                transFlag);
        // The palette's transparent index is set even when nothing was copied.
        PaletteTransparentIndexSet(orig->image.store);
    }
    // Every path that reaches the copy frees any expansion before returning the copy's result.
    release();
    return result;
}

// Stores the graph's source offset as the rectangle's corner less the destination, in int and
// float: rect left 40 with destX 8 gives sourceX 32. The record is written before the copy, so the
// offset stays even if the copy fails. The blend setting comes from the graph's description, or is
// 0 without one.
int ImageToGraphBltOffset(const BASEIMAGE* image, const BASEIMAGE* alphaImage, const MX_RECT* rect, int destX,
                          int destY, HANDLE_ID handle, int transFlag, void* asyncContext) {
    GRAPH_RECORD* record = GraphRecordGet(handle, asyncContext != nullptr);
    if (!record || !rect) return -1;
    record->sourceX = rect->left - destX;
    record->sourceY = rect->top - destY;
    record->sourceXF = float(record->sourceX);
    record->sourceYF = float(record->sourceY);
    const int blend = record->orig ? record->orig->desc[kDescBlendImage] : 0;
    return ImageToGraphBlt(rect, destX, destY, handle, image, alphaImage, blend, transFlag, 0, asyncContext);
}

// Copies the whole image with its top-left at (srcX, srcY) in image coordinates and the
// destination at (0, 0). srcX -5 starts the image 5 pixels into the graph, while srcX 5 skips the
// image's first 5 columns.
int ImageToGraphBltAt(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int srcX, int srcY, HANDLE_ID handle,
                      int transFlag, void* asyncContext) {
    GRAPH_RECORD* record = GraphRecordGet(handle, asyncContext != nullptr);
    if (!record || !image) return -1;
    record->sourceX = srcX;
    record->sourceY = srcY;
    record->sourceXF = float(srcX);
    record->sourceYF = float(srcY);
    const MX_RECT rect = {srcX, srcY, srcX + image->width, srcY + image->height};
    const int blend = record->orig ? record->orig->desc[kDescBlendImage] : 0;
    return ImageToGraphBlt(&rect, 0, 0, handle, image, alphaImage, blend, transFlag, 0, asyncContext);
}

// Copies synchronously with transFlag 0. Only when that succeeds does it record the image and
// alpha image through GraphSourceSet, whose result is returned.
int BitmapOrImageToGraphBlt(const BASEIMAGE* image, const BASEIMAGE* alphaImage, int x, int y, HANDLE_ID handle) {
    if (ImageToGraphBltAt(image, alphaImage, x, y, handle, 0, nullptr) < 0) return -1;
    return GraphSourceSet(nullptr, handle, nullptr, nullptr, 0, nullptr, 0, image, alphaImage, 0, 0, 1, -1, nullptr);
}

// The rectangle form records no restore source.
int BitmapOrImageRectToGraphBlt(const BASEIMAGE* image, const BASEIMAGE* alphaImage, const MX_RECT* rect, int x, int y,
                                HANDLE_ID handle) {
    return ImageToGraphBltOffset(image, alphaImage, rect, x, y, handle, 0, nullptr);
}

// Clips each axis separately. For piece px 256 and pw 256 with a request at x 200 and width 100,
// pieceRect spans 0 to 44 and destRect spans 56 to 100, both 44 wide.
int PieceRectIntersect(int px, int py, int pw, int ph, int sourceX, int sourceY, int offsetX, int offsetY, int width,
                       int height, int x, int y, MX_RECT* pieceRect, MX_RECT* destRect, int align4) {
    // Rectangles that only touch at an edge count as not overlapping, and the output rectangles
    // are then left unwritten.
    if (px >= x + width || py >= y + height || x >= px + pw || y >= py + ph) return -1;
    pieceRect->left = x >= px ? x - px : 0;
    destRect->left = x < px ? px - x : 0;
    if (px + pw < x + width) {
        pieceRect->right = pw;
        destRect->right = pw + px - x;
    } else {
        pieceRect->right = x + width - px;
        destRect->right = width;
    }
    pieceRect->top = y >= py ? y - py : 0;
    destRect->top = y < py ? py - y : 0;
    if (py + ph < y + height) {
        pieceRect->bottom = ph;
        destRect->bottom = ph + py - y;
    } else {
        pieceRect->bottom = y + height - py;
        destRect->bottom = height;
    }
    // Piece coordinates are shifted into the piece's texels by sourceX and sourceY, and
    // destination coordinates by offsetX and offsetY.
    pieceRect->left += sourceX;
    pieceRect->right += sourceX;
    pieceRect->top += sourceY;
    pieceRect->bottom += sourceY;
    destRect->left += offsetX;
    destRect->right += offsetX;
    destRect->top += offsetY;
    destRect->bottom += offsetY;
    // Each of the eight edges is rounded up to a multiple of 4 independently; for non-negative
    // values, left 5 and right 13 become 8 and 16.
    if (align4) {
        for (int32_t* v : {&pieceRect->left, &pieceRect->top, &pieceRect->right, &pieceRect->bottom, &destRect->left,
                           &destRect->top, &destRect->right, &destRect->bottom})
            *v = (*v + 3) / 4 * 4;
    }
    return 0;
}

int GraphFill(HANDLE_ID handle, int r, int g, int b, int a, void* asyncContext) {
    GRAPH_RECORD* record = GraphRecordGet(handle, asyncContext != nullptr);
    if (!record || !record->orig) return -1;
    // A graph covering only part of its shared image is filled through RectGraphFill over its own
    // rectangle. This happens before clamping, so that call receives the values as given.
    if (record->width != record->orig->width || record->height != record->orig->height)
        return RectGraphFill(handle, 0, 0, record->width, record->height, r, g, b, a);
    // Colour and alpha are clamped to 0 to 255, so 300 becomes 255 and -4 becomes 0.
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    a = std::clamp(a, 0, 255);
    if (record->orig->desc[kDescHardware]) {
        const int result = Gfx_GraphFill(record, r, g, b, a);
        // Any result other than 2 from the back end's fill is final.
        if (result != 2) return result;
        // Through an image, which also becomes what a restore puts back.
        BASEIMAGE fill;
        // The image is the graph's size, and it is released after the copy whichever way the copy
        // went.
        if (BaseImageCreateArgb8(record->width, record->height, &fill) < 0) return -1;
        BaseImageFill(&fill, r, g, b, a);
        const int copied = BitmapOrImageToGraphBlt(&fill, nullptr, 0, 0, handle);
        BaseImageRelease(&fill);
        return copied < 0 ? -1 : 0;
    }
    // The value in the graph's own format: a graph with alpha takes the alpha too.
    const uint32_t value = PixelFromRgba(record->image.store->colorFormat, r, g, b, a);
    // Reached only when the graph is the whole shared image, so every pixel is overwritten with no
    // blending.
    GraphPixelsFill(&record->image, 0, 0, record->width, record->height, value);
    return 0;
}

int DrawScreenToGraphCopy(int x1, int y1, int x2, int y2, HANDLE_ID handle) {
    const GRAPH_RECORD* record = GraphRecordGet(handle, 0);
    if (!record) return -1;
    // The rectangle must be exactly the graph's size: x1 10 and x2 110 need a graph 100 wide. The
    // differences are taken in 64 bits, so extreme coordinates cannot overflow.
    if (int64_t(x2) - x1 != record->width || int64_t(y2) - y1 != record->height) return -1;
    // From the face and mip level the screen is drawn to, not always the first.
    const DRAW_SETTINGS& s = DrawSettingsGet();
    // The copy lands at (0, 0) in the graph.
    return DrawScreenToGraphCopyBase(DrawScreenGet(), s.surfaceIndex[0], s.mipLevel[0], x1, y1, x2, y2, 0, 0, handle);
}

int DrawScreenToGraphCopyBase(HANDLE_ID srcHandle, int srcSurface, int srcMip, int x1, int y1, int x2, int y2,
                              int destX, int destY, HANDLE_ID destHandle) {
    GRAPH_RECORD* dest = GraphRecordGet(destHandle, 0);
    // The destination must be a graph with a shared image, but the source handle may also name
    // something that is not a graph.
    if (!dest || !dest->orig) return -1;
    GRAPH_RECORD* src = GraphRecordGet(srcHandle, 0);
    const MEMIMG* source = nullptr;
    int srcW = 0, srcH = 0;
    // A source handle with no graph record reads the main screen image at the draw screen's size.
    if (src) {
        source = &src->image;
        srcW = src->width;
        srcH = src->height;
    } else {
        source = &GraphicsStateGet().mainScreen;
        DrawScreenSizeGet(&srcW, &srcH);
    }
    // x2 and y2 are exclusive. The rectangle must be non-empty and inside the source, so x2 may
    // equal the source width.
    if (x1 < 0 || x1 >= x2 || y1 < 0 || y1 >= y2 || srcW < x2 || srcH < y2) return -1;
    // The copied area must fit in the destination starting at (destX, destY), and the sums are
    // taken in 64 bits.
    if (destX < 0 || destY < 0 || int64_t(destX) + (x2 - x1) > dest->width || int64_t(destY) + (y2 - y1) > dest->height)
        return -1;
    // The device path runs only when hardware is active and the destination is a hardware graph.
    // src is null there when the screen is the source, and any negative back-end result becomes
    // -1.
    if (GraphicsStateGet().hardwareActive && dest->orig->desc[kDescHardware])
        return Gfx_DrawScreenToGraphCopy(dest, src, srcHandle, srcSurface, srcMip, srcW, srcH, x1, y1, x2, y2, destX,
                                         destY) < 0
                   ? -1
                   : 0;
    // The software path fails with -1 for an invalid source image, and any negative blit result
    // also becomes -1.
    if (!MemImgIsValid(source)) return -1;
    const MX_RECT area = {x1, y1, x2, y2};
    return MemImgConvertBlit(&dest->image, source, &area, destX, destY) < 0 ? -1 : 0;
}

}  // namespace MxLib

/*
 * Builds compound graph draws out of simpler draw calls: flipped, sub-rectangle, scaled and
 * rotated about a pivot, tiled over an area, drawn through a blend graph, drawn from a base image,
 * and a filled rectangle inside a graph. Sub-rectangle draws either narrow the draw area for one
 * call, with DrawAreaNarrowing putting it back when it leaves scope, or derive a temporary handle
 * that is deleted after a single draw. The pivot draws pick among reverse, extend, rotate and
 * four-corner draws by whether scale and angle differ from 1 and 0. Settings changed for one draw
 * (blend graph, draw area, graphics settings) are saved first and restored afterwards.
 */
#include "mxlib/graphics/draw_composite.h"

#include <algorithm>
#include <cmath>

#include "mxlib/core/math.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/mask_screen.h"
#include "mxlib/graphics/soft/memimg_blit.h"
#include "mxlib/graphics/soft/memimg_primitive.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/image/base_image.h"
#include "mxlib/image/base_image_draw.h"

namespace MxLib {

namespace {

// Narrows the draw area to rect (clipped to the current area) for one draw; the destructor puts
// the remembered area back, through DrawAreaSet when asked to while masking is in effect.
class DrawAreaNarrowing {
public:
    // The new area is clipped to the current one, so narrowing can only shrink it.
    explicit DrawAreaNarrowing(MX_RECT rect, bool setWhenMasked = false)
        : saved_(DrawSettingsGet().drawArea), setWhenMasked_(setWhenMasked) {
        RectClip(&rect, &saved_);
        DrawAreaStore(rect);
    }
    // Runs however the draw returns, because the object lives in the caller's scope.
    ~DrawAreaNarrowing() {
        if (setWhenMasked_ && MaskScreenStateGet().inEffect)
            DrawAreaSet(saved_.left, saved_.top, saved_.right, saved_.bottom);
        else
            DrawAreaStore(saved_);
    }
    // Copying is deleted so the area is put back exactly once.
    DrawAreaNarrowing(const DrawAreaNarrowing&) = delete;
    DrawAreaNarrowing& operator=(const DrawAreaNarrowing&) = delete;

private:
    MX_RECT saved_;
    bool setWhenMasked_;
};

// The exact draw (Real = double) keeps its scales and angle in double and works its corners out in
// double; only the draw calls take float. The fast draw (Real = float) works in float throughout.
template <typename Real>
int PivotDraw(Real x, Real y, Real cx, Real cy, Real xs, Real ys, Real angle, bool fast, HANDLE_ID handle, int trans,
              int turnX, int turnY, int intFlag) {
    int w = 0, h = 0;
    if (GraphSizeGet(handle, &w, &h) < 0) return -1;
    const Real W = Real(w), H = Real(h);
    const bool unitScale = xs == Real(1) && ys == Real(1);
    // With a zero angle the sine stays 0 and the cosine 1, and no trigonometry runs.
    float sf = 0.0f, cf = 1.0f;
    if (angle != Real(0)) {
        if (fast)
            SinCosFast(float(angle), &sf, &cf);
        else
            SinCosFloat(float(angle), &sf, &cf);
    }
    const Real s = sf, c = cf;
    if (angle != Real(0) && !unitScale) {
        // Corners relative to the pivot, already scaled. For example, W 100, cx 50 and xs 2 give
        // -100 and 100. Flipping swaps corners within the same box, which mirrors the graph in
        // place.
        const Real left = -xs * cx, right = (W - cx) * xs, top = -ys * cy, bottom = (H - cy) * ys;
        Real px[4] = {left, right, left, right}, py[4] = {top, top, bottom, bottom};  // TL, TR, BL, BR
        if (turnX) {
            std::swap(px[0], px[1]);
            std::swap(px[2], px[3]);
        }
        if (turnY) {
            std::swap(py[0], py[2]);
            std::swap(py[1], py[3]);
        }
        float ox[4], oy[4];
        for (int i = 0; i < 4; ++i) {
            Real qx = c * px[i] - s * py[i] + x;
            Real qy = c * py[i] + s * px[i] + y;
            // Integer positions name pixels, whose centres lie half a pixel in: without the
            // device's pixel-centre offset (and in software drawing) the corners move back by it.
            if (intFlag && GraphicsStateGet().pixelCentre == 0) {
                qx -= Real(0.5);
                qy -= Real(0.5);
            }
            ox[i] = float(qx);
            oy[i] = float(qy);
        }
        // GraphModifyDrawBase takes corners in the order top-left, top-right, bottom-right,
        // bottom-left, hence index 3 before 2.
        return GraphModifyDrawBase(ox[0], oy[0], ox[1], oy[1], ox[3], oy[3], ox[2], oy[2], handle, trans, 1);
    }
    if (angle != Real(0)) {
        // Rotates the offset from the pivot to the graph's centre. With W 100, H 50, pivot (0,0)
        // and a quarter turn (s 1, c 0), ax is 50 and ay is 25, so the centre lands at (x-25,
        // y+50).
        const Real ax = W * Real(0.5) - cx, ay = H * Real(0.5) - cy;
        const float mx = float(c * ax - s * ay + x), my = float(s * ax + c * ay + y);
        return fast ? GraphRotateFastDrawF(mx, my, 1.0f, float(angle), handle, trans, turnX, turnY)
                    : GraphRotateDrawF(mx, my, 1.0, double(angle), handle, trans, turnX, turnY);
    }
    if (!unitScale) {
        // Scale without rotation. For example, x 200, cx 50, W 100 and xs 2 give left 100 and
        // right 300; a flip swaps the edges passed to the extend draw.
        const Real left = x - xs * cx, right = left + W * xs, top = y - ys * cy, bottom = top + H * ys;
        return GraphExtendDrawF(float(turnX ? right : left), float(turnY ? bottom : top), float(turnX ? left : right),
                                float(turnY ? top : bottom), handle, trans);
    }
    return GraphReverseDrawF(float(x - cx), float(y - cy), handle, trans, turnX, turnY);
}

}  // namespace

int GraphReverseDraw(int x, int y, HANDLE_ID handle, int trans, int turnX, int turnY) {
    const GRAPH_RECORD* r = GraphRecordGet(handle, 0);
    if (!r) return -1;
    const int w = r->width, h = r->height;
    // A flip is done as an extend draw with swapped edges. With x 10 and w 20, turnX gives left 30
    // and right 10.
    if (!turnX && !turnY) return GraphDraw(x, y, handle, trans);
    if (!turnX) return GraphExtendDraw(x, y + h, x + w, y, handle, trans);
    return GraphExtendDraw(x + w, turnY ? y + h : y, x, turnY ? y : y + h, handle, trans);
}

int GraphReverseDrawF(float x, float y, HANDLE_ID handle, int trans, int turnX, int turnY) {
    const GRAPH_RECORD* r = GraphRecordGet(handle, 0);
    if (!r) return -1;
    const float w = r->widthF, h = r->heightF;
    if (!turnX && !turnY) return GraphDrawF(x, y, handle, trans);
    if (!turnX) return GraphExtendDrawF(x, y + h, x + w, y, handle, trans);
    return GraphExtendDrawF(x + w, turnY ? y + h : y, x, turnY ? y : y + h, handle, trans);
}

int GraphRectDraw(int x, int y, int srcX, int srcY, int width, int height, HANDLE_ID handle, int trans, int turnX,
                  int turnY) {
    if (width <= 0 || height <= 0) return -1;
    const GRAPH_RECORD* r = GraphRecordGet(handle, 0);
    if (!r) return -1;
    const int W = r->width, H = r->height;
    // The area is narrowed to the destination and the whole graph is drawn offset, so only the
    // source rectangle shows. For example, with W 100, srcX 10, width 30, x 0 and turnX, the
    // flipped graph starts at -60, and screen columns 0-29 show source columns 39 down to 10.
    DrawAreaNarrowing narrowed({x, y, x + width, y + height}, true);
    if (!turnX && !turnY) return GraphDraw(x - srcX, y - srcY, handle, trans);
    if (turnX)
        return GraphReverseDraw(x + srcX + width - W, turnY ? y + srcY + height - H : y - srcY, handle, trans, 1,
                                turnY);
    return GraphReverseDraw(x - srcX, y + srcY + height - H, handle, trans, 0, turnY);
}

int GraphRectDrawF(float x, float y, int srcX, int srcY, int width, int height, HANDLE_ID handle, int trans, int turnX,
                   int turnY) {
    if (!GraphRecordGet(handle, 0)) return -1;
    // Instead of narrowing the area, a temporary graph of the rectangle is derived and deleted
    // after one draw. The draw's own result is ignored and 0 is returned.
    const HANDLE_ID temp = GraphDerive(srcX, srcY, width, height, handle);
    if (temp == -1) return -1;
    if (turnX || turnY)
        GraphReverseDrawF(x, y, temp, trans, turnX, turnY);
    else
        GraphDrawF(x, y, temp, trans);
    HandleDelete(temp, 0, 0);
    return 0;
}

int GraphRectExtendDraw(int x1, int y1, int x2, int y2, int srcX, int srcY, int width, int height, HANDLE_ID handle,
                        int trans) {
    if (width <= 0 || height <= 0) return -1;
    const GRAPH_RECORD* r = GraphRecordGet(handle, 0);
    if (!r) return -1;
    const int xmin = std::min(x1, x2), xmax = std::max(x1, x2), ymin = std::min(y1, y2), ymax = std::max(y1, y2);
    const bool flipX = x2 < x1, flipY = y2 < y1;
    DrawAreaNarrowing narrowed({xmin, ymin, xmax, ymax});
    // The scale is destination pixels per source pixel, and 0 when the destination has no width.
    // For example, destination 0-200, srcX 10, width 50 and W 100 give kx 4, left -40 and right
    // 320, so source column 10 lands at 0 and column 60 at 200. Truncating each product may move
    // an edge by a pixel.
    const double kx = double(xmax - xmin) / width, ky = double(ymax - ymin) / height;
    const int W = r->width, H = r->height;
    int left, right, top, bottom;
    if (!flipX) {
        left = xmin - int(srcX * kx);
        right = xmin + int((W - srcX) * kx);
    } else {
        left = xmax + int(srcX * kx);
        right = xmax - int((W - srcX) * kx);
    }
    if (!flipY) {
        top = ymin - int(srcY * ky);
        bottom = ymin + int((H - srcY) * ky);
    } else {
        top = ymax + int(srcY * ky);
        bottom = ymax - int((H - srcY) * ky);
    }
    return GraphExtendDraw(left, top, right, bottom, handle, trans);
}

int GraphRectExtendDrawF(float x1, float y1, float x2, float y2, int srcX, int srcY, int width, int height,
                         HANDLE_ID handle, int trans) {
    if (width <= 0 || height <= 0) return -1;
    const HANDLE_ID temp = GraphDerive(srcX, srcY, width, height, handle);
    if (temp == -1) return -1;
    GraphExtendDrawF(x1, y1, x2, y2, temp, trans);
    HandleDelete(temp, 0, 0);
    return 0;
}

// With no rotation and unit scale this is a plain or flipped draw; otherwise the exact double path
// runs with integer pixel-centre handling.
int GraphRotateDrawXY(int x, int y, int cx, int cy, double xScale, double yScale, double angle, HANDLE_ID handle,
                      int trans, int turnX, int turnY) {
    if (angle == 0.0 && xScale == 1.0 && yScale == 1.0)
        return GraphReverseDraw(x - cx, y - cy, handle, trans, turnX, turnY);
    // The positions are whole pixels and as exact in float as in double.
    return PivotDraw<double>(float(x), float(y), float(cx), float(cy), xScale, yScale, angle, false, handle, trans,
                             turnX, turnY, 1);
}

int GraphRotateFastDrawXY(int x, int y, int cx, int cy, float xScale, float yScale, float angle, HANDLE_ID handle,
                          int trans, int turnX, int turnY) {
    if (angle == 0.0f && xScale == 1.0f && yScale == 1.0f)
        return GraphReverseDraw(x - cx, y - cy, handle, trans, turnX, turnY);
    return PivotDraw<float>(float(x), float(y), float(cx), float(cy), xScale, yScale, angle, true, handle, trans, turnX,
                            turnY, 1);
}

int GraphRotateDrawPivotF(int x, int y, int cx, int cy, float xScale, float yScale, float angle, HANDLE_ID handle,
                          int trans, int turnX, int turnY) {
    return GraphRotateFastDrawXY(x, y, cx, cy, xScale, yScale, angle, handle, trans, turnX, turnY);
}

int GraphTileDraw(int x1, int y1, int x2, int y2, int tileX, int tileY, double scale, double angle, HANDLE_ID handle,
                  int trans) {
    WindowInactiveWait();
    GRAPH_RECORD* r = GraphRecordGet(handle, 0);
    if (!r) return -1;
    // An empty area draws nothing and reports success.
    if (x1 == x2 || y1 == y2) return 0;
    // A scale of 0 or less covers nothing with an unbounded number of tiles.
    if (!(scale > 0.0)) return 0;
    const GRAPHICS_STATE& g = GraphicsStateGet();
    const bool hardware = GraphIsHardware(r);
    if (!g.initialised || (!hardware && !g.drawTarget) || r->width <= 0 || r->height <= 0) return -1;
    const HANDLE_ID blendHandle = DrawSettingsGet().blendGraph;
    // A blend graph applies only to hardware tiles.
    GRAPH_RECORD* blend = hardware && blendHandle >= 1 ? GraphRecordGet(blendHandle, 0) : nullptr;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const int W = r->width, H = r->height;
    // The C++ remainder keeps the sign, so a tileX of -30 with W 100 gives -30, and the grid moves
    // right by 30 scaled pixels.
    const int ox = tileX % W, oy = tileY % H;
    const float s = float(scale);
    float sn = 0.0f, cs = 1.0f;
    SinCosFloat(float(angle), &sn, &cs);
    // Quarter turns are exact: a cosine of -4e-8 would move single tile corners across a pixel edge.
    if (std::fabs(sn) < 1e-6f) sn = 0.0f;
    if (std::fabs(cs) < 1e-6f) cs = 0.0f;
    // R steps one tile to the right and D one tile down, both rotated and scaled. For example, W
    // 64, H 32, scale 0.5 and no rotation give R (32,0) and D (0,16).
    const float Rx = float(W) * s * cs, Ry = float(W) * s * sn;
    const float Dx = -float(H) * s * sn, Dy = float(H) * s * cs;
    const double diagonal = std::sqrt(double(x2 - x1) * (x2 - x1) + double(y2 - y1) * (y2 - y1));
    // The diagonal over the smaller tile side, plus two, covers the area at any angle. For
    // example, a 300 x 400 area with 100-pixel tiles at scale 1 gives 5 + 2 = 7. An odd n centres
    // a tile on the area's middle at offset 0: with n 3 and W 100, tiles start at -150, -50 and
    // 50.
    const double count = diagonal / (std::min(W, H) * scale) + 2;
    // Each tile covers at least a pixel's width of the diagonal, so the count stays within the area's size.
    if (count > 65536.0) return 0;
    int n = int(count);
    if (n % 2 == 0) ++n;
    // Both halves of the bracket clip to the caller's area, the closing one after it is back.
    const MaskDrawScope mask(MaskDrawBounds({x1, x2}, {y1, y2}, 0));
    const SubBlendEmulateScope emulate(MX_RECT{x1, y1, x2, y2}, hardware);
    // The draw area becomes the tiled area and is restored afterwards; Draw2DSetup follows each
    // change.
    const MX_RECT saved = DrawSettingsGet().drawArea;
    DrawAreaSet(x1, y1, x2, y2);
    Draw2DSetup();
    const float a = (float(-ox) - float(n * W / 2)) * s, b = (float(-oy) - float(n * H / 2)) * s;
    float rowX = float(x1 + x2) * 0.5f + (a * cs - b * sn);
    float rowY = float(y1 + y2) * 0.5f + (a * sn + b * cs);
    for (int row = 0; row < n; ++row) {
        float px = rowX, py = rowY;
        for (int col = 0; col < n; ++col) {
            if (hardware) {
                Gfx_GraphModifyDrawF(px, py, px + Rx, py + Ry, px + Dx, py + Dy, px + Rx + Dx, py + Ry + Dy, r, blend,
                                     trans, 1);
            } else if (angle == 0.0) {
                // Without rotation, software draws stretch each tile into an axis-aligned
                // rectangle with truncated corners.
                const int rect[4] = {int(px), int(py), int(px + Rx), int(py + Dy)};
                MemImgStretchBlit(g.drawTarget, &r->image, rect, trans, g.blendImage);
            } else {
                SoftGraphModifyDraw(int(px), int(py), int(px + Rx), int(py + Ry), int(px + Dx), int(py + Dy),
                                    int(px + Rx + Dx), int(py + Ry + Dy), r, trans);
            }
            px += Rx;
            py += Ry;
        }
        rowX += Dx;
        rowY += Dy;
    }
    DrawAreaSet(saved.left, saved.top, saved.right, saved.bottom);
    Draw2DSetup();
    return 0;
}

int BlendGraphDraw(int x, int y, HANDLE_ID handle, int trans, HANDLE_ID blendHandle, int borderParam, int borderRange) {
    const DRAW_SETTINGS& s = DrawSettingsGet();
    const HANDLE_ID savedGraph = s.blendGraph;
    const int savedParam = s.blendBorderParam, savedRange = s.blendBorderRange;
    // The previous blend graph and border values are put back after one draw. The draw's result is
    // ignored and 0 is returned.
    BlendGraphSet(blendHandle, 1, borderParam, borderRange);
    GraphDraw(x, y, handle, trans);
    BlendGraphSet(savedGraph, 1, savedParam, savedRange);
    return 0;
}

int BaseImageDraw(int x, int y, const BASEIMAGE* image) {
    if (!image) return -1;
    const HANDLE_ID temp = GraphCreateFromBaseImageNow(image, nullptr, 1, nullptr);
    if (temp == -1) return -1;
    // The temporary graph is drawn with transparency when the image has alpha bits, then deleted.
    GraphDraw(x, y, temp, image->colorFormat.alphaWidth != 0 ? 1 : 0);
    HandleDelete(temp, 0, 0);
    return 0;
}

int RectGraphFill(HANDLE_ID handle, int x, int y, int width, int height, int r, int g, int b, int a) {
    GRAPH_RECORD* record = GraphRecordGet(handle, 0);
    if (!record || !record->orig) return -1;
    // The rectangle must lie wholly inside the graph. Sums are taken in 64 bits, so an x of 2e9
    // plus a width of 2e9 is rejected rather than wrapping.
    if (x < 0 || y < 0 || width < 0 || height < 0 || int64_t(x) + width > record->width ||
        int64_t(y) + height > record->height)
        return -1;
    // Out-of-range channels are clamped rather than rejected: 300 becomes 255 and -5 becomes 0.
    r = std::clamp(r, 0, 255);
    g = std::clamp(g, 0, 255);
    b = std::clamp(b, 0, 255);
    a = std::clamp(a, 0, 255);
    // Only a rectangle covering the whole graph, where the graph has its original's full size,
    // uses GraphFill; a graph smaller than its original never does.
    if (x == 0 && y == 0 && width == record->width && height == record->height &&
        record->width == record->orig->width && record->height == record->orig->height)
        return GraphFill(handle, r, g, b, a, nullptr);
    if (GraphIsHardware(record)) {
        const GRAPH_ORIG* orig = record->orig;
        if (orig->desc[kDescDrawable] && record->width == orig->width && record->height == orig->height) {
            // Drawn on the graph as a box whose colour and alpha replace what is there.
            GRAPHICS_SETTINGS saved;
            // All graphics settings are saved, so the draw screen, area and blend mode 14 are
            // undone together.
            GraphicsSettingsSave(&saved);
            DrawScreenSet(handle);
            DrawAreaSet(0, 0, record->width, record->height);
            BlendModeSet(14, a);
            FillBoxDraw(x, y, x + width, y + height, ScreenColorFromRgb(r, g, b));
            GraphicsSettingsRestore(&saved);
            return 0;
        }
        BASEIMAGE fill;
        // Other hardware graphs get an ARGB image of the rectangle's size, filled and transferred
        // to (x, y), then released.
        if (BaseImageCreateArgb8(width, height, &fill) < 0) return -1;
        BaseImageFill(&fill, r, g, b, a);
        const MX_RECT rect = {0, 0, width, height};
        BitmapOrImageRectToGraphBlt(&fill, nullptr, &rect, x, y, handle);
        BaseImageRelease(&fill);
        return 0;
    }
    MEMIMG* image = &record->image;
    const MEMIMG_PIXELS* store = image->store;
    if (store->colorType <= 1 && !store->paletteFlag && !store->alphaFlag) {
        // A screen-format graph is filled like a box drawn on it, under the blend mode (the
        // alpha is not used), clipped to the graph alone rather than the current draw area.
        const MX_RECT savedArea = MemImgState.drawArea;
        const MX_RECT whole = {0, 0, image->width, image->height};
        const int rect[4] = {x, y, x + width, y + height};
        MemImgDrawAreaSet(&whole);
        MemImgFillBox(image, rect, ScreenColorFromRgb(r, g, b));
        MemImgDrawAreaSet(&savedArea);
        return 0;
    }
    // The rest take the colour with its alpha, as an ARGB image transferred into them would.
    GraphPixelsFill(image, x, y, width, height, PixelFromRgba(store->colorFormat, r, g, b, a));
    return 0;
}

}  // namespace MxLib

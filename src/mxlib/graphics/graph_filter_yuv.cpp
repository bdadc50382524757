// YUV to RGB: a luma graph and a chroma graph (U and V side by side in each pixel) into an
// RGB image in Q15 fixed point, full range; kinds 15 and 16 take the alpha from the right
// half of double-width graphs.
#include <algorithm>

#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_filter_loop.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/image/yuv_frame_convert.h"

namespace MxLib {

bool FilterYuvLayout(int w, int h, int uw, int uh, int* gx, int* gy) {
    static constexpr int kLayouts[5][2] = {{1, 1}, {2, 2}, {2, 1}, {1, 2}, {4, 1}};
    for (const auto& l : kLayouts) {
        if (uw == w / l[0] && uh == h / l[1]) {
            *gx = l[0];
            *gy = l[1];
            return true;
        }
    }
    return false;
}

int FilterPass_YuvToRgb(GRAPH_FILTER_INFO* info, HANDLE_ID uvGraph) {
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass()) return hw->YuvToRgb ? hw->YuvToRgb(info, uvGraph) : 0;
    const bool alphaKind = info->kind == kFilterYuvToRgbYRra || info->kind == kFilterYuvToRgbYuvRra;
    int w = 0, h = 0;
    if (alphaKind) {
        if (GraphSizeGet(info->passSource, &w, &h) < 0) return -1;
        if (info->srcX1 != 0 || info->srcY1 != 0 || info->srcX2 != w / 2 || info->srcY2 != h) return -1;
        const MX_RECT whole{0, 0, w, h};
        if (FilterImagesGet(info, 1, w / 2, h, &whole) != 0) return -1;
    } else {
        if (GraphSizeGet(info->passSource, &w, &h) < 0 || FilterImagesGet(info, 1, -1, -1, nullptr) != 0) return -1;
    }
    BASEIMAGE uv{};
    int gx = 1, gy = 1;
    if (GraphRectToBaseImage(uvGraph, &uv, nullptr) != 0 || !FilterYuvLayout(w, h, uv.width, uv.height, &gx, &gy)) {
        if (uv.pixels) BaseImageRelease(&uv);
        BaseImageRelease(&info->srcImage);
        BaseImageRelease(&info->destImage);
        return -1;
    }
    const int half = w / 2, uvHalf = uv.width / 2;
    const uint8_t* clamp = YuvClampTable();
    // A partial group at the right or bottom edge takes the last chroma pixel, so that every
    // pixel of the result is written.
    for (int j = 0; j < info->imageHeight; ++j) {
        const uint8_t* y = FilterRow(info->srcImage, j);
        const uint8_t* c = FilterRow(uv, std::min(j / gy, uv.height - 1));
        uint8_t* o = FilterRow(info->destImage, j);
        for (int i = 0; i < info->imageWidth; ++i, o += 4) {
            const int ui = std::min(i / gx, uv.width - 1);
            YuvFullRangePixel(y[i * 4], YuvFullRangeChroma(c[ui * 4], c[ui * 4 + 1]), clamp, o);
            if (alphaKind) {
                const YUV_CHROMA_TERMS right = YuvFullRangeChroma(128, c[std::min(ui + uvHalf, uv.width - 1) * 4 + 1]);
                o[3] = clamp[(y[(i + half) * 4] * 32768 + right.red) >> 15];
            }
        }
    }
    BaseImageRelease(&uv);
    return FilterImagesPut(info);
}

}  // namespace MxLib

// The Gaussian blur: a cached table of normalised weights, each after the first standing for a
// pair of neighbouring pixels, and a separable 16.16 blur (rows, then columns) with the edge
// pixels repeated.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "mxlib/core/math.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/graph_filter.h"
#include "mxlib/graphics/graph_filter_loop.h"

namespace MxLib {

namespace {

GAUSS_WEIGHT_TABLE g_gaussWeights{{}, -10000000.0f, 0};

// acc[i] = sum over k of (a_k[i] + b_k[i] + c_k[i] + d_k[i]) x W[k] for the four taps of pair k;
// then out[i] = ((acc >> 1) + centre[i] x W[0]) >> 16. taps[k][0..3] point at the four rows
// (or row offsets) of pair k.
void GaussRow(uint8_t* out, const uint8_t* centre, const uint8_t* const (*taps)[4], const int* W, int n, int count,
              int32_t* acc) {
    std::fill(acc, acc + count, 0);
    for (int k = 1; k < n; ++k) {
        const uint8_t* a = taps[k][0];
        const uint8_t* b = taps[k][1];
        const uint8_t* c = taps[k][2];
        const uint8_t* d = taps[k][3];
        const int32_t w = W[k];
        for (int i = 0; i < count; ++i) acc[i] += (int32_t(a[i]) + b[i] + c[i] + d[i]) * w;
    }
    const int32_t w0 = W[0];
    for (int i = 0; i < count; ++i) out[i] = uint8_t(((acc[i] >> 1) + centre[i] * w0) >> 16);
}

}  // namespace

GAUSS_WEIGHT_TABLE& GaussWeightTableGet() {
    return g_gaussWeights;
}

int GaussWeightTableUpdate(int width, float deviation) {
    const int s = width <= 8 ? 8 : width <= 16 ? 16 : 32;
    const int n = s / 2;
    GAUSS_WEIGHT_TABLE& t = g_gaussWeights;
    if (std::fabs(t.deviation - deviation) > 0.0002f || t.size != s) {
        t.deviation = deviation;
        t.size = s;
        const float v = std::max(0.0000000001f, deviation);
        for (int k = 0; k < n; ++k) t.weights[k] = ExpFloat(float(k * k) * -0.5f / v);
        float rest = 0.0f;
        for (int k = 1; k < n; ++k) rest += t.weights[k];
        const float total = t.weights[0] + 2.0f * rest;
        for (int k = 0; k < n; ++k) t.weights[k] /= total;
    }
    return s;
}

int FilterPass_Gauss(GRAPH_FILTER_INFO* info, int width, float deviation) {
    const int s = GaussWeightTableUpdate(width, deviation);
    const int n = s / 2;
    if (const GFX_FILTER_BACKEND* hw = FilterHardwarePass())
        return hw->Gauss ? hw->Gauss(info, s, deviation, g_gaussWeights.weights) : 0;
    int W[16];
    for (int k = 0; k < n; ++k) W[k] = int(g_gaussWeights.weights[k] * 65536.0f);
    if (FilterImagesGet(info, 1, -1, -1, nullptr) != 0) return -1;
    const int w = info->imageWidth, h = info->imageHeight;
    if (deviation < 0.0000001f) {
        BaseImageBlt(0, 0, w, h, 0, 0, &info->srcImage, &info->destImage);
        return FilterImagesPut(info);
    }
    const int reach = 2 * (n - 1);
    // The sums of one row and a row padded at its edges come with the work image, and fail
    // the pass as it does.
    const size_t accBytes = size_t(std::max(w, 1)) * 4 * sizeof(int32_t);
    const size_t rowBytes = (size_t(w) + 2 * size_t(reach)) * 4;
    BASEIMAGE work{};
    void* rows = accBytes + rowBytes <= UINT32_MAX ? MX_ALLOC(uint32_t(accBytes + rowBytes)) : nullptr;
    if (!rows || BaseImageCreateArgb8(w, h, &work) != 0) {
        if (rows) MX_FREE(rows);
        BaseImageRelease(&info->srcImage);
        BaseImageRelease(&info->destImage);
        return -1;
    }
    int32_t* acc = static_cast<int32_t*>(rows);
    uint8_t* padded = static_cast<uint8_t*>(rows) + accBytes;
    const uint8_t* taps[16][4];

    // Rows: each row is copied with its edge pixels repeated reach times on both sides.
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = FilterRow(info->srcImage, y);
        for (int x = -reach; x < w + reach; ++x) {
            const uint8_t* p = row + std::clamp(x, 0, w - 1) * 4;
            std::copy(p, p + 4, padded + (x + reach) * 4);
        }
        const uint8_t* centre = padded + reach * 4;
        for (int k = 1; k < n; ++k) {
            taps[k][0] = centre - (2 * k - 1) * 4;
            taps[k][1] = centre - 2 * k * 4;
            taps[k][2] = centre + (2 * k - 1) * 4;
            taps[k][3] = centre + 2 * k * 4;
        }
        GaussRow(FilterRow(work, y), centre, taps, W, n, w * 4, acc);
    }
    // Columns: whole rows at a time, the row index clamped to the image.
    auto rowAt = [&](int y) -> const uint8_t* { return FilterRow(work, std::clamp(y, 0, h - 1)); };
    for (int y = 0; y < h; ++y) {
        for (int k = 1; k < n; ++k) {
            taps[k][0] = rowAt(y - (2 * k - 1));
            taps[k][1] = rowAt(y - 2 * k);
            taps[k][2] = rowAt(y + (2 * k - 1));
            taps[k][3] = rowAt(y + 2 * k);
        }
        GaussRow(FilterRow(info->destImage, y), rowAt(y), taps, W, n, w * 4, acc);
    }
    BaseImageRelease(&work);
    MX_FREE(rows);
    return FilterImagesPut(info);
}

}  // namespace MxLib

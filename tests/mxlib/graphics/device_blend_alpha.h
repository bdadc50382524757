#pragma once
// What a hardware back end leaves in a graph's alpha channel after one blended box: the graph
// starts with alpha 0x40 everywhere, the box is drawn with the blend parameter 128, and the alpha
// of one pixel is read back through the layer's lock.
#include <cstdint>
#include <cstring>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_screen_access.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/image/base_image.h"

namespace DeviceBlendAlpha {

using namespace MxLib;

inline constexpr int kStartAlpha = 0x40;

// -1 when something along the way failed.
inline int AlphaAfterBox(int mode, int keepDestAlpha) {
    constexpr int kSide = 4;
    const HANDLE_ID target = ScreenGraphCreate(kSide, kSide, 1);
    if (target <= 0 || GraphFill(target, 0x10, 0x20, 0x30, kStartAlpha, nullptr) != 0 || DrawScreenSet(target) != 0)
        return -1;
    DrawSettingsGet().keepDestAlpha = keepDestAlpha;
    BlendModeSet(mode, 128);
    const int drawn = FillBoxDraw(0, 0, kSide, kSide, ScreenColorFromRgb(0x20, 0x20, 0x20));
    BlendModeSet(0, 255);
    DrawSettingsGet().keepDestAlpha = 0;
    int alpha = -1;
    const MX_RECT rect{0, 0, kSide, kSide};
    BASEIMAGE image{};
    if (drawn == 0 && DrawScreenLock(&rect, &image, target, 0, 0, 1, 0) == 0) {
        uint32_t p = 0;
        const int bytes = image.colorFormat.colorBits / 8;
        std::memcpy(&p, static_cast<const uint8_t*>(image.pixels) + image.pitch + bytes, size_t(bytes));
        int r = 0, g = 0, b = 0;
        PixelToRgba(&image.colorFormat, p, &r, &g, &b, &alpha);
        DrawScreenUnlock();
    }
    DrawScreenSet(-2);
    HandleDelete(target, 0, 0);
    return alpha;
}

// Each back end keeps its own blend table. Mode 25 adds colours and, under Direct3D 11, keeps the
// destination's alpha; Direct3D 9's row has no separate alpha, so its alpha adds too (0x40 + 0x80).
// Keeping the destination alpha holds it in both; mode 1 blends it (0x80 over 0x40) unless kept.
struct Case {
    const char* name;
    int mode, keep;
    int d3d11, d3d9;
};
inline constexpr Case kCases[] = {
    {"mode 25", 25, 0, kStartAlpha, 0xC0},
    {"mode 25, alpha kept", 25, 1, kStartAlpha, kStartAlpha},
    {"mode 1", 1, 0, 0x60, 0x60},
    {"mode 1, alpha kept", 1, 1, kStartAlpha, kStartAlpha},
};

}  // namespace DeviceBlendAlpha

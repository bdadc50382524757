/*
 * Holds the renderer's global draw settings and its two lookup tables. Each setter writes its
 * argument straight into MemImgState. The tables stay zero until MemImgTablesInit fills them.
 */
#include "mxlib/graphics/soft/memimg_state.h"

namespace MxLib {

MEMIMG_STATE MemImgState;
int32_t MemImgMulTable[256][256];
int32_t MemImgDiffTable[256][512];

int MemImgTablesInit() {
    for (int a = 0; a < 256; ++a) {
        // Division truncates toward zero; for example, a = 100 and d = -10 give -1000 / 255 = -3.
        for (int d = -255; d <= 255; ++d) MemImgDiffTable[a][256 + d] = (a * d) / 255;
        for (int j = 0; j < 256; ++j) MemImgMulTable[a][j] = (a * j) / 255;
    }
    return 0;
}

void MemImgBlendGraphTableSet(int borderParam, int borderRange) {
    int n = borderRange + 1;
    // With borderRange 255, n = 256 and p = borderParam * 512 / 256 = 2 * borderParam, so each
    // entry is i + 256 - p. borderParam 128 makes the table the identity.
    int p = borderParam * (65536 / n + 256) / 256;
    for (int i = 0; i < 256; ++i) {
        int v = i * 256 / n + 256 - p;
        // Clamped into a byte.
        MemImgState.blendGraphTable[i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

int MemImgDefaultColorTypeSet(int colorType) {
    MemImgState.defaultColorType = colorType;
    return 0;
}

int MemImgDrawAreaSet(const MX_RECT* area) {
    MemImgState.drawArea = *area;
    return 0;
}

int MemImgBlendModeSet(int blendMode, int blendParam) {
    MemImgState.blendMode = blendMode;
    MemImgState.blendParam = blendParam;
    return 0;
}

int MemImgDrawBrightSet(uint32_t drawBright) {
    MemImgState.drawBright = drawBright;
    return 0;
}

}  // namespace MxLib

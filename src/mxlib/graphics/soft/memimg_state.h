#pragma once
// The software renderer's process-wide draw settings and its two lookup tables.
#include <cstdint>

#include "mxlib/graphics/soft/rect_clip.h"

namespace MxLib {

struct MEMIMG_STATE {
    uint8_t blendGraphTable[256];  // weight for each blend-image byte
    int32_t defaultColorType;
    MX_RECT drawArea;
    int32_t blendMode;
    int32_t blendParam;
    uint32_t drawBright;  // 0x00RRGGBB; white (no tint) when the low 24 bits are all ones
};

extern MEMIMG_STATE MemImgState;
// [a][j] = floor(a * j / 255).
extern int32_t MemImgMulTable[256][256];
// [a][256 + d] = a * d / 255 truncated toward zero, d in -255..255; [a][0] stays 0.
extern int32_t MemImgDiffTable[256][512];

int MemImgTablesInit();
void MemImgBlendGraphTableSet(int borderParam, int borderRange);
int MemImgDefaultColorTypeSet(int colorType);
int MemImgDrawAreaSet(const MX_RECT* area);
int MemImgBlendModeSet(int blendMode, int blendParam);
int MemImgDrawBrightSet(uint32_t drawBright);

}  // namespace MxLib

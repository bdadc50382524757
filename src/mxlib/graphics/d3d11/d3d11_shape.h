#pragma once
// Untextured straight shapes of the Direct3D 11 back end, appended to the vertex batch.
#include <cstdint>

namespace MxLib {

// Each does nothing without a device; `colour` is a screen colour value.
int D3D11Gfx_LineDraw(int x1, int y1, int x2, int y2, uint32_t colour);
int D3D11Gfx_LineBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour);
int D3D11Gfx_FillBoxDraw(int x1, int y1, int x2, int y2, uint32_t colour);

}  // namespace MxLib

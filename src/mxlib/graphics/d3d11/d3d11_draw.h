#pragma once
// Where the graph draws put their corners.

namespace MxLib {

// The four corners (top-left, top-right, bottom-left, bottom-right of the image) of a width x
// height image turned by `angle` and scaled about the integer point (x, y). The image point
// (width / 2, height / 2), halves rounded down, is pinned to (x, y), as the software renderer's
// rotated blit pins it, so images of odd and even sizes land on the same pixels on both.
struct D3D11Corners {
    float x[4], y[4];
};
D3D11Corners D3D11Gfx_RotateCorners(int x, int y, int width, int height, double scale, double angle);

}  // namespace MxLib

#pragma once
// Where the hardware back ends put a turned, scaled and rotated graph: on the pixels the
// software renderer's rotated blit covers, for images of odd, even and mixed sizes alike.
namespace MxLib {

// The graph point (width / 2, height / 2), halves rounded down, is pinned to the integer point
// (x, y), as the software renderer's rotated blit pins it. turnX and turnY mirror the image about
// its exact middle, as the software renderer maps a turned image corner to corner.
struct RotateMap {
    float cx, cy;         // the pinned point, moved onto the device's sample positions
    float halfX, halfY;   // the graph point pinned to it
    float width, height;  // the graph's size, for mirroring
    float scale, sine, cosine;
    int turnX, turnY;
    // The screen position of the graph point (px, py).
    void Map(float px, float py, float* x, float* y) const;
};
// `sampleAt` is where in a pixel the device samples, from its top-left corner: 0.5 where pixel
// centres lie half a pixel in (Direct3D 11), 0 where they lie on whole coordinates (Direct3D 9).
RotateMap RotateMapMake(int x, int y, int width, int height, double scale, double angle, int turnX, int turnY,
                        float sampleAt);

}  // namespace MxLib

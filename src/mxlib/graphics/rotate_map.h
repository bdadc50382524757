#pragma once
// Where the hardware back ends put the corners of a turned, scaled and rotated graph. Each back
// end has its own rules for the centre, the half size and the pixel snapping of its sample grid
// (pixel centres half a pixel in on Direct3D 11, on whole coordinates on Direct3D 9).
namespace MxLib {

struct RotatePlacement {
    float cx, cy;          // where the graph point (hw, hh) lands
    float hw, hh;          // the graph point placed on the centre
    float sx, sy;          // signed scales: negative mirrors the axis
    float sine, cosine;
    bool shortcut;         // a graph of one piece mirrors two corners through the centre
    bool snapX, snapY;     // the axes the snapping tests may move by half a pixel
    // The screen position of the graph point (px, py).
    void Point(float px, float py, float* x, float* y) const;
    // The corners (top-left, top-right, bottom-left, bottom-right) of a piece whose graph-space
    // corners are px, py; `onePiece` when the graph has no other piece.
    void Corners(const float px[4], const float py[4], bool onePiece, float x[4], float y[4]) const;
};

// Direct3D 11, full precision and pixel-exact rules; (x, y) is (cx, cy) truncated by the caller.
RotatePlacement D3D11RotatePlacement(int x, int y, float cx, float cy, int width, int height, float widthF,
                                     float heightF, double scale, double angle, int turnX, int turnY, int exactCentre,
                                     int drawMode);
// Direct3D 11's fast form: the table sine, the centre as given, no snapping.
RotatePlacement D3D11RotateFastPlacement(float cx, float cy, float widthF, float heightF, float scale, float angle,
                                         int turnX, int turnY);
// Direct3D 9, with its snapping of fractional centres in nearest mode.
RotatePlacement D3D9RotatePlacement(int x, int y, float cx, float cy, int width, int height, float widthF,
                                    float heightF, double scale, double angle, int turnX, int turnY, int drawMode);
// Direct3D 9's fast form: the table sine, the centre half a pixel up and left, no snapping.
RotatePlacement D3D9RotateFastPlacement(float cx, float cy, float widthF, float heightF, float scale, float angle,
                                        int turnX, int turnY);

}  // namespace MxLib

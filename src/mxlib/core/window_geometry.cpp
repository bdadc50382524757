/*
 * Computes the main window's styles, its resize rectangle, its DPI scale and the mapping of
 * positions to the draw screen, using plain structs and no window calls. Style composition takes a
 * table entry by mode and adds or replaces bits. A resize clamps the proposal to the desktop and
 * picks which axis drives the size. It derives the other axis from the draw screen's aspect ratio
 * and enforces the minimum side. It then moves only the edges being dragged.
 */
#include "mxlib/core/window_geometry.h"

#include <algorithm>

namespace MxLib {

namespace {

// Indexed by window mode; the array size ties the entry count to kWindowStyleModeCount.
constexpr WindowStyleEntry kStyleTable[kWindowStyleModeCount] = {
    {0x80CA0000, 0x100, 5},                          // popup, caption, system menu, minimise box
    {0x80080000, 0x100, 5},                          // popup, system menu
    {0x80080000, 0x000, 5}, {0x80CA0000, 0x080, 5},  // tool window
    {0x80080000, 0x080, 5}, {0x80C80000, 0x100, 5},  // popup, caption, system menu
    {0x80CA0000, 0x100, 5}, {0x80CB0000, 0x100, 5},  // with a maximise box
    {0x81CB0000, 0x100, 3},                          // created maximised
    {0x80CA0000, 0x100, 5}, {0x80CB0000, 0x100, 5}, {0x80C00000, 0x100, 5},  // popup, caption
};

constexpr int kMinimumSide = 16;

}  // namespace

const WindowStyleEntry* WindowStyleTableEntry(int mode) {
    if (mode < 0 || mode >= kWindowStyleModeCount) return nullptr;
    return &kStyleTable[mode];
}

WindowStyleEntry WindowStyleCompose(int mode, bool exclusiveFullScreen, bool shown, bool resizable) {
    const WindowStyleEntry* entry = WindowStyleTableEntry(mode);
    // A mode out of range falls back to entry 0 instead of failing.
    WindowStyleEntry result = entry ? *entry : kStyleTable[0];
    if (exclusiveFullScreen) {
        // Full screen replaces both style words but keeps the entry's show command.
        result.style = kFullScreenStyle;
        result.exStyle = kFullScreenExStyle;
        return result;
    }
    if (shown) result.style |= kWindowStyleVisible;
    if (resizable) result.style |= kWindowStyleSizeFrame;
    return result;
}

SizingResult WindowSizingCompute(const SizingInput& in) {
    // A zero or negative draw size counts as 1, so the divisions below never divide by zero.
    const int sw = std::max(in.screenWidth, 1), sh = std::max(in.screenHeight, 1);
    // Client size is the proposal minus the frame; a proposal wider than the desktop is first cut
    // to the desktop width.
    int width =
        in.proposed.Width() > in.desktopWidth ? in.desktopWidth - in.frameWidth : in.proposed.Width() - in.frameWidth;
    int height = in.proposed.Height() > in.desktopHeight ? in.desktopHeight - in.frameHeight
                                                         : in.proposed.Height() - in.frameHeight;

    bool byWidth;
    switch (in.edge) {
        case SizingEdge::Left:
        case SizingEdge::Right: byWidth = true; break;
        case SizingEdge::Top:
        case SizingEdge::Bottom: byWidth = false; break;
        // A corner drag lets the axis with the larger scale drive. Example: draw screen 640x480
        // and client 800x500 give 1.25 > 1.04, so width leads and height becomes 800*480/640 =
        // 600.
        default: byWidth = double(width) / sw > double(height) / sh; break;
    }

    SizingResult result;
    if (byWidth) {
        if (width + in.frameWidth > in.desktopWidth) width = in.desktopWidth - in.frameWidth;
        // The product is taken in 64 bits so that large sizes cannot overflow before the division.
        height = int(int64_t(width) * sh / sw);
        result.scaleX = result.scaleY = double(width) / sw;
    } else {
        if (height + in.frameHeight > in.desktopHeight) height = in.desktopHeight - in.frameHeight;
        width = int(int64_t(height) * sw / sh);
        result.scaleX = result.scaleY = double(height) / sh;
    }
    // The shorter draw side is set to 16: for 640x480, height 16 and width 16*640/480 = 21 after
    // truncation, with scale 21/640.
    if (width < kMinimumSide || height < kMinimumSide) {
        if (sw < sh) {
            width = kMinimumSide;
            height = int(int64_t(kMinimumSide) * sh / sw);
        } else {
            height = kMinimumSide;
            width = int(int64_t(kMinimumSide) * sw / sh);
        }
        result.scaleX = result.scaleY = double(width) / sw;
    }

    const int windowWidth = width + in.frameWidth, windowHeight = height + in.frameHeight;
    WindowRect r = in.proposed;
    const bool moveLeft =
        in.edge == SizingEdge::Left || in.edge == SizingEdge::BottomLeft || in.edge == SizingEdge::TopLeft;
    const bool moveTop =
        in.edge == SizingEdge::Top || in.edge == SizingEdge::TopRight || in.edge == SizingEdge::TopLeft;
    // The dragged side moves and the opposite side stays put: Left, TopLeft and BottomLeft keep
    // the right edge, while Top, TopLeft and TopRight keep the bottom edge.
    if (moveLeft)
        r.left = r.right - windowWidth;
    else
        r.right = r.left + windowWidth;
    if (moveTop)
        r.top = r.bottom - windowHeight;
    else
        r.bottom = r.top + windowHeight;
    result.window = r;
    return result;
}

double WindowDpiScale(int dpi) {
    // 96 is the unit DPI: 144 gives 1.5, and zero or a negative value gives 1.
    return dpi > 0 && dpi != 96 ? double(dpi) / 96.0 : 1.0;
}

int WindowClientSize(int drawSize, double rate) {
    // Truncates: a draw size of 641 at rate 1.5 gives 961.5, which becomes 961.
    return int(drawSize * rate);
}

void WindowPosToDrawPosWindowed(const DrawPosInput& in, int x, int y, int& drawX, int& drawY) {
    // A scale that is not positive counts as 1, so the division below always has a positive
    // divisor.
    const double rateX = in.scaleX > 0 ? in.scaleX : 1, rateY = in.scaleY > 0 ? in.scaleY : 1;
    double px = x - in.clientLeft, py = y - in.clientTop;
    if (in.maximisedStretched) {
        // Half of the free margin is removed: a client 1920 wide with a 640 screen at rate 2
        // leaves (1920-1280)/2 = 320 on each side.
        px -= (in.clientWidth - in.screenWidth * rateX) / 2;
        py -= (in.clientHeight - in.screenHeight * rateY) / 2;
    }
    // The conversion truncates toward zero, so a point less than one draw pixel left of or above
    // the screen maps to 0 rather than -1.
    drawX = int(px / rateX);
    drawY = int(py / rateY);
}

}  // namespace MxLib

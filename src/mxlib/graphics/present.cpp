/*
 * Works out where a software frame is drawn in the window, and whether the display is painted
 * black first, from the window mode, full-screen mode, window scale and 320 x 240 emulation flag.
 * The calculation reads only its input and keeps no state. The countdown it returns is the input's
 * minus one after a full-screen present that paints black, and unchanged otherwise.
 */
#include "mxlib/graphics/present.h"

namespace MxLib {

void PresentPlacementCalc(const PRESENT_PLACEMENT_INPUT& in, PRESENT_PLACEMENT& out) {
    // Reset first, so every early return leaves the placement fields at zero and a path that
    // paints no black passes the countdown through unchanged.
    out = PRESENT_PLACEMENT{};
    out.blackFillCountdown = in.blackFillCountdown;
    const int mainW = in.mainWidth > 0 ? in.mainWidth : 640;
    const int mainH = in.mainHeight > 0 ? in.mainHeight : 480;
    const bool fullScreen = in.windowMode == 0;
    // Full screen in mode 0 behaves like a window for the emulation check.
    const bool windowLike = !fullScreen || in.fullScreenMode == 0;

    // Emulation always doubles the top-left 320 x 240 to 640 x 480 at the origin, whatever the
    // main screen's size.
    if (windowLike && in.emulation320x240) {
        out.draw = 1;
        out.srcWidth = 320, out.srcHeight = 240;
        out.dstWidth = 640, out.dstHeight = 480;
        return;
    }
    // The whole image is the main screen's size; the row padding past it is never shown.
    out.srcWidth = mainW, out.srcHeight = mainH;
    if (fullScreen) {
        // A countdown of 3 gives three presents that paint the whole display black and reapply the
        // client size.
        if (in.blackFillCountdown > 0) {
            out.blackFillCountdown = in.blackFillCountdown - 1;
            out.clientSizeReapply = 1;
            out.blackFill = 1;
            out.fillWidth = in.displayWidth;
            out.fillHeight = in.displayHeight;
        }
        switch (in.fullScreenMode) {
            case 2:
                out.draw = 1;
                out.dstWidth = mainW, out.dstHeight = mainH;
                return;
            case 0:
            case 1:
            case 3:
                out.draw = 1;
                out.dstX = in.fitLeft, out.dstY = in.fitTop;
                out.dstWidth = in.fitRight - in.fitLeft;
                out.dstHeight = in.fitBottom - in.fitTop;
                return;
            // An unknown mode draws nothing, though the black fill may still be asked for.
            default: return;
        }
    }
    // Truncation toward zero, as the conversion does.
    const int dstW = int(double(mainW) * in.scaleX);
    const int dstH = int(double(mainH) * in.scaleY);
    out.draw = 1;
    out.dstWidth = dstW, out.dstHeight = dstH;
    // An unscaled frame stays at the origin rather than being centred.
    if (dstW == mainW && dstH == mainH) return;
    // When the client is smaller the offset goes negative: client 640 and width 960 gives -160.
    out.dstX = (in.clientWidth - dstW) / 2;
    out.dstY = (in.clientHeight - dstH) / 2;
}

int PresentRowPixels(int width, int bitsPerPixel) {
    // Width 641 gives 648 at 16 bits and 644 at any other depth.
    const int step = bitsPerPixel == 16 ? 8 : 4;
    return (width + step - 1) / step * step;
}

}  // namespace MxLib

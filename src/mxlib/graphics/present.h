#pragma once
// Where a software frame goes in the window: unscaled, stretched by the window scale and
// centred, stretched into the full-screen fit rectangle, or doubled from 320 x 240.
#include <cstdint>

namespace MxLib {

struct PRESENT_PLACEMENT_INPUT {
    int mainWidth = 640;  // the main screen; 0 stands for 640 x 480
    int mainHeight = 480;
    int windowMode = 1;      // 1 windowed, 0 full screen
    int fullScreenMode = 0;  // the full-screen resolution mode in effect
    double scaleX = 1.0;     // the window scale
    double scaleY = 1.0;
    int emulation320x240 = 0;
    int clientWidth = 640;  // the window's client area
    int clientHeight = 480;
    int fitLeft = 0, fitTop = 0, fitRight = 0, fitBottom = 0;  // full-screen fit rectangle
    int displayWidth = 0;  // the display mode chosen for full screen
    int displayHeight = 0;
    int blackFillCountdown = 0;
};

struct PRESENT_PLACEMENT {
    int draw = 0;  // 0: nothing is drawn
    int srcWidth = 0, srcHeight = 0;  // from the image's top-left pixel
    int dstX = 0, dstY = 0, dstWidth = 0, dstHeight = 0;
    int blackFill = 0;  // paint (0, 0)-(fillWidth, fillHeight) black first
    int fillWidth = 0, fillHeight = 0;
    int clientSizeReapply = 0;  // the window's client size is to be applied again first
    int blackFillCountdown = 0;  // the countdown after this present
};

void PresentPlacementCalc(const PRESENT_PLACEMENT_INPUT& in, PRESENT_PLACEMENT& out);

// The row length the window copy is described with: the width rounded up to 8 pixels for
// 16-bit images, to 4 for 32-bit ones.
int PresentRowPixels(int width, int bitsPerPixel);

}  // namespace MxLib

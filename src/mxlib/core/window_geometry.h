#pragma once
// The main window's geometry rules, free of any window system: the style table, the
// aspect-keeping resize, the DPI scale and the mapping of screen to draw positions.
#include <cstdint>

namespace MxLib {

struct WindowStyleEntry {
    uint32_t style;
    uint32_t exStyle;
    int showCommand;
};

inline constexpr int kWindowStyleModeCount = 12;
inline constexpr uint32_t kWindowStyleVisible = 0x10000000;    // WS_VISIBLE
inline constexpr uint32_t kWindowStyleSizeFrame = 0x00040000;  // WS_THICKFRAME
inline constexpr uint32_t kFullScreenStyle = 0x80000000;       // WS_POPUP
inline constexpr uint32_t kFullScreenExStyle = 0x00000008;     // WS_EX_TOPMOST

// Null for a mode outside 0..11.
const WindowStyleEntry* WindowStyleTableEntry(int mode);

// The styles a window of the mode gets: exclusive full screen ignores the mode; a
// windowed style gains the visible bit once shown and the sizing frame when resizable.
WindowStyleEntry WindowStyleCompose(int mode, bool exclusiveFullScreen, bool shown, bool resizable);

struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const WindowRect&) const = default;
};

// The edge being dragged, as the window system numbers it.
enum class SizingEdge { Left = 1, Right, Top, TopLeft, TopRight, Bottom, BottomLeft, BottomRight };

struct SizingInput {
    WindowRect proposed;  // the window rectangle the user drags to
    SizingEdge edge;
    int desktopWidth = 0;  // the display the window is on
    int desktopHeight = 0;
    int screenWidth = 0;  // the draw screen
    int screenHeight = 0;
    int frameWidth = 0;  // window size minus client size
    int frameHeight = 0;
};

struct SizingResult {
    WindowRect window;  // the corrected proposal
    double scaleX = 1;  // the scale rates the new client size gives
    double scaleY = 1;
};

// A user resize keeps the draw screen's aspect ratio, fits the desktop and never makes
// the shorter side smaller than 16 pixels.
SizingResult WindowSizingCompute(const SizingInput& input);

// The scale rate for a display DPI: 1 at 96.
double WindowDpiScale(int dpi);

// Client size for a draw size at a scale rate (truncated).
int WindowClientSize(int drawSize, double rate);

struct DrawPosInput {
    int clientLeft = 0;  // client origin in screen coordinates
    int clientTop = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    double scaleX = 1;
    double scaleY = 1;
    int screenWidth = 0;  // the draw screen
    int screenHeight = 0;
    bool maximisedStretched = false;
};

// Screen coordinates to draw-screen coordinates for a windowed screen; a maximised,
// stretched window centres the scaled screen, so its free margin comes off first.
void WindowPosToDrawPosWindowed(const DrawPosInput& input, int x, int y, int& drawX, int& drawY);

}  // namespace MxLib

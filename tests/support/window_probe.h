#pragma once
// Looks at top-level windows of other processes: find one by title, read a pixel of
// its client area, ask it to close (WM_DELETE_WINDOW on X11, WM_CLOSE on Windows).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

struct IconPixels {
    int width = 0, height = 0;
    std::vector<uint32_t> argb;  // rows top-down
};

class WindowProbe {
public:
    WindowProbe();
    ~WindowProbe();
    WindowProbe(const WindowProbe&) = delete;
    WindowProbe& operator=(const WindowProbe&) = delete;

    // False when no display can be reached.
    bool Connected() const;
    // Finds a visible top-level window with exactly this title (UTF-8).
    bool Find(const std::string& title);
    // Finds a visible top-level window of the process `processId`, whatever its title.
    bool FindOfProcess(unsigned long processId);
    bool ClientSize(int& width, int& height);
    // XRGB8888 of a client pixel; false when it cannot be read.
    bool ReadPixel(int x, int y, uint32_t& xrgb);
    bool RequestClose();
    // Types printable ASCII text into the window as key presses (X11) or characters (Windows).
    bool TypeText(const std::string& ascii);
    // Windows only (false elsewhere): the window's style words, and the answer of its window
    // procedure to a user resize proposing the rectangle (edge as WM_SIZING numbers it).
    bool Styles(uint32_t& style, uint32_t& exStyle);
    bool FrameSize(int& width, int& height);  // window size minus client size
    bool ProposeSize(int edge, int& left, int& top, int& right, int& bottom);
    // The client area's top-left corner in screen coordinates.
    bool ClientOrigin(int& x, int& y);
    // Windows only: posts a message to the window as the system would send it.
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Windows only: a key press or release put into the system's input, as the keyboard would.
    bool SendSystemKey(int virtualKey, bool down);
    // Windows only: marks the whole client area as needing a repaint (no paint is sent).
    bool Invalidate();
    // Windows only: marks a rectangle of the client area as needing a repaint.
    bool InvalidateArea(int left, int top, int right, int bottom);
    // Windows only: the window procedure's hit-test answer (HT codes) for a screen point.
    bool HitTest(int screenX, int screenY, int& result);
    // Windows only: the calling thread's cursor display count (the cursor shows from 0 up).
    bool CursorDisplayCount(int& count);
    // X11 only: a pointer event sent to the window (button as X numbers it; 4 to 7 the wheels).
    enum class Pointer { Move, Press, Release };
    bool SendPointer(Pointer kind, int button, int x, int y);
    // X11 only: resizes the window from outside, as a user dragging its frame would.
    bool ResizeClient(int width, int height);
    // The answer of the window to a user moving it to this window rectangle: on Windows the
    // rectangle WM_MOVING hands back; on X11 the window is moved from outside (the rectangle
    // stays as given).
    bool ProposeMove(int& left, int& top, int& right, int& bottom);
    // X11 only: the frame extents a window manager would announce for the window.
    bool SetFrameExtents(int left, int right, int top, int bottom);
    // The icon the window shows: on X11 the first image of its _NET_WM_ICON, on Windows its
    // class icon (of a window of this process: Wine keeps an icon's pixels in its owner).
    bool Icon(IconPixels& icon);
    // Windows only: the class icon's handle (0 elsewhere).
    uintptr_t ClassIcon();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The icon is side x side pixels with the expected ARGB pixels: alpha everywhere, colour where
// the icon is opaque (the system may keep the colour of a pixel that shows nothing as it likes).
::testing::AssertionResult IconMatches(const IconPixels& icon, const uint32_t* expected, int side);

#ifdef _WIN32
// The handle the system gives for icon `resourceId` of this program (LoadIcon; 0 when none).
uintptr_t ProgramIconHandle(int resourceId);
// Looks in a program's file, without running it, for icon group `resourceId` (found), and reads
// its image of side x side pixels; false when the file cannot be opened or the image read.
bool ModuleIcon(const std::string& modulePath, int resourceId, int side, bool& found, IconPixels& icon);
#endif

}  // namespace TestSupport

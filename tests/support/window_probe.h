#pragma once
// Looks at top-level windows of other processes: find one by title, read a pixel of
// its client area, ask it to close (WM_DELETE_WINDOW on X11, WM_CLOSE on Windows).
#include <cstdint>
#include <memory>
#include <string>

namespace TestSupport {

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
    bool ClientSize(int& width, int& height);
    // XRGB8888 of a client pixel; false when it cannot be read.
    bool ReadPixel(int x, int y, uint32_t& xrgb);
    bool RequestClose();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace TestSupport

#pragma once
// Window and events: one main window that shows a portable pixel buffer.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

enum class PixelFormat { XRGB8888, RGB565 };

struct PixelBuffer {
    const void* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // bytes from one row to the next
    PixelFormat format = PixelFormat::XRGB8888;
};

// A resize the user is dragging: the proposed window rectangle, which the hook may
// rewrite. `edge` numbers the dragged edge as Windows does (1 left .. 8 bottom-right).
struct SizingRequest {
    int left = 0, top = 0, right = 0, bottom = 0;
    int edge = 0;
    int frameWidth = 0;  // window size minus client size
    int frameHeight = 0;
    int desktopWidth = 0;  // the display the window is on
    int desktopHeight = 0;
};
using SizingHook = void (*)(SizingRequest& request, void* user);

struct WindowDesc {
    int clientWidth = 640;
    int clientHeight = 480;
    std::string title;  // UTF-8
    // The window class (UTF-8) where the system has classes; empty: the platform's own.
    std::string className{};
    // Window-system styles as Windows numbers them; 0 leaves the platform's own frame.
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int showCommand = 0;     // 0: shown normally
    bool resizable = false;  // the user may drag the frame
    SizingHook sizing = nullptr;
    void* sizingUser = nullptr;
};

struct WindowEvent {
    enum class Type { Close, Activate, Deactivate, Resize, Char, KeyDown, KeyUp };
    Type type = Type::Close;
    int width = 0;  // Resize: new client size
    int height = 0;
    char32_t ch = 0;  // Char: one typed code point
    int key = 0;      // KeyDown / KeyUp: the Windows virtual-key number; 0 for a key without one

    bool operator==(const WindowEvent&) const = default;
};

class WindowService {
public:
    virtual ~WindowService() = default;
    // Opens the main window; false when the system refuses it.
    virtual bool Open(const WindowDesc& desc) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual void SetTitle(std::string_view utf8) = 0;
    // Appends every event waiting now; never blocks.
    virtual void PollEvents(std::vector<WindowEvent>& out) = 0;
    // Shows the buffer scaled to the client area; false when it could not be shown.
    virtual bool Present(const PixelBuffer& buffer) = 0;
    virtual void GetClientSize(int& width, int& height) const = 0;
    // True when a window of this class is open anywhere on the system (a second instance
    // of the program); systems without window classes answer false.
    virtual bool ClassInUse(std::string_view className) { return false; }
};

}  // namespace Platform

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

struct WindowDesc {
    int clientWidth = 640;
    int clientHeight = 480;
    std::string title;  // UTF-8
};

struct WindowEvent {
    enum class Type { Close, Activate, Deactivate, Resize, Char, KeyDown, KeyUp };
    Type type = Type::Close;
    int width = 0;  // Resize: new client size
    int height = 0;
    char32_t ch = 0;  // Char: one typed code point
    int key = 0;      // KeyDown / KeyUp: platform-neutral key code (later)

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
};

}  // namespace Platform

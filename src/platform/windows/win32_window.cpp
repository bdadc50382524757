#include "platform/windows/native.h"

namespace Platform::Native {

namespace {
constexpr wchar_t kClassName[] = L"TarqMainWindow";
}

Win32Window::~Win32Window() {
    Close();
}

bool Win32Window::Open(const WindowDesc& desc) {
    if (hwnd_) return false;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &Win32Window::Procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    const std::wstring className = desc.className.empty() ? std::wstring(kClassName) : Widen(desc.className);
    wc.lpszClassName = className.c_str();
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

    DWORD style = desc.style != 0 ? DWORD(desc.style) : DWORD(WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    if (desc.resizable) style |= WS_THICKFRAME;
    const DWORD exStyle = desc.exStyle;
    RECT rect{0, 0, desc.clientWidth, desc.clientHeight};
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // Centred on the primary display's work area; a popup-style window has no default place.
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int x = work.left + (work.right - work.left - width) / 2;
    const int y = work.top + (work.bottom - work.top - height) / 2;
    const std::wstring title = Widen(desc.title);
    sizing_ = desc.sizing;
    sizingUser_ = desc.sizingUser;
    hwnd_ = CreateWindowExW(exStyle, className.c_str(), title.c_str(), style, x, y, width, height, nullptr, nullptr,
                            instance, this);
    if (!hwnd_) return false;
    ShowWindow(hwnd_, desc.showCommand != 0 ? desc.showCommand : SW_SHOW);
    UpdateWindow(hwnd_);
    return true;
}

void Win32Window::Close() {
    if (!hwnd_) return;
    HWND hwnd = hwnd_;
    hwnd_ = nullptr;
    DestroyWindow(hwnd);
    pending_.clear();
}

bool Win32Window::ClassInUse(std::string_view className) {
    return !className.empty() && FindWindowW(Widen(className).c_str(), nullptr) != nullptr;
}

void Win32Window::SetTitle(std::string_view utf8) {
    if (hwnd_) SetWindowTextW(hwnd_, Widen(utf8).c_str());
}

void Win32Window::GetClientSize(int& width, int& height) const {
    RECT rect{};
    if (hwnd_) GetClientRect(hwnd_, &rect);
    width = rect.right - rect.left;
    height = rect.bottom - rect.top;
}

void Win32Window::PollEvents(std::vector<WindowEvent>& out) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            WindowEvent event;
            event.type = WindowEvent::Type::Close;
            pending_.push_back(event);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    out.insert(out.end(), pending_.begin(), pending_.end());
    pending_.clear();
}

bool Win32Window::Present(const PixelBuffer& buffer) {
    if (!hwnd_ || !buffer.pixels) return false;
    struct {
        BITMAPINFOHEADER header;
        DWORD masks[3];
    } info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = buffer.pitch / (buffer.format == PixelFormat::XRGB8888 ? 4 : 2);
    info.header.biHeight = -buffer.height;  // top-down rows
    info.header.biPlanes = 1;
    info.header.biBitCount = buffer.format == PixelFormat::XRGB8888 ? 32 : 16;
    info.header.biCompression = BI_BITFIELDS;
    if (buffer.format == PixelFormat::XRGB8888) {
        info.masks[0] = 0x00FF0000, info.masks[1] = 0x0000FF00, info.masks[2] = 0x000000FF;
    } else {
        info.masks[0] = 0xF800, info.masks[1] = 0x07E0, info.masks[2] = 0x001F;
    }
    int width, height;
    GetClientSize(width, height);
    HDC dc = GetDC(hwnd_);
    if (!dc) return false;
    const int lines = StretchDIBits(dc, 0, 0, width, height, 0, 0, buffer.width, buffer.height, buffer.pixels,
                                    reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(hwnd_, dc);
    return lines > 0;
}

LRESULT CALLBACK Win32Window::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && self->hwnd_ == hwnd) return self->Handle(message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT Win32Window::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    WindowEvent event;
    switch (message) {
        case WM_CLOSE:
            // The owner decides; the window stays until Close.
            event.type = WindowEvent::Type::Close;
            pending_.push_back(event);
            return 0;
        case WM_SIZING:
            if (sizing_) {
                auto* proposed = reinterpret_cast<RECT*>(lParam);
                RECT window{}, client{};
                GetWindowRect(hwnd_, &window);
                GetClientRect(hwnd_, &client);
                SizingRequest request;
                request.left = proposed->left;
                request.top = proposed->top;
                request.right = proposed->right;
                request.bottom = proposed->bottom;
                request.edge = int(wParam);
                request.frameWidth = (window.right - window.left) - (client.right - client.left);
                request.frameHeight = (window.bottom - window.top) - (client.bottom - client.top);
                request.desktopWidth = GetSystemMetrics(SM_CXSCREEN);
                request.desktopHeight = GetSystemMetrics(SM_CYSCREEN);
                sizing_(request, sizingUser_);
                *proposed = RECT{request.left, request.top, request.right, request.bottom};
                return TRUE;
            }
            break;
        case WM_ACTIVATEAPP:
            event.type = wParam ? WindowEvent::Type::Activate : WindowEvent::Type::Deactivate;
            pending_.push_back(event);
            break;
        case WM_SIZE:
            event.type = WindowEvent::Type::Resize;
            event.width = LOWORD(lParam);
            event.height = HIWORD(lParam);
            pending_.push_back(event);
            break;
        case WM_CHAR: {
            const auto unit = static_cast<wchar_t>(wParam);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                highSurrogate_ = unit;
                return 0;
            }
            event.type = WindowEvent::Type::Char;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                if (!highSurrogate_) return 0;
                event.ch = 0x10000 + ((char32_t(highSurrogate_) - 0xD800) << 10) + (char32_t(unit) - 0xDC00);
            } else {
                event.ch = unit;
            }
            highSurrogate_ = 0;
            pending_.push_back(event);
            return 0;
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
            event.type = message == WM_KEYDOWN ? WindowEvent::Type::KeyDown : WindowEvent::Type::KeyUp;
            event.key = static_cast<int>(wParam);
            pending_.push_back(event);
            break;
        case WM_SYSCHAR:
            // No beep and no menu for Alt with a character key.
            return 0;
        case WM_SYSCOMMAND:
            // The display is not to power down or start its screen saver under the game.
            if ((wParam & 0xFFF0) == SC_MONITORPOWER || (wParam & 0xFFF0) == SC_SCREENSAVE) return 1;
            break;
        default: break;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void Win32MessageBox::Show(std::string_view title, std::string_view text, MessageBoxKind kind) {
    const UINT icon = kind == MessageBoxKind::Error     ? MB_ICONERROR
                      : kind == MessageBoxKind::Warning ? MB_ICONWARNING
                                                        : MB_ICONINFORMATION;
    MessageBoxW(nullptr, Widen(text).c_str(), Widen(title).c_str(), MB_OK | icon);
}

}  // namespace Platform::Native

#include <SDL.h>

#include <cstdio>

#include "platform/linux/native.h"

namespace Platform::Native {

namespace {

// The neutral key number (the Windows virtual-key code) of a key; 0 when it has none here.
int VirtualKeyOf(SDL_Scancode code) {
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return 'A' + (code - SDL_SCANCODE_A);
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return '1' + (code - SDL_SCANCODE_1);
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) return 0x70 + (code - SDL_SCANCODE_F1);
    switch (code) {
        case SDL_SCANCODE_0: return '0';
        case SDL_SCANCODE_RETURN: return 0x0D;
        case SDL_SCANCODE_ESCAPE: return 0x1B;
        case SDL_SCANCODE_BACKSPACE: return 0x08;
        case SDL_SCANCODE_TAB: return 0x09;
        case SDL_SCANCODE_SPACE: return 0x20;
        case SDL_SCANCODE_PAGEUP: return 0x21;
        case SDL_SCANCODE_PAGEDOWN: return 0x22;
        case SDL_SCANCODE_END: return 0x23;
        case SDL_SCANCODE_HOME: return 0x24;
        case SDL_SCANCODE_LEFT: return 0x25;
        case SDL_SCANCODE_UP: return 0x26;
        case SDL_SCANCODE_RIGHT: return 0x27;
        case SDL_SCANCODE_DOWN: return 0x28;
        case SDL_SCANCODE_INSERT: return 0x2D;
        case SDL_SCANCODE_DELETE: return 0x2E;
        case SDL_SCANCODE_LSHIFT: return 0xA0;
        case SDL_SCANCODE_RSHIFT: return 0xA1;
        case SDL_SCANCODE_LCTRL: return 0xA2;
        case SDL_SCANCODE_RCTRL: return 0xA3;
        case SDL_SCANCODE_LALT: return 0xA4;
        case SDL_SCANCODE_RALT: return 0xA5;
        default: return 0;
    }
}

// Appends the code points of UTF-8 text as Char events; malformed bytes are skipped.
void AppendTypedText(const char* text, std::vector<WindowEvent>& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        char32_t cp;
        int length;
        if (*p < 0x80)
            cp = *p, length = 1;
        else if ((*p & 0xE0) == 0xC0)
            cp = *p & 0x1F, length = 2;
        else if ((*p & 0xF0) == 0xE0)
            cp = *p & 0x0F, length = 3;
        else if ((*p & 0xF8) == 0xF0)
            cp = *p & 0x07, length = 4;
        else {
            ++p;
            continue;
        }
        int i = 1;
        for (; i < length && (p[i] & 0xC0) == 0x80; ++i) cp = cp << 6 | (p[i] & 0x3F);
        p += i;
        if (i != length) continue;
        WindowEvent event;
        event.type = WindowEvent::Type::Char;
        event.ch = cp;
        out.push_back(event);
    }
}

}  // namespace

SdlWindow::~SdlWindow() {
    Close();
}

bool SdlWindow::Open(const WindowDesc& desc) {
    if (window_) return false;
    // The player draws in software: present through the plain X framebuffer, never through
    // an OpenGL texture (a software OpenGL driver can stall on a virtual display).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
        return false;
    }
    window_ = SDL_CreateWindow(desc.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, desc.clientWidth,
                               desc.clientHeight, SDL_WINDOW_SHOWN | (desc.resizable ? SDL_WINDOW_RESIZABLE : 0));
    if (!window_) {
        std::fprintf(stderr, "SDL window: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_StartTextInput();
    return true;
}

void SdlWindow::Close() {
    if (!window_) return;
    SDL_StopTextInput();
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    // The video subsystem stays up until the process ends: quitting it unloads the X
    // libraries, and their leak reports could then no longer be told from ours.
}

void SdlWindow::SetTitle(std::string_view utf8) {
    if (window_) SDL_SetWindowTitle(window_, std::string(utf8).c_str());
}

void SdlWindow::GetClientSize(int& width, int& height) const {
    width = height = 0;
    if (window_) SDL_GetWindowSize(window_, &width, &height);
}

void SdlWindow::PollEvents(std::vector<WindowEvent>& out) {
    if (!window_) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        WindowEvent event;
        switch (e.type) {
            case SDL_QUIT:
                event.type = WindowEvent::Type::Close;
                out.push_back(event);
                break;
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE: event.type = WindowEvent::Type::Close; break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED: event.type = WindowEvent::Type::Activate; break;
                    case SDL_WINDOWEVENT_FOCUS_LOST: event.type = WindowEvent::Type::Deactivate; break;
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        event.type = WindowEvent::Type::Resize;
                        event.width = e.window.data1;
                        event.height = e.window.data2;
                        break;
                    default: continue;
                }
                out.push_back(event);
                break;
            case SDL_TEXTINPUT: AppendTypedText(e.text.text, out); break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                event.type = e.type == SDL_KEYDOWN ? WindowEvent::Type::KeyDown : WindowEvent::Type::KeyUp;
                event.key = VirtualKeyOf(e.key.keysym.scancode);
                out.push_back(event);
                break;
            default: break;
        }
    }
}

bool SdlWindow::Present(const PixelBuffer& buffer) {
    if (!window_ || !buffer.pixels) return false;
    SDL_Surface* target = SDL_GetWindowSurface(window_);
    if (!target) return false;
    const Uint32 format = buffer.format == PixelFormat::XRGB8888 ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565;
    SDL_Surface* source =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<void*>(buffer.pixels), buffer.width, buffer.height,
                                           buffer.format == PixelFormat::XRGB8888 ? 32 : 16, buffer.pitch, format);
    if (!source) return false;
    bool ok;
    if (source->w == target->w && source->h == target->h) {
        ok = SDL_BlitSurface(source, nullptr, target, nullptr) == 0;
    } else {
        ok = SDL_BlitScaled(source, nullptr, target, nullptr) == 0;
    }
    SDL_FreeSurface(source);
    return ok && SDL_UpdateWindowSurface(window_) == 0;
}

void SdlMessageBox::Show(std::string_view title, std::string_view text, MessageBoxKind kind) {
    const Uint32 flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                         : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                           : SDL_MESSAGEBOX_INFORMATION;
    const std::string t(title), m(text);
    // Without a display the text still reaches the user on the terminal.
    if (SDL_ShowSimpleMessageBox(flags, t.c_str(), m.c_str(), nullptr) != 0)
        std::fprintf(stderr, "%s: %s\n", t.c_str(), m.c_str());
}

}  // namespace Platform::Native

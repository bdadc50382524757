// The display service over SDL2: its display list and modes, full screen in place of a
// display-mode change, and the present as a blit into the window's surface.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <new>

#include "platform/display.h"
#include "platform/linux/native.h"
#include "platform/services.h"

// alloc-ok-file: the lists of the displays and their modes; callers take a std::bad_alloc as no list

namespace Platform::Native {

namespace {

int SdlBitsOf(Uint32 format) {
    // As Windows counts a mode: the pixel's storage bits (a 24-bit X visual is 32).
    const int bytes = int(SDL_BYTESPERPIXEL(format));
    return bytes > 0 ? bytes * 8 : int(SDL_BITSPERPIXEL(format));
}

bool SdlVideoReady() {
    return SdlVideoStart();
}

SDL_Window* SdlMainWindow() {
    auto* window = dynamic_cast<SdlWindow*>(Installed().window);
    return window ? window->Handle() : nullptr;
}

// The timer fires on SDL's timer thread; it only posts an event, which the window's pump
// runs on the window's thread.
Uint32 g_sdlTimerEvent = 0;
std::atomic<uint32_t> g_sdlTimerGeneration{0};
DisplayTimerProc g_sdlTimerProc = nullptr;
void* g_sdlTimerUser = nullptr;

Uint32 SdlTimerTick(Uint32 interval, void* param) {
    SDL_Event e{};
    e.type = g_sdlTimerEvent;
    e.user.code = int(uintptr_t(param));
    SDL_PushEvent(&e);
    return interval;
}

}  // namespace

std::string SdlDisplayDeviceName(int index, const char* sdlName) {
    std::string name = "DISPLAY" + std::to_string(index + 1);
    if (sdlName && *sdlName) name.append(" ").append(sdlName);
    return name;
}

namespace {

class SdlDisplay final : public DisplayService {
public:
    // SDL lists one display per device.
    int DisplayDeviceCount() override { return SdlVideoReady() ? std::max(SDL_GetNumVideoDisplays(), 0) : 0; }

    bool Displays(std::vector<DisplayDesc>& out) override {
        out.clear();
        if (!SdlVideoReady()) return false;
        const int count = SDL_GetNumVideoDisplays();
        if (count < 1) return false;
        for (int i = 0; i < count; ++i) {
            DisplayDesc d;
            SDL_Rect bounds{};
            SDL_GetDisplayBounds(i, &bounds);
            d.primary = bounds.x == 0 && bounds.y == 0;
            d.left = bounds.x, d.top = bounds.y;
            d.right = bounds.x + bounds.w, d.bottom = bounds.y + bounds.h;
            SDL_Rect usable{};
            if (SDL_GetDisplayUsableBounds(i, &usable) == 0) {
                d.workLeft = usable.x, d.workTop = usable.y;
                d.workRight = usable.x + usable.w, d.workBottom = usable.y + usable.h;
            }
            SDL_DisplayMode current{};
            if (SDL_GetDesktopDisplayMode(i, &current) == 0) {
                d.width = d.desktopWidth = current.w;
                d.height = d.desktopHeight = current.h;
                d.bits = SdlBitsOf(current.format);
                d.refreshRate = current.refresh_rate;
            }
            d.name = SdlDisplayDeviceName(i, SDL_GetDisplayName(i));
            const int modes = SDL_GetNumDisplayModes(i);
            try {
                for (int m = 0; m < modes; ++m) {
                    SDL_DisplayMode mode{};
                    if (SDL_GetDisplayMode(i, m, &mode) == 0)
                        d.modes.push_back({mode.w, mode.h, SdlBitsOf(mode.format), mode.refresh_rate});
                }
            } catch (const std::bad_alloc&) {
                // The display stays listed; only its modes are missing.
                std::vector<DisplayModeDesc>().swap(d.modes);
                d.modesMissing = true;
            }
            out.push_back(std::move(d));
        }
        return true;
    }

    bool ScreenMetrics(DisplayModeDesc& out) override {
        SDL_DisplayMode mode{};
        if (!SdlVideoReady() || SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
        out = {mode.w, mode.h, SdlBitsOf(mode.format), mode.refresh_rate};
        return true;
    }

    // SDL changes the display mode only for a full-screen window: the window takes the
    // mode and goes full screen; the desktop's mode comes back when it leaves.
    bool ChangeMode(const DisplayModeRequest& request) override {
        SDL_Window* window = SdlMainWindow();
        if (!window) return false;
        SDL_DisplayMode want{};
        want.w = request.width;
        want.h = request.height;
        want.refresh_rate = request.refreshRate;
        want.format = request.bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
        SDL_DisplayMode closest{};
        const int display = SDL_GetWindowDisplayIndex(window);
        if (!SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &want, &closest)) return false;
        if (closest.w != want.w || closest.h != want.h) return false;
        if (request.refreshRate != 0 && closest.refresh_rate != request.refreshRate) return false;
        if (SDL_SetWindowDisplayMode(window, &closest) != 0) return false;
        return SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) == 0;
    }

    void RestoreMode() override {
        if (SDL_Window* window = SdlMainWindow()) SDL_SetWindowFullscreen(window, 0);
    }

    bool CursorPosition(int& x, int& y) override {
        if (!SdlVideoReady()) return false;
        SDL_GetGlobalMouseState(&x, &y);
        return true;
    }

    int WindowRefreshRate() override {
        SDL_Window* window = SdlMainWindow();
        if (!window) return -1;
        SDL_DisplayMode mode{};
        if (SDL_GetWindowDisplayMode(window, &mode) != 0) return 0;
        return mode.refresh_rate;
    }

    bool Present(const PresentRequest& request) override {
        SDL_Window* window = SdlMainWindow();
        if (!window || !request.source.pixels) return false;
        SDL_Surface* target = SDL_GetWindowSurface(window);
        if (!target) return false;
        const PixelBuffer& buffer = request.source;
        const bool wide = buffer.format == PixelFormat::XRGB8888;
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<void*>(buffer.pixels), buffer.width, buffer.height, wide ? 32 : 16, buffer.pitch,
            wide ? SDL_PIXELFORMAT_RGB888 : SDL_PIXELFORMAT_RGB565);
        if (!source) return false;
        if (request.blackFill) {
            SDL_Rect fill{0, 0, request.fillWidth, request.fillHeight};
            SDL_FillRect(target, &fill, SDL_MapRGB(target->format, 0, 0, 0));
        }
        SDL_Rect src{request.srcX, request.srcY, request.srcWidth, request.srcHeight};
        SDL_Rect dst{request.dstX, request.dstY, request.dstWidth, request.dstHeight};
        // SDL filters only between 32-bit surfaces of one format.
        const bool linear = request.smooth && wide && target->format->format == source->format->format;
        if (src.w == dst.w && src.h == dst.h)
            SDL_BlitSurface(source, &src, target, &dst);
        else if (!linear || SDL_SoftStretchLinear(source, &src, target, &dst) != 0)
            SDL_BlitScaled(source, &src, target, &dst);
        SDL_FreeSurface(source);
        SDL_UpdateWindowSurface(window);
        return true;
    }

    // SDL's window surface has no vertical-blank wait of its own; the frame loop paces.
    bool VBlankOpen() override { return true; }
    void VBlankClose() override {}
    void VBlankWait() override {}

    void TimerSet(uint32_t periodMs, DisplayTimerProc proc, void* user) override {
        TimerKill();
        if (!SdlVideoReady() || !SdlTimerReady()) return;
        g_sdlTimerProc = proc;
        g_sdlTimerUser = user;
        const uint32_t generation = ++g_sdlTimerGeneration;
        timer_ = SDL_AddTimer(periodMs, &SdlTimerTick, reinterpret_cast<void*>(uintptr_t(generation)));
    }

    void TimerKill() override {
        if (timer_) SDL_RemoveTimer(timer_);
        timer_ = 0;
        // Ticks already queued carry the old generation and are dropped.
        ++g_sdlTimerGeneration;
        g_sdlTimerProc = nullptr;
    }

private:
    static bool SdlTimerReady() {
        if (!SDL_WasInit(SDL_INIT_TIMER) && SDL_InitSubSystem(SDL_INIT_TIMER) != 0) return false;
        if (g_sdlTimerEvent == 0) {
            const Uint32 type = SDL_RegisterEvents(1);
            if (type == Uint32(-1)) return false;
            g_sdlTimerEvent = type;
        }
        return true;
    }

    SDL_TimerID timer_ = 0;
};

}  // namespace

bool SdlDisplayTimerEventRun(const SDL_Event& e) {
    if (g_sdlTimerEvent == 0 || e.type != g_sdlTimerEvent) return false;
    if (uint32_t(e.user.code) == g_sdlTimerGeneration.load() && g_sdlTimerProc) g_sdlTimerProc(g_sdlTimerUser);
    return true;
}

}  // namespace Platform::Native

namespace Platform {

DisplayService* NativeDisplay() {
    static Native::SdlDisplay display;
    return &display;
}

}  // namespace Platform

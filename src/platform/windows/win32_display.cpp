// The display service over Win32: monitors and their modes, ChangeDisplaySettings, and the
// present as a DIB copy or stretch into the main window.
#include <cstring>
#include <new>

#include "platform/display.h"
#include "platform/services.h"
#include "platform/windows/win_api_table.h"

// alloc-ok-file: the lists of the monitors and display modes; callers take a std::bad_alloc as no list

namespace Platform::Native {

namespace {

// Collects the monitor handles during EnumDisplayMonitors. The outOfMemory flag records a failed
// push_back, so that Displays can throw after the system call has returned and not from inside the
// callback.
struct Win32MonitorList {
    std::vector<HMONITOR> monitors;
    bool outOfMemory = false;
};

// No exception may leave through the system's enumeration: a monitor that cannot be kept
// stops it, and the list's owner throws once the system has returned.
BOOL CALLBACK Win32MonitorCollect(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    // data is the address of the calling Displays' own Win32MonitorList, passed through the LPARAM
    // of EnumDisplayMonitors.
    auto* list = reinterpret_cast<Win32MonitorList*>(data);
    try {
        list->monitors.push_back(monitor);
    } catch (const std::bad_alloc&) {
        list->outOfMemory = true;
        // Returning FALSE ends the enumeration, and the flag tells the owner that the list is
        // short for lack of memory.
        return FALSE;
    }
    return TRUE;
}

// Returns the main window from the installed window service, or null when no window service is
// installed. The refresh rate, the present and the timer all give up on null.
HWND Win32MainWindow() {
    WindowService* window = Installed().window;
    return window ? reinterpret_cast<HWND>(window->NativeHandle()) : nullptr;
}

// Shared by TimerSet, TimerKill and Win32TimerTick. The system calls the tick without the user
// value, so the proc and user live here, and only one front timer exists at a time.
DisplayTimerProc g_win32TimerProc = nullptr;
void* g_win32TimerUser = nullptr;
// A fixed id on the main window: a second SetTimer with it replaces the running timer instead of
// adding another.
constexpr UINT_PTR kWin32FrontTimerId = 0x7FFF;

void CALLBACK Win32TimerTick(HWND, UINT, UINT_PTR, DWORD) {
    // TimerKill clears the proc, so a tick arriving after it does nothing.
    if (g_win32TimerProc) g_win32TimerProc(g_win32TimerUser);
}

// Asks for modes by index from 0 until the system refuses. For example, 40 modes fill indices
// 0..39, and index 40 ends the loop. A push_back may throw std::bad_alloc, which Displays catches
// for each monitor.
void Win32ModeRead(const wchar_t* device, std::vector<DisplayModeDesc>& modes) {
    for (DWORD index = 0;; ++index) {
        DEVMODEW mode{};
        mode.dmSize = sizeof mode;
        if (!WinEnumDisplaySettings(device, index, &mode)) break;
        modes.push_back(
            {int(mode.dmPelsWidth), int(mode.dmPelsHeight), int(mode.dmBitsPerPel), int(mode.dmDisplayFrequency)});
    }
}

class Win32Display final : public DisplayService {
public:
    // Counts adapters by trying index 0, 1, 2 and so on until the call fails. With two devices, 0
    // and 1 succeed, 2 fails, and 2 is returned.
    int DisplayDeviceCount() override {
        int count = 0;
        for (;; ++count) {
            DISPLAY_DEVICEW device{};
            device.cb = sizeof device;
            if (!WinEnumDisplayDevices(nullptr, DWORD(count), &device, 0)) break;
        }
        return count;
    }

    bool Displays(std::vector<DisplayDesc>& out) override {
        out.clear();
        WIN_API_TABLE& api = WinApi();
        Win32MonitorList list;
        if (!api.EnumDisplayMonitors) return false;
        const BOOL listed =
            api.EnumDisplayMonitors(nullptr, nullptr, &Win32MonitorCollect, reinterpret_cast<LPARAM>(&list));
        // Checked first, so that a list cut short by memory is thrown as std::bad_alloc and never
        // returned as a partial result.
        if (list.outOfMemory) throw std::bad_alloc();
        if (!listed) return false;
        for (HMONITOR monitor : list.monitors) {
            MONITORINFOEXW info{};
            info.cbSize = sizeof info;
            // A monitor whose info cannot be read is skipped and does not fail the whole list.
            if (!WinGetMonitorInfo(monitor, &info)) continue;
            DisplayDesc d;
            d.monitor = reinterpret_cast<uintptr_t>(monitor);
            d.primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0;
            d.left = info.rcMonitor.left, d.top = info.rcMonitor.top;
            d.right = info.rcMonitor.right, d.bottom = info.rcMonitor.bottom;
            d.workLeft = info.rcWork.left, d.workTop = info.rcWork.top;
            d.workRight = info.rcWork.right, d.workBottom = info.rcWork.bottom;
            d.name = Narrow(info.szDevice);
            // A DC made on the monitor's device name gives its current size, depth and refresh.
            // When no DC can be made, those fields keep their defaults.
            if (HDC dc = WinCreateDC(info.szDevice, info.szDevice, nullptr, nullptr)) {
                d.width = api.GetDeviceCaps(dc, HORZRES);
                d.height = api.GetDeviceCaps(dc, VERTRES);
                d.desktopWidth = api.GetDeviceCaps(dc, DESKTOPHORZRES);
                d.desktopHeight = api.GetDeviceCaps(dc, DESKTOPVERTRES);
                // Depth is planes times bits per pixel; for example, 1 plane at 32 bits gives 32.
                d.bits = api.GetDeviceCaps(dc, PLANES) * api.GetDeviceCaps(dc, BITSPIXEL);
                d.refreshRate = api.GetDeviceCaps(dc, VREFRESH);
                api.DeleteDC(dc);
            }
            // GetDpiForMonitor is optional in the table. Without it, or when the call fails, dpiX
            // and dpiY keep their defaults.
            if (api.GetDpiForMonitor) {
                UINT x = 0, y = 0;
                if (api.GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y) == S_OK) d.dpiX = int(x), d.dpiY = int(y);
            }
            try {
                Win32ModeRead(info.szDevice, d.modes);
            } catch (const std::bad_alloc&) {
                // The monitor stays listed; only its modes are missing.
                std::vector<DisplayModeDesc>().swap(d.modes);
                d.modesMissing = true;
            }
            out.push_back(std::move(d));
        }
        // False when no monitor yielded its info, even though the enumeration itself succeeded.
        return !out.empty();
    }

    bool ScreenMetrics(DisplayModeDesc& out) override {
        WIN_API_TABLE& api = WinApi();
        HDC dc = api.GetDC(nullptr);
        if (!dc) return false;
        out.width = api.GetSystemMetrics(SM_CXSCREEN);
        out.height = api.GetSystemMetrics(SM_CYSCREEN);
        out.bits = api.GetDeviceCaps(dc, PLANES) * api.GetDeviceCaps(dc, BITSPIXEL);
        out.refreshRate = api.GetDeviceCaps(dc, VREFRESH);
        api.ReleaseDC(nullptr, dc);
        return true;
    }

    bool ChangeMode(const DisplayModeRequest& request) override {
        WIN_API_TABLE& api = WinApi();
        if (!api.ChangeDisplaySettingsA) return false;
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        // Size and depth are always requested. The frequency is requested only when the caller
        // names one, so a rate of 0 leaves the choice to the system.
        mode.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
        mode.dmPelsWidth = DWORD(request.width);
        mode.dmPelsHeight = DWORD(request.height);
        mode.dmBitsPerPel = DWORD(request.bits);
        if (request.refreshRate != 0) {
            mode.dmFields |= DM_DISPLAYFREQUENCY;
            mode.dmDisplayFrequency = DWORD(request.refreshRate);
        }
        return api.ChangeDisplaySettingsA(&mode, request.fullScreen ? CDS_FULLSCREEN : 0) == DISP_CHANGE_SUCCESSFUL;
    }

    void RestoreMode() override {
        WIN_API_TABLE& api = WinApi();
        // A null mode with flags 0 returns the display to the settings stored in the registry.
        if (api.ChangeDisplaySettingsA) api.ChangeDisplaySettingsA(nullptr, 0);
    }

    bool CursorPosition(int& x, int& y) override {
        POINT point{};
        if (!WinApi().GetCursorPos(&point)) return false;
        x = point.x, y = point.y;
        return true;
    }

    int WindowRefreshRate() override {
        HWND hwnd = Win32MainWindow();
        WIN_API_TABLE& api = WinApi();
        HDC dc = hwnd ? api.GetDC(hwnd) : nullptr;
        // -1 stands for no main window or no DC.
        if (!dc) return -1;
        const int rate = api.GetDeviceCaps(dc, VREFRESH);
        api.ReleaseDC(hwnd, dc);
        return rate;
    }

    bool Present(const PresentRequest& request) override {
        HWND hwnd = Win32MainWindow();
        const PixelBuffer& buffer = request.source;
        // False only when the window, the pixels or the DC is missing. The drawing calls below do
        // not change the result.
        if (!hwnd || !buffer.pixels) return false;
        WIN_API_TABLE& api = WinApi();
        HDC dc = api.GetDC(hwnd);
        if (!dc) return false;
        // Only XRGB8888 is drawn at 32 bits; every other format is drawn at 16 bits with the 5:6:5
        // masks below.
        const bool wide = buffer.format == PixelFormat::XRGB8888;
        struct {
            BITMAPINFOHEADER header;
            DWORD masks[3];
        } info{};
        info.header.biSize = sizeof(BITMAPINFOHEADER);
        // The row length of the image; its height, rows top down.
        info.header.biWidth = buffer.pitch / (wide ? 4 : 2);
        info.header.biHeight = -buffer.height;
        info.header.biPlanes = 1;
        // The bit count matches the divisor in biWidth. For example, an XRGB buffer with a pitch
        // of 2624 bytes gives rows of 656 pixels, and srcWidth limits how many of them are shown.
        info.header.biBitCount = WORD(wide ? 32 : 16);
        info.header.biCompression = BI_BITFIELDS;
        if (wide) {
            info.masks[0] = 0x00FF0000, info.masks[1] = 0x0000FF00, info.masks[2] = 0x000000FF;
        } else {
            info.masks[0] = 0xF800, info.masks[1] = 0x07E0, info.masks[2] = 0x001F;
        }
        // The header and the three masks lie back to back, which is where BI_BITFIELDS expects the
        // colour masks.
        const auto* bitmap = reinterpret_cast<const BITMAPINFO*>(&info);
        // The stock black brush paints from (0,0) to the fill size before the image is drawn, and
        // the previous brush is put back afterwards.
        if (request.blackFill) {
            HGDIOBJ previous = api.SelectObject(dc, api.GetStockObject(BLACK_BRUSH));
            api.Rectangle(dc, 0, 0, request.fillWidth, request.fillHeight);
            api.SelectObject(dc, previous);
        }
        // An empty source draws no image, but the black fill above has still happened.
        if (request.srcWidth > 0 && request.srcHeight > 0) {
            if (request.srcWidth == request.dstWidth && request.srcHeight == request.dstHeight) {
                // Bottom-up source coordinates: a top-down DIB's first scan line is its top row.
                api.SetDIBitsToDevice(dc, request.dstX, request.dstY, DWORD(request.srcWidth), DWORD(request.srcHeight),
                                      request.srcX, request.srcY, 0, UINT(buffer.height), buffer.pixels, bitmap,
                                      DIB_RGB_COLORS);
            } else {
                // HALFTONE averages pixels while stretching and needs the brush origin reset after
                // it is chosen. COLORONCOLOR drops rows and columns instead.
                SetStretchBltMode(dc, request.smooth ? HALFTONE : COLORONCOLOR);
                if (request.smooth) SetBrushOrgEx(dc, 0, 0, nullptr);
                api.StretchDIBits(dc, request.dstX, request.dstY, request.dstWidth, request.dstHeight, request.srcX,
                                  request.srcY, request.srcWidth, request.srcHeight, buffer.pixels, bitmap,
                                  DIB_RGB_COLORS, SRCCOPY);
            }
        }
        api.ReleaseDC(hwnd, dc);
        return true;
    }

    // The vertical-blank wait belongs to the DirectDraw service of the Direct3D 9 back end.
    bool VBlankOpen() override { return true; }
    void VBlankClose() override {}
    void VBlankWait() override {}

    // With no main window, nothing changes and no timer runs. Otherwise the shared proc and user
    // are replaced before SetTimer.
    void TimerSet(uint32_t periodMs, DisplayTimerProc proc, void* user) override {
        HWND hwnd = Win32MainWindow();
        if (!hwnd) return;
        g_win32TimerProc = proc;
        g_win32TimerUser = user;
        WinApi().SetTimer(hwnd, kWin32FrontTimerId, periodMs, &Win32TimerTick);
    }

    void TimerKill() override {
        // The timer is killed only while a window exists, but the proc is cleared in either case.
        if (HWND hwnd = Win32MainWindow()) WinApi().KillTimer(hwnd, kWin32FrontTimerId);
        g_win32TimerProc = nullptr;
    }
};

}  // namespace

}  // namespace Platform::Native

namespace Platform {

// One display service for the whole program, built on the first call.
DisplayService* NativeDisplay() {
    static Native::Win32Display display;
    return &display;
}

}  // namespace Platform

#pragma once
// Displays, display modes and the software frame present: the list of monitors with their
// modes, exclusive display-mode changes, and a placed copy or stretch of a pixel buffer into
// the main window. The placement itself is decided above the seam.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window.h"

namespace Platform {

struct DisplayModeDesc {
    int width = 0;
    int height = 0;
    int bits = 0;
    int refreshRate = 0;
    bool operator==(const DisplayModeDesc&) const = default;
};

// One monitor as the system describes it.
struct DisplayDesc {
    bool primary = false;
    uintptr_t monitor = 0;  // the system's monitor handle; 0 where there is none
    int dpiX = 0;           // 0 when the system has no per-monitor figure
    int dpiY = 0;
    int left = 0, top = 0, right = 0, bottom = 0;  // virtual-screen coordinates
    // The area not covered by the task bar or other docked bars; empty when the system
    // names none (then the whole desktop is the work area).
    int workLeft = 0, workTop = 0, workRight = 0, workBottom = 0;
    int width = 0;  // the current mode
    int height = 0;
    int desktopWidth = 0;
    int desktopHeight = 0;
    int bits = 0;
    int refreshRate = 0;
    std::string name;  // UTF-8 device name
    // Every mode the system lists, in its order: all depths, repeats included.
    std::vector<DisplayModeDesc> modes;
    bool modesMissing = false;  // memory for the modes ran out: `modes` is empty
};

struct DisplayModeRequest {
    int width = 0;
    int height = 0;
    int bits = 0;
    int refreshRate = 0;      // 0: none asked for
    bool fullScreen = false;  // a temporary change for exclusive full screen
};

// One software present. The source rectangle of `source` goes to the destination
// rectangle of the main window's client area: copied when the sizes agree, else stretched
// (nearest pixel, or filtered when smooth). A black fill of (0, 0)-(fillWidth, fillHeight)
// comes first when asked.
struct PresentRequest {
    PixelBuffer source;
    bool smooth = false;  // a stretch is filtered (bilinear) instead of taking the nearest pixel
    int srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
    int dstX = 0, dstY = 0, dstWidth = 0, dstHeight = 0;
    bool blackFill = false;
    int fillWidth = 0;
    int fillHeight = 0;
};

using DisplayTimerProc = void (*)(void* user);

class DisplayService {
public:
    virtual ~DisplayService() = default;
    // Every monitor with its modes; false when the system cannot list them. Throws
    // std::bad_alloc when memory for the list runs out (from the service itself, never through
    // a call of the system's); memory for one monitor's modes that runs out marks that monitor's
    // modes missing instead.
    virtual bool Displays(std::vector<DisplayDesc>& out) = 0;
    // The display devices the system lists, counted apart from the monitors (a device may
    // drive no monitor, or several).
    virtual int DisplayDeviceCount() = 0;
    // The primary screen without the list: size, colour bits, refresh rate.
    virtual bool ScreenMetrics(DisplayModeDesc& out) = 0;
    virtual bool ChangeMode(const DisplayModeRequest& request) = 0;
    // Puts the desktop's own mode back after ChangeMode.
    virtual void RestoreMode() = 0;
    // The pointer in screen coordinates; false when it cannot be read.
    virtual bool CursorPosition(int& x, int& y) = 0;
    // The refresh rate the display holding the main window reports; -1 without a window.
    virtual int WindowRefreshRate() = 0;
    // False when there is no window to present into.
    virtual bool Present(const PresentRequest& request) = 0;
    // The vertical-blank service: opened at graphics start, waited on before a present.
    virtual bool VBlankOpen() = 0;
    virtual void VBlankClose() = 0;
    virtual void VBlankWait() = 0;
    // One periodic timer of the main window, run on the window's thread by its pump.
    virtual void TimerSet(uint32_t periodMs, DisplayTimerProc proc, void* user) = 0;
    virtual void TimerKill() = 0;
};

// A service that refuses everything, for a set of services without displays.
DisplayService& NoDisplay();
// This target's own display service; the object lives for the process.
DisplayService* NativeDisplay();

}  // namespace Platform

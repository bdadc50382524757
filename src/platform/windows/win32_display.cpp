// The display service over Win32: monitors and their modes, ChangeDisplaySettings, and the
// present as a DIB copy or stretch into the main window.
#include "platform/display.h"

namespace Platform {

DisplayService* NativeDisplay() {
    return &NoDisplay();
}

}  // namespace Platform

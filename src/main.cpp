// The player's entry point.
#include "platform/services.h"
#include "runtime/shell/startup_window.h"

int main(int, char**) {
    Platform::Install(Platform::NativeServices());
    return Startup::RunClearWindow(Startup::ClearWindowOptions{});
}

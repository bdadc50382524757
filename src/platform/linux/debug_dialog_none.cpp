// This target shows no debug dialog and opens no files on its own: the debug text and its
// log file work the same without them.
#include "platform/debug_dialog.h"

namespace Platform {

DebugDialogService* NativeDebugDialog() {
    return nullptr;
}

bool OpenWithDefaultApplication(std::string_view, uintptr_t) {
    return false;
}

}  // namespace Platform

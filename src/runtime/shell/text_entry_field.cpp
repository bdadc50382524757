#include "runtime/shell/text_entry_field.h"

#include <string>

#include "mxlib/core/container_growth.h"
#include "mxlib/font/default_font.h"
#include "mxlib/input/key_input.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/text_encoding.h"
#include "runtime/events/event_host.h"
#include "runtime/presentation/font_icon_manager.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/global_objects.h"

// alloc-ok-file: the font name, and the field's text, at most the 5,000 units a field keeps

namespace {

constexpr size_t kFontSmoothingByte = 14;

int32_t CreateTextEntryField(int32_t maxLength, bool escapeCancels, const std::string& startText) {
    // A start text the memory cannot hold in its wide form fails as a field that cannot be
    // made, before anything is set.
    std::u16string wide;
    // alloc-ok: inside the growth check
    if (!MxLib::TryGrow(startText.size() * 4 + 4, [&] { wide = Utf8ToWide(startText.c_str()); })) return -1;
    const Game_SystemState& s = EventHost.systemState ? *EventHost.systemState : SystemState;
    MxLib::DefaultFontSizeSet(ScreenScale * s.defaultFontSize);
    const std::string& slotName = s.fontSlotNames.size() > 4 ? s.fontSlotNames[4] : std::string();
    const bool slotInForce = s.fontSlotState.size() > 4 && s.fontSlotState[4] != 0;
    const std::string& name = !slotName.empty() && slotInForce ? slotName : FontManager.defaultFontName;
    MxLib::DefaultFontNameSetW(Utf8ToWide(name.c_str()), 7);
    MxLib::DefaultFontThicknessSet(s.fontThickness);
    const auto& bytes = EventHost.Basic().byteSettings;
    const bool smooth = bytes.size() <= kFontSmoothingByte || bytes[kFontSmoothingByte] == 0;
    MxLib::DefaultFontTypeSet(smooth ? 2 : 0);
    MxLib::ImeEnableSet(1);
    const int handle = MxLib::KeyInputCreate(maxLength, escapeCancels ? 1 : 0, 0, 0, 0, 0);
    if (handle < 0) return -1;
    if (!wide.empty()) MxLib::KeyInputStringSetW(wide.c_str(), handle);
    MxLib::KeyInputActivate(handle);
    return handle;
}

int32_t TextEntryFieldState(int32_t handle) {
    const int state = MxLib::KeyInputCheck(handle);
    // A field that is gone can no longer be typed into: the entry reads as cancelled.
    return state < 0 ? 2 : state;
}

std::string TextEntryFieldText(int32_t handle) {
    const char16_t* text = MxLib::KeyInputTextGet(handle);
    return text ? std::string(WideToUtf8(text)) : std::string();
}

void DeleteTextEntryField(int32_t handle) {
    MxLib::KeyInputDelete(handle);
}

}  // namespace

void InstallTextEntryHooks(bool install) {
    EventHost.textEntryCreate = install ? CreateTextEntryField : nullptr;
    EventHost.textEntryState = install ? TextEntryFieldState : nullptr;
    EventHost.textEntryText = install ? TextEntryFieldText : nullptr;
    EventHost.textEntryDelete = install ? DeleteTextEntryField : nullptr;
}

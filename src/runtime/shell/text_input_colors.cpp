/*
 * Sets up the typed-text field of the innermost runner that waits for text. Seven colours are read
 * from the system database's text-colour table and packed into the layer's seventeen-argument
 * colour call, a font type is chosen from the text-input mode, and the field is drawn through a
 * function pointer that tests can replace. TextInputColorArguments and TextInputFontType depend
 * only on their arguments; ApplyTextInputColors reads the event host's system database and the
 * global system state.
 */
#include "runtime/shell/text_input_colors.h"

#include <algorithm>

#include "mxlib/font/default_font.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/input/key_input.h"
#include "runtime/data/database.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/global_objects.h"

int (*TextInputFieldDraw)(int x, int y, int handle, int flag) = MxLib::KeyInputDraw;

namespace {

// The text-colour table of the system database.
constexpr int32_t kTextColorType = 12;

uint32_t TextInputColorOf(Game_Database& db, int32_t entry) {
    // Negative channel values are raised to 0 before the layer builds the colour.
    const int r = std::max(0, int(db.GetInt(kTextColorType, entry, 0)));
    const int g = std::max(0, int(db.GetInt(kTextColorType, entry, 1)));
    const int b = std::max(0, int(db.GetInt(kTextColorType, entry, 2)));
    return MxLib::ScreenColorFromRgb(r, g, b);
}

}  // namespace

// Example: reading-order colours c0..c6 come out as args[0]=c6 through args[6]=c0, then
// args[7..9]=0 and args[10..16]=kKeyInputColorKeep.
std::array<uint64_t, 17> TextInputColorArguments(const std::array<uint32_t, 7>& readColors) {
    std::array<uint64_t, 17> args{};
    // Each colour goes out as a 64-bit value whose upper half (the "edge" word) is 0.
    for (size_t i = 0; i < readColors.size(); ++i) args[i] = readColors[readColors.size() - 1 - i];
    for (size_t i = 7; i < 10; ++i) args[i] = 0;
    for (size_t i = 10; i < args.size(); ++i) args[i] = MxLib::kKeyInputColorKeep;
    return args;
}

int32_t TextInputFontType(int32_t fontStyle) {
    switch (fontStyle) {
        case 0: return 0;
        case 1: return 34;
        case 2: return 1;
        case 3: return 35;
        default: return -1;
    }
}

void ApplyTextInputColors(Game_CommandRunner& runner) {
    // The nested runner is found by always following child[0]. A handle of 0 means that runner has
    // no field, so no colour, font or draw call is made.
    Game_CommandRunner* inner = &runner;
    while (!inner->child.empty()) inner = &inner->child[0];
    if (inner->textInputHandle == 0) return;
    Game_Database& db = EventHost.SystemDb();
    std::array<uint32_t, 7> colors{};
    for (size_t i = 0; i < colors.size(); ++i) colors[i] = TextInputColorOf(db, kTextInputColorEntries[i]);
    const std::array<uint64_t, 17> args = TextInputColorArguments(colors);
    MxLib::KeyInputColorSet(args.data());
    // Example: textInputMode 1 sets font type 34, and mode 4 gives -1, so the current type stays.
    const int32_t type = TextInputFontType(SystemState.textInputMode);
    if (type >= 0) MxLib::DefaultFontTypeSet(type);
    // The box position is in game pixels and is scaled for drawing. At scale 2, a box at (100,
    // 200) is drawn at (200, 400).
    if (TextInputFieldDraw)
        TextInputFieldDraw(SystemState.textInputBoxX * ScreenScale, SystemState.textInputBoxY * ScreenScale,
                           inner->textInputHandle, 1);
}

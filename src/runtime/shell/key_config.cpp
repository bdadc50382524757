/*
 * Maps the three movable actions to keyboard codes and pad-button bits in a Game_KeyConfig, turns
 * scan codes and button numbers into display names, and answers the key-input commands' questions
 * about what is held now. SetKeyConfig and GetKeyConfig convert between event codes and stored
 * values: keyboard codes are stored as given, pad codes as a bit from the pad-bit table, and
 * reading back finds the button whose single bit is stored. GetPressedKeyCode and
 * GetPressedPadButton read the keys and pad buttons of InputState as the latest poll left them,
 * and use a caller-held last code so that a held key can be reported once.
 */
#include "runtime/shell/key_config.h"

#include "runtime/catalogue/message_catalogue.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/global_objects.h"
#include "runtime/presentation/system_state.h"

// alloc-ok-file: key and button names from fixed tables and the catalogue

namespace {

// The bit stored for pad codes 301 to 320. 318 and 319 repeat the bits of 307 and 310.
constexpr uint32_t kKeyConfigPadBits[20] = {
    0x10,    0x20,    0x40,     0x80,     0x100,    0x200,   0x400,   0x800,  0x1000,  0x2000,
    0x4000,  0x8000,  0x10000,  0x20000,  0x40000,  0x80000, 1u << 20, 0x400, 0x2000, 1u << 22};

// One row of the key-name table; `catalogued` names go through the message catalogue.
struct KeyNameRow {
    // KeyCodeName matches this exactly and takes the first row that matches.
    int32_t scanCode;
    const char* name;
    // Used only when `name` is null, and passed to GetMessageText on each lookup.
    const char16_t* catalogued;
};

const KeyNameRow kKeyNameRows[] = {
    {1, "ESC", nullptr},        {11, "0", nullptr},           {12, "-", nullptr},
    {14, "BS", nullptr},        {15, "TAB", nullptr},         {16, "Q", nullptr},
    {17, "W", nullptr},         {18, "E", nullptr},           {19, "R", nullptr},
    {20, "T", nullptr},         {21, "Y", nullptr},           {22, "U", nullptr},
    {23, "I", nullptr},         {24, "O", nullptr},           {25, "P", nullptr},
    {26, "[", nullptr},         {27, "]", nullptr},           {28, "Enter", nullptr},
    {29, nullptr, u"左Ctrl"},   {30, "A", nullptr},           {31, "S", nullptr},
    {32, "D", nullptr},         {33, "F", nullptr},           {34, "G", nullptr},
    {35, "H", nullptr},         {36, "J", nullptr},           {37, "K", nullptr},
    {38, "L", nullptr},         {39, nullptr, u";"},         {42, nullptr, u"左Shift"},
    {43, "\\", nullptr},        {44, "Z", nullptr},           {45, "X", nullptr},
    {46, "C", nullptr},         {47, "V", nullptr},           {48, "B", nullptr},
    {49, "N", nullptr},         {50, "M", nullptr},           {51, nullptr, u","},
    {52, ".", nullptr},         {53, "/", nullptr},           {54, nullptr, u"右Shift"},
    {55, "Num *", nullptr},     {56, nullptr, u"左Alt"},      {57, "SPACE", nullptr},
    {58, "Caps", nullptr},      {59, "F1", nullptr},          {60, "F2", nullptr},
    {61, "F3", nullptr},        {62, "F4", nullptr},          {63, "F5", nullptr},
    {64, "F6", nullptr},        {65, "F7", nullptr},          {66, "F8", nullptr},
    {67, "F9", nullptr},        {68, "F10", nullptr},         {69, "NumLock", nullptr},
    {70, "Scroll", nullptr},    {71, "Num 7", nullptr},       {72, "Num 8", nullptr},
    {73, "Num 9", nullptr},     {74, "Num -", nullptr},       {75, "Num 4", nullptr},
    {76, "Num 5", nullptr},     {77, "Num 6", nullptr},       {78, "Num +", nullptr},
    {79, "Num 1", nullptr},     {80, "Num 2", nullptr},       {81, "Num 3", nullptr},
    {82, "Num 0", nullptr},     {83, "Num .", nullptr},       {87, "F11", nullptr},
    {88, "F12", nullptr},       {125, "\\", nullptr},         {144, "^", nullptr},
    {145, "@", nullptr},        {146, nullptr, u":"},        {156, "Num Enter", nullptr},
    {157, nullptr, u"右Ctrl"},  {181, "Num /", nullptr},      {184, nullptr, u"右Alt"},
    {197, "Pause", nullptr},    {199, "HOME", nullptr},       {200, nullptr, u"↑"},
    {201, "PageUp", nullptr},   {203, nullptr, u"←"},         {205, nullptr, u"→"},
    {207, "END", nullptr},      {208, nullptr, u"↓"},         {209, "PageDown", nullptr},
    {211, "DEL", nullptr},
};

// Button n's name is entry n - 1, looked up through the catalogue by GetKeyConfigName.
const char16_t* const kPadButtonNames[15] = {u"ボタン1",  u"ボタン2",  u"ボタン3",  u"ボタン4",  u"ボタン5",
                                             u"ボタン6",  u"ボタン7",  u"ボタン8",  u"ボタン9",  u"ボタン10",
                                             u"ボタン11", u"ボタン12", u"ボタン13", u"ボタン14", u"ボタン15"};

// The button 1 to 15 whose single bit the set is; 0 for anything else.
int32_t KeyConfigButtonOfBits(uint32_t bits) {
    // Button n is 0x10 shifted left n - 1 times, so button 1 is 0x10 and button 15 is 0x40000; a
    // value with two bits set, or with a single bit outside that range, matches no n.
    for (int32_t n = 1; n <= 15; ++n)
        if (bits == (0x10u << (n - 1))) return n;
    return 0;
}

// The scan codes the key scan passes over: keys with a meaning of their own while typing.
bool KeyConfigScanSkips(int32_t scan) {
    // 14, 28, 42, 54 and 57 are the scan codes named kScanBackSpace, kScanEnter, kScanLeftShift,
    // kScanRightShift and kScanSpace.
    return scan == 14 || scan == 28 || scan == 42 || scan == 54 || scan == 57 || scan == 58 || scan == 112;
}

}  // namespace

uint32_t PadCodeBit(int32_t code) {
    // Only 301 to 315 map here, so the table entries for codes 316 to 320 are never returned by
    // this function, though SetKeyConfig stores them.
    return code >= 301 && code <= 315 ? kKeyConfigPadBits[code - 301] : 0;
}

void SetKeyConfig(int32_t code, int32_t action, bool keyboard, Game_KeyConfig* state) {
    // A null `state` edits the game's own configuration in SystemState, which the poll reads every
    // frame.
    Game_KeyConfig& config = state ? *state : SystemState.keyConfig;
    int32_t value = 0;
    if (!keyboard) {
        // Pad codes 301 to 320 are accepted here, a wider range than PadCodeBit's 301 to 315.
        if (code < 301 || code > 320) {
            if (TestPlayFlag)
                ErrorBox(true, GetMessageText(u"ERROR:キー設定(パッド)で範囲外(301～314外)の値を与えました"), "", "");
            return;
        }
        // For example, code 302 stores 0x20, and code 318 stores 0x400, the same bit as 307.
        value = int32_t(kKeyConfigPadBits[code - 301]);
    } else {
        if (code < 100 || code > 355) {
            if (TestPlayFlag)
                ErrorBox(true, GetMessageText(u"ERROR:キー設定(キーボード)で範囲外(100～355外)の値を与えました"), "",
                         "");
            return;
        }
        // Keyboard codes are stored as the event code itself, 100 plus the scan code.
        value = code;
    }
    // The code checks run first, so a bad code raises its error box even when the action is also
    // out of range; a bad action alone returns silently.
    if (action < 0 || action > 2) return;
    auto& entries = keyboard ? config.keyConfigKeys : config.keyConfigPadButtons;
    // The target's old value goes to whichever other action holds the new value: with {144, 145,
    // 146}, setting 144 on action 1 gives 145 to action 0 and leaves {145, 144, 146}.
    const int32_t previous = entries[size_t(action)];
    for (size_t other = 0; other < entries.size(); ++other)
        if (int32_t(other) != action && entries[other] == value) entries[other] = previous;
    entries[size_t(action)] = value;
}

int32_t GetKeyConfig(int32_t action, bool keyboard, const Game_KeyConfig* state) {
    // A null `state` reads the game's own configuration.
    const Game_KeyConfig& config = state ? *state : SystemState.keyConfig;
    if (action < 0 || action > 2) return 0;
    if (keyboard) return config.keyConfigKeys[size_t(action)];
    // A pad entry is stored as a bit and reads back as 300 + n, so 0x40 gives 303; a bit beyond
    // button 15 reads as 0.
    const int32_t button = KeyConfigButtonOfBits(uint32_t(config.keyConfigPadButtons[size_t(action)]));
    return button == 0 ? 0 : 300 + button;
}

std::string GetKeyConfigName(int32_t action, bool keyboard) {
    if (action < 0 || action > 2) return std::string();
    const Game_KeyConfig& config = SystemState.keyConfig;
    // The stored code minus 100 is the scan code to name; 144 gives scan 44, "Z".
    if (keyboard) return KeyCodeName(config.keyConfigKeys[size_t(action)] - 100);
    const int32_t button = KeyConfigButtonOfBits(uint32_t(config.keyConfigPadButtons[size_t(action)]));
    // A pad bit that is not a single button 1 to 15 gives an empty name.
    return button == 0 ? std::string() : std::string(GetMessageText(kPadButtonNames[button - 1]));
}

std::string KeyCodeName(int32_t scanCode) {
    // The digit row is built from the code: scan 2 gives char 49, '1', and scan 10 gives '9'.
    if (scanCode >= 2 && scanCode <= 10) return std::string(1, char(scanCode + 47));
    for (const KeyNameRow& row : kKeyNameRows) {
        if (row.scanCode != scanCode) continue;
        // Rows with a plain name use it as is; the others are looked up in the message catalogue
        // on every call.
        return row.name ? std::string(row.name) : std::string(GetMessageText(row.catalogued));
    }
    return "???";
}

int32_t GetPressedKeyCode(bool remember, bool newOnly, int32_t& lastKey, int32_t code) {
    const Game_InputState& s = InputState;
    // With `remember` the stored key is cleared on entry, so only the previousKeys test below
    // keeps a held key from being reported on later polls.
    if (remember) lastKey = 0;
    // A specific code 100 to 355 only asks whether that key is held, ignoring `remember`,
    // `newOnly` and the skipped keys.
    if (code >= 100 && code <= 355) return s.keys[size_t(code - 100)] ? code : 0;
    // Otherwise scans 2 to 146 in order and reports the lowest held key that is not skipped;
    // higher scan codes, such as the arrows, are never found this way.
    for (int32_t scan = 2; scan <= 146; ++scan) {
        if (KeyConfigScanSkips(scan) || !s.keys[size_t(scan)]) continue;
        // With neither flag, any held key is reported on every call.
        if (!remember && !newOnly) return 100 + scan;
        // With a flag, a key counts only on the poll it goes down and only if it is not the key
        // last reported; a held key is passed over and the scan moves on.
        if (scan == lastKey || s.previousKeys[size_t(scan)]) continue;
        // Only `remember` keeps the reported key; `newOnly` alone clears it.
        lastKey = remember ? scan : 0;
        return 100 + scan;
    }
    // Nothing newly held clears the memory, so a key released and pressed again is reported again.
    lastKey = 0;
    return 0;
}

int32_t GetPressedPadButton(bool remember, bool newOnly, int32_t& lastButton, int32_t code) {
    const uint32_t buttons = InputState.padButtons;
    // With neither flag the memory is cleared first, so every held button is reported on each
    // call.
    if (!remember && !newOnly) lastButton = 0;
    // A specific button reports its code while held and is withheld only when it equals the
    // remembered code, so with `remember` it is reported once until released, which clears the
    // memory.
    if (code >= 301 && code <= 315) {
        if ((buttons & PadCodeBit(code)) == 0) {
            lastButton = 0;
            return 0;
        }
        if (code == lastButton) return 0;
        lastButton = remember ? code : 0;
        return code;
    }
    // Code 300 and codes 316 to 320 never report a button and clear the memory.
    if (code == 300 || (code >= 316 && code <= 320)) {
        lastButton = 0;
        return 0;
    }
    // Any other code scans buttons 1 to 15 and stops at the lowest held one; if that one was last
    // reported, the call returns 0 without looking at higher buttons.
    for (int32_t n = 1; n <= 15; ++n) {
        if ((buttons & (0x10u << (n - 1))) == 0) continue;
        const int32_t found = 300 + n;
        if (found == lastButton) return 0;
        lastButton = remember ? found : 0;
        return found;
    }
    lastButton = 0;
    return 0;
}

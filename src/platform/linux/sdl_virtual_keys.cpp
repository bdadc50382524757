/*
 * Translates SDL scancodes, which name physical key positions, into Windows virtual-key numbers.
 * Consecutive runs of scancodes map by offset arithmetic, and the remaining keys map through an
 * explicit switch. Keys with no entry yield 0, so callers must treat 0 as "no virtual key".
 */
#include "platform/linux/sdl_virtual_keys.h"

namespace Platform::Native {

// The range checks come first and rely on SDL numbering the letters, the digits 1 to 9, F1 to F12
// and keypad 1 to 9 consecutively; the switch handles the keys that break those runs. Several
// scancodes share a result, so a virtual key cannot be turned back into a single scancode.
int SdlVirtualKeyOf(SDL_Scancode code) {
    // Letters map to their uppercase ASCII code, e.g. SDL_SCANCODE_H gives 'A' + 7 = 'H'.
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return 'A' + (code - SDL_SCANCODE_A);
    // SDL places the 0 key after 9, while ASCII puts '0' before '1', so 0 is handled separately in
    // the switch.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return '1' + (code - SDL_SCANCODE_1);
    // The offset keeps the order, e.g. F5 gives 0x70 + 4 = 0x74.
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) return 0x70 + (code - SDL_SCANCODE_F1);
    // Keypad 1 gives 0x61; keypad 0 follows keypad 9 in SDL's order, so it gets 0x60 in the switch
    // instead.
    if (code >= SDL_SCANCODE_KP_1 && code <= SDL_SCANCODE_KP_9) return 0x61 + (code - SDL_SCANCODE_KP_1);
    switch (code) {
        case SDL_SCANCODE_0: return '0';
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return 0x0D;  // Windows names both Enter keys alike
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
        case SDL_SCANCODE_PRINTSCREEN: return 0x2C;
        case SDL_SCANCODE_INSERT: return 0x2D;
        case SDL_SCANCODE_DELETE: return 0x2E;
        case SDL_SCANCODE_PAUSE: return 0x13;
        case SDL_SCANCODE_CAPSLOCK: return 0x14;
        case SDL_SCANCODE_LGUI: return 0x5B;
        case SDL_SCANCODE_RGUI: return 0x5C;
        case SDL_SCANCODE_APPLICATION: return 0x5D;
        case SDL_SCANCODE_KP_0: return 0x60;
        case SDL_SCANCODE_KP_MULTIPLY: return 0x6A;
        case SDL_SCANCODE_KP_PLUS: return 0x6B;
        case SDL_SCANCODE_KP_MINUS: return 0x6D;
        case SDL_SCANCODE_KP_PERIOD: return 0x6E;
        case SDL_SCANCODE_KP_DIVIDE: return 0x6F;
        case SDL_SCANCODE_NUMLOCKCLEAR: return 0x90;
        case SDL_SCANCODE_SCROLLLOCK: return 0x91;
        case SDL_SCANCODE_LSHIFT: return 0xA0;
        case SDL_SCANCODE_RSHIFT: return 0xA1;
        case SDL_SCANCODE_LCTRL: return 0xA2;
        case SDL_SCANCODE_RCTRL: return 0xA3;
        case SDL_SCANCODE_LALT: return 0xA4;
        case SDL_SCANCODE_RALT: return 0xA5;
        case SDL_SCANCODE_SEMICOLON: return 0xBA;
        case SDL_SCANCODE_EQUALS: return 0xBB;
        case SDL_SCANCODE_COMMA: return 0xBC;
        case SDL_SCANCODE_MINUS: return 0xBD;
        case SDL_SCANCODE_PERIOD: return 0xBE;
        case SDL_SCANCODE_SLASH: return 0xBF;
        case SDL_SCANCODE_GRAVE: return 0xC0;
        case SDL_SCANCODE_LEFTBRACKET: return 0xDB;
        case SDL_SCANCODE_BACKSLASH: return 0xDC;
        case SDL_SCANCODE_RIGHTBRACKET: return 0xDD;
        case SDL_SCANCODE_APOSTROPHE: return 0xDE;
        // This key and INTERNATIONAL1 both yield 0xE2, and INTERNATIONAL3 shares 0xDC with the
        // backslash, so the result cannot tell these keys apart.
        case SDL_SCANCODE_NONUSBACKSLASH: return 0xE2;
        case SDL_SCANCODE_INTERNATIONAL1: return 0xE2;  // the Japanese backslash-underscore key, as Windows numbers it
        case SDL_SCANCODE_INTERNATIONAL3: return 0xDC;  // yen sits where the backslash is
        case SDL_SCANCODE_INTERNATIONAL4: return 0x1C;  // convert
        case SDL_SCANCODE_INTERNATIONAL5: return 0x1D;  // non-convert
        // Every scancode not listed above yields 0, matching the header's promise for keys without
        // a virtual key.
        default: return 0;
    }
}

}  // namespace Platform::Native

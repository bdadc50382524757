#pragma once
// The input poll's settings live in the global system state. A test that changes them
// holds this guard: it starts them at their defaults and puts back what it found.
#include <cstdint>

#include "runtime/presentation/system_state.h"
#include "runtime/shell/global_objects.h"

namespace TestSupport {

class InputSettingsGuard {
public:
    InputSettingsGuard() : saved_(Take()) { Put(Settings()); }
    ~InputSettingsGuard() { Put(saved_); }
    InputSettingsGuard(const InputSettingsGuard&) = delete;
    InputSettingsGuard& operator=(const InputSettingsGuard&) = delete;

private:
    struct Settings {
        Game_KeyConfig keyConfig;
        int32_t keyRepeatDelay = 16, keyRepeatInterval = 5;
        uint8_t padHatDirections = 1, padStickDirections = 1, mouseCursorShown = 1;
        int32_t padInputOn = 1;
    };
    static Settings Take() {
        const Game_SystemState& s = SystemState;
        return {s.keyConfig,          s.keyRepeatDelay,   s.keyRepeatInterval, s.padHatDirections,
                s.padStickDirections, s.mouseCursorShown, s.padInputOn};
    }
    static void Put(const Settings& v) {
        Game_SystemState& s = SystemState;
        s.keyConfig = v.keyConfig;
        s.keyRepeatDelay = v.keyRepeatDelay;
        s.keyRepeatInterval = v.keyRepeatInterval;
        s.padHatDirections = v.padHatDirections;
        s.padStickDirections = v.padStickDirections;
        s.mouseCursorShown = v.mouseCursorShown;
        s.padInputOn = v.padInputOn;
    }
    Settings saved_;
};

}  // namespace TestSupport

#pragma once
// DirectInput 8 for the input service: the object, the system keyboard and mouse as devices
// of their own, and the list of attached game controllers. dinput8.dll is loaded by name
// on first use, so the program does not import it.
#include <cstdint>

#include "platform/input.h"

namespace Platform::Native {

class Win32DirectInput {
public:
    ~Win32DirectInput() { Release(); }
    bool Create();
    bool MouseOpen(uintptr_t window);
    bool KeyboardOpen(uintptr_t window);
    int GameControllerCount();
    bool KeyboardState(uint8_t out[256]);
    bool MouseState(DirectInputMouseReading& out);
    void Reacquire();
    void Release();

private:
    void* module_ = nullptr;  // HMODULE
    void* object_ = nullptr;  // IDirectInput8W*
    void* keyboard_ = nullptr;  // IDirectInputDevice8W*
    void* keyboardEvent_ = nullptr;  // HANDLE
    void* mouse_ = nullptr;  // IDirectInputDevice8W*
};

}  // namespace Platform::Native

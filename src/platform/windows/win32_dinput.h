#pragma once
// DirectInput 8 for the input service: the object, the system keyboard and mouse as devices
// of their own, and the list of attached game controllers. The object comes from COM, so the
// program does not import dinput8.dll.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/input.h"

namespace Platform::Native {

class Win32DirectInput {
public:
    ~Win32DirectInput() { Release(); }
    DirectInputCreation Create();
    bool MouseOpen(uintptr_t window);
    bool KeyboardOpen(uintptr_t window, const DirectInputOpenSteps* steps);
    // KeyboardOpen's work on the system keyboard of `object` (an IDirectInput8W*).
    bool KeyboardSetUp(void* object, uintptr_t window, const DirectInputOpenSteps* steps);
    int GameControllerCount();
    bool KeyboardState(uint8_t out[256]);
    bool KeyboardSignalled();
    bool MouseState(DirectInputMouseReading& out);
    void Reacquire();
    void Release();

    // Game controllers; handles index pads_.
    int PadsList(std::vector<DirectInputPadInfo>& out);
    // PadsList's work on the game controllers of `object` (an IDirectInput8W*).
    int PadsListOf(void* object, std::vector<DirectInputPadInfo>& out);
    bool PadIsXInputDevice(uint32_t product);
    int PadOpen(int listed, uintptr_t window, int32_t deadZone, const DirectInputOpenSteps* steps);
    // PadOpen's work on a controller of `object` (an IDirectInput8W*) by its instance GUID.
    int PadSetUp(void* object, const std::array<uint8_t, 16>& instanceGuid, uintptr_t window, int32_t deadZone,
                 const DirectInputOpenSteps* steps);
    bool PadState(int handle, DirectInputPadReading& out);
    bool PadAcquire(int handle);
    bool PadCooperativeLevelSet(int handle, uintptr_t window, uint32_t level);
    bool PadSignalled(int handle);
    void PadReacquire(int handle, uintptr_t window, bool active);
    void PadDeadZoneSet(int handle, int32_t deadZone);
    bool PadMotor(int handle, int motor, int32_t magnitude, bool play);
    void PadsRelease();

private:
    struct Pad {
        void* device = nullptr;  // IDirectInputDevice8W*
        void* event = nullptr;   // HANDLE
        void* effects[2] = {};   // IDirectInputEffect*, by motor
        bool playing[2] = {};
    };
    Pad* PadAt(int handle);

    std::vector<std::array<uint8_t, 16>> listed_;  // instance GUIDs of the last listing
    std::vector<Pad> pads_;
    void* object_ = nullptr;         // IDirectInput8W*
    void* keyboard_ = nullptr;       // IDirectInputDevice8W*
    void* keyboardEvent_ = nullptr;  // HANDLE
    void* mouse_ = nullptr;          // IDirectInputDevice8W*
};

}  // namespace Platform::Native

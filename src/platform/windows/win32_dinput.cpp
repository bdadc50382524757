#include "platform/windows/win32_dinput.h"

#include "platform/windows/native.h"

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <dinput.h>

#include <cstring>

namespace Platform::Native {

namespace {

// The GUIDs and data formats the SDK's import library would bring, made here so nothing of
// DirectInput is linked.
constexpr GUID kDiGuidDirectInput8W = {0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
constexpr GUID kDiGuidSysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidSysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidXAxis = {0xA36D02E0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidYAxis = {0xA36D02E1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidZAxis = {0xA36D02E2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidKey = {0x55728220, 0xD33C, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// DISCL_BACKGROUND | DISCL_NONEXCLUSIVE.
constexpr DWORD kDiBackgroundShared = 10;
constexpr DWORD kDiKeyboardBuffer = 100;

using DirectInput8CreateFn = HRESULT(WINAPI*)(HINSTANCE, DWORD, REFIID, LPVOID*, LPUNKNOWN);

// c_dfDIKeyboard: 256 optional keys, one byte each.
const DIDATAFORMAT& DiKeyboardFormat() {
    struct Format {
        DIOBJECTDATAFORMAT objects[256];
        DIDATAFORMAT format;
        Format() {
            for (DWORD i = 0; i < 256; ++i)
                objects[i] = {&kDiGuidKey, i, DIDFT_OPTIONAL | DIDFT_BUTTON | DIDFT_MAKEINSTANCE(i), 0};
            format = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 256, 256, objects};
        }
    };
    static const Format keyboard;
    return keyboard.format;
}

// c_dfDIMouse2: relative X, Y and the optional wheel, then eight buttons (two required).
const DIDATAFORMAT& DiMouseFormat() {
    struct Format {
        DIOBJECTDATAFORMAT objects[11];
        DIDATAFORMAT format;
        Format() {
            objects[0] = {&kDiGuidXAxis, 0, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0};
            objects[1] = {&kDiGuidYAxis, 4, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0};
            objects[2] = {&kDiGuidZAxis, 8, DIDFT_OPTIONAL | DIDFT_AXIS | DIDFT_ANYINSTANCE, 0};
            for (DWORD i = 0; i < 8; ++i)
                objects[3 + i] = {nullptr, 12 + i, (i < 2 ? 0 : DIDFT_OPTIONAL) | DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0};
            format = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 20, 11, objects};
        }
    };
    static const Format mouse;
    return mouse.format;
}

IDirectInput8W* DiObject(void* p) {
    return static_cast<IDirectInput8W*>(p);
}
IDirectInputDevice8W* DiDevice(void* p) {
    return static_cast<IDirectInputDevice8W*>(p);
}

// A read that fails re-acquires the device once and reads again.
bool DiDeviceRead(IDirectInputDevice8W* device, DWORD bytes, void* out) {
    if (!device) return false;
    if (SUCCEEDED(device->GetDeviceState(bytes, out))) return true;
    if (FAILED(device->Acquire())) return false;
    return SUCCEEDED(device->GetDeviceState(bytes, out));
}

BOOL CALLBACK DiCountDevice(LPCDIDEVICEINSTANCEW, LPVOID count) {
    ++*static_cast<int*>(count);
    return DIENUM_CONTINUE;
}

}  // namespace

bool Win32DirectInput::Create() {
    if (object_) return true;
    if (!module_) module_ = LoadLibraryA("dinput8.dll");
    if (!module_) return false;
    auto create = reinterpret_cast<DirectInput8CreateFn>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), "DirectInput8Create")));
    IDirectInput8W* object = nullptr;
    if (!create ||
        FAILED(create(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION, kDiGuidDirectInput8W,
                      reinterpret_cast<LPVOID*>(&object), nullptr)) ||
        !object)
        return false;
    object_ = object;
    return true;
}

bool Win32DirectInput::MouseOpen(uintptr_t window) {
    if (!object_ || mouse_) return mouse_ != nullptr;
    IDirectInputDevice8W* device = nullptr;
    if (FAILED(DiObject(object_)->CreateDevice(kDiGuidSysMouse, &device, nullptr)) || !device) return false;
    if (FAILED(device->SetDataFormat(&DiMouseFormat())) ||
        FAILED(device->SetCooperativeLevel(reinterpret_cast<HWND>(window), kDiBackgroundShared))) {
        device->Release();
        return false;
    }
    device->Acquire();
    mouse_ = device;
    return true;
}

bool Win32DirectInput::KeyboardOpen(uintptr_t window) {
    if (!object_ || keyboard_) return keyboard_ != nullptr;
    IDirectInputDevice8W* device = nullptr;
    if (FAILED(DiObject(object_)->CreateDevice(kDiGuidSysKeyboard, &device, nullptr)) || !device) return false;
    HANDLE event = nullptr;
    bool opened = SUCCEEDED(device->SetDataFormat(&DiKeyboardFormat())) &&
                  SUCCEEDED(device->SetCooperativeLevel(reinterpret_cast<HWND>(window), kDiBackgroundShared));
    if (opened) {
        // The buffer only lets the device queue events; a refusal does not stop the keyboard.
        DIPROPDWORD buffer{};
        buffer.diph.dwSize = sizeof buffer;
        buffer.diph.dwHeaderSize = sizeof buffer.diph;
        buffer.diph.dwHow = DIPH_DEVICE;
        buffer.dwData = kDiKeyboardBuffer;
        device->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph);
        event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        const HRESULT notify = event ? device->SetEventNotification(event) : E_FAIL;
        opened = notify == DI_OK || notify == DI_POLLEDDEVICE;
    }
    if (opened) opened = SUCCEEDED(device->Acquire()) || SUCCEEDED(device->Acquire());
    if (!opened) {
        device->Release();
        if (event) CloseHandle(event);
        return false;
    }
    keyboard_ = device;
    keyboardEvent_ = event;
    return true;
}

int Win32DirectInput::GameControllerCount() {
    if (!object_) return -1;
    int count = 0;
    if (FAILED(DiObject(object_)->EnumDevices(DI8DEVCLASS_GAMECTRL, DiCountDevice, &count, DIEDFL_ATTACHEDONLY)))
        return -1;
    return count;
}

bool Win32DirectInput::KeyboardState(uint8_t out[256]) {
    if (!DiDeviceRead(DiDevice(keyboard_), 256, out)) return false;
    if (keyboardEvent_) ResetEvent(static_cast<HANDLE>(keyboardEvent_));
    return true;
}

bool Win32DirectInput::MouseState(DirectInputMouseReading& out) {
    DIMOUSESTATE2 state{};
    static_assert(sizeof state == 20);
    if (!DiDeviceRead(DiDevice(mouse_), sizeof state, &state)) return false;
    out.x = state.lX;
    out.y = state.lY;
    out.z = state.lZ;
    std::memcpy(out.buttons, state.rgbButtons, sizeof out.buttons);
    return true;
}

void Win32DirectInput::Reacquire() {
    if (IDirectInputDevice8W* keyboard = DiDevice(keyboard_)) {
        keyboard->Unacquire();
        keyboard->Acquire();
    }
}

void Win32DirectInput::Release() {
    if (IDirectInputDevice8W* keyboard = DiDevice(keyboard_)) {
        keyboard->SetEventNotification(nullptr);
        keyboard->Unacquire();
        keyboard->Release();
        keyboard_ = nullptr;
    }
    if (keyboardEvent_) {
        CloseHandle(static_cast<HANDLE>(keyboardEvent_));
        keyboardEvent_ = nullptr;
    }
    if (IDirectInputDevice8W* mouse = DiDevice(mouse_)) {
        mouse->Unacquire();
        mouse->Release();
        mouse_ = nullptr;
    }
    if (IDirectInput8W* object = DiObject(object_)) {
        object->Release();
        object_ = nullptr;
    }
}

}  // namespace Platform::Native

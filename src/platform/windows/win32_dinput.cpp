/*
 * Drives DirectInput 8 for the keyboard, mouse and game pads through the WinApi() table, using
 * locally built GUIDs and data formats. Create must succeed first, because the mouse, keyboard and
 * pad opens all require object_. PadsList fills the caller's list and listed_ in step. PadOpen
 * takes an index into that listing, sets the device up step by step with optional logging and an
 * accept filter, and returns a handle indexing pads_. The per-pad calls validate handles through
 * PadAt. Release closes pads, keyboard and mouse before releasing the DirectInput object they came
 * from.
 */
#include "platform/windows/win32_dinput.h"

#include "platform/windows/native.h"
#include "platform/windows/win_api_table.h"

#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <dinput.h>
#include <wbemidl.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

namespace Platform::Native {

namespace {

// The GUIDs and data formats the SDK's import library would bring, made here so nothing of
// DirectInput is linked.
constexpr GUID kDiClsidDirectInput8 = {0x25E609E4, 0xB259, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidDirectInput8W = {0xBF798031, 0x483A, 0x4DA2, {0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00}};
constexpr GUID kDiGuidSysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidSysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidXAxis = {0xA36D02E0, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidYAxis = {0xA36D02E1, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidZAxis = {0xA36D02E2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidRxAxis = {0xA36D02F4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidRyAxis = {0xA36D02F5, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidRzAxis = {0xA36D02E3, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidSlider = {0xA36D02E4, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidPov = {0xA36D02F2, 0xC9F3, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
constexpr GUID kDiGuidConstantForce = {0x13541C20, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
constexpr GUID kDiGuidSine = {0x13541C23, 0x8E33, 0x11D0, {0x9A, 0xD0, 0x00, 0xA0, 0xC9, 0xA0, 0x6E, 0x35}};
// Every one of the 256 keyboard objects in DiKeyboardFormat points at this GUID.
constexpr GUID kDiGuidKey = {0x55728220, 0xD33C, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// DISCL_BACKGROUND | DISCL_NONEXCLUSIVE.
constexpr DWORD kDiBackgroundShared = 10;
// DISCL_FOREGROUND | DISCL_EXCLUSIVE.
constexpr DWORD kDiForegroundExclusive = 5;
// The six axes of a game controller by their offsets in DIJOYSTATE.
constexpr DWORD kDiPadAxisOffsets[6] = {0, 4, 8, 12, 16, 20};
// Pad axes are given the range -kDiPadRange to +kDiPadRange by PadSetUp.
constexpr LONG kDiPadRange = 1000;
// Number of keyboard events DirectInput is asked to buffer.
constexpr DWORD kDiKeyboardBuffer = 100;

// c_dfDIKeyboard: 256 optional keys, one byte each.
const DIDATAFORMAT& DiKeyboardFormat() {
    // The object array and the format sit in one static, so the format's pointer to its objects
    // stays valid for any device using it. It is built once, on first call.
    struct Format {
        DIOBJECTDATAFORMAT objects[256];
        DIDATAFORMAT format;
        Format() {
            // Key i is reported in byte i of the 256-byte state that KeyboardState reads.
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
    // The layout must match DIMOUSESTATE2, whose 20-byte size MouseState checks.
    struct Format {
        DIOBJECTDATAFORMAT objects[11];
        DIDATAFORMAT format;
        Format() {
            objects[0] = {&kDiGuidXAxis, 0, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0};
            objects[1] = {&kDiGuidYAxis, 4, DIDFT_AXIS | DIDFT_ANYINSTANCE, 0};
            objects[2] = {&kDiGuidZAxis, 8, DIDFT_OPTIONAL | DIDFT_AXIS | DIDFT_ANYINSTANCE, 0};
            // Buttons occupy bytes 12 to 19, after three four-byte axes at 0, 4 and 8; only the
            // first two buttons are required.
            for (DWORD i = 0; i < 8; ++i)
                objects[3 + i] = {nullptr, 12 + i, (i < 2 ? 0 : DIDFT_OPTIONAL) | DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0};
            format = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_RELAXIS, 20, 11, objects};
        }
    };
    static const Format mouse;
    return mouse.format;
}

// c_dfDIJoystick: six axes, two sliders, four hats and 32 buttons, all optional (80 bytes).
const DIDATAFORMAT& DiJoystickFormat() {
    struct Format {
        DIOBJECTDATAFORMAT objects[44];
        DIDATAFORMAT format;
        Format() {
            const GUID* axes[6] = {&kDiGuidXAxis,  &kDiGuidYAxis,  &kDiGuidZAxis,
                                   &kDiGuidRxAxis, &kDiGuidRyAxis, &kDiGuidRzAxis};
            const DWORD axis = DIDFT_OPTIONAL | DIDFT_AXIS | DIDFT_ANYINSTANCE;
            // Axes at bytes 0 to 20, sliders at 24 and 28, hats at 32 to 44 and buttons at 48 to
            // 79 make the 80 bytes of DIJOYSTATE, which PadState checks with a static_assert.
            for (DWORD i = 0; i < 6; ++i) objects[i] = {axes[i], i * 4, axis, DIDOI_ASPECTPOSITION};
            for (DWORD i = 0; i < 2; ++i) objects[6 + i] = {&kDiGuidSlider, 24 + i * 4, axis, DIDOI_ASPECTPOSITION};
            for (DWORD i = 0; i < 4; ++i)
                objects[8 + i] = {&kDiGuidPov, 32 + i * 4, DIDFT_OPTIONAL | DIDFT_POV | DIDFT_ANYINSTANCE, 0};
            for (DWORD i = 0; i < 32; ++i)
                objects[12 + i] = {nullptr, 48 + i, DIDFT_OPTIONAL | DIDFT_BUTTON | DIDFT_ANYINSTANCE, 0};
            format = {sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT), DIDF_ABSAXIS, 80, 44, objects};
        }
    };
    static const Format joystick;
    return joystick.format;
}

// Device and object members are kept as void pointers; these casts pass null through unchanged.
IDirectInput8W* DiObject(void* p) {
    return static_cast<IDirectInput8W*>(p);
}
IDirectInputDevice8W* DiDevice(void* p) {
    return static_cast<IDirectInputDevice8W*>(p);
}

// A read that fails re-acquires the device once and reads again.
bool DiDeviceRead(IDirectInputDevice8W* device, DWORD bytes, void* out) {
    // A device never opened reads as a failure, so KeyboardState and MouseState answer false
    // before their opens succeed.
    if (!device) return false;
    if (SUCCEEDED(device->GetDeviceState(bytes, out))) return true;
    // When the device cannot be reacquired, the read is not retried.
    if (FAILED(device->Acquire())) return false;
    return SUCCEEDED(device->GetDeviceState(bytes, out));
}

// Adds one to the int that the context points at for each enumerated device.
BOOL CALLBACK DiCountDevice(LPCDIDEVICEINSTANCEW, LPVOID count) {
    ++*static_cast<int*>(count);
    return DIENUM_CONTINUE;
}

// The EnumDevices context: out receives the infos, and guids receives the matching instance GUIDs
// for PadOpen.
struct DiPadListing {
    std::vector<DirectInputPadInfo>* out;
    std::vector<std::array<uint8_t, 16>>* guids;
};

// Nothing may unwind into DirectInput: a device that cannot be recorded is passed over, the
// two lists kept in step.
BOOL CALLBACK DiListPad(LPCDIDEVICEINSTANCEW instance, LPVOID context) {
    auto& listing = *static_cast<DiPadListing*>(context);
    DirectInputPadInfo info;
    static_assert(sizeof(GUID) == 16);
    // GUIDs are copied as raw bytes; the static_assert ensures the 16-byte arrays match GUID's
    // size.
    std::memcpy(info.productGuid.data(), &instance->guidProduct, 16);
    std::array<uint8_t, 16> guid;
    std::memcpy(guid.data(), &instance->guidInstance, 16);
    info.instanceGuid = guid;
    static_assert(sizeof(WCHAR) == sizeof(char16_t));
    try {
        // Names are cut at the first null or at MAX_PATH characters, whichever comes first.
        info.instanceName.assign(reinterpret_cast<const char16_t*>(instance->tszInstanceName),
                                 wcsnlen(instance->tszInstanceName, MAX_PATH));
        info.productName.assign(reinterpret_cast<const char16_t*>(instance->tszProductName),
                                wcsnlen(instance->tszProductName, MAX_PATH));
        listing.out->push_back(std::move(info));
    } catch (const std::bad_alloc&) {
        // A failure here leaves neither list changed.
        return DIENUM_CONTINUE;
    }
    try {
        listing.guids->push_back(guid);
    } catch (const std::bad_alloc&) {
        // The info just added is removed, so index i in both lists still names the same device.
        listing.out->pop_back();
    }
    return DIENUM_CONTINUE;
}

HRESULT DiPadAxisSet(IDirectInputDevice8W* device, REFGUID property, bool range, DWORD offset, LONG value) {
    DIPROPRANGE prop{};
    // With range true and value 1000, a DIPROPRANGE of -1000 to 1000 is sent. With range false and
    // value 2500, a DIPROPDWORD is sent whose dwData, in lMin's place, is 2500.
    prop.diph.dwSize = range ? sizeof(DIPROPRANGE) : sizeof(DIPROPDWORD);
    prop.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    prop.diph.dwObj = offset;
    prop.diph.dwHow = DIPH_BYOFFSET;
    prop.lMin = range ? -value : value;  // DIPROPDWORD's dwData shares lMin's place
    prop.lMax = value;
    return device->SetProperty(property, &prop.diph);
}

void DiPadAxesSet(IDirectInputDevice8W* device, REFGUID property, bool range, LONG value) {
    // Each axis is set on its own and its result ignored, so an axis the device lacks does not
    // stop the rest.
    for (DWORD offset : kDiPadAxisOffsets) DiPadAxisSet(device, property, range, offset, value);
}

// The steps of opening a device as the caller's log shows them.
class DiSteps {
public:
    // steps may be null; then nothing is logged and every device is accepted.
    explicit DiSteps(const DirectInputOpenSteps* steps) : steps_(steps) {}
    void Say(const wchar_t* text) const {
        // Writes only when the caller supplied a log function, passing the caller's user pointer
        // back to it.
        if (steps_ && steps_->log) steps_->log(steps_->user, reinterpret_cast<const char16_t*>(text));
    }
    // "成功" or the failure with the call's result; true when it succeeded.
    bool Result(HRESULT result) const {
        // A success logs the success line; a failure logs the HRESULT in hexadecimal.
        if (SUCCEEDED(result)) {
            Say(L"成功\n");
            return true;
        }
        Failed(result, L"失敗 Error Code :0x%08x\n");
        return false;
    }
    void Failed(HRESULT result, const wchar_t* format) const {
        wchar_t line[64];
        // The line is bounded to 64 characters, and the HRESULT is printed as an unsigned number.
        std::swprintf(line, 64, format, unsigned(result));
        Say(line);
    }
    bool Accept(const DirectInputPadInfo& read) const {
        // With no steps or no accept function, every device is accepted.
        return !steps_ || !steps_->accept || steps_->accept(steps_->user, read);
    }

private:
    const DirectInputOpenSteps* steps_;
};

// Indexed like kDiPadAxisOffsets, so name i labels the axis at offset 4 × i in the log.
constexpr const wchar_t* kDiPadAxisNames[6] = {L"X軸", L"Y軸", L"Z軸", L"Rx軸", L"Ry軸", L"Rz軸"};

// The two motors' effects: a constant force for motor 0, a slowly fading sine for motor 1.
IDirectInputEffect* DiPadEffectCreate(IDirectInputDevice8W* device, int motor, HRESULT* result = nullptr) {
    // The effects act on X and Y by their offsets in the joystick format, which must already be
    // set on the device.
    DWORD axes[2] = {0, 4};
    LONG directions[2] = {0, 0};
    DICONSTANTFORCE constant{10000};
    DIPERIODIC periodic{10000, 0, 0, 1500000};
    DIENVELOPE envelope{sizeof(DIENVELOPE), 0, 500000, 0, 1000000};
    DIEFFECT effect{};
    effect.dwSize = sizeof effect;
    // Motor 0 gives its two-axis direction in Cartesian form and motor 1 in polar form, both
    // naming axes by offset.
    effect.dwFlags = (motor == 0 ? DIEFF_CARTESIAN : DIEFF_POLAR) | DIEFF_OBJECTOFFSETS;
    // Each effect runs until PadMotor stops it.
    effect.dwDuration = INFINITE;
    effect.dwGain = DI_FFNOMINALMAX;
    effect.dwTriggerButton = DIEB_NOTRIGGER;
    effect.cAxes = 2;
    effect.rgdwAxes = axes;
    effect.rglDirection = directions;
    effect.lpEnvelope = motor == 0 ? nullptr : &envelope;
    effect.cbTypeSpecificParams = motor == 0 ? sizeof constant : sizeof periodic;
    effect.lpvTypeSpecificParams = motor == 0 ? static_cast<void*>(&constant) : static_cast<void*>(&periodic);
    IDirectInputEffect* made = nullptr;
    const HRESULT created =
        device->CreateEffect(motor == 0 ? kDiGuidConstantForce : kDiGuidSine, &effect, &made, nullptr);
    // The HRESULT is handed back even on failure so the caller can log it.
    if (result) *result = created;
    // A null result leaves that motor's slot empty, and PadMotor then refuses it.
    return SUCCEEDED(created) ? made : nullptr;
}

// Sets only the magnitude, the first field of either effect's own parameters.
void DiPadEffectMagnitude(IDirectInputEffect* effect, int32_t magnitude, DWORD flags) {
    // Only one LONG is passed as the type-specific parameters, so just the magnitude field is
    // written.
    LONG value = magnitude;
    DIEFFECT params{};
    params.dwSize = sizeof params;
    params.dwFlags = DIEFF_CARTESIAN | DIEFF_OBJECTOFFSETS;
    params.cbTypeSpecificParams = sizeof value;
    params.lpvTypeSpecificParams = &value;
    // The caller's flags decide whether a playing effect restarts; the result is ignored.
    effect->SetParameters(&params, flags);
}

// Closes a pad in dependency order: it unacquires the device and drops its notification, frees
// each effect, releases the device, then closes the event.
void DiPadClose(IDirectInputDevice8W* device, HANDLE event, void* (&effects)[2]) {
    if (device) {
        device->Unacquire();
        // Notification is cleared before the event handle is closed at the end, so the device
        // never holds a closed handle.
        device->SetEventNotification(nullptr);
    }
    for (void*& e : effects) {
        if (auto* effect = static_cast<IDirectInputEffect*>(e)) {
            effect->Stop();
            effect->Unload();
            effect->Release();
        }
        // Slots are nulled even when already empty, so the effect pointers cannot be freed twice.
        e = nullptr;
    }
    if (device) device->Release();
    if (event) CloseHandle(event);
}

// Class and interface ids for the WMI locator created in DiProductIsXInputDevice.
constexpr GUID kDiClsidWbemLocator = {0x4590F811, 0x1D3A, 0x11D0, {0x89, 0x1F, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};
constexpr GUID kDiIidWbemLocator = {0xDC12A687, 0x737F, 0x11CF, {0x88, 0x4D, 0x00, 0xAA, 0x00, 0x4B, 0x2E, 0x24}};

// The 16-bit hexadecimal number after `key` in a device id; 0 when absent or unreadable.
uint32_t DiDeviceIdNumber(const wchar_t* id, const wchar_t* key) {
    // For an id containing "VID_1234&PID_5678", the key "PID_" gives 0x5678.
    const wchar_t* at = std::wcsstr(id, key);
    unsigned value = 0;
    // At most four hexadecimal digits are read; no digit after the key gives 0.
    if (!at || std::swscanf(at + std::wcslen(key), L"%4X", &value) != 1) return 0;
    return value & 0xFFFF;
}

// Whether a present Plug and Play device with an XInput interface ("IG_" in its id) has the
// product's vendor and product id. Any failure answers no.
bool DiProductIsXInputDevice(uint32_t product) {
    // Every COM and BSTR entry used below must be present in the table; if any is missing, the
    // answer is no.
    const auto& api = WinApi();
    if (!api.CoInitializeEx || !api.CoCreateInstance || !api.CoSetProxyBlanket || !api.SysAllocString ||
        !api.SysFreeString || !api.VariantClear || !api.VariantInit || !api.CoUninitialize)
        return false;
    // The flag 0 asks for the multithreaded model. Only a call that succeeded is balanced by
    // CoUninitialize at the end, so a thread already in another model is left as it was.
    const bool initialised = SUCCEEDED(api.CoInitializeEx(nullptr, 0));
    VARIANT value;
    api.VariantInit(&value);
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    IEnumWbemClassObject* objects = nullptr;
    // The WMI namespace that the query connects to, listing Plug and Play entities by DeviceID.
    BSTR space = api.SysAllocString(L"\\\\.\\root\\cimv2");
    BSTR type = api.SysAllocString(L"Win32_PNPEntity");
    BSTR property = api.SysAllocString(L"DeviceID");
    bool found = false;
    // Each step runs only when the one before succeeded and produced an object; any failure skips
    // straight to cleanup with found still false.
    if (space && type && property &&
        SUCCEEDED(api.CoCreateInstance(kDiClsidWbemLocator, nullptr, CLSCTX_INPROC_SERVER, kDiIidWbemLocator,
                                       reinterpret_cast<void**>(&locator))) &&
        locator &&
        SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services)) &&
        services &&
        SUCCEEDED(api.CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                                        RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE)) &&
        SUCCEEDED(services->CreateInstanceEnum(type, 0, nullptr, &objects)) && objects) {
        IWbemClassObject* batch[20] = {};
        ULONG got = 0;
        // Each Next call waits up to 10000 ms for up to 20 objects. The loop ends when a match is
        // found, a call fails, or no objects come back.
        while (!found && SUCCEEDED(objects->Next(10000, 20, batch, &got)) && got > 0) {
            for (ULONG i = 0; i < got; ++i) {
                if (!found && SUCCEEDED(batch[i]->Get(property, 0, &value, nullptr, nullptr)) && value.vt == VT_BSTR &&
                    value.bstrVal && std::wcsstr(value.bstrVal, L"IG_")) {
                    const uint32_t vendor = DiDeviceIdNumber(value.bstrVal, L"VID_");
                    const uint32_t id = DiDeviceIdNumber(value.bstrVal, L"PID_");
                    // product carries the product id in its high 16 bits and the vendor id in its
                    // low 16 bits. VID_1234 with PID_5678 matches 0x56781234.
                    found = (id << 16 | vendor) == product;
                }
                // Every object in the batch is cleared and released, even after a match, so none
                // outlives the loop.
                api.VariantClear(&value);
                batch[i]->Release();
                batch[i] = nullptr;
            }
            got = 0;
        }
    }
    // Cleanup runs on every path; each pointer and string is freed only if it was obtained.
    api.VariantClear(&value);
    if (objects) objects->Release();
    if (services) services->Release();
    if (locator) locator->Release();
    for (BSTR text : {space, type, property})
        if (text) api.SysFreeString(text);
    if (initialised) api.CoUninitialize();
    return found;
}

}  // namespace

bool Win32DirectInput::PadIsXInputDevice(uint32_t product) {
    // Only Windows 10 and later offer such controllers to DirectInput without the names above.
    const auto& api = WinApi();
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // RtlGetVersion returns 0 on success; a missing entry, a failed call or a major version below
    // 10 answers no without querying WMI.
    if (!api.RtlGetVersion || api.RtlGetVersion(&version) != 0 || version.dwMajorVersion < 10) return false;
    return DiProductIsXInputDevice(product);
}

int Win32DirectInput::PadsList(std::vector<DirectInputPadInfo>& out) {
    // Uses the stored DirectInput object; before Create succeeds this returns -1 with both lists
    // empty.
    return PadsListOf(object_, out);
}

int Win32DirectInput::PadsListOf(void* object, std::vector<DirectInputPadInfo>& out) {
    // Both lists are emptied first, so indices from an earlier listing no longer reach PadOpen.
    out.clear();
    listed_.clear();
    if (!object) return -1;
    DiPadListing listing{&out, &listed_};
    if (FAILED(static_cast<IDirectInput8W*>(object)->EnumDevices(DI8DEVCLASS_GAMECTRL, DiListPad, &listing,
                                                                 DIEDFL_ATTACHEDONLY))) {
        out.clear();
        listed_.clear();
        return -1;
    }
    // Returns the number of devices recorded; devices skipped for lack of memory are not counted.
    return int(out.size());
}

int Win32DirectInput::PadOpen(int listed, uintptr_t window, int32_t deadZone, const DirectInputOpenSteps* steps) {
    // listed must index the most recent listing; otherwise -1 is returned and nothing is created.
    if (!object_ || listed < 0 || size_t(listed) >= listed_.size()) return -1;
    return PadSetUp(DiObject(object_), listed_[size_t(listed)], window, deadZone, steps);
}

int Win32DirectInput::PadSetUp(void* object, const std::array<uint8_t, 16>& instanceGuid, uintptr_t window,
                               int32_t deadZone, const DirectInputOpenSteps* steps) {
    // Every step below is logged. Failures of the device info, names, accept filter, data format,
    // capabilities, event, notification or final acquire end the setup. Failures of ranges, dead
    // zones and effects are only logged.
    const DiSteps log(steps);
    GUID instance;
    // The stored 16 bytes are copied back into a GUID for CreateDevice.
    std::memcpy(&instance, instanceGuid.data(), sizeof instance);
    IDirectInputDevice8W* device = nullptr;
    log.Say(L"DirectInputDevice8 の作成... ");
    if (!log.Result(static_cast<IDirectInput8W*>(object)->CreateDevice(instance, &device, nullptr))) return -1;
    if (!device) return -1;
    Pad pad;
    pad.device = device;
    const HWND hwnd = reinterpret_cast<HWND>(window);
    // Releases the device and whatever effects and event pad holds at the moment it is called,
    // then yields -1.
    auto abandon = [&] {
        DiPadClose(device, static_cast<HANDLE>(pad.event), pad.effects);
        return -1;
    };

    log.Say(L"DirectInputDevice の情報を取得します... ");
    DIDEVICEINSTANCEW about{};
    about.dwSize = sizeof about;
    const HRESULT info = device->GetDeviceInfo(&about);
    if (FAILED(info)) {
        log.Failed(info, L"失敗 ErrorCode :%08x\n");
        return abandon();
    }
    log.Say(L"成功\n");
    DirectInputPadInfo read;
    std::memcpy(read.productGuid.data(), &about.guidProduct, 16);
    read.instanceGuid = instanceGuid;
    // A device whose names cannot be held is given up, as one whose information cannot be read.
    try {
        read.instanceName.assign(reinterpret_cast<const char16_t*>(about.tszInstanceName),
                                 wcsnlen(about.tszInstanceName, MAX_PATH - 1));
        read.productName.assign(reinterpret_cast<const char16_t*>(about.tszProductName),
                                wcsnlen(about.tszProductName, MAX_PATH - 1));
    } catch (const std::bad_alloc&) {
        return abandon();
    }
    // The caller may refuse the device once its names and GUIDs are known.
    if (!log.Accept(read)) return abandon();

    log.Say(L"DirectInputDevice のデータ形式に JOYSTICK 形式を設定... ");
    // The range, dead-zone and effect-axis settings below address objects by offset in this
    // format, so it is set first.
    if (!log.Result(device->SetDataFormat(&DiJoystickFormat()))) return abandon();
    log.Say(L"DirectInputDevice の協調レベルに DISCL_FOREGROUND | DISCL_EXCLUSIVE を設定... ");
    // Exclusive foreground access is tried first; if the shared background fallback also fails,
    // that is only logged, and the acquire step below retries it.
    if (!log.Result(device->SetCooperativeLevel(hwnd, kDiForegroundExclusive))) {
        log.Say(L"DirectInputDevice の協調レベルに DISCL_BACKGROUND | DISCL_NONEXCLUSIVE を設定... ");
        log.Result(device->SetCooperativeLevel(hwnd, kDiBackgroundShared));
    }
    for (int i = 0; i < 6; ++i) {
        wchar_t line[96];
        std::swprintf(line, 96, L"DirectInputDevice から取得する %ls の値の範囲を設定... ", kDiPadAxisNames[i]);
        log.Say(line);
        log.Result(DiPadAxisSet(device, DIPROP_RANGE, true, kDiPadAxisOffsets[i], kDiPadRange));
    }
    log.Say(L"DirectInputDevice のボタンの数を取得... ");
    DIDEVCAPS caps{};
    caps.dwSize = sizeof caps;
    const HRESULT capsResult = device->GetCapabilities(&caps);
    // Capabilities are read only to log the button count, yet a failure still abandons the device.
    if (FAILED(capsResult)) {
        log.Result(capsResult);
        return abandon();
    }
    {
        wchar_t line[64];
        std::swprintf(line, 64, L"成功　ボタンの数は %d 個です\n", int(caps.dwButtons));
        log.Say(line);
    }
    for (int i = 0; i < 6; ++i) {
        wchar_t line[96];
        std::swprintf(line, 96, L"DirectInputDevice の %ls のデッドゾーンを設定... ", kDiPadAxisNames[i]);
        log.Say(line);
        // deadZone is sent as a DIPROPDWORD value for each of the six axes.
        log.Result(DiPadAxisSet(device, DIPROP_DEADZONE, false, kDiPadAxisOffsets[i], deadZone));
    }
    // Motor 1 is created before motor 0; a failed effect leaves its slot null.
    for (int motor : {1, 0}) {
        log.Say(motor == 1 ? L"DirectInputDevice の DirectInputEffect No.0 を作成... "
                           : L"DirectInputDevice の DirectInputEffect No.1 を作成... ");
        HRESULT made = S_OK;
        pad.effects[motor] = DiPadEffectCreate(device, motor, &made);
        log.Result(made);
    }
    log.Say(L"DirectInputDevice の通知処理用の Event を作成... ");
    // A manual-reset event that starts unsignalled; it stays signalled until PadState resets it.
    pad.event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!pad.event) {
        // The Win32 error code is logged in the same hexadecimal form as an HRESULT.
        log.Failed(HRESULT(GetLastError()), L"失敗 Error Code :0x%08x\n");
        return abandon();
    }
    log.Say(L"成功\n");
    log.Say(L"DirectInputDevice の通知処理用の Event を DirectInputDevice に設定... ");
    const HRESULT notify = device->SetEventNotification(static_cast<HANDLE>(pad.event));
    // DI_POLLEDDEVICE still counts as success, because such a device is read by polling instead.
    if (notify != DI_OK && notify != DI_POLLEDDEVICE) {
        log.Failed(notify, L"失敗 Error Code :0x%08x\n");
        return abandon();
    }
    log.Say(L"成功\n");
    log.Say(L"DirectInputDevice のアクセス権を取得... ");
    // If acquiring fails, the device is switched to shared background access and acquired once
    // more; failure of either step abandons it.
    if (!log.Result(device->Acquire())) {
        log.Say(L"DirectInputDevice の協調レベルを DISCL_BACKGROUND | DISCL_NONEXCLUSIVE に変更... ");
        if (!log.Result(device->SetCooperativeLevel(hwnd, kDiBackgroundShared))) return abandon();
        log.Say(L"DirectInputDevice のアクセス権を取得... ");
        if (!log.Result(device->Acquire())) return abandon();
    }
    // The first record without a device is reused, so its index becomes the new handle; otherwise
    // a record is appended.
    for (size_t i = 0; i < pads_.size(); ++i)
        if (!pads_[i].device) {
            pads_[i] = pad;
            return int(i);
        }
    try {
        pads_.push_back(pad);
    } catch (const std::bad_alloc&) {
        return abandon();  // no record to keep it in
    }
    return int(pads_.size() - 1);
}

Win32DirectInput::Pad* Win32DirectInput::PadAt(int handle) {
    // A handle is valid only when it is in range and its record still holds a device.
    if (handle < 0 || size_t(handle) >= pads_.size() || !pads_[size_t(handle)].device) return nullptr;
    return &pads_[size_t(handle)];
}

bool Win32DirectInput::PadState(int handle, DirectInputPadReading& out) {
    Pad* pad = PadAt(handle);
    if (!pad) return false;
    IDirectInputDevice8W* device = DiDevice(pad->device);
    DIJOYSTATE state{};
    static_assert(sizeof state == 80 && sizeof(DirectInputPadReading) == 80);
    // Polling lets polled devices refresh their state; its result is ignored.
    device->Poll();
    // When the read fails, out is left untouched and false is returned.
    const bool done = SUCCEEDED(device->GetDeviceState(sizeof state, &state));
    if (done) {
        out.x = state.lX;
        out.y = state.lY;
        out.z = state.lZ;
        out.rx = state.lRx;
        out.ry = state.lRy;
        out.rz = state.lRz;
        std::memcpy(out.slider, state.rglSlider, sizeof out.slider);
        std::memcpy(out.pov, state.rgdwPOV, sizeof out.pov);
        std::memcpy(out.buttons, state.rgbButtons, sizeof out.buttons);
    }
    // The notification event is reset after every read, successful or not, so PadSignalled next
    // reports only new input.
    if (WaitForSingleObject(static_cast<HANDLE>(pad->event), 0) == WAIT_OBJECT_0)
        ResetEvent(static_cast<HANDLE>(pad->event));
    return done;
}

bool Win32DirectInput::PadAcquire(int handle) {
    Pad* pad = PadAt(handle);
    return pad && SUCCEEDED(DiDevice(pad->device)->Acquire());
}

bool Win32DirectInput::PadCooperativeLevelSet(int handle, uintptr_t window, uint32_t level) {
    Pad* pad = PadAt(handle);
    return pad && SUCCEEDED(DiDevice(pad->device)->SetCooperativeLevel(reinterpret_cast<HWND>(window), DWORD(level)));
}

bool Win32DirectInput::PadSignalled(int handle) {
    const Pad* pad = PadAt(handle);
    // Checks the event without waiting.
    return pad && pad->event && WaitForSingleObject(static_cast<HANDLE>(pad->event), 0) == WAIT_OBJECT_0;
}

void Win32DirectInput::PadReacquire(int handle, uintptr_t window, bool active) {
    Pad* pad = PadAt(handle);
    if (!pad) return;
    IDirectInputDevice8W* device = DiDevice(pad->device);
    const HWND hwnd = reinterpret_cast<HWND>(window);
    // The device is unacquired first, because the cooperative level cannot change while it is
    // acquired.
    device->Unacquire();
    // An inactive window, or a refused exclusive level, gets shared background access.
    if (!active || FAILED(device->SetCooperativeLevel(hwnd, kDiForegroundExclusive)))
        device->SetCooperativeLevel(hwnd, kDiBackgroundShared);
    // A failed acquire falls back to shared background access and tries once more, ignoring the
    // outcome.
    if (FAILED(device->Acquire())) {
        device->SetCooperativeLevel(hwnd, kDiBackgroundShared);
        device->Acquire();
    }
}

void Win32DirectInput::PadDeadZoneSet(int handle, int32_t deadZone) {
    // An invalid handle does nothing; failures on single axes are ignored.
    if (Pad* pad = PadAt(handle)) DiPadAxesSet(DiDevice(pad->device), DIPROP_DEADZONE, false, deadZone);
}

bool Win32DirectInput::PadMotor(int handle, int motor, int32_t magnitude, bool play) {
    Pad* pad = PadAt(handle);
    // Only motors 0 and 1 with a created effect are accepted.
    if (!pad || motor < 0 || motor > 1 || !pad->effects[motor]) return false;
    auto* effect = static_cast<IDirectInputEffect*>(pad->effects[motor]);
    bool& playing = pad->playing[motor];
    if (play && magnitude > 0) {
        // A playing effect only has its magnitude changed, without a restart; a stopped one gets
        // its magnitude and is started.
        if (playing) {
            DiPadEffectMagnitude(effect, magnitude, DIEP_TYPESPECIFICPARAMS | DIEP_NORESTART);
        } else {
            DiPadEffectMagnitude(effect, magnitude, DIEP_TYPESPECIFICPARAMS);
            effect->Start(INFINITE, 0);
            playing = true;
        }
    } else {
        // A stop request, or a magnitude of zero or less, stops the effect and sets its magnitude
        // to 0. The result is true whatever the effect calls return.
        effect->Stop();
        DiPadEffectMagnitude(effect, 0, DIEP_TYPESPECIFICPARAMS);
        playing = false;
    }
    return true;
}

void Win32DirectInput::PadsRelease() {
    // Every record is closed, including those without a device, whose effects and event are still
    // freed.
    for (Pad& pad : pads_) DiPadClose(DiDevice(pad.device), static_cast<HANDLE>(pad.event), pad.effects);
    // Clearing the records makes every earlier handle invalid.
    pads_.clear();
}

DirectInputCreation Win32DirectInput::Create() {
    // A second call keeps the existing object.
    if (object_) return DirectInputCreation::Ready;
    const auto& api = WinApi();
    IDirectInput8W* object = nullptr;
    // A missing CoCreateInstance entry, a failed call or a null object all give Refused.
    if (!api.CoCreateInstance ||
        FAILED(api.CoCreateInstance(kDiClsidDirectInput8, nullptr, CLSCTX_INPROC_SERVER, kDiGuidDirectInput8W,
                                    reinterpret_cast<void**>(&object))) ||
        !object)
        return DirectInputCreation::Refused;
    // An object that cannot be initialised is released, so object_ stays null.
    if (FAILED(object->Initialize(GetModuleHandleW(nullptr), DIRECTINPUT_VERSION))) {
        object->Release();
        return DirectInputCreation::InitializeFailed;
    }
    object_ = object;
    return DirectInputCreation::Ready;
}

bool Win32DirectInput::MouseOpen(uintptr_t window) {
    // Answers true when a mouse is already open, and false when there is no DirectInput object.
    if (!object_ || mouse_) return mouse_ != nullptr;
    IDirectInputDevice8W* device = nullptr;
    if (FAILED(DiObject(object_)->CreateDevice(kDiGuidSysMouse, &device, nullptr)) || !device) return false;
    if (FAILED(device->SetDataFormat(&DiMouseFormat())) ||
        FAILED(device->SetCooperativeLevel(reinterpret_cast<HWND>(window), kDiBackgroundShared))) {
        device->Release();
        return false;
    }
    // The acquire result is ignored; DiDeviceRead re-acquires when a read fails.
    device->Acquire();
    mouse_ = device;
    return true;
}

bool Win32DirectInput::KeyboardOpen(uintptr_t window, const DirectInputOpenSteps* steps) {
    // Answers true when a keyboard is already open, and false when there is no DirectInput object.
    if (!object_ || keyboard_) return keyboard_ != nullptr;
    return KeyboardSetUp(object_, window, steps);
}

bool Win32DirectInput::KeyboardSetUp(void* object, uintptr_t window, const DirectInputOpenSteps* steps) {
    if (keyboard_) return true;
    const DiSteps log(steps);
    IDirectInputDevice8W* device = nullptr;
    // object must be a valid DirectInput object; it is not checked for null here.
    if (FAILED(static_cast<IDirectInput8W*>(object)->CreateDevice(kDiGuidSysKeyboard, &device, nullptr)) || !device)
        return false;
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
        if (FAILED(device->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph)))
            log.Say(L"キーボードのプロパティ設定に失敗しました\n");
        // A manual-reset event that KeyboardState resets after each successful read.
        event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        const HRESULT notify = event ? device->SetEventNotification(event) : E_FAIL;
        // DI_POLLEDDEVICE also counts as success; a missing event fails with E_FAIL.
        opened = notify == DI_OK || notify == DI_POLLEDDEVICE;
        if (!opened) log.Say(L"キーボードイベントのセットアップが失敗しました\n");
    }
    // Acquiring is tried twice; the second try runs only when the first fails.
    if (opened) opened = SUCCEEDED(device->Acquire()) || SUCCEEDED(device->Acquire());
    // On any failure the device is released and the event closed, leaving keyboard_ null.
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
    // Counts only attached game controllers; an enumeration failure gives -1.
    if (FAILED(DiObject(object_)->EnumDevices(DI8DEVCLASS_GAMECTRL, DiCountDevice, &count, DIEDFL_ATTACHEDONLY)))
        return -1;
    return count;
}

bool Win32DirectInput::KeyboardState(uint8_t out[256]) {
    // out must hold 256 bytes, one per key as laid out in DiKeyboardFormat.
    if (!DiDeviceRead(DiDevice(keyboard_), 256, out)) return false;
    // The event is reset only after a successful read, so a failed read leaves KeyboardSignalled
    // true.
    if (keyboardEvent_) ResetEvent(static_cast<HANDLE>(keyboardEvent_));
    return true;
}

bool Win32DirectInput::KeyboardSignalled() {
    // Checks the event without waiting.
    return keyboard_ && keyboardEvent_ && WaitForSingleObject(static_cast<HANDLE>(keyboardEvent_), 0) == WAIT_OBJECT_0;
}

bool Win32DirectInput::MouseState(DirectInputMouseReading& out) {
    DIMOUSESTATE2 state{};
    static_assert(sizeof state == 20);
    // A failed read leaves out untouched.
    if (!DiDeviceRead(DiDevice(mouse_), sizeof state, &state)) return false;
    out.x = state.lX;
    out.y = state.lY;
    out.z = state.lZ;
    std::memcpy(out.buttons, state.rgbButtons, sizeof out.buttons);
    return true;
}

void Win32DirectInput::Reacquire() {
    // Only the keyboard is re-acquired here; the mouse and pads are not touched.
    if (IDirectInputDevice8W* keyboard = DiDevice(keyboard_)) {
        keyboard->Unacquire();
        keyboard->Acquire();
    }
}

void Win32DirectInput::Release() {
    // The pads and the listing go first. The DirectInput object is released last, after every
    // device made from it.
    PadsRelease();
    listed_.clear();
    if (IDirectInputDevice8W* keyboard = DiDevice(keyboard_)) {
        // Notification is dropped before the event handle is closed below.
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

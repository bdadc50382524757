// Game pads: registration (XInput controllers first, then DirectInput game controllers or,
// without DirectInput, the joysticks of the system's joystick service), reading into the common JOYPAD_STATE with the
// pad's dead zone, the controller type and the motors of XInput controllers.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/input/input_system.h"
#include "platform/services.h"

namespace MxLib {

namespace {

constexpr char16_t kXInputPadName[] = u"Controller (XBOX 360 For Windows)";
// The longest a motor setting is left alone before it is sent again.
constexpr int32_t kMotorRefreshMs = 1000;
constexpr int kOsVersionWindows10 = 0x10C;

void PadPovsCentre(JOYPAD_STATE& state) {
    for (uint32_t& pov : state.POV) pov = kPovCentred;
}

void PadDeadZoneFromDefault(JOYPAD_REC& pad) {
    INPUT_SYSTEM& in = InputSystemGet();
    if (!in.deadZoneInitialised) {
        in.deadZoneInitialised = 1;
        in.deadZoneFixed = kDefaultDeadZoneFixed;
        in.deadZone = 0.35;
    }
    pad.deadZoneFixed = in.deadZoneFixed;
    pad.deadZone = in.deadZone;
}

void NameCopy(char16_t (&to)[kJoypadNameUnits], const char16_t* from) {
    size_t n = 0;
    while (from[n] && n + 1 < kJoypadNameUnits) {
        to[n] = from[n];
        ++n;
    }
    to[n] = 0;
}

// XInput's button word in the order of the pad buttons 0 to 9.
constexpr uint16_t kXInputButtonMasks[10] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100,
                                             0x0200, 0x0020, 0x0010, 0x0040, 0x0080};

void XInputReadingApply(JOYPAD_REC& pad, const Platform::XInputReading& r) {
    XINPUT_PAD_STATE& x = pad.xinput;
    for (int k = 0; k < 16; ++k) x.Buttons[k] = (r.buttons >> k) & 1;
    x.LeftTrigger = r.leftTrigger;
    x.RightTrigger = r.rightTrigger;
    x.ThumbLX = r.leftX;
    x.ThumbLY = r.leftY;
    x.ThumbRX = r.rightX;
    x.ThumbRY = r.rightY;

    JOYPAD_STATE& s = pad.state;
    const int32_t dz = pad.deadZoneFixed;
    s.X = XInputStickConvert(r.leftX, dz);
    s.Rx = XInputStickConvert(r.rightX, dz);
    // Up is negative, as on other pads.
    s.Y = -XInputStickConvert(r.leftY, dz);
    s.Ry = -XInputStickConvert(r.rightY, dz);
    for (int k = 0; k < 10; ++k) s.Buttons[k] = (r.buttons & kXInputButtonMasks[k]) ? 128 : 0;
    s.POV[0] = XInputPadToPov(r.buttons);
    s.POV[1] = s.POV[2] = s.POV[3] = kPovCentred;
    s.Z = XInputTriggersToZ(r.leftTrigger, r.rightTrigger, dz);
}

// A GUID as its fields read: Data1, Data2, Data3, then Data4's bytes.
void PadLogDeviceGuid(const char16_t* format, const std::array<uint8_t, 16>& g) {
    LogPrintfUtf16(format, GuidData1(g), g[4] | g[5] << 8, g[6] | g[7] << 8, g[8], g[9], g[10], g[11], g[12], g[13],
                   g[14], g[15]);
}

// The opening of a DirectInput game controller writes its steps to the layer's log and asks
// here, once the device's names are read, whether it is wanted. The answer runs inside the
// platform's opening, which holds the device: what it keeps goes into the pad's record, never
// into memory of its own.
struct PadOpening {
    INPUT_SYSTEM& in;
    Platform::InputService& devices;
    JOYPAD_REC& pad;  // takes the names read
};

void PadOpeningLog(void*, const char16_t* text) {
    LogPutUtf16(text);
}

bool PadOpeningAccept(void* user, const Platform::DirectInputPadInfo& read) {
    PadOpening& opening = *static_cast<PadOpening*>(user);
    NameCopy(opening.pad.instanceName, read.instanceName.c_str());
    NameCopy(opening.pad.productName, read.productName.c_str());
    LogIndentIn();
    LogPrintfUtf16(u"Device Product Name  : %s", read.productName.c_str());
    LogPrintfUtf16(u"Device Instance Name : %s", read.instanceName.c_str());
    LogIndentOut();

    // The answer follows on the same line.
    static constexpr const char16_t* kChecks[] = {
        u"検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... ",
        u"検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... "};
    bool xinputDevice = false;
    for (int k = 0; k < 2 && !xinputDevice; ++k) {
        LogPutUtf16(kChecks[k]);
        xinputDevice = DirectInputNameIsXInput(read.instanceName.c_str(), k);
        LogPutUtf16(xinputDevice ? u"一致\n" : u"不一致\n");
    }
    // Systems before Windows 10 are not asked for the devices behind XInput.
    if (!xinputDevice && WindowStateGet().osVersionCode >= kOsVersionWindows10) {
        LogPutUtf16(u"検出した DirectInput 対応入力装置が XInput 対応コントローラーか確認... ");
        xinputDevice = opening.devices.DirectInputPadIsXInputDevice(GuidData1(read.productGuid));
        LogPutUtf16(xinputDevice ? u"一致\n" : u"不一致\n");
    }
    // The XInput pads already stand for such a device; it is read through DirectInput only
    // when XInput has none.
    return !(xinputDevice && opening.in.xinputPadCount > 0);
}

// One listed DirectInput game controller: registered in the next record, or passed over.
void DirectInputPadConsider(INPUT_SYSTEM& in, Platform::InputService& devices, int listed,
                            const Platform::DirectInputPadInfo& info) {
    LogPrintfUtf16(u"DirectInput 対応入力装置を検出しました");
    LogIndentIn();
    LogIndentIn();
    PadLogDeviceGuid(u"Device Product GUID  : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x",
                     info.productGuid);
    PadLogDeviceGuid(u"Device Instance GUID : %08x,%04x,%04x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x",
                     info.instanceGuid);
    LogIndentOut();

    JOYPAD_REC& pad = in.pads[in.padCount];
    pad = JOYPAD_REC{};
    PadDeadZoneFromDefault(pad);
    // The listing's names stand until the device gives its own.
    NameCopy(pad.instanceName, info.instanceName.c_str());
    NameCopy(pad.productName, info.productName.c_str());
    PadOpening opening{in, devices, pad};
    const Platform::DirectInputOpenSteps steps{&opening, PadOpeningLog, PadOpeningAccept};
    const int handle =
        devices.DirectInputPadOpen(listed, MainWindowGet(), DirectInputDeadZoneUnits(pad.deadZoneFixed), &steps);
    if (handle < 0) {
        pad = JOYPAD_REC{};
        LogIndentOut();
        LogPrintfUtf16(u"検出した DirectInput 対応入力装置の初期化を中断します");
        return;
    }
    pad.xinputIndex = -1;
    pad.directInputPad = handle;
    pad.productGuid = info.productGuid;
    for (JOYPAD_MOTOR& m : pad.motors) m.power = 10000;
    PadPovsCentre(pad.state);
    LogPrintfUtf16(u"検出した DirectInput 対応入力装置を入力ナンバー %d で登録します", in.padCount);
    ++in.padCount;
    LogIndentOut();
    LogPutUtf16(u"検出した DirectInput 対応入力装置の初期化は正常に終了しました\n");
}

// One motor of a DirectInput pad, pushed when it changed or was last pushed long ago.
void DirectInputMotorApply(Platform::InputService& devices, int handle, int motor, JOYPAD_MOTOR& m, bool active,
                           int32_t now) {
    const bool stale = now - m.lastApplyTime > kMotorRefreshMs;
    const int32_t v = active && m.playing ? m.power : 0;
    if (!stale && v == m.appliedPower && (m.appliedPlaying != 0) == (v > 0)) return;
    devices.DirectInputPadMotor(handle, motor, v, v > 0);
    m.appliedPower = v;
    m.appliedPlaying = active ? m.playing : 0;
    m.lastApplyTime = now;
}

// One message pass after a failed read: an unplugged device shows as a device change, which
// registers the pads again. The pad is looked up anew by its index; null when the pass reports
// the end, DirectInput is gone or the index no longer names a DirectInput pad.
JOYPAD_REC* DirectInputPadAfterPump(int index) {
    if (MessagePump() != 0) return nullptr;
    INPUT_SYSTEM& in = InputSystemGet();
    if (!in.directInputStarted || index >= in.padCount || in.pads[index].directInputPad < 0) return nullptr;
    return &in.pads[index];
}

// A DirectInput pad: the device already applies the range and the dead zone. A lost device is
// taken back as it was, else in the shared background mode, and read once more; one that
// cannot be had back leaves the last state. -1 when the pad went away meanwhile.
int DirectInputPadUpdate(int index) {
    Platform::InputService* devices = Platform::Input();
    if (!devices) return 0;
    JOYPAD_REC* pad = &InputSystemGet().pads[index];
    Platform::DirectInputPadReading r;
    bool read = devices->DirectInputPadState(pad->directInputPad, r);
    if (!read) {
        if (!(pad = DirectInputPadAfterPump(index))) return -1;
        bool acquired = devices->DirectInputPadAcquire(pad->directInputPad);
        if (!acquired)
            acquired = devices->DirectInputPadCooperativeLevelSet(pad->directInputPad, MainWindowGet(),
                                                                  Platform::kDirectInputBackgroundShared) &&
                       devices->DirectInputPadAcquire(pad->directInputPad);
        if (!acquired) return 0;
        if (!(pad = DirectInputPadAfterPump(index))) return -1;
        read = devices->DirectInputPadState(pad->directInputPad, r);
    }
    if (!read) return 0;
    JOYPAD_STATE& s = pad->state;
    s.X = r.x;
    s.Y = r.y;
    s.Z = r.z;
    s.Rx = r.rx;
    s.Ry = r.ry;
    s.Rz = r.rz;
    std::memcpy(s.Slider, r.slider, sizeof s.Slider);
    std::memcpy(s.POV, r.pov, sizeof s.POV);
    std::memcpy(s.Buttons, r.buttons, sizeof s.Buttons);
    return 0;
}

}  // namespace

int32_t DirectInputDeadZoneUnits(int32_t deadZoneFixed) {
    return int32_t((int64_t(deadZoneFixed) * 10000) >> 16);
}

bool DirectInputNameIsXInput(const char16_t* name, int kind) {
    static constexpr std::u16string_view kNames[] = {u"XBOX 360 FOR WINDOWS", u"XBOX ONE FOR WINDOWS"};
    char16_t upper[kJoypadNameUnits];
    size_t n = 0;
    for (; name[n] && n < size_t(kJoypadNameUnits); ++n) {
        const char16_t c = name[n];
        upper[n] = c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
    }
    if (kind < 0 || kind > 1) return false;
    return std::u16string_view(upper, n).find(kNames[kind]) != std::u16string_view::npos;
}

int32_t JoystickAxisConvert(uint32_t v, int32_t deadZoneFixed) {
    const uint32_t dz = (uint32_t(deadZoneFixed) * 32768u) >> 16;
    const uint32_t lo = 32768u - dz;
    if (v == 0) return -1000;
    if (v == 0x7FFF) return 0;
    if (v == 0xFFFF) return 1000;
    // A dead zone of the whole travel leaves nothing to scale.
    if (lo == 0) return 0;
    if (v < lo) return -int32_t((lo - v) * 1000u / lo);
    if (v > 32768u + dz) return int32_t(((v - dz) * 1000u - 32768000u) / lo);
    return 0;
}

int32_t XInputStickConvert(int32_t v, int32_t deadZoneFixed) {
    const int32_t dz = int16_t((deadZoneFixed * 32767) >> 16);
    if (v == -32768) return -1000;
    if (v == 32767) return 1000;
    const int32_t range = 32767 - dz;
    if (range <= 0) return 0;
    if (v < -dz) return (v + dz) * 1000 / range;
    if (v > dz) return (v - dz) * 1000 / range;
    return 0;
}

int32_t XInputTriggersToZ(int left, int right, int32_t deadZoneFixed) {
    const int32_t dzt = int16_t((deadZoneFixed * 255) >> 16);
    const int32_t range = 255 - dzt;
    int32_t z = 0;
    if (range <= 0) return 0;
    if (left > dzt) z = (left - dzt) * 1000 / range;
    if (right > dzt) z += (dzt - right) * 1000 / range;
    return z;
}

uint32_t XInputPadToPov(uint16_t b) {
    if ((b & 0xD) == 1) return 0;
    if ((b & 9) == 9) return 4500;
    if ((b & 0xB) == 8) return 9000;
    if ((b & 0xA) == 0xA) return 13500;
    if ((b & 0xE) == 2) return 18000;
    if ((b & 6) == 6) return 22500;
    if ((b & 7) == 4) return 27000;
    if ((b & 5) == 5) return 31500;
    return kPovCentred;
}

int JoypadTypeOfProduct(uint16_t vendor, uint16_t product) {
    static constexpr struct {
        int type;
        uint16_t vendor;
        uint16_t product;
    } kKnown[] = {
        {1, 0x045E, 0x028E}, {2, 0x045E, 0x02FF}, {3, 0x054C, 0x0268}, {4, 0x054C, 0x05C4}, {4, 0x054C, 0x09CC},
        {5, 0x054C, 0x0CE6}, {6, 0x057E, 0x2006}, {7, 0x057E, 0x2007}, {8, 0x057E, 0x2009}, {9, 0x0F0D, 0x00C1},
    };
    for (const auto& row : kKnown)
        if (row.vendor == vendor && row.product == product) return row.type;
    return 0;
}

uint32_t GuidData1(const std::array<uint8_t, 16>& guid) {
    return uint32_t(guid[0] | guid[1] << 8 | guid[2] << 16) | uint32_t(guid[3]) << 24;
}

int JoypadTypeOfProductGuid(const std::array<uint8_t, 16>& guid) {
    static constexpr uint8_t kHidTail[12] = {0, 0, 0, 0, 0, 0, 0x50, 0x49, 0x44, 0x56, 0x49, 0x44};
    if (!std::equal(std::begin(kHidTail), std::end(kHidTail), guid.begin() + 4)) return 0;
    const uint32_t data1 = GuidData1(guid);
    return JoypadTypeOfProduct(uint16_t(data1 & 0xFFFF), uint16_t(data1 >> 16));
}

int JoypadSetup() {
    INPUT_SYSTEM& in = InputSystemGet();
    JoypadReleaseAll();
    LogPutUtf16(u"ジョイパッドの初期化... \n");
    LogIndentIn();
    in.padCount = 0;
    in.xinputPadCount = 0;
    LogPrintfUtf16(u"XInput 対応コントローラーのチェックを開始します");
    LogIndentIn();
    Platform::InputService* devices = Platform::Input();
    if (in.xinputLoaded && devices) {
        for (int i = 0; i < 4 && in.padCount < kJoypadMax; ++i) {
            LogPrintfUtf16(u"XInput 対応コントローラー No.%d をチェック", i);
            Platform::XInputReading reading;
            if (!devices->XInputState(i, reading)) {
                LogPrintfUtf16(u"XInput 対応コントローラー No.%d の接続は確認できませんでした", i);
                continue;
            }
            LogPrintfUtf16(u"XInput 対応コントローラー No.%d の接続を確認しました", i);
            JOYPAD_REC& pad = in.pads[in.padCount];
            pad = JOYPAD_REC{};
            pad.xinputIndex = i;
            PadDeadZoneFromDefault(pad);
            PadPovsCentre(pad.state);
            NameCopy(pad.instanceName, kXInputPadName);
            NameCopy(pad.productName, kXInputPadName);
            LogPrintfUtf16(u"XInput 対応コントローラー No.%d を入力ナンバー %d で登録します", i, in.padCount);
            ++in.padCount;
        }
    }
    in.xinputPadCount = in.padCount;
    LogIndentOut();
    LogPrintfUtf16(u"XInput 対応コントローラーのチェック完了");
    if (in.directInputStarted && devices) {
        LogPrintfUtf16(u"DirectInput 対応ジョイパッドの列挙を開始します");
        LogIndentIn();
        std::vector<Platform::DirectInputPadInfo> listed;
        const int count = devices->DirectInputPadsList(listed);
        for (int i = 0; i < count && i < int(listed.size()) && in.padCount < kJoypadMax; ++i)
            DirectInputPadConsider(in, *devices, i, listed[size_t(i)]);
        LogIndentOut();
        LogPrintfUtf16(u"DirectInput 対応ジョイパッドの列挙終了");
    } else if (!in.directInputStarted) {
        // Without DirectInput the joystick service's pads follow, at the start and at every
        // device change alike: a change would otherwise drop them until the next start.
        JoypadJoystickServiceRegister();
    }
    // Outside the DirectInput branch on purpose: it closes the set-up's own level, which a
    // set-up without DirectInput would otherwise leave open, one level deeper each time.
    LogIndentOut();
    return 0;
}

int JoypadJoystickServiceRegister() {
    INPUT_SYSTEM& in = InputSystemGet();
    Platform::InputService* devices = Platform::Input();
    if (!devices) return 0;
    for (int id = 0; id < kJoypadMax && in.padCount < kJoypadMax; ++id) {
        uint32_t caps = 0;
        if (!devices->JoystickCaps(id, caps)) break;
        JOYPAD_REC& pad = in.pads[in.padCount];
        pad = JOYPAD_REC{};
        pad.xinputIndex = -1;
        pad.joystickCaps = caps;
        PadDeadZoneFromDefault(pad);
        PadPovsCentre(pad.state);
        ++in.padCount;
    }
    return 0;
}

int JoypadStateUpdate(int index) {
    INPUT_SYSTEM& in = InputSystemGet();
    if (index < 0 || index >= in.padCount) return 0;
    JOYPAD_REC& pad = in.pads[index];
    const uint32_t now = uint32_t(ClockMs());
    Platform::InputService* devices = Platform::Input();
    if (now == pad.updateTime) {
        // A DirectInput pad is read again within the same millisecond when its device has news.
        const bool news = pad.xinputIndex < 0 && pad.directInputPad >= 0 && devices &&
                          devices->DirectInputPadSignalled(pad.directInputPad);
        if (!news) return 0;
    }
    pad.updateTime = now;

    if (pad.xinputIndex >= 0) {
        Platform::XInputReading reading;
        if (!devices || !devices->XInputState(pad.xinputIndex, reading)) {
            // The axes and buttons keep their last values; the raw record and the POVs reset.
            pad.xinput = XINPUT_PAD_STATE{};
            PadPovsCentre(pad.state);
            return 0;
        }
        XInputReadingApply(pad, reading);
        return 0;
    }

    if (pad.directInputPad >= 0) return DirectInputPadUpdate(index);

    Platform::JoystickReading r;
    if (!devices || !devices->JoystickState(index - in.xinputPadCount, r)) {
        pad.state = JOYPAD_STATE{};
        PadPovsCentre(pad.state);
        return 0;
    }
    JOYPAD_STATE& s = pad.state;
    const uint32_t caps = pad.joystickCaps;
    const int32_t dz = pad.deadZoneFixed;
    s.X = JoystickAxisConvert(r.x, dz);
    s.Y = JoystickAxisConvert(r.y, dz);
    s.Z = (caps & Platform::kJoystickHasZ) ? JoystickAxisConvert(r.z, dz) : 0;
    s.Rz = (caps & Platform::kJoystickHasR) ? JoystickAxisConvert(r.r, dz) : 0;
    s.Rx = (caps & Platform::kJoystickHasU) ? JoystickAxisConvert(r.u, dz) : 0;
    s.Ry = (caps & Platform::kJoystickHasV) ? JoystickAxisConvert(r.v, dz) : 0;
    for (int k = 0; k < 24; ++k) s.Buttons[k] = ((r.buttons >> k) & 1) ? 128 : 0;
    s.POV[0] = kPovCentred;
    if (caps & Platform::kJoystickHasPov) s.POV[0] = r.pov == Platform::kJoystickPovCentred ? kPovCentred : r.pov;
    s.POV[1] = s.POV[2] = s.POV[3] = kPovCentred;
    return 0;
}

int JoypadDeadZoneApply(JOYPAD_REC* pad) {
    // Only DirectInput devices take the dead zone themselves; the others apply it per read.
    if (!pad || pad->directInputPad < 0) return 0;
    if (Platform::InputService* devices = Platform::Input())
        devices->DirectInputPadDeadZoneSet(pad->directInputPad, DirectInputDeadZoneUnits(pad->deadZoneFixed));
    return 0;
}

int JoypadVibrationPlatformApply() {
    INPUT_SYSTEM& in = InputSystemGet();
    Platform::InputService* devices = Platform::Input();
    if (!devices) return 0;
    const int32_t now = ClockMs();
    const bool background = RunInBackgroundGet() != 0;
    const bool active = WindowIsActive() != 0;
    for (int index = 0; index < in.padCount; ++index) {
        JOYPAD_REC& pad = in.pads[index];
        if (pad.directInputPad >= 0) {
            for (int j = 0; j < 2; ++j)
                DirectInputMotorApply(*devices, pad.directInputPad, j, pad.motors[j], active, now);
            continue;
        }
        if (pad.xinputIndex < 0) continue;
        uint16_t speed[2] = {0, 0};
        bool changed = false;
        const bool stale = now - pad.motors[0].lastApplyTime > kMotorRefreshMs;
        if (active || background) {
            for (int j = 0; j < 2; ++j) {
                JOYPAD_MOTOR& m = pad.motors[j];
                const int32_t v = m.playing ? m.power : 0;
                speed[j] = uint16_t(v * 65535 / 10000);
                if (v != m.appliedPower || stale) {
                    changed = true;
                    m.appliedPower = v;
                }
                m.appliedPlaying = m.playing;
            }
            if (changed || background) {
                devices->XInputVibrate(pad.xinputIndex, speed[0], speed[1]);
                pad.motors[0].lastApplyTime = now;
            }
        } else {
            for (JOYPAD_MOTOR& m : pad.motors) {
                if (m.appliedPower != 0 || stale) changed = true;
                m.appliedPower = 0;
                m.appliedPlaying = 0;
            }
            if (changed) {
                devices->XInputVibrate(pad.xinputIndex, 0, 0);
                pad.motors[0].lastApplyTime = now;
            }
        }
    }
    return 0;
}

int JoypadTypePlatformGet(int input) {
    const INPUT_SYSTEM& in = InputSystemGet();
    const int index = (input & ~kInputKeyboardBit) - 1;
    if (index < 0 || index >= in.padCount) return -1;
    const JOYPAD_REC& pad = in.pads[index];
    if (pad.xinputIndex >= 0) return 2;
    if (pad.directInputPad < 0) return -1;
    return JoypadTypeOfProductGuid(pad.productGuid);
}

int JoypadPlatformRelease() {
    INPUT_SYSTEM& in = InputSystemGet();
    bool directInputPads = false;
    for (int i = 0; i < in.padCount; ++i) directInputPads |= in.pads[i].directInputPad >= 0;
    if (directInputPads)
        if (Platform::InputService* devices = Platform::Input()) devices->DirectInputPadsRelease();
    for (JOYPAD_REC& pad : in.pads) pad = JOYPAD_REC{};
    in.padCount = 0;
    in.xinputPadCount = 0;
    return 0;
}

}  // namespace MxLib

// Opening a DirectInput game controller on a stand-in device: each step it takes, the line it
// writes for it, and where a failure gives the device up.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/windows/win32_dinput.h"
#include "support/largest_allocation.h"
// Last: the system's headers define names the layer's headers use.
#ifndef DIRECTINPUT_VERSION
#define DIRECTINPUT_VERSION 0x0800
#endif
#include <dinput.h>

namespace {

// A game controller whose calls answer as scripted: each call named in `fail` fails once with
// E_FAIL (named twice, twice).
class StandInPad final : public IDirectInputDevice8W {
public:
    // Names of calls that fail once each: Answer removes one matching entry per failure, so
    // {"acquire", "acquire"} fails the first two Acquire calls and lets the third pass.
    std::vector<std::string> fail;
    // Starts at 1 for the test's own hold; every case expects it back at 1, so each AddRef the
    // layer causes must be matched by a Release.
    int references = 1;
    // Every call that goes through Answer, in order, including the ones made to fail.
    std::vector<std::string> calls;

    // Records the call first, then erases only the first matching entry and returns at once, so
    // the erased iterator is never advanced.
    HRESULT Answer(const std::string& call) {
        calls.push_back(call);
        for (auto f = fail.begin(); f != fail.end(); ++f)
            if (*f == call) {
                fail.erase(f);
                return E_FAIL;
            }
        return S_OK;
    }
    // Refuses every interface, so the layer can reach the device only through the
    // IDirectInputDevice8W it was given.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counts only and never deletes: the object lives on the test's stack.
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++references); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--references); }
    // The button count is written before Answer, so it is filled even when "caps" is made to fail.
    HRESULT STDMETHODCALLTYPE GetCapabilities(LPDIDEVCAPS caps) override {
        caps->dwButtons = 12;
        return Answer("caps");
    }
    HRESULT STDMETHODCALLTYPE EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKW, LPVOID, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, LPDIPROPHEADER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetProperty(REFGUID property, LPCDIPROPHEADER header) override {
        // The property is told apart by the address of the GUID reference, which matches only when
        // the caller passes the DIPROP_ name itself.
        if (&property == &DIPROP_BUFFERSIZE) return Answer("buffer");
        // Anything other than the buffer size or a range is logged as a dead zone, keyed by dwObj;
        // the case "range 0" fails the X axis's range, as rangeFailed expects.
        return Answer(std::string(&property == &DIPROP_RANGE ? "range " : "dead zone ") +
                      std::to_string(header->dwObj));
    }
    HRESULT STDMETHODCALLTYPE Acquire() override { return Answer("acquire"); }
    // Always succeeds and is not logged, so releasing a device never adds to calls or consumes a
    // fail entry.
    HRESULT STDMETHODCALLTYPE Unacquire() override { return S_OK; }
    // A joystick reading with X at 123.
    HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID state) override {
        // Only a DIJOYSTATE-sized buffer is answered; a wrong size fails without being logged.
        if (size != sizeof(DIJOYSTATE)) return E_INVALIDARG;
        *static_cast<DIJOYSTATE*>(state) = DIJOYSTATE{};
        static_cast<DIJOYSTATE*>(state)->lX = 123;
        return Answer("read");
    }
    HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT) override { return Answer("format"); }
    // Clearing the notification with a null event is neither logged nor made to fail.
    HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE event) override { return event ? Answer("event") : S_OK; }
    // Flags are logged in decimal: "level 5" is DISCL_FOREGROUND | DISCL_EXCLUSIVE (4 | 1) and
    // "level 10" is DISCL_BACKGROUND | DISCL_NONEXCLUSIVE (8 | 2), as dinput.h defines them.
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD flags) override {
        return Answer("level " + std::to_string(flags));
    }
    HRESULT STDMETHODCALLTYPE GetObjectInfo(LPDIDEVICEOBJECTINSTANCEW, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDeviceInfo(LPDIDEVICEINSTANCEW about) override {
        // Answers only a caller that sets dwSize to 1100; any other size fails with E_INVALIDARG
        // and is not logged.
        if (about->dwSize != 1100) return E_INVALIDARG;
        // Data1, Data2 and Data3 lie little-endian in memory, so 0x09CC054C is stored as 4C 05 CC
        // 09, which is the order the first test expects in productGuid.
        about->guidProduct = {0x09CC054C, 0x0102, 0x0304, {0x50, 0x49, 0x44, 0x56, 0x49, 0x44, 0x07, 0x08}};
        wcscpy(about->tszInstanceName, instanceName);
        wcscpy(about->tszProductName, productName);
        return Answer("info");
    }
    // The memory test swaps both names for a short one to move where the opening runs out of
    // memory.
    const wchar_t* instanceName = L"Wireless Controller";
    const wchar_t* productName = L"Product Wireless Controller";
    HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID, LPCDIEFFECT effect, LPDIRECTINPUTEFFECT* out, LPUNKNOWN) override {
        *out = nullptr;
        // The effects are not made here: a refusal is what the steps log either way.
        Answer(effect->lpEnvelope ? "sine" : "constant");
        // This E_FAIL, not Answer's result, is why both effect lines end in kFailed; a named
        // "sine" or "constant" entry is still consumed.
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE EnumEffects(LPDIENUMEFFECTSCALLBACKW, LPVOID, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetEffectInfo(LPDIEFFECTINFOW, REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetForceFeedbackState(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SendForceFeedbackCommand(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Escape(LPDIEFFESCAPE) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Poll() override { return Answer("poll"); }
    HRESULT STDMETHODCALLTYPE SendDeviceData(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE EnumEffectsInFile(LPCWSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE WriteEffectToFile(LPCWSTR, DWORD, LPDIFILEEFFECT, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE BuildActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActionMap(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetImageInfo(LPDIDEVICEIMAGEINFOHEADERW) override { return E_NOTIMPL; }
};

// DirectInput that makes the stand-in controller, or refuses to.
class StandInDirectInput final : public IDirectInput8W {
public:
    // Holds only a reference, so the pad must outlive this object.
    explicit StandInDirectInput(StandInPad& pad) : pad_(pad) {}
    bool refuse = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Constant counts: this object's lifetime is the test's scope, not its references.
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // On refusal, out is left null and the pad's count is untouched; on success the AddRef is the
    // hold the layer must give back.
    HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID, LPDIRECTINPUTDEVICE8W* out, LPUNKNOWN) override {
        *out = nullptr;
        if (refuse) return DIERR_DEVICENOTREG;
        pad_.AddRef();
        *out = &pad_;
        return S_OK;
    }
    // The attached controllers, one call each until the callback stops.
    HRESULT STDMETHODCALLTYPE EnumDevices(DWORD, LPDIENUMDEVICESCALLBACKW callback, LPVOID context, DWORD) override {
        // Devices are passed by address in vector order, and the walk stops at the first callback
        // answer other than DIENUM_CONTINUE.
        for (const DIDEVICEINSTANCEW& device : attached)
            if (callback(&device, context) != DIENUM_CONTINUE) break;
        return DI_OK;
    }
    std::vector<DIDEVICEINSTANCEW> attached;
    HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RunControlPanel(HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindDevice(REFGUID, LPCWSTR, LPGUID) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumDevicesBySemantics(LPCWSTR, LPDIACTIONFORMATW, LPDIENUMDEVICESBYSEMANTICSCBW, LPVOID,
                                                     DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE ConfigureDevices(LPDICONFIGUREDEVICESCALLBACK, LPDICONFIGUREDEVICESPARAMSW, DWORD,
                                               LPVOID) override {
        return E_NOTIMPL;
    }

private:
    StandInPad& pad_;
};

// What the opening wrote, one entry per piece of text, and where it asked to go on.
struct Written {
    // Each Log call is one entry, so a step's prompt and its result are separate pieces.
    std::vector<std::u16string> pieces;
    // Accept's answer; false makes the opening stop right after the "<accept>" piece.
    bool accept = true;
    Platform::DirectInputPadInfo read;
};

// user is the Written that the DirectInputOpenSteps carries as its context.
void Log(void* user, const char16_t* text) {
    static_cast<Written*>(user)->pieces.push_back(text);
}
// Keeps the device information and marks in pieces where the question was asked, so its order
// among the logged lines is checked too.
bool Accept(void* user, const Platform::DirectInputPadInfo& read) {
    auto& written = *static_cast<Written*>(user);
    written.read = read;
    written.pieces.push_back(u"<accept>");
    return written.accept;
}

// Turns a braced list of literals and constants such as kOk into a vector.
std::vector<std::u16string> Steps(std::initializer_list<std::u16string> steps) {
    return steps;
}

const std::u16string kOk = u"成功\n";
// The hex code is E_FAIL's value; the information step writes its failure differently ("ErrorCode
// :80004005", no 0x), as its case shows.
const std::u16string kFailed = u"失敗 Error Code :0x80004005\n";

// Every line up to the end of the given step, as a device that passes each one writes them.
std::vector<std::u16string> LinesThrough(size_t count) {
    // Nine pieces: the creation, the information, "<accept>", the data format and the cooperative
    // level; the count is in pieces, so 5 ends at "<accept>", 6 at the format prompt and 8 at the
    // level prompt.
    std::vector<std::u16string> all = {
        u"DirectInputDevice8 の作成... ",
        kOk,
        u"DirectInputDevice の情報を取得します... ",
        kOk,
        u"<accept>",
        u"DirectInputDevice のデータ形式に JOYSTICK 形式を設定... ",
        kOk,
        u"DirectInputDevice の協調レベルに DISCL_FOREGROUND | DISCL_EXCLUSIVE を設定... ",
        kOk};
    // Counts past 9 are clamped, so the list is never grown.
    all.resize(std::min(count, all.size()));
    return all;
}

TEST(WinDirectInputPad, EachStepOfTheOpeningIsLoggedAndAFailedOneGivesTheDeviceUp) {
    // Passed to PadSetUp; CreateDevice ignores which GUID it is asked for.
    const std::array<uint8_t, 16> guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::u16string range = u"DirectInputDevice から取得する ";
    // full grows to 45 pieces: 9 opening, 12 for the ranges (indices 9 to 20), 2 for the buttons,
    // 12 for the dead zones and 10 for effects, event and acquisition.
    std::vector<std::u16string> full = LinesThrough(9);
    for (const char16_t* axis : {u"X軸", u"Y軸", u"Z軸", u"Rx軸", u"Ry軸", u"Rz軸"}) {
        full.push_back(range + axis + u" の値の範囲を設定... ");
        full.push_back(kOk);
    }
    full.push_back(u"DirectInputDevice のボタンの数を取得... ");
    full.push_back(u"成功　ボタンの数は 12 個です\n");
    for (const char16_t* axis : {u"X軸", u"Y軸", u"Z軸", u"Rx軸", u"Ry軸", u"Rz軸"}) {
        full.push_back(std::u16string(u"DirectInputDevice の ") + axis + u" のデッドゾーンを設定... ");
        full.push_back(kOk);
    }
    // Both effects fail yet the opening goes on to the event and the acquisition.
    for (const std::u16string& line : Steps({u"DirectInputDevice の DirectInputEffect No.0 を作成... ", kFailed,
                                             u"DirectInputDevice の DirectInputEffect No.1 を作成... ", kFailed,
                                             u"DirectInputDevice の通知処理用の Event を作成... ", kOk,
                                             u"DirectInputDevice の通知処理用の Event を DirectInputDevice に設定... ",
                                             kOk, u"DirectInputDevice のアクセス権を取得... ", kOk}))
        full.push_back(line);

    struct Case {
        const char* name;
        bool createRefused, accept;
        std::vector<std::string> fail;
        bool opened;
        std::vector<std::u16string> lines;
    };
    // full without its last two pieces (the acquire prompt and its kOk), then a failed exclusive
    // acquisition, the switch to the shared level and a second acquire prompt.
    std::vector<std::u16string> acquiredShared(full.begin(), full.end() - 2);
    for (const std::u16string& line :
         Steps({u"DirectInputDevice のアクセス権を取得... ", kFailed,
                u"DirectInputDevice の協調レベルを DISCL_BACKGROUND | DISCL_NONEXCLUSIVE に変更... ", kOk,
                u"DirectInputDevice のアクセス権を取得... "}))
        acquiredShared.push_back(line);
    // Copied before the second acquisition's result, so the two lists differ only in their last
    // piece.
    std::vector<std::u16string> acquireFailed = acquiredShared;
    acquiredShared.push_back(kOk);
    acquireFailed.push_back(kFailed);
    // Ends at the exclusive-level prompt; its failure and the shared-level setting are written,
    // then the rest of full from index 9 on.
    std::vector<std::u16string> sharedLevel = LinesThrough(8);
    for (const std::u16string& line :
         Steps({kFailed, u"DirectInputDevice の協調レベルに DISCL_BACKGROUND | DISCL_NONEXCLUSIVE を設定... ", kOk}))
        sharedLevel.push_back(line);
    sharedLevel.insert(sharedLevel.end(), full.begin() + 9, full.end());
    // 9 opening pieces, 12 range pieces and the button prompt, 22 in all; a failed capabilities
    // read stops there, before any dead zone.
    std::vector<std::u16string> capsFailed(full.begin(), full.begin() + 9 + 12 + 1);
    capsFailed.push_back(kFailed);
    std::vector<std::u16string> rangeFailed = full;
    // A refused range is only written; the case still expects the device to open.
    rangeFailed[9 + 1] = kFailed;  // the X axis's range

    const Case cases[] = {
        {"every step passes", false, true, {}, true, full},
        {"the device cannot be made",
         true,
         true,
         {},
         false,
         Steps({u"DirectInputDevice8 の作成... ", u"失敗 Error Code :0x80040154\n"})},
        {"its information cannot be read",
         false,
         true,
         {"info"},
         false,
         Steps({u"DirectInputDevice8 の作成... ", kOk, u"DirectInputDevice の情報を取得します... ",
                u"失敗 ErrorCode :80004005\n"})},
        {"not accepted by the caller", false, false, {}, false, LinesThrough(5)},
        {"the data format is refused",
         false,
         true,
         {"format"},
         false,
         [] {
             // Ends at the data-format prompt, so its failure is the last piece written.
             auto lines = LinesThrough(6);
             lines.push_back(kFailed);
             return lines;
         }()},
        {"the exclusive level is refused", false, true, {"level 5"}, true, sharedLevel},
        {"a range is refused", false, true, {"range 0"}, true, rangeFailed},
        {"the capabilities cannot be read", false, true, {"caps"}, false, capsFailed},
        {"the device is had shared when it cannot be had alone", false, true, {"acquire"}, true, acquiredShared},
        {"nor shared", false, true, {"acquire", "acquire"}, false, acquireFailed},
    };
    // Each case builds a fresh pad, DirectInput and layer, so no fail entry or reference count
    // carries over.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInPad pad;
        pad.fail = c.fail;
        StandInDirectInput object(pad);
        object.refuse = c.createRefused;
        Written written;
        written.accept = c.accept;
        const Platform::DirectInputOpenSteps steps{&written, Log, Accept};
        Platform::Native::Win32DirectInput directInput;
        // A handle of 0 or more means the device was opened.
        const int handle = directInput.PadSetUp(&object, guid, 0, 3499, &steps);
        EXPECT_EQ(written.pieces, c.lines);
        EXPECT_EQ(handle >= 0, c.opened);
        // Information is checked only for opened devices, and only they are released by
        // PadsRelease.
        if (handle >= 0) {
            // The whole product GUID as it lies in memory.
            EXPECT_EQ(written.read.productGuid,
                      (std::array<uint8_t, 16>{0x4C, 0x05, 0xCC, 0x09, 0x02, 0x01, 0x04, 0x03, 0x50, 0x49, 0x44, 0x56,
                                               0x49, 0x44, 0x07, 0x08}));
            EXPECT_EQ(written.read.instanceName, u"Wireless Controller");
            EXPECT_EQ(written.read.productName, u"Product Wireless Controller");
            directInput.PadsRelease();
        }
        // Holds on every path, so a device given up midway is released too.
        EXPECT_EQ(pad.references, 1) << "the device is given back";
    }
}

// An opened controller's read is one Poll and one state; a failed read takes nothing back by
// itself: the caller asks for the acquisition and the cooperative level on its own.
TEST(WinDirectInputPad, AReadTakesNothingBackAndAcquisitionIsAskedApart) {
    const std::array<uint8_t, 16> guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    StandInPad pad;
    StandInDirectInput object(pad);
    Platform::Native::Win32DirectInput directInput;
    // Null steps: the opening runs with no log and no accept question.
    const int handle = directInput.PadSetUp(&object, guid, 0, 3499, nullptr);
    ASSERT_GE(handle, 0);

    const struct {
        const char* name;
        std::vector<std::string> fail;
        bool read, acquired, level;
    } cases[] = {
        {"all given", {}, true, true, true},
        {"read lost", {"read"}, false, true, true},
        {"acquisition refused", {"acquire"}, true, false, true},
        {"level refused", {"level 10"}, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same opened device serves all cases; each case's fail entry is consumed by the call
        // it names.
        pad.fail = c.fail;
        pad.calls.clear();
        Platform::DirectInputPadReading reading;
        EXPECT_EQ(directInput.PadState(handle, reading), c.read);
        EXPECT_EQ(reading.x, c.read ? 123 : 0);
        // Poll and the state are asked for even when the read fails, and nothing else follows it.
        EXPECT_EQ(pad.calls, (std::vector<std::string>{"poll", "read"}));
        pad.calls.clear();
        EXPECT_EQ(directInput.PadAcquire(handle), c.acquired);
        EXPECT_EQ(pad.calls, std::vector<std::string>{"acquire"});
        pad.calls.clear();
        // Logged as "level 10", the flags the layer passes for kDirectInputBackgroundShared.
        EXPECT_EQ(directInput.PadCooperativeLevelSet(handle, 0, Platform::kDirectInputBackgroundShared), c.level);
        EXPECT_EQ(pad.calls, std::vector<std::string>{"level 10"});
    }
    // Handles never given answer no and touch nothing.
    pad.calls.clear();
    Platform::DirectInputPadReading reading;
    // One past the only handle, and -1 below, were never given out.
    EXPECT_FALSE(directInput.PadState(handle + 1, reading));
    EXPECT_FALSE(directInput.PadAcquire(-1));
    EXPECT_FALSE(directInput.PadCooperativeLevelSet(handle + 1, 0, Platform::kDirectInputBackgroundShared));
    EXPECT_TRUE(pad.calls.empty());
    directInput.PadsRelease();
    EXPECT_EQ(pad.references, 1);
}

// A controller whose names or record cannot be held is given up as a failed step gives it up:
// closed and released, nothing thrown back through the caller.
TEST(WinDirectInputPad, WithoutMemoryTheDeviceIsGivenUpAndReleased) {
    // The case can only be run where the allocation limit takes effect.
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new not seen here";
    const std::array<uint8_t, 16> guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const struct {
        const char* name;
        const wchar_t* deviceName;  // past the short-string buffer, or within it
        const char* lastCall;
    } cases[] = {{"its names", L"Wireless Controller", "info"}, {"its record", L"Pad", "acquire"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StandInPad pad;
        pad.instanceName = pad.productName = c.deviceName;
        // With room reserved, Answer's push_back needs no memory while allocations are refused, so
        // any failure comes from the layer.
        pad.calls.reserve(64);  // the stand-in's own record takes no memory meanwhile
        StandInDirectInput object(pad);
        Platform::Native::Win32DirectInput directInput;
        int handle = 0;
        bool threw = false;
        {
            TestSupport::AllocationsRefusedAbove refused(0);
            try {
                handle = directInput.PadSetUp(&object, guid, 0, 3499, nullptr);
            } catch (...) {
                threw = true;
            }
        }
        EXPECT_FALSE(threw);
        // The opening gives -1 rather than letting the failure out, and threw stays false.
        EXPECT_EQ(handle, -1);
        ASSERT_FALSE(pad.calls.empty());
        // The long names fail right after "info", when they are kept; "Pad" gets through to
        // "acquire" and the record fails after it.
        EXPECT_EQ(pad.calls.back(), c.lastCall);
        EXPECT_EQ(pad.references, 1) << "the device is given back";
        // The same DirectInput opens with handle 0 again, so the failed opening kept no slot.
        EXPECT_EQ(directInput.PadSetUp(&object, guid, 0, 3499, nullptr), 0) << "with memory";
        directInput.PadsRelease();
        EXPECT_EQ(pad.references, 1);
    }
}

// A listed controller that cannot be recorded is passed over; nothing is thrown back through
// DirectInput's enumeration.
TEST(WinDirectInputPad, AControllerThatCannotBeListedIsPassedOver) {
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new not seen here";
    StandInPad pad;
    StandInDirectInput object(pad);
    for (const wchar_t* name : {L"First Controller", L"Second Controller", L"Third Controller"}) {
        DIDEVICEINSTANCEW device{};
        device.dwSize = sizeof device;
        // Data1 is 1, 2 and 3 in turn; it lies little-endian, so instanceGuid[0] reads back the
        // same number.
        device.guidInstance.Data1 = DWORD(object.attached.size() + 1);
        wcscpy(device.tszInstanceName, name);
        wcscpy(device.tszProductName, name);
        object.attached.push_back(device);
    }
    const struct {
        const char* name;
        size_t refusedAbove;
        int listed;
    } cases[] = {
        {"nothing can be held", 0, 0},
        // The names fit, and the lists' first blocks; growing them for the second does not.
        {"one record's room", sizeof(Platform::DirectInputPadInfo), 1},
        {"all", SIZE_MAX, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::Native::Win32DirectInput directInput;
        std::vector<Platform::DirectInputPadInfo> listed;
        // -2 is never returned, so it shows whether PadsListOf returned at all.
        int count = -2;
        bool threw = false;
        {
            TestSupport::AllocationsRefusedAbove refused(c.refusedAbove);
            try {
                count = directInput.PadsListOf(&object, listed);
            } catch (...) {
                threw = true;
            }
        }
        EXPECT_FALSE(threw);
        EXPECT_EQ(count, c.listed);
        ASSERT_EQ(listed.size(), size_t(c.listed));
        // Listed devices keep enumeration order: the one with Data1 = 1 comes first.
        for (int i = 0; i < c.listed; ++i) EXPECT_EQ(listed[size_t(i)].instanceGuid[0], i + 1);
        if (c.listed > 0) {
            EXPECT_EQ(listed[0].instanceName, u"First Controller");
        }
    }
}

// The system keyboard: a refused buffer is written and the keyboard still opens; a refused
// notification is written and the keyboard is given up.
TEST(WinDirectInputPad, TheKeyboardWritesWhatItsStartRefused) {
    struct Case {
        const char* name;
        std::vector<std::string> fail;
        bool opened;
        std::vector<std::u16string> lines;
    };
    const Case cases[] = {
        {"every step passes", {}, true, {}},
        {"the buffer is refused", {"buffer"}, true, Steps({u"キーボードのプロパティ設定に失敗しました\n"})},
        {"the notification is refused", {"event"}, false, Steps({u"キーボードイベントのセットアップが失敗しました\n"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StandInPad keyboard;
        keyboard.fail = c.fail;
        StandInDirectInput object(keyboard);
        Written written;
        // No accept question is given to the keyboard's opening.
        const Platform::DirectInputOpenSteps steps{&written, Log, nullptr};
        {
            Platform::Native::Win32DirectInput directInput;
            EXPECT_EQ(directInput.KeyboardSetUp(&object, 0, &steps), c.opened);
            EXPECT_EQ(written.pieces, c.lines);
        }
        // Holds whether the keyboard opened or was given up.
        EXPECT_EQ(keyboard.references, 1) << "the device is given back";
    }
}

}  // namespace
#endif

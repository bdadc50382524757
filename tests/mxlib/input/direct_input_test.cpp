// The input part over DirectInput devices: a fake DirectInput beside the headless devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "input_fixture.h"
#include "mxlib/core/log.h"
#include "mxlib/input/input_system.h"
#include "platform/services.h"
#include "support/fake_direct_input.h"
#include "support/largest_allocation.h"
#include "support/log_lines.h"

namespace InputTest {
namespace {

using TestSupport::FakeDirectInput;

class DirectInputTest : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        Platform::Services services = platform_.Services();
        services.input = &fake_;
        Platform::Install(services);
        MxLib::MouseDirectInputUseSet(1);
    }
    bool LogHas(const std::string& text) const { return folder_.ReadLog().find(text) != std::string::npos; }
    // A HID device's product GUID: Data1 product id << 16 | vendor id, six zero bytes, "PIDVID".
    void Attach(uint32_t product, const std::u16string& instanceName) {
        Platform::DirectInputPadInfo info;
        info.productGuid = {uint8_t(product),
                            uint8_t(product >> 8),
                            uint8_t(product >> 16),
                            uint8_t(product >> 24),
                            0,
                            0,
                            0,
                            0,
                            0,
                            0,
                            0x50,
                            0x49,
                            0x44,
                            0x56,
                            0x49,
                            0x44};
        info.instanceName = instanceName;
        info.productName = u"Product " + instanceName;
        fake_.attached.push_back(info);
    }
    size_t CallCount(const std::string& prefix) const {
        size_t n = 0;
        for (const std::string& call : fake_.calls) n += call.rfind(prefix, 0) == 0;
        return n;
    }
    FakeDirectInput fake_{platform_.input};
};

TEST_F(DirectInputTest, KeyboardAndMouseComeFromTheDevicesOnceOpened) {
    ASSERT_EQ(MxLib::InputSystemInit(), 0);
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"create", "mouse", "keyboard"}));
    EXPECT_EQ(input().directInputStarted, 1);
    EXPECT_TRUE(LogHas("DirectInput 関連の初期化は正常に終了しました")) << folder_.ReadLog();
    EXPECT_TRUE(LogHas("キーボードデバイスの初期化... 初期化成功"));
    // The DirectInput section's last line ends the start; the lines of the start without it
    // are not written.
    EXPECT_FALSE(LogHas("パッドの数は")) << folder_.ReadLog();
    EXPECT_FALSE(LogHas("入力関連の初期化をしました")) << folder_.ReadLog();

    // Keys by scan code; the right shift follows the system's own key state.
    fake_.keys[0x1E] = 0x80;
    fake_.keys[0x36] = 0x80;
    Tick();
    EXPECT_EQ(MxLib::KeyboardStateRefresh(0), 1);
    EXPECT_EQ(input().keyState[0x1E], 0x80);
    EXPECT_EQ(input().keyState[0x36], 0) << "right shift is not down in the system's key state";
    devices().SetKey(0xA1, true);
    Tick();
    EXPECT_EQ(MxLib::KeyboardStateRefresh(0), 1);
    EXPECT_EQ(input().keyState[0x36], 0x80);
    EXPECT_EQ(MxLib::KeyboardStateRefresh(0), 0) << "one read a millisecond";

    // Buttons 0 to 7 as bits; the wheel adds up in notches of 120.
    fake_.mouseReading.buttons[0] = 0x80;
    fake_.mouseReading.buttons[6] = 0x80;
    fake_.mouseReading.z = -360;
    EXPECT_EQ(MxLib::MouseButtonsGet(), 1 | 64);
    EXPECT_EQ(MxLib::MouseWheelGet(0), -3);
    EXPECT_EQ(MxLib::MouseWheelGet(1), -3);
    EXPECT_EQ(MxLib::MouseWheelGet(0), 0);

    MxLib::InputDevicesReacquire();
    EXPECT_EQ(MxLib::InputSystemTerm(), 0);
    EXPECT_EQ(fake_.calls.back(), "release");
    EXPECT_EQ(fake_.calls[fake_.calls.size() - 2], "reacquire");
    EXPECT_TRUE(LogHas("DirectInput 関連の終了処理... 完了"));
}

// A device that cannot be had leaves its reads to the system's key state.
TEST_F(DirectInputTest, MissingDevicesFallBackToTheSystemKeyState) {
    fake_.keyboard = false;
    fake_.mouse = false;
    ASSERT_EQ(MxLib::InputSystemInit(), 0);
    EXPECT_TRUE(LogHas("キーボードデバイスの取得に失敗しました"));
    EXPECT_TRUE(LogHas("マウスデバイスの取得に失敗しました"));
    // The device's own reason follows the line its start opened.
    EXPECT_TRUE(LogHas("キーボードデバイスの初期化... キーボードイベントのセットアップが失敗しました"))
        << folder_.ReadLog();
    Key(0x41, true);  // A
    EXPECT_EQ(MxLib::KeyboardStateRefresh(0), 1);
    EXPECT_EQ(input().keyState[0x1E], 0x80);
    Key(0x01, true);  // left button
    EXPECT_EQ(MxLib::MouseButtonsGet() & 1, 1);
    MxLib::InputSystemTerm();
}

// The DirectInput section of the log as the object comes: had and initialised, not had at all,
// or had but refusing its Initialize; either failure turns DirectInput off for the run.
TEST_F(DirectInputTest, TheObjectsCreationIsLoggedAsItCame) {
    using Creation = Platform::DirectInputCreation;
    const struct {
        const char* name;
        Creation creation;
        std::vector<std::string> lines;
    } rows[] = {
        {"ready", Creation::Ready, {"DirectInput8 の取得を試みます...成功", "引き続き初期化処理... 初期化成功"}},
        {"not had", Creation::Refused, {"DirectInput8 の取得を試みます...取得に失敗。DirectInput を使用しません。"}},
        {"initialize refused",
         Creation::InitializeFailed,
         {"DirectInput8 の取得を試みます...成功", "引き続き初期化処理... 初期化に失敗。DirectInput を使用しません。"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        MxLib::MouseDirectInputUseSet(1);
        fake_.create = row.creation;
        fake_.calls.clear();
        const size_t before = TestSupport::LogLines(folder_.ReadLog()).size();
        ASSERT_EQ(MxLib::InputSystemInit(), 0);
        const bool ready = row.creation == Creation::Ready;
        const std::vector<std::string> calls =
            ready ? std::vector<std::string>{"create", "mouse", "keyboard"} : std::vector<std::string>{"create"};
        EXPECT_EQ(fake_.calls, calls);
        EXPECT_EQ(input().noDirectInput, ready ? 0 : 1);
        EXPECT_EQ(input().directInputStarted, ready ? 1 : 0);
        const std::vector<std::string> all = TestSupport::LogLines(folder_.ReadLog());
        const std::vector<std::string> lines(all.begin() + ptrdiff_t(before), all.end());
        const auto first = std::find(lines.begin(), lines.end(), "DirectInput関係初期化処理");
        ASSERT_NE(first, lines.end()) << ::testing::PrintToString(lines);
        const std::vector<std::string> got(
            first + 1, first + 1 + std::min<ptrdiff_t>(lines.end() - first - 1, ptrdiff_t(row.lines.size())));
        EXPECT_EQ(got, row.lines);
        if (!ready) {
            EXPECT_NE(std::find(first, lines.end(), "入力関連の初期化をしました"), lines.end());
        }
        MxLib::InputSystemTerm();
    }
}

TEST(DirectInputPadConversion, DeadZoneUnitsAndXInputNames) {
    const struct {
        int32_t fixed, units;
    } zones[] = {{MxLib::kDefaultDeadZoneFixed, 3499}, {0, 0}, {65536, 10000}, {32768, 5000}};
    for (const auto& z : zones) EXPECT_EQ(MxLib::DirectInputDeadZoneUnits(z.fixed), z.units) << z.fixed;

    const struct {
        const char16_t* name;
        int kind;
        bool match;
    } names[] = {
        {u"Controller (XBOX 360 For Windows)", 0, true},
        {u"controller (xbox 360 for windows)", 0, true},
        {u"Controller (Xbox One For Windows)", 1, true},
        {u"Controller (Xbox One For Windows)", 0, false},
        {u"Wireless Controller", 0, false},
        {u"XBOX 360 FOR WINDOW", 0, false},
        {u"", 1, false},
    };
    for (const auto& n : names) {
        EXPECT_EQ(MxLib::DirectInputNameIsXInput(n.name, n.kind), n.match)
            << std::string(n.name, n.name + std::char_traits<char16_t>::length(n.name)) << " kind " << n.kind;
    }
}

// An Xbox controller is also listed by DirectInput: the XInput pads stand for it when there are
// any. With DirectInput the joystick service's list is not added again.
TEST_F(DirectInputTest, XInputControllersListedByDirectInputAreNotRegisteredTwice) {
    devices().SetXInputAvailable(true);
    devices().SetXInput(0, true);
    devices().SetXInput(1, true);
    devices().AddJoystick(0);
    Attach(0x028E045E, u"Controller (xBoX 360 fOr WiNdOwS)");
    Attach(0x0CE6054C, u"DualSense");
    ASSERT_EQ(MxLib::InputSystemInit(), 0);
    EXPECT_EQ(MxLib::JoypadCountGet(), 3);
    EXPECT_EQ(MxLib::JoypadIsXInput(1), 1);
    EXPECT_EQ(MxLib::JoypadIsXInput(2), 1);
    EXPECT_EQ(MxLib::JoypadIsXInput(3), 0);
    EXPECT_EQ(MxLib::JoypadTypeGet(3), 5);
    EXPECT_EQ(CallCount("pad open 1 3499"), 1u) << "with the default dead zone";
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"create", "pad open 0 3499", "pad given up 0", "pad open 1 3499",
                                                     "mouse", "keyboard"}))
        << "the first is made, its names read, and given up";
    EXPECT_TRUE(LogHas("検出した DirectInput 対応入力装置の初期化を中断します"));
    // Each check's answer follows its question on the same line.
    EXPECT_TRUE(LogHas("検出した DirectInput 対応入力装置が Xbox360コントローラーか確認... 一致")) << folder_.ReadLog();
    EXPECT_TRUE(LogHas("検出した DirectInput 対応入力装置が XboxOneコントローラーか確認... 不一致"));
}

// The product GUID is logged as the device gives it and names the controller type only
// whole: a HID device's tail is needed besides the vendor and product ids.
TEST_F(DirectInputTest, TheWholeProductGuidIsLoggedAndNamesTheControllerType) {
    Attach(0x09CC054C, u"Wireless Controller");
    Attach(0x09CC054C, u"Other Stick");
    fake_.attached.back().productGuid = {0x4C, 0x05, 0xCC, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_EQ(MxLib::InputSystemInit(), 0);
    ASSERT_EQ(MxLib::JoypadCountGet(), 2);
    EXPECT_EQ(MxLib::JoypadTypeGet(1), 4);
    EXPECT_EQ(MxLib::JoypadTypeGet(2), 0) << "same ids, not a HID device's GUID";
    const std::string log = folder_.ReadLog();
    EXPECT_EQ(TestSupport::LogLineCount(log, "Device Product GUID  : 09cc054c,0000,0000,00,00,50,49,44,56,49,44"), 1)
        << log;
    EXPECT_EQ(TestSupport::LogLineCount(log, "Device Product GUID  : 09cc054c,0201,0403,05,06,07,08,09,0a,0b,0c"), 1)
        << log;
}

// Without XInput the same controller is read through DirectInput; a product the system knows
// as an XInput device is recognised like a named one.
// Within one millisecond the keyboard and a DirectInput pad are read again only when their
// device's notification tells of new data; the read takes the news.
TEST_F(DirectInputTest, ReadsWithinAMillisecondFollowTheDevicesNotification) {
    Attach(0x12345678, u"Unknown Stick");
    ASSERT_EQ(MxLib::InputSystemInit(), 0);
    ASSERT_EQ(MxLib::JoypadCountGet(), 1);
    Tick();

    fake_.keys[0x1E] = 0x80;
    EXPECT_EQ(MxLib::KeyboardStateRefresh(0), 1);
    EXPECT_EQ(input().keyState[0x1E], 0x80);
    fake_.keys[0x1E] = 0;
    const int asked = fake_.keyboardAsked;
    EXPECT_EQ(MxLib::KeyboardStateRefresh(0), 0) << "nothing new";
    EXPECT_EQ(fake_.keyboardAsked, asked + 1);
    EXPECT_EQ(input().keyState[0x1E], 0x80);
    fake_.keyboardNews = true;
    EXPECT_EQ(MxLib::KeyboardStateRefresh(0), 1) << "the device tells of new data";
    EXPECT_EQ(input().keyState[0x1E], 0);
    EXPECT_FALSE(fake_.keyboardNews);
    EXPECT_EQ(MxLib::KeyboardStateRefresh(0), 0);

    MxLib::JOYPAD_STATE state{};
    fake_.readings[0].x = 300;
    ASSERT_EQ(MxLib::JoypadStateGet(1, &state), 0);
    EXPECT_EQ(state.X, 300);
    fake_.readings[0].x = -200;
    fake_.padAsked.clear();
    ASSERT_EQ(MxLib::JoypadStateGet(1, &state), 0);
    EXPECT_EQ(state.X, 300) << "nothing new";
    EXPECT_EQ(fake_.padAsked, std::vector<int>{0});
    fake_.padNews = 0;
    ASSERT_EQ(MxLib::JoypadStateGet(1, &state), 0);
    EXPECT_EQ(state.X, -200) << "the device tells of new data";
    EXPECT_EQ(fake_.padNews, -1);
    fake_.readings[0].x = 100;
    ASSERT_EQ(MxLib::JoypadStateGet(1, &state), 0);
    EXPECT_EQ(state.X, -200);
    Tick();
    ASSERT_EQ(MxLib::JoypadStateGet(1, &state), 0);
    EXPECT_EQ(state.X, 100) << "a new millisecond reads";
}

TEST_F(DirectInputTest, DirectInputPadsAreRegisteredReadAndReleased) {
    Attach(0x028E045E, u"Controller (XBOX 360 For Windows)");
    Attach(0x12345678, u"Unknown Stick");
    Attach(0x09CC054C, u"Wireless Controller");
    fake_.attached.back().instanceGuid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    fake_.refuse = 1;
    ASSERT_EQ(MxLib::InputSystemInit(), 0);
    ASSERT_EQ(MxLib::JoypadCountGet(), 2);
    // The instance GUID is logged as its fields read: Data1, Data2, Data3, then Data4's bytes.
    EXPECT_TRUE(LogHas("Device Instance GUID : 04030201,0605,0807,09,0a,0b,0c,0d,0e,0f,10")) << folder_.ReadLog();
    // The pads are registered before the keyboard and mouse are opened.
    const auto mouse = std::find(fake_.calls.begin(), fake_.calls.end(), "mouse");
    ASSERT_NE(mouse, fake_.calls.end());
    auto padOpen = [](const std::string& call) { return call.rfind("pad open", 0) == 0; };
    EXPECT_EQ(std::count_if(fake_.calls.begin(), mouse, padOpen), 3);
    EXPECT_TRUE(std::none_of(mouse, fake_.calls.end(), padOpen));
    {
        const std::string log = folder_.ReadLog();
        const size_t pads = log.find("ジョイパッドの初期化"), devicesAt = log.find("マウスデバイスの初期化"),
                     done = log.find("DirectInput 関連の初期化は正常に終了しました");
        ASSERT_NE(pads, std::string::npos) << log;
        EXPECT_LT(pads, devicesAt) << log;
        EXPECT_LT(devicesAt, done) << log;
    }
    EXPECT_EQ(MxLib::JoypadTypeGet(1), 1);
    EXPECT_EQ(MxLib::JoypadTypeGet(2), 4);
    char16_t instance[260], product[260];
    ASSERT_EQ(MxLib::JoypadNameGetW(2, instance, product), 0);
    EXPECT_EQ(std::u16string(instance), u"Wireless Controller");
    EXPECT_EQ(std::u16string(product), u"Product Wireless Controller");
    // The device's names sit one level inside its detection line, as its GUID does.
    const std::string log = folder_.ReadLog();
    auto tabsBefore = [&log](const std::string& text) {
        const size_t at = log.find(text);
        if (at == std::string::npos) return -1;
        const size_t lineStart = log.rfind('\n', at) + 1;
        return int(std::count(log.begin() + std::ptrdiff_t(lineStart), log.begin() + std::ptrdiff_t(at), '\t'));
    };
    const int found = tabsBefore("DirectInput 対応入力装置を検出しました");
    ASSERT_GE(found, 0) << log;
    EXPECT_EQ(tabsBefore("Device Product GUID  : 09cc054c"), found + 2) << log;
    EXPECT_EQ(tabsBefore("Device Instance GUID : 04030201"), found + 2) << log;
    EXPECT_EQ(tabsBefore("Device Product Name  : Product Wireless Controller"), found + 2) << log;
    EXPECT_EQ(tabsBefore("Device Instance Name : Wireless Controller"), found + 2) << log;
    // The opening's own steps reach the log between the GUIDs and the names read from the
    // device, one level inside the detection line.
    const size_t guidAt = log.find("Device Instance GUID : 04030201");
    const size_t stepAt = log.find("DirectInputDevice8 の作成... 成功", guidAt);
    EXPECT_LT(stepAt, log.find("Device Product Name  : Product Wireless Controller", guidAt)) << log;
    EXPECT_EQ(tabsBefore("DirectInputDevice8 の作成... 成功"), found + 1) << log;

    // The reading is taken as the device gives it.
    Platform::DirectInputPadReading& r = fake_.readings[1];
    r.x = -1000;
    r.ry = 512;
    r.slider[1] = 7;
    r.pov[0] = 9000;
    r.buttons[3] = 0x80;
    Tick();
    MxLib::JOYPAD_STATE state{};
    ASSERT_EQ(MxLib::JoypadStateGet(2, &state), 0);
    EXPECT_EQ(state.X, -1000);
    EXPECT_EQ(state.Ry, 512);
    EXPECT_EQ(state.Slider[1], 7);
    EXPECT_EQ(state.POV[0], 9000u);
    EXPECT_EQ(state.POV[1], MxLib::kPovCentred);
    EXPECT_EQ(state.Buttons[3], 0x80);
    // A device that cannot be had back keeps the last reading.
    fake_.padLost = true;
    Tick();
    ASSERT_EQ(MxLib::JoypadStateGet(2, &state), 0);
    EXPECT_EQ(state.X, -1000);

    EXPECT_EQ(MxLib::JoypadDeadZoneSet(2, 0.5), 0);
    EXPECT_EQ(CallCount("pad dead zone 1 5000"), 1u);

    MxLib::InputDevicesReacquire();
    EXPECT_EQ(CallCount("pad reacquire 0 active"), 1u);
    EXPECT_EQ(CallCount("pad reacquire 1 active"), 1u);
    EXPECT_EQ(fake_.calls.back(), "reacquire");

    // A motor set playing is started at its power and stopped while the window is inactive.
    input().pads[1].motors[0].playing = 1;
    input().pads[1].motors[0].power = 6000;
    MxLib::JoypadVibrationPlatformApply();
    EXPECT_EQ(CallCount("pad motor 1 0 6000 play"), 1u);
    MxLib::JoypadVibrationPlatformApply();
    EXPECT_EQ(CallCount("pad motor 1 0"), 1u) << "unchanged settings are not sent again at once";
    MxLib::WindowStateGet().active = 0;
    MxLib::JoypadVibrationPlatformApply();
    EXPECT_EQ(CallCount("pad motor 1 0 0 stop"), 1u);

    MxLib::JoypadReleaseAll();
    EXPECT_EQ(CallCount("pads release"), 1u);
    EXPECT_EQ(MxLib::JoypadCountGet(), 0);

    fake_.xinputProduct = 0x09CC054C;
    devices().SetXInputAvailable(true);
    devices().SetXInput(0, true);
    MxLib::WindowStateGet().active = 1;
    fake_.refuse = -1;
    // Only Windows 10 and later are asked which devices stand behind XInput.
    const int osVersion = MxLib::WindowStateGet().osVersionCode;
    for (const auto& [code, pads] : {std::pair{0x10B, 3}, std::pair{0x10C, 2}}) {
        MxLib::WindowStateGet().osVersionCode = code;
        MxLib::JoypadReinit();
        EXPECT_EQ(MxLib::JoypadCountGet(), pads) << std::hex << code;
    }
    MxLib::WindowStateGet().osVersionCode = osVersion;
    EXPECT_EQ(MxLib::JoypadTypeGet(2), 0) << "the XInput pad and the unknown stick";
}

TEST_F(DirectInputTest, RegistrationStopsAtSixteenPads) {
    for (int i = 0; i < 17; ++i) Attach(0x00010002u + uint32_t(i), u"Stick");
    ASSERT_EQ(MxLib::InputSystemInit(), 0);
    EXPECT_EQ(MxLib::JoypadCountGet(), 16);
    EXPECT_EQ(CallCount("pad open"), 16u);
}

// Registering a listed pad takes no memory (its log aside): the layer's answer runs inside the
// platform's opening, which holds the device, and what the layer keeps of the device lies in
// its record. Names past any short-string buffer; one recognised by its name, one given up.
TEST_F(DirectInputTest, RegisteringAListedPadTakesNoMemory) {
    if (!TestSupport::LargestAllocationWatch::Sees()) GTEST_SKIP() << "allocations not seen here";
    ASSERT_EQ(MxLib::InputSystemInit(), 0);
    const std::u16string name(200, u'n');
    Attach(0x028E045E, name + u" xbox 360 for windows");
    Attach(0x12345678, name);
    Attach(0x12345679, name + u"!");
    fake_.refuse = 2;
    fake_.watchLayer = true;
    MxLib::LogEnable(0);  // the log's own file access is not the pads'
    const int reinit = MxLib::JoypadReinit();
    fake_.LayerWatchStop();
    MxLib::LogEnable(1);
    ASSERT_EQ(reinit, 0);
    EXPECT_EQ(fake_.layerLargest, 0u);
    ASSERT_EQ(MxLib::JoypadCountGet(), 2);
    char16_t instance[260], product[260];
    ASSERT_EQ(MxLib::JoypadNameGetW(1, instance, product), 0);
    EXPECT_EQ(std::u16string(instance), name + u" xbox 360 for windows");
    EXPECT_EQ(std::u16string(product), u"Product " + name + u" xbox 360 for windows");
    ASSERT_EQ(MxLib::JoypadNameGetW(2, instance, product), 0);
    EXPECT_EQ(std::u16string(instance), name);
    EXPECT_EQ(MxLib::JoypadNameGetW(3, instance, product), -1);
}

}  // namespace
}  // namespace InputTest

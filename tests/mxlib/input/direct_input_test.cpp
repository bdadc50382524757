// The input part over DirectInput devices: a fake DirectInput beside the headless devices.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "input_fixture.h"
#include "mxlib/core/log.h"
#include "mxlib/input/input_system.h"
#include "platform/services.h"

namespace InputTest {
namespace {

// DirectInput as a test scripts it; everything else is the headless devices'.
class FakeDirectInput final : public Platform::InputService {
public:
    explicit FakeDirectInput(Platform::HeadlessInput& inner) : inner_(inner) {}
    bool VirtualKeyState(uint8_t out[256]) override { return inner_.VirtualKeyState(out); }
    bool CursorPosition(int& x, int& y) override { return inner_.CursorPosition(x, y); }
    bool CursorPositionSet(int x, int y) override { return inner_.CursorPositionSet(x, y); }
    bool XInputAvailable() override { return inner_.XInputAvailable(); }
    bool XInputState(int i, Platform::XInputReading& out) override { return inner_.XInputState(i, out); }
    bool XInputVibrate(int i, uint16_t l, uint16_t r) override { return inner_.XInputVibrate(i, l, r); }
    bool JoystickCaps(int id, uint32_t& caps) override { return inner_.JoystickCaps(id, caps); }
    bool JoystickState(int id, Platform::JoystickReading& out) override { return inner_.JoystickState(id, out); }

    bool DirectInputCreate() override { return calls.push_back("create"), create; }
    bool DirectInputMouseOpen(uintptr_t) override { return calls.push_back("mouse"), mouse; }
    bool DirectInputKeyboardOpen(uintptr_t) override { return calls.push_back("keyboard"), keyboard; }
    bool DirectInputKeyboardState(uint8_t out[256]) override {
        if (!keyboard) return false;
        std::memcpy(out, keys, 256);
        return true;
    }
    bool DirectInputMouseState(Platform::DirectInputMouseReading& out) override {
        out = mouseReading;
        mouseReading.z = 0;  // movement is reported once
        return mouse;
    }
    void DirectInputReacquire() override { calls.push_back("reacquire"); }
    void DirectInputRelease() override { calls.push_back("release"); }

    bool create = true, mouse = true, keyboard = true;
    uint8_t keys[256] = {};
    Platform::DirectInputMouseReading mouseReading;
    std::vector<std::string> calls;

private:
    Platform::HeadlessInput& inner_;
};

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
    FakeDirectInput fake_{platform_.input};
};

TEST_F(DirectInputTest, KeyboardAndMouseComeFromTheDevicesOnceOpened) {
    ASSERT_EQ(MxLib::InputSystemInit(), 0);
    EXPECT_EQ(fake_.calls, (std::vector<std::string>{"create", "mouse", "keyboard"}));
    EXPECT_EQ(input().directInputStarted, 1);
    EXPECT_TRUE(LogHas("DirectInput 関連の初期化は正常に終了しました")) << folder_.ReadLog();
    EXPECT_TRUE(LogHas("キーボードデバイスの初期化... 初期化成功"));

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

// A device that cannot be had leaves its reads to the system's key state; no DirectInput at
// all turns it off for the run.
TEST_F(DirectInputTest, MissingDevicesFallBackToTheSystemKeyState) {
    fake_.keyboard = false;
    fake_.mouse = false;
    ASSERT_EQ(MxLib::InputSystemInit(), 0);
    EXPECT_TRUE(LogHas("キーボードデバイスの取得に失敗しました"));
    EXPECT_TRUE(LogHas("マウスデバイスの取得に失敗しました"));
    Key(0x41, true);  // A
    EXPECT_EQ(MxLib::KeyboardStateRefresh(0), 1);
    EXPECT_EQ(input().keyState[0x1E], 0x80);
    Key(0x01, true);  // left button
    EXPECT_EQ(MxLib::MouseButtonsGet() & 1, 1);
    MxLib::InputSystemTerm();

    fake_.create = false;
    fake_.calls.clear();
    ASSERT_EQ(MxLib::InputSystemInit(), 0);
    EXPECT_EQ(fake_.calls, std::vector<std::string>{"create"});
    EXPECT_EQ(input().noDirectInput, 1);
    EXPECT_EQ(input().directInputStarted, 0);
    EXPECT_TRUE(LogHas("取得に失敗。DirectInput を使用しません。"));
}

}  // namespace
}  // namespace InputTest

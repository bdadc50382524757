// SDL's game controllers and joysticks as the input seam presents them, driven through
// SDL's own virtual joysticks: controllers read as XInput controllers (stick Y up
// positive, triggers 0 to 255, XInput's button word), other joysticks as the joystick
// service (axes 0 to 65535, hat as a point of view).
#ifndef _WIN32
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "mxlib/input/input_system.h"
#include "platform/input.h"
#include "platform/linux/sdl_virtual_keys.h"

namespace {

class SdlInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        input_ = Platform::NativeInput();
        // Starts SDL's controller part through the seam first.
        if (!input_->XInputAvailable()) GTEST_SKIP() << "SDL's game controllers cannot start here";
    }
    void TearDown() override {
        for (SDL_Joystick* j : open_) SDL_JoystickClose(j);
        for (const int index : attached_) SDL_JoystickDetachVirtual(index);
    }
    SDL_Joystick* Attach(SDL_JoystickType type, int axes, int buttons, int hats) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = Uint16(type);
        desc.naxes = Uint16(axes);
        desc.nbuttons = Uint16(buttons);
        desc.nhats = Uint16(hats);
        desc.name = "Tarq virtual pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) return nullptr;
        attached_.push_back(index);
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        if (joystick) open_.push_back(joystick);
        return joystick;
    }
    Platform::InputService* input_ = nullptr;
    std::vector<int> attached_;
    std::vector<SDL_Joystick*> open_;
};

TEST_F(SdlInputTest, AControllerReadsAsAnXInputController) {
    SDL_Joystick* pad = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    Platform::XInputReading r;
    // Opened at rest first, as a plugged-in controller is.
    ASSERT_TRUE(input_->XInputState(0, r));
    EXPECT_EQ(r.buttons, 0);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);  // SDL: up is negative
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_START, 1);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_DPAD_LEFT, 1);
    ASSERT_TRUE(input_->XInputState(0, r));
    EXPECT_EQ(r.buttons, 0x1000 | 0x0010 | 0x0004);
    EXPECT_EQ(r.leftX, 32767);
    EXPECT_EQ(r.leftY, 32767) << "up is positive, as XInput reports it";
    EXPECT_EQ(r.rightY, -32767);
    EXPECT_EQ(r.leftTrigger, 255);
    EXPECT_EQ(r.rightTrigger, 0);
    EXPECT_FALSE(input_->XInputState(1, r)) << "one controller";
    uint32_t caps = 0;
    EXPECT_FALSE(input_->JoystickCaps(0, caps)) << "a controller is not also a joystick";
}

TEST_F(SdlInputTest, AJoystickSdlCannotMapReadsAsAJoystick) {
    SDL_Joystick* stick = Attach(SDL_JOYSTICK_TYPE_FLIGHT_STICK, 3, 12, 1);
    ASSERT_NE(stick, nullptr) << SDL_GetError();
    Platform::XInputReading r;
    if (input_->XInputState(0, r)) GTEST_SKIP() << "SDL maps this virtual stick as a controller";
    uint32_t caps = 0;
    ASSERT_TRUE(input_->JoystickCaps(0, caps));
    EXPECT_EQ(caps, Platform::kJoystickHasZ | Platform::kJoystickHasPov);
    SDL_JoystickSetVirtualAxis(stick, 0, -32768);
    SDL_JoystickSetVirtualAxis(stick, 1, 32767);
    SDL_JoystickSetVirtualButton(stick, 11, 1);
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_RIGHTDOWN);
    Platform::JoystickReading j;
    ASSERT_TRUE(input_->JoystickState(0, j));
    EXPECT_EQ(j.x, 0u);
    EXPECT_EQ(j.y, 65535u);
    EXPECT_EQ(j.z, 32768u);
    EXPECT_EQ(j.buttons, 1u << 11);
    EXPECT_EQ(j.pov, 13500u);
}

// The keys of a Japanese keyboard as Windows' Japanese layout numbers them, and the key codes
// the layer's key table gives those numbers.
TEST(SdlVirtualKeys, JapaneseKeysTakeTheWindowsNumbersTheKeyTableKnows) {
    const struct {
        SDL_Scancode scancode;
        int virtualKey;
        int keyCode;
    } cases[] = {
        {SDL_SCANCODE_INTERNATIONAL1, 0xE2, 0x2B},  // the backslash-underscore key
        {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, 0x2B},
        {SDL_SCANCODE_INTERNATIONAL3, 0xDC, 0x7D},  // yen
        {SDL_SCANCODE_INTERNATIONAL4, 0x1C, 0x79},  // convert
        {SDL_SCANCODE_INTERNATIONAL5, 0x1D, 0x7B},  // non-convert
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(SDL_GetScancodeName(c.scancode));
        const int virtualKey = Platform::Native::SdlVirtualKeyOf(c.scancode);
        EXPECT_EQ(virtualKey, c.virtualKey);
        EXPECT_EQ(MxLib::VirtualKeyToScanCode(virtualKey), c.keyCode);
    }
}

}  // namespace
#endif

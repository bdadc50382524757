// DirectInput 8 of the system's input service, on a real window: the object, the keyboard
// and mouse devices and their state reads, and the list of game controllers (a machine
// without any lists none). Systems without DirectInput answer that they have none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "platform/com.h"
#include "platform/services.h"
#include "support/window_probe.h"

namespace {

TEST(DirectInputGui, KeyboardAndMouseOpenAndReadOnTheWindow) {
    Platform::InputService* input = Platform::NativeInput();
    ASSERT_NE(input, nullptr);
#ifndef _WIN32
    EXPECT_EQ(input->DirectInputCreate(), Platform::DirectInputCreation::Refused);
    EXPECT_EQ(input->DirectInputGameControllerCount(), -1);
#else
    TestSupport::WindowProbe probe;
    if (!probe.Connected()) {
        if (std::getenv("TARQ_REQUIRE_DISPLAY")) FAIL() << "no display although the test run requires one";
        GTEST_SKIP() << "no display";
    }
    Platform::WindowService* window = Platform::NativeServices().window;
    Platform::WindowDesc desc;
    desc.title = "Tarq DirectInput";
    desc.clientWidth = 160;
    desc.clientHeight = 120;
    ASSERT_TRUE(window->Open(desc));
    const uintptr_t handle = window->NativeHandle();
    ASSERT_NE(handle, 0u);

    // The object comes from COM, made and initialised on a thread in an apartment.
    Platform::ComService& com = *Platform::NativeServices().com;
    const bool entered = com.ApartmentEnter() >= 0;
    ASSERT_EQ(input->DirectInputCreate(), Platform::DirectInputCreation::Ready);
    EXPECT_GE(input->DirectInputGameControllerCount(), 0);
    ASSERT_TRUE(input->DirectInputKeyboardOpen(handle, nullptr));
    ASSERT_TRUE(input->DirectInputMouseOpen(handle));
    uint8_t keys[256];
    for (int i = 0; i < 3; ++i) {
        std::fill(std::begin(keys), std::end(keys), uint8_t(0x55));
        ASSERT_TRUE(input->DirectInputKeyboardState(keys)) << i;
        for (uint8_t k : keys) ASSERT_TRUE(k == 0 || k == 0x80) << "each key is up or down";
        Platform::DirectInputMouseReading mouse;
        ASSERT_TRUE(input->DirectInputMouseState(mouse)) << i;
        input->DirectInputReacquire();
    }
    // The keyboard's notification: a read takes it, a key from the system brings it back.
    ASSERT_TRUE(input->DirectInputKeyboardState(keys));
    EXPECT_FALSE(input->DirectInputKeyboardSignalled());
    ASSERT_TRUE(probe.SendSystemKey(0x7F, true));  // F16, which nothing here takes
    ASSERT_TRUE(probe.SendSystemKey(0x7F, false));
    EXPECT_TRUE(input->DirectInputKeyboardSignalled());
    ASSERT_TRUE(input->DirectInputKeyboardState(keys));
    EXPECT_FALSE(input->DirectInputKeyboardSignalled());
    EXPECT_FALSE(input->DirectInputPadSignalled(0)) << "no controller opened";

    // Game controllers: every listed one opens and reads with its axes in range, or is
    // refused; handles that were never given read nothing.
    std::vector<Platform::DirectInputPadInfo> pads;
    const int listed = input->DirectInputPadsList(pads);
    ASSERT_EQ(listed, int(pads.size()));
    EXPECT_EQ(input->DirectInputPadOpen(listed, handle, 3499, nullptr), -1) << "past the list";
    EXPECT_EQ(input->DirectInputPadOpen(-1, handle, 3499, nullptr), -1);
    Platform::DirectInputPadReading reading;
    EXPECT_FALSE(input->DirectInputPadState(0, reading)) << "nothing opened yet";
    EXPECT_FALSE(input->DirectInputPadMotor(0, 0, 10000, true));
    EXPECT_FALSE(input->DirectInputPadIsXInputDevice(0)) << "no device has product and vendor id 0";
    for (int i = 0; i < listed; ++i) {
        const int pad = input->DirectInputPadOpen(i, handle, 3499, nullptr);
        if (pad < 0) continue;
        input->DirectInputPadReacquire(pad, handle, true);
        if (!input->DirectInputPadState(pad, reading)) continue;
        for (int32_t axis : {reading.x, reading.y, reading.z, reading.rx, reading.ry, reading.rz}) {
            EXPECT_GE(axis, -1000) << i;
            EXPECT_LE(axis, 1000) << i;
        }
    }
    input->DirectInputPadsRelease();
    EXPECT_FALSE(input->DirectInputPadState(0, reading)) << "released controllers read nothing";
    input->DirectInputRelease();
    EXPECT_FALSE(input->DirectInputKeyboardState(keys)) << "released devices read nothing";
    input->DirectInputRelease();  // twice is harmless
    window->Close();
    if (entered) com.ApartmentLeave();
#endif
}

}  // namespace

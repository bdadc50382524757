#pragma once
// DirectInput as a test scripts it; everything else is the headless devices'.
#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/input.h"
#include "support/largest_allocation.h"

namespace TestSupport {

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

    Platform::DirectInputCreation DirectInputCreate() override { return calls.push_back("create"), create; }
    bool DirectInputMouseOpen(uintptr_t) override { return calls.push_back("mouse"), mouse; }
    bool DirectInputKeyboardOpen(uintptr_t, const Platform::DirectInputOpenSteps* steps) override {
        if (!keyboard && steps && steps->log)
            steps->log(steps->user, u"キーボードイベントのセットアップが失敗しました\n");
        return calls.push_back("keyboard"), keyboard;
    }
    // A read takes the device's news, as reading a device resets its notification event.
    bool DirectInputKeyboardState(uint8_t out[256]) override {
        if (!keyboard) return false;
        std::memcpy(out, keys, 256);
        keyboardNews = false;
        return true;
    }
    bool DirectInputKeyboardSignalled() override { return ++keyboardAsked, keyboardNews; }
    bool DirectInputMouseState(Platform::DirectInputMouseReading& out) override {
        out = mouseReading;
        mouseReading.z = 0;  // movement is reported once
        return mouse;
    }
    void DirectInputReacquire() override { calls.push_back("reacquire"); }
    void DirectInputRelease() override { calls.push_back("release"); }

    // Game controllers: the attached ones in order; opened ones by handle.
    int DirectInputPadsList(std::vector<Platform::DirectInputPadInfo>& out) override {
        out = attached;
        LayerWatchStart();
        return int(out.size());
    }
    bool DirectInputPadIsXInputDevice(uint32_t product) override { return product == xinputProduct; }
    // The device's names are read once it is made; the caller may then give it up.
    int DirectInputPadOpen(int listed, uintptr_t, int32_t deadZone,
                           const Platform::DirectInputOpenSteps* steps) override {
        LayerWatchStop();
        calls.push_back("pad open " + std::to_string(listed) + " " + std::to_string(deadZone));
        if (steps && steps->log) steps->log(steps->user, u"DirectInputDevice8 の作成... 成功\n");
        bool accepted = true;
        if (steps && steps->accept) {
            LayerWatchStart();
            accepted = steps->accept(steps->user, attached[size_t(listed)]);
            LayerWatchStop();
        }
        int handle = -1;
        if (!accepted) {
            calls.push_back("pad given up " + std::to_string(listed));
        } else if (listed != refuse) {
            readings.emplace_back();
            handle = int(readings.size() - 1);
        }
        LayerWatchStart();
        return handle;
    }
    // A lost pad fails every read; padReadFailures fails the next reads only.
    bool DirectInputPadState(int handle, Platform::DirectInputPadReading& out) override {
        padSteps->push_back("read " + std::to_string(handle));
        if (handle < 0 || size_t(handle) >= readings.size() || padLost) return false;
        if (padReadFailures > 0) return --padReadFailures, false;
        out = readings[size_t(handle)];
        if (padNews == handle) padNews = -1;
        return true;
    }
    // The answers of the next acquisitions in order; yes once they run out.
    bool DirectInputPadAcquire(int handle) override {
        padSteps->push_back("acquire " + std::to_string(handle));
        if (acquireAnswers.empty()) return true;
        const bool answer = acquireAnswers.front();
        acquireAnswers.pop_front();
        return answer;
    }
    bool DirectInputPadCooperativeLevelSet(int handle, uintptr_t, uint32_t level) override {
        padSteps->push_back("level " + std::to_string(handle) + " " + std::to_string(level));
        return levelAnswer;
    }
    bool DirectInputPadSignalled(int handle) override {
        padAsked.push_back(handle);
        return handle == padNews;
    }
    void DirectInputPadReacquire(int handle, uintptr_t, bool active) override {
        calls.push_back("pad reacquire " + std::to_string(handle) + (active ? " active" : " inactive"));
    }
    void DirectInputPadDeadZoneSet(int handle, int32_t deadZone) override {
        calls.push_back("pad dead zone " + std::to_string(handle) + " " + std::to_string(deadZone));
    }
    bool DirectInputPadMotor(int handle, int motor, int32_t magnitude, bool play) override {
        calls.push_back("pad motor " + std::to_string(handle) + " " + std::to_string(motor) + " " +
                        std::to_string(magnitude) + (play ? " play" : " stop"));
        return true;
    }
    void DirectInputPadsRelease() override { calls.push_back("pads release"); }

    // While watchLayer is set, the largest block the layer takes on this thread from a listing
    // of the pads to the next call here, and while it answers an opening, is kept in
    // layerLargest: the fake's own blocks are not counted. Stopped by the test.
    void LayerWatchStart() {
        if (watchLayer && !layerWatch_) layerWatch_.emplace();
    }
    void LayerWatchStop() {
        if (!layerWatch_) return;
        layerLargest = std::max(layerLargest, layerWatch_->Largest());
        layerWatch_.reset();
    }

    Platform::DirectInputCreation create = Platform::DirectInputCreation::Ready;
    bool mouse = true, keyboard = true;
    std::vector<Platform::DirectInputPadInfo> attached;
    uint32_t xinputProduct = 0;
    int refuse = -1;
    bool padLost = false;
    int padReadFailures = 0;
    std::deque<bool> acquireAnswers;
    bool levelAnswer = true;
    std::vector<Platform::DirectInputPadReading> readings;
    uint8_t keys[256] = {};
    bool keyboardNews = false;  // the keyboard's notification is signalled
    int keyboardAsked = 0;
    int padNews = -1;  // the pad whose notification is signalled
    std::vector<int> padAsked;
    Platform::DirectInputMouseReading mouseReading;
    std::vector<std::string> calls;
    // Reads, acquisitions and cooperative levels of the pads, as "read 0", "acquire 0",
    // "level 0 10"; a test may point it at a list of its own.
    std::vector<std::string> ownPadSteps;
    std::vector<std::string>* padSteps = &ownPadSteps;

    bool watchLayer = false;
    size_t layerLargest = 0;

private:
    Platform::HeadlessInput& inner_;
    std::optional<LargestAllocationWatch> layerWatch_;
};

}  // namespace TestSupport

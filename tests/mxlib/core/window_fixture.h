#pragma once
// Starts the layer over the headless platform in a folder of its own, with the window
// part's hooks recording what they are asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/code_page.h"
#include "mxlib/input/char_buffer.h"
#include "platform/headless.h"
#include "support/layer_folder.h"

namespace WindowTest {

// What the hooks were asked, in order, as short words ("pause", "resume", "present" ...).
inline std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}

inline Platform::WindowEvent Event(Platform::WindowEvent::Type type) {
    Platform::WindowEvent event;
    event.type = type;
    return event;
}

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.Enter(std::string("window_test_")));
        MxLib::WindowPartHooksGet() = {};
        Calls().clear();
        // Media and input hooks only record; the others are set by the tests that need them.
        MxLib::WINDOW_PART_HOOKS& hooks = MxLib::WindowPartHooksGet();
        hooks.SoundsPause = [] { Calls().push_back("pause"); };
        hooks.SoundsResume = [] { Calls().push_back("resume"); };
        hooks.InputDevicesReacquire = [] { Calls().push_back("reacquire"); };
    }
    void TearDown() override {
        folder_.Leave();
        MxLib::WindowPartHooksGet() = {};
    }
    std::string ReadLog() const { return folder_.ReadLog(); }
    bool LogHas(const std::string& text) const { return ReadLog().find(text) != std::string::npos; }
    size_t LogCount(const std::string& text) const {
        const std::string log = ReadLog();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }
    void Post(const Platform::WindowEvent& event) { window().Post(event); }
    void Post(Platform::WindowEvent::Type type) { window().Post(Event(type)); }
    void Script(const char* text) {
        std::vector<Platform::ScriptedEvent> events;
        std::string error;
        ASSERT_TRUE(Platform::ParseEventScript(text, events, error)) << error;
        window().Script(events);
    }
    Platform::HeadlessWindow& window() { return platform_.window; }
    MxLib::WINDOW_STATE& state() { return MxLib::WindowStateGet(); }

    Platform::HeadlessPlatform platform_;
    Platform::HeadlessPlatform::Scope scope_{platform_};
    TestSupport::LayerFolder folder_;
};

}  // namespace WindowTest

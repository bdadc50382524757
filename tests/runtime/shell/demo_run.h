#pragma once
// Runs the demo game through the game main on the headless platform: the demo's data built
// into a folder, input from a replay, a bounded number of frames, each in-game error box
// acknowledged and its text kept. Shared by the end-to-end tests and the demo benchmark.
// The caller installs the headless platform; a session puts the globals back when it ends.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "demo_builder/demo_game.h"
#include "mxlib/core/library.h"
#include "platform/headless.h"
#include "runtime/data/save_manager.h"
#include "runtime/data/tile_set.h"
#include "runtime/map/character_sprite.h"
#include "runtime/map/map_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_main.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_replay.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/loading_screen.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/input/char_buffer.h"
#include "mxlib/input/input_system.h"
#include "mxlib/input/key_input.h"

namespace DemoRun {

// A presented frame: the source rectangle of a present, as XRGB.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};
using FrameObserver = std::function<void(uint64_t number, const Frame& frame)>;

inline Frame FrameOf(const Platform::PresentRequest& request) {
    Frame f;
    const Platform::PixelBuffer& src = request.source;
    const int w = request.srcWidth > 0 ? request.srcWidth : src.width;
    const int h = request.srcHeight > 0 ? request.srcHeight : src.height;
    if (!src.pixels || w <= 0 || h <= 0 || request.srcX < 0 || request.srcY < 0 || request.srcX + w > src.width ||
        request.srcY + h > src.height)
        return f;
    f.width = w;
    f.height = h;
    f.pixels.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint8_t*>(src.pixels) + ptrdiff_t(request.srcY + y) * src.pitch;
        for (int x = 0; x < w; ++x) {
            uint32_t p = 0;
            if (src.format == Platform::PixelFormat::XRGB8888) {
                std::memcpy(&p, row + 4 * (request.srcX + x), 4);
                p &= 0xFFFFFFu;
            } else {
                uint16_t q;
                std::memcpy(&q, row + 2 * (request.srcX + x), 2);
                const uint32_t r = (q >> 11) & 31, g = (q >> 5) & 63, b = q & 31;
                p = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
            }
            f.pixels[size_t(y) * size_t(w) + size_t(x)] = p;
        }
    }
    return f;
}

// Frames of held actions, in replay order; `typed` is typed just before them ("\r" the
// Enter key).
struct Hold {
    int32_t frames;
    uint8_t mask;  // bit 0 up, 1 down, 2 left, 3 right, 4 decide, 5 cancel, 6 sub
    std::u16string typed = {};
};
inline constexpr uint8_t kUp = 1, kDown = 2, kLeft = 4, kRight = 8, kDecide = 16, kCancel = 32;

// The hold in force at present `n` when the holds start at present `firstPresent` (null after
// the last); `start` receives the present it began at.
inline const Hold* HoldAt(const std::vector<Hold>& holds, uint64_t firstPresent, uint64_t n, uint64_t& start) {
    start = firstPresent;
    for (const Hold& h : holds) {
        if (n >= start && n < start + uint64_t(h.frames)) return &h;
        start += uint64_t(h.frames);
    }
    return nullptr;
}

// A replay of the holds, seeded as a fresh recording is.
inline Game_InputReplay ReplayOf(const std::vector<Hold>& holds) {
    Game_InputReplay replay;
    for (const Hold& h : holds) {
        for (const char16_t unit : h.typed) replay.RecordTyped(unit);
        for (int32_t i = 0; i < h.frames; ++i) replay.RecordFrame(h.mask);
    }
    replay.FlushRun();
    return replay;
}

// The layer as at process start (the benchmark has no GoogleTest for the tests' helper).
inline void ResetLayerState() {
    MxLib::LogStateReset();
    MxLib::WindowStateReset();
    MxLib::LibSystemStateGet() = MxLib::LIB_SYSTEM_STATE{};
    MxLib::CharBufferReset();
    MxLib::InputSystemReset();
    MxLib::KeyInputReset();
    MxLib::GraphicsTerminate();
    MxLib::GraphicsStateGet() = MxLib::GRAPHICS_STATE{};
    MxLib::DrawSettingsGet() = MxLib::DRAW_SETTINGS{};
    MxLib::GraphicsPlatformReset();
}

class Session {
public:
    // `gameFolder` holds (or receives) the game's "Data/" folder; the demo's source is
    // `sourceFolder`.
    Session(const std::string& gameFolder, const std::string& sourceFolder) : folder_(gameFolder) {
        built_ = DemoGame::BuildDemoData(sourceFolder, gameFolder + "/Data", buildError_);
        ResetLayerState();
        ExeFolder = gameFolder + "/";
        GameMainStepHook = [this](const char* step) {
            // The layer has started: a headless run has nobody to press a key, so each box
            // is acknowledged here and its text kept.
            if (std::string(step) == "preload") {
                ErrorBoxHooks& hooks = ErrorBoxHooksInstalled();
                hooks.pumpMessages = [] { return false; };
                hooks.pollInput = [this] {
                    errors.push_back(LastErrorText);
                    ErrorBoxInput input;
                    input.decidePressed = true;
                    return input;
                };
            }
        };
    }
    ~Session() {
        if (Platform::HeadlessDisplay* display = Display()) display->ObservePresents(nullptr);
        GameMainStepHook = nullptr;
        CharSpriteHooks() = MapView_CharSpriteHooks();
        GameMainFrameLimit = 0;
        ErrorBoxHooksInstalled() = ErrorBoxHooks();
        ErrorBoxGameStarted = false;
        ExeFolder.clear();
        DataFolder = "Data/";
        TestPlayFlag = 0;
        TileSize = 32;
        ScreenScale = 1;
        ScreenWidth = 640;
        ScreenHeight = 480;
        FrameStep = 1;
        ReplayPlaying = ReplayFinished = false;
        InputReplay = Game_InputReplay();
        Runtime = Game_Runtime();
        // The demo's map and tile sets, which a map view built later would draw from.
        MapState = Game_MapState();
        LoadedTileSets = Game_TileSetList();
        ReplaceSaveManager();
        ResetInputState();
        ForgetInputPollMemoryForTesting();
        DrawLoadingScreen(kLoadingScreenReset);
        MxLib::LibraryStop();
        ResetLayerState();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool Built() const { return built_; }
    const std::string& BuildError() const { return buildError_; }

    // Runs the game main for `frames` frames with `replay` as its input (it must last that
    // long); `observe` sees each presented frame, with its pixels unless `pixels` is false.
    int Run(uint64_t frames, const Game_InputReplay& replay, const FrameObserver& observe = nullptr,
            bool pixels = true) {
        Prepare(observe, pixels);
        InputReplay = replay;
        InputReplay.playPosition = 0;
        InputReplay.playedFrames = 0;
        ReplayPlaying = true;
        ReplayFinished = false;
        GameMainFrameLimit = frames;
        return RunGame("");
    }

    // Runs the game main for `frames` frames with the holds pressed on the keyboard and
    // their texts typed into the window, as a player would (what is recorded and saved is
    // the live game's), from present `firstPresent` on; `observe` sees each presented frame.
    int RunLive(uint64_t frames, const std::vector<Hold>& holds, uint64_t firstPresent, const FrameObserver& observe) {
        static constexpr std::pair<uint8_t, int> kKeys[] = {
            {kUp, 0x26}, {kDown, 0x28}, {kLeft, 0x25}, {kRight, 0x27}, {kDecide, 'Z'}, {kCancel, 'X'}};
        Prepare(
            [&](uint64_t n, const Frame& frame) {
                // Keys set at a present are read by that frame's input poll, which follows it.
                uint64_t start = 0;
                const Hold* now = HoldAt(holds, firstPresent, n, start);
                for (const auto& [bit, key] : kKeys) Keyboard().SetKey(key, now && (now->mask & bit));
                if (now && n == start) Type(now->typed);
                if (observe) observe(n, frame);
            },
            true);
        ReplayPlaying = ReplayFinished = false;
        GameMainFrameLimit = frames;
        const int result = RunGame("");
        Keyboard().ReleaseAll();
        return result;
    }

    // Runs the game main for `frames` frames reading whatever input service is installed, no
    // replay and no scripted keys; `observe` sees each presented frame, without its pixels.
    int RunInstalledInput(uint64_t frames, const FrameObserver& observe) {
        Prepare(observe, false);
        ReplayPlaying = ReplayFinished = false;
        GameMainFrameLimit = frames;
        return RunGame("");
    }

    // Types text into the game's window as the system's character messages would.
    static void Type(const std::u16string& text) {
        for (const char16_t unit : text) {
            Platform::WindowEvent typed;
            typed.type = Platform::WindowEvent::Type::Char;
            typed.ch = unit;
            Window()->Post(typed);
        }
    }

    std::vector<std::string> errors;

private:
    void Prepare(const FrameObserver& observe, bool pixels) {
        // Waits move the fake clock instead of waiting and spins see it pass a millisecond a
        // read: paced as at full speed, every frame drawn, nothing slept.
        static_cast<Platform::HeadlessClock&>(Platform::Clock()).SetStepPerReadUs(1000);
        if (Platform::HeadlessDisplay* display = Display()) {
            display->KeepPresents(0);
            if (observe)
                display->ObservePresents([observe, pixels](uint64_t n, const Platform::PresentRequest& request) {
                    observe(n, pixels ? FrameOf(request) : Frame());
                });
        }
        if (Platform::HeadlessWindow* window = Window()) {
            // A window that never became active is never presented to.
            std::vector<Platform::ScriptedEvent> events;
            std::string error;
            if (Platform::ParseEventScript("at 0 activate\n", events, error)) window->Script(events);
        }
    }
    static Platform::HeadlessInput& Keyboard() {
        return *static_cast<Platform::HeadlessInput*>(Platform::Installed().input);
    }
    static Platform::HeadlessWindow* Window() {
        return dynamic_cast<Platform::HeadlessWindow*>(&Platform::Window());
    }
    static Platform::HeadlessDisplay* Display() {
        return dynamic_cast<Platform::HeadlessDisplay*>(&Platform::Displays());
    }

    std::string folder_;
    bool built_ = false;
    std::string buildError_;
};

}  // namespace DemoRun

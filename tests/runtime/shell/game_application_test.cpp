// The application's frame in a headless run of a tiny game: the windows drawn over the map,
// the order of each frame's update and drawing, a replaced state and a place move.
#include "runtime/shell/game_application.h"
#include "runtime/shell/game_run_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/input/key_input.h"
#include "platform/headless.h"
#include "platform/headless_display.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/data_test_folder.h"
#include "runtime/events/event_commands_flow.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/character_sprite.h"
#include "runtime/map/game_event.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/graphic_test_support.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_main.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_replay.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/loading_screen.h"
#include "support/database_writer.h"
#include "support/layer_folder.h"
#include "support/map_writer.h"
#include "support/tiny_game.h"

namespace {

// What a test adds to the tiny game: the map's events, the text colours (system database
// type 12, 0xRRGGBB each) and the window images (type 10: file name and frame count for the
// key-wait cursor, the choice frame and the choice cursor).
struct TinyGameExtras {
    std::vector<TestSupport::EventRecipe> events;
    std::vector<uint32_t> textColors;
    std::vector<std::pair<std::string, int32_t>> windowImages;
    bool secondMap = false;  // map 1, another entry for the same map file
};

// The game main runs the tiny game for a bounded number of frames.
class AppRunTest : public GameRunFixture {
protected:
    // The tiny game with what a test adds to it: its system database and map written again.
    void WriteGameWith(const TinyGameExtras& extras) {
        WriteGame();
        using namespace TestSupport;
        DbTypeInfoRecipe info;
        info.name = "t";
        info.fieldNames = {"f"};
        info.dataNames = {"a", "b", "c", "d"};
        DatabaseRecipe sys;
        sys.types.assign(13, DbTypeOfKinds({1}));
        for (DbTypeRecipe& type : sys.types) type.data = {{{0}, {}}, {{0}, {}}, {{0}, {}}, {{0}, {}}};
        sys.infos.assign(13, info);
        sys.types[0] = DbTypeOfKinds(std::vector<int>(8, 2));
        sys.types[0].data = {{{}, {"MapData/field.mps", "", "", "", "", "", "", ""}}};
        if (extras.secondMap) sys.types[0].data.push_back(sys.types[0].data[0]);
        sys.types[7] = DbTypeOfKinds({1, 1, 1});
        sys.types[7].data = {{{0, 1, 1}, {}}};
        sys.types[10] = DbTypeOfKinds({2, 1});
        for (const auto& [file, frames] : extras.windowImages) sys.types[10].data.push_back({{frames}, {file}});
        // The three entries a game has; those the test leaves out show no image.
        if (sys.types[10].data.size() < 3) sys.types[10].data.resize(3, {{1}, {""}});
        sys.infos[10].dataNames.assign(sys.types[10].data.size(), "w");
        sys.types[12] = DbTypeOfKinds({1, 1, 1});
        sys.infos[12].dataNames.assign(extras.textColors.size(), "c");
        for (const uint32_t c : extras.textColors)
            sys.types[12].data.push_back({{int32_t(c >> 16 & 0xFF), int32_t(c >> 8 & 0xFF), int32_t(c & 0xFF)}, {}});
        const DatabaseFiles files = BuildDatabase(sys);
        MapRecipe map;
        map.name = "field";
        map.events = extras.events;
        const DataBytes mapBytes = BuildMap(map);
        ASSERT_TRUE(WriteWholeFile("Data/BasicData/SysDataBase.dat", files.dat.data(), files.dat.size()));
        ASSERT_TRUE(WriteWholeFile("Data/BasicData/SysDataBase.project", files.project.data(), files.project.size()));
        ASSERT_TRUE(WriteWholeFile("Data/MapData/field.mps", mapBytes.data(), mapBytes.size()));
    }
};

// Pixels of the drawn screen inside a rectangle that `pick` accepts (0xRRGGBB).
template <typename Pick>
int AppTestCountPixels(int left, int top, int right, int bottom, Pick pick) {
    const MxLib::MEMIMG& m = MxLib::GraphicsStateGet().mainScreen;
    int count = 0;
    for (int y = std::max(0, top); y < std::min(bottom, m.height); ++y)
        for (int x = std::max(0, left); x < std::min(right, m.width); ++x) {
            uint32_t v = 0;
            std::memcpy(&v, m.pixels + y * m.store->pitch + x * 4, 4);
            count += pick(v & 0xFFFFFF) ? 1 : 0;
        }
    return count;
}

// Lit pixels of the drawn screen inside a rectangle.
int AppTestLitPixels(int left, int top, int right, int bottom) {
    return AppTestCountPixels(left, top, right, bottom, [](uint32_t v) { return v != 0; });
}

// An event that starts by itself while its self variable 0 is 0 and shows one message.
TestSupport::EventRecipe AppTestMessageEvent(const std::string& text) {
    TestSupport::EventRecipe event;
    event.id = 0;
    event.name = "talker";
    TestSupport::PageRecipe& page = event.pages[0];
    page.startKind = 1;
    page.slotFlags[0] = 0x21;  // self variable 0 == 0
    page.variables[0] = 1100000;
    page.values[0] = 0;
    TestSupport::CommandRecipe message;
    message.ints = {101};
    message.strings = {text};
    page.commands = {message, TestSupport::CommandRecipe{}};
    return event;
}

struct AppTestFrame {
    bool open = false;
    int messageLit = 0;  // lit pixels where the message stands: x from 8, y from 152
    int otherLit = 0;    // lit pixels above it
    int presentedLit = 0;  // lit pixels of the frame the window showed at this frame's start
    bool waiting = false;  // the key-wait cursor is due
    int cursorLit = 0;     // green or blue pixels: the key-wait cursor's two frames
};

// A message shows its text over the map where the message window stands (the tiny game has
// no tile images and no character graphics, so nothing else is lit), and is gone from the
// frame after it closes. Without the text-colour table of the system database the text is
// drawn in black, so the game sets one. The key-wait cursor, loaded by the (re)start, shows
// once the text has been typed.
TEST_F(AppRunTest, AMessageIsDrawnOverTheMapAndGoneAfterItCloses) {
    TinyGameExtras extras;
    extras.events = {AppTestMessageEvent("Hello")};
    extras.textColors = {0xFFFFFF, 0xFF0000};
    extras.windowImages = {{"cursor.png", 2}};
    WriteGameWith(extras);
    // The start places the message window half a tile in and nine and a half tiles down: a
    // 320 x 240 game of 16-pixel tiles (twenty by fifteen) has it at (8, 152), on screen.
    TestSupport::GameDatRecipe game = TestSupport::BasicGameDat("Tiny", 320, 240);
    game.bytes[0] = 16;
    const TestSupport::DataBytes gameDat = TestSupport::BuildGameDat(game);
    ASSERT_TRUE(TestSupport::WriteWholeFile("Data/BasicData/Game.dat", gameDat.data(), gameDat.size()));
    // Two 8 x 8 frames: green, then blue.
    GraphicTestSupport::WritePng("Data/cursor.png", 8, 16, [](int, int y) { return y < 8 ? 0xFF00FF00u : 0xFF0000FFu; });
    GameMainFrameLimit = 40;
    std::vector<AppTestFrame> frames;
    int closedAt = -1;
    GameMainFrameHook = [&](Game_Application& app) {
        AppTestFrame f;
        f.open = app.messageWindow.open != 0;
        f.messageLit = AppTestLitPixels(8, 152, 320, 240);
        f.otherLit = AppTestLitPixels(0, 0, 320, 152);
        f.waiting = app.messageWindow.waitingMark != 0;
        f.cursorLit = AppTestCountPixels(0, 0, 320, 240, [](uint32_t c) {
            const uint32_t r = c >> 16, g = c >> 8 & 0xFF, b = c & 0xFF;
            return r < 50 && ((g > 200 && b < 50) || (b > 200 && g < 50));
        });
        const auto& shown = static_cast<Platform::HeadlessDisplay&>(Platform::Displays()).Presents();
        if (!shown.empty())
            for (const uint32_t p : shown.back().pixels) f.presentedLit += (p & 0xFFFFFF) != 0;
        frames.push_back(f);
        // Once the text has shown a while, the event's page ends and the window is closed
        // as the close command would.
        if (closedAt < 0 && f.open && f.messageLit > 0 && frames.size() >= 20) {
            closedAt = int(frames.size());
            VariableStore.WriteIntVariable(1000000, 1, nullptr);
            MapState.pageRefreshRequested = true;
            Runtime.messageCloseFlag = 1;
        }
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    std::string trace;
    for (const AppTestFrame& f : frames)
        trace += std::to_string(f.open) + ":" + std::to_string(f.messageLit) + "/" + std::to_string(f.presentedLit) + " ";
    ASSERT_EQ(closedAt, 20) << "the message shows lit pixels well before frame 20: " << trace << Errors();
    const AppTestFrame& shown = frames[size_t(closedAt) - 1];
    EXPECT_GT(shown.messageLit, 100) << trace;
    EXPECT_EQ(shown.otherLit, 0) << trace;
    EXPECT_EQ(frames[size_t(closedAt)].presentedLit, shown.messageLit) << "the window shows the drawn frame";
    for (size_t i = size_t(closedAt); i < frames.size(); ++i) {
        EXPECT_FALSE(frames[i].open) << i << ": " << trace;
        EXPECT_EQ(frames[i].messageLit, 0) << i << ": " << trace;
    }
    EXPECT_EQ(frames.back().presentedLit, 0) << trace;
    // The cursor shows exactly while the window waits; it stands centred on sys 5, the
    // screen's centre here (ten tiles would be its right edge), so all of it is seen.
    int cursorFrames = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].cursorLit > 0, frames[i].waiting && frames[i].open) << i << ": " << trace;
        if (frames[i].cursorLit > 0) {
            EXPECT_EQ(frames[i].cursorLit, 8 * 8) << i;
        }
        cursorFrames += frames[i].cursorLit > 0;
    }
    EXPECT_GT(cursorFrames, 0) << trace;
}

using AppSteps = std::vector<std::string>;

const AppSteps kAppUpdate = {"map state",      "player movement", "map scroll", "download", "main runner",
                             "common events",  "player input",    "choice window", "message window",
                             "pictures",       "sound",           "run state",  "screen effects",
                             "save writes"};
const AppSteps kAppUpdateOlderData = {"map state",     "main runner", "common events", "player",
                                      "choice window", "message window", "pictures",   "sound",
                                      "run state",     "screen effects", "map scroll", "download", "save writes"};
const AppSteps kAppUpdateStoppedBySave = {"map state", "player movement", "map scroll", "download", "main runner",
                                          "common events"};
// A drawn frame; `picture` is what stands between the darkening and the additive tone.
AppSteps AppDrawnScene(const char* picture) {
    return {"filter 0",       "clear",         "tone",       picture, "tone",       "filter 1",
            "snapshot",       "pictures 0",    "message window",      "choice window", "pictures 1",
            "flash",          "transition",    "text input",          "filter 2"};
}

AppSteps AppJoin(std::initializer_list<AppSteps> parts) {
    AppSteps all;
    for (const AppSteps& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The order of one frame's update and drawing, by the state the frame starts in. The
// state is set after frame 9 and taken back after frame 10, whose steps are recorded.
TEST_F(AppRunTest, TheFrameUpdatesAndDrawsInItsFixedOrder) {
    struct Case {
        const char* name;
        std::function<void()> set;
        std::function<void()> undo;
        AppSteps expected;
    };
    const AppSteps scene = AppDrawnScene("map view");
    const AppSteps frozen = AppDrawnScene("frozen screen");
    const Case cases[] = {
        {"normal frame", [] {}, [] {}, AppJoin({kAppUpdate, scene})},
        {"frozen screen", [] { SystemState.mapVisible = 0; }, [] { SystemState.mapVisible = 1; },
         AppJoin({kAppUpdate, frozen})},
        {"place move under way", [] { Runtime.placeMoveUnderWay = 1; }, [] { Runtime.placeMoveUnderWay = 0; },
         AppJoin({kAppUpdate, {"filter 0", "clear", "transition", "filter 2"}})},
        {"drawing held", [] { Runtime.drawingHeld = 1; }, [] { Runtime.drawingHeld = 0; }, kAppUpdate},
        {"data of version 230", [] { BasicInfo.wordSettings[15] = 230; }, [] { BasicInfo.wordSettings[15] = 300; },
         AppJoin({kAppUpdateOlderData, scene})},
        {"save loaded this frame", [] { SaveLoadedFlag = true; }, [] { SaveLoadedFlag = false; },
         kAppUpdateStoppedBySave},
        {"state replaced", [] { Runtime.stateReplaced = 1; }, [] {}, AppJoin({{"restore"}, kAppUpdate, scene})},
        {"debug text changed", [] { DebugTextChanged = 1; }, [] {}, AppJoin({kAppUpdate, scene, {"debug window"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteGame();
        GameMainFrameLimit = 12;
        AppSteps steps;
        int frame = 0;
        bool recording = false;
        FrameStepHook = [&](const char* step) {
            if (recording) steps.push_back(step);
        };
        GameMainFrameHook = [&](Game_Application&) {
            ++frame;
            if (frame == 9) {
                c.set();
                recording = true;
            } else if (frame == 10) {
                recording = false;
                c.undo();
            }
        };
        EXPECT_EQ(RunGame(""), 0) << Errors();
        FrameStepHook = nullptr;
        std::string seen;
        for (const std::string& s : steps) seen += s + ", ";
        EXPECT_EQ(steps, c.expected) << seen;
    }
}

// A state replaced while a message is open (a save loaded from an event): the next frame
// closes the windows and lets the waiting runner go, ends a text entry, sets the main runner
// up afresh and clears both flags; the page that no longer holds shows nothing more.
TEST_F(AppRunTest, AReplacedStateClosesTheWindowsAndStartsTheRunnersAfresh) {
    TinyGameExtras extras;
    extras.events = {AppTestMessageEvent("Hello")};
    extras.textColors = {0xFFFFFF};
    WriteGameWith(extras);
    GameMainFrameLimit = 16;
    int frame = 0;
    bool openBefore = false, waitingBefore = false;
    bool openAfter = true, waitingAfter = true, flagsAfter = true;
    int32_t textInputAfter = -5, entryAfter = -5;
    GameMainFrameHook = [&](Game_Application& app) {
        ++frame;
        if (frame == 10) {
            openBefore = app.messageWindow.open != 0;
            waitingBefore = SystemState.mainRunner.messageWait;
            VariableStore.WriteIntVariable(1000000, 1, nullptr);
            MapState.pageRefreshRequested = true;
            Runtime.stateReplaced = 1;
            SaveLoadedFlag = true;
            Runtime.textInputState = 2;
            SystemState.textEntryResult = 1;
        } else if (frame == 11) {
            openAfter = app.messageWindow.open != 0;
            waitingAfter = SystemState.mainRunner.messageWait;
            flagsAfter = Runtime.stateReplaced || SaveLoadedFlag || MapRestoringUpdate;
            textInputAfter = Runtime.textInputState;
            entryAfter = SystemState.textEntryResult;
        }
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_TRUE(openBefore);
    EXPECT_TRUE(waitingBefore);
    EXPECT_FALSE(openAfter);
    EXPECT_FALSE(waitingAfter);
    EXPECT_FALSE(flagsAfter);
    EXPECT_EQ(textInputAfter, 0);
    EXPECT_EQ(entryAfter, -1);
}

// A place move within the map: the player stands at the new place and the followers gather
// there, though the map is not set up anew.
TEST_F(AppRunTest, APlaceMoveWithinTheMapGathersTheFollowers) {
    WriteGame();
    GameMainFrameLimit = 8;
    int frame = 0;
    bool moved = false;
    GameMainFrameHook = [&](Game_Application&) {
        ++frame;
        if (frame == 4) {
            Player.followers[0].gridX = 0;
            Runtime.pendingPlaceMove = 1;
            Runtime.pendingMap = MapState.mapNumber;
            Runtime.pendingX = 4;
            Runtime.pendingY = 2;
        } else if (frame == 5) {
            moved = Player.gridX == 4 && Player.gridY == 2 && Player.followers[0].gridX == 4 &&
                    Player.followers[0].gridY == 2 && Runtime.pendingPlaceMove == 0;
        }
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_TRUE(moved);
}

// A move to another map keeps the parallel common events' runners where they are: they are
// built with the first map only (and again after a load).
TEST_F(AppRunTest, AMoveToAnotherMapKeepsTheCommonEventRunners) {
    TinyGameExtras extras;
    extras.secondMap = true;
    WriteGameWith(extras);
    GameMainFrameLimit = 8;
    int frame = 0;
    int32_t mapAfter = -1;
    bool kept = false;
    GameMainFrameHook = [&](Game_Application& app) {
        ++frame;
        if (frame == 4) {
            app.commonEventRunners.emplace_back(7);  // a marker the list does not build
            Runtime.pendingPlaceMove = 1;
            Runtime.pendingMap = 1;
            Runtime.pendingX = 2;
            Runtime.pendingY = 2;
        } else if (frame == 5) {
            mapAfter = MapState.mapNumber;
            for (const Game_CommonEventRunner& runner : app.commonEventRunners)
                kept = kept || runner.commonEventIndex == 7;
        }
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(mapAfter, 1);
    EXPECT_TRUE(kept);
}

// A move to another map leaves the fog fixed to the screen again (its parallax divisor back
// to 0), as the new map's view is built; a place move within the map keeps the divisor.
TEST_F(AppRunTest, AMoveToAnotherMapSetsTheFogsDivisorBack) {
    TinyGameExtras extras;
    extras.secondMap = true;
    WriteGameWith(extras);
    GameMainFrameLimit = 8;
    int frame = 0;
    int32_t withinTheMap = -1, onTheNextMap = -1, mapAfter = -1;
    const auto placeMove = [](int32_t map) {
        Runtime.pendingPlaceMove = 1;
        Runtime.pendingMap = map;
        Runtime.pendingX = 2;
        Runtime.pendingY = 2;
    };
    GameMainFrameHook = [&](Game_Application&) {
        ++frame;
        if (frame == 3) {
            SystemState.fogThird = 4;
            placeMove(MapState.mapNumber);
        } else if (frame == 4) {
            withinTheMap = SystemState.fogThird;
            placeMove(1);
        } else if (frame == 5) {
            onTheNextMap = SystemState.fogThird;
            mapAfter = MapState.mapNumber;
        }
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(withinTheMap, 4);
    EXPECT_EQ(mapAfter, 1);
    EXPECT_EQ(onTheNextMap, 0);
}

// A choice shows its frame (the window image of the system database) and its rows over the
// map while it is open.
TEST_F(AppRunTest, AChoiceIsDrawnWithItsFrameWhileOpen) {
    TinyGameExtras extras;
    TestSupport::EventRecipe event = AppTestMessageEvent("");
    TestSupport::CommandRecipe choice;
    choice.ints = {102, 0};
    choice.strings = {"Yes", "No"};
    event.pages[0].commands = {choice, TestSupport::CommandRecipe{}};
    extras.events = {event};
    extras.textColors = {0xFFFFFF};
    extras.windowImages = {{"", 1}, {"frame.png", 1}, {"", 1}};
    WriteGameWith(extras);
    GraphicTestSupport::WritePng("Data/frame.png", 24, 24, [](int, int) { return 0xFF00FF00u; });
    GameMainFrameLimit = 30;
    int openFrames = 0, drawnOpenFrames = 0, drawnClosedFrames = 0;
    GameMainFrameHook = [&](Game_Application& app) {
        const int green = AppTestCountPixels(0, 0, 320, 240, [](uint32_t c) {
            return (c >> 8 & 0xFF) > 20 && (c >> 16) == 0 && (c & 0xFF) == 0;
        });
        if (app.choiceWindow.open) {
            ++openFrames;
            drawnOpenFrames += green > 0;
        } else {
            drawnClosedFrames += green > 0;
        }
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_GT(openFrames, 10);
    EXPECT_GT(drawnOpenFrames, 10) << "the frame fades in over the map";
    EXPECT_EQ(drawnClosedFrames, 0);
}

// A runner waiting for typed text has its field drawn at the text-input position in every
// frame, in the text colour of the system database (entry 10); nothing is drawn before.
TEST_F(AppRunTest, AFieldWaitingForTypedTextIsDrawnInTheFrame) {
    TinyGameExtras extras;
    extras.textColors.assign(13, 0x000000);
    extras.textColors[10] = 0xFF0000;
    WriteGameWith(extras);
    GameMainFrameLimit = 12;
    constexpr int kFieldFrame = 5;
    int frame = 0;
    std::vector<int> redLeft, redElsewhere;
    GameMainFrameHook = [&](Game_Application&) {
        ++frame;
        auto red = [](uint32_t c) { return c == 0xFF0000; };
        redLeft.push_back(AppTestCountPixels(40, 100, 200, 140, red));
        redElsewhere.push_back(AppTestCountPixels(0, 0, 320, 240, red) - redLeft.back());
        if (frame != kFieldFrame) return;
        const int handle = MxLib::KeyInputCreate(16, 1, 0, 0, 0, 0);
        ASSERT_GE(handle, 0);
        ASSERT_EQ(MxLib::KeyInputActivate(handle), 0);
        ASSERT_EQ(MxLib::KeyInputStringSetW(u"AB", handle), 0);
        EventHost.textEntryState = [](int32_t h) { return MxLib::KeyInputCheck(h) == 0 ? 0 : 1; };
        EventHost.textEntryDelete = [](int32_t h) { MxLib::KeyInputDelete(h); };
        SystemState.textInputBoxX = int16_t(40 / ScreenScale);
        SystemState.textInputBoxY = int16_t(100 / ScreenScale);
        SystemState.mainRunner.textInputHandle = handle;
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    SystemState.mainRunner.textInputHandle = 0;  // nothing left to hand back at exit
    EventHost.textEntryState = nullptr;
    EventHost.textEntryDelete = nullptr;
    ASSERT_EQ(redLeft.size(), size_t(12));
    for (size_t i = 0; i < redLeft.size(); ++i) {
        EXPECT_EQ(redLeft[i] > 0, int(i) >= kFieldFrame) << "frame " << i + 1;
        EXPECT_EQ(redElsewhere[i], 0) << "frame " << i + 1;
    }
}

// The restart command (1001) of a running game starts the program again with the game's
// command line and ends this process with code 0; without the program's own restart it
// would only end the game. The copy started here runs no test.
// The frame counter a game reads and writes (system value 28) steps as 32-bit integers do:
// written at the largest value, the next frame wraps it below 0 before the remainder.
TEST_F(AppRunTest, TheFrameCounterWrapsPastTheLargestValue) {
    WriteGame();
    GameMainFrameLimit = 4;
    std::vector<int32_t> seen;
    int frame = 0;
    GameMainFrameHook = [&](Game_Application&) {
        if (++frame == 2) SystemState.animationCounter = INT32_MAX;
        if (frame == 3) seen.push_back(SystemState.animationCounter);
        if (frame == 3) SystemState.animationCounter = 9999999;
        if (frame == 4) seen.push_back(SystemState.animationCounter);
    };
    EXPECT_EQ(RunGame(""), 0) << Errors();
    EXPECT_EQ(seen, (std::vector<int32_t>{-7483648, 0}));
}

TEST_F(AppRunTest, TheRestartCommandStartsTheProgramAgain) {
    WriteGame();
    EXPECT_EXIT(
        {
            SetFatalExitHook(nullptr);
            int frame = 0;
            GameMainFrameHook = [&](Game_Application&) {
                if (++frame != 2) return;
                if (!ProgramControl.restartProgram) std::_Exit(10);
                CommandLine = "--gtest_filter=NoSuchSuite.NoSuchTest";
                ProgramControl.restartProgram(CommandLine);
                std::_Exit(11);
            };
            RunGame("");
            std::_Exit(12);
        },
        ::testing::ExitedWithCode(0), "");
}

// The end-game command (175) of a running game ends the program inside the command, as the
// program installs it: the shut-down runs and the process ends with code 0, and nothing more
// of that frame runs (the parallel common events after the main runner never see the run
// state -1). The copy started here runs no test.
TEST_F(AppRunTest, TheEndGameCommandEndsTheProgramAtOnce) {
    TinyGameExtras extras;
    TestSupport::EventRecipe event;
    event.name = "quit";
    event.pages[0].startKind = 1;
    TestSupport::CommandRecipe quit;
    quit.ints = {175};
    event.pages[0].commands = {quit, TestSupport::CommandRecipe{}};
    extras.events = {event};
    WriteGameWith(extras);
    EXPECT_EXIT(
        {
            SetFatalExitHook(nullptr);
            const std::function<void(const char*)> record = GameMainStepHook;
            GameMainStepHook = [record](const char* step) {
                record(step);
                if (std::string(step) == "shut-down") std::fputs("shut-down ran\n", stderr);
            };
            FrameStepHook = [](const char* step) {
                if (Runtime.runState == -1) std::_Exit(std::string(step) == "common events" ? 11 : 12);
            };
            GameMainFrameLimit = 20;
            RunGame("");
            std::_Exit(13);
        },
        ::testing::ExitedWithCode(0), "shut-down ran");
}

}  // namespace

// The demo game end to end: built from demo/ by the builder's code, run by the game main on
// the headless platform from an input replay (type a name, walk to the sage, talk, choose,
// walk through the door into the cellar), with frames compared against reference images and the
// variables the events set checked at the end. TARQ_UPDATE_REFS=1 rewrites the references.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

#include "platform/input.h"
#include "platform/services.h"
#include "runtime/data/data_test_folder.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/demo_run.h"
#include "runtime/shell/game_application.h"
#include "runtime/shell/sound_state.h"
#include "support/process.h"
#include "support/reference_image.h"
#include "support/source_folder.h"
#include "support/window_probe.h"

namespace {

const std::string kDemoSource = TestSupport::SourceFolder() + "/demo";
const std::string kReferences = TestSupport::SourceFolder() + "/tests/data/demo";

class DemoGameTest : public DataTestSupport::DataFolderTest {};

// A PNG file through libpng, as 0xAARRGGBB words.
bool DecodePng(const TestSupport::DataBytes& file, TestSupport::RgbaImage& out) {
    png_image read{};
    read.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&read, file.data(), file.size())) return false;
    read.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words on a little-endian host
    out = TestSupport::RgbaImage(int(read.width), int(read.height));
    const bool ok = png_image_finish_read(&read, nullptr, out.pixels.data(), 0, nullptr) != 0;
    png_image_free(&read);
    return ok;
}

// The frames compared, by their present number (the loading screen's come first), and
// what each shows.
const std::map<uint64_t, const char*> kCaptures = {
    {100, "title"},         // the title picture, its message and the Start/Quit choice
    {250, "name"},          // the name's field with "Ta" typed so far
    {290, "welcome"},       // "Welcome, Tarq!"
    {336, "title_wipe"},    // in the meadow, the title's pictures wiped away through the mask
    {383, "meadow_start"},  // the player on the path below the sage, the ponds with shores
    {523, "sage_talk"},     // facing the sage, the message on its window and the choices up
    {585, "picture"},       // after the first choice: the banner shown and moving
    {683, "second_talk"},   // the second answer given, "Back again?" up
    {883, "door"},          // the door has run: the cellar behind its grey filter
    {1063, "end"},          // two tiles further south
    {1202, "back"},         // up the cellar's stairs, back in the meadow, the filter gone
    {1257, "menu"},         // the menu key: "Go on" or "Quit"
};

// The title first: wait for its choice and take "Start", type the name "Tarq" into the
// field the title asks for, which moves the player to (3, 4) in the meadow, where the title
// is wiped away. Then two tiles east, face the sage above, talk
// and take the first choice, talk again and take the second, go east into the door at
// (10, 4), then two tiles south (in the cellar); two tiles north and west into the stairs,
// back to the meadow; the menu key, and "Quit".
const std::vector<DemoRun::Hold> kScript = {
    {120, 0},
    {1, DemoRun::kDecide},  // "Start"
    {60, 0},
    {1, DemoRun::kDecide},  // "What is your name?" read
    {20, 0},
    {20, 0, u"Ta"},  // typed into the name's field
    {20, 0, u"rq\r"},
    {40, 0},
    {1, DemoRun::kDecide},  // "Welcome, Tarq!" read
    {40, 0},
    {60, 0},
    {32, DemoRun::kRight},
    {4, DemoRun::kUp},
    {20, 0},
    {1, DemoRun::kDecide},  // talk: the message comes with its choices
    {60, 0},
    {1, DemoRun::kDecide},  // "Yes, please"
    {60, 0},
    {1, DemoRun::kDecide},  // talk again
    {40, 0},
    {1, DemoRun::kDown},
    {20, 0},
    {1, DemoRun::kDecide},  // "No, thanks", then "Back again?"
    {40, 0},
    {1, DemoRun::kDecide},  // the message read
    {40, 0},
    {90, DemoRun::kRight},  // to the door, which starts when bumped into
    {120, 0},
    {32, DemoRun::kDown},
    {130, 0},
    {32, DemoRun::kUp},
    {50, DemoRun::kLeft},  // into the stairs, which start when bumped into
    {40, 0},
    {1, DemoRun::kCancel},  // the menu
    {40, 0},
    {1, DemoRun::kDown},
    {20, 0},
    {1, DemoRun::kDecide},  // "Quit"
    {100, 0},
};
constexpr uint64_t kFrames = 1400;

TEST_F(DemoGameTest, ReplayTalksChoosesVisitsTheCellarAndQuits) {
    DemoRun::Session session(root, kDemoSource);
    ASSERT_TRUE(session.Built()) << session.BuildError();
    std::map<uint64_t, TestSupport::RgbaImage> captured;
    uint64_t last = 0;
    session.Run(kFrames, DemoRun::ReplayOf(kScript), [&](uint64_t n, const DemoRun::Frame& frame) {
        last = n;
        if (!kCaptures.count(n)) return;
        TestSupport::RgbaImage image(frame.width, frame.height);
        for (size_t i = 0; i < frame.pixels.size(); ++i) image.pixels[i] = frame.pixels[i] & 0xFFFFFFu;
        captured[n] = image;
    });
    std::string errors;
    for (const std::string& e : session.errors) errors += e + "\n";
    EXPECT_TRUE(session.errors.empty()) << errors;

    // What the events did: the title's start (V5), the second choice last (V0 2), two talks
    // (V1), the common event's reward once (V2, V3) and the door (V4); the player two tiles
    // down in the cellar.
    const std::vector<int32_t>& v = VariableStore.variableSets[0];
    ASSERT_GE(v.size(), 6u);
    EXPECT_EQ(v[5], 2) << "the title's Start, its wipe run in the meadow";
    EXPECT_EQ(VariableStore.ReadStringVariable(3000000, nullptr), "Tarq") << "the name typed through the replay";
    EXPECT_EQ(SystemState.windowTitle, "Tarq Demo: Tarq");
    EXPECT_EQ(v[0], 2) << "the second choice";
    EXPECT_EQ(v[1], 2) << "two talks with the sage";
    EXPECT_EQ(v[2], 10) << "the common event's reward";
    EXPECT_EQ(v[3], 20);
    EXPECT_EQ(v[4], 1) << "the door ran";
    ASSERT_GE(v.size(), 8u);
    EXPECT_EQ(v[7], 11) << "the menu key";
    EXPECT_EQ(MapState.mapNumber, 0) << "back up the stairs";
    EXPECT_EQ(CurrentSoundState().currentBgm, 0) << "the meadow's music";
    EXPECT_LT(last, kFrames) << "\"Quit\" in the menu ended the game";

    ASSERT_EQ(captured.size(), kCaptures.size());
    for (const auto& [n, name] : kCaptures)
        EXPECT_EQ(TestSupport::CompareWithReference(captured[n], kReferences + "/" + name + ".png"), "") << name;
}

// The choice cursor is a nine-piece box 3 pixels taller than its row above and below: its
// rim (the rows of the image's edge that are not its inside) must stay in those 3 pixels,
// clear of the text's cell and of the row just under it, where the descenders of an
// installed font ("p", "," at 12 pixels) hang past the cell, with a row to spare. The
// message text starts inside the rim of the window picture (number 50) the game puts under it.
TEST_F(DemoGameTest, TheChoiceCursorAndTheMessageTextStayClearOfRims) {
    TestSupport::GameRecipe game;
    std::string error;
    ASSERT_TRUE(DemoGame::ReadDemoSource(kDemoSource, game, error)) << error;
    // Rows from the top, down the middle column, of the rim's dark outline and light line.
    const auto rimOf = [&](const std::string& path) {
        TestSupport::RgbaImage image;
        const auto file =
            std::find_if(game.files.begin(), game.files.end(), [&](const auto& f) { return f.first == path; });
        if (file == game.files.end() || !DecodePng(file->second, image)) return -1;
        const auto edge = [&](int y) {
            const uint32_t c = image.pixels[size_t(y) * size_t(image.width) + size_t(image.width / 2)];
            return c == 0xFF202028u || c == 0xFFF8F0E0u;
        };
        int rim = 0;
        while (rim < image.height && edge(rim)) ++rim;
        return rim;
    };
    const int cursorRim = rimOf("SystemFile/cursor.png"), windowRim = rimOf("Picture/window.png");
    ASSERT_GT(cursorRim, 0);
    ASSERT_GT(windowRim, 0);

    DemoRun::Session session(root, kDemoSource);
    ASSERT_TRUE(session.Built()) << session.BuildError();
    int cursorFrames = 0, messageFrames = 0;
    session.Run(
        560, DemoRun::ReplayOf(kScript),
        [&](uint64_t n, const DemoRun::Frame&) {
            if (!CurrentApplication) return;  // the loading screen
            const Game_ChoiceWindow& choice = CurrentApplication->choiceWindow;
            int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            if (choice.placed && choice.cursorReady && choice.openDelay <= 0 &&
                choice.CursorRect(choice.selectedRow, x1, y1, x2, y2)) {
                ++cursorFrames;
                const size_t row = size_t(choice.selectedRow);
                const int32_t textTop = choice.windowTop + SystemState.choiceSpacingY + choice.renderer.lineTops[row];
                const int32_t textBottom = textTop + choice.renderer.lineHeights[row];
                EXPECT_LE(y1 + cursorRim, textTop - 1) << "frame " << n << ": the top rim meets the row's text";
                EXPECT_GE(y2 - cursorRim, textBottom + 2) << "frame " << n << ": the bottom rim meets the descenders";
            }
            const Game_MessageWindow& message = CurrentApplication->messageWindow;
            if (message.open && message.placed && message.openDelay <= 0) {
                const Game_Picture* window = PictureTable.Find(50);
                ASSERT_NE(window, nullptr) << "frame " << n << ": a message without its window picture";
                if (window->drawnLeft < 0) return;  // not drawn yet
                ++messageFrames;
                EXPECT_GE(message.renderer.baseX, window->drawnLeft + windowRim) << "frame " << n;
                EXPECT_GE(message.renderer.baseY, window->drawnTop + windowRim) << "frame " << n;
            }
        },
        false);
    EXPECT_TRUE(session.errors.empty());
    EXPECT_GT(cursorFrames, 20) << "the title's and the sage's choices";
    EXPECT_GT(messageFrames, 20);
}

// Played live (saves are not written while a recording plays): the keeper writes the walk
// down; the player walks on, talks to the sage (changing four variables and showing a
// picture) and comes back to read it: the game returns to the moment of the save (a load
// leaves no event running), and a frame some time after the load equals the frame as long
// after the save, down to the water's animation.
TEST_F(DemoGameTest, TheDiaryLoadReturnsTheGameToItsSave) {
    DemoRun::Session session(root, kDemoSource);
    ASSERT_TRUE(session.Built()) << session.BuildError();
    // Declarations, not a directive: another test's key constants in the same unity batch
    // would otherwise hide these.
    using DemoRun::Hold, DemoRun::kDecide, DemoRun::kDown, DemoRun::kLeft, DemoRun::kRight, DemoRun::kUp;
    const std::vector<Hold> script = {
        {120, 0},           {1, kDecide}, {60, 0},      {1, kDecide}, {20, 0},
        {40, 0, u"Tarq\r"}, {40, 0},      {1, kDecide}, {100, 0},                    // in the meadow at (3, 4)
        {16, kDown},        {10, 0},      {1, kDown},   {20, 0},                     // at (3, 5), facing the keeper
        {1, kDecide},       {60, 0},      {1, kDecide}, {120, 0},                    // "Write it down"
        {1, kDecide},       {40, 0},                                                 // the message read
        {32, kRight},       {16, kUp},    {10, 0},      {1, kUp},     {20, 0},       // at (5, 4), facing the sage
        {1, kDecide},       {60, 0},      {1, kDecide}, {80, 0},                     // "Yes, please"
        {32, kLeft},        {16, kDown},  {10, 0},      {1, kDown},   {20, 0},       // back, facing the keeper
        {1, kDecide},       {60, 0},      {1, kDown},   {20, 0},      {1, kDecide},  // "Read it back"
        {200, 0},
    };
    // Frames after the save (the file seen) and after the load (applied): the keeper's
    // message after the save has been read by then, and the load's transition has ended.
    constexpr uint64_t kAfter = 140;
    struct Moment {
        uint64_t frame = 0;
        DemoRun::Frame picture;
        int32_t x = 0, y = 0, direction = 0, map = 0, bgm = 0;
        std::vector<int32_t> variables;
        std::string name;
        int32_t pictures = 0;
    };
    Moment saved, loaded;
    const auto take = [](uint64_t n, const DemoRun::Frame& frame, Moment& m) {
        m.frame = n;
        m.picture = frame;
        m.x = Player.gridX;
        m.y = Player.gridY;
        m.direction = Player.direction;
        m.map = MapState.mapNumber;
        m.bgm = CurrentSoundState().currentBgm;
        m.variables.assign(VariableStore.variableSets[0].begin(), VariableStore.variableSets[0].begin() + 8);
        m.name = VariableStore.ReadStringVariable(3000000, nullptr);
        m.pictures = int32_t(PictureTable.pictures.size());
    };
    const std::string saveFile = root + "/Save/SaveData01.sav";
    uint64_t saveSeen = 0, loadSeen = 0;
    session.RunLive(1500, script, 43, [&](uint64_t n, const DemoRun::Frame& frame) {
        Platform::FileInfo info;
        if (!saveSeen && Platform::Files().Stat(saveFile, info)) saveSeen = n;
        if (saveSeen && n == saveSeen + kAfter) take(n, frame, saved);
        if (!loadSeen && saveSeen && SystemState.loadCheck == 1) loadSeen = n;
        if (loadSeen && n == loadSeen + kAfter) take(n, frame, loaded);
    });
    std::string errors;
    for (const std::string& e : session.errors) errors += e + "\n";
    EXPECT_TRUE(session.errors.empty()) << errors;
    ASSERT_NE(saveSeen, 0u) << "no save written";
    ASSERT_NE(loadSeen, 0u) << "no load applied";
    ASSERT_NE(loaded.frame, 0u);

    EXPECT_EQ(saved.map, 0);
    EXPECT_EQ(std::pair(saved.x, saved.y), std::pair(6, 10)) << "(3, 5) in half tiles";
    EXPECT_EQ(saved.name, "Tarq");
    EXPECT_EQ(saved.bgm, 0) << "the meadow's music";
    EXPECT_EQ(VariableStore.variableSets[0][0], 0) << "the sage's answer (1 before the load) is gone";
    EXPECT_EQ(std::tuple(loaded.map, loaded.x, loaded.y, loaded.direction),
              std::tuple(saved.map, saved.x, saved.y, saved.direction));
    EXPECT_EQ(loaded.variables, saved.variables);
    EXPECT_EQ(loaded.name, saved.name);
    EXPECT_EQ(loaded.bgm, saved.bgm);
    EXPECT_EQ(loaded.pictures, saved.pictures) << "the sage's banner went with the load";
    // Two sprites may differ, each for a reason a save does not hold: the keeper still faces
    // the player (the load leaves no event running to turn it back), and the sage's
    // stepping in place starts its cycle afresh (its animation timer is not saved). Their
    // tiles, in pixels, are left out; everything else, the water included, is the same.
    struct Cell {
        int x, y;
    };
    const Cell skipped[] = {{96, 192}, {160, 96}};  // the keeper at (3, 6), the sage at (5, 3)
    ASSERT_EQ(loaded.picture.pixels.size(), saved.picture.pixels.size());
    ASSERT_EQ(saved.picture.width, 384);
    size_t differing = 0, compared = 0;
    for (size_t i = 0; i < saved.picture.pixels.size(); ++i) {
        const int x = int(i % 384), y = int(i / 384);
        bool skip = false;
        for (const Cell& c : skipped) skip = skip || (x >= c.x && x < c.x + 32 && y >= c.y && y < c.y + 32);
        if (skip) continue;
        ++compared;
        differing += saved.picture.pixels[i] != loaded.picture.pixels[i];
    }
    EXPECT_EQ(differing, 0u) << "frames " << saved.frame << " and " << loaded.frame;
    EXPECT_GT(compared, 100000u);
}

// The door's taps: a tap of `tap` frames east into the meadow's door, then the same west into
// the cellar's stairs; where the first leaves the player in the cellar, the map and the tile
// the second leaves the player on.
struct DoorTapRow {
    int32_t tap;                         // frames the key is down, bump included
    std::pair<int32_t, int32_t> cellar;  // the tile in the cellar before the second tap
    int32_t map;                         // where the second tap leaves the player
    std::pair<int32_t, int32_t> end;
};
const DoorTapRow kDoorTapRows[] = {
    {1, {2, 3}, 0, {9, 4}},   // up by the door's frame: on the target, then up the stairs
    {2, {2, 3}, 0, {9, 4}},   // up by the frame after: the same
    {3, {3, 3}, 1, {2, 3}},   // still down two frames after the bump: one step on, then back
    {20, {4, 3}, 1, {2, 3}},  // held: walks on as long as it is down
};

// In the meadow at (3, 4), six tiles east to (9, 4) before the door at (10, 4), then the taps.
std::vector<DemoRun::Hold> DoorTapScript(int32_t tap) {
    using DemoRun::kDecide, DemoRun::kLeft, DemoRun::kRight;
    return {
        {120, 0}, {1, kDecide}, {60, 0}, {1, kDecide},  {20, 0},  {40, 0, u"Tarq\r"}, {40, 0},  {1, kDecide},
        {100, 0}, {96, kRight}, {40, 0}, {tap, kRight}, {100, 0}, {tap, kLeft},       {100, 0},
    };
}

// Follows the player through a door-tap run, frame by frame, and checks where it went.
struct DoorTapTiles {
    std::pair<int32_t, int32_t> beforeDoor{}, cellar{};
    bool secondTap = false;
    void Observe() {
        const std::pair<int32_t, int32_t> tile{Player.gridX / 2, Player.gridY / 2};
        if (MapState.mapNumber == 0 && VariableStore.variableSets[0].size() > 4 &&
            VariableStore.variableSets[0][4] == 0)
            beforeDoor = tile;
        // The second tap is seen at its poll; the tile before it is the first tap's.
        secondTap = secondTap || (MapState.mapNumber == 1 && InputState.dir8 == 4);
        if (MapState.mapNumber == 1 && !Player.movingNow && !secondTap) cellar = tile;
    }
    void Check(const DoorTapRow& row) const {
        EXPECT_EQ(beforeDoor, std::pair(9, 4));
        EXPECT_EQ(cellar, row.cellar);
        EXPECT_EQ(MapState.mapNumber, row.map);
        EXPECT_EQ(std::pair(Player.gridX / 2, Player.gridY / 2), row.end);
    }
};

// Into the door and back up the stairs with a tap of a few frames. Bumping into the door
// starts it at once; it runs in the next frame and moves the player at the end of that
// frame; the frame after, its last line ends and the player takes input again. A key that
// is up at that frame's poll leaves the player on the target tile; one still down there is
// held and walks on, one step per 16 frames, as any held key does.
TEST_F(DemoGameTest, APlaceMoveLandsOnItsTileUnlessTheKeyIsStillHeld) {
    for (const DoorTapRow& row : kDoorTapRows) {
        SCOPED_TRACE(row.tap);
        DemoRun::Session session(root + "/" + std::to_string(row.tap), kDemoSource);
        ASSERT_TRUE(session.Built()) << session.BuildError();
        const std::vector<DemoRun::Hold> script = DoorTapScript(row.tap);
        int32_t frames = 0;
        for (const DemoRun::Hold& h : script) frames += h.frames;
        DoorTapTiles tiles;
        session.Run(
            uint64_t(frames), DemoRun::ReplayOf(script), [&](uint64_t, const DemoRun::Frame&) { tiles.Observe(); },
            false);
        EXPECT_TRUE(session.errors.empty());
        tiles.Check(row);
    }
}

#ifndef _WIN32
// The same taps through this system's own keyboard path: each key change is an X key event
// sent to an SDL window, and the frame that should see it waits until the window has taken the
// event in (SDL's key state, what the game's poll reads, changes then), so a tap of N frames is
// down for exactly N polls whatever the machine's speed. The game itself runs on the headless platform apart from its
// input.
class DemoGameKeyboardGuiTest : public DemoGameTest {
protected:
    static constexpr char kTitle[] = "Tarq door keys";
    void SetUp() override {
        DemoGameTest::SetUp();
        const bool required = std::getenv("TARQ_REQUIRE_DISPLAY") != nullptr;
        if (!probe_.Connected()) {
            if (required) FAIL() << "no display although the test run requires one";
            GTEST_SKIP() << "no display";
        }
        if (!TestSupport::RunXdotool({"version"})) {
            if (required) FAIL() << "xdotool cannot be run";
            GTEST_SKIP() << "no xdotool";
        }
        window_ = Platform::NativeServices().window;
        input_ = Platform::NativeInput();
        ASSERT_NE(window_, nullptr);
        ASSERT_NE(input_, nullptr);
        Platform::WindowDesc desc;
        desc.title = kTitle;
        desc.clientWidth = 160;
        desc.clientHeight = 120;
        ASSERT_TRUE(window_->Open(desc));
        opened_ = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!probe_.Find(kTitle)) {
            std::vector<Platform::WindowEvent> events;
            window_->PollEvents(events);
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the keyboard's window never showed";
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        saved_ = Platform::Installed();
        Platform::Services services = saved_;
        services.input = input_;
        Platform::Install(services);
        installed_ = true;
    }
    void TearDown() override {
        if (installed_) Platform::Install(saved_);
        if (opened_) window_->Close();
        DemoGameTest::TearDown();
    }

    // Sends the key's change to the window and waits until the window has taken it in, which
    // is when SDL's key state changes; the key state itself is not read here, so each read of
    // it is the game's. A change that never shows is tried again (an event can be lost while
    // another window closes).
    bool SetKey(const char* name, int virtualKey, bool down) {
        const auto wantedType = down ? Platform::WindowEvent::Type::KeyDown : Platform::WindowEvent::Type::KeyUp;
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (!TestSupport::RunXdotool({"search", "--name", std::string("^") + kTitle + "$",
                                          down ? "keydown" : "keyup", "--window", "%1", name}))
                continue;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < deadline) {
                std::vector<Platform::WindowEvent> events;
                window_->PollEvents(events);
                for (const Platform::WindowEvent& e : events)
                    if (e.type == wantedType && e.key == virtualKey) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        return false;
    }

    TestSupport::WindowProbe probe_;
    Platform::WindowService* window_ = nullptr;
    Platform::InputService* input_ = nullptr;
    Platform::Services saved_;
    bool opened_ = false, installed_ = false;
};

TEST_F(DemoGameKeyboardGuiTest, APlaceMoveLandsOnItsTileUnlessTheKeyIsStillHeld) {
    using DemoRun::Hold;
    struct Key {
        uint8_t bit;
        const char* name;
        int virtualKey;
    };
    static constexpr Key kKeys[] = {
        {DemoRun::kLeft, "Left", 0x25}, {DemoRun::kRight, "Right", 0x27}, {DemoRun::kDecide, "z", 'Z'}};
    // As the replay's rows: a tap up by the frame after the bump lands on the target.
    for (const DoorTapRow& row : kDoorTapRows) {
        SCOPED_TRACE(row.tap);
        DemoRun::Session session(root + "/" + std::to_string(row.tap), kDemoSource);
        ASSERT_TRUE(session.Built()) << session.BuildError();
        const std::vector<Hold> script = DoorTapScript(row.tap);
        constexpr uint64_t kFirstPresent = 43;
        uint64_t frames = kFirstPresent;
        for (const Hold& h : script) frames += uint64_t(h.frames);
        DoorTapTiles tiles;
        bool keysFollowed = true;
        uint8_t sent = 0;
        std::optional<uint64_t> first;
        session.RunInstalledInput(frames, [&](uint64_t present, const DemoRun::Frame&) {
            // The display counts presents over the whole test: each run counts from its own.
            if (!first) first = present;
            // The keys wanted at this present are read by the frame's poll that follows it.
            uint64_t start = 0;
            const uint64_t n = present - *first;
            const Hold* now = DemoRun::HoldAt(script, kFirstPresent, n, start);
            const uint8_t wanted = now ? now->mask : 0;
            for (const Key& k : kKeys)
                if (((wanted ^ sent) & k.bit) && keysFollowed)
                    keysFollowed = SetKey(k.name, k.virtualKey, (wanted & k.bit) != 0);
            sent = wanted;
            if (now && n == start) DemoRun::Session::Type(now->typed);
            tiles.Observe();
        });
        // Only a key still down is let go: a key that is up sends no release to wait for.
        for (const Key& k : kKeys)
            if ((sent & k.bit) && keysFollowed) keysFollowed = SetKey(k.name, k.virtualKey, false);
        ASSERT_TRUE(keysFollowed) << "a key change never reached the key state";
        EXPECT_TRUE(session.errors.empty());
        tiles.Check(row);
    }
}
#endif

// "Quit" on the title ends the game there: no more frames, the meadow never reached.
TEST_F(DemoGameTest, TheTitlesQuitEndsTheGame) {
    DemoRun::Session session(root, kDemoSource);
    ASSERT_TRUE(session.Built()) << session.BuildError();
    const std::vector<DemoRun::Hold> script = {
        {120, 0}, {1, DemoRun::kDown}, {20, 0}, {1, DemoRun::kDecide}, {358, 0},
    };
    uint64_t last = 0;
    session.Run(
        500, DemoRun::ReplayOf(script), [&](uint64_t n, const DemoRun::Frame&) { last = n; }, false);
    EXPECT_TRUE(session.errors.empty());
    EXPECT_GT(last, 140u) << "the title was shown";
    EXPECT_LT(last, 250u) << "the game ended after Quit";
    EXPECT_EQ(MapState.mapNumber, 2) << "still on the title";
    EXPECT_EQ(CurrentSoundState().currentBgm, 2) << "the title's music";
    const std::vector<int32_t>& v = VariableStore.variableSets[0];
    EXPECT_TRUE(v.size() < 6 || v[5] == 0) << "Start was not taken";
}

TEST_F(DemoGameTest, TheBuilderRefusesBrokenSources) {
    struct Row {
        const char* game;
        const char* error;
    };
    const Row rows[] = {
        {"title \"unterminated\n", "closing quote"},
        {"screen 10 10\n", "game.txt:1"},
        {"image \"a.png\" spiral 3\n", "image generator"},
        {"map 0 \"missing.txt\"\n", "cannot read"},
        {"bgm 1 \"a.wav\" 100\n", "numbered from 0"},
        {"image \"../outside.png\" water 2\n", "without \"..\""},
        {"sound \"/tmp/x.wav\" noise 0.1\n", "without \"..\""},
        {"image \"C:x.png\" water 2\n", "without \"..\""},
        {"map 0 \"maps/../../x.txt\"\n", "without \"..\""},
    };
    for (const Row& row : rows) {
        const std::string source = root + "/src";
        Platform::Files().CreateDirectory(source);
        ASSERT_TRUE(TestSupport::WriteWholeFile(source + "/game.txt", std::string(row.game)));
        TestSupport::GameRecipe game;
        std::string error;
        EXPECT_FALSE(DemoGame::ReadDemoSource(source, game, error)) << row.game;
        EXPECT_NE(error.find(row.error), std::string::npos) << row.game << " gave: " << error;
    }
    const Row maps[] = {
        {"legend . 0\n", "starts with its map line"},
        {"map \"m\" 2 2 tileset 0 0\nmap \"m\" 9 9 tileset 0 0\n", "second map line"},
        {"map \"m\" 2 2 tileset 0 0\nlegend . 0\nlayer 0\n..\n", "one row of width"},
        {"map \"m\" 2 2 tileset 0 0\nlegend . 0\nlayer 0\n..\n..\nlayer 0\n..\n..\n", "twice"},
        {"map \"m\" 2 1 tileset 0 0\nlayer 0\n.x\n", "no legend"},
        {"map \"m\" 0 5 tileset 0 0\n", "1 to 500"},
        {"map \"m\" 2 1 tileset 0 0\nevent 0 \"e\" 0 0 graphic \"g\" trigger action\n  wait 1\n", "without \"end\""},
        {"map \"m\" 2 1 tileset 0 0\nevent 0 \"e\" 0 0 graphic \"g\" trigger action\n  jump 3\nend\n",
         "unknown command"},
        {"map \"m\" 2 1 tileset 0 0\nevent 0 \"e\" 0 0 graphic \"g\" trigger action\n  set X1 = 2\nend\n", "set needs"},
    };
    for (const Row& row : maps) {
        TestSupport::MapRecipe map;
        int bgm = 0;
        std::string error;
        EXPECT_FALSE(DemoGame::ParseDemoMapText(row.game, map, bgm, error)) << row.game;
        EXPECT_NE(error.find(row.error), std::string::npos) << row.game << " gave: " << error;
    }
}

// libpng reads what the writer makes: a picture with every alpha level exactly, and every
// PNG of the demo game.
TEST_F(DemoGameTest, ImagesDecodeWithLibpng) {
    const auto decode = DecodePng;
    TestSupport::RgbaImage picture(300, 230);  // more than one stored block
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            picture.Set(x, y, uint32_t(x * 7 + y) << 24 | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(x ^ y));
    TestSupport::RgbaImage back;
    ASSERT_TRUE(decode(TestSupport::EncodePng(picture), back));
    ASSERT_EQ(back.width, picture.width);
    ASSERT_EQ(back.height, picture.height);
    EXPECT_EQ(back.pixels, picture.pixels);

    TestSupport::GameRecipe game;
    std::string error;
    ASSERT_TRUE(DemoGame::ReadDemoSource(kDemoSource, game, error)) << error;
    int pngs = 0;
    for (const auto& [path, bytes] : game.files) {
        if (path.size() < 4 || path.compare(path.size() - 4, 4, ".png") != 0) continue;
        ++pngs;
        EXPECT_TRUE(decode(bytes, back)) << path;
    }
    EXPECT_GE(pngs, 5);
}

TEST_F(DemoGameTest, CommandsBecomeTheirEventLines) {
    TestSupport::MapRecipe map;
    int bgm = 0;
    std::string error;
    const char* text =
        "map \"m\" 1 1 tileset 0 7\n"
        "event 0 \"e\" 0 0 graphic \"g.png\" trigger touch\n"
        "  if V3 != V4\n"
        "  case 1\n"
        "    set V5 -= V6 % 7\n"
        "  end-branch\n"
        "  teleport 1 2 3\n"
        "  se 4\n"
        "  picture erase 2 10\n"
        "  call 3\n"
        "  quit\n"
        "  name S2 16\n"
        "  text title += S2\n"
        "  text S1 = \"a\"\n"
        "  set SV40 = 24\n"
        "  save 1\n"
        "  load 1\n"
        "  filter hsb 0 -200 -60 30\n"
        "  filter clear\n"
        "  mask image \"m.png\" 48 0 or\n"
        "  mask pictures 2 3 on\n"
        "  mask fill 1\n"
        "  mask clear\n"
        "end\n";
    ASSERT_TRUE(DemoGame::ParseDemoMapText(text, map, bgm, error)) << error;
    EXPECT_EQ(bgm, 7);
    ASSERT_EQ(map.events.size(), 1u);
    EXPECT_EQ(map.events[0].pages[0].startKind, 3);
    const std::vector<TestSupport::CommandRecipe>& c = map.events[0].pages[0].commands;
    const std::vector<std::vector<int32_t>> ints = {
        {111, 1, 2000003, 2000004, 5},  // a variable on the right: no literal bit
        {401, 1},
        {121, 2000005, 2000006, 7, 0x8 | (2 << 8) | (4 << 12)},
        {499},
        {130, -1, 2, 3, 1},
        {140, (4 << 8) | (2 << 4), 0},
        {150, 2, 2, 10},
        {210, 500003, 0},
        {175},
        {122, 3000002, 3, 16},           // typed text
        {122, 9900060, 0x101, 3000002},  // appended from a string variable to the window title
        {122, 3000001, 0, 0},
        {121, 9000040, 24, 0, 0x4 | 0x8},
        {220, 0, 1},
        {220, 1, 1},
        {290, 2 | (11 << 4), 30, 0, 0, 0, -200, -60},
        {290, 2 | (10 << 4), 0, 0, 0, 0, 0, 0},
        {290, 3 | (6 << 4), 0, 0, 0, 48, 0, 0},
        {290, 3 | (1 << 4), 0, 2, 3, 0, 0, 0},
        {290, 3 | (4 << 4), 0, 0, 0, 0, 0, 0},
        {290, 3, 0, 0, 0, 0, 0, 0},
        {0},
    };
    ASSERT_EQ(c.size(), ints.size());
    for (size_t i = 0; i < ints.size(); ++i) EXPECT_EQ(c[i].ints, ints[i]) << i;
    EXPECT_EQ(c[2].indent, 1) << "the body of the case";
    EXPECT_EQ(c[11].strings, std::vector<std::string>{"a"});
    EXPECT_EQ(c[17].strings, std::vector<std::string>{"m.png"});
    EXPECT_EQ(map.tiles.size(), 3u);
}

}  // namespace

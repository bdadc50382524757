// The demo game end to end: built from demo/ by the builder's code, run by the game main on
// the headless platform from an input replay (walk to the sage, talk, choose, walk through
// the door into the cellar), with frames compared against reference images and the
// variables the events set checked at the end (TARQ_UPDATE_REFS=1 rewrites the references).
#include <gtest/gtest.h>
#include <png.h>

#include <map>

#include "runtime/data/data_test_folder.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_state.h"
#include "runtime/shell/sound_state.h"
#include "runtime/shell/demo_run.h"
#include "support/reference_image.h"
#include "support/source_folder.h"

namespace {

const std::string kDemoSource = TestSupport::SourceFolder() + "/demo";
const std::string kReferences = TestSupport::SourceFolder() + "/tests/data/demo";

class DemoGameTest : public DataTestSupport::DataFolderTest {};

// The frames compared, by their present number (the loading screen's come first), and
// what each shows.
const std::map<uint64_t, const char*> kCaptures = {
    {100, "title"},         // the title picture, its message and the Start/Quit choice
    {172, "title_fade"},    // in the meadow, the title's pictures fading out over it
    {221, "meadow_start"},  // the player on the path below the sage, the ponds with shores
    {361, "sage_talk"},     // facing the sage, the message on its window and the choices up
    {423, "picture"},       // after the first choice: the banner shown and moving
    {521, "second_talk"},   // the second answer given, "Back again?" up
    {721, "door"},          // the door has run
    {901, "end"},           // two tiles further south
    {1040, "back"},         // up the cellar's stairs, back in the meadow
    {1095, "menu"},         // the menu key: "Go on" or "Quit"
};

// The title first: wait for its choice and take "Start", which moves the player to (3, 4)
// in the meadow, where the title fades out. Then two tiles east, face the sage above, talk
// and take the first choice, talk again and take the second, go east into the door at
// (10, 4), then two tiles south (in the cellar); two tiles north and west into the stairs,
// back to the meadow; the menu key, and "Quit".
const std::vector<DemoRun::Hold> kScript = {
    {120, 0},
    {1, DemoRun::kDecide},  // "Start"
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
constexpr uint64_t kFrames = 1200;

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
    EXPECT_EQ(v[5], 2) << "the title's Start, its fade run in the meadow";
    EXPECT_EQ(v[0], 2) << "the second choice";
    EXPECT_EQ(v[1], 2) << "two talks with the sage";
    EXPECT_EQ(v[2], 10) << "the common event's reward";
    EXPECT_EQ(v[3], 20);
    EXPECT_EQ(v[4], 1) << "the door ran";
    ASSERT_GE(v.size(), 8u);
    EXPECT_EQ(v[7], 11) << "the menu key";
    EXPECT_EQ(MapState.mapNumber, 0) << "back up the stairs";
    EXPECT_EQ(CurrentSoundState().bgmId, 0) << "the meadow's music";
    EXPECT_LT(last, kFrames) << "\"Quit\" in the menu ended the game";

    ASSERT_EQ(captured.size(), kCaptures.size());
    for (const auto& [n, name] : kCaptures)
        EXPECT_EQ(TestSupport::CompareWithReference(captured[n], kReferences + "/" + name + ".png"), "") << name;
}

// "Quit" on the title ends the game there: no more frames, the meadow never reached.
TEST_F(DemoGameTest, TheTitlesQuitEndsTheGame) {
    DemoRun::Session session(root, kDemoSource);
    ASSERT_TRUE(session.Built()) << session.BuildError();
    const std::vector<DemoRun::Hold> script = {
        {120, 0}, {1, DemoRun::kDown}, {20, 0}, {1, DemoRun::kDecide}, {358, 0},
    };
    uint64_t last = 0;
    session.Run(500, DemoRun::ReplayOf(script), [&](uint64_t n, const DemoRun::Frame&) { last = n; }, false);
    EXPECT_TRUE(session.errors.empty());
    EXPECT_GT(last, 140u) << "the title was shown";
    EXPECT_LT(last, 250u) << "the game ended after Quit";
    EXPECT_EQ(MapState.mapNumber, 2) << "still on the title";
    EXPECT_EQ(CurrentSoundState().bgmId, 2) << "the title's music";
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
        {"map \"m\" 2 1 tileset 0 0\nevent 0 \"e\" 0 0 graphic \"g\" trigger action\n  jump 3\nend\n", "unknown command"},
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
    auto decode = [](const TestSupport::DataBytes& file, TestSupport::RgbaImage& out) {
        png_image read{};
        read.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&read, file.data(), file.size())) return false;
        read.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words on a little-endian host
        out = TestSupport::RgbaImage(int(read.width), int(read.height));
        const bool ok = png_image_finish_read(&read, nullptr, out.pixels.data(), 0, nullptr) != 0;
        png_image_free(&read);
        return ok;
    };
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
        {0},
    };
    ASSERT_EQ(c.size(), ints.size());
    for (size_t i = 0; i < ints.size(); ++i) EXPECT_EQ(c[i].ints, ints[i]) << i;
    EXPECT_EQ(c[2].indent, 1) << "the body of the case";
    EXPECT_EQ(map.tiles.size(), 3u);
}

}  // namespace

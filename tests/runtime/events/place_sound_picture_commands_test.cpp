/*
 * Tests the sound, picture and place-move event commands. The sound and picture tests replace
 * every SoundPictureTargets callback with a recorder that appends one text line per call to
 * SpCalls, then compare the lines that a single command produced. TearDown puts the default
 * targets back. PlaceMoveTest writes two small map files, runs lines as map event 53, and checks
 * where the event went or which transfer is left pending in run. Tests with random arguments fix
 * the seed, draw the expected values, then reset the seed so the command draws the same ones.
 */
#include "runtime/events/place_sound_picture_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "runtime/events/event_commands_fixture.h"
#include "runtime/map/map_test_fixture.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_random.h"
#include "support/map_writer.h"

namespace {

using EventCommandSupport::Ln;
using EventCommandSupport::V;

// Joins the values with single spaces and no leading space; bools are passed in as 0 or 1.
std::string SpJoin(std::initializer_list<int64_t> values) {
    std::string s;
    for (int64_t v : values) s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}
// The same joining for the fixed-size integer arrays the picture targets receive.
template <size_t N>
std::string SpJoin(const std::array<int, N>& values) {
    std::string s;
    for (int v : values) s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}

// Every call the sound and picture commands make, one line each.
std::vector<std::string> SpCalls;
// The sound number that the playByName recorder returns. The command then plays that number; -10
// makes it play nothing after the by-name call.
int32_t SpByNameResult = 3;

// Each recorder prints its arguments in parameter order, so the expected strings in the tests
// follow each target's parameter list.
void SpInstallRecorders() {
    Game_SoundPictureTargets& t = SoundPictureTargets();
    t.play = [](int32_t kind, int32_t id, int32_t fade, int32_t start, int32_t tag) {
        SpCalls.push_back("play " + SpJoin({kind, id, fade, start, tag}));
    };
    t.loadSound = [](int32_t kind, int32_t id) { SpCalls.push_back("load " + SpJoin({kind, id})); };
    t.releaseSound = [](int32_t kind, int32_t id) { SpCalls.push_back("release " + SpJoin({kind, id})); };
    t.releaseIdleSounds = [] { SpCalls.push_back("release idle"); };
    t.playByName = [](int32_t kind, int32_t fade, int32_t loop, int32_t volume, int32_t tempo, int32_t start,
                      const std::string& name) {
        SpCalls.push_back("by name " + SpJoin({kind, fade, loop, volume, tempo, start}) + " " + name);
        return SpByNameResult;
    };
    // Show records the range, the name, the 14 integers, then the relative and shape flags.
    t.showPictures = [](int first, int last, const std::string& name, const std::array<int, 14>& ints, bool relative,
                        bool shape) {
        SpCalls.push_back("show " + SpJoin({first, last}) + " " + name + " | " + SpJoin(ints) + " | " +
                        SpJoin({relative, shape}));
    };
    t.showPicturesFreeTransform = [](int first, int last, const std::string& name, const std::array<int, 20>& ints,
                                     bool relative) {
        SpCalls.push_back("show corners " + SpJoin({first, last}) + " " + name + " | " + SpJoin(ints) + " | " +
                        SpJoin({relative}));
    };
    t.showStringPictures = [](int first, int last, const std::string& text, const std::array<int, 12>& ints,
                              bool relative) {
        SpCalls.push_back("show text " + SpJoin({first, last}) + " " + text + " | " + SpJoin(ints) + " | " +
                        SpJoin({relative}));
    };
    t.movePictures = [](int first, int last, const std::array<int, 11>& ints, bool relative) {
        SpCalls.push_back("move " + SpJoin({first, last}) + " | " + SpJoin(ints) + " | " + SpJoin({relative}));
    };
    t.movePicturesFreeTransform = [](int first, int last, const std::array<int, 17>& ints, bool relative) {
        SpCalls.push_back("move corners " + SpJoin({first, last}) + " | " + SpJoin(ints) + " | " + SpJoin({relative}));
    };
    t.erasePictures = [](int first, int last, int frames, int delay, int colour) {
        SpCalls.push_back("erase " + SpJoin({first, last, frames, delay, colour}));
    };
    t.clearPictureQueues = [](int first, int last) { SpCalls.push_back("clear queues " + SpJoin({first, last})); };
}

// Fixture for the sound and picture commands; RunLine returns exactly the target calls that one
// line made.
class SoundPictureCommandTest : public EventCommandSupport::EventCommandTest {
protected:
    void SetUp() override {
        EventCommandTest::SetUp();
        InstallPlaceSoundPictureCommands();
        SpInstallRecorders();
        // Each test starts with an empty log and a by-name result of 3.
        SpCalls.clear();
        SpByNameResult = 3;
    }
    void TearDown() override {
        // Restores the real targets and clears the debug globals that the watch test sets, so
        // later tests start clean.
        SoundPictureTargets() = DefaultSoundPictureTargets();
        DebugWindowOpen = 0;
        DebugTextChanged = 0;
        DebugText.clear();
        EventCommandTest::TearDown();
    }
    // Clears the log, runs one line for one frame in a fresh runner, and expects the line to be
    // done.
    std::vector<std::string> RunLine(Game_EventCommand line) {
        SpCalls.clear();
        Game_CommandRunner r;
        Begin(r, {std::move(line)});
        Frame(r);
        EXPECT_FALSE(r.IsRunning());
        return SpCalls;
    }
};

TEST_F(SoundPictureCommandTest, SoundArgumentsAreDecodedByActionKindAndSource) {
    SetVar(3, 12);
    SetVar(4, -1);
    SetVar(5, -2);
    // The option word packs the action in bits 0-3, the kind in bits 4-7, the number in bits 8-23
    // and the source from bit 24. 0x520 plays kind 2, number 5, with the fade of 3 from
    // intArgs[2]. Source 1 reads the number from intArgs[3], and source 2 plays by name, turning a
    // volume or tempo of 0 into 100. intArgs[7] is the tag for kind 2 but the loop field for kind
    // 1.
    struct Case {
        const char* name;
        Game_EventCommand line;
        std::vector<std::string> calls;
    } cases[] = {
        {"effect by number", Ln({140, 0x520, 3}), {"play 2 5 3 0 0"}},
        {"effect with position and tag", Ln({140, 0x520, 3, 0, 1000, 0, 0, 7}), {"play 2 5 3 1000 7"}},
        {"music takes no tag", Ln({140, 0x300, 0, 0, 0, 0, 0, 7}), {"play 0 3 0 0 0"}},
        {"position needs five arguments", Ln({140, 0x300, 0, 0}), {"play 0 3 0 0 0"}},
        {"load by value", Ln({140, 0x01000001, 0, V(3)}), {"load 0 12"}},
        {"release none by value", Ln({140, 0x01000012, 0, V(4)}), {}},
        {"release the none number", Ln({140, 0xFFFF02}), {"release 0 65535"}},
        {"release idle", Ln({140, 0x3}), {"release idle"}},
        {"unknown action", Ln({140, 0x7}), {}},
        {"-2 is neither played nor loaded", Ln({140, 0x01000020, 0, V(5)}), {}},
        {"-2 is released", Ln({140, 0x01000022, 0, V(5)}), {"release 2 -2"}},
        {"unknown source", Ln({140, 0x03000500}), {"play 0 -1 0 0 0"}},
        {"by name",
         Ln({140, 0x02000010, 5, 0, 0, 0, 0, 2}, 0, {"bgs.ogg"}),
         {"by name 1 5 2 100 100 0 bgs.ogg", "play 1 3 5 0 0"}},
        {"effect by name",
         Ln({140, 0x02000020, 0, 0, 0, 80, 120, 2}, 0, {"se.ogg"}),
         {"by name 2 0 0 80 120 0 se.ogg", "play 2 3 0 0 2"}},
    };
    for (const Case& c : cases) EXPECT_EQ(RunLine(c.line), c.calls) << c.name;
    // A negative sound number from playByName is not played.
    SpByNameResult = -10;
    EXPECT_EQ(RunLine(Ln({140, 0x02000000}, 0, {"a.ogg"})), (std::vector<std::string>{"by name 0 0 0 100 100 0 a.ogg"}));
}

TEST_F(SoundPictureCommandTest, TheRetiredVoiceCommandReportsAndTheEventGoesOn) {
    Game_CommandRunner r;
    // Command 141 only reports; the next line (121 on variable 0) still runs in the same frame.
    Begin(r, {Ln({141}), Ln({121, V(0), 1})});
    Frame(r);
    EXPECT_FALSE(r.IsRunning());
    EXPECT_EQ(Var(0), 1) << "the next line ran in the same frame";
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].title,
              "【合成音声】＜エラー＞ TARQ RPGエディターVer2.00より、合成音声機能は使用できなくなりました。");
    EXPECT_EQ(Errors()[0].message, "この処理は実行されません。");
}

// A picture line of 26 integer arguments, all 0 but the option word and those given.
Game_EventCommand SpPictureLine(uint32_t option, std::initializer_list<std::pair<int, int32_t>> values,
                              std::string text = "", size_t count = 26) {
    Game_EventCommand line;
    line.intArgs.assign(count, 0);
    line.intArgs[0] = 150;
    line.intArgs[1] = int32_t(option);
    for (const auto& [i, v] : values)
        if (size_t(i) < count) line.intArgs[size_t(i)] = v;
    line.stringArgs = {std::move(text)};
    return line;
}

TEST_F(SoundPictureCommandTest, PictureArgumentsReachTheTableInItsOrder) {
    SetVar(1, 5);
    SetVar(2, 250);
    store->WriteStringVariable(3000001, nullptr, "from\\nvar");
    // In the file case these values come out as: divisions 2 and 3, x 40 and y 50, pattern 1,
    // opacity 200, the flags word, frames 30, zoom 150 twice, angle 900, the anchor, the colour
    // 0x646464 and the delay.
    const std::initializer_list<std::pair<int, int32_t>> common = {
        {2, 7}, {3, 30}, {4, 2}, {5, 3}, {6, 1}, {7, 200}, {8, 40}, {9, 50}, {10, 150}, {11, 900}, {13, 0x646464}};
    // Beyond the action and source nibbles, bits 8-11 give the blend kind and bits 12-15 the
    // anchor. Bit 16 sets the relative flag and bits 20-23 the zoom mode; mode 0 uses intArgs[10]
    // for both axes, mode 1 gives x 100, mode 3 takes y from intArgs[19]. Bit 24 reads a range end
    // from intArgs[15] and a delay from intArgs[14]. Bit 25 links to the map (256), bit 26 selects
    // corners and bit 27 a tiled frame (512).
    struct Case {
        const char* name;
        Game_EventCommand line;
        std::vector<std::string> calls;
    } cases[] = {
        {"file",
         SpPictureLine(0x00000300 | 0x2000, common, "pic.png"),
         {"show 7 7 pic.png | 2 3 40 50 1 200 3 30 150 150 900 2 6579300 0 | 0 0"}},
        {"map relative, keep link, zoom mode 1",
         SpPictureLine(0x02110000, common, "p.png"),
         {"show 7 7 p.png | 2 3 40 50 1 200 256 30 100 150 900 0 6579300 0 | 1 0"}},
        {"bit 27 wins over bit 25, zoom mode 3",
         SpPictureLine(0x0A300000, {{2, 7}, {10, 60}, {19, 70}}, "p.png"),
         {"show 7 7 p.png | 0 0 0 0 0 0 512 0 60 70 0 0 0 0 | 0 0"}},
        // Bits 8-11 are the blend kind, carried in the flags word with the map link (256) or
        // the tiled frame (512); bits 12-15 are the anchor.
        {"blend, anchor and the map link",
         SpPictureLine(0x02005400, {{2, 1}, {10, 100}}, "p.png"),
         {"show 1 1 p.png | 0 0 0 0 0 0 260 0 100 100 0 5 0 0 | 0 0"}},
        {"text following the map",
         SpPictureLine(0x02001520, {{2, 1}, {8, 4}, {10, 100}}, "hello"),
         {"show text 1 1 hello | 4 0 0 0 261 0 100 100 0 1 0 0 | 0"}},
        {"corners following the map",
         SpPictureLine(0x06003200, {{2, 1}, {4, 1}, {5, 1}}, "c.png"),
         {"show corners 1 1 c.png | 1 1 0 0 0 0 0 0 0 0 0 0 258 0 -1000000 -1000000 -1000000 3 0 0 | 0"}},
        {"zoom mode 4 keeps, 5 gives 100",
         SpPictureLine(0x00400000, {{2, 1}, {10, 60}}, "p.png"),
         {"show 1 1 p.png | 0 0 0 0 0 0 0 0 -1000000 -1000000 0 0 0 0 | 0 0"}},
        {"range swapped, delay",
         SpPictureLine(0x01000000, {{2, 9}, {15, V(1)}, {14, 4}}, "p.png"),
         {"show 5 9 p.png | 0 0 0 0 0 0 0 0 0 0 0 0 0 4 | 0 0"}},
        {"colour from values, clamped",
         SpPictureLine(0, {{2, 1}, {13, 1 << 25}, {16, V(2)}, {17, -5}, {18, 100}}, "p.png"),
         {"show 1 1 p.png | 0 0 0 0 0 0 0 0 0 0 0 0 13107300 0 | 0 0"}},
        {"short line: default colour, no delay, no range",
         SpPictureLine(0x01000000, {{2, 1}, {10, 100}}, "p.png", 13),
         {"show 1 1 p.png | 0 0 0 0 0 0 0 0 100 100 0 0 6579300 0 | 0 0"}},
        {"name from a string variable",
         SpPictureLine(0x10, {{2, 1}, {12, 3000001}}),
         {"show 1 1 from\\nvar | 0 0 0 0 0 0 0 0 0 0 0 0 0 0 | 0 0"}},
        {"text",
         SpPictureLine(0x20, {{2, 1}, {8, 4}, {10, 100}}, "hello"),
         {"show text 1 1 hello | 4 0 0 0 0 0 100 100 0 0 0 0 | 0"}},
        {"figure",
         SpPictureLine(0x30, {{2, 1}, {10, 100}}, "<SQUARE>"),
         {"show 1 1 <SQUARE> | 0 0 0 0 0 0 0 0 100 100 0 0 0 0 | 0 1"}},
        {"corners",
         SpPictureLine(0x04000000, {{2, 1}, {4, 1}, {5, 1}, {8, 1}, {9, 2}, {20, 3}, {21, 4}, {22, 5}, {23, 6}, {24, 7},
                                  {25, 8}, {7, 255}},
                     "c.png"),
         {"show corners 1 1 c.png | 1 1 1 2 3 4 5 6 7 8 0 255 0 0 -1000000 -1000000 -1000000 0 0 0 | 0"}},
        {"nothing to show", SpPictureLine(0x50, {{2, 1}}, "x"), {}},
        {"move",
         SpPictureLine(0x00002301, common),
         {"move 7 7 | 40 50 1 200 3 30 150 150 900 6579300 0 | 0"}},
        {"move by corners",
         SpPictureLine(0x04000001, {{2, 1}, {8, 1}, {9, 2}, {20, 3}, {21, 4}, {22, 5}, {23, 6}, {24, 7}, {25, 8}}),
         {"move corners 1 1 | 1 2 3 4 5 6 7 8 0 0 0 0 -1000000 -1000000 -1000000 0 0 | 0"}},
        {"erase", SpPictureLine(0x01000002, {{2, 9}, {3, 20}, {4, 6}, {6, 3}}, "", 7), {"erase 3 9 20 6 16777216"}},
        {"erase, short line", SpPictureLine(0x01000002, {{2, 9}, {3, 20}}, "", 4), {"erase 9 9 20 0 16777216"}},
        {"delay reset", SpPictureLine(0x01000003, {{2, 8}, {3, 2}}, "", 4), {"clear queues 2 8"}},
        {"delay reset, short line", SpPictureLine(0x01000003, {{2, 8}, {3, 2}}, "", 3), {"clear queues 8 8"}},
        {"unknown action", SpPictureLine(0x4, {{2, 1}}), {}},
    };
    // A colour flag of 1 << 25 in intArgs[13] builds the colour from intArgs[16] to [18], each
    // clamped to 0-200: 250, -5 and 100 give 200 × 65536 + 100 = 13107300.
    for (const Case& c : cases) EXPECT_EQ(RunLine(c.line), c.calls) << c.name;
}

// The draws of random code `code` from `seed`, in the order they are made; the seed is set
// again so that the command under test draws the same values.
std::vector<int32_t> SpDraws(Game_VariableStore& store, uint32_t seed, int32_t code, size_t n) {
    // Reading random code `code` draws one new value per read.
    GameRandom(int32_t(GameRandomMode::Set), seed);
    std::vector<int32_t> draws;
    for (size_t i = 0; i < n; ++i) draws.push_back(store.ReadIntVariable(code, nullptr));
    GameRandom(int32_t(GameRandomMode::Set), seed);
    return draws;
}

// With the seed fixed, random arguments draw in the line's order: the divisions, the
// position (and corners), pattern, opacity, frames and angle; red, green and blue; fade
// before an effect's tag.
TEST_F(SoundPictureCommandTest, RandomArgumentsDrawInTheLinesOrder) {
    // The random-variable code used for every random argument below.
    constexpr int32_t R = 8000000 + 180;
    constexpr uint32_t kSeed = 12345;
    auto d = [&](size_t n) { return SpDraws(*store, kSeed, R, n); };
    struct Case {
        const char* name;
        Game_EventCommand line;
        std::vector<size_t> order;  // the draw each recorded value takes
        std::string head;
    } cases[] = {
        {"show",
         SpPictureLine(0, {{2, 1}, {3, R}, {4, R}, {5, R}, {6, R}, {7, R}, {8, R}, {9, R}, {10, 100}, {11, R}}, "p"),
         {0, 1, 2, 3, 4, 5, 99, 6, 100, 100, 7},
         "show 1 1 p | "},
        {"string picture, no divisions",
         SpPictureLine(0x20, {{2, 1}, {3, R}, {4, R}, {5, R}, {6, R}, {7, R}, {8, R}, {9, R}, {10, 100}, {11, R}}, "t"),
         {0, 1, 2, 3, 99, 4, 100, 100, 5},
         "show text 1 1 t | "},
        {"move",
         SpPictureLine(1, {{2, 1}, {3, R}, {6, R}, {7, R}, {8, R}, {9, R}, {10, 100}, {11, R}}),
         {0, 1, 2, 3, 99, 4, 100, 100, 5},
         "move 1 1 | "},
        {"move by corners",
         SpPictureLine(
             0x04000001,
             {{2, 1}, {3, R}, {6, R}, {7, R}, {8, R}, {9, R}, {20, R}, {21, R}, {22, R}, {23, R}, {24, R}, {25, R}}),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 99, 10},
         "move corners 1 1 | "},
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> draws = d(c.order.size());
        // If every draw were equal, no order of draws could be told from another.
        ASSERT_FALSE(std::equal(draws.begin() + 1, draws.end(), draws.begin())) << "draws all alike";
        const std::vector<std::string> calls = RunLine(c.line);
        ASSERT_EQ(calls.size(), 1u) << c.name;
        // The recorded values up to the last one the order names.
        std::string expected;
        // Order entries 99 and 100 stand for the line's own fixed values 0 and 100; every other
        // entry indexes the draws.
        for (size_t k : c.order)
            expected += (expected.empty() ? "" : " ") + std::to_string(k == 99    ? 0
                                                                       : k == 100 ? 100
                                                                                  : draws[k < 99 ? k : 0]);
        // Only the prefix is compared, since the values after the last named one are not random.
        EXPECT_EQ(calls[0].substr(0, c.head.size() + expected.size()), c.head + expected) << c.name;
    }
    // Red, green and blue, each clamped, packed in that order.
    {
        const std::vector<int32_t> draws = d(3);
        const auto calls = RunLine(SpPictureLine(0, {{2, 1}, {13, 1 << 25}, {16, R}, {17, R}, {18, R}}, "p"));
        ASSERT_EQ(calls.size(), 1u);
        const int32_t colour = draws[0] * 65536 + draws[1] * 256 + draws[2];
        // Found by its text just before the delay of 0, so its position in the line does not need
        // spelling out.
        EXPECT_NE(calls[0].find(" " + std::to_string(colour) + " 0 | "), std::string::npos) << calls[0];
    }
    // An effect's fade, then its tag; a sound by name: fade, loop field, volume, tempo.
    {
        const std::vector<int32_t> draws = d(2);
        // draws[0] is the fade and draws[1] the tag that follows it.
        EXPECT_EQ(RunLine(Ln({140, 0x520, R, 0, 0, 0, 0, R})),
                  (std::vector<std::string>{"play 2 5 " + SpJoin({draws[0], 0, draws[1]})}));
    }
    {
        const std::vector<int32_t> draws = d(4);
        // Fade, loop field, volume and tempo draw in argument order; start stays 0.
        EXPECT_EQ(RunLine(Ln({140, 0x02000010, R, 0, 0, R, R, R}, 0, {"b.ogg"}))[0],
                  "by name 1 " + SpJoin({draws[0], draws[1], draws[2], draws[3], 0}) + " b.ogg");
    }
}

TEST_F(SoundPictureCommandTest, WatchedPicturesLeaveATraceInTheDebugText) {
    PictureWatchList = {3, 5, 12};
    // With the debug window closed, watched pictures leave no trace.
    RunLine(SpPictureLine(0x01000000, {{2, 6}, {15, 1}, {14, 4}}, "p.png"));
    EXPECT_TRUE(DebugText.empty()) << "only while the debug window is open";
    DebugWindowOpen = 1;
    struct Case {
        Game_EventCommand line;
        std::vector<std::string> heads;
    } cases[] = {
        {SpPictureLine(0x01000000, {{2, 6}, {15, 1}, {14, 4}}, "p.png"),
         {"# PictureWatch=> 3 <New(D4)>", "# PictureWatch=> 5 <New(D4)>"}},
        {SpPictureLine(0x51, {{2, 12}}), {"# PictureWatch=> 12 <Move>"}},
        {SpPictureLine(0x50, {{2, 5}}), {"# PictureWatch=> 5 <New>"}},
        {SpPictureLine(0x02, {{2, 5}, {4, 2}}), {"# PictureWatch=> 5 <Delete(D2)>"}},
        {SpPictureLine(0x03, {{2, 3}}), {"# PictureWatch=> 3 <Delay Reset>"}},
        {SpPictureLine(0x07, {{2, 3}}), {"# PictureWatch=> 3 <>"}},
        {SpPictureLine(0x00, {{2, 4}}), {}},
    };
    for (const Case& c : cases) {
        DebugText.clear();
        DebugTextChanged = 0;
        RunLine(c.line);
        std::vector<std::string> heads;
        // Splits the debug text on CRLF and keeps the lines starting with "#", which are the trace
        // headings.
        for (size_t at = 0; at < DebugText.size();) {
            const size_t end = DebugText.find("\r\n", at);
            const std::string line = DebugText.substr(at, end - at);
            if (line.rfind("#", 0) == 0) heads.push_back(line);
            at = end == std::string::npos ? DebugText.size() : end + 2;
        }
        EXPECT_EQ(heads, c.heads);
        // DebugTextChanged becomes 1 only when something was traced.
        EXPECT_EQ(DebugTextChanged, c.heads.empty() ? 0 : 1);
        if (!c.heads.empty()) {
            // Each traced picture also writes a detail line after its heading.
            EXPECT_NE(DebugText.find("     -->["), std::string::npos) << DebugText;
        }
    }
}

// The place move on maps read from map files.
class PlaceMoveTest : public MapTestSupport::MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        InstallPlaceSoundPictureCommands();
        // Command 121 on variable 0 after a move shows, through its value, whether the runner got
        // past the move.
        SetCommandHandler(121, EventCommandSupport::TestAddCommand);
        // Type 0 entries 1 and 2 name the map files that map numbers 1 and 2 load.
        system.types[0] = EventTestSupport::MakeDbType(0, 1, 3);
        system.types[0].data[1].strings = {"MapData/one.mps"};
        system.types[0].data[2].strings = {"MapData/two.mps"};
        // The stored-position case reads type 7 entry 2; its 5 (through variable 2) and 6 come out
        // doubled as x 10 and y 12.
        system.types[7] = EventTestSupport::MakeDbType(3, 0, 3);
        system.types[7].data[2].ints = {2, V(2), 6};
        // Map 1 is 5 × 5 and map 2 is 8 × 6, every cell filled with kOpen.
        for (const auto& [file, w, h] : {std::tuple{"Data/MapData/one.mps", 5, 5}, {"Data/MapData/two.mps", 8, 6}}) {
            TestSupport::MapRecipe recipe;
            recipe.width = w;
            recipe.height = h;
            recipe.tiles.assign(size_t(3 * w * h), MapTestSupport::kOpen);
            Put(file, TestSupport::BuildMap(recipe));
        }
        map.SetupEvents(1);
        ASSERT_EQ(map.MapWidth(), 5);
        AddEvent(53, 1, 1);
        player.direction = 4;
        // Variable 2 holds 5, which the map-from-a-value case uses as the map number.
        store->WriteIntVariable(V(2), 5, nullptr);
    }
    void TearDown() override {
        SetCommandHandler(121, nullptr);
        MapTest::TearDown();
    }
    // Runs the lines as map event 53's for one frame; true when they all ran (a transfer
    // makes the runner wait for the next frame).
    bool RunLines(std::vector<Game_EventCommand> lines) {
        runner = Game_CommandRunner();
        runner.Setup(false);
        runner.ownCommands = std::move(lines);
        runner.ownCommands.push_back(EventCommandSupport::EndLine());
        runner.Start(&runner.ownCommands, 53, -1);
        Frame();
        return !runner.IsRunning();
    }
    void Frame() {
        run.executedLines = 0;
        runner.FrameUpdate();
    }
    int32_t Var(int32_t i) { return store->ReadIntVariable(V(i), nullptr); }
    void SetVar(int32_t i, int32_t value) { store->WriteIntVariable(V(i), value, nullptr); }
    Game_CommandRunner runner;
};

TEST_F(PlaceMoveTest, WhoMovesAndWhereThePlayerIsSent) {
    // Target -1 is the player and -2 the running event; through a value, -2 is the player and -1
    // the running event, and a positive value is an event id. Tile positions are stored in half
    // tiles, so (3, 4) becomes 6, 8, while option 1 takes them as half tiles. A map of -1 keeps
    // the current map 1.
    struct Case {
        const char* name;
        int32_t variable1;
        Game_EventCommand line;
        bool transfer;
        std::array<int32_t, 3> where;  // pending map, x, y; or the event's grid x, y
    } cases[] = {
        {"the player", 0, Ln({130, -1, 3, 4, 2}), true, {2, 6, 8}},
        {"the player on this map", 0, Ln({130, -1, 3, 4, -1}), true, {1, 6, 8}},
        {"the player in half tiles", 0, Ln({130, -1, 3, 4, 2, 1}), true, {2, 3, 4}},
        {"the player through a value, map ignored", -2, Ln({130, V(1), 3, 4, 2}), true, {1, 6, 8}},
        {"the map from a value", 0, Ln({130, -1, 1, 1, V(2)}), true, {5, 2, 2}},
        {"the stored position", 0, Ln({130, -10001, 2}), true, {2, 10, 12}},
        {"the running event", 0, Ln({130, -2, 2, 3}), false, {4, 6, 0}},
        {"the running event through a value", -1, Ln({130, V(1), 3, 1}), false, {6, 2, 0}},
        {"an event by id, half tiles", 53, Ln({130, V(1), 3, 1, 0, 1}), false, {3, 1, 0}},
    };
    for (const Case& c : cases) {
        run.pendingPlaceMove = 0;
        SetVar(1, c.variable1);
        EXPECT_EQ(RunLines({c.line}), !c.transfer) << c.name;
        EXPECT_EQ(run.pendingPlaceMove, c.transfer ? 1 : 0) << c.name;
        if (c.transfer) {
            EXPECT_EQ((std::array<int32_t, 3>{run.pendingMap, run.pendingX, run.pendingY}), c.where) << c.name;
            EXPECT_EQ(run.pendingMoveOption, 4) << c.name;
        } else {
            const Game_Event& e = *map.FindEvent(53);
            EXPECT_EQ((std::array<int32_t, 2>{e.gridX, e.gridY}), (std::array<int32_t, 2>{c.where[0], c.where[1]}))
                << c.name;
        }
    }
    // Nobody: a missing event or a value of -1000 or less.
    for (int32_t who : {99, -1000, -5000}) {
        SetVar(1, who);
        ASSERT_TRUE(RunLines({Ln({130, V(1), 2, 2})})) << who;
        EXPECT_EQ(run.pendingPlaceMove, 0) << who;
        // gridX is still 3 from the last case in the table above.
        EXPECT_EQ(map.FindEvent(53)->gridX, 3) << who;
    }
}

// With the seed fixed, "place at (random, random)" draws x first, in both branches.
TEST_F(PlaceMoveTest, RandomCoordinatesDrawXFirst) {
    constexpr int32_t R = 8000000 + 4;
    uint32_t seed = 1;
    int32_t a = 0, b = 0;
    for (;; ++seed) {  // a seed whose two draws differ
        GameRandom(int32_t(GameRandomMode::Set), seed);
        a = store->ReadIntVariable(R, nullptr);
        b = store->ReadIntVariable(R, nullptr);
        if (a != b) break;
    }
    GameRandom(int32_t(GameRandomMode::Set), seed);
    ASSERT_TRUE(RunLines({Ln({130, -2, R, R})}));
    const Game_Event& e = *map.FindEvent(53);
    // Each drawn tile value is doubled to half tiles, and x takes the first draw.
    EXPECT_EQ((std::array<int32_t, 2>{e.gridX, e.gridY}), (std::array<int32_t, 2>{2 * a, 2 * b}));  // half tiles
    GameRandom(int32_t(GameRandomMode::Set), seed);
    run.pendingPlaceMove = 0;
    // The player's transfer draws in the same order.
    EXPECT_FALSE(RunLines({Ln({130, -1, R, R, 2})}));
    EXPECT_EQ((std::array<int32_t, 2>{run.pendingX, run.pendingY}), (std::array<int32_t, 2>{2 * a, 2 * b}));
}

TEST_F(PlaceMoveTest, TheRunnerWaitsForTheTransferToAnotherMap) {
    // The transfer to map 2 leaves the runner waiting, so the 121 line does not run.
    ASSERT_TRUE(!RunLines({Ln({130, -1, 6, 5, 2}), Ln({121, V(0), 1})}));
    EXPECT_EQ(Var(0), 0) << "the runner waits for the next frame";
    Frame();
    EXPECT_EQ(Var(0), 0) << "and while the move to map 2 is pending";
    // What the frame update does with a pending move.
    map.SetupEvents(run.pendingMap);
    player.PlaceAndCenter(run.pendingX, run.pendingY);
    run.pendingPlaceMove = 0;
    EXPECT_EQ(map.mapNumber, 2);
    EXPECT_EQ(map.MapWidth(), 8);
    // Tile (6, 5) in half tiles.
    EXPECT_EQ(player.gridX, 12);
    EXPECT_EQ(player.gridY, 10);
    Frame();
    EXPECT_EQ(Var(0), 1);
    EXPECT_FALSE(runner.IsRunning());
}

TEST_F(PlaceMoveTest, ASecondTransferWaitsForThePendingOne) {
    run.pendingPlaceMove = 1;
    run.pendingMap = 1;
    // With a move already pending, the line waits and pendingMap is left alone.
    EXPECT_FALSE(RunLines({Ln({130, -1, 2, 2, 2})}));
    EXPECT_EQ(run.pendingMap, 1);
    run.pendingPlaceMove = 0;
    // Once the pending move clears, the next frame retries the line and sets map 2.
    Frame();
    EXPECT_EQ(run.pendingMap, 2);
    run.pendingPlaceMove = 0;
    run.transitionRunning = 1;
    // A running transition also holds the line back.
    EXPECT_FALSE(RunLines({Ln({130, -1, 2, 2, 1})})) << "nor while a transition runs";
    EXPECT_EQ(run.pendingPlaceMove, 0);
}

TEST_F(PlaceMoveTest, ATransitionModeStartsTheTransition) {
    // Bits 4-7 of the option pick the transition mode. Mode 1 starts the transition. Mode 2 also
    // marks the place move as under way, but starts the transition only if no window is open. Mode
    // 3 does neither.
    struct Case {
        const char* name;
        int32_t option;
        uint8_t windowOpen;
        uint8_t running, underWay;
    } cases[] = {
        {"none", 0x00, 0, 0, 0},
        {"mode 1", 0x10, 0, 1, 0},
        {"mode 2", 0x21, 0, 1, 1},
        {"mode 2 with a window open", 0x20, 1, 0, 1},
        {"mode 3", 0x30, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh runtime for each case; a started transition copies the prepared length of 25
        // into drawnRemaining, and otherwise drawnRemaining stays -1.
        run = Game_Runtime();
        run.runState = 1;
        run.windowOpen = c.windowOpen;
        run.preparedLength = 25;
        RunLines({Ln({130, -1, 1, 1, 2, c.option})});
        EXPECT_EQ(run.pendingPlaceMove, 1) << c.name;
        EXPECT_EQ(run.transitionRunning, c.running) << c.name;
        EXPECT_EQ(run.placeMoveUnderWay, c.underWay) << c.name;
        EXPECT_EQ(run.drawingHeld, 0) << c.name;
        EXPECT_EQ(run.drawnRemaining, c.running ? 25 : -1) << c.name;
    }
    // A character's move starts the transition as well.
    run = Game_Runtime();
    run.runState = 1;
    // Moving event 53 (target -2) leaves no transfer pending, yet mode 1 still starts the
    // transition.
    ASSERT_TRUE(RunLines({Ln({130, -2, 1, 1, 0, 0x10})}));
    EXPECT_EQ(run.transitionRunning, 1);
    EXPECT_EQ(run.pendingPlaceMove, 0);
}

}  // namespace

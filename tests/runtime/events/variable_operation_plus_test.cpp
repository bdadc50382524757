/*
 * Tests the handler for command code 124 by building a 4 x 3 map with its chip tags and flags,
 * then calling CmdVariableOperationPlus directly on one hand-built line per read. Run resets the
 * line and runner before each call, and Value wraps Run to write into normal variable 1. The tests
 * cover arithmetic operators, indirect targets, tile and character items, map and system values,
 * and the one-time position error in test play. They also cover position wrapping and MIDI status
 * read through an installed set of entry points. Several tests change globals, so each saves and
 * restores them around its cases.
 */
#include "runtime/events/variable_operation_plus.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "runtime/events/command_runner.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/midi_dll.h"
#include "runtime/shell/sound_manager.h"

namespace {

// Bit 0 of the low byte: with it the 100000 x 100000 product is limited to 999999 instead of
// 2000000000.
constexpr int32_t kSix = 1 << 0;
// Bit 4: the target's current value names the variable that is actually written.
constexpr int32_t kIndirect = 1 << 4;
// Bit 5: positions are read in half tiles, so they reach twice as far across the map.
constexpr int32_t kHalf = 1 << 5;

// Packs the flags argument as operator in bits 8 to 11, kind in bits 12 to 15, item from bit 16,
// with option bits in the low byte; PlusFlags(1, 3, 0, kIndirect) is 256 + 12288 + 16 = 12560.
int32_t PlusFlags(int32_t op, int32_t kind, int32_t item = 0, int32_t bits = 0) {
    return (op << 8) | (kind << 12) | (item << 16) | bits;
}

// A 4 x 3 map: layer 1 holds chip 40 everywhere, layer 2 chip 41 at tile (1, 1) and chip 232
// (beyond the tile set) at (3, 2), layer 3 is empty (chip 0). Chip 40 has tag 3, chip 41
// tag 7 and the flag bits 4 and 7 (1 + 16).
class VariableOperationPlusTest : public EventTestSupport::EventHostTest {
protected:
    void SetUp() override {
        EventHostTest::SetUp();
        InstallVariableOperationPlusCommand();
        basic.utf8 = 1;
        map.mapData.info.width = 4;
        map.mapData.info.height = 3;
        // The map stores each chip minus 32, so -32 fills every layer with chip 0 before layer 1
        // is set.
        map.mapData.layers.assign(4 * 3 * 3, -32);
        for (int32_t x = 0; x < 4; ++x)
            for (int32_t y = 0; y < 3; ++y) Cell(0, x, y) = 40 - 32;
        Cell(1, 1, 1) = 41 - 32;
        Cell(1, 3, 2) = 232 - 32;
        // Only 64 tags and flags exist, so chip 232 on layer 2 lies past both tables.
        map.chipTags.assign(64, 0);
        map.chipTags[40] = 3;
        map.chipTags[41] = 7;
        map.tileSet.chipFlags.assign(64, 0);
        map.tileSet.chipFlags[41] = (1 << 4) | (1 << 7);
    }
    void TearDown() override {
        // Removes the code 124 handler so it does not stay installed after this fixture.
        SetCommandHandler(124, nullptr);
        EventHostTest::TearDown();
    }
    // Indexes with y fastest, using the fixed width 4 and height 3; Cell(1, 3, 2) is (1 * 4 + 3) *
    // 3 + 2 = 23.
    int32_t& Cell(int32_t layer, int32_t x, int32_t y) { return map.mapData.layers[size_t((layer * 4 + x) * 3 + y)]; }
    // Runs one line of code 124 in a runner of map event 0 and common event 1.
    void Run(int32_t target, int32_t flags, int32_t a3, int32_t a4) {
        // A fresh line each call, so arguments from an earlier case never leak into this one.
        line = Game_EventCommand();
        line.intArgs = {124, target, flags, a3, a4};
        runner.Start(nullptr, 0, 1);
        runner.currentLine = &line;
        // The handler finishes in one call and must report success.
        EXPECT_TRUE(CmdVariableOperationPlus(runner));
    }
    // The value an item gives, assigned to normal variable 1.
    int32_t Value(int32_t flags, int32_t a3, int32_t a4) {
        // A sentinel that stays in place if the item writes nothing.
        Var(1) = -777;
        // Target 2000001 addresses normal variable 1, as 2000005 addresses variable 5 below.
        Run(2000001, flags, a3, a4);
        return Var(1);
    }
    int32_t& Var(int32_t i) { return store->variableSets[0][size_t(i)]; }
    Game_EventCommand line;
    Game_CommandRunner runner;
};

TEST_F(VariableOperationPlusTest, OperatorsLimitAndWrapWithoutTraps) {
    // V comes from the map width (kind 3, item 15), which each case sets.
    const struct {
        // Going by these cases, operators 0 to 8 assign, add, subtract, multiply, divide, take the
        // remainder, take the larger, take the smaller and take the absolute value. Results stay
        // within plus or minus 2000000000, INT_MIN / -1 stays INT_MIN with remainder 0, and
        // operators 9 and 15 leave the target alone.
        int32_t current, v, op, bits, expected;
    } cases[] = {
        {10, 3, 0, 0, 3},
        {10, 3, 1, 0, 13},
        {10, 3, 2, 0, 7},
        {100000, 100000, 3, 0, 2000000000},
        {100000, 100000, 3, kSix, 999999},
        {-2000000000, 5, 2, 0, -2000000000},
        {-7, 3, 4, 0, -2},
        {-7, 3, 5, 0, -1},
        {-7, 0, 4, 0, -7},  // a divisor of 0 is 1
        {-7, 0, 5, 0, 0},
        {INT_MIN, -1, 4, 0, INT_MIN},
        {INT_MIN, -1, 5, 0, 0},
        {4, 9, 6, 0, 9},
        {4, 9, 7, 0, 4},
        {5, -12, 8, 0, 12},
        {5, INT_MIN, 8, 0, INT_MIN},
        {5, 9, 9, 0, 5},  // writes nothing
        {5, 9, 15, 0, 5},
    };
    for (const auto& c : cases) {
        map.mapData.info.width = c.v;
        Var(5) = c.current;
        // Kind 3, item 15 reads the map width, so setting the width gives each case its V.
        Run(2000005, PlusFlags(c.op, 3, 0, c.bits), 15, 0);
        EXPECT_EQ(Var(5), c.expected) << c.current << " op " << c.op << " " << c.v;
    }
    map.mapData.info.width = 3;
    Var(5) = 7;
    Var(7) = 1;
    // Variable 5 holds 7, so variable 7 becomes 1 + 3 = 4.
    Run(2000005, PlusFlags(1, 3, 0, kIndirect), 15, 0);
    EXPECT_EQ(Var(7), 4) << "variable 5 names the target, variable 7";
    Var(5) = 2000007;
    // A value already in variable-code form is used unchanged: variable 7 again, 4 + 3 = 7.
    Run(2000005, PlusFlags(1, 3, 0, kIndirect), 15, 0);
    EXPECT_EQ(Var(7), 7) << "a variable code stays as it is";
    map.pageRefreshRequested = false;
    Var(5) = 1;
    // Kind 5 writes nothing and must not request a page refresh, while the kind 3 assignment after
    // it does.
    Run(2000005, PlusFlags(0, 5), 15, 0);
    EXPECT_EQ(Var(5), 1) << "kind 5 does nothing";
    EXPECT_FALSE(map.pageRefreshRequested);
    Run(2000005, PlusFlags(0, 3), 15, 0);
    EXPECT_TRUE(map.pageRefreshRequested);
}

TEST_F(VariableOperationPlusTest, PositionItemsOverASmallMap) {
    Game_Event& event = map.events[1];  // id 53
    // The grid position is in half tiles: (3, 2) lands on tile (1, 1).
    event.gridX = 3;
    event.gridY = 2;
    const struct {
        int32_t item, bits, x, y, expected;
    } cases[] = {
        {0, kHalf, 2, 2, 7},                                          // the top chip's tag
        {0, kHalf, 6, 4, 3},  // chip 232 on layer 2 has no tag: the one below gives it
        {0, kHalf, 0, 0, 3},  {1, 0, 1, 1, 53},                       // grid (3, 2) halves to tile (1, 1)
        {1, kHalf, 3, 2, 53}, {1, kHalf, 2, 2, -1}, {1, 0, 0, 0, 0},  // event 0 stands at the origin
        {1, 0, 2, 0, -1},     {4, 0, 1, 1, 41},     {4, 0, 0, 0, 40}, {4, 0, 5, 4, 41},  // positions wrap into the map
        {5, 0, 1, 1, 40},     {6, 0, 1, 1, 41},     {7, 0, 1, 1, 0},  {8, 0, 1, 1, 3},   {9, 0, 1, 1, 7},
        {9, kHalf, 2, 2, 7},  {9, 0, 0, 0, 0},      {17, 0, 1, 1, 0}, {18, 0, 1, 1, 17},  // flag bits 4 and 7
        {18, 0, 3, 2, -1},                        // a chip beyond the tile set's flags
        {19, 0, 1, 1, 0},     {11, 0, 1, 1, -1},  // no autotile there
        {20, 0, 1, 1, 0},
    };
    // Each item is read at the case's position; positions beyond the 4 x 3 map wrap back into it.
    for (const auto& c : cases)
        EXPECT_EQ(Value(PlusFlags(0, 2, c.item, c.bits), c.x, c.y), c.expected)
            << "item " << c.item << " bits " << c.bits << " at " << c.x << "," << c.y;
    // A nonzero erase duration hides the event from the position lookup.
    event.eraseDuration = 10;
    EXPECT_EQ(Value(PlusFlags(0, 2, 1), 1, 1), -1) << "an event fading out is not found";
    basic.utf8 = 0;
    // With utf8 off, chip 41 is reported as 25, sixteen lower; the second read checks that the
    // same value comes back.
    EXPECT_EQ(Value(PlusFlags(0, 2, 4), 1, 1), 25) << "older data counts images without the autotile gap";
    EXPECT_EQ(Value(PlusFlags(0, 2, 4), 1, 1), 25);
}

TEST_F(VariableOperationPlusTest, APositionOutsideTheMapIsReportedOnceInTestPlay) {
    // Saved here and restored at the end, because both flags are globals shared with other tests.
    const int savedTestPlay = TestPlayFlag;
    const bool savedOnce = PositionErrorOnce;
    const struct {
        int testPlay, version, x, y, bits;
        size_t boxes;
        bool onceAfter;
    } cases[] = {
        {0, 330, 9, 0, 0, 0, true},                                    // outside test play: nothing
        {1, 330, 3, 2, 0, 0, true},                                    // inside the map
        {1, 330, 7, 5, kHalf, 0, true},                                // half tiles reach twice as far
        {1, 330, 4, 0, 0, 1, false},    {1, 229, 0, -1, 0, 0, false},  // older data: the flag goes, no box
    };
    for (const auto& c : cases) {
        TestPlayFlag = c.testPlay;
        basic.wordSettings[15] = c.version;
        // Each case starts with the one-time flag set and no error boxes.
        PositionErrorOnce = true;
        Errors().clear();
        // The item is still read and written whether or not the position is reported.
        EXPECT_NE(Value(PlusFlags(0, 2, 4, c.bits), c.x, c.y), -777) << "the value is read in any case";
        EXPECT_EQ(Errors().size(), c.boxes) << c.x << "," << c.y;
        EXPECT_EQ(PositionErrorOnce, c.onceAfter) << c.x << "," << c.y;
    }
    Errors().clear();
    // The last case left the flag cleared, so a second position off the map shows no box.
    Value(PlusFlags(0, 2, 4), 9, 9);
    EXPECT_TRUE(Errors().empty()) << "shown once a run";
    TestPlayFlag = savedTestPlay;
    PositionErrorOnce = savedOnce;
}

TEST_F(VariableOperationPlusTest, CharacterItems) {
    player.gridX = 5;
    player.gridY = 7;
    player.direction = 6;
    player.altitude = 12;
    player.pageOptions = {9};
    Game_Event& event = map.events[0];  // id 0
    event.activePage.options = {0, 5, 6};
    event.triggerKind = 2;
    const struct {
        int32_t who, item, expected;
    } cases[] = {
        {-2, 0, 2},  {-2, 1, 0},  {-2, 2, 5}, {-2, 3, 1}, {-2, 4, 12}, {-2, 5, 6}, {-2, 8, 9},   {-2, 10, -2},
        {-2, 13, 0}, {-2, 14, 0}, {0, 13, 2}, {0, 14, 5}, {0, 15, 6},  {0, 10, 0}, {999, 0, -1}, {-2, 23, 0},
    };
    // Character -2 is the player, 0 is event 0, and an id with no character gives -1.
    for (const auto& c : cases)
        EXPECT_EQ(Value(PlusFlags(0, 1), c.who, c.item), c.expected) << "character " << c.who << " item " << c.item;
    Var(3) = -2;
    // The character number may be a variable code; the value found there is resolved once more.
    EXPECT_EQ(Value(PlusFlags(0, 1), 2000003, 10), -2) << "the character is read from a variable";
    Var(3) = 2000004;
    Var(4) = -2;
    EXPECT_EQ(Value(PlusFlags(0, 1), 2000003, 10), -2) << "and the value it gives resolved again";
    event.currentPage = -1;
    EXPECT_EQ(Value(PlusFlags(0, 1), 0, 13), -1) << "no page from version 2.30 on";
    EXPECT_EQ(Value(PlusFlags(0, 1), 0, 14), 0);
    event.currentPage = 0;
    event.erased = true;
    EXPECT_EQ(Value(PlusFlags(0, 1), 0, 13), -1) << "an erased event from version 3.21 on";
    EXPECT_EQ(Value(PlusFlags(0, 1), 0, 14), 5);
    // Setting word setting 15 to 320 makes the erased event's item 13 read 2 again.
    basic.wordSettings[15] = 320;
    EXPECT_EQ(Value(PlusFlags(0, 1), 0, 13), 2);
}

TEST_F(VariableOperationPlusTest, OtherValues) {
    // Makes byte setting 17, the language slot read by item 24, addressable.
    basic.byteSettings.resize(18);
    map.mapData.info.tileSet = 6;
    const struct {
        int32_t item, expected;
    } cases[] = {{0, 4}, {14, 0}, {15, 4}, {16, 3}, {17, 1}, {18, -1}, {19, -1}, {25, 6}, {26, 2}, {28, 0}};
    for (const auto& c : cases) EXPECT_EQ(Value(PlusFlags(0, 3), c.item, 0), c.expected) << "item " << c.item;
    // While a place move is pending, item 0 reports the target map instead of the current one.
    run.pendingPlaceMove = 1;
    run.pendingMap = 9;
    EXPECT_EQ(Value(PlusFlags(0, 3), 0, 0), 9) << "the map a place move goes to";
    run.pendingPlaceMove = 0;
    for (const auto& [slot, expected] :
         {std::pair{0, 1}, {1, 1}, {2, 6}, {3, 5}, {4, 4}, {5, 2}, {6, 3}, {9, 0}, {40, 0}}) {
        basic.byteSettings[17] = uint8_t(slot);
        EXPECT_EQ(Value(PlusFlags(0, 3), 24, 0), expected) << "language slot " << slot;
    }
    // Kind 4 reads a picture; a picture that does not exist gives -1.
    EXPECT_EQ(Value(PlusFlags(0, 4), 7, 3), -1) << "no such picture";
}

// Positions taken modulo the map keep the remainder's sign and add in 32 bits, as the game's
// arithmetic does: a character far off the map, or a cursor left of the screen, lies off it.
TEST_F(VariableOperationPlusTest, PositionsModuloTheMapKeepTheirSignAndWrapIn32Bits) {
    const struct {
        int32_t gridX, expected;
    } halfTiles[] = {{-3, 5}, {9, 1}, {INT_MAX, -1}, {INT_MAX - 8, 7}};
    // The map is 8 half tiles wide, so -3 reads as 5 and 9 reads as 1.
    for (const auto& c : halfTiles) {
        player.gridX = c.gridX;
        EXPECT_EQ(Value(PlusFlags(0, 1), -2, 2), c.expected) << "grid X " << c.gridX;
    }
    player.gridX = 0;
    // Events 0 and 53 stand at (0, 0) of the 4 x 3 map of 32-pixel tiles.
    const struct {
        int32_t mouseX, expected;
    } cursor[] = {{10, 0}, {-100, 0}, {-1000, -1}, {INT_MAX - 100, -1}};
    // The whole input state is saved and restored, since only the mouse fields are changed.
    Game_InputState saved = InputState;
    InputState.mouseY = 20;
    for (const auto& c : cursor) {
        InputState.mouseX = c.mouseX;
        // Kind 3, item 13 looks up what lies under the cursor; -1 means nothing was found there.
        EXPECT_EQ(Value(PlusFlags(0, 3), 13, 0), c.expected) << "mouse X " << c.mouseX;
    }
    InputState = saved;
}

TEST_F(VariableOperationPlusTest, MidiMusicReportsThroughTheMidiLibrary) {
    const Game_SoundManager saved = SoundManager;
    // Static, because the callbacks capture nothing and must convert to plain function pointers.
    static int32_t askedList = 0;
    MidiEntryPoints player;
    // The status record is 20 bytes; its third int carries the value item 3 reports.
    player.getPlayerStatus = [](void* record, int32_t size) MIDI_API {
        ASSERT_EQ(size, 20);
        static_cast<int32_t*>(record)[2] = 61500;
    };
    // The information record is 36 bytes, and the list id asked for is kept for the check below.
    player.getSmfInformation = [](void* record, int32_t size, int32_t listId) MIDI_API -> int32_t {
        EXPECT_EQ(size, 36);
        askedList = listId;
        static_cast<int32_t*>(record)[1] = 183000;
        return 0;
    };
    // Routes MIDI calls to these callbacks until the null install below removes them.
    MidiDll::Instance().Install(&player);
    SoundManager.midiPlaying = true;
    SoundManager.midiListId = 4;
    EXPECT_EQ(Value(PlusFlags(0, 3), 3, 0), 61500);
    EXPECT_EQ(Value(PlusFlags(0, 3), 5, 0), 183000);
    EXPECT_EQ(askedList, 4);
    SoundManager.midiPlaying = false;
    // With no MIDI playing, items 3 and 6 read 0.
    EXPECT_EQ(Value(PlusFlags(0, 3), 3, 0), 0) << "nothing plays";
    EXPECT_EQ(Value(PlusFlags(0, 3), 6, 0), 0);
    MidiDll::Instance().Install(nullptr);
    SoundManager = saved;
}

}  // namespace

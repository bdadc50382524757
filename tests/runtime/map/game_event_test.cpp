#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "runtime/map/game_event.h"
#include "runtime/map/game_player.h"
#include "runtime/map/map_test_fixture.h"
#include "runtime/shell/game_application.h"
#include "runtime/shell/shell_test_fixture.h"

namespace {

using MapTestSupport::MapTest;

int& ParallelLines() {
    static int lines = 0;
    return lines;
}

// 121 in these tests: counts the lines a parallel runner executes.
bool EventTestCount(Game_CommandRunner&) {
    ++ParallelLines();
    return true;
}

Game_EventCommand EventTestLine(std::initializer_list<int32_t> args) {
    Game_EventCommand line;
    line.intArgs = args;
    return line;
}

// A condition slot that holds while normal variable `index` equals `value`.
void WhileVariable(Game_PageConditions& c, int32_t slot, int32_t index, int32_t value) {
    c.slotFlags[slot] = 0x21;
    c.variables[slot] = 2000000 + index;
    c.values[slot] = value;
}

// An open 20 x 15 map; events are built from definitions the tests write.
class GameEventTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        LoadOpenMap(20, 15);
        Put(player, 0, 0);
        SetCommandHandler(121, EventTestCount);
        ParallelLines() = 0;
    }
    void TearDown() override {
        MapMusicHooks();
        MapRestoringUpdate = false;
        MapTest::TearDown();
    }
    // A page whose route, graphic and conditions the test sets further.
    static Game_EventPage Page(const std::string& graphic, uint8_t kind) {
        Game_EventPage p;
        p.graphicFile = graphic;
        p.conditions.startKind = kind;
        p.commands = {EventTestLine({121}), EventTestLine({-1})};
        return p;
    }
    // Builds event `id` at tile (x, y) from its pages and keeps it in the map.
    Game_Event& Build(int32_t id, int32_t x, int32_t y, std::vector<Game_EventPage> pages) {
        Game_MapEventData data;
        data.id = id;
        data.x = x;
        data.y = y;
        data.pages = std::move(pages);
        data.pageCount = int32_t(data.pages.size());
        map.mapData.events.push_back(data);
        map.events.emplace_back(map.mapNumber, data);
        return map.events.back();
    }
    void SetVar(int32_t index, int32_t value) { store->WriteIntVariable(2000000 + index, value, nullptr); }
};

TEST_F(GameEventTest, TheHighestPageWhoseConditionsHoldIsInForce) {
    std::vector<Game_EventPage> pages = {Page("a.png", 0), Page("b.png", 0), Page("c.png", 0)};
    WhileVariable(pages[1].conditions, 0, 1, 1);
    WhileVariable(pages[2].conditions, 0, 1, 2);
    WhileVariable(pages[2].conditions, 1, 2, 5);  // both slots must hold
    pages[0].conditions.slotFlags[0] = 0x21;
    pages[0].conditions.variables[0] = 2000003;  // page 0 holds while variable 3 is 0
    struct Case {
        int32_t v1, v2, v3;
        int32_t page;
        std::string graphic;
    };
    const std::vector<Case> cases = {
        {0, 0, 0, 0, "a.png"}, {1, 0, 0, 1, "b.png"}, {2, 0, 0, 0, "a.png"},
        {2, 5, 0, 2, "c.png"}, {1, 5, 0, 1, "b.png"}, {0, 0, 1, -1, ""},
    };
    Game_Event& e = Build(1, 3, 4, pages);
    EXPECT_EQ(e.currentPage, 0);
    for (const Case& c : cases) {
        SetVar(1, c.v1);
        SetVar(2, c.v2);
        SetVar(3, c.v3);
        map.RefreshAllPages();
        Game_Event& now = map.events[0];
        EXPECT_EQ(now.currentPage, c.page) << c.v1 << " " << c.v2 << " " << c.v3;
        EXPECT_EQ(now.graphicName, c.graphic);
        EXPECT_EQ(now.commands.empty(), c.page < 0);
    }
    // No page: no graphic, pass-through, standing still, cannot be started.
    Game_Event& none = map.events[0];
    EXPECT_TRUE(none.passThrough);
    EXPECT_EQ(none.tileGraphic, -1);
    EXPECT_EQ(none.moveType, 0);
    none.RequestStart();
    EXPECT_FALSE(none.startRequested);
}

TEST_F(GameEventTest, APageAppliesItsAppearanceRouteAndFlags) {
    Game_EventPage p = Page("walker.png", 0);
    p.graphicNumber = 7;
    p.opacity = 128;
    p.drawMode = 2;
    p.direction = 4;
    p.pattern = 0;
    p.route.option0 = 2;
    p.route.option1 = 5;
    p.route.speed = 4;
    p.route.option3 = 1;
    p.route.flags = 0x3E;  // walk, fixed, pass-through, above, tall
    p.route.commands.resize(3);
    p.options = {9, 2, 1};
    Game_Event& e = Build(1, 3, 4, {p});
    EXPECT_EQ(e.tileGraphic, 7);
    EXPECT_EQ(e.graphicName, "walker.png");
    EXPECT_EQ(e.opacity, 128);
    EXPECT_EQ(e.blendMode, 2);
    EXPECT_EQ(e.direction, 4);
    EXPECT_EQ(e.pattern, 0);
    EXPECT_EQ(e.moveType, 2);
    EXPECT_EQ(e.animationSpeed, 5);
    EXPECT_EQ(e.moveSpeed, 4);
    EXPECT_EQ(e.moveFrequency, 1);
    EXPECT_TRUE(e.walkAnimation);
    EXPECT_FALSE(e.stepAnimation);
    EXPECT_TRUE(e.directionFixed && e.passThrough && e.drawnAbove && e.tall);
    EXPECT_EQ(e.ownRoute.commands.size(), 3u);
    EXPECT_EQ(e.pageOptions, (std::vector<uint8_t>{9, 2, 1}));
    EXPECT_EQ(e.ExtraSize(false), 2);
    EXPECT_EQ(e.ExtraSize(true), 1);
    EXPECT_EQ(e.gridX, 6);
    EXPECT_EQ(e.gridY, 8);
    // The same page again changes nothing: the route and the direction stay.
    e.routeIndex = 2;
    e.direction = 8;
    e.RefreshPage(false);
    EXPECT_EQ(e.routeIndex, 2);
    EXPECT_EQ(e.direction, 8);
    // A page applied while a forced route runs waits behind it.
    Game_EventPage q = p;
    WhileVariable(q.conditions, 0, 1, 1);
    q.route.commands.resize(1);
    map.events[0].definition.pages.push_back(q);
    map.events[0].forcedRouteRunning = true;
    SetVar(1, 1);
    map.RefreshAllPages();
    EXPECT_EQ(map.events[0].ownRoute.commands.size(), 3u);
    EXPECT_EQ(map.events[0].savedRoute.commands.size(), 1u);
    EXPECT_TRUE(map.events[0].forcedRouteRunning);
}

TEST_F(GameEventTest, TheHalfTileStartFlagsMoveTheEventUpOrLeft) {
    Game_EventPage p = Page("", 0);
    p.route.flags = 0x40;
    EXPECT_EQ(Build(1, 3, 4, {p}).gridY, 7);
    p.route.flags = 0x80;
    Game_Event& e = Build(2, 3, 4, {p});
    EXPECT_EQ(e.gridX, 5);
    EXPECT_EQ(e.preciseX, 5 * 64);
    // The flags move the defined tile, not the one a start outside the map is pulled onto
    // (with its error); the positions never overflow.
    struct Case {
        int32_t x, y;
        uint8_t flags;
        int32_t gridX, gridY;
        int64_t preciseX, preciseY;
    };
    const Case cases[] = {
        {3, 15, 0x40, 6, 29, 6 * 64, 29 * 64},  // y = H: 2H - 1, half a tile below the map
        {20, 4, 0x80, 39, 8, 39 * 64, 8 * 64},  // x = W: 2W - 1
        {3, 1000000000, 0x40, 6, 1999999999, 6 * 64, INT32_MAX},
        {1000000000, 4, 0x80, 1999999999, 8, INT32_MAX, 8 * 64},
        {3, INT32_MAX, 0x40, 6, -3, 6 * 64, -3 * 64},  // 2y - 1 wraps as grid positions do
    };
    int32_t id = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        p.route.flags = c.flags;
        Game_Event& e = Build(id++, c.x, c.y, {p});
        EXPECT_EQ(e.gridX, c.gridX);
        EXPECT_EQ(e.gridY, c.gridY);
        EXPECT_EQ(e.preciseX, c.preciseX);
        EXPECT_EQ(e.preciseY, c.preciseY);
    }
}

// Which direction and pattern a refresh leaves by data version: newer data turn the event
// back to the page's direction whenever it looks elsewhere, older data only when the page's
// direction changed.
// A page refresh runs outside any runner: an error found in an event's own data names that
// event, and the location in force before is back afterwards.
TEST_F(GameEventTest, ErrorsFromAnEventsOwnDataNameThatEvent) {
    struct Row {
        const char* what;
        int32_t conditionVariable, conditionValue, routeArgument;
        const char* title;
    };
    const Row rows[] = {
        {"condition variable", 1500000, 0, 0, "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"},
        {"condition value", 2000001, 1500000, 0, "読込先IDが1500000～1600000[旧ｺﾓﾝｲﾍﾞﾝﾄｾﾙﾌ変数]です、読み込めません"},
        {"route argument", 2000001, 0, 1600000, "[動作指定]ではコモンセルフ変数を利用できません。"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Errors().clear();
        map.events.clear();
        map.mapData.events.clear();
        Game_EventPage p = Page("a.png", 0);
        p.conditions.slotFlags[0] = 0x21;  // holds while the two are equal
        p.conditions.variables[0] = row.conditionVariable;
        p.conditions.values[0] = row.conditionValue;
        Game_MoveCommand step;
        step.code = 1;
        step.intArgs = {row.routeArgument};
        p.route.commands = {step};
        CurrentMapEventId = 3;
        CurrentCommonEventId = 4;
        CurrentLineIndex = 5;
        Build(7, 2, 2, {p});
        const auto shown = Errors().Read();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, row.title);
        // The variable store puts the location second, the route check third.
        EXPECT_EQ(shown[0].message + shown[0].location, "処理地点:【マップEv 7 行 -1 】");
        EXPECT_EQ(CurrentMapEventId, 3);
        EXPECT_EQ(CurrentCommonEventId, 4);
        EXPECT_EQ(CurrentLineIndex, 5);
    }
}

// A page refresh that a running command causes (a route command, an erase, a read of event
// data) reports a page-condition error at that command, not at the refreshed event.
TEST_F(GameEventTest, ConditionErrorsOfARefreshACommandMakesNameTheRefreshedEvent) {
    Errors().clear();
    Game_Event& e = Build(7, 2, 2, {Page("a.png", 0)});
    ASSERT_TRUE(Errors().Read().empty());
    e.definition.pages[0].conditions.slotFlags[0] = 0x21;
    e.definition.pages[0].conditions.variables[0] = 1500000;
    ShellTestSupport::FakeRunner runner(3, -1, 12);
    Game_Runtime& run = EventHost.run ? *EventHost.run : Runtime;
    run.runnerBeingExecuted = runner.Handle();
    Runtime.runnerBeingExecuted = runner.Handle();
    CurrentMapEventId = 3;
    CurrentCommonEventId = -1;
    CurrentLineIndex = 12;
    e.RefreshPage(false);
    const auto shown = Errors().Read();
    // The command's place comes back once the conditions are read.
    EXPECT_EQ(run.runnerBeingExecuted.Get(), runner.Handle().Get());
    EXPECT_EQ(CurrentMapEventId, 3);
    EXPECT_EQ(CurrentCommonEventId, -1);
    EXPECT_EQ(CurrentLineIndex, 12);
    run.runnerBeingExecuted = {};
    Runtime.runnerBeingExecuted = {};
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message + shown[0].location, "処理地点:【マップEv 7 行 -1 】");
}

TEST_F(GameEventTest, PageDirectionAndPatternFollowTheVersionGate) {
    struct Case {
        int32_t version;
        int16_t pageDirectionBefore, direction, pattern, basePattern;
        int16_t expectDirection, expectPattern;
    };
    const std::vector<Case> cases = {
        {317, 6, 8, 2, 0, 6, 0},  // newer: looks elsewhere, turned back
        {317, 2, 8, 2, 0, 6, 0},
        {316, 6, 8, 2, 0, 8, 2},  // older: the page's direction and pattern did not change
        {316, 2, 8, 2, 1, 6, 0},  // older: they changed
    };
    Game_EventPage first = Page("", 0);
    first.direction = 6;
    first.pattern = 0;
    Game_EventPage second = first;
    WhileVariable(second.conditions, 0, 1, 1);
    for (const Case& c : cases) {
        basic.wordSettings[15] = int16_t(c.version);
        map.events.clear();
        map.mapData.events.clear();
        SetVar(1, 0);
        Build(1, 3, 4, {first, second});
        Game_Event& e = map.events[0];
        e.pageDirection = c.pageDirectionBefore;
        e.direction = c.direction;
        e.pattern = c.pattern;
        e.basePattern = c.basePattern;
        SetVar(1, 1);
        map.RefreshAllPages();
        EXPECT_EQ(e.currentPage, 1);
        EXPECT_EQ(e.direction, c.expectDirection) << c.version << " " << c.pageDirectionBefore;
        EXPECT_EQ(e.pattern, c.expectPattern) << c.version << " " << c.pageDirectionBefore;
        EXPECT_EQ(e.pageDirection, 6);
    }
}

TEST_F(GameEventTest, ARestoringUpdateKeepsTheRestoredAppearance) {
    Game_EventPage first = Page("a.png", 0);
    Game_EventPage second = Page("b.png", 0);
    second.opacity = 10;
    second.route.option0 = 2;
    WhileVariable(second.conditions, 0, 1, 1);
    Game_Event& e = Build(1, 3, 4, {first, second});
    e.opacity = 200;
    SetVar(1, 1);
    MapRestoringUpdate = true;
    map.RefreshAllPages();
    MapRestoringUpdate = false;
    EXPECT_EQ(map.events[0].currentPage, 1);
    EXPECT_EQ(map.events[0].graphicName, "a.png");
    EXPECT_EQ(map.events[0].opacity, 200);
    EXPECT_EQ(map.events[0].moveType, 0);
}

TEST_F(GameEventTest, AnEraseFadesLinearlyThenTheEventIsGone) {
    for (int32_t version : {322, 323}) {
        basic.wordSettings[15] = int16_t(version);
        map.events.clear();
        map.mapData.events.clear();
        SetVar(1, 0);
        Game_EventPage first = Page("a.png", 0);
        first.graphicNumber = 5;
        first.opacity = 240;
        Game_EventPage second = Page("b.png", 0);
        WhileVariable(second.conditions, 0, 1, 1);
        Build(1, 3, 4, {first, second});
        Game_Event& e = map.events[0];
        e.BeginTemporaryErase(30);
        EXPECT_EQ(e.opacity, 240);
        for (int frame = 1; frame <= 30; ++frame) {
            if (frame == 10) {
                SetVar(1, 1);
                map.RefreshAllPages();
                EXPECT_EQ(e.currentPage, version >= 323 ? 0 : 1) << version << ": the page holds during the fade";
                if (version < 323) break;  // the new page ended the erase
            }
            e.FrameUpdate();
            EXPECT_EQ(e.opacity, 240 * (30 - frame) / 30) << version << " frame " << frame;
            EXPECT_FALSE(e.erased);
        }
        if (version < 323) {
            EXPECT_EQ(e.eraseDuration, -1);
            continue;
        }
        e.FrameUpdate();
        EXPECT_TRUE(e.erased) << "gone in the 31st frame";
        // The fade's arithmetic runs once more as the event goes: its counter is then -1, and
        // the opacity kept (and saved) is 240 x -1 / 30.
        EXPECT_EQ(e.eraseCounter, -1);
        EXPECT_EQ(e.opacity, -8);
        e.FrameUpdate();
        EXPECT_EQ(e.opacity, -8) << "an erased event fades no further";
        EXPECT_EQ(e.currentPage, -1);
        EXPECT_EQ(e.graphicName, "");
        EXPECT_EQ(e.tileGraphic, -1);
        EXPECT_TRUE(e.passThrough);
        map.RefreshAllPages();
        EXPECT_EQ(e.currentPage, -1) << "erased for the rest of the visit";
    }
    // An erase of 0 frames: invisible at once, erased in the next frame, never started.
    Game_Event& e = Build(2, 6, 6, {Page("a.png", 1)});
    e.BeginTemporaryErase(0);
    EXPECT_EQ(e.opacity, 0);
    e.ClearStartRequest();
    e.RequestStart();
    EXPECT_FALSE(e.startRequested);
    e.FrameUpdate();
    EXPECT_TRUE(e.erased);
    EXPECT_EQ(e.opacity, -255) << "255 x -1 / max(0, 1)";
}

// An erase a game starts with the lowest frame count ends at once, its counter held at the
// lowest value rather than wrapping round, at any frame step.
TEST_F(GameEventTest, AnEraseOfTheLowestFrameCountEndsWithoutWrapping) {
    const int32_t keptStep = FrameStep;
    for (const int32_t step : {1, 2, 30}) {
        SCOPED_TRACE(step);
        map.events.clear();
        map.mapData.events.clear();
        FrameStep = step;
        Game_Event& e = Build(1, 6, 6, {Page("a.png", 0)});
        e.BeginTemporaryErase(INT32_MIN);
        e.FrameUpdate();
        EXPECT_TRUE(e.erased);
        EXPECT_EQ(e.eraseCounter, INT32_MIN);
        e.FrameUpdate();
        EXPECT_EQ(e.eraseCounter, INT32_MIN) << "an erased event counts no further";
    }
    FrameStep = keptStep;
}

// A page without option bytes leaves the event without them: no shadow number and no extra
// collision size (a shadow number of 0 would draw shadow 0 under it).
TEST_F(GameEventTest, APageWithoutOptionBytesGivesTheEventNone) {
    Game_EventPage bare = Page("a.png", 0);
    bare.options.clear();
    Game_EventPage shadowed = Page("b.png", 0);
    shadowed.options = {0, 1, 1};
    WhileVariable(shadowed.conditions, 0, 1, 1);
    Game_Event& e = Build(1, 3, 4, {bare, shadowed});
    EXPECT_TRUE(e.pageOptions.empty());
    EXPECT_EQ(e.ExtraSize(false), 0);
    SetVar(1, 1);
    map.RefreshAllPages();
    EXPECT_EQ(e.pageOptions, (std::vector<uint8_t>{0, 1, 1}));
    SetVar(1, 0);
    map.RefreshAllPages();
    EXPECT_TRUE(e.pageOptions.empty()) << "the page's own bytes, none";
}

TEST_F(GameEventTest, EachTriggerKindStartsTheEventThatTheMainRunnerThenRuns) {
    Put(player, 10, 10);
    player.passThrough = false;
    player.direction = 6;
    Build(1, 6, 5, {Page("solid.png", 0)});  // action key, in front of the player
    Build(2, 5, 6, {Page("", 3)});           // player touch, walk-on, at (10, 12)
    Build(3, 5, 6, {Page("", 4)});           // event touch, walk-on, moved to (11, 12)
    Put(map.events[2], 11, 12);
    Build(4, 9, 9, {Page("", 1)});           // autorun
    Build(5, 9, 3, {Page("solid.png", 4)});  // event touch by an event's step
    for (Game_Event& e : map.events) e.ClearStartRequest();
    map.events[0].passThrough = map.events[4].passThrough = false;
    Game_CommandRunner& main = systemState.mainRunner;
    main.Setup(true);
    const auto started = [&]() {
        std::vector<int32_t> ids;
        for (const Game_Event& e : map.events)
            if (e.startRequested) ids.push_back(e.id);
        return ids;
    };
    // Autorun asks every frame; the touch kinds need the player there.
    map.events[3].FrameUpdate();
    EXPECT_EQ(started(), std::vector<int32_t>{4});
    map.events[3].ClearStartRequest();
    EXPECT_TRUE(player.CheckActionTriggers(TriggerKinds({0})));
    EXPECT_EQ(started(), std::vector<int32_t>{1});
    main.StartTriggeredEvent();
    EXPECT_EQ(main.mapEventId, 1) << "the main runner runs the started event";
    EXPECT_TRUE(main.IsRunning());
    EXPECT_FALSE(player.CheckTouchTriggers(10, 11, 2)) << "nothing while the main runner runs";
    main.Clear();
    Put(player, 10, 12);
    EXPECT_TRUE(player.CheckOverlapTriggers(TriggerKinds({3, 4})));
    EXPECT_EQ(started(), (std::vector<int32_t>{2, 3})) << "player touch under, event touch beside";
    for (Game_Event& e : map.events) e.ClearStartRequest();
    Put(player, 11, 12);
    map.events[2].CheckSelfTriggers();
    EXPECT_EQ(started(), std::vector<int32_t>{3}) << "a walk-on event touch starts by itself";
    map.events[2].ClearStartRequest();
    Put(player, 18, 7);
    map.events[4].CheckBumpTouch(18, 7);
    EXPECT_EQ(started(), std::vector<int32_t>{5}) << "the event stepped against the player";
}

// An autorun page that turns itself off keeps the request it raised: the main runner takes
// it as an empty run, with its turn toward the player undone at once, and starts the next
// event in the same frame.
TEST_F(GameEventTest, ARequestRaisedBeforeThePageWentIsTakenAsAnEmptyRun) {
    Put(player, 10, 10);
    Game_EventPage autorun = Page("solid.png", 1);
    WhileVariable(autorun.conditions, 0, 1, 0);
    autorun.direction = 8;
    Build(1, 3, 5, {autorun});
    Build(2, 9, 9, {Page("", 0)});  // action key
    Game_CommandRunner& main = systemState.mainRunner;
    main.Setup(true);
    map.events[0].FrameUpdate();
    ASSERT_TRUE(map.events[0].startRequested);
    SetVar(1, 1);
    map.RefreshAllPages();
    EXPECT_EQ(map.events[0].currentPage, -1);
    EXPECT_TRUE(map.events[0].commands.empty());
    EXPECT_TRUE(map.events[0].startRequested) << "the request raised before stays";
    map.events[1].RequestStart();
    main.FrameUpdate();
    EXPECT_FALSE(map.events[0].startRequested) << "taken by an empty run";
    EXPECT_EQ(map.events[0].direction, 8) << "its turn toward the player is undone as the empty list ends";
    EXPECT_FALSE(map.events[1].startRequested);
    EXPECT_EQ(ParallelLines(), 1) << "the next event ran in the same frame";
    EXPECT_FALSE(main.IsRunning());
    map.events[0].RequestStart();
    EXPECT_FALSE(map.events[0].startRequested) << "with no page it asks for nothing more";
}

TEST_F(GameEventTest, AParallelPageRunsItsListEveryFrameUntilThePageChanges) {
    Game_EventPage parallel = Page("", 2);
    Game_EventPage plain = Page("", 0);
    WhileVariable(plain.conditions, 0, 1, 1);
    Game_Event& e = Build(1, 3, 4, {parallel, plain});
    ASSERT_EQ(e.parallelRunner.size(), 1u);
    EXPECT_EQ(e.parallelRunner[0].isParallel, 1);
    for (int frame = 1; frame <= 3; ++frame) {
        run.executedLines = 0;
        map.events[0].FrameUpdate();
        EXPECT_EQ(ParallelLines(), frame) << "started in the first frame, restarted after each end";
    }
    map.events[0].BeginTemporaryErase(5);
    map.events[0].FrameUpdate();
    EXPECT_EQ(ParallelLines(), 3) << "not while an erase runs";
    map.events[0].eraseDuration = map.events[0].eraseCounter = -1;
    SetVar(1, 1);
    map.RefreshAllPages();
    EXPECT_TRUE(map.events[0].parallelRunner.empty());
    map.events[0].FrameUpdate();
    EXPECT_EQ(ParallelLines(), 3);
}

// A page refresh also checks the parallel common events: one whose condition comes to hold
// gets its runner, one whose condition stops holding loses it, without a map change.
TEST_F(GameEventTest, APageRefreshStartsAndStopsParallelCommonEvents) {
    commons.events[1].startFlags = 0x22;  // kind 2 while V1 == 1
    commons.events[1].conditionVariable = 2000001;
    commons.events[1].conditionValue = 1;
    Game_Application app;
    app.commonEventRunners = BuildCommonEventRunners();
    ASSERT_EQ(app.commonEventRunners.size(), 1u);
    EXPECT_TRUE(app.commonEventRunners[0].runner.empty());
    SetVar(1, 1);
    map.RefreshAllPages();
    EXPECT_EQ(app.commonEventRunners[0].runner.size(), 1u) << "the condition holds now";
    SetVar(1, 0);
    map.RefreshAllPages();
    EXPECT_TRUE(app.commonEventRunners[0].runner.empty()) << "the condition stopped holding";
    // Without a map nothing is checked.
    SetVar(1, 1);
    map.mapNumber = -1;
    map.RefreshAllPages();
    EXPECT_TRUE(app.commonEventRunners[0].runner.empty());
}

// A parallel list that switches its own event's page must not pull the runner from under
// itself.
bool EventTestSwitchPage(Game_CommandRunner& r) {
    r.WriteIntValue(2000001, 1);
    if (Game_Event* self = EventHost.mapState->FindEvent(r.mapEventId)) self->RefreshPage(false);
    return true;
}

TEST_F(GameEventTest, AParallelRunnerThatEndsItsOwnPageFinishesItsFrame) {
    SetCommandHandler(122, EventTestSwitchPage);
    Game_EventPage parallel = Page("", 2);
    parallel.commands = {EventTestLine({122}), EventTestLine({121}), EventTestLine({-1})};
    Game_EventPage plain = Page("", 0);
    WhileVariable(plain.conditions, 0, 1, 1);
    Build(1, 3, 4, {parallel, plain});
    map.events[0].FrameUpdate();
    EXPECT_EQ(map.events[0].currentPage, 1);
    EXPECT_TRUE(map.events[0].parallelRunner.empty()) << "removed once its frame ended";
    SetCommandHandler(122, nullptr);
}

}  // namespace

namespace {

TEST_F(GameEventTest, AutonomousMovesWaitForTheMainRunnerUnlessEventsMoveDuringIt) {
    Game_EventPage p = Page("walker.png", 0);
    p.route.option0 = 3;  // toward the player
    p.route.option3 = 0;  // every frame
    Put(player, 20, 10);
    std::vector<Game_EventCommand> list(2);
    systemState.mainRunner.Start(&list, -1, -1);
    Build(1, 3, 5, {p});
    for (int frame = 0; frame < 3; ++frame) map.events[0].FrameUpdate();
    EXPECT_EQ(map.events[0].gridX, 6) << "held while the main runner runs";
    systemState.eventsMoveDuringMain = 1;
    for (int frame = 0; frame < 3; ++frame) map.events[0].FrameUpdate();
    EXPECT_GT(map.events[0].gridX, 6) << "moves during events when switched on";
}

}  // namespace

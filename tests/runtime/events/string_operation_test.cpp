#include "runtime/events/string_operation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/events/event_commands_message.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/shell/clipboard_text.h"
#include "runtime/shell/game_random.h"
#include "runtime/shell/input_state.h"
#include "support/container_growth_limited.h"

namespace StringOperationTests {

constexpr int32_t kTarget = 3000000, kSource = 3000001;

int32_t Var(int32_t i) {
    return 2000000 + i;
}

class StringOperationTest : public EventTestSupport::EventHostTest {
protected:
    void SetUp() override {
        EventHostTest::SetUp();
        InstallStringOperationCommand();
        basic.utf8 = 1;
    }
    // Starts the lines on the runner and runs one frame.
    void Start(std::vector<Game_EventCommand> lines) {
        Game_EventCommand end;
        end.intArgs = {-1};
        lines.push_back(end);
        list_ = std::move(lines);
        runner.Start(&list_, -1, -1);
        Frame();
    }
    void Frame() {
        run.executedLines = 0;
        runner.FrameUpdate();
    }
    static Game_EventCommand Line(std::vector<int32_t> args, std::vector<std::string> strings = {}) {
        Game_EventCommand line;
        line.intArgs = std::move(args);
        line.stringArgs = std::move(strings);
        return line;
    }
    std::string Text(int32_t code) { return store->ReadStringVariable(code, nullptr); }
    void SetText(int32_t code, const std::string& text) { store->WriteStringVariable(code, nullptr, text); }
    int32_t Int(int32_t code) { return store->ReadIntVariable(code, nullptr); }
    void SetInt(int32_t code, int32_t value) { store->WriteIntVariable(code, value, nullptr); }

    Game_CommandRunner runner;
    std::vector<Game_EventCommand> list_;
};

TEST_F(StringOperationTest, OperationsOnEachSourceStoreTheirResultAndWriteBackTheRemainder) {
    const std::string span = "\x01\x02\x01";
    struct Case {
        const char* name;
        int32_t option;
        std::string literal, replacement, target, source;
        std::string expectTarget, expectSource;
    };
    const Case cases[] = {
        {"assign a literal", 0x000, "abc", "", "old", "src", "abc", "src"},
        {"source kind 4 is empty", 0x004, "abc", "", "old", "src", "", "src"},
        {"kind 15 is empty", 0x00F, "abc", "", "old", "src", "", "src"},
        {"assign a variable", 0x001, "", "", "old", "src", "src", "src"},
        {"append", 0x100, "yz", "", "x", "", "xyz", ""},
        {"operation 15 appends", 0xF00, "yz", "", "x", "", "xyz", ""},
        {"unknown operation assigns", 0xC00, "yz", "", "x", "", "yz", ""},
        {"plain assign drops spans", 0x40000, "a" + span + "b", "", "x", "", "a\\b", ""},
        {"plain bit with operation 2 assigns", 0x40201, "", "", "x", "l1\nl2", "l1\nl2", "l1\nl2"},
        {"cut the last character", 0x40101, "", "", "", "a\xC3\xA9", "\xC3\xA9", "a"},
        {"cut the last span", 0x40101, "", "", "", "ab" + span, span, "ab"},
        {"cut the last byte of a broken tail", 0x40101, "", "", "", "ab\xE3\x81", "\x81", "ab\xE3"},
        {"cut the last of nothing", 0x40101, "", "", "", "", "", ""},
        {"first line", 0x201, "", "", "", "l1\r\nl2", "l1", "l1\r\nl2"},
        {"cut the first line", 0x301, "", "", "", "l1\r\nl2\nl3", "l1", "l2\nl3"},
        {"cut the only line", 0x301, "", "", "", "one", "one", ""},
        {"cut the first character", 0x401, "", "", "", "\xC3\xA9z", "\xC3\xA9", "z"},
        {"cut the first span", 0x401, "", "", "", span + "z", span, "z"},
        {"delete every occurrence", 0x800, "-", "", "a-b--c", "", "abc", ""},
        {"delete finds nothing for an empty search", 0x800, "", "", "a-b", "", "a-b", ""},
        {"replace, the replacement holding the search", 0x900, "a", "aa", "aXa", "", "aaXaa", ""},
        {"keep the text before", 0xA00, "=", "", "key=value=x", "", "key", ""},
        {"keep the text after", 0xB00, "=", "", "key=value=x", "", "value=x", ""},
        {"keep before a missing text", 0xA00, "#", "", "key=value", "", "<<NotFound>>", ""},
        {"keep after an empty search", 0xB00, "", "", "key=value", "", "<<NotFound>>", ""},
        {"a backslash of the target is found as a span", 0xB00, "\\", "", "a\\b", "", "b", ""},
    };
    for (const Case& c : cases) {
        SetText(kTarget, c.target);
        SetText(kSource, c.source);
        Start({Line({122, kTarget, c.option, kSource}, {c.literal, c.replacement})});
        EXPECT_EQ(Text(kTarget), c.expectTarget) << c.name;
        EXPECT_EQ(Text(kSource), c.expectSource) << c.name;
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(StringOperationTest, IndirectTargetsAndSourcesAndIntegerTargets) {
    // Kind 2 through an integer variable that holds a string code; the cut goes back there.
    SetInt(Var(6), 3000003);
    SetText(3000003, "first\nrest");
    Start({Line({122, kTarget, 0x302, Var(6)})});
    EXPECT_EQ(Text(kTarget), "first");
    EXPECT_EQ(Text(3000003), "rest");

    // The target named by a variable.
    SetInt(Var(5), 3000002);
    Start({Line({122, Var(5), 0x010}, {"there"})});
    EXPECT_EQ(Text(3000002), "there");

    struct Number {
        const char* text;
        int32_t expect;
    } numbers[] = {{"12abc", 12}, {"abc", 0}, {"  -7x", -7}, {"+5", 5}, {"99999999999", INT32_MAX}, {"", 0}};
    for (const Number& n : numbers) {
        Start({Line({122, Var(1), 0}, {n.text})});
        EXPECT_EQ(Int(Var(1)), n.expect) << n.text;
    }
}

TEST_F(StringOperationTest, ACharacterThatIsNotUtf8IsReportedAndCutAsOneByte) {
    SetText(kSource,
            "\xFF"
            "ab");
    Start({Line({122, kTarget, 0x401, kSource})});
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].title.find("UTF-8"), std::string::npos) << Errors()[0].title;
    EXPECT_EQ(Errors()[0].message,
              "\xFF"
              "ab");
    EXPECT_EQ(Text(kTarget), "\xFF");
    EXPECT_EQ(Text(kSource), "ab");
}

// A fake text-entry field: what the command asked for, and what the player does.
struct FakeField {
    static FakeField& Get() {
        static FakeField field;
        return field;
    }
    int creates = 0;
    int32_t maxLength = 0;
    bool escapeCancels = false;
    std::string startText;
    int32_t state = 0;
    std::string typed;
    std::vector<int32_t> deleted;
};

// The clipboard string (system string 57) as large as a game wrote it: when the memory for
// its copies cannot be had (the first, out of the game's own text, or those into the target),
// the target receives the empty string, as for a clipboard that cannot be read, and the event
// goes on without a box; with the memory it arrives whole.
TEST_F(StringOperationTest, AClipboardTextTheMemoryCannotCopyStoresTheEmptyString) {
    const int32_t was = MessageClipboardSettings.clipBoardUse;
    MessageClipboardSettings.clipBoardUse = 0;  // the game's own text
    const std::string big(100000, 'c');
    ClipboardGate.Write(big, 0);
    for (const size_t limit : {big.size() + big.size() / 2, big.size() / 2})
        for (const int32_t target : {kTarget, Var(5)}) {
            SCOPED_TRACE(limit);
            SetText(kTarget, "old");
            SetInt(Var(5), 7);
            SetText(kSource, "");
            {
                TestSupport::ContainerGrowthLimited limited(limit);
                Start({Line({122, target, 0x1, 9900057}), Line({122, kSource, 0}, {"next"})});
            }
            if (target == kTarget)
                EXPECT_EQ(Text(kTarget), "");
            else
                EXPECT_EQ(Int(Var(5)), 0);
            EXPECT_EQ(Text(kSource), "next");
            EXPECT_TRUE(Errors().Read().empty());
        }
    Start({Line({122, kTarget, 0x1, 9900057})});
    EXPECT_TRUE(Text(kTarget) == big);
    EXPECT_TRUE(Errors().Read().empty());
    ClipboardGate.Write("", 0);
    MessageClipboardSettings.clipBoardUse = was;
}

// A line whose copy of a game's value the memory cannot hold fails with the interpreter's
// memory box at that line, and the next line runs: a step-ending command and one that is not.
TEST_F(StringOperationTest, ALineWhoseCopyTheMemoryCannotHoldFailsWithItsBoxAndTheNextLineRuns) {
    const std::string big(50000, 'b');
    struct Case {
        const char* name;
        Game_EventCommand line;
    } cases[] = {
        {"a string copied from a variable", Line({122, kTarget, 0x1, kSource})},
        {"a variable named by a variable", Line({122, kTarget, 0x2, Var(9)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Errors().clear();
        SetText(kSource, big);
        SetInt(Var(9), kSource);
        SetText(kTarget, "old");
        SetText(3000002, "");
        {
            TestSupport::ContainerGrowthLimited limited(big.size() / 2);
            Start({Line({122, 3000002, 0}, {"before"}), c.line, Line({122, 3000002, 0x100}, {" after"})});
        }
        EXPECT_FALSE(runner.IsRunning());
        EXPECT_EQ(Text(kTarget), "old") << "the failed line stores nothing";
        EXPECT_EQ(Text(3000002), "before after");
        const auto shown = Errors().Read();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "メモリが確保できませんでした");
        EXPECT_EQ(shown[0].message, "処理地点:【行 1 】");
    }
}

class StringOperationTypedTest : public StringOperationTest {
protected:
    void SetUp() override {
        StringOperationTest::SetUp();
        FakeField::Get() = FakeField();
        savedInput_ = InputState;
        EventHost.textEntryCreate = [](int32_t maxLength, bool escapeCancels, const std::string& start) {
            FakeField& f = FakeField::Get();
            ++f.creates;
            f.maxLength = maxLength;
            f.escapeCancels = escapeCancels;
            f.startText = start;
            return int32_t(40 + f.creates);
        };
        EventHost.textEntryState = [](int32_t) { return FakeField::Get().state; };
        EventHost.textEntryText = [](int32_t) { return FakeField::Get().typed; };
        EventHost.textEntryDelete = [](int32_t handle) { FakeField::Get().deleted.push_back(handle); };
    }
    void TearDown() override {
        InputState = savedInput_;
        StringOperationTest::TearDown();
    }
    decltype(InputState) savedInput_;
};

TEST_F(StringOperationTypedTest, TypedTextLandsInTheTargetAfterThePrefixWithBackslashesAsSpans) {
    FakeField& f = FakeField::Get();
    SetText(kTarget, "Name: ");
    // Append typed text, Escape allowed, at most 10 bytes.
    Start({Line({122, kTarget, 0x103 | (1 << 12), 10})});
    EXPECT_EQ(f.creates, 1);
    EXPECT_EQ(f.maxLength, 10);
    EXPECT_TRUE(f.escapeCancels);
    EXPECT_EQ(run.textInputState, 1);
    EXPECT_EQ(systemState.textEntryResult, 1);
    EXPECT_EQ(runner.textInputNoCancel, 0);
    EXPECT_EQ(Text(kTarget), "") << "the line stores the empty text at once";
    Frame();
    Frame();
    EXPECT_TRUE(runner.IsRunning()) << "the runner waits while the player types";
    f.typed = "\xE5\x90\x8D\\x";
    f.state = 1;
    Frame();
    EXPECT_EQ(Text(kTarget), "Name: \xE5\x90\x8D\x01\x02\x01x");
    EXPECT_EQ(run.textInputState, 0);
    EXPECT_EQ(systemState.textEntryResult, 0);
    EXPECT_EQ(f.deleted, std::vector<int32_t>{41});
}

TEST_F(StringOperationTypedTest, ACancelledEntryLeavesThePrefixAndTheStartTextComesFromTheTarget) {
    FakeField& f = FakeField::Get();
    SetText(kTarget,
            "a\x01\x02\x01"
            "b");
    // Assign typed text that starts with the target's text, Escape not allowed.
    Start({Line({122, kTarget, 0x003 | (1 << 13), 3})});
    EXPECT_EQ(f.startText, "a\\b");
    EXPECT_FALSE(f.escapeCancels);
    EXPECT_EQ(f.maxLength, 4) << "held to at least 4";
    f.state = 2;
    Frame();
    EXPECT_EQ(Text(kTarget), "");
    EXPECT_EQ(systemState.textEntryResult, -1);
}

TEST_F(StringOperationTypedTest, MaximumLengthsOfOldOrCodePageDataGrowByHalfAndAreHeld) {
    struct Case {
        int32_t version, utf8, requested, expect;
    } cases[] = {{330, 1, 10, 10},     {229, 1, 10, 15}, {330, 0, 11, 16},
                 {330, 1, 9000, 5000}, {330, 1, -5, 4},  {229, 0, 4000, 5000}};
    for (const Case& c : cases) {
        basic.wordSettings[15] = c.version;
        basic.utf8 = c.utf8;
        run.textInputState = 0;
        Start({Line({122, kTarget, 0x003, c.requested})});
        EXPECT_EQ(FakeField::Get().maxLength, c.expect) << c.version << " " << c.utf8 << " " << c.requested;
        FakeField::Get().state = 2;
        Frame();
        FakeField::Get().state = 0;
    }
}

TEST_F(StringOperationTypedTest, ASecondEntryWaitsUntilTheFirstEnds) {
    run.textInputState = 1;  // another runner's entry
    Start({Line({122, kTarget, 0x003, 10}), Line({122, kSource, 0}, {"after"})});
    Frame();
    EXPECT_EQ(FakeField::Get().creates, 0);
    EXPECT_EQ(Text(kSource), "") << "the line repeats; nothing after it runs";
    run.textInputState = 0;
    Frame();
    EXPECT_EQ(FakeField::Get().creates, 1);
}

// A typed entry that starts with a target text the memory cannot copy fails its line with the
// memory box before the entry counts as running: the next line runs, the target keeps its text,
// and a later typed entry opens its field instead of waiting for one that was never made.
TEST_F(StringOperationTypedTest, AStartTextTheMemoryCannotCopyLeavesNoEntryHanging) {
    FakeField& f = FakeField::Get();
    const std::string big(50000, 's');
    for (const int32_t option : {0x003 | (1 << 13), 0x103 | (1 << 13)}) {
        SCOPED_TRACE(option);
        Errors().clear();
        SetText(kTarget, big);
        SetText(kSource, "");
        systemState.textEntryResult = 0;
        {
            TestSupport::ContainerGrowthLimited limited(big.size() * 3 / 4);
            Start({Line({122, kTarget, option, 10}), Line({122, kSource, 0}, {"after"})});
        }
        EXPECT_FALSE(runner.IsRunning());
        EXPECT_EQ(Text(kSource), "after");
        EXPECT_TRUE(Text(kTarget) == big) << "the failed line stores nothing";
        EXPECT_EQ(f.creates, 0);
        EXPECT_EQ(runner.textInputHandle, 0);
        EXPECT_EQ(run.textInputState, 0);
        EXPECT_EQ(systemState.textEntryResult, 0) << "a key input command does not wait for it";
        const auto shown = Errors().Read();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].title, "メモリが確保できませんでした");
        EXPECT_EQ(shown[0].message, "処理地点:【行 0 】");
    }
    Start({Line({122, kSource, 0x003 | (1 << 13), 10})});
    EXPECT_EQ(f.creates, 1) << "the next entry opens its field";
    EXPECT_EQ(f.startText, "after");
    EXPECT_EQ(run.textInputState, 1);
    f.typed = "typed";
    f.state = 1;
    Frame();
    EXPECT_EQ(Text(kSource), "typed");
    EXPECT_EQ(run.textInputState, 0);
}

// An entry that appends to a text the game made large ends with the memory box when the joined
// text cannot be held: the entry still ends, the target keeps its text and the next line runs.
TEST_F(StringOperationTypedTest, AJoinedTextTheMemoryCannotHoldEndsTheEntryWithTheMemoryBox) {
    FakeField& f = FakeField::Get();
    const std::string big(50000, 's');
    SetText(kTarget, big);
    SetText(kSource, "");
    Errors().clear();
    Start({Line({122, kTarget, 0x103, 10}), Line({122, kSource, 0}, {"after"})});
    ASSERT_EQ(run.textInputState, 1);
    f.typed = "abc";
    f.state = 1;
    {
        TestSupport::ContainerGrowthLimited limited(big.size() / 2);
        Frame();
    }
    EXPECT_EQ(run.textInputState, 0);
    EXPECT_EQ(runner.textInputHandle, 0);
    EXPECT_EQ(Text(kSource), "after");
    const auto shown = Errors().Read();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "メモリが確保できませんでした");
    EXPECT_EQ(shown[0].message, "処理地点:【行 0 】");
}

// An entry that the main event's abandon cuts ends as a cancelled one, and frees the way for
// the next typed entry, which would otherwise wait for ever.
TEST_F(StringOperationTypedTest, AnEntryCutByTheAbandonLetsTheNextEntryStart) {
    FakeField& f = FakeField::Get();
    SetText(kTarget, "before");
    Game_CommandRunner& main = systemState.mainRunner;
    main.Setup(true);
    std::vector<Game_EventCommand> lines = {Line({122, kTarget, 0x003, 10}), Line({-1})};
    main.Start(&lines, -1, -1);
    run.executedLines = 0;
    main.FrameUpdate();
    ASSERT_EQ(f.creates, 1);
    EXPECT_EQ(run.textInputState, 1);
    main.abortRequest = 1;
    run.executedLines = 0;
    main.FrameUpdate();
    EXPECT_FALSE(main.IsRunning());
    EXPECT_EQ(main.textInputHandle, 0);
    EXPECT_EQ(run.textInputState, 0);
    EXPECT_EQ(systemState.textEntryResult, -1);
    EXPECT_EQ(f.deleted, std::vector<int32_t>{41});
    Start({Line({122, kSource, 0x003, 10})});
    EXPECT_EQ(f.creates, 2) << "the next entry starts";
    f.state = 2;
    Frame();
}

// A waiting typed append reads its prefix on each frame it waits, before it finds it must wait:
// an indirect target that draws a random number draws once a frame.
TEST_F(StringOperationTypedTest, AWaitingAppendReadsItsPrefixEachFrame) {
    run.textInputState = 1;
    GameRandom(int32_t(GameRandomMode::Set), 777);
    GameRandom(int32_t(GameRandomMode::Next));
    GameRandom(int32_t(GameRandomMode::Next));
    const int32_t twoDraws = GameRandom(int32_t(GameRandomMode::Read));
    GameRandom(int32_t(GameRandomMode::Set), 777);
    Start({Line({122, 8000999, 0x113, 10}, {"x"})});
    Frame();
    EXPECT_EQ(FakeField::Get().creates, 0);
    EXPECT_EQ(GameRandom(int32_t(GameRandomMode::Read)), twoDraws) << "one draw a frame";
    run.textInputState = 0;
}

TEST_F(StringOperationTypedTest, WithoutAFieldTheEntryReadsAsCancelled) {
    EventHost.textEntryCreate = nullptr;
    SetText(kTarget, "kept");
    Start({Line({122, kTarget, 0x103, 10})});
    EventHost.textEntryState = nullptr;
    Frame();
    EXPECT_EQ(Text(kTarget), "kept");
    EXPECT_EQ(run.textInputState, 0);
}

// An indirect target is read at each step that names it: a code that draws a random number
// draws for the prefix, for each typed-text step that takes the target and for the store,
// and a code in error reports each time.
TEST_F(StringOperationTypedTest, AnIndirectTargetIsReadAtEachStepThatNamesIt) {
    const struct {
        const char* name;
        int32_t option;
        int draws;
    } cases[] = {
        {"assign", 0x010, 1},
        {"append", 0x110, 2},
        {"typed assign", 0x013, 2},
        {"typed append starting with the target", 0x113 | (1 << 13), 4},
    };
    for (const auto& c : cases) {
        GameRandom(int32_t(GameRandomMode::Set), 777);
        for (int i = 0; i < c.draws; ++i) GameRandom(int32_t(GameRandomMode::Next));
        const int32_t expected = GameRandom(int32_t(GameRandomMode::Read));
        GameRandom(int32_t(GameRandomMode::Set), 777);
        run.textInputState = 0;
        Start({Line({122, 8000999, c.option, 10}, {"x"})});
        EXPECT_EQ(GameRandom(int32_t(GameRandomMode::Read)), expected) << c.name;
        FakeField::Get().state = 2;
        Frame();
        FakeField::Get().state = 0;
    }

    Errors().clear();
    Start({Line({122, 3000005, 0x110}, {"x"})});
    size_t reports = 0;
    for (const auto& shown : Errors().Read()) reports += shown.title.find("呼び出しIDが不適切") != std::string::npos;
    EXPECT_EQ(reports, 2u) << "the prefix's read and the store's";
}

}  // namespace StringOperationTests

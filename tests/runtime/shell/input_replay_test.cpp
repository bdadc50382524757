#include "runtime/shell/input_replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "mxlib/core/library.h"
#include "mxlib/core/window_fixture.h"
#include "mxlib/core/window_state.h"
#include "mxlib/input/char_buffer.h"
#include "mxlib/input/key_input.h"
#include "runtime/data/save_stream.h"
#include "runtime/shell/game_random.h"
#include "runtime/shell/input_state.h"
#include "input_test_fixture.h"
#include "shell_test_fixture.h"
#include "support/container_growth_limited.h"

namespace {

using Record = std::pair<int, int>;

std::vector<Record> Records(const Game_InputReplay& r) {
    std::vector<Record> out;
    for (size_t i = 0; i < r.codes.size(); ++i) out.emplace_back(r.codes[i], r.values[i]);
    return out;
}

class InputReplayTest : public ShellTestSupport::ShellTest {
protected:
    void TearDown() override {
        InputReplay = Game_InputReplay{Game_InputReplay::Empty{}};
        ReplayPlaying = ReplayFinished = false;
        ShellTest::TearDown();
    }
};

TEST(InputReplayRecord, RunsAreCutAt240AndStartWithASeedMark) {
    GameRandom(int32_t(GameRandomMode::Set), 1234);
    Game_InputReplay r;
    for (int i = 0; i < 500; ++i) r.RecordFrame(0x11);
    EXPECT_EQ(Records(r), (std::vector<Record>{{250, 1234}, {240, 0x11}, {240, 0x11}}));
    EXPECT_EQ(r.runLength, 20);
    r.FlushRun();
    EXPECT_EQ(Records(r).back(), Record(20, 0x11));
    EXPECT_EQ(r.runLength, 0);

    Game_InputReplay ab{Game_InputReplay::Empty{}};
    ab.RecordFrame(3);
    ab.RecordFrame(3);
    ab.RecordFrame(5);
    EXPECT_EQ(Records(ab), (std::vector<Record>{{2, 3}}));
    EXPECT_EQ(ab.runLength, 1);
    EXPECT_EQ(ab.runMask, 5);

    // The first all-clear frame counts from 1; no run of 0 is ever written.
    Game_InputReplay clear{Game_InputReplay::Empty{}};
    clear.RecordFrame(0);
    clear.RecordFrame(1);
    EXPECT_EQ(Records(clear), (std::vector<Record>{{1, 0}}));
}

TEST(InputReplayRecord, EightFlagsMakeTheMask) {
    InputReplay = Game_InputReplay{Game_InputReplay::Empty{}};
    RecordReplayFrame(true, false, false, true, true, false, false, true);
    EXPECT_EQ(InputReplay.runMask, 1 + 8 + 16 + 128);
    InputReplay = Game_InputReplay{Game_InputReplay::Empty{}};
}

TEST_F(InputReplayTest, PlaybackUsesTheRecordsUpAndThenAsksToStop) {
    InputReplay = Game_InputReplay{Game_InputReplay::Empty{}};
    InputReplay.codes = {250, 0, 3, 1};
    InputReplay.values = {77, 0x20, 0x01, 0};
    bool up = false, down, left, right, decide, cancel = true, sub, b11;
    for (int i = 0; i < 3; ++i) {
        PlayReplayFrame(up, down, left, right, decide, cancel, sub, b11);
        EXPECT_TRUE(up) << i;
        EXPECT_FALSE(cancel) << "the played-out run is passed over";
    }
    PlayReplayFrame(up, down, left, right, decide, cancel, sub, b11);
    EXPECT_FALSE(up) << "a run of mask 0 is a frame with nothing held";
    EXPECT_FALSE(ReplayFinished);
    EXPECT_EQ(InputReplay.playedFrames, 4);
    PlayReplayFrame(up, down, left, right, decide, cancel, sub, b11);
    EXPECT_TRUE(ReplayFinished);
    EXPECT_NE(LastErrorText.find("リプレイデータが終了しました"), std::string::npos);
    EXPECT_EQ(InputReplay.playedFrames, 5);
}

TEST_F(InputReplayTest, SeedChecksCountFromTheTenthRecord) {
    GameRandom(int32_t(GameRandomMode::Set), 42);
    for (const int at : {9, 10}) {
        LastErrorText.clear();
        Game_InputReplay r{Game_InputReplay::Empty{}};
        r.codes.assign(size_t(at), 250);
        r.values.assign(size_t(at), 0);
        r.codes.push_back(251);
        r.values.push_back(41);
        r.codes.push_back(1);
        r.values.push_back(2);
        bool finished = false;
        EXPECT_EQ(r.PlayFrame(finished), 2);
        EXPECT_FALSE(finished);
        EXPECT_EQ(LastErrorText.find("乱数シードが違います 保存=41 現在=42") != std::string::npos, at == 10) << at;
    }
}

TEST(InputReplaySave, SectionIsWrittenAsZeroAndReadInFull) {
    Game_InputReplay source{Game_InputReplay::Empty{}};
    source.codes = {250, 5, 251};
    source.values = {-7, 0x80, 123456};
    std::string bytes = source.SectionBytes();

    std::vector<uint8_t> buffer(bytes.begin(), bytes.end());
    Game_InputReplay target{Game_InputReplay::Empty{}};
    SaveStream.BeginRead(buffer.data(), int32_t(buffer.size()), 142, true);
    ASSERT_TRUE(target.Load());
    EXPECT_EQ(Records(target), Records(source));

    // A section starting with 0 keeps the recording; a short or impossible one is refused.
    std::vector<uint8_t> zero{0};
    SaveStream.BeginRead(zero.data(), 1, 142, true);
    EXPECT_TRUE(target.Load());
    EXPECT_EQ(Records(target), Records(source));
    for (size_t cut = 1; cut < buffer.size(); ++cut) {
        SaveStream.BeginRead(buffer.data(), int32_t(cut), 142, true);
        Game_InputReplay keep = target;
        EXPECT_FALSE(keep.Load()) << cut;
        EXPECT_TRUE(SaveStream.overrun) << cut;
        EXPECT_EQ(Records(keep), Records(source)) << cut;
    }
    std::vector<uint8_t> huge{1, 0xFF, 0xFF, 0xFF, 0x7F, 1, 1};
    SaveStream.BeginRead(huge.data(), int32_t(huge.size()), 142, true);
    EXPECT_FALSE(target.Load());

    // The player writes the section as the single byte 0.
    uint8_t out[4] = {9, 9, 9, 9};
    SaveStream.BeginWrite(out, false);
    source.Save();
    EXPECT_EQ(SaveStream.position, 1);
    EXPECT_EQ(out[0], 0);
    SaveStream = Game_SaveStream{};
}

// Records the memory cannot hold fail each reader and writer its own way, the recording read
// into kept as it was: a save section refuses the save without calling it damaged, a replay
// file is refused and one to be written is not written.
TEST_F(InputReplayTest, RecordsWithoutMemoryFailAsTheirStepsDo) {
    Game_InputReplay big{Game_InputReplay::Empty{}};
    for (int i = 0; i < 2000; ++i) {
        big.codes.push_back(uint8_t(1 + i % 200));
        big.values.push_back(i & 0xFF);
    }
    std::string sectionText = big.SectionBytes();
    std::vector<uint8_t> section(sectionText.begin(), sectionText.end());
    const std::string file = BuildReplayFile(big);
    const struct {
        const char* what;
        std::function<bool(Game_InputReplay&)> step;
    } rows[] = {
        {"save section",
         [&](Game_InputReplay& r) {
             SaveStream.BeginRead(section.data(), int32_t(section.size()), 142, true);
             const bool read = r.Load();
             EXPECT_EQ(SaveStream.overrun, read ? 0 : 1) << "what follows reads nothing";
             EXPECT_EQ(SaveStream.refused, read ? 0 : 1);
             return read;
         }},
        {"replay file", [&](Game_InputReplay& r) { return ParseReplayFile(file, r); }},
        {"written file",
         [&](Game_InputReplay& r) {
             if (!WriteReplayFile(big, "big.rpl")) return false;
             TestSupport::ContainerGrowthLimited unlimited(SIZE_MAX);
             return ReadReplayFile("big.rpl", r);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Game_InputReplay target{Game_InputReplay::Empty{}};
        target.codes = {250, 3};
        target.values = {7, 1};
        {
            TestSupport::ContainerGrowthLimited limited(4000);
            EXPECT_FALSE(row.step(target));
        }
        EXPECT_EQ(Records(target), (std::vector<Record>{{250, 7}, {3, 1}}));
        EXPECT_TRUE(row.step(target));
        EXPECT_EQ(Records(target), Records(big));
    }
    SaveStream = Game_SaveStream{};
}

TEST_F(InputReplayTest, FileIsWrittenReadBackAndPlayed) {
    GameRandom(int32_t(GameRandomMode::Set), 99);
    Game_InputReplay r;
    for (int i = 0; i < 300; ++i) r.RecordFrame(uint8_t(i < 250 ? 0x04 : 0x10));
    ASSERT_TRUE(WriteReplayFile(r, "run.rpl"));
    Game_InputReplay back{Game_InputReplay::Empty{}};
    ASSERT_TRUE(ReadReplayFile("run.rpl", back));
    EXPECT_EQ(Records(back), (std::vector<Record>{{250, 99}, {240, 4}, {10, 4}, {50, 0x10}}));

    ASSERT_TRUE(StartReplayFromFile("run.rpl"));
    EXPECT_TRUE(ReplayPlaying);
    InstallInputReplayLink();
    int left = 0, decide = 0;
    for (int i = 0; i < 300; ++i) {
        const uint8_t mask = InputReplayLink.playFrame();
        left += (mask & 4) != 0;
        decide += (mask & 0x10) != 0;
    }
    EXPECT_EQ(left, 250);
    EXPECT_EQ(decide, 50);
    EXPECT_FALSE(InputReplayLink.endRequested());
    InputReplayLink.playFrame();
    EXPECT_TRUE(InputReplayLink.endRequested());
    InstallInputReplayLink(false);
}

// Units typed into the window go into the recording before the frame that follows them,
// survive the file, and are typed into the ring again as that frame plays; while a
// recording plays, what the player types is dropped.
TEST_F(InputReplayTest, TypedUnitsAreRecordedAndTypedBackBeforeTheirFrame) {
    GameRandom(int32_t(GameRandomMode::Set), 7);
    InputReplay = Game_InputReplay();
    InstallInputReplayLink();
    InputReplayLink.record(0);
    InputReplayLink.record(0);
    EXPECT_EQ(MxLib::CharBufferStockTyped(u'h'), 0);
    MxLib::CharBufferStockTyped(u'\r');
    InputReplayLink.record(0x10);
    EXPECT_EQ(Records(InputReplay), (std::vector<Record>{{250, 7}, {2, 0}, {252, 'h'}, {252, '\r'}}));
    ASSERT_TRUE(WriteReplayFile(InputReplay, "typed.rpl"));
    MxLib::CharBufferReset();

    ASSERT_TRUE(StartReplayFromFile("typed.rpl"));
    EXPECT_EQ(Records(InputReplay), (std::vector<Record>{{250, 7}, {2, 0}, {252, 'h'}, {252, '\r'}, {1, 0x10}}));
    char16_t unit[2];
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(InputReplayLink.playFrame(), 0);
        EXPECT_EQ(MxLib::CharBufferGet(unit, 0), 0) << "nothing typed before frame " << frame;
    }
    MxLib::CharBufferStockTyped(u'x');  // the player's own typing
    EXPECT_EQ(InputReplayLink.playFrame(), 0x10);
    std::u16string typed;
    while (MxLib::CharBufferGet(unit, 1) == 1) typed += unit[0];
    EXPECT_EQ(typed, u"h\r");

    InstallInputReplayLink(false);
    EXPECT_EQ(MxLib::CharBufferStockTyped(u'y'), 0);
    EXPECT_EQ(MxLib::CharBufferGet(unit, 1), 1) << "kept when nothing records";
    MxLib::CharBufferReset();
}

TEST_F(InputReplayTest, DamagedFilesAreRefused) {
    Game_InputReplay r{Game_InputReplay::Empty{}};
    r.codes = {250, 3, 251};
    r.values = {5, 0x40, 6};
    const std::string good = BuildReplayFile(r);
    Game_InputReplay out{Game_InputReplay::Empty{}};
    ASSERT_TRUE(ParseReplayFile(good, out));

    auto patched = [&](size_t at, char value) {
        std::string bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const std::pair<const char*, std::string> rows[] = {
        {"empty", ""},
        {"magic", patched(0, 'X')},
        {"format", patched(4, 2)},
        {"no recording", patched(8, 0)},
        {"count too large", patched(9, 4)},
        {"negative count", patched(12, char(0x80))},
        {"run of 0", patched(18, 0)},
        {"unknown code", patched(18, char(245))},
        {"typed unit over 0xFFFF",
         [&] {
             Game_InputReplay typed = r;
             typed.codes.push_back(252);
             typed.values.push_back(0x10000);
             return BuildReplayFile(typed);
         }()},
        {"trailing byte", good + "x"},
        {"truncated", good.substr(0, good.size() - 1)},
    };
    for (const auto& [what, bytes] : rows) {
        Game_InputReplay keep = out;
        EXPECT_FALSE(ParseReplayFile(bytes, keep)) << what;
        EXPECT_EQ(Records(keep), Records(out)) << what;
    }
    EXPECT_FALSE(ReadReplayFile("/no/such/replay.rpl", out));
}

// A replayed name reaches an active field in its order even when the window is inactive
// with an activation on its way: the key queries of the field's processing must not run
// the pump, whose own processing would take the later units first.
class ReplayTypingTest : public WindowTest::WindowFixture {};

TEST_F(ReplayTypingTest, AReplayedNameKeepsItsOrder) {
    ASSERT_EQ(MxLib::LibraryStart(), 0);
    const int field = MxLib::KeyInputCreate(16, 1, 0, 0, 0, 0);
    ASSERT_GE(field, 0);
    ASSERT_EQ(MxLib::KeyInputActivate(field), 0);
    Game_InputReplay replay{Game_InputReplay::Empty{}};
    replay.codes = {252, 252, 252, 252, 1};
    replay.values = {'T', 'a', 'r', 'o', 0};
    replay.typesUnits = true;
    MxLib::WindowStateGet().active = 0;
    Post(Platform::WindowEvent::Type::Activate);
    bool finished = true;
    EXPECT_EQ(replay.PlayFrame(finished), 0);
    EXPECT_FALSE(finished);
    const char16_t* text = MxLib::KeyInputTextGet(field);
    EXPECT_EQ(std::u16string(text ? text : u"<none>"), u"Taro");
    MxLib::KeyInputReset();
    MxLib::CharBufferReset();
    MxLib::LibraryStop();
}


// The box at a replay's end and the box of a differing seed check wait on the input poll, as
// every error box does. The poll must not meet the same record again: each box is shown once,
// the end's box is closed by the player's own press, the seed check's by the replayed one.
class ReplayBoxTest : public InputStateTest::InputStateFixture {
protected:
    void SetUp() override {
        InputStateFixture::SetUp();
        StartDevices();
        Runtime = Game_Runtime();
        Runtime.runState = 1;
        ErrorBoxGameStarted = true;
        MessageLanguageIndex = 0;
        ErrorBoxHooksInstalled() = ErrorBoxHooks();
        InstallInputErrorBoxHooks();
        InstallInputReplayLink();
        ErrorBoxHooks& hooks = ErrorBoxHooksInstalled();
        self_ = this;
        const std::function<ErrorBoxInput()> poll = hooks.pollInput;
        hooks.pollInput = [poll] {
            // A box opened inside a box's wait: let the nest unwind instead of overflowing.
            if (self_->depth_ >= 3) {
                ErrorBoxInput close;
                close.decidePressed = true;
                return close;
            }
            ++self_->depth_;
            const ErrorBoxInput input = poll();
            --self_->depth_;
            return input;
        };
        hooks.drawBand = [](const ErrorBoxBand&) {
            ++self_->boxes_;
            self_->deepest_ = std::max(self_->deepest_, self_->depth_);
        };
        hooks.pumpMessages = [] { return self_->waits_ > 50; };  // ends a box that never closes
        hooks.wait = [](int32_t) {
            if (++self_->waits_ == 2) self_->Key(InputStateTest::kVkZ, true);
            self_->Tick();
        };
    }
    void TearDown() override {
        InstallInputReplayLink(false);
        InputReplay = Game_InputReplay{Game_InputReplay::Empty{}};
        ReplayPlaying = ReplayFinished = false;
        ErrorBoxHooksInstalled() = ErrorBoxHooks();
        ErrorBoxGameStarted = false;
        MessageLanguageIndex = 1;
        LastErrorText.clear();
        Runtime = Game_Runtime();
        InputStateFixture::TearDown();
    }
    void Play(std::vector<uint8_t> codes, std::vector<int32_t> values) {
        InputReplay = Game_InputReplay{Game_InputReplay::Empty{}};
        InputReplay.codes = std::move(codes);
        InputReplay.values = std::move(values);
        ReplayPlaying = true;
        ReplayFinished = false;
    }

    static ReplayBoxTest* self_;
    int depth_ = 0;
    int deepest_ = 0;
    int boxes_ = 0;
    int waits_ = 0;
};
ReplayBoxTest* ReplayBoxTest::self_ = nullptr;

// A save made in play holds only its seed mark: the first frame of its replay is the end.
TEST_F(ReplayBoxTest, TheEndIsToldOnceAndClosedByThePlayer) {
    Play({250}, {5});
    Poll();
    EXPECT_TRUE(ReplayFinished);
    EXPECT_EQ(boxes_, 1);
    EXPECT_EQ(deepest_, 0) << "no box inside the box";
    EXPECT_EQ(waits_, 2) << "closed by the press after the second wait";
    EXPECT_EQ(Runtime.runState, 1);
    EXPECT_NE(LastErrorText.find("リプレイデータが終了しました"), std::string::npos);
    EXPECT_EQ(InputReplay.playedFrames, 1);

    // The frame's poll after the end changes nothing.
    Key(InputStateTest::kVkZ, false);
    Key(InputStateTest::kVkLeft, true);
    Poll();
    EXPECT_FALSE(InputState.leftHeld);
    EXPECT_EQ(boxes_, 1);
}

TEST_F(ReplayBoxTest, ADifferingSeedIsToldOnceAndPlayGoesOn) {
    GameRandom(int32_t(GameRandomMode::Set), 42);
    std::vector<uint8_t> codes(10, 250);
    std::vector<int32_t> values(10, 0);
    codes.insert(codes.end(), {251, 3, 2});
    values.insert(values.end(), {41, 0x10, 0x01});
    Play(codes, values);
    Poll();
    EXPECT_EQ(boxes_, 1);
    EXPECT_EQ(deepest_, 0);
    EXPECT_EQ(waits_, 0) << "closed by the replayed decide";
    EXPECT_NE(LastErrorText.find("乱数シードが違います 保存=41 現在=42"), std::string::npos);
    EXPECT_FALSE(ReplayFinished);
    EXPECT_TRUE(InputState.decideHeld) << "the frame after the box's";
    for (int frame = 0; frame < 3; ++frame) {
        Poll();
        EXPECT_EQ(InputState.upHeld, frame >= 1) << frame;
    }
    EXPECT_FALSE(ReplayFinished);
    Poll();
    EXPECT_TRUE(ReplayFinished);
    EXPECT_EQ(boxes_, 2);
}

}  // namespace

namespace {

// The seed check's box plays the frames after it; when they run out inside it, the end is
// told there, and the frame that opened the box, finding the records used up when the box
// closes, must not tell it again.
TEST_F(ReplayBoxTest, TheEndMetInsideASeedCheckBoxIsToldOnce) {
    GameRandom(int32_t(GameRandomMode::Set), 42);
    std::vector<uint8_t> codes(10, 250);
    std::vector<int32_t> values(10, 0);
    codes.insert(codes.end(), {251, 2});
    values.insert(values.end(), {41, 0x00});
    Play(codes, values);
    Poll();
    EXPECT_TRUE(ReplayFinished);
    EXPECT_EQ(boxes_, 2) << "the seed check's and the end's";
    EXPECT_NE(LastErrorText.find("リプレイデータが終了しました"), std::string::npos);
}

}  // namespace

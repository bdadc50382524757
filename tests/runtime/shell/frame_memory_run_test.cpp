// Memory that runs out in a step of the frame outside an event's line ends the game as an
// error ends it: the memory line in the box and the error log, and a failure code; never an
// exception out of the player.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/map/game_player.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/shell/game_run_fixture.h"
#include "runtime/shell/game_runtime.h"
#include "support/container_growth_limited.h"

namespace {

class FrameMemoryRunTest : public GameRunFixture {
protected:
    void SetUp() override {
        GameRunFixture::SetUp();
        GameMainFrameLimit = 8;
        fixtureSteps_ = GameMainStepHook;
    }
    void TearDown() override {
        limit.Lift();
        GameRunFixture::TearDown();
    }

    // Runs the game; after its second frame `prepare` runs, and the growth limit drops to
    // `bytes` at the step named `step` of a later frame. The limit is lifted at shut-down.
    int RunWithLimitAt(const char* step, size_t bytes, std::function<void()> prepare) {
        WriteGame();
        Platform::Files().RemoveFile("Game_ErrorLog.txt");
        frames_ = 0;
        GameMainFrameHook = [this, prepare](Game_Application&) {
            if (++frames_ == 2) prepare();
        };
        FrameStepHook = [this, step, bytes](const char* now) {
            if (frames_ >= 2 && std::string(now) == step) limit.Limit(bytes);
        };
        GameMainStepHook = [this](const char* now) {
            if (std::string(now) == "shut-down") limit.Lift();
            fixtureSteps_(now);
        };
        return RunGame("");
    }
    std::string Log() const { return Exists("Game_ErrorLog.txt") ? Get("Game_ErrorLog.txt") : std::string(); }

    TestSupport::ContainerGrowthLimited limit;
    std::function<void(const char*)> fixtureSteps_;
    int frames_ = 0;
};

constexpr char kMemoryLine[] = "メモリが確保できませんでした";

// Below the records the steps copy (command lists, names), which are smaller on the 32-bit
// program: the limit scales with the pointer.
constexpr size_t kStepLimit = 8 * sizeof(void*);

struct FrameStepCase {
    const char* what;
    const char* step;
    std::function<void()> prepare;
};

TEST_F(FrameMemoryRunTest, ACopyRefusedInAFrameStepEndsTheGameWithTheMemoryBox) {
    const std::vector<FrameStepCase> cases = {
        {"the update: a reserved common event's start", "main runner", [] { Runtime.reservedEvent = 0; }},
        {"the update: the message window's text", "message window",
         [] { Runtime.messageText = std::string(1000, 'm'); }},
        {"the update: a delayed string picture", "pictures",
         [] {
             // Shown after a delay of one frame: the record runs in the pictures' update.
             PictureTable.ShowStringPictures(5, 5, std::string(1000, 's'), {0, 0, 0, 255, 0, 0, 100, 100, 0, 0, -1, 1},
                                             false);
         }},
    };
    for (const FrameStepCase& c : cases) {
        SCOPED_TRACE(c.what);
        errors.clear();
        EXPECT_EQ(RunWithLimitAt(c.step, kStepLimit, c.prepare), 1) << Errors();
        ASSERT_FALSE(errors.empty()) << "the box is drawn";
        EXPECT_EQ(errors.back().rfind(kMemoryLine, 0), 0u) << errors.back();
        EXPECT_NE(Log().find(std::string(kMemoryLine) + "\r\n"), std::string::npos) << Log();
        EXPECT_EQ(steps.back(), "shut-down");
        EXPECT_TRUE(GameEndedByError);
        limit.Lift();
    }
}

// The same in the draw. On the 32-bit program the long name reaches the graphic's load with no
// copy refused (the load reports the file missing instead), so there the case proves nothing.
TEST_F(FrameMemoryRunTest, ACopyRefusedInTheDrawEndsTheGameWithTheMemoryBox) {
    const std::string longName = "CharaChip/" + std::string(200, 'a') + ".png";
    EXPECT_EQ(RunWithLimitAt("map view", kStepLimit, [longName] { Player.SetGraphicName(longName); }), 1) << Errors();
    ASSERT_FALSE(errors.empty()) << "the box is drawn";
    EXPECT_EQ(errors.back().rfind(kMemoryLine, 0), 0u) << errors.back();
    EXPECT_NE(Log().find(std::string(kMemoryLine) + "\r\n"), std::string::npos) << Log();
    EXPECT_EQ(steps.back(), "shut-down");
    EXPECT_TRUE(GameEndedByError);
}

// Where nothing runs short the same runs end as they always did.
TEST_F(FrameMemoryRunTest, TheSameRunsWithoutALimitEndWell) {
    const std::string longName = "CharaChip/" + std::string(200, 'a') + ".png";
    EXPECT_EQ(RunWithLimitAt("map view", size_t(64) << 20, [longName] { Player.SetGraphicName(longName); }), 0)
        << Errors();
    EXPECT_EQ(Log().find(kMemoryLine), std::string::npos) << Log();
}

}  // namespace

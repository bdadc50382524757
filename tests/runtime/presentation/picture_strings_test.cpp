// The delayed-command queue, erasing, the picture-watch trace and the per-frame update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "picture_operation_fixture.h"
#include "runtime/presentation/picture_delay_queue.h"
#include "runtime/shell/error_location.h"

namespace {

using PictureQueueTest = PictureOperationTest::Fixture;
// Passed where an argument is to stay as it is; the queued move in the first test keeps it as-is
// in each such slot.
constexpr int kQueueKeep = Game_Picture::kKeep;

// Moves to (x, 0) with every other argument fixed, so a queued move can be compared field by
// field. With relative set, x is added to the current target: the +5 in the second test.
void MoveAfter(Game_Picture& p, int x, int delay, bool relative = false) {
    p.Move(x, 0, kQueueKeep, kQueueKeep, 15, 0, kQueueKeep, kQueueKeep, kQueueKeep, 0x1000000, delay, relative);
}

// Every row fits runsInUpdate = 1 + ceil(delay / frameStep). For example, step 3 with delay 7
// gives 1 + 3 = 4, and step 2 with delay 3 or 4 both give update 3.
TEST_F(PictureQueueTest, DelayedCommandsRunWhenTheirDelayHasBeenCountedDown) {
    struct Case {
        int frameStep;
        int delay;
        int runsInUpdate;  // 1 = the first update after queueing
    };
    const Case cases[] = {{1, 1, 2}, {1, 3, 4}, {2, 1, 2}, {2, 3, 3}, {2, 4, 3}, {3, 7, 4}};
    for (const Case& c : cases) {
        FrameStep = c.frameStep;
        // A fresh picture for each row, since running a command empties its queue and sets its
        // target.
        Game_Picture p = PlacedPicture(0, 0);
        MoveAfter(p, 100, c.delay);
        EXPECT_EQ(p.xTarget, 0.0) << "a delayed move only queues";
        ASSERT_EQ(p.delayedInts.size(), 1u);
        // Queue layout: the delay, then the command kind, then the move's arguments in call order,
        // with relative as the last int. A move queues kind 2; the erase in the next test queues
        // 3.
        EXPECT_EQ(p.delayedInts[0], (std::vector<int32_t>{c.delay, 2, 100, 0, kQueueKeep, kQueueKeep, 15, 0, kQueueKeep,
                                                          kQueueKeep, kQueueKeep, 0x1000000, 0}));
        // The string queue runs parallel to the int queue, one vector per command. Here it holds a
        // single empty entry because test play is off.
        EXPECT_EQ(p.delayedStrings[0], (std::vector<std::string>{""})) << "no trace outside test play";
        int ranIn = 0;
        // Capped at ten updates, so a command that never runs leaves ranIn at 0 and fails the
        // check instead of looping.
        for (int update = 1; update <= 10 && ranIn == 0; ++update) {
            p.Update();
            // A delayed move sets xTarget only when it runs, so reaching 100 marks the update that
            // ran it.
            if (p.xTarget == 100.0) ranIn = update;
        }
        EXPECT_EQ(ranIn, c.runsInUpdate) << "step " << c.frameStep << " delay " << c.delay;
        // Running a command removes its entry from both queues together.
        EXPECT_TRUE(p.delayedInts.empty());
        EXPECT_TRUE(p.delayedStrings.empty());
    }
}

// The four entries fall due at updates 1, 3, 3 and 6. The unknown kind at delay 0 is discarded at
// once, both moves run together in queue order, and the erase waits out its delay of 5.
TEST_F(PictureQueueTest, DueCommandsRunInQueueOrderAndUnknownKindsAreDropped) {
    Game_Picture p = PlacedPicture(0, 0);
    MoveAfter(p, 10, 2);
    // Pushed by hand to queue a kind no command uses. The matching string entry keeps both queues
    // the same length, as the real queueing calls do.
    p.delayedInts.push_back({0, 9, 1, 2, 3});  // no such command
    p.delayedStrings.push_back({""});
    // Relative, so its +5 lands on the absolute 10 only because it sits behind that move in the
    // queue. In the other order the result would be 10.
    MoveAfter(p, 5, 2, true);
    // With a delay of 5 the erase is queued like the moves, rather than acting immediately as it
    // does at frames 0 in the next test.
    p.Erase(0, 5, 0x1000000);
    ASSERT_EQ(p.delayedInts.size(), 4u);
    p.Update();
    EXPECT_EQ(p.delayedInts.size(), 3u) << "the unknown kind was due at once";
    EXPECT_EQ(p.xTarget, 0.0);
    p.Update();
    p.Update();
    EXPECT_EQ(p.xTarget, 15.0) << "absolute 10, then relative +5";
    ASSERT_EQ(p.delayedInts.size(), 1u);
    // The erase entry after three updates: its delay has gone from 5 to 2, followed by kind 3,
    // frames 0 and the colour.
    EXPECT_EQ(p.delayedInts[0], (std::vector<int32_t>{2, 3, 0, 0x1000000}));
    EXPECT_FALSE(p.erased);
    for (int i = 0; i < 3; ++i) p.Update();
    EXPECT_TRUE(p.erased);
    EXPECT_TRUE(p.delayedInts.empty());
}

// At frames 0, Erase finishes the erase itself and resets both handles. A positive frame count
// instead starts a fade, which Update finishes by hiding the picture.
TEST_F(PictureQueueTest, EraseFadesOutOrEndsAtOnce) {
    Game_Picture now = PlacedPicture(0, 0);
    // Nonzero handles, so the reset to 0 below is visible.
    now.handle = now.previousHandle = 77;
    now.Erase(0, 0, 0x1000000);
    EXPECT_TRUE(now.erased) << "frames 0 erases without waiting for an update";
    EXPECT_FALSE(now.hidden) << "only the end of a fade hides";
    EXPECT_EQ(now.handle, 0);
    EXPECT_EQ(now.previousHandle, 0);
    // Property 9 is what the fade loop below collects as alive; it reads 0 once the picture is
    // erased.
    EXPECT_EQ(now.GetProperty(9), 0);

    Game_Picture fade = PlacedPicture(0, 0);
    // A non-default colour target, so the test can show that Erase copies it into colourStart
    // before setting its own target.
    fade.colourTarget = {10, 20, 30};
    fade.Erase(3, 0, 0xC86464);
    EXPECT_TRUE(fade.erasing);
    EXPECT_EQ(fade.colourStart, (std::array<int32_t, 3>{10, 20, 30}));
    EXPECT_EQ(fade.colourTarget, (std::array<int32_t, 3>{254, 0, 0}));
    // A second erase while fading changes nothing, not even the colour.
    fade.Erase(10, 0, 0x000000);
    // The second Erase left the three-frame fade untouched.
    EXPECT_EQ(fade.transitionTotal, 3);
    EXPECT_EQ(fade.colourTarget, (std::array<int32_t, 3>{254, 0, 0}));
    // With three frames the picture still reads alive after updates 1 and 2, and reads 0 from
    // update 3 on.
    std::vector<int> alive;
    for (int i = 0; i < 4; ++i) {
        fade.Update();
        alive.push_back(fade.GetProperty(9));
    }
    EXPECT_EQ(alive, (std::vector<int>{1, 1, 0, 0}));
    EXPECT_TRUE(fade.erased);
    EXPECT_TRUE(fade.hidden);

    // An erase of the least frame count ends at once and its updates count on below it,
    // at every frame step, never wrapping round to a fade.
    for (int32_t step : {1, 2}) {
        // FrameStep is global state; it is put back to 1 at the end of the test.
        FrameStep = step;
        Game_Picture least = PlacedPicture(0, 0);
        // The most negative frame count possible, to check that taking the step off the counter
        // does not overflow.
        least.Erase(INT32_MIN, 0, 0x1000000);
        EXPECT_TRUE(least.erased);
        for (int i = 0; i < 3; ++i) least.Update();
        // Three updates later the counter still reads exactly INT32_MIN at either step.
        EXPECT_EQ(least.transitionLeft, INT32_MIN) << step;
        EXPECT_TRUE(least.hidden) << step;
        EXPECT_EQ(least.GetProperty(9), 0) << step;
    }
    // Restores the global step so later tests start from 1.
    FrameStep = 1;
}

// Arguments 0, 1 and 2 label the trace New, Move and Delete. It names the picture number, then
// points to the map event or, when that id is -1, to the common event, together with the current
// line index. It returns an empty string for an unwatched picture or a closed debug window.
TEST_F(PictureQueueTest, TheWatchTraceNamesTheDelayedCommandAndWhereItCameFrom) {
    MessageLanguageIndex = 1;
    TestPlayFlag = 1;
    DebugWindowOpen = 1;
    // Only picture 3 is watched, so picture 4 below formats an empty trace.
    PictureWatchList = {3};
    CurrentMapEventId = 5;
    CurrentCommonEventId = -1;
    CurrentLineIndex = 12;
    Game_Picture watched = PlacedPicture(0, 0);
    watched.number = 3;
    const std::string move = "# PictureWatch=> 3 <Move/D>\r\n     -->[MapEv5/12line]";
    EXPECT_EQ(watched.FormatWatchTrace(1), move);
    CurrentMapEventId = -1;
    CurrentCommonEventId = 8;
    EXPECT_EQ(watched.FormatWatchTrace(0), "# PictureWatch=> 3 <New/D>\r\n     -->[Common8/12line]");
    EXPECT_EQ(watched.FormatWatchTrace(2), "# PictureWatch=> 3 <Delete/D>\r\n     -->[Common8/12line]");
    Game_Picture other = PlacedPicture(0, 0);
    other.number = 4;
    EXPECT_EQ(other.FormatWatchTrace(1), "");

    // The queued command carries the trace; running it appends it to the debug text.
    CurrentMapEventId = 5;
    CurrentCommonEventId = -1;
    // With test play on, each queued move gets a second string: the trace for a watched picture,
    // an empty one otherwise.
    MoveAfter(watched, 40, 1);
    MoveAfter(other, 40, 1);
    ASSERT_EQ(watched.delayedStrings[0], (std::vector<std::string>{"", move}));
    EXPECT_EQ(other.delayedStrings[0], (std::vector<std::string>{"", ""}));
    DebugText.clear();
    // A delay of 1 runs in the second update, so the first leaves DebugText empty.
    watched.Update();
    other.Update();
    EXPECT_EQ(DebugText, "");
    watched.Update();
    other.Update();
    // Only the watched picture's trace is appended, ended by CRLF; the unwatched picture's empty
    // entry adds nothing.
    EXPECT_EQ(DebugText, move + "\r\n");
    EXPECT_EQ(DebugTextChanged, 1);
    // Outside test play, or with the debug window closed, nothing is traced.
    TestPlayFlag = 0;
    // Outside test play the entry has only its first empty string, with no trace slot.
    MoveAfter(watched, 50, 1);
    EXPECT_EQ(watched.delayedStrings[0], (std::vector<std::string>{""}));
    TestPlayFlag = 1;
    DebugWindowOpen = 0;
    EXPECT_EQ(watched.FormatWatchTrace(1), "");
    MoveAfter(watched, 60, 1);
    // Index 1, because the move queued while test play was off still waits at index 0. With the
    // debug window closed, the trace slot is left out as well.
    EXPECT_EQ(watched.delayedStrings[1], (std::vector<std::string>{""}));
}

// While the movie plays, Update copies the player's position. When the player reports it stopped,
// a looping movie is sought to 0 and played again; a non-looping one is marked not playing and
// keeps its last position.
TEST_F(PictureQueueTest, LoopingMoviesRestartWhenTheyEnd) {
    struct Movie {
        int position = 0;
        int state = 1;
        std::vector<std::string> calls;
    };
    // Static so the captureless lambdas assigned to the layer's hooks can reach it.
    static Movie movie;
    movie = Movie();
    PictureLayer.movieTell = [](int) { return movie.position; };
    PictureLayer.movieState = [](int) { return movie.state; };
    PictureLayer.movieSeek = [](int, int ms) {
        movie.calls.push_back("seek " + std::to_string(ms));
        movie.position = ms;
        return 0;
    };
    PictureLayer.moviePlay = [](int, int type) {
        movie.calls.push_back("play " + std::to_string(type));
        movie.state = 1;
        return 0;
    };
    for (const int loop : {1, 0}) {
        // Each pass starts from a fresh player state.
        movie = Movie();
        Game_Picture p = PlacedPicture(0, 0);
        p.isMovie = 1;
        p.movieLoop = loop;
        p.moviePlaying = 1;
        movie.position = 900;
        p.Update();
        EXPECT_EQ(p.moviePosition, 900);
        EXPECT_EQ(p.moviePlaying, 1);
        // State 0 reports the player stopped. The position moves to 1000 at the same time, so the
        // non-looping pass shows it was read once more.
        movie.state = 0;  // the movie ends
        movie.position = 1000;
        p.Update();
        if (loop == 1) {
            EXPECT_EQ(movie.calls, (std::vector<std::string>{"seek 0", "play 1"}));
            EXPECT_EQ(p.moviePosition, 0);
            EXPECT_EQ(p.moviePlaying, 1);
        } else {
            EXPECT_TRUE(movie.calls.empty());
            EXPECT_EQ(p.moviePosition, 1000) << "stays stopped at its last position";
            EXPECT_EQ(p.moviePlaying, 0);
        }
    }
}

// On its first update a restored movie replays its saved position, speed, volume and paused state
// through the hooks, in that order. It then clears movieRestored, so later updates leave the
// player alone.
TEST_F(PictureQueueTest, ARestoredMovieGetsItsSavedState) {
    // Static for the same reason as the movie above: the hooks take captureless lambdas.
    static std::vector<std::string> calls;
    calls.clear();
    PictureLayer.movieSeek = [](int h, int ms) {
        calls.push_back("seek " + std::to_string(h) + " " + std::to_string(ms));
        return 0;
    };
    PictureLayer.movieSpeedSet = [](int, double speed) {
        // Records the speed in hundredths with rounding, so 1.5 reads as 150 even if the product
        // falls a little short.
        calls.push_back("speed " + std::to_string(int(speed * 100 + 0.5)));
        return 0;
    };
    PictureLayer.movieVolumeSet = [](int, int volume) {
        calls.push_back("volume " + std::to_string(volume));
        return 0;
    };
    PictureLayer.moviePause = [](int) {
        calls.push_back("pause");
        return 0;
    };
    // Fixed at 100 for the expected volume below.
    SystemState.bgmVolumePercent = 100;
    Game_Picture p = PlacedPicture(0, 0);
    p.handle = 42;
    p.movieRestored = 1;
    p.moviePosition = 1500;
    // Reaches the player as 1.5, as the recorded "speed 150" shows.
    p.movieSpeed = 150;
    p.movieVolume = 50;
    // Not playing, so the restore ends with a pause.
    p.moviePlaying = 0;
    p.Update();
    // Volume 50 %: 10000 - 50^3 / 100.
    EXPECT_EQ(calls, (std::vector<std::string>{"seek 42 1500", "speed 150", "volume 8750", "pause"}));
    EXPECT_EQ(p.movieRestored, 0);
    p.Update();
    EXPECT_EQ(calls.size(), 4u) << "once";
}

}  // namespace

namespace {

using PictureTextTest = PictureOperationTest::GraphicsFixture;
constexpr int kTextKeep = Game_Picture::kKeep;

// Shows text at (x, y) with opacity 255 and the given flags, frames and zooms. The remaining
// arguments are fixed for every text test.
void ShowPictureText(Game_Picture& p, const std::string& text, int x, int y, int frames, int flags = 0, int zoomX = 100,
                     int zoomY = 100) {
    p.ShowString(x, y, kTextKeep, 255, flags, frames, zoomX, zoomY, 0, 0, 0x1000000, 0, false, text);
}

// The picture's cell size must match a standalone renderer measuring the same text, including
// multi-line and empty text. No image handle or file name is set.
TEST_F(PictureTextTest, AStringPictureIsSizedByItsMeasuredText) {
    for (const std::string& text : {std::string("ABC"), std::string("A\nAAAA"), std::string()}) {
        Game_TextRenderer alone;
        alone.text = text;
        int w = 0, h = 0;
        alone.Measure(&w, &h);
        Game_Picture p;
        p.number = 2;
        ShowPictureText(p, text, 10, 20, 0);
        EXPECT_TRUE(p.isString);
        EXPECT_FALSE(p.hidden);
        EXPECT_EQ(p.textRenderer.text, text);
        EXPECT_EQ(p.cellWidthTarget, w) << text;
        EXPECT_EQ(p.cellHeightTarget, h) << text;
        EXPECT_EQ(p.cellWidthStart, w);
        EXPECT_EQ(p.GetProperty(2), w);
        EXPECT_EQ(p.GetProperty(3), h);
        EXPECT_EQ(p.textRenderer.baseX, 10.0f);
        EXPECT_EQ(p.textRenderer.baseY, 20.0f);
        EXPECT_EQ(p.handle, 0);
        EXPECT_TRUE(p.fileName.empty());
    }
    Game_Picture two;
    ShowPictureText(two, "A\nAA", 0, 0, 0);
    // Each line adds 16 to the measured height.
    EXPECT_EQ(two.cellHeightTarget, 32) << "two lines of 16";
}

// Text shown over an earlier picture fades its opacity in from 0 but starts at the new position.
// The text then types itself out over later updates.
TEST_F(PictureTextTest, AStringPictureFadesInWhereItStandsAndTypesOut) {
    Game_Picture p;
    p.xTarget = p.xStart = 300;
    p.opacityTarget = p.opacityStart = 255;
    p.handle = p.previousHandle = 5;  // shown before
    // Leftover state of the earlier picture, which the new show does not travel from.
    p.transitionLeft = -1;
    ShowPictureText(p, "ABC", 40, 50, 30);
    std::vector<int> opacity;
    std::vector<int> x;
    // Samples at frames 0, 15 and 30, each taken before the next batch of 15 updates.
    for (int frame = 0; frame <= 30; frame += 15) {
        opacity.push_back(p.GetProperty(5));
        x.push_back(p.GetProperty(0));
        for (int i = 0; i < 15; ++i) p.Update();
    }
    // Halfway through 30 frames, 255 x 15 / 30 = 127.5, which reads back as 128.
    EXPECT_EQ(opacity, (std::vector<int>{0, 128, 255}));
    EXPECT_EQ(x, (std::vector<int>{40, 40, 40})) << "no travel from the old position";
    EXPECT_EQ(p.GetProperty(10), 1) << "typed out at the default speed";
    // At frames 0, property 10 stays 0 after the first update and reads 1 only after the second.
    Game_Picture fresh;
    ShowPictureText(fresh, "ABC", 0, 0, 0);
    EXPECT_EQ(fresh.GetProperty(10), 0) << "nothing typed before the first update";
    fresh.Update();
    EXPECT_EQ(fresh.GetProperty(10), 0) << "typed out only by this frame's advance";
    fresh.Update();
    EXPECT_EQ(fresh.GetProperty(10), 1);
}

// A zoom of kTextKeep keeps that axis at 100 while the other takes its own value. Flag 0x100 ties
// the picture to the map, and the low bits give the blend.
TEST_F(PictureTextTest, StringPicturesTakeEachZoomOnItsOwnAndFollowTheMap) {
    Game_Picture p;
    ShowPictureText(p, "A", 0, 0, 0, 0, 50, kTextKeep);
    EXPECT_EQ(p.zoomXTarget, 50.0);
    EXPECT_EQ(p.zoomYTarget, 100.0);
    EXPECT_EQ(p.zoomXStart, 50.0);
    MapState.displayX = 80;
    MapState.displayY = 41;
    // With the display origin at (80, 41), the stored target becomes (27, 19), which is 20 and 10
    // past the screen position. Property 0 still reports 7.
    ShowPictureText(p, "A", 7, 9, 0, 0x100 | 2);
    EXPECT_TRUE(p.followsMap);
    EXPECT_EQ(p.xTarget, 27.0);
    EXPECT_EQ(p.yTarget, 19.0);
    EXPECT_EQ(p.blendTarget, 2);
    EXPECT_EQ(p.GetProperty(0), 7) << "read back in screen pixels";
    // A show without the 0x100 flag unties the picture and stores the screen position as given.
    ShowPictureText(p, "A", 7, 9, 0);
    EXPECT_FALSE(p.followsMap);
    EXPECT_EQ(p.xTarget, 7.0);
}

// After the text changes, a move measures it again. The width target grows past twice the
// one-letter width, the start keeps the old measure, and the corner arguments are ignored for
// text.
TEST_F(PictureTextTest, MovingAStringPictureMeasuresItsTextAgain) {
    Game_Picture p;
    ShowPictureText(p, "A", 0, 0, 0);
    const int one = p.cellWidthTarget;
    ASSERT_GT(one, 0);
    p.textRenderer.text = "AAA";
    // The first two arguments become the position; the zero corners are not used for a string
    // picture.
    p.MoveFreeTransform(30, 40, 0, 0, 0, 0, 0, 0, kTextKeep, kTextKeep, 15, 0, kTextKeep, kTextKeep, kTextKeep,
                        0x1000000, 0, false);
    EXPECT_FALSE(p.freeTransform) << "text is never placed by corners";
    EXPECT_EQ(p.xTarget, 30.0);
    EXPECT_EQ(p.yTarget, 40.0);
    EXPECT_GT(p.cellWidthTarget, 2 * one);
    EXPECT_EQ(p.cellWidthStart, one) << "the size travels from the old measure";
}

}  // namespace

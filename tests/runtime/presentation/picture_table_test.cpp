/*
 * Exercises the picture table, which keeps its pictures sorted by number behind a sampled index
 * that FindPictureIndex searches like std::lower_bound. Range shows, copies and moves create
 * missing numbers in order, while moves, queue clears and mask passes touch only existing
 * pictures. A range or copy that runs out of memory stops with a single error box and leaves the
 * table in order. The tests also cover the per-frame drop of erased pictures, the number classes
 * used for drawing, and the save section's 16-bit count, its refusal of bad counts and the
 * ordering of loaded numbers.
 */
#include "runtime/presentation/picture_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "picture_test_support.h"
#include "runtime/data/save_stream.h"
#include "runtime/shell/error_location.h"
#include "support/container_growth_limited.h"
#include "support/largest_allocation.h"

namespace {

using PictureTestSupport::PictureTest;

class PictureTableTest : public PictureTest {
protected:
    // Pictures with these numbers, each a square shape named by its number.
    static void Fill(const std::vector<int>& numbers) {
        // Pushes straight into pictures, bypassing the range operations, so the index is rebuilt
        // afterwards. Every caller passes ascending numbers, the order the lookup relies on.
        PictureTable.Clear(false);
        for (int n : numbers) {
            Game_Picture p;
            p.number = n;
            p.isShape = true;
            p.fileName = "<SQUARE>" + std::to_string(n);
            PictureTable.pictures.push_back(p);
        }
        PictureTable.RebuildPictureIndex();
    }
    static void ShowSquares(int first, int last) {
        PictureTable.ShowPictures(first, last, "<SQUARE>", ShowArgs(10, 10), false, true);
    }
    // Two passes: the first, with no buffer, only advances the stream position, which then sizes
    // the buffer that the second pass writes into.
    static std::vector<uint8_t> SaveTable(const Game_PictureTable& table) {
        SaveStream.BeginWrite(nullptr, true);
        EXPECT_TRUE(table.Save());
        std::vector<uint8_t> bytes(size_t(SaveStream.position));
        SaveStream.BeginWrite(bytes.data(), false);
        EXPECT_TRUE(table.Save());
        return bytes;
    }
};

// Forty numbers from -100 to 290 in steps of 10. The lookup must return the same position as
// std::lower_bound for every number inside and beyond that span, reaching 40 past the last.
TEST_F(PictureTableTest, TheSampledIndexFindsTheFirstNumberAtLeastTheOneAsked) {
    std::vector<int> numbers;
    for (int i = 0; i < 40; ++i) numbers.push_back(i * 10 - 100);
    Fill(numbers);
    // Entry k - 1 samples position k x 40 / 32: 1, 2, 3, 5, 6, ... 38.
    const int positions[] = {1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18, 20,
                             21, 22, 23, 25, 26, 27, 28, 30, 31, 32, 33, 35, 36, 37, 38};
    // Only 31 index entries exist to check, one for each sampled position listed above.
    for (int k = 0; k < 31; ++k) EXPECT_EQ(PictureTable.numberIndex[size_t(k)], numbers[size_t(positions[k])]) << k;
    for (int n = -120; n <= 310; ++n) {
        const int expected = int(std::lower_bound(numbers.begin(), numbers.end(), n) - numbers.begin());
        EXPECT_EQ(PictureTable.FindPictureIndex(n), expected) << n;
    }
    for (int n : {INT_MIN, INT_MAX}) {
        const int expected = int(std::lower_bound(numbers.begin(), numbers.end(), n) - numbers.begin());
        EXPECT_EQ(PictureTable.FindPictureIndex(n), expected) << n;
    }
    // A stale index after the table shrank still finds within the table.
    PictureTable.pictures.resize(5);
    EXPECT_EQ(PictureTable.FindPictureIndex(1000), 5);
}

// A show over first..last creates each missing number in order and stamps every in-range picture
// with the current event and line. Pictures outside the range keep -1.
TEST_F(PictureTableTest, ShowsCreateMissingPicturesInOrder) {
    struct Case {
        std::vector<int> existing;
        int first, last;
        std::vector<int> after;
    } cases[] = {
        {{6}, 5, 7, {5, 6, 7}},
        {{}, 7, 5, {}},
        {{1, 10}, 3, 4, {1, 3, 4, 10}},
        {{-3, 2}, -4, -2, {-4, -3, -2, 2}},
        {{INT_MAX}, INT_MAX - 1, INT_MAX, {INT_MAX - 1, INT_MAX}},
    };
    // The reversed range 7..5 creates nothing, and the range ending at INT_MAX completes with both
    // numbers made.
    for (const Case& c : cases) {
        Fill(c.existing);
        CurrentMapEventId = 7;
        CurrentLineIndex = 12;
        ShowSquares(c.first, c.last);
        EXPECT_EQ(Numbers(), c.after) << c.first << ".." << c.last;
        for (const auto& p : PictureTable.pictures) {
            const bool inRange = p.number >= c.first && p.number <= c.last;
            EXPECT_EQ(p.shownByEvent, inRange ? 7 : -1) << p.number;
            EXPECT_EQ(p.shownByLine, inRange ? 12 : -1) << p.number;
            if (inRange) {
                // Existing pictures in range are shown again too, so picture 6 in the first case
                // also takes the new file name.
                EXPECT_EQ(p.fileName, "<SQUARE>") << p.number;
            }
        }
        // count follows the number of pictures after each show.
        EXPECT_EQ(PictureTable.count, int32_t(c.after.size()));
    }
    EXPECT_TRUE(Errors().empty());
}

// A span of 10001 numbers raises one box whose message gives the range, yet all 10001 pictures are
// still made.
TEST_F(PictureTableTest, AShowOfTenThousandNumbersOrMoreWarnsAndGoesOn) {
    ShowSquares(1, 10001);
    EXPECT_EQ(PictureTable.pictures.size(), 10001u);
    const auto shown = Errors().Read();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].title.find("10000枚以上"), std::string::npos);
    EXPECT_EQ(shown[0].message, "1 - 10001");
    Fill({});
    ShowSquares(1, 10000);
    EXPECT_EQ(Errors().size(), 1u);
}

// A range whose pictures the memory cannot hold (numbers from variables, two million of them
// on the 32-bit program) ends the walk with the box that suspects the memory: the pictures placed up to
// the last that fits stay, and the table stays in order.
TEST_F(PictureTableTest, ARangeTheMemoryCannotHoldEndsWithTheMemoryBox) {
    // Growth is capped at 40 pictures' worth of bytes, so every case ends with exactly 40
    // pictures: 1-40; 1-39 plus 500000; -5 to 34; picture 2 plus copies 10-48.
    constexpr size_t kRoom = 40;  // pictures the table may hold
    struct Case {
        const char* what;
        std::vector<int> existing;
        int kind;  // 0 show, 15 copy of picture 2
        int first, last;
        std::vector<int> after;
        const char* name;
    };
    auto run = [](int from, int to) {
        std::vector<int> numbers;
        for (int n = from; n <= to; ++n) numbers.push_back(n);
        return numbers;
    };
    std::vector<int> withLast = run(1, 39);
    withLast.push_back(500000);
    std::vector<int> copied = run(10, 48);
    copied.insert(copied.begin(), 2);
    const Case cases[] = {
        {"show", {}, 0, 1, 200, run(1, 40), "<SQUARE>"},
        {"show before a picture", {500000}, 0, 1, 200, withLast, "<SQUARE>"},
        {"show of negative numbers", {}, 0, -5, 200, run(-5, 34), "<SQUARE>"},
        {"copy", {2}, 15, 10, 200, copied, "<SQUARE>2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill(c.existing);
        Errors().clear();
        {
            // The limit holds only inside this block, so the checks below run with normal growth.
            TestSupport::ContainerGrowthLimited limited(kRoom * sizeof(Game_Picture));
            if (c.kind == 0) ShowSquares(c.first, c.last);
            if (c.kind == 15) PictureTable.ApplyPictureEffect(c.first, c.last, 15, 2, 0, 0, 0);
        }
        EXPECT_EQ(Numbers(), c.after);
        const auto shown = Errors().Read();
        ASSERT_EQ(shown.size(), 1u);
        // The message names the file being placed, which for a copy is the source picture's name.
        EXPECT_EQ(shown[0].title, "【ピクチャ表示】ファイル読み込みエラー");
        EXPECT_EQ(
            shown[0].message,
            std::string(c.name) + " を読み込みましたが画像データにできませんでした。メモリ不足の疑いがあります。");
        // The walk's last picture was shown: the table goes on working after the box.
        PictureTable.RebuildPictureIndex();
        EXPECT_EQ(PictureTable.FindPictureIndex(c.after.back()), int(c.after.size()) - 1);
    }
}

// Moves and queue clears over 2..10 reach only pictures 3 and 8 and create no new numbers.
TEST_F(PictureTableTest, OtherRangeOperationsTouchOnlyPicturesThatExist) {
    Fill({1, 3, 8, 11});
    for (auto& p : PictureTable.pictures) {
        p.delayedInts = {{5, 2}};
        p.delayedStrings = {{""}};
    }
    CurrentMapEventId = 9;
    // The event id recorded on moved pictures is taken from CurrentMapEventId.
    PictureTable.MovePictures(2, 10, {0, 0, 1, 255, 0, 0, 100, 100, 0, 0, 0}, false);
    PictureTable.ClearPictureQueues(2, 10);
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 3, 8, 11}));
    for (const auto& p : PictureTable.pictures) {
        const bool inRange = p.number >= 2 && p.number <= 10;
        EXPECT_EQ(p.movedByEvent, inRange ? 9 : -1) << p.number;
        EXPECT_EQ(p.delayedInts.empty(), inRange) << p.number;
        EXPECT_EQ(p.delayedStrings.empty(), inRange) << p.number;
    }
    // The mask passes switch the mask use of the range.
    PictureTable.ApplyPictureEffect(3, 8, 1001, 0, 0, 0, 0);
    for (const auto& p : PictureTable.pictures) EXPECT_EQ(p.maskMode, p.number == 3 || p.number == 8) << p.number;
    PictureTable.ApplyPictureEffect(INT_MIN + 1, INT_MAX - 1, 1002, 0, 0, 0, 0);
    for (const auto& p : PictureTable.pictures) EXPECT_EQ(p.maskMode, 0) << p.number;
    // A property of a missing picture.
    EXPECT_EQ(PictureTable.GetPicturePropertyByNumber(2, 9), 0);
    EXPECT_EQ(PictureTable.GetPicturePropertyByNumber(2, 0), -1);
    Fill({});
    EXPECT_EQ(PictureTable.GetPicturePropertyByNumber(1, 9), 0);
}

// Kind 15 copies the source into every target number, creating missing ones. Kind 16 does the
// same, and in both move rows the source is gone afterwards. A reversed range is filled from low
// to high, unlike a reversed show, and a missing source leaves the table alone.
TEST_F(PictureTableTest, CopiesReplaceOrFillTheTargetRange) {
    struct Case {
        const char* what;
        std::vector<int> existing;
        int source, first, last, kind;
        std::vector<int> after;
        std::vector<int> copies;  // numbers that now hold the source's picture
    } cases[] = {
        {"onto existing", {2, 5, 6, 7}, 2, 5, 7, 15, {2, 5, 6, 7}, {2, 5, 6, 7}},
        {"moving", {2, 5, 6, 7}, 2, 5, 7, 16, {5, 6, 7}, {5, 6, 7}},
        {"onto itself", {2, 5}, 2, 2, 2, 15, {2, 5}, {2}},
        {"into gaps", {2, 9}, 2, 4, 6, 15, {2, 4, 5, 6, 9}, {2, 4, 5, 6}},
        {"mixed", {1, 2, 5, 8}, 8, 4, 6, 15, {1, 2, 4, 5, 6, 8}, {4, 5, 6, 8}},
        {"past the end", {2}, 2, 10, 11, 16, {10, 11}, {10, 11}},
        {"reversed range", {2, 6}, 2, 7, 5, 15, {2, 5, 6, 7}, {2, 5, 6, 7}},
        {"missing source", {2, 5}, 3, 5, 6, 15, {2, 5}, {}},
    };
    for (const Case& c : cases) {
        Fill(c.existing);
        const std::string sourceName = "<SQUARE>" + std::to_string(c.source);
        CurrentLineIndex = 33;
        PictureTable.ApplyPictureEffect(c.first, c.last, c.kind, c.source, 0, 0, 0);
        EXPECT_EQ(Numbers(), c.after) << c.what;
        std::vector<int> copies;
        for (const auto& p : PictureTable.pictures) {
            // Every copy carries the source's file name, so collecting that name finds the copies.
            if (p.fileName == sourceName) copies.push_back(p.number);
        }
        EXPECT_EQ(copies, c.copies) << c.what;
        PictureTable.RebuildPictureIndex();
    }
}

// A copy the memory cannot hold (a picture's long text, on the 32-bit program) ends the copy
// with the memory box before anything changes: a target keeps its own picture, whole, and a
// moved picture stays where it was. With the memory the same copy is made.
TEST_F(PictureTableTest, ACopyTheMemoryCannotHoldLeavesTargetAndSourceAsTheyWere) {
    // A source text of 200000 characters, so a copy needs an allocation that a limit of half that
    // size refuses.
    const std::string text(200000, 't');
    struct Case {
        const char* what;
        int kind;  // 15 copy, 16 move
        int first, last;
        std::vector<int> after;  // with the memory
    } cases[] = {
        {"copy onto existing pictures", 15, 5, 6, {2, 5, 6}},
        {"move onto existing pictures", 16, 5, 6, {5, 6}},
        {"move into a gap", 16, 8, 8, {5, 6, 8}},
    };
    // The growth limit, and where the test program can refuse them, real allocations.
    for (const bool real : {false, true})
        for (const Case& c : cases) {
            // Where the program cannot refuse real allocations, the real pass stops here; it is
            // the last pass, so only it is skipped.
            if (real && !TestSupport::AllocationsRefusedAbove::Refuses()) break;
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(real);
            Fill({2, 5, 6});
            PictureTable.pictures[0].textRenderer.text = text;
            // Picture 5 gets its own short text, to check that a failed copy leaves it whole.
            PictureTable.pictures[1].textRenderer.text = "five";
            Errors().clear();
            {
                TestSupport::ContainerGrowthLimited limited;
                std::optional<TestSupport::AllocationsRefusedAbove> refused;
                // Either real allocations above half the text size are refused, or container
                // growth is limited to the same size.
                if (real)
                    refused.emplace(text.size() / 2);
                else
                    limited.Limit(text.size() / 2);
                // The copy fails before anything changes, so the numbers, names and texts below
                // are still the ones set up above.
                PictureTable.ApplyPictureEffect(c.first, c.last, c.kind, 2, 0, 0, 0);
            }
            EXPECT_EQ(Numbers(), (std::vector<int>{2, 5, 6}));
            EXPECT_EQ(PictureTable.pictures[0].fileName, "<SQUARE>2");
            // Compared with == inside EXPECT_TRUE, so a failure does not print the
            // 200000-character text.
            EXPECT_TRUE(PictureTable.pictures[0].textRenderer.text == text);
            EXPECT_EQ(PictureTable.pictures[1].fileName, "<SQUARE>5");
            EXPECT_EQ(PictureTable.pictures[1].textRenderer.text, "five");
            EXPECT_EQ(PictureTable.pictures[2].fileName, "<SQUARE>6");
            const auto shown = Errors().Read();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].title, "【ピクチャ表示】ファイル読み込みエラー");

            // The same operation without a limit succeeds: the targets hold the source's name and
            // text, and a move also drops picture 2.
            Errors().clear();
            PictureTable.RebuildPictureIndex();
            PictureTable.ApplyPictureEffect(c.first, c.last, c.kind, 2, 0, 0, 0);
            EXPECT_EQ(Numbers(), c.after);
            for (const auto& p : PictureTable.pictures)
                if (p.number >= c.first && p.number <= c.last) {
                    EXPECT_EQ(p.fileName, "<SQUARE>2") << p.number;
                    EXPECT_TRUE(p.textRenderer.text == text) << p.number;
                }
            EXPECT_TRUE(Errors().empty());
        }
}

// UpdatePictures drops an erased picture unless it still has queued commands; 'q' pictures hold
// one with delay 50, so they stay. For "eekqeekee" the kept numbers are 2, 3 and 6.
TEST_F(PictureTableTest, TheUpdateDropsErasedPicturesWithoutQueuedCommands) {
    struct Case {
        const char* pattern;  // per picture: k kept, e erased, q erased with a queued command
        std::vector<int> after;
    } cases[] = {
        {"kkk", {0, 1, 2}}, {"eee", {}}, {"ekek", {1, 3}}, {"eekqeekee", {2, 3, 6}}, {"kqk", {0, 1, 2}}, {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<int> numbers;
        // Each picture's number is its index in the pattern.
        for (size_t i = 0; c.pattern[i]; ++i) numbers.push_back(int(i));
        Fill(numbers);
        for (size_t i = 0; c.pattern[i]; ++i) {
            Game_Picture& p = PictureTable.pictures[i];
            p.erased = c.pattern[i] != 'k';
            if (c.pattern[i] == 'q') {
                p.delayedInts = {{50, 3, 0, 0, 0}};
                p.delayedStrings = {{""}};
            }
        }
        PictureTable.UpdatePictures();
        EXPECT_EQ(Numbers(), c.after) << c.pattern;
        EXPECT_EQ(PictureTable.count, int32_t(c.after.size())) << c.pattern;
    }
}

// Globals, so the captureless hook below can record its calls.
int pictureMaskCalls = 0;
int pictureLastMaskMode = 0;

TEST_F(PictureTableTest, NumberClassesSplitTheTableForDrawing) {
    struct Case {
        int number, numberClass;
    } cases[] = {{INT_MIN, -2}, {-100000, -2}, {-99999, -1}, {-1, -1}, {0, 0},
                 {99999, 0},    {100000, 1},   {INT_MAX, 1}};
    // The classes split at -100000, 0 and 100000: up to -100000 is -2, -99999 to -1 is -1, 0 to
    // 99999 is 0, and 100000 and up is 1.
    for (const Case& c : cases) EXPECT_EQ(PictureNumberClass(c.number), c.numberClass) << c.number;
    // Drawing switches the mask use off afterwards, also for an empty table.
    pictureMaskCalls = 0;
    PictureLayer.setScreenMaskEnabled = [](int mode) {
        ++pictureMaskCalls;
        pictureLastMaskMode = mode;
    };
    Fill({});
    // Each of the five calls, including class 7, which no number has, makes one mask call, and the
    // last passes -1.
    for (int k : {-2, -1, 0, 1, 7}) PictureTable.DrawPictures(k);
    EXPECT_EQ(pictureMaskCalls, 5);
    EXPECT_EQ(pictureLastMaskMode, -1);
}

TEST_F(PictureTableTest, TheSectionDropsErasedPicturesAndReadsBackInOrder) {
    Fill({-5, 1, 4, 100000});
    PictureTable.pictures[1].erased = true;
    std::vector<uint8_t> b = SaveTable(PictureTable);
    // The leading little-endian 16-bit count reads 4 even though picture 1 is erased; the load
    // below yields only the three not erased while consuming every byte.
    EXPECT_EQ(b[0] | b[1] << 8, 4);
    Game_PictureTable copy;
    SaveStream.BeginRead(b.data(), int32_t(b.size()), 142, true);
    ASSERT_TRUE(copy.Load(false));
    EXPECT_EQ(SaveStream.position, int32_t(b.size()));
    std::vector<int> numbers;
    for (const auto& p : copy.pictures) numbers.push_back(p.number);
    EXPECT_EQ(numbers, (std::vector<int>{-5, 4, 100000}));
    EXPECT_EQ(copy.count, 3);
    EXPECT_EQ(copy.pictures[1].fileName, "<SQUARE>4");

    // A negative count and a short stream are refused.
    std::vector<uint8_t> negative = {0xFF, 0xFF};
    SaveStream.BeginRead(negative.data(), 2, 142, true);
    EXPECT_FALSE(copy.Load(false));
    // A count the bytes cannot hold is refused before the pictures are made.
    std::vector<uint8_t> many = {0xFF, 0x7F, 0, 0, 0, 0};
    SaveStream.BeginRead(many.data(), int32_t(many.size()), 142, true);
    EXPECT_FALSE(copy.Load(false));
    EXPECT_EQ(SaveStream.overrun, 1);
    // A single byte cannot even hold the count.
    std::vector<uint8_t> one = {0x01};
    SaveStream.BeginRead(one.data(), 1, 142, true);
    EXPECT_FALSE(copy.Load(false));
    EXPECT_EQ(SaveStream.overrun, 1);
    // A stream that runs out inside a picture keeps only the pictures read whole.
    std::vector<uint8_t> cut(b.begin(), b.end() - 10);
    SaveStream.BeginRead(cut.data(), int32_t(cut.size()), 142, true);
    // Cleared first, so the size checked counts only what this load kept.
    copy.Clear(false);
    copy.Load(false);
    EXPECT_EQ(SaveStream.overrun, 1);
    EXPECT_EQ(copy.pictures.size(), 2u);
}

TEST_F(PictureTableTest, RepeatedOrUnorderedNumbersFromASaveAreMadeOrderly) {
    Fill({});
    // Pushed as 9, 3, 9, 1 and saved in that order; the load sorts them and keeps a single 9.
    for (int n : {9, 3, 9, 1}) {
        Game_Picture p;
        p.number = n;
        p.isShape = true;
        p.fileName = "<SQUARE>";
        PictureTable.pictures.push_back(p);
    }
    std::vector<uint8_t> b = SaveTable(PictureTable);
    Game_PictureTable copy;
    SaveStream.BeginRead(b.data(), int32_t(b.size()), 142, true);
    ASSERT_TRUE(copy.Load(false));
    std::vector<int> numbers;
    for (const auto& p : copy.pictures) numbers.push_back(p.number);
    EXPECT_EQ(numbers, (std::vector<int>{1, 3, 9}));
}

// More pictures than the section's 16-bit count holds refuse the save (the write's box), rather
// than the highest-numbered ones being lost in silence; as many as it holds are saved and read back.
TEST_F(PictureTableTest, MorePicturesThanTheCountHoldsRefuseTheSave) {
    // 32768 is one more than the count field holds, so that save sets valueTooLong. 32767 is
    // written, counted in the first two bytes and read back whole.
    for (const size_t count : {size_t(32768), size_t(32767)}) {
        SCOPED_TRACE(count);
        Fill({});
        PictureTable.pictures.resize(count);
        for (size_t i = 0; i < PictureTable.pictures.size(); ++i) {
            PictureTable.pictures[i].number = int(i);
            PictureTable.pictures[i].fileName = "<SQUARE>";
        }
        std::vector<uint8_t> b = SaveTable(PictureTable);
        const bool refused = count > 32767;
        EXPECT_EQ(SaveStream.valueTooLong != 0, refused);
        if (refused) continue;
        EXPECT_EQ(size_t(b[0] | b[1] << 8), count);
        Game_PictureTable copy;
        SaveStream.BeginRead(b.data(), int32_t(b.size()), 142, true);
        ASSERT_TRUE(copy.Load(false));
        EXPECT_EQ(SaveStream.position, int32_t(b.size()));
        EXPECT_EQ(copy.pictures.size(), count);
    }
}

}  // namespace

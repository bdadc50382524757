// The test-play lists drawn by the layer over the headless platform: the presented pages
// read back against frames worked out from the drawing rules (the shade blended over the
// frozen screen, the headings' ink, the scroll bars' boxes), and their paging by scripted
// input.
#include "runtime/shell/test_play_lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/soft/memimg.h"
#include "runtime/data/database_startup.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/global_objects.h"
#include "shell_test_fixture.h"
#include "support/layer_folder.h"

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
constexpr uint32_t kFrozen = 0x4080C0;  // what the game showed when the list opened

// One channel of `ink` blended at `alpha` of 255 over `under`, as the layer blends.
int Blend(int ink, int under, int alpha) {
    return (ink * alpha + under * (255 - alpha) + 127) / 255;
}
// The layer's coloured blends may round a channel one step the other way.
bool Near(uint32_t got, uint32_t want) {
    for (int shift : {16, 8, 0})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 1) return false;
    return true;
}
uint32_t BlendRgb(uint32_t ink, uint32_t under, int alpha) {
    uint32_t out = 0;
    for (int shift : {16, 8, 0})
        out |= uint32_t(Blend(int((ink >> shift) & 0xFF), int((under >> shift) & 0xFF), alpha)) << shift;
    return out;
}

class TestPlayListsTest : public ShellTestSupport::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(layer_.Enter("lists_draw_"));
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        ASSERT_EQ(MxLib::ScreenModeSet(kW, kH, 32, 0), 0);
        MxLib::RunInBackgroundSet(1);
        ASSERT_EQ(MxLib::LibraryStart(), 0);
        saved_ = {ScreenWidth, ScreenHeight, ScreenScale, TileSize};
        ScreenWidth = kW;
        ScreenHeight = kH;
        ScreenScale = 1;
        TileSize = 32;
        TestPlayFlag = 1;
        InstallDrawingErrorBoxHooks();
        savedHost_ = TestPlayListHostInstalled();
        TestPlayListHost& host = TestPlayListHostInstalled();
        host.pumpEnded = [] { return false; };
        host.wait = [](int32_t) {};
        host.poll = [this] {
            ++polls;
            if (script.empty()) {
                TestPlayListInput closeAll;
                closeAll.decidePressed = closeAll.cancelHeld = true;
                return closeAll;
            }
            const TestPlayListInput in = script.front();
            script.pop_front();
            return in;
        };
        MxLib::MemImgClear(&MxLib::GraphicsStateGet().mainScreen, nullptr, kFrozen);
        platform_.display.KeepPresents(8);
    }
    void TearDown() override {
        TestPlayListHostInstalled() = savedHost_;
        SystemDatabase = Game_Database();
        PictureTable.pictures.clear();
        PictureListPage = 0;
        VariableListScroll = 0;
        TestPlayFlag = 0;
        SystemState = Game_SystemState();
        ScreenWidth = saved_[0];
        ScreenHeight = saved_[1];
        ScreenScale = saved_[2];
        TileSize = saved_[3];
        layer_.Leave();
        MxLib::FontSystemGet() = MxLib::FONT_SYSTEM{};
        ShellTest::TearDown();
    }
    // A system database whose types 4, 5, 6 and 14 name that many entries.
    static void NameVariables(int normal, int strings, int systemValues, int systemStrings) {
        Game_Database& db = SystemDatabase;
        db.kind = 2;
        db.types.assign(15, Game_DbType());
        db.typeInfos.assign(15, Game_DbTypeInfo());
        const auto name = [&](int type, int count, const char* prefix) {
            db.types[size_t(type)].fieldCodes = {1000};
            db.types[size_t(type)].data.assign(size_t(count), Game_DbData{{0}, {}});
            db.typeInfos[size_t(type)].dataNames.clear();
            for (int i = 0; i < count; ++i) db.typeInfos[size_t(type)].dataNames.push_back(prefix + std::to_string(i));
        };
        name(14, normal, "n");
        name(4, strings, "s");
        name(6, systemValues, "v");
        name(5, systemStrings, "t");
    }
    // The pages presented since the list opened.
    std::vector<Platform::CapturedPresent> PagesSince(uint64_t count) {
        const auto& kept = platform_.display.Presents();
        const size_t n = size_t(platform_.display.PresentCount() - count);
        return std::vector<Platform::CapturedPresent>(kept.end() - std::ptrdiff_t(std::min(n, kept.size())),
                                                      kept.end());
    }
    static uint32_t At(const Platform::CapturedPresent& frame, int x, int y) {
        return frame.pixels[size_t(y) * size_t(kW) + size_t(x)] & 0xFFFFFFu;
    }
    static bool Has(const Platform::CapturedPresent& frame, uint32_t colour, int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (At(frame, x, y) == colour) return true;
        return false;
    }

    TestSupport::LayerFolder layer_;
    TestPlayListHost savedHost_;
    std::array<int32_t, 4> saved_{};
    std::deque<TestPlayListInput> script;
    int polls = 0;
};

TestPlayListInput Pressed(bool TestPlayListInput::*key) {
    TestPlayListInput in;
    in.*key = true;
    return in;
}

TEST_F(TestPlayListsTest, TheVariableListShowsOnePageOverTheShadedScreen) {
    NameVariables(3, 1, 2, 1);
    const uint64_t before = platform_.display.PresentCount();
    script = {TestPlayListInput(), Pressed(&TestPlayListInput::decidePressed)};
    ShowVariableList(true);
    const auto pages = PagesSince(before);
    ASSERT_EQ(pages.size(), 1u) << "one page, presented once";
    EXPECT_EQ(polls, 2) << "the page waits for decide";
    const Platform::CapturedPresent& page = pages.back();
    const uint32_t shade = BlendRgb(0, kFrozen, 190);
    EXPECT_EQ(At(page, 600, 200), shade);
    EXPECT_EQ(At(page, 330, 5), shade) << "one column is enough";
    EXPECT_TRUE(Has(page, 0xFFFF6F, 0, 10, 200, 20)) << "the heading of the normal variables";
    EXPECT_TRUE(Has(page, 0xFFFFFF, 0, 20, 200, 50)) << "the three entries";
    EXPECT_TRUE(Has(page, 0xFFFF6F, 0, 50, 200, 60)) << "the heading of the string variables";
    // The scroll bar of all seven lines: the outline, then the filled box over the width.
    const uint32_t filled = BlendRgb(0x7D7DFF, shade, 190);
    EXPECT_TRUE(Near(At(page, 5, kH - 10), BlendRgb(0x7D7DFF, BlendRgb(0xE1E1FF, shade, 190), 190)));
    EXPECT_TRUE(Near(At(page, 320, kH - 5), filled));
    EXPECT_EQ(At(page, 2, kH - 5), shade);
}

TEST_F(TestPlayListsTest, NormalVariablePagesShadeOverThePreviousPage) {
    // 44 entries fit the first column (below the headings), 46 the next, two columns a
    // page: 200 names take three pages.
    NameVariables(200, 0, 0, 0);
    const uint64_t before = platform_.display.PresentCount();
    script = {Pressed(&TestPlayListInput::decidePressed), Pressed(&TestPlayListInput::mouseLeftPressed),
              Pressed(&TestPlayListInput::decidePressed)};
    ShowVariableList(true);
    const auto pages = PagesSince(before);
    ASSERT_EQ(pages.size(), 3u);
    const uint32_t once = BlendRgb(0, kFrozen, 190);
    const uint32_t twice = BlendRgb(0, once, 190);
    // A place no text reaches: right of the second column's entries, above the bar.
    EXPECT_EQ(At(pages[0], 630, 300), once);
    EXPECT_EQ(At(pages[1], 630, 300), twice);
    // The bar's filled box ends at the lines drawn so far: 90 of 200 after the first page.
    const int end = (kW - 10) * 90 / 200 + 5;
    const uint32_t filled = BlendRgb(0x7D7DFF, once, 190);
    EXPECT_TRUE(Near(At(pages[0], end - 2, kH - 5), filled));
    EXPECT_EQ(At(pages[0], end + 2, kH - 5), once);
}

TEST_F(TestPlayListsTest, AHeldDecideTurnsThePageAfterThirtyPolls) {
    NameVariables(3, 0, 0, 0);
    TestPlayListInput held;
    held.decideHeld = true;
    script = std::deque<TestPlayListInput>(31, held);
    ShowVariableList(true);
    EXPECT_EQ(polls, 31);
    EXPECT_TRUE(script.empty());
}

TEST_F(TestPlayListsTest, OutsideTestPlayTheListsDoNothing) {
    TestPlayFlag = 0;
    NameVariables(3, 0, 0, 0);
    const uint64_t before = platform_.display.PresentCount();
    ShowVariableList(true);
    ShowPictureDetailList();
    EXPECT_EQ(platform_.display.PresentCount(), before);
    EXPECT_EQ(polls, 0);
}

TEST_F(TestPlayListsTest, ThePictureListPagesAndRemembersItsPage) {
    // 11 pictures a page at a line height of 10: 25 pictures make three pages.
    for (int i = 0; i < 25; ++i) {
        Game_Picture picture;
        picture.number = i * 10;
        picture.fileName = "pic" + std::to_string(i) + ".png";
        PictureTable.pictures.push_back(picture);
    }
    const uint64_t before = platform_.display.PresentCount();
    script = {Pressed(&TestPlayListInput::downPressed), Pressed(&TestPlayListInput::downPressed),
              Pressed(&TestPlayListInput::downPressed), Pressed(&TestPlayListInput::cancelHeld)};
    ShowPictureDetailList();
    const auto pages = PagesSince(before);
    ASSERT_EQ(pages.size(), 3u) << "down on the last page stays there";
    EXPECT_EQ(PictureListPage, 2);
    const uint32_t shade = BlendRgb(0, kFrozen, 190);
    EXPECT_TRUE(Has(pages[0], 0xFFFF6F, 0, 0, 300, 10)) << "the heading";
    // The bar of 640-pixel screens: a page starts 11 pictures after the last but lists
    // while an entry starts above row 452, so pictures 0 to 11 of 25 fill 5 .. 5 + 470 x 12/25.
    const uint32_t filled = BlendRgb(0x7D7DFF, shade, 190);
    EXPECT_TRUE(Near(At(pages[0], 628, 100), filled));
    EXPECT_TRUE(Near(At(pages[0], 628, 5 + 470 * 12 / 25 - 3), filled));
    EXPECT_EQ(At(pages[0], 628, 5 + 470 * 12 / 25 + 3), shade);
    EXPECT_TRUE(Near(At(pages[2], 628, 5 + 470 * 22 / 25 + 3), filled));
    EXPECT_EQ(At(pages[2], 628, 100), shade);

    // Opened again it shows page 3; with fewer pictures the page is clamped.
    PictureTable.pictures.resize(5);
    script = {Pressed(&TestPlayListInput::ctrlPressed)};
    ShowPictureDetailList();
    EXPECT_EQ(PictureListPage, 0);
    // Decide on the last page closes the list and forgets the page.
    PictureTable.pictures.resize(25);
    PictureListPage = 2;
    script = {Pressed(&TestPlayListInput::decidePressed)};
    ShowPictureDetailList();
    EXPECT_EQ(PictureListPage, 0);
}

TEST_F(TestPlayListsTest, WithNoPicturesTheListShowsItsHeadingAndCounter) {
    const uint64_t before = platform_.display.PresentCount();
    script = {Pressed(&TestPlayListInput::mouseRightHeld)};
    ShowPictureDetailList();
    const auto pages = PagesSince(before);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(Has(pages.back(), 0xFFFF6F, 0, 0, 300, 10));
    EXPECT_TRUE(Has(pages.back(), 0xFFFF6F, 0, 10, 300, 20)) << "the counter right below the heading";
}

}  // namespace

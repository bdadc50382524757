// The test-play lists and the F8 overlay drawn by the layer over the headless platform: the
// presented pages read back against frames worked out from the drawing rules (the shade
// blended over the frozen screen, the headings' ink, the scroll bars' boxes) and against
// stored reference images of whole pages, and the lists' paging by scripted input.
#include "runtime/shell/test_play_lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sstream>
#include "mxlib/core/library.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/screen_mode.h"
#include "mxlib/graphics/soft/memimg.h"
#include "platform/clipboard.h"
#include "platform/services.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/database_startup.h"
#include "runtime/events/event_commands_message.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_application.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/sound_manager.h"
#include "runtime/shell/test_play_hotkeys.h"
#include "runtime/shell/title_bar_info.h"
#include "shell_test_fixture.h"
#include "support/largest_allocation.h"
#include "support/layer_folder.h"
#include "support/process.h"
#include "support/reference_image.h"
#include "support/source_folder.h"
#include "support/temp_folder.h"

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
        savedHost_ = TestPlayInputHostInstalled();
        TestPlayInputHost& host = TestPlayInputHostInstalled();
        host.pumpEnded = [] { return false; };
        host.wait = [](int32_t) {};
        host.poll = [this] {
            ++polls;
            if (script.empty()) {
                TestPlayInput closeAll;
                closeAll.decidePressed = closeAll.cancelHeld = true;
                return closeAll;
            }
            const TestPlayInput in = script.front();
            script.pop_front();
            return in;
        };
        MxLib::MemImgClear(&MxLib::GraphicsStateGet().mainScreen, nullptr, kFrozen);
        platform_.display.KeepPresents(8);
    }
    void TearDown() override {
        TestPlayInputHostInstalled() = savedHost_;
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
    // A frame as an image, for the reference comparison.
    static TestSupport::RgbaImage Image(const Platform::CapturedPresent& frame) {
        TestSupport::RgbaImage image(kW, kH);
        for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = frame.pixels[i] & 0xFFFFFFu;
        return image;
    }
    static std::string Reference(const std::string& name) {
        return TestSupport::SourceFolder() + "/tests/data/test_play/" + name + ".png";
    }
    // Something to see under the shade: bands of colour on the frozen screen.
    static void PaintFrozenScreen() {
        MxLib::FillBoxDraw(40, 60, 300, 140, MxLib::ScreenColorFromRgb(220, 40, 40));
        MxLib::FillBoxDraw(360, 200, 600, 420, MxLib::ScreenColorFromRgb(40, 200, 60));
    }
    // A pixel of the colour: anti-aliased text is at most alpha 240 over what lies below, so
    // each channel may fall short of it by a sixteenth.
    static bool Has(const Platform::CapturedPresent& frame, uint32_t colour, int left, int top, int right, int bottom) {
        const auto near = [colour](uint32_t p) {
            for (int shift = 0; shift < 24; shift += 8) {
                const int want = int(colour >> shift & 0xFF), got = int(p >> shift & 0xFF);
                if (got > want || want - got > 16) return false;
            }
            return true;
        };
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (near(At(frame, x, y))) return true;
        return false;
    }

    TestSupport::LayerFolder layer_;
    TestPlayInputHost savedHost_;
    std::array<int32_t, 4> saved_{};
    std::deque<TestPlayInput> script;
    int polls = 0;
};

TestPlayInput Pressed(bool TestPlayInput::*key) {
    TestPlayInput in;
    in.*key = true;
    return in;
}

TEST_F(TestPlayListsTest, TheVariableListShowsOnePageOverTheShadedScreen) {
    NameVariables(3, 1, 2, 1);
    const uint64_t before = platform_.display.PresentCount();
    script = {TestPlayInput(), Pressed(&TestPlayInput::decidePressed)};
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

// Whole pages against reference images: the variable list with a value in each section, a
// long string cut with "..", and a second column; the picture list with a plain, a string
// (a line feed shown as "\n") and a freely cornered picture, mid-change, with their records.
TEST_F(TestPlayListsTest, PagesMatchTheirReferenceImages) {
    PaintFrozenScreen();
    auto store = std::make_unique<Game_VariableStore>();
    const Game_EventHost savedHost = EventHost;
    EventHost.store = store.get();
    NameVariables(50, 2, 2, 1);
    SystemDatabase.typeInfos[14].dataNames[1] = "a name far too long to fit the width of its column";
    store->variableSets.assign(1, std::vector<int32_t>(50, 0));
    store->variableSets[0][0] = 12345;
    store->variableSets[0][1] = -7;
    store->stringVariables = {std::string(100, 'x'), "short"};
    uint64_t before = platform_.display.PresentCount();
    script = {Pressed(&TestPlayInput::decidePressed)};
    ShowVariableList(true);
    auto pages = PagesSince(before);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(TestSupport::CompareWithReference(Image(pages[0]), Reference("variable_list")), "");
    EventHost = savedHost;

    Game_Picture plain;
    plain.number = 3;
    plain.fileName = "Picture/banner.png";
    plain.xStart = 100, plain.xTarget = 300, plain.yTarget = 40;
    plain.transitionLeft = 10, plain.transitionTotal = 20;  // half way: x shows 200
    plain.cellWidthTarget = 128, plain.cellHeightTarget = 64;
    plain.anchorTarget = 1;
    plain.opacityTarget = 255, plain.angleTarget = 450, plain.zoomXTarget = 150;
    plain.drawnLeft = 136, plain.drawnRight = 264, plain.drawnTop = 8, plain.drawnBottom = 72;
    plain.shownByMap = 2, plain.shownByEvent = 5, plain.shownByLine = 7;
    plain.movedByCommonEvent = 11, plain.movedByLine = 3;
    plain.delayedInts = {{4, 1}, {0}};
    Game_Picture text;
    text.number = 20;
    text.isString = true;
    text.textRenderer.text = "Hello\nworld";
    text.opacityTarget = 128;
    text.drawnLeft = 0, text.drawnRight = 640, text.drawnTop = 400, text.drawnBottom = 480;
    Game_Picture corners;
    corners.number = 41;
    corners.fileName = "Picture/face.png";
    corners.freeTransform = true;
    corners.cornerXTarget = corners.cornerXStart = {10, 300, 40, 330};
    corners.cornerYTarget = corners.cornerYStart = {20, 10, 200, 240};
    corners.opacityTarget = 200;
    PictureTable.pictures = {plain, text, corners};
    MxLib::MemImgClear(&MxLib::GraphicsStateGet().mainScreen, nullptr, kFrozen);
    PaintFrozenScreen();
    before = platform_.display.PresentCount();
    script = {Pressed(&TestPlayInput::cancelHeld)};
    ShowPictureDetailList();
    pages = PagesSince(before);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(TestSupport::CompareWithReference(Image(pages[0]), Reference("picture_list")), "");
}

// An entry's first line names the picture's kind; a picture placed by its corners shows
// each corner where the running change has brought it, in the picture's own coordinates
// (the map's scroll does not enter), and so does its diagram.
TEST_F(TestPlayListsTest, AnEntryShowsItsKindAndTheCornersOfTheRunningChange) {
    Game_Picture window;
    window.number = 7;
    window.isShape = true;
    window.fileName = "System/frame.png";
    window.xTarget = window.xStart = 10, window.yTarget = window.yStart = 20;
    window.divX = 96, window.divY = 48;
    Game_Picture file;
    file.number = 8;
    file.fileName = "Picture/a.png";
    Game_Picture corners;
    corners.number = 41;
    corners.fileName = "Picture/face.png";
    corners.freeTransform = true;
    corners.followsMap = true;
    corners.cornerXStart = {0, 320, 0, 320}, corners.cornerXTarget = {80, 400, 80, 400};
    corners.cornerYStart = {0, 0, 400, 400}, corners.cornerYTarget = {40, 40, 440, 441};  // 420.5 shows 420
    corners.transitionLeft = 2, corners.transitionTotal = 4;                              // half way
    const int32_t savedX = MapState.displayX, savedY = MapState.displayY;
    MapState.displayX = 1600, MapState.displayY = 400;  // scrolled by 400 and 100 pixels
    EXPECT_EQ(PictureEntryHeadLine(window), "■ID: 7 / X:10 Y:20 [左上] サイズ=X:96 Y:48 / ウィンドウ:System/frame.png");
    EXPECT_EQ(PictureEntryHeadLine(file), "■ID: 8 / X:0 Y:0 [左上] サイズ=X:0 Y:0 / ファイル:Picture/a.png");
    EXPECT_EQ(PictureEntryHeadLine(corners),
              "■ID: 41 / 左上[40,20] 右上[360,20] 左下[40,420] 右下[360,420] / 自由変形:Picture/face.png");

    // d = 480 / 30 = 16: the corners at 550 + 40 / 16 .. 550 + 360 / 16 across and from the
    // first line's y (10) + 20 / 16 to 10 + 420 / 16 down, filled without blend.
    PictureTable.pictures = {corners};
    const uint64_t before = platform_.display.PresentCount();
    script = {Pressed(&TestPlayInput::cancelHeld)};
    ShowPictureDetailList();
    const auto pages = PagesSince(before);
    MapState.displayX = savedX, MapState.displayY = savedY;
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(At(pages[0], 562, 24), 0x693737u);
    EXPECT_EQ(At(pages[0], 553, 33), 0x693737u);
    EXPECT_EQ(At(pages[0], 574, 24), BlendRgb(0, kFrozen, 190)) << "right of the quadrangle";
}

// A clipboard that counts how often its text is asked for.
class CountingClipboard final : public Platform::ClipboardService {
public:
    bool GetText(std::u16string& out) override {
        ++reads;
        out = u"clip";
        return true;
    }
    bool GetTextPart(size_t offset, char16_t* buffer, size_t units, size_t* length) override {
        if (!buffer) ++reads;
        const std::u16string text = u"clip";
        *length = text.size();
        for (size_t i = 0; i < units && offset + i < text.size(); ++i) buffer[i] = text[offset + i];
        return true;
    }
    bool ReadText(const std::function<bool(const char16_t*, size_t)>& take) override {
        ++reads;
        take(u"clip", 4);
        return true;
    }
    bool SetText(std::u16string_view) override { return false; }
    int reads = 0;
};

// The list counts its lines first and reads each entry only as its page is drawn: a list
// closed on its first page never reads the clipboard of system string 57 on its second, and
// a value changed while the first page waits shows changed on the second, as in a list
// opened with that value.
TEST_F(TestPlayListsTest, EachEntryIsReadWhenItsPageIsDrawn) {
    // 95 normal variables: 90 on the first page, 5 on the second before the 58 system
    // strings.
    NameVariables(95, 0, 0, 58);
    auto store = std::make_unique<Game_VariableStore>();
    const Game_EventHost savedHost = EventHost;
    EventHost.store = store.get();
    store->variableSets.assign(1, std::vector<int32_t>(95, 0));
    const Game_MessageClipboardSettings savedClipboard = MessageClipboardSettings;
    MessageClipboardSettings.clipBoardUse = 1;
    const Platform::Services savedServices = Platform::Installed();
    CountingClipboard clipboard;
    Platform::Services services = savedServices;
    services.clipboard = &clipboard;
    Platform::Install(services);
    TestPlayInputHost& host = TestPlayInputHostInstalled();

    // Closed by the end of the run while its first page waits.
    host.pumpEnded = [] { return true; };
    uint64_t before = platform_.display.PresentCount();
    ShowVariableList(true);
    EXPECT_EQ(PagesSince(before).size(), 1u);
    EXPECT_EQ(Runtime.runState, -1);
    EXPECT_EQ(clipboard.reads, 0) << "nothing of the second page was read";
    Runtime.runState = 1;
    host.pumpEnded = [] { return false; };

    // Variable 92 stands on the second page: 777 from the start, 0 throughout, or 0 until
    // the first page waits.
    const auto secondPage = [&](int32_t initial, bool changeWhileWaiting) {
        store->variableSets[0][92] = initial;
        int waits = 0;
        host.poll = [&] {
            if (++waits == 1 && changeWhileWaiting) store->variableSets[0][92] = 777;
            return Pressed(&TestPlayInput::decidePressed);
        };
        clipboard.reads = 0;
        MxLib::MemImgClear(&MxLib::GraphicsStateGet().mainScreen, nullptr, kFrozen);
        const uint64_t start = platform_.display.PresentCount();
        ShowVariableList(true);
        const auto pages = PagesSince(start);
        EXPECT_EQ(pages.size(), 2u);
        EXPECT_EQ(clipboard.reads, 1) << "the clipboard is read as its entry is drawn";
        return pages.size() == 2 ? Image(pages[1]).pixels : std::vector<uint32_t>();
    };
    const std::vector<uint32_t> opened777 = secondPage(777, false);
    const std::vector<uint32_t> still0 = secondPage(0, false);
    const std::vector<uint32_t> changed = secondPage(0, true);
    EXPECT_NE(opened777, still0) << "the value shows on the second page";
    EXPECT_TRUE(changed == opened777) << "the value at the second page's drawing";

    Platform::Install(savedServices);
    MessageClipboardSettings = savedClipboard;
    EventHost = savedHost;
}

TEST_F(TestPlayListsTest, NormalVariablePagesShadeOverThePreviousPage) {
    // 44 entries fit the first column (below the headings), 46 the next, two columns a
    // page: 200 names take three pages.
    NameVariables(200, 0, 0, 0);
    const uint64_t before = platform_.display.PresentCount();
    script = {Pressed(&TestPlayInput::decidePressed), Pressed(&TestPlayInput::mouseLeftPressed),
              Pressed(&TestPlayInput::decidePressed)};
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
    TestPlayInput held;
    held.decideHeld = true;
    script = std::deque<TestPlayInput>(31, held);
    ShowVariableList(true);
    EXPECT_EQ(polls, 31);
    EXPECT_TRUE(script.empty());
}

// A string variable or system string that holds a whole file shows its first 32 bytes, its
// line the same as for a text of those 32 bytes alone, and the list takes no block of the
// text's size to make it.
TEST_F(TestPlayListsTest, AStringVariableIsCutWithoutCopyingItWhole) {
    if (!TestSupport::LargestAllocationWatch::Sees()) GTEST_SKIP() << "allocations are not seen in this build";
    NameVariables(0, 1, 0, 61);
    auto store = std::make_unique<Game_VariableStore>();
    const Game_EventHost savedHost = EventHost;
    EventHost.store = store.get();
    EventHost.systemState = &SystemState;
    EventHost.run = &Runtime;
    store->stringVariables.assign(1, std::string());
    std::string file(4 << 20, '\0');
    for (size_t i = 0; i < file.size(); ++i) file[i] = char('a' + i % 26);
    const std::string head = file.substr(0, 32);
    const struct {
        const char* what;
        int section;
        int32_t index;
        std::string* text;
        std::string prefix;
    } cases[] = {
        {"string variable 0", 1, 0, &store->stringVariables[0], "●S00:"},
        {"system string 40", 3, 40, &Runtime.texts[0], "※SysS40:"},
        {"system string 60", 3, 60, &SystemState.windowTitle, "※SysS60:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        *c.text = head;
        const std::string expected = OtherVariableLine(c.section, c.index);
        EXPECT_EQ(expected, c.prefix + head + (c.section == 1 ? "(s0)" : "(t" + std::to_string(c.index) + ")"));
        *c.text = file;
        TestSupport::LargestAllocationWatch watch;
        EXPECT_EQ(OtherVariableLine(c.section, c.index), expected);
        EXPECT_LT(watch.Largest(), size_t(64 << 10));
        *c.text = std::string();
    }
    EventHost = savedHost;
}

// A string picture's entry shows the first 150 bytes of its text with the spans made plain and
// then written out, whatever the text's length; it is made from the text's start alone, so a
// picture holding a whole file takes no block of the file's size. Against the whole text made
// plain over random texts of spans, brackets and commas.
TEST_F(TestPlayListsTest, AStringPictureIsListedFromTheStartOfItsText) {
    const auto expectedContent = [](const std::string& text) {
        std::string head = EscapeSpansToTextCodes(EscapedToPlainText(text)).substr(0, 150);
        for (int at = FindSkippingEscapes(head, "\n", 0); at >= 0; at = FindSkippingEscapes(head, "\n", at + 2))
            head.replace(size_t(at), 1, "\\n");
        return head;
    };
    std::mt19937 random(11);
    const std::string pieces[] = {"a", "\n", ",", "]", "\x01", "\x01\x02\x01", "\x01\x02\x09", "\x01\x02\x17",
                                  "\x01\x02\x22", "\x01\x02\x05", "\x01\x05\x03\x01\x02\x03", "\x01\x05\x07\x01\x02\x03",
                                  "\x01\x02\x00", std::string(300, 'b'), "\x01\x02\x09" + std::string(2000, 'c')};
    Game_Picture picture;
    picture.number = 20;
    picture.isString = true;
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const int count = int(random() % 700);
        for (int k = 0; k < count; ++k) text += pieces[random() % std::size(pieces)];
        picture.textRenderer.text = text;
        const std::string line = PictureEntryHeadLine(picture);
        EXPECT_NE(line.find(expectedContent(text)), std::string::npos) << round << ": " << line;
    }

    if (!TestSupport::LargestAllocationWatch::Sees()) GTEST_SKIP() << "allocations are not seen in this build";
    std::string file(4 << 20, '\0');
    for (size_t i = 0; i < file.size(); ++i) file[i] = char('a' + i % 26);
    picture.textRenderer.text = file;
    const std::string expected = PictureEntryHeadLine(picture);
    EXPECT_NE(expected.find(file.substr(0, 150)), std::string::npos) << expected;
    TestSupport::LargestAllocationWatch watch;
    EXPECT_EQ(PictureEntryHeadLine(picture), expected);
    EXPECT_LT(watch.Largest(), size_t(64 << 10));
}

// Where the text past the start still changes what the start writes: a ruby's base text may
// hold span marks, and each numeric span that is dropped after a run of them takes one mark
// of the run with it, so a long run is emptied by spans far past the first kilobytes. The
// entry ends with exactly the whole text's first 150 bytes.
TEST_F(TestPlayListsTest, AStringPictureEntryEndsWithTheWholeTextsHead) {
    const auto repeated = [](const std::string& piece, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    const std::string ruby = "\x01\x02\x09";
    const std::string dropped = "\x05\x03" "abc";  // a number span once the mark before it joins
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"marks emptied by spans past the start", ruby + std::string(900, '\x01') + repeated(dropped, 900) + ",x]"},
        {"marks that stay", ruby + std::string(900, '\x01') + repeated("abcde", 900) + ",x]"},
        {"a long plain text", repeated("0123456789", 500)},
    };
    Game_Picture picture;
    picture.number = 21;
    picture.isString = true;
    for (const auto& c : cases) {
        std::string head = EscapeSpansToTextCodes(EscapedToPlainText(c.text)).substr(0, 150);
        for (int at = FindSkippingEscapes(head, "\n", 0); at >= 0; at = FindSkippingEscapes(head, "\n", at + 2))
            head.replace(size_t(at), 1, "\\n");
        const std::string ending = GetMessageText(u"文字列:") + head;
        picture.textRenderer.text = c.text;
        const std::string line = PictureEntryHeadLine(picture);
        ASSERT_GE(line.size(), ending.size()) << c.name;
        EXPECT_EQ(line.substr(line.size() - ending.size()), ending) << c.name;
    }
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
    script = {Pressed(&TestPlayInput::downPressed), Pressed(&TestPlayInput::downPressed),
              Pressed(&TestPlayInput::downPressed), Pressed(&TestPlayInput::cancelHeld)};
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
    script = {Pressed(&TestPlayInput::ctrlPressed)};
    ShowPictureDetailList();
    EXPECT_EQ(PictureListPage, 0);
    // Decide on the last page closes the list and forgets the page.
    PictureTable.pictures.resize(25);
    PictureListPage = 2;
    script = {Pressed(&TestPlayInput::decidePressed)};
    ShowPictureDetailList();
    EXPECT_EQ(PictureListPage, 0);
}

TEST_F(TestPlayListsTest, WithNoPicturesTheListShowsItsHeadingAndCounter) {
    const uint64_t before = platform_.display.PresentCount();
    script = {Pressed(&TestPlayInput::mouseRightHeld)};
    ShowPictureDetailList();
    const auto pages = PagesSince(before);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(Has(pages.back(), 0xFFFF6F, 0, 0, 300, 10));
    EXPECT_TRUE(Has(pages.back(), 0xFFFF6F, 0, 10, 300, 20)) << "the counter right below the heading";
}

// The F8 overlay: drawn over the frame by the title refresh only in test play while F8 is
// held, listing the pictures, the running common events, the main runner's chain, the
// loaded files and the graphic cache's names, compared with a reference image.
using DebugOverlayTest = TestPlayListsTest;

TEST_F(DebugOverlayTest, F8HeldInTestPlayDrawsTheOverlay) {
    PaintFrozenScreen();
    Game_Application app;
    for (int32_t event : {4, 9}) {
        app.commonEventRunners.emplace_back(event);
        app.commonEventRunners.back().runner.emplace_back();
        app.commonEventRunners.back().runner.back().lineIndex = event * 3;
    }
    app.commonEventRunners.emplace_back(6);  // holds no interpreter: not listed
    Game_CommandRunner& main = SystemState.mainRunner;
    main.commands.kind = Game_CommandSource::Kind::MapEvent;
    main.mapEventId = 3;
    main.lineIndex = 8;
    main.child.emplace_back();
    main.child[0].commonEventId = 12;
    main.child[0].lineIndex = 2;
    for (int i = 0; i < 14; ++i) {
        Game_Picture picture;
        picture.number = i * 5;
        PictureTable.pictures.push_back(picture);
    }
    const std::vector<std::string> savedNames = PictureImageCache.names;
    const auto savedSprites = GraphicCache.nameMap;
    const auto savedMusic = musicNameCache;
    const auto savedEffects = effectNameCache;
    const int32_t savedMap = MapState.mapNumber;
    PictureImageCache.names = {"Picture/banner.png", "Picture/face.png"};
    GraphicCache.nameMap = {{"CharaChip/hero.png", 0}, {"SystemFile/cursor.png", 1}};
    musicNameCache = {{"BGM/field.ogg", 1}};
    effectNameCache = {{"SE/door.ogg", 2}};
    MapState.mapNumber = 7;
    // The database sounds: system database types 1 to 3, field 0 of each entry whose sound
    // is loaded (entry 2 of the effects is not), listed before the sounds played by name.
    SystemDatabase.kind = 2;
    SystemDatabase.types.assign(4, Game_DbType());
    SystemDatabase.typeInfos.assign(4, Game_DbTypeInfo());
    const char* files[3][3] = {{"BGM/title.mid", "BGM/town.ogg", ""},
                               {"BGS/rain.ogg", "", ""},
                               {"SE/cursor.wav", "SE/decide.wav", "SE/cancel.wav"}};
    for (int type = 1; type <= 3; ++type) {
        Game_DbType& t = SystemDatabase.types[size_t(type)];
        t.fieldCodes = {2000, 1000};
        t.data.clear();
        for (const char* file : files[type - 1]) t.data.push_back(Game_DbData{{0}, {file}});
    }
    const auto savedHandles = SoundManager.soundHandles;
    SoundManager.soundHandles = {std::map<int32_t, int32_t>{{1, 11}}, std::map<int32_t, int32_t>{{0, 12}},
                                 std::map<int32_t, int32_t>{{0, 13}, {1, 14}, {2, 0}}};

    // The plain title stays as it is; the refresh counts a drawn frame.
    Runtime.titleInfoCountdown = TitleBarState.lastState = 0;
    const Game_TitleBarState savedTitle = TitleBarState;
    const uint64_t before = platform_.display.PresentCount();
    InputState.f8Held = true;
    TestPlayFlag = 0;
    UpdateTitleBarInfo();
    MxLib::FramePresent();
    TestPlayFlag = 1;
    UpdateTitleBarInfo();
    MxLib::FramePresent();
    InputState.f8Held = false;
    const auto frames = PagesSince(before);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(At(frames[0], 5, 5), kFrozen) << "outside test play F8 draws nothing";
    EXPECT_EQ(TestSupport::CompareWithReference(Image(frames[1]), Reference("debug_overlay")), "");

    PictureImageCache.names = savedNames;
    GraphicCache.nameMap = savedSprites;
    musicNameCache = savedMusic;
    effectNameCache = savedEffects;
    MapState.mapNumber = savedMap;
    SoundManager.soundHandles = savedHandles;
    TitleBarState = savedTitle;
    ResetInputState();
}

// The screenshot: the draw screen saved as PNG under the local time's name (decoded by
// Pillow), the notice drawn over it, and the wait ended by the player.
using ScreenshotTest = TestPlayListsTest;

TEST_F(ScreenshotTest, SavesTheScreenAsPngAndWaitsForThePlayer) {
    TestPlayFlag = 0;
    MxLib::FillBoxDraw(10, 20, 30, 50, MxLib::ScreenColorFromRgb(200, 10, 20));
    script = {TestPlayInput(), Pressed(&TestPlayInput::escapePressed)};
    Runtime.titleInfoCountdown = 0;
    const uint64_t before = platform_.display.PresentCount();
    TakeScreenshot();
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(Runtime.titleInfoCountdown, -10);
    const auto pages = PagesSince(before);
    ASSERT_EQ(pages.size(), 1u);
    // The notice's green band across the middle fifth of the screen.
    EXPECT_TRUE(Near(At(pages[0], 5, kH / 2), BlendRgb(0x005A00, kFrozen, 180)));
    EXPECT_EQ(At(pages[0], 5, kH * 4 / 10 - 1), kFrozen);

    std::vector<Platform::FileInfo> entries;
    ASSERT_TRUE(Platform::Files().List(".", entries));
    std::string name;
    for (const Platform::FileInfo& e : entries)
        if (e.name.rfind("ScreenShot_", 0) == 0) name = e.name;
    ASSERT_EQ(name.size(), std::string("ScreenShot_2024_0307_09_05_01.png").size()) << name;
#ifndef _WIN32
    const std::string folder = Platform::Files().CurrentDirectory();
    const std::string out = folder + "/decoded.txt";
    TestSupport::ChildProcess child(
        "/usr/bin/python3", {TestSupport::SourceFolder() + "/tests/mxlib/graphics/saved_image_decode.py", "pillow",
                             folder + "/" + name, out});
    int code = -1;
    ASSERT_TRUE(child.Started() && child.WaitForExit(60000, code) && code == 0);
    std::istringstream in(TestSupport::ReadWholeFile(out));
    int w = 0, h = 0;
    in >> w >> h;
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    std::vector<uint32_t> rgb;
    for (std::string hex; in >> hex;) rgb.push_back(uint32_t(std::stoul(hex, nullptr, 16)));
    ASSERT_EQ(rgb.size(), size_t(kW) * kH);
    EXPECT_EQ(rgb[size_t(30) * kW + 15], 0xC80A14u) << "the box drawn before";
    EXPECT_EQ(rgb[size_t(kH / 2) * kW + 5], kFrozen) << "saved before the notice";
#endif
}

TEST_F(ScreenshotTest, F12HeldDuringTheWaitRunsTheHotKeys) {
    TestPlayInput held;
    held.f12Held = true;
    script = {held};
    const TestPlayHotkeyActions saved = TestPlayHotkeyActionsInstalled();
    const Game_BasicInfo savedBasic = BasicInfo;
    const Game_IniSettings savedIni = IniSettings;
    const int savedActive = MxLib::WindowStateGet().active;
    int resets = 0;
    TestPlayHotkeyActionsInstalled().resetToTitle = [&] { ++resets; };
    InputState.f12Pressed = true;
    IniSettings.f12Reset = 1;
    BasicInfo.byteSettings.assign(40, 1);
    MxLib::WindowStateGet().active = 0;  // no second screenshot
    TakeScreenshot();
    EXPECT_EQ(resets, 1);
    TestPlayHotkeyActionsInstalled() = saved;
    ResetInputState();
    BasicInfo = savedBasic;
    IniSettings = savedIni;
    MxLib::WindowStateGet().active = savedActive;
}

}  // namespace

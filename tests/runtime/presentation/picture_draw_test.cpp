// Game_Picture::Draw on the software screen: placement of each kind as case tables (stored
// bounds with drawing off), culling, cell choice, the map wrap, the draw state set and put
// back, and the pixels of small pictures against hand-checked values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mxlib/graphics/draw_composite.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/image/base_image.h"
#include "runtime/data/basic_info.h"
#include "runtime/events/event_host.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/graphic_test_support.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/system_state.h"
#include "runtime/presentation/text_renderer_fixture.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/global_objects.h"

namespace PictureDrawTesting {

using GraphicTestSupport::ImagePixel;
using GraphicTestSupport::SoftScreen;

// The software screen is 64 x 48 and SetUp gives the logical screen the same size at scale 1.
// InkBox and every full-screen pixel scan loop over exactly these bounds, so changing them moves
// each culling limit and each hand-checked pixel.
constexpr int kScreenW = 64;
constexpr int kScreenH = 48;

// Colour of cell `index` (0-based) in the test sheets: far apart so a wrong cell shows.
uint32_t CellColour(int index) {
    // Nine colours cover the nine cells of the 3 x 3 frame sheet. `index % 9` keeps any
    // non-negative index in range, so a sheet with more cells repeats colours from the tenth cell
    // on.
    static const uint32_t colours[] = {0xC81E1E, 0x1EC81E, 0x1E1EC8, 0xC8C81E, 0x1EC8C8,
                                       0xC81EC8, 0x963264, 0x649632, 0x326496};
    return colours[index % 9];
}

// A graph of `columns` x `rows` cells of w x h pixels, cell colours row by row.
MxLib::HANDLE_ID SheetGraph(int columns, int rows, int w, int h) {
    // EXPECT rather than ASSERT is used because gtest's ASSERT macros can only be used in
    // functions returning void. A failed create is reported, and the loop still runs.
    MxLib::BASEIMAGE image{};
    EXPECT_EQ(MxLib::BaseImageCreateArgb8(columns * w, rows * h, &image), 0);
    for (int y = 0; y < rows * h; ++y)
        for (int x = 0; x < columns * w; ++x) {
            // Cells are numbered row by row. For example, with 3 columns of 6-pixel cells, pixel
            // (8, 0) lies in cell 0 x 3 + 8 / 6 = 1 and gets CellColour(1).
            const uint32_t c = CellColour((y / h) * columns + x / w);
            // The 0xRRGGBB value is split into channels, and alpha 255 makes every cell opaque, so
            // drawn pixels are not blended with the screen.
            MxLib::BaseImagePixelSet(&image, x, y, int(c >> 16 & 255), int(c >> 8 & 255), int(c & 255), 255);
        }
    // The caller owns the returned handle. Every test pushes it into graphs_, so TearDown deletes
    // it, and the base image is released here once the graph exists.
    const MxLib::HANDLE_ID handle = MxLib::GraphCreateFromBaseImage(&image);
    MxLib::BaseImageRelease(&image);
    return handle;
}

// A w x h graph of one grey level.
MxLib::HANDLE_ID SolidGraph(int w, int h, int level) {
    // The colour tests draw this grey cell, or the grey background of the blend test, so each
    // channel starts at one known level.
    MxLib::BASEIMAGE image{};
    EXPECT_EQ(MxLib::BaseImageCreateArgb8(w, h, &image), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) MxLib::BaseImagePixelSet(&image, x, y, level, level, level, 255);
    const MxLib::HANDLE_ID handle = MxLib::GraphCreateFromBaseImage(&image);
    MxLib::BaseImageRelease(&image);
    return handle;
}

// Each test starts a fresh soft screen and repoints the event host's globals at its own members.
// Everything the fixture overrides is saved first and put back in TearDown.
class PictureDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The graphics layer is started before anything else, because graphs can only be made once
        // it runs. It also empties the graphic cache.
        GraphicTestSupport::StartSoftScreen(kScreenW, kScreenH);
        // EventHost is copied whole, because SetUp redirects three of its pointers to this
        // fixture's members and TearDown must restore them before those members are destroyed.
        keptHost_ = EventHost;
        // The saved values are kept in the order ScreenScale, ScreenWidth, ScreenHeight, TileSize,
        // and TearDown reads them back by index in that same order.
        kept_ = {ScreenScale, ScreenWidth, ScreenHeight, TileSize};
        keptIni_ = IniSettings;
        ScreenScale = 1;
        ScreenWidth = kScreenW;
        ScreenHeight = kScreenH;
        // The map-following tests use 16-pixel tiles. For example, a 10-tile map is 160 pixels
        // across, and that is the step a looping picture wraps by.
        TileSize = 16;
        // A default ini means softModeFlag starts at its default. Only the software-mode test
        // changes it.
        IniSettings = Game_IniSettings();
        basic_.wordSettings.assign(20, 0);
        // Slot 15 is the version number the tests switch between (229/230 for rotation, 305/306
        // for screen tone). 230 is the baseline here.
        basic_.wordSettings[15] = 230;
        basic_.byteSettings.assign(40, 0);
        // DrawStateIsPutBackAfterEveryPicture expects drawMode 2 after a draw, which is the value
        // placed in this slot.
        basic_.byteSettings[18] = 2;
        // These three pointers refer to fixture members. The members outlive every Draw in a test,
        // and EventHost is restored in TearDown.
        EventHost.basicInfo = &basic_;
        EventHost.mapState = &map_;
        EventHost.systemState = &sys_;
        // The default map is 10 x 10 tiles. The wrap tests overwrite the width and height per
        // case.
        map_.mapData.info.width = 10;
        map_.mapData.info.height = 10;
        // Clearing to black makes "non-zero pixel" mean "drawn" for InkBox and the pixel checks.
        MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
    }
    void TearDown() override {
        // Graphs are deleted while the graphics layer still runs, before StopSoftScreen shuts it
        // down and empties the cache.
        for (MxLib::HANDLE_ID h : graphs_) MxLib::GraphDelete(h);
        EventHost = keptHost_;
        // This restores in the same index order the values were saved in SetUp.
        ScreenScale = kept_[0], ScreenWidth = kept_[1], ScreenHeight = kept_[2], TileSize = kept_[3];
        IniSettings = keptIni_;
        GraphicTestSupport::StopSoftScreen();
    }

    // A shown image picture of `count` w x h cells in one row, opaque, at (x, y).
    Game_Picture ImagePicture(int count, int w, int h, double x, double y) {
        // The picture gets a sheet of `count` cells plus one derived graph per cell. All of them
        // go into graphs_, so TearDown frees them.
        Game_Picture p;
        const MxLib::HANDLE_ID sheet = SheetGraph(count, 1, w, h);
        graphs_.push_back(sheet);
        for (int i = 0; i < count; ++i) {
            // Cell i is the w x h window starting at x = i x w on the sheet, so cell i shows
            // CellColour(i).
            const MxLib::HANDLE_ID cell = MxLib::GraphDerive(i * w, 0, w, h, sheet);
            graphs_.push_back(cell);
            p.cells.push_back(cell);
        }
        p.number = 1;
        p.hidden = false;
        // Start and target are set equal, so any point of a transition gives the same place. Tests
        // that need motion overwrite the starts afterwards.
        p.xTarget = p.xStart = x;
        p.yTarget = p.yStart = y;
        p.cellWidthTarget = p.cellWidthStart = w;
        p.cellHeightTarget = p.cellHeightStart = h;
        p.opacityTarget = p.opacityStart = 255;
        // With 0 frames left of 1, the transition has ended, so Draw uses the targets alone.
        p.transitionTotal = 1;
        p.transitionLeft = 0;
        return p;
    }

    // A shape has no cells. Its size in pixels comes from divX and divY before zoom; the 10 x 6
    // shape at 150 % is drawn 15 x 9.
    Game_Picture ShapePicture(int kind, int w, int h, double x, double y) {
        Game_Picture p;
        p.number = 1;
        p.hidden = false;
        p.isShape = true;
        p.shapeKind = kind;
        p.divX = w, p.divY = h;
        p.xTarget = p.xStart = x;
        p.yTarget = p.yStart = y;
        p.opacityTarget = p.opacityStart = 255;
        p.transitionTotal = 1;
        return p;
    }

    // This returns 0x00RRGGBB of the soft screen at (x, y), in window pixels.
    uint32_t Pixel(int x, int y) { return ImagePixel(SoftScreen(), x, y); }

    // The smallest box holding every pixel that is not black: left, top, right, bottom (inclusive).
    std::vector<int> InkBox() {
        // The box starts inverted, so a screen with no ink returns right = -1. Tests check element
        // 2 for -1 to mean nothing was drawn.
        int l = kScreenW, t = kScreenH, r = -1, b = -1;
        for (int y = 0; y < kScreenH; ++y)
            for (int x = 0; x < kScreenW; ++x)
                if (Pixel(x, y) != 0) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        return {l, t, r, b};
    }

    // Storage that EventHost points at during the test. These members live for the whole test.
    Game_BasicInfo basic_;
    Game_MapState map_;
    Game_SystemState sys_;
    Game_EventHost keptHost_;
    // Saved ScreenScale, ScreenWidth, ScreenHeight and TileSize, in that index order.
    std::vector<int32_t> kept_;
    Game_IniSettings keptIni_;
    // Every graph a test makes, deleted in TearDown.
    std::vector<MxLib::HANDLE_ID> graphs_;
};

// ---- placement ----------------------------------------------------------------------------

struct PlainCase {
    const char* what;
    // Target and start anchors, numbered as the placement tables use them.
    int anchorT, anchorS;
    double xT, xS, yT, yS, zoomX, zoomY;
    // Transition frames left and the total. Left 1 of total 2 is half way from start to target.
    int left, total;
    // Expected stored edges: left, top, right, bottom.
    double l, t, r, b;
};

TEST_F(PictureDrawTest, PlainImagesArePlacedByAnchorZoomAndTransition) {
    // A 16 x 8 cell. For centre anchor 1 at (10, 20): left 10 - 8 = 2, top 20 - 4 = 16. Half way:
    // x = 10 - (10 - 30) x 1 / 2 = 20. When the anchor changes, its offset moves too: half of
    // anchor 1's -8 is -4, giving left 6.
    const std::vector<PlainCase> cases = {
        {"top left", 0, 0, 10, 10, 20, 20, 100, 100, 0, 1, 10, 20, 26, 28},
        {"centre", 1, 1, 10, 10, 20, 20, 100, 100, 0, 1, 2, 16, 18, 24},
        {"bottom right at 200 %", 4, 4, 10, 10, 20, 20, 200, 200, 0, 1, -22, 4, 10, 20},
        {"top centre, odd zoomed width", 5, 5, 10, 10, 20, 20, 93.75, 100, 0, 1, 3, 20, 18, 28},
        {"bottom centre", 6, 6, 10, 10, 20, 20, 100, 100, 0, 1, 2, 12, 18, 20},
        {"half way from start to target", 0, 0, 10, 30, 20, 0, 100, 100, 1, 2, 20, 10, 36, 18},
        {"anchor changes on the way", 0, 1, 10, 10, 20, 20, 100, 100, 1, 2, 6, 18, 22, 26},
        {"fractions truncate", 0, 0, 10.9, 10.9, -3.7, -3.7, 100, 100, 0, 1, 10, -3, 26, 5},
        {"the total of 0 counts as 1", 0, 0, 10, 50, 20, 20, 100, 100, 0, 0, 10, 20, 26, 28},
    };
    for (const PlainCase& c : cases) {
        Game_Picture p = ImagePicture(1, 16, 8, c.xT, c.yT);
        p.xStart = c.xS, p.yStart = c.yS;
        p.anchorTarget = int16_t(c.anchorT), p.anchorStart = int16_t(c.anchorS);
        p.zoomXTarget = p.zoomXStart = c.zoomX;
        p.zoomYTarget = p.zoomYStart = c.zoomY;
        p.transitionLeft = c.left, p.transitionTotal = c.total;
        // Draw(false) computes and stores the placement without drawing, so lastOpacity keeps its
        // -1.
        p.Draw(false);
        EXPECT_DOUBLE_EQ(p.drawnLeft, c.l) << c.what;
        EXPECT_DOUBLE_EQ(p.drawnTop, c.t) << c.what;
        EXPECT_DOUBLE_EQ(p.drawnRight, c.r) << c.what;
        EXPECT_DOUBLE_EQ(p.drawnBottom, c.b) << c.what;
        // Draw writes the raised total back, so a total of 0 is seen as at least 1 afterwards.
        EXPECT_GE(p.transitionTotal, 1) << c.what;
        EXPECT_EQ(p.lastOpacity, -1) << c.what << ": drawing off draws nothing";
    }
}

struct ShapeCase {
    // Target and start anchor, set equal in each case.
    int anchor;
    double l, t, r, b;
};

TEST_F(PictureDrawTest, ShapeFarEdgesFollowTheTargetAnchorTable) {
    // A 10 x 6 shape at 150 %: 15 x 9 at (3, 4).
    const std::vector<ShapeCase> cases = {
        {0, 3, 4, 18, 13},                       // exact edges + 0.5
        {1, -4, 0, 10, 8},                       // exact left -4.5, top -0.5: trunc(exact + size)
        {2, 3, -5, 18, 4},                       // bottom at y
        {3, -12, 4, 3, 13},                      // right at x
        {4, -12, -5, 3, 4}, {5, -4, 4, 11, 13},  // trunc(truncated left + width)
        {6, -4, -5, 11, 4},
    };
    for (const ShapeCase& c : cases) {
        Game_Picture p = ShapePicture(0, 10, 6, 3, 4);
        // The same zoom for target and start, so only the anchor varies across the cases.
        p.zoomXTarget = p.zoomXStart = p.zoomYTarget = p.zoomYStart = 150;
        p.anchorTarget = p.anchorStart = int16_t(c.anchor);
        p.Draw(false);
        EXPECT_EQ(std::vector<double>({p.drawnLeft, p.drawnTop, p.drawnRight, p.drawnBottom}),
                  std::vector<double>({c.l, c.t, c.r, c.b}))
            << "anchor " << c.anchor;
    }
}

// The shift adds to the edges: 10 + 5 = 15 and 20 - 4 = 16.
TEST_F(PictureDrawTest, EffectsMoveAndScaleThePlacement) {
    Game_Picture p = ImagePicture(1, 10, 10, 10, 20);
    p.shiftXTarget = 5, p.shiftYTarget = -4;
    p.Draw(false);
    EXPECT_DOUBLE_EQ(p.drawnLeft, 15);
    EXPECT_DOUBLE_EQ(p.drawnTop, 16);

    // Zoom at a point: 200 % about (0, 0) doubles every edge, then the shift follows.
    p.zoomPointRateTarget = p.zoomPointRateStart = 200;
    p.Draw(false);
    EXPECT_DOUBLE_EQ(p.drawnLeft, 25);
    EXPECT_DOUBLE_EQ(p.drawnRight, 45);
    EXPECT_DOUBLE_EQ(p.drawnBottom, 56);

    // The extra zoom rate widens the far edges only.
    Game_Picture q = ImagePicture(1, 10, 10, 10, 20);
    // Only the X rate is set, so the bottom stays at 20 + 10 = 30. The right moves to 10 + 10 x
    // 300 / 100 = 40.
    q.zoomRateActive = true;
    q.zoomRateXTarget = q.zoomRateXStart = 300;
    q.Draw(false);
    EXPECT_DOUBLE_EQ(q.drawnLeft, 10);
    EXPECT_DOUBLE_EQ(q.drawnRight, 40);
    EXPECT_DOUBLE_EQ(q.drawnBottom, 30);
}

TEST_F(PictureDrawTest, GeometryEffectsTable) {
    // A 10 x 10 cell at (10, 20); what each effect makes of the left and right edges.
    struct Case {
        const char* what;
        std::function<void(Game_Picture&)> apply;
        double left, right;
        bool drawn;
    };
    // Worked values. Shift: 8 - 8 x 1 / 2 = 4, so left 14. Offset 10 at 200 % moves 20, so left 30
    // with width 20. A pulse of 40 at 5 of 10 widens by 40 x 5 / 10 % to 12. The zoom point half
    // way to 300 doubles both edges.
    const std::vector<Case> cases = {
        {"none", [](Game_Picture&) {}, 10, 20, true},
        {"shake, odd cycle, half way up",
         [](Game_Picture& p) { p.shakeX = 10, p.shakeCycles = 1, p.shakeHalfPeriod = 4, p.shakePhase = 2; }, 15, 25,
         true},
        {"shake, even cycle, on the way down",
         [](Game_Picture& p) { p.shakeX = 10, p.shakeCycles = 2, p.shakeHalfPeriod = 4, p.shakePhase = 6; }, 5, 15,
         true},
        {"shift half way",
         [](Game_Picture& p) { p.shiftXTarget = 8, p.shiftXStart = 0, p.shiftLeft = 1, p.shiftTotal = 2; }, 14, 24,
         true},
        {"offset along the zoomed axis",
         [](Game_Picture& p) {
             p.offsetActive = true, p.offsetXTarget = p.offsetXStart = 10, p.zoomXTarget = p.zoomXStart = 200;
         },
         30, 50, true},
        {"pulse at half its rise", [](Game_Picture& p) { p.pulseHalf = 10, p.pulseLeft = 5, p.pulseX = 40; }, 10, 22,
         true},
        {"pulse waiting (left below 0)", [](Game_Picture& p) { p.pulseHalf = 10, p.pulseLeft = -1, p.pulseX = 40; }, 10,
         20, true},
        {"zoom at a point half way",
         [](Game_Picture& p) { p.zoomPointRateTarget = 300, p.zoomPointLeft = 1, p.zoomPointTotal = 2; }, 20, 40, true},
        // The zoom term's product comes before its division: 25 - 25 x 60 / 100 is 10 exactly.
        {"zoom at a point to 40 about the origin",
         [](Game_Picture& p) { p.xTarget = p.xStart = 25, p.zoomPointRateTarget = p.zoomPointRateStart = 40; }, 10, 14,
         true},
        // The offset's product comes before its division: 100 - 100 x 6 / 10 is 40 exactly.
        {"offset moving 0 to 100, 6 of 10 frames left",
         [](Game_Picture& p) {
             p.offsetActive = true, p.offsetXTarget = 100, p.offsetXStart = 0, p.offsetLeft = 6, p.offsetTotal = 10;
         },
         50, 60, true},
        {"added opacity takes it all",
         [](Game_Picture& p) { p.addActive = true, p.opacityAddTarget = p.opacityAddStart = -255; }, 10, 20, false},
    };
    for (const Case& c : cases) {
        Game_Picture p = ImagePicture(1, 10, 10, 10, 20);
        c.apply(p);
        // Drawing for real makes lastOpacity show whether the picture got past culling and
        // opacity. The edges are stored either way.
        p.Draw(true);
        EXPECT_DOUBLE_EQ(p.drawnLeft, c.left) << c.what;
        EXPECT_DOUBLE_EQ(p.drawnRight, c.right) << c.what;
        EXPECT_EQ(p.lastOpacity != -1, c.drawn) << c.what;
    }
}

// The added opacity part way: T - (T - S) x left / total with the product first, so 100 x 12 / 20
// leaves a whole value that truncation keeps.
TEST_F(PictureDrawTest, AddedOpacityPartWayKeepsItsWholeValue) {
    Game_Picture p = ImagePicture(1, 10, 10, 10, 20);
    p.opacityTarget = p.opacityStart = 100;
    p.addActive = true;
    // An angle addition runs in the same draw. The expected 140 shows it leaves the opacity sum
    // unchanged.
    p.angleAddTarget = 3600, p.angleAddStart = 0, p.angleAddLeft = 5, p.angleAddTotal = 9;
    p.opacityAddTarget = 100, p.opacityAddStart = 0, p.opacityAddLeft = 12, p.opacityAddTotal = 20;
    p.Draw(true);
    // Opacity 100 plus the added 100 - 100 x 12 / 20 = 40 gives 140.
    EXPECT_EQ(p.lastOpacity, 140);
}

TEST_F(PictureDrawTest, ColourEffectsTable) {
    // A grey cell of 60: a colour offset o gives 60 x (255 + o) / 255 when negative, and
    // 60 + 60 x o / 255 (the additive pass) when positive.
    const auto packed = [](int r, int g, int b) { return r * 65536 + g * 256 + b; };
    struct Case {
        const char* what;
        std::function<void(Game_Picture&)> apply;
        int red;
    };
    // Worked values. Offset +127 gives 60 + 60 x 127 / 255 = 89.9, read as 89. Offset -127 gives
    // 60 x 128 / 255 = 30.1. Offset -255 gives 0. A flash of +127 with a tone of -127 sums to 0
    // and leaves 60.
    const std::vector<Case> cases = {
        {"none", [](Game_Picture&) {}, 60},
        {"flash half faded: +127",
         [&](Game_Picture& p) { p.flashColour = packed(150, 100, 100), p.flashLeft = 5, p.flashTotal = 10; }, 89},
        {"second flash at its peak: +127",
         [&](Game_Picture& p) { p.flash2Colour = packed(150, 100, 100), p.flash2Left = 5, p.flash2Total = 10; }, 89},
        {"second flash of one frame adds nothing",
         [&](Game_Picture& p) { p.flash2Colour = packed(150, 100, 100), p.flash2Left = 1, p.flash2Total = 1; }, 60},
        {"tone 75: -127", [&](Game_Picture& p) { p.toneTarget = p.toneStart = packed(75, 100, 100); }, 30},
        {"tone 50: -255", [&](Game_Picture& p) { p.toneTarget = p.toneStart = packed(50, 100, 100); }, 0},
        {"tone half way from 50 to 100: -127",
         [&](Game_Picture& p) {
             p.toneTarget = packed(100, 100, 100), p.toneStart = packed(50, 100, 100), p.toneLeft = 5, p.toneTotal = 10;
         },
         30},
        {"sawtooth flash half way: +127",
         [&](Game_Picture& p) {
             p.flash3Colour = packed(150, 100, 100), p.flash3Total = 10, p.flash3Left = 5, p.flash3Mode = 1;
         },
         89},
        {"flash and tone cancel",
         [&](Game_Picture& p) {
             p.flashColour = packed(150, 100, 100), p.flashLeft = 5, p.flashTotal = 10,
             p.toneTarget = p.toneStart = packed(75, 100, 100);
         },
         60},
    };
    for (const Case& c : cases) {
        // The screen is cleared per case, because pixel (8, 8) is read after each draw.
        MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
        Game_Picture p = ImagePicture(1, 10, 10, 4, 4);
        const MxLib::HANDLE_ID grey = SolidGraph(10, 10, 60);
        graphs_.push_back(grey);
        // The grey cell replaces the sheet's cell, so the only input level is 60. At (4, 4) its 10
        // x 10 area covers pixel (8, 8).
        p.cells = {grey};
        c.apply(p);
        p.Draw(true);
        // Only the red channel is checked, with one step of tolerance for the rounding of the
        // blend passes.
        EXPECT_NEAR(int(Pixel(8, 8) >> 16), c.red, 1) << c.what;
    }
}

// While erasing, Draw copies every target into its start. Here x 50 becomes 10, zoom 300 becomes
// 100 and angle 900 becomes 0, so 15 of 30 frames left places the picture at its target.
TEST_F(PictureDrawTest, ErasingPinsTheStartsToTheTargets) {
    Game_Picture p = ImagePicture(1, 10, 10, 10, 20);
    p.xStart = 50, p.zoomXStart = 300, p.angleStart = 900;
    p.erasing = true;
    p.transitionLeft = 15, p.transitionTotal = 30;
    p.Draw(false);
    EXPECT_DOUBLE_EQ(p.xStart, 10);
    EXPECT_DOUBLE_EQ(p.zoomXStart, 100);
    EXPECT_EQ(p.angleStart, 0);
    EXPECT_DOUBLE_EQ(p.drawnLeft, 10);
}

// Both flags stop Draw before it touches the record. The total of 0 is not raised and drawnLeft
// keeps -100.
TEST_F(PictureDrawTest, HiddenAndErasedPicturesAreLeftAlone) {
    for (int which = 0; which < 2; ++which) {
        Game_Picture p = ImagePicture(1, 10, 10, 10, 20);
        (which == 0 ? p.hidden : p.erased) = true;
        p.transitionTotal = 0;
        p.Draw(true);
        EXPECT_EQ(p.transitionTotal, 0);
        EXPECT_DOUBLE_EQ(p.drawnLeft, -100);
        EXPECT_EQ(InkBox()[2], -1);
    }
}

// Corners (2,2), (12,2), (2,8), (12,8) have centroid (7, 5). At 200 % in X, 2 goes to 7 - 10 = -3
// and 12 goes to 17.
TEST_F(PictureDrawTest, FourCornersTurnAndScaleAboutTheirCentroid) {
    Game_Picture p = ImagePicture(1, 8, 8, 0, 0);
    p.freeTransform = true;
    const double xs[4] = {2, 12, 2, 12}, ys[4] = {2, 2, 8, 8};
    for (int i = 0; i < 4; ++i) {
        p.cornerXTarget[i] = p.cornerXStart[i] = xs[i];
        p.cornerYTarget[i] = p.cornerYStart[i] = ys[i];
    }
    p.zoomXTarget = p.zoomXStart = 200;
    p.Draw(false);
    // Centroid (7, 5): x doubles about 7, y unchanged. X in corner order 0, 2, 1, 3.
    EXPECT_EQ(std::vector<double>(p.drawnCornerX.begin(), p.drawnCornerX.end()), std::vector<double>({-3, -3, 17, 17}));
    EXPECT_EQ(std::vector<double>(p.drawnCornerY.begin(), p.drawnCornerY.end()), std::vector<double>({2, 2, 8, 8}));

    // Drawn: the quadrilateral covers the box between the corners.
    p.zoomXTarget = p.zoomXStart = 100;
    p.Draw(true);
    const std::vector<int> box = InkBox(), expected = {2, 2, 11, 7};
    for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(box[i], expected[i], 1) << "edge " << i;
    // The centre of the box shows the one cell's colour, CellColour(0).
    EXPECT_EQ(Pixel(5, 5), CellColour(0));
}

TEST_F(PictureDrawTest, StringOriginIsTheTurnedBoxCornerInWindowPixels) {
    struct Case {
        // Anchor, angle in tenths of a degree (1800 is half a turn), and ScreenScale.
        int anchor, angle, scale;
        double x, y, ox, oy;
    };
    // baseX/baseY are in window pixels, i.e. logical times scale. Anchor 0 at (10, 20), scale 2
    // gives (20, 40). The centre anchor puts the 40 x 20 box's corner at (50 - 20, 50 - 10).
    // Anchor 4 at (50, 30), scale 2 gives ((50 - 40) x 2, (30 - 20) x 2).
    const std::vector<Case> cases = {
        {0, 0, 2, 10, 20, 20, 40},
        {1, 0, 1, 50, 50, 30, 40},
        {0, 1800, 1, 10, 20, 50, 40},  // half a turn about the box centre (30, 30)
        {4, 0, 2, 50, 30, 20, 20},
    };
    for (const Case& c : cases) {
        // ScreenScale changes per case. TearDown puts the saved value back.
        ScreenScale = c.scale;
        Game_Picture p;
        p.number = 1, p.hidden = false, p.isString = true;
        p.xTarget = p.xStart = c.x, p.yTarget = p.yStart = c.y;
        p.cellWidthTarget = p.cellWidthStart = 40;
        p.cellHeightTarget = p.cellHeightStart = 20;
        p.anchorTarget = p.anchorStart = int16_t(c.anchor);
        p.angleTarget = p.angleStart = c.angle;
        p.opacityTarget = p.opacityStart = 255;
        p.Draw(false);
        EXPECT_NEAR(p.textRenderer.baseX, c.ox, 1e-4) << "anchor " << c.anchor << " angle " << c.angle;
        EXPECT_NEAR(p.textRenderer.baseY, c.oy, 1e-4) << "anchor " << c.anchor << " angle " << c.angle;
    }
}

// ---- culling and cells ----------------------------------------------------------------------

struct CullCase {
    const char* what;
    // Cell position, ScreenScale, and the zoom that sets the far edges.
    int x, y, scale;
    double zoomX, zoomY;
    bool drawn;
};

TEST_F(PictureDrawTest, PlainImagesOffScreenAreSkipped) {
    // A 10 x 10 cell; the screen is 64 x 48 window pixels.
    const std::vector<CullCase> cases = {
        {"bottom at -10.5", 0, -21, 1, 100, 105, false},
        {"bottom at -9", 0, -19, 1, 100, 100, true},
        {"bottom at -10", 0, -20, 1, 100, 100, true},
        {"right at -0.5", -11, 0, 1, 105, 100, false},
        {"right at 0", -10, 0, 1, 100, 100, true},
        {"left at the screen width", 64, 0, 1, 100, 100, true},
        {"left past the screen width", 65, 0, 1, 100, 100, false},
        {"top past the screen height", 0, 49, 1, 100, 100, false},
        {"left past the logical width at scale 2", 33, 0, 2, 100, 100, false},
        {"left at the logical width at scale 2", 32, 0, 2, 100, 100, true},
        {"mirrored by a negative zoom", 5, 0, 1, -100, 100, true},
    };
    for (const CullCase& c : cases) {
        ScreenScale = c.scale;
        Game_Picture p = ImagePicture(1, 10, 10, c.x, c.y);
        p.zoomXTarget = p.zoomXStart = c.zoomX;
        p.zoomYTarget = p.zoomYStart = c.zoomY;
        p.Draw(true);
        // lastOpacity stays -1 unless the picture was drawn.
        EXPECT_EQ(p.lastOpacity != -1, c.drawn) << c.what;
    }
}

TEST_F(PictureDrawTest, CellChoiceAndOpacity) {
    struct Case {
        // A 1-based pattern, the opacity, and the two effectExtra slots read for a cell animation.
        int pattern, opacity;
        int animationStep, animationCell;
        int cell;  // 0: nothing drawn
    };
    // Pattern 0 draws nothing. Past the last cell, or negative, shows cell 3 of 3. A non-zero
    // animation step uses the animation cell instead, also 1-based and capped at the last.
    const std::vector<Case> cases = {
        {1, 255, 0, 0, 1},  {2, 255, 0, 0, 2}, {0, 255, 0, 0, 0},
        {3, 255, 0, 0, 3},  {9, 255, 0, 0, 3},  // past the last cell: the last
        {-1, 255, 0, 0, 3},                     // negative: the last
        {1, 0, 0, 0, 0},                        // no opacity
        {1, 255, 4, 2, 2},                      // a running cell animation shows its cell
        {1, 255, 4, 7, 3},
    };
    for (const Case& c : cases) {
        MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
        // Three 6 x 6 cells at (4, 4), so pixel (6, 6) shows whichever cell was chosen.
        Game_Picture p = ImagePicture(3, 6, 6, 4, 4);
        p.patternTarget = c.pattern;
        p.opacityTarget = p.opacityStart = c.opacity;
        p.effectExtra[3] = c.animationStep;
        p.effectExtra[5] = c.animationCell;
        p.Draw(true);
        // Cell 0 means black, i.e. the screen was left as cleared.
        EXPECT_EQ(Pixel(6, 6), c.cell ? CellColour(c.cell - 1) : 0u) << "pattern " << c.pattern;
        EXPECT_DOUBLE_EQ(p.drawnLeft, 4) << "the bounds are stored either way";
    }
}

TEST_F(PictureDrawTest, SoftwareModeClampsTheDrawnEdgesOnly) {
    // Two columns, cell colours 0 and 1, stretched from -30000 to 30040: the seam lies at x 20,
    // or at x 0 once the edges are clamped to +-20000.
    for (int soft : {0, 1}) {
        MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
        IniSettings.softModeFlag = soft;
        Game_Picture p = ImagePicture(1, 2, 2, -30000, 0);
        const MxLib::HANDLE_ID sheet = SheetGraph(2, 1, 1, 2);
        graphs_.push_back(sheet);
        p.cells = {sheet};
        p.zoomXTarget = p.zoomXStart = 3002000;
        p.Draw(true);
        EXPECT_DOUBLE_EQ(p.drawnLeft, -30000);
        EXPECT_DOUBLE_EQ(p.drawnRight, 30040);
        // Only the drawn pixels change with the flag. The stored edges above stay unclamped.
        EXPECT_EQ(Pixel(10, 1), CellColour(soft == 1 ? 1 : 0)) << "soft mode " << soft;
    }
}

TEST_F(PictureDrawTest, CutRectangleIsDerivedForTheDrawAndDeleted) {
    Game_Picture p = ImagePicture(1, 6, 6, 4, 4);
    const MxLib::HANDLE_ID sheet = SheetGraph(3, 1, 6, 6);
    graphs_.push_back(sheet);
    p.cells = {sheet};
    // The cut (6, 0, 6, 6) is the sheet's second cell, so the picture shows CellColour(1).
    p.cut = 1;
    p.cutX = 6, p.cutY = 0, p.cutWidth = 6, p.cutHeight = 6;
    p.colourTarget = p.colourStart = {10, 0, 0};  // two passes, two derived graphs
    // An equal live-graph count before and after shows that each graph derived for the cut is
    // deleted within the draw.
    const int before = GraphicTestSupport::LiveGraphCount();
    p.Draw(true);
    EXPECT_EQ(GraphicTestSupport::LiveGraphCount(), before);
    EXPECT_EQ(Pixel(6, 6) & 0xFFFF, CellColour(1) & 0xFFFF);
    // Six pixels from 4: the cut's size, not the sheet's 18-pixel width.
    EXPECT_EQ(InkBox(), std::vector<int>({4, 4, 9, 9}));
}

TEST_F(PictureDrawTest, ExtremeRecordValuesDrawWithoutFault) {
    // Values a damaged save or a careless event can leave: every kind is computed and drawn
    // (or skipped) without overflow, and the draw state comes back.
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min(), kMax = std::numeric_limits<int32_t>::max();
    struct Kind {
        bool shape, corners;
        int shapeKind, angle;
    };
    // Image, image turned 45 degrees, four corners, shape kinds 0 to 5, and shape -1 (the frame).
    const Kind kinds[] = {{false, false, -1, 0}, {false, false, -1, 450}, {false, true, -1, 0}, {true, false, 0, 0},
                          {true, false, 1, 0},   {true, false, 2, 0},     {true, false, 3, 0},  {true, false, 4, 0},
                          {true, false, 5, 0},   {true, false, -1, 0}};
    for (const Kind& k : kinds)
        for (int variant = 0; variant < 3; ++variant) {
            Game_Picture p = ImagePicture(2, 4, 4, 10, 10);
            p.isShape = k.shape;
            p.shapeKind = k.shapeKind;
            // Variant 0 gives the smallest int as shape parameter. The others give 999999, the
            // largest six-digit value.
            p.shapeParam = variant == 0 ? kMin : 999999;
            p.freeTransform = k.corners;
            p.angleTarget = k.angle;
            p.angleStart = variant == 2 ? kMin : k.angle;
            // Positions far beyond the int range test every conversion from double. 1e300 also
            // overflows any product with a zoom.
            const double far = variant == 0 ? 1e300 : variant == 1 ? -3e9 : 3e9;
            p.xStart = far, p.yTarget = -far;
            for (int i = 0; i < 4; ++i) p.cornerXStart[i] = far, p.cornerYTarget[i] = -far;
            p.zoomXTarget = variant == 1 ? -1e12 : 1e12;
            p.divX = kMax, p.divY = variant == 2 ? kMin : 3;
            p.cellWidthTarget = kMin, p.cellHeightStart = kMax;
            p.transitionLeft = kMax, p.transitionTotal = variant == 0 ? 1 : kMax;
            // Variant 0 starts at anchor 7, outside the 0 to 6 used by the placement tables.
            // Variant 2 moves from 5 to 6.
            p.anchorTarget = int16_t(variant * 3), p.anchorStart = int16_t(7 - variant);
            p.opacityTarget = kMax, p.opacityStart = kMin;
            p.colourTarget = {kMax, kMin, 0};
            p.colourStart = {kMin, kMax, 5};
            p.flashColour = kMax, p.flashLeft = kMax, p.flashTotal = 1;
            p.flash2Colour = kMin, p.flash2Left = kMax, p.flash2Total = kMin;
            p.flash3Colour = -1, p.flash3Total = kMax, p.flash3Left = kMin, p.flash3Mode = variant % 2;
            p.toneTarget = kMax, p.toneStart = kMin, p.toneLeft = kMax, p.toneTotal = 1;
            p.shiftXTarget = kMax, p.shiftXStart = kMin, p.shiftLeft = kMax, p.shiftTotal = 1;
            p.shakeCycles = 3, p.shakeX = kMax, p.shakeY = kMin, p.shakeHalfPeriod = 0, p.shakePhase = kMin;
            p.zoomPointRateTarget = kMax, p.zoomPointRateStart = kMin, p.zoomPointLeft = kMax;
            p.zoomPointXTarget = kMin, p.zoomPointXStart = kMax;
            p.pulseHalf = kMin, p.pulseLeft = kMax, p.pulseX = kMax;
            p.zoomRateActive = p.addActive = p.offsetActive = true;
            p.zoomRateXTarget = kMax, p.zoomRateXStart = kMin, p.zoomRateLeft = kMax;
            p.angleAddTarget = kMax, p.angleAddStart = kMin, p.angleAddLeft = kMax;
            p.opacityAddTarget = kMin, p.opacityAddStart = kMax, p.opacityAddLeft = kMax;
            p.offsetXTarget = kMax, p.offsetXStart = kMin, p.offsetLeft = kMax;
            p.effectExtra = {0, 0, 0, 1, 0, kMin};
            p.followsMap = true;
            map_.loopX = map_.loopY = true;
            map_.displayX = kMin, map_.displayY = kMax;
            // Both paths are run: geometry only, then a real draw. Each must survive the same
            // record.
            p.Draw(false);
            p.Draw(true);
            int mode = -1, param = -1;
            // Whatever was drawn or skipped, the blend state must be back at mode 0, parameter
            // 255.
            MxLib::BlendModeGet(&mode, &param);
            EXPECT_EQ(mode, 0);
            EXPECT_EQ(param, 255);
        }
}

// ---- map following --------------------------------------------------------------------------

TEST_F(PictureDrawTest, MapPicturesFollowTheDisplayAndWrapOnLoopingMaps) {
    struct Case {
        const char* what;
        // Map width in tiles, display origin, the picture's x, and whether the map loops in X.
        int mapTiles, displayX, x;
        bool loop;
        double left;
        int offset;
    };
    // 16-pixel tiles, a 64-pixel wide screen.
    const std::vector<Case> cases = {
        {"no loop", 10, 480, 5, false, -115, 0},
        {"wrapped once to the right", 10, 480, 5, true, 45, 160},
        {"a map wider than the screen has limit 0", 10, 0, 150, true, -10, -160},
        {"inside the band", 10, 400, 150, true, 50, 0},
        {"a narrow map's limit is half the spare width", 2, 0, -20, true, 12, 32},
        {"at the narrow limit: stays", 2, 0, -16, true, -16, 0},
        {"negative display origins truncate toward zero", 10, -7, 3, false, 4, 0},
    };
    for (const Case& c : cases) {
        map_.mapData.info.width = c.mapTiles;
        map_.displayX = c.displayX;
        map_.loopX = c.loop;
        Game_Picture p = ImagePicture(1, 10, 10, c.x, 0);
        p.followsMap = true;
        // A stale 99 is left in drawOffsetX, so the check proves Draw writes the offset, 0
        // included.
        p.drawOffsetX = 99;
        p.Draw(false);
        EXPECT_DOUBLE_EQ(p.drawnLeft, c.left) << c.what;
        EXPECT_DOUBLE_EQ(p.drawnRight, c.left + 10) << c.what;
        EXPECT_EQ(p.drawOffsetX, c.offset) << c.what;
    }
}

TEST_F(PictureDrawTest, FourCornerWrapIncludesTheVerticalLimitOnly) {
    // A 2 x 2 tile map (32 pixels) on the 64 x 48 screen: limits -16 across, -8 down.
    map_.mapData.info.width = map_.mapData.info.height = 2;
    map_.loopX = map_.loopY = true;
    Game_Picture p = ImagePicture(1, 8, 8, 0, 0);
    p.freeTransform = true;
    p.followsMap = true;
    const double xs[4] = {-20, -12, -20, -12}, ys[4] = {-12, -12, -4, -4};  // means -16 and -8
    for (int i = 0; i < 4; ++i) {
        p.cornerXTarget[i] = p.cornerXStart[i] = xs[i];
        p.cornerYTarget[i] = p.cornerYStart[i] = ys[i];
    }
    p.Draw(false);
    EXPECT_EQ(std::vector<double>(p.drawnCornerX.begin(), p.drawnCornerX.end()),
              std::vector<double>({-20, -20, -12, -12}));
    // The corner means sit exactly on both limits. Only the vertical one counts as past: y moves
    // down by the 32-pixel map height while x stays.
    EXPECT_EQ(std::vector<double>(p.drawnCornerY.begin(), p.drawnCornerY.end()), std::vector<double>({20, 20, 28, 28}));
    EXPECT_EQ(p.drawOffsetX, 0);
    EXPECT_EQ(p.drawOffsetY, 32);
}

// Each round tests both limits on the corners' mean, as the edges' wrap does: a picture the
// first move sends past the right edge comes back in the same round.
TEST_F(PictureDrawTest, FourCornerWrapTestsBothLimitsEachRound) {
    // A 5-tile map (80 pixels) loops across the 64-pixel screen: limit 0.
    map_.mapData.info.width = 5;
    // loopY is off, so the vertical offset stays 0 whatever the corners' y.
    map_.mapData.info.height = 3;
    map_.loopX = true;
    map_.loopY = false;
    Game_Picture p = ImagePicture(1, 8, 8, 0, 0);
    p.freeTransform = true;
    p.followsMap = true;
    const double xs[4] = {-94, -86, -94, -86}, ys[4] = {4, 4, 12, 12};  // mean x -90
    for (int i = 0; i < 4; ++i) {
        p.cornerXTarget[i] = p.cornerXStart[i] = xs[i];
        p.cornerYTarget[i] = p.cornerYStart[i] = ys[i];
    }
    p.Draw(false);
    // -90 + 80 = -10; then -10 + 80 = 70 lies past the screen and goes back: -10.
    EXPECT_EQ(std::vector<double>(p.drawnCornerX.begin(), p.drawnCornerX.end()),
              std::vector<double>({-14, -14, -6, -6}));
    // The net move is one map width, +80, after the second round sends the mean back from 70 to
    // -10.
    EXPECT_EQ(p.drawOffsetX, 80);
    EXPECT_EQ(p.drawOffsetY, 0);
}

// ---- draw state and colour --------------------------------------------------------------------

std::vector<int> g_maskSwitches;

TEST_F(PictureDrawTest, EachDrawnPictureSwitchesTheMaskForItself) {
    // The whole layer is saved so the hook can be replaced and put back before the checks.
    const Game_PictureLayer kept = PictureLayer;
    g_maskSwitches.clear();
    // The hook captures nothing and records into this global. Each call's mode is kept in order.
    PictureLayer.setScreenMaskEnabled = [](int mode) { g_maskSwitches.push_back(mode); };
    Game_Picture masked = ImagePicture(1, 10, 10, 4, 4);
    masked.maskMode = 1;
    masked.Draw(true);
    Game_Picture plain = ImagePicture(1, 10, 10, 4, 4);
    plain.Draw(true);
    plain.Draw(false);  // geometry only: no draw state
    plain.opacityTarget = plain.opacityStart = 0;
    plain.Draw(true);  // skipped before the draw state
    PictureLayer = kept;
    // The masked picture switches the mask to 1 and the plain one to 0. The geometry-only draw and
    // the opacity-0 draw make no call.
    EXPECT_EQ(g_maskSwitches, std::vector<int>({1, 0}));
}

TEST_F(PictureDrawTest, DrawStateIsPutBackAfterEveryPicture) {
    Game_Picture p = ImagePicture(1, 10, 10, 4, 4);
    // Pixel-exact sampling, blend kind 1 and a colour shift each change the draw state. The checks
    // below show all of it is undone.
    p.pixelExact = 1;
    p.blendTarget = 1;
    p.colourTarget = {50, -30, 0};
    p.Draw(true);
    int mode = -1, param = -1;
    MxLib::BlendModeGet(&mode, &param);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(param, 255);
    const MxLib::DRAW_SETTINGS& s = MxLib::DrawSettingsGet();
    EXPECT_EQ(std::vector<int>({s.brightR, s.brightG, s.brightB}), std::vector<int>({255, 255, 255}));
    // After the draw, the sampling mode is the default that SetUp put in the basic data.
    EXPECT_EQ(s.drawMode, 2) << "the basic data's default sampling";
}

TEST_F(PictureDrawTest, ColourShiftsDarkenThenAddInASecondPass) {
    // Cell colour 0xC81E1E: red 200, green 30, blue 30.
    Game_Picture p = ImagePicture(1, 10, 10, 4, 4);
    p.colourTarget = p.colourStart = {-255, 0, 0};
    // Red -255 scales 200 by 0 / 255 to 0, and green and blue stay 0x1E, so the pixel is 0x001E1E.
    p.Draw(true);
    EXPECT_EQ(Pixel(8, 8), 0x001E1Eu);

    // +100 red: drawn plain, then added with brightness (100, 0, 0): 200 + 200 x 100 / 255.
    MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
    p.colourTarget = p.colourStart = {100, 0, 0};
    p.Draw(true);
    const uint32_t c = Pixel(8, 8);
    EXPECT_NEAR(int(c >> 16), 255, 0) << "200 + 78 saturates";
    EXPECT_EQ(c & 0xFFFF, 0x1E1Eu);

    // -100 red, +40 green: green adds 30 x 40 / 255 = 4.7 in the second pass.
    MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
    p.colourTarget = p.colourStart = {-100, 40, 0};
    p.Draw(true);
    const uint32_t d = Pixel(8, 8);
    // 200 x 155 / 255 = 121.6, read within one step.
    EXPECT_NEAR(int(d >> 16 & 255), 200 * 155 / 255, 1);
    EXPECT_NEAR(int(d >> 8 & 255), 34, 1);
    EXPECT_EQ(int(d & 255), 30);
}

TEST_F(PictureDrawTest, BlendKindsDrawAsTheLayersBlendModes) {
    // Each kind over a grey background looks as the layer's mode does at the picture's opacity.
    const MxLib::HANDLE_ID background = SolidGraph(20, 20, 128);
    graphs_.push_back(background);
    // Kind 0 and kind 9 both map to mode 1. Each pair is checked by drawing the same cell directly
    // in that mode at the same opacity.
    const struct { int kind, mode; } kinds[] = {{0, 1}, {1, 2}, {2, 3}, {3, 11}, {4, 10}, {9, 1}};
    for (const auto& k : kinds) {
        Game_Picture p = ImagePicture(1, 10, 10, 4, 4);
        p.blendTarget = k.kind;
        p.opacityTarget = p.opacityStart = 180;
        MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
        MxLib::GraphDraw(0, 0, background, 0);
        p.Draw(true);
        const uint32_t viaPicture = Pixel(8, 8);
        MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
        MxLib::GraphDraw(0, 0, background, 0);
        MxLib::BlendModeSet(k.mode, 180);
        MxLib::GraphDraw(4, 4, p.cells[0], 1);
        MxLib::BlendModeSet(0, 255);
        EXPECT_EQ(viaPicture, Pixel(8, 8)) << "blend kind " << k.kind;
        // If the result were the plain background, the kind drew nothing, and the equality above
        // would pass for the wrong reason.
        EXPECT_NE(viaPicture, 0x808080u) << "blend kind " << k.kind << " changed nothing";
    }
}

TEST_F(PictureDrawTest, ScreenToneDarkensNegativeNumbersFromVersion306) {
    // Red -100 should darken and blue +20 should be ignored. Green 0 leaves its channel alone.
    sys_.toneCurrent = {-100, 0, 20};
    for (int version : {305, 306}) {
        MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
        basic_.wordSettings[15] = int16_t(version);
        Game_Picture p = ImagePicture(1, 10, 10, 4, 4);
        // This picture number is negative, while the others in this file use 1.
        p.number = -3;
        p.Draw(true);
        const int red = int(Pixel(8, 8) >> 16);
        if (version == 305)
            EXPECT_EQ(red, 200);
        else
            EXPECT_NEAR(red, 200 * 155 / 255, 1);
        EXPECT_EQ(Pixel(8, 8) & 0xFFFF, 0x1E1Eu) << "a positive tone channel is left alone";
    }
}

TEST_F(PictureDrawTest, ErasingFadesTheBlendParameter) {
    for (int left : {30, 15, 1, 0}) {
        Game_Picture p = ImagePicture(1, 10, 10, 4, 4);
        p.erasing = true;
        p.transitionLeft = left, p.transitionTotal = 30;
        p.Draw(true);
        // The erasing fade scales 255 by the frames left: 30 gives 255, 15 gives 127, 1 gives 255
        // / 30 = 8, and 0 gives 0.
        EXPECT_EQ(p.lastOpacity, left * 255 / 30) << left << " frames left";
    }
}

TEST_F(PictureDrawTest, RotatedImagesTurnAboutTheAnchoredCentre) {
    // A 10 x 6 cell turned half a turn at (20, 20).
    struct Case {
        int version, anchorT, anchorS, left;
        // Expected ink box: left, top, right, bottom, within one pixel.
        std::vector<int> box;
    };
    const std::vector<Case> cases = {
        {229, 5, 5, 0, {20, 17, 29, 22}},  // anchor 5: centred at (x + w/2, y)
        {230, 5, 5, 0, {15, 20, 24, 25}},  // from 230: at (x, y + h/2)
        {229, 0, 0, 0, {20, 20, 29, 25}}, {229, 1, 1, 0, {15, 17, 24, 22}},
        {229, 0, 5, 2, {15, 17, 24, 22}},  // at the start of a move from anchor 5: centred on (x, y)
        {229, 0, 6, 2, {15, 11, 24, 16}}, {229, 6, 6, 2, {15, 11, 24, 16}},
    };
    for (const Case& c : cases) {
        MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
        basic_.wordSettings[15] = int16_t(c.version);
        Game_Picture p = ImagePicture(1, 10, 6, 20, 20);
        p.anchorTarget = int16_t(c.anchorT), p.anchorStart = int16_t(c.anchorS);
        // A half turn maps the box onto itself about its centre, so the ink box shows where that
        // centre was put.
        p.angleTarget = p.angleStart = 1800;
        // Two of two frames left is the start of the move, so the start anchor decides.
        p.transitionLeft = c.left, p.transitionTotal = 2;
        p.Draw(true);
        const std::vector<int> box = InkBox();
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(box[size_t(i)], c.box[size_t(i)], 1)
                << "version " << c.version << " anchors " << c.anchorT << "/" << c.anchorS << " edge " << i;
    }
}

// The 4 x 3 picture of the oracle scene, one colour per pixel.
MxLib::HANDLE_ID OracleSource() {
    MxLib::BASEIMAGE image{};
    EXPECT_EQ(MxLib::BaseImageCreateArgb8(4, 3, &image), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            MxLib::BaseImagePixelSet(&image, x, y, x * 60 + 20, y * 80 + 30, (x + y) * 30 + 40, 255);
    const MxLib::HANDLE_ID handle = MxLib::GraphCreateFromBaseImage(&image);
    MxLib::BaseImageRelease(&image);
    return handle;
}

#include "picture_draw_oracle.inc"

TEST_F(PictureDrawTest, SceneMatchesPillowsComposition) {
    const MxLib::HANDLE_ID source = OracleSource();
    graphs_.push_back(source);
    struct Placed {
        int anchor;
        double x, y, zoomX, zoomY;
        int opacity, blend;
    };
    // Centre anchor at 300 x 200 %, mirrored at -200 %, half opacity, and blend kind 1. Later
    // draws land over earlier ones.
    const Placed placed[] = {
        {1, 20, 15, 300, 200, 255, 0},
        {0, 40, 10, -200, 200, 255, 0},
        {0, 18, 14, 200, 200, 128, 0},
        {0, 36, 12, 100, 100, 255, 1},
    };
    for (const Placed& d : placed) {
        Game_Picture p;
        p.number = 1, p.hidden = false;
        p.cells = {source};
        // Pixel-exact sampling keeps the zoomed source pixels whole, so the scene can be compared
        // pixel by pixel.
        p.pixelExact = 1;
        p.cellWidthTarget = p.cellWidthStart = 4;
        p.cellHeightTarget = p.cellHeightStart = 3;
        p.anchorTarget = p.anchorStart = int16_t(d.anchor);
        p.xTarget = p.xStart = d.x, p.yTarget = p.yStart = d.y;
        p.zoomXTarget = p.zoomXStart = d.zoomX, p.zoomYTarget = p.zoomYStart = d.zoomY;
        p.opacityTarget = p.opacityStart = d.opacity;
        p.blendTarget = d.blend;
        p.Draw(true);
    }
    int wrong = 0;
    for (int y = 0; y < kOracleSceneH; ++y)
        for (int x = 0; x < kOracleSceneW; ++x) {
            // kOracleScene holds the expected 0x00RRGGBB for each pixel, row by row.
            const uint32_t got = Pixel(x, y), want = kOracleScene[y * kOracleSceneW + x];
            // Blends may round one step apart from Pillow's.
            bool near = true;
            for (int shift : {0, 8, 16})
                near = near && std::abs(int(got >> shift & 255) - int(want >> shift & 255)) <= 2;
            // Every mismatch is counted, but only the first eight are reported, to keep the log
            // short.
            if (!near && ++wrong <= 8)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << got << " want " << want;
        }
    EXPECT_EQ(wrong, 0);
}

// ---- shapes -------------------------------------------------------------------------------

TEST_F(PictureDrawTest, GradientColumnsAreOneLogicalPixelWide) {
    // At scale 2, each logical column of the 10 x 4 gradient at (2, 3) covers two window pixels: x
    // 4 to 23, y 6 to 13.
    ScreenScale = 2;
    ScreenWidth = kScreenW, ScreenHeight = kScreenH;
    Game_Picture p = ShapePicture(4, 10, 4, 2, 3);
    // Each decimal digit times 29 is one channel, capped at 255: 9 x 29 = 261 becomes 255. The
    // first three digits are the start colour, the last three the end.
    p.shapeParam = 900009;  // (255, 0, 0) to (0, 0, 255)
    p.Draw(true);
    for (int i = 0; i < 10; ++i) {
        // Column i has red 255 - 255 x i / 10 and blue 255 x i / 10. For example, i = 5 gives 128
        // and 127.
        const uint32_t expected = uint32_t(255 - 255 * i / 10) << 16 | uint32_t(255 * i / 10);
        EXPECT_EQ(Pixel(4 + 2 * i, 7), expected) << "column " << i;
        EXPECT_EQ(Pixel(5 + 2 * i, 7), expected) << "column " << i;
    }
    // The 10 steps fill all 10 columns, so the box in the end colour after them has no width.
    EXPECT_EQ(Pixel(24, 7), 0u) << "the final box is empty";
    EXPECT_EQ(Pixel(4, 5), 0u);
    EXPECT_EQ(Pixel(4, 6), 0xFF0000u);
    EXPECT_EQ(Pixel(4, 13), 0xFF0000u);
    EXPECT_EQ(Pixel(4, 14), 0u);
}

// The gradient draws only the steps that can reach the screen: over random places, sizes,
// directions and scales the screen must read as when every step is drawn.
TEST_F(PictureDrawTest, GradientSkipsOnlyStepsOffTheScreen) {
    // A fixed seed makes every round repeat exactly, so a failing round can be traced again.
    std::mt19937 random(20261218);
    const auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const double zooms[] = {100, -100, 50, 250, -330};
    int wrong = 0;
    // The loop stops after the first round with a difference, so one bad case does not flood the
    // log.
    for (int round = 0; round < 400 && wrong == 0; ++round) {
        ScreenScale = pick(1, 2);
        const int s = ScreenScale;
        // Sizes from 0 include empty shapes, and places reach well past the 64 x 48 screen on
        // every side.
        Game_Picture p = ShapePicture(pick(4, 5), pick(0, 300), pick(0, 200), pick(-400, 400), pick(-300, 300));
        p.shapeParam = pick(0, 999999);
        p.zoomXTarget = p.zoomXStart = zooms[pick(0, 4)];
        p.zoomYTarget = p.zoomYStart = zooms[pick(0, 4)];
        p.anchorTarget = p.anchorStart = int16_t(pick(0, 6));
        p.blendTarget = pick(0, 1);  // additive too: a step drawn twice would show
        MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
        p.Draw(true);
        std::vector<uint32_t> drawn;
        for (int y = 0; y < kScreenH; ++y)
            for (int x = 0; x < kScreenW; ++x) drawn.push_back(Pixel(x, y));

        // Every step, as the shape's own loop gives them, from the stored edges.
        MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
        // As in the shape rules, nothing is drawn unless both stored sizes reach a whole pixel.
        if (std::fabs(p.drawnRight - p.drawnLeft) >= 1 && std::fabs(p.drawnBottom - p.drawnTop) >= 1) {
            // Stored edges are logical. Scaling then truncating gives the window pixels the steps
            // start from.
            const int x1 = int(s * p.drawnLeft), y1 = int(s * p.drawnTop);
            const int x2 = int(s * p.drawnRight), y2 = int(s * p.drawnBottom);
            int first[3], second[3];
            for (int j = 0; j < 3; ++j) {
                // The same digit rule as the gradient's shapeParam: digit times 29, capped at 255.
                first[j] = std::min(p.shapeParam / int(std::pow(10, 5 - j)) % 10 * 29, 255);
                second[j] = std::min(p.shapeParam / int(std::pow(10, 2 - j)) % 10 * 29, 255);
            }
            const bool across = p.shapeKind == 4;
            const int a1 = across ? x1 : y1, a2 = across ? x2 : y2;
            // One step per logical pixel along the gradient's axis, each s window pixels wide.
            const int k = std::abs(a2 - a1) / s;
            // Blend kind 1 draws additively, as mode 2. Others use mode 1, as the blend-kind test
            // pairs kind 0 with mode 1.
            MxLib::BlendModeSet(p.blendTarget == 1 ? 2 : 1, 255);
            for (int i = 0; i < k; ++i) {
                int c[3];
                // Step i takes the fraction i / k from start to end, with the product first and
                // integer division.
                for (int j = 0; j < 3; ++j) c[j] = first[j] - (first[j] - second[j]) * i / k;
                const uint32_t colour = MxLib::ScreenColorFromRgb(c[0], c[1], c[2]);
                if (across)
                    MxLib::BoxDraw(a1 + i * s, y1, a1 + (i + 1) * s, y2, colour, 1);
                else
                    MxLib::BoxDraw(x1, a1 + i * s, x2, a1 + (i + 1) * s, colour, 1);
            }
            // The remainder past the k whole steps gets the end colour.
            const uint32_t last = MxLib::ScreenColorFromRgb(second[0], second[1], second[2]);
            if (across)
                MxLib::BoxDraw(a1 + k * s, y1, x2, y2, last, 1);
            else
                MxLib::BoxDraw(x1, a1 + k * s, x2, y2, last, 1);
            // Normal blending comes back before the next round's picture draws.
            MxLib::BlendModeSet(0, 255);
        }
        for (int y = 0; y < kScreenH; ++y)
            for (int x = 0; x < kScreenW; ++x)
                if (Pixel(x, y) != drawn[size_t(y * kScreenW + x)] && ++wrong <= 4)
                    ADD_FAILURE() << "round " << round << " pixel (" << x << ", " << y << ")";
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PictureDrawTest, ShapeSizeRulesAndTriangleDirections) {
    // A line of zero length still goes to the layer; a square half a pixel wide does not.
    Game_Picture point = ShapePicture(1, 0, 0, 10, 10);
    // A zero-length line still reaches the layer, so lastOpacity is set.
    point.Draw(true);
    EXPECT_NE(point.lastOpacity, -1);
    Game_Picture line = ShapePicture(1, 6, 0, 10, 10);
    line.Draw(true);
    // The 6-pixel line from (10, 10) covers (12, 10) in white, the shape colour when no colour
    // shift is set.
    EXPECT_EQ(Pixel(12, 10), 0xFFFFFFu);

    MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
    Game_Picture thin = ShapePicture(0, 1, 10, 10, 10);
    // Half of 1 pixel is 0.5 wide. Centred on 10, the left truncates to 9 and the right to 9,
    // leaving no column.
    thin.zoomXTarget = thin.zoomXStart = 50;
    thin.anchorTarget = thin.anchorStart = 5;  // far edge trunc(9 + 0.5): no rounding up
    thin.Draw(true);
    EXPECT_EQ(InkBox()[2], -1);

    // Triangles: a value outside 1..4 draws nothing, in both passes.
    MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
    Game_Picture none = ShapePicture(3, 20, 20, 10, 10);
    none.shapeParam = 5;
    // A positive colour shift adds a second pass, and that pass must skip the invalid direction
    // too.
    none.colourTarget = none.colourStart = {100, 100, 100};
    none.Draw(true);
    EXPECT_EQ(InkBox()[2], -1);

    struct Dir {
        int param;
        int insideX, insideY, outsideX, outsideY;
    };
    for (const Dir& d :
         {Dir{1, 20, 12, 12, 28}, Dir{2, 27, 20, 12, 12}, Dir{3, 12, 20, 28, 12}, Dir{4, 20, 28, 12, 12}}) {
        MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
        Game_Picture t = ShapePicture(3, 20, 20, 10, 10);
        t.shapeParam = d.param;
        t.Draw(true);
        EXPECT_EQ(Pixel(d.insideX, d.insideY), 0xFFFFFFu) << "direction " << d.param;
        EXPECT_EQ(Pixel(d.outsideX, d.outsideY), 0u) << "direction " << d.param;
    }
}

TEST_F(PictureDrawTest, FrameImageKeepsCornersAndStretchesTheRest) {
    // Nine 4 x 4 cells, drawn as a 20 x 12 frame.
    Game_Picture p = ShapePicture(-1, 20, 12, 8, 8);
    const MxLib::HANDLE_ID sheet = SheetGraph(3, 3, 4, 4);
    graphs_.push_back(sheet);
    for (int i = 0; i < 9; ++i) {
        const MxLib::HANDLE_ID cell = MxLib::GraphDerive(i % 3 * 4, i / 3 * 4, 4, 4, sheet);
        graphs_.push_back(cell);
        p.cells.push_back(cell);
    }
    p.cellWidthTarget = p.cellWidthStart = 4;
    p.cellHeightTarget = p.cellHeightStart = 4;
    p.Draw(true);
    // The frame covers its own size exactly: 8 + 20 - 1 = 27 and 8 + 12 - 1 = 19.
    EXPECT_EQ(InkBox(), std::vector<int>({8, 8, 27, 19}));
    const struct {
        int x, y, cell;
    } probes[] = {{8, 8, 0},   {15, 9, 1}, {27, 8, 2},  {9, 14, 3}, {18, 14, 4},
                  {26, 14, 5}, {8, 19, 6}, {18, 18, 7}, {27, 19, 8}};
    for (const auto& probe : probes)
        EXPECT_EQ(Pixel(probe.x, probe.y), CellColour(probe.cell)) << "cell " << probe.cell;

    // Tiled: the centre cell repeats from origin ((44 - 8) mod 16 / 2, (22 - 8) mod 16 / 2) = (2, 7).
    MxLib::BASEIMAGE image{};
    ASSERT_EQ(MxLib::BaseImageCreateArgb8(24, 24, &image), 0);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            MxLib::BaseImagePixelSet(&image, x, y, (x / 8 + 3 * (y / 8)) * 25 + 20, x % 8 * 30 + 10, y % 8 * 30 + 10,
                                     255);
    const MxLib::HANDLE_ID patterned = MxLib::GraphCreateFromBaseImage(&image);
    MxLib::BaseImageRelease(&image);
    graphs_.push_back(patterned);
    Game_Picture tiled = ShapePicture(-1, 44, 22, 2, 2);
    tiled.tileFrame = true;
    for (int i = 0; i < 9; ++i) {
        const MxLib::HANDLE_ID cell = MxLib::GraphDerive(i % 3 * 8, i / 3 * 8, 8, 8, patterned);
        graphs_.push_back(cell);
        tiled.cells.push_back(cell);
    }
    tiled.cellWidthTarget = tiled.cellWidthStart = 8;
    tiled.cellHeightTarget = tiled.cellHeightStart = 8;
    MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
    tiled.Draw(true);
    std::vector<uint32_t> drawn;
    // The band between the 8-pixel borders: x from 2 + 8 to 2 + 44 - 8, y from 10 to 2 + 22 - 8.
    for (int y = 10; y < 16; ++y)
        for (int x = 10; x < 38; ++x) drawn.push_back(Pixel(x, y));
    MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
    // The reference tiles cell 4, the centre, over the same band from origin (2, 7) at scale 1.
    MxLib::GraphTileDraw(10, 10, 38, 16, 2, 7, 1.0, 0.0, tiled.cells[4], 1);
    std::vector<uint32_t> direct;
    for (int y = 10; y < 16; ++y)
        for (int x = 10; x < 38; ++x) direct.push_back(Pixel(x, y));
    EXPECT_EQ(drawn, direct);

    // Without its nine cells nothing is drawn.
    MxLib::MemImgClear(&SoftScreen(), nullptr, 0);
    // Only four cells remain, fewer than the nine the frame needs.
    p.cells.resize(4);
    p.Draw(true);
    EXPECT_EQ(InkBox()[2], -1);
}

// ---- string pictures ------------------------------------------------------------------------

class PictureStringDrawTest : public TextRenderTest::TextRendererTest {
protected:
    // The picture's cell size is the text's measured size, and the whole text is shown at once, so
    // the draw types every character.
    Game_Picture StringPicture(const std::string& text, int* w, int* h) {
        Game_Picture p;
        p.number = 1, p.hidden = false, p.isString = true;
        p.opacityTarget = p.opacityStart = 255;
        p.textRenderer.text = text;
        p.textRenderer.Measure(w, h);
        // The shown units are set far past any length of this text, so no typing is left to do.
        p.textRenderer.shownUnits = 1.0e6;
        p.cellWidthTarget = p.cellWidthStart = *w;
        p.cellHeightTarget = p.cellHeightStart = *h;
        return p;
    }
};

TEST_F(PictureStringDrawTest, TextIsTypedFromTheAnchoredBox) {
    Game_TextRenderer reference;
    DrawWhole(reference, "AB", 30, 20);
    const TextRenderTest::InkBox expected = Ink();
    ASSERT_FALSE(expected.Empty());

    int w = 0, h = 0;
    for (int anchor : {0, 4}) {
        Game_Picture p = StringPicture("AB", &w, &h);
        p.anchorTarget = p.anchorStart = int16_t(anchor);
        // Anchor 4 places the box's far corner at (x, y), so x 30 + w and y 20 + h put its near
        // corner at (30, 20), as in the reference.
        p.xTarget = p.xStart = anchor == 4 ? 30 + w : 30;
        p.yTarget = p.yStart = anchor == 4 ? 20 + h : 20;
        ClearScreen();
        p.Draw(true);
        const TextRenderTest::InkBox box = Ink();
        EXPECT_EQ(std::vector<int>({box.left, box.top, box.right, box.bottom}),
                  std::vector<int>({expected.left, expected.top, expected.right, expected.bottom}))
            << "anchor " << anchor;
    }

    // Twice the zoom: twice the ink from the same corner.
    Game_Picture big = StringPicture("AB", &w, &h);
    big.xTarget = big.xStart = 30, big.yTarget = big.yStart = 20;
    big.zoomXTarget = big.zoomXStart = big.zoomYTarget = big.zoomYStart = 200;
    ClearScreen();
    big.Draw(true);
    const TextRenderTest::InkBox twice = Ink();
    // Within two pixels, since doubled glyphs may round a pixel differently at each edge.
    EXPECT_NEAR(twice.Width(), 2 * expected.Width(), 2);
    EXPECT_NEAR(twice.Height(), 2 * expected.Height(), 2);
}

}  // namespace PictureDrawTesting

// Picture movement and the free transform: the capture of the running transition, the
// interpolation frame by frame, the unchanged markers, the cell check and the corners.
#include <gtest/gtest.h>

#include <vector>

#include "picture_operation_fixture.h"

namespace {

using PictureMoveTest = PictureOperationTest::Fixture;
// kKeep leaves that target as it is. Blend 15 and colour 0x1000000 play the same role, as the
// unchanged-marker cases show.
constexpr int kMoveKeep = Game_Picture::kKeep;

// An absolute move with every other argument left as it is.
void MovePictureTo(Game_Picture& p, int x, int y, int frames, bool relative = false) {
    // The arguments are x, y, pattern, opacity, blend, frames, zoom X, zoom Y, angle, colour, an
    // argument passed as 0, and the relative flag.
    p.Move(x, y, kMoveKeep, kMoveKeep, 15, frames, kMoveKeep, kMoveKeep, kMoveKeep, 0x1000000, 0, relative);
}

// The position property, frame by frame after the call.
std::vector<int> PictureXPerFrame(Game_Picture& p, int frames) {
    // The first value is x right after the call, read before any Update, and each later value is
    // one frame further on.
    std::vector<int> xs;
    for (int i = 0; i < frames; ++i) {
        xs.push_back(p.GetProperty(0));
        p.Update();
    }
    return xs;
}

TEST_F(PictureMoveTest, AMoveTravelsToItsTargetsFrameByFrame) {
    struct Case {
        int frames;
        std::vector<int> x;
    };
    // Each frame reaches start + (target - start) x done / total, truncated. Three frames give 33
    // and 66 before 100, and x stays at the target once the frames run out.
    const Case cases[] = {
        {4, {0, 25, 50, 75, 100, 100}},
        {3, {0, 33, 66, 100, 100}},
        {0, {100, 100}},  // no frames: the targets at once
        {1, {0, 100, 100}},
    };
    for (const Case& c : cases) {
        Game_Picture p = PlacedPicture(0, 0);
        MovePictureTo(p, 100, 0, c.frames);
        // Both counters start at the frame count.
        EXPECT_EQ(p.transitionLeft, c.frames);
        EXPECT_EQ(p.transitionTotal, c.frames);
        EXPECT_EQ(PictureXPerFrame(p, int(c.x.size())), c.x) << c.frames << " frames";
    }
}

TEST_F(PictureMoveTest, ANewMoveStartsWhereTheRunningOneIsAfterOneMoreFrame) {
    Game_Picture p = PlacedPicture(0, 0);
    // From a placed picture this asks for opacity 0, zoom 200 x 200 and angle 300 over 3 frames.
    p.Move(100, 0, kMoveKeep, 0, 15, 3, 200, 200, 300, 0x1000000, 0, false);
    p.Update();  // left 2 of 3
    // The capture ticks once more: left 1, so x = 100 - 100 / 3 = 66.67, kept as 66; the zoom
    // keeps its fraction; angle and opacity use integer arithmetic.
    p.Move(200, 0, kMoveKeep, kMoveKeep, 15, 2, kMoveKeep, kMoveKeep, kMoveKeep, 0x1000000, 0, false);
    EXPECT_EQ(p.xStart, 66.0);
    EXPECT_DOUBLE_EQ(p.zoomXStart, 200.0 - 100.0 / 3.0);
    EXPECT_EQ(p.angleStart, 200);   // 300 - 300 / 3
    EXPECT_EQ(p.opacityStart, 85);  // 0 + (255 - 0) x 1 / 3
    // The second move covers 66 to 200 in two frames, and (66 + 200) / 2 = 133 is the frame
    // between.
    EXPECT_EQ(PictureXPerFrame(p, 3), (std::vector<int>{66, 133, 200}));
}

TEST_F(PictureMoveTest, ARelativeMoveAddsToTheCapturedPosition) {
    Game_Picture p = PlacedPicture(0, 0);
    MovePictureTo(p, 100, 40, 4);
    p.Update();  // the capture makes left 2: (50, 20)
    // A relative move with no frames gives (50 + 10, 20 + 5) = (60, 25), read back at once.
    MovePictureTo(p, 10, 5, 0, true);
    EXPECT_EQ(p.xTarget, 60.0);
    EXPECT_EQ(p.yTarget, 25.0);
    EXPECT_EQ(p.GetProperty(0), 60);
}

TEST_F(PictureMoveTest, UnchangedMarkersKeepTheirTargets) {
    struct Case {
        const char* what;
        int pattern, opacity, blend, zoomX, zoomY, angle, colour;
        int32_t expectPattern, expectOpacity, expectBlend;
        double expectZoomX, expectZoomY;
        int32_t expectAngle;
        std::array<int32_t, 3> expectColour;
    };
    // Targets are preset to pattern 2, opacity 128, blend 1, zoom 150 x 160, angle 50 and colour
    // {7, 8, 9}. When either zoom is kKeep, both zooms stay. A colour with the 0x1000000 bit keeps
    // {7, 8, 9}. Otherwise each byte, high to low, becomes (byte - 100) x 2.55 truncated: 0x7D0096
    // gives 125, 0 and 150, so 63, -254 and 127.
    const Case cases[] = {
        {"all kept",
         kMoveKeep,
         kMoveKeep,
         15,
         kMoveKeep,
         kMoveKeep,
         kMoveKeep,
         0x1000000,
         2,
         128,
         1,
         150,
         160,
         50,
         {7, 8, 9}},
        {"all set", 3, 10, 2, 50, 60, 900, 0x646464, 3, 10, 2, 50, 60, 900, {0, 0, 0}},
        {"zoom Y marked keeps both", 2, 128, 1, 50, kMoveKeep, 50, 0x1646464, 2, 128, 1, 150, 160, 50, {7, 8, 9}},
        {"zoom X marked keeps both", 2, 128, 1, kMoveKeep, 60, 50, 0x1000000, 2, 128, 1, 150, 160, 50, {7, 8, 9}},
        // (200 - 100) x 2.55 is just below 255 in double precision.
        {"full colour",
         kMoveKeep,
         kMoveKeep,
         15,
         kMoveKeep,
         kMoveKeep,
         kMoveKeep,
         0xC8C8C8,
         2,
         128,
         1,
         150,
         160,
         50,
         {254, 254, 254}},
        {"no colour",
         kMoveKeep,
         kMoveKeep,
         15,
         kMoveKeep,
         kMoveKeep,
         kMoveKeep,
         0x000000,
         2,
         128,
         1,
         150,
         160,
         50,
         {-254, -254, -254}},
        {"mixed colour",
         kMoveKeep,
         kMoveKeep,
         15,
         kMoveKeep,
         kMoveKeep,
         kMoveKeep,
         0x7D0096,
         2,
         128,
         1,
         150,
         160,
         50,
         {63, -254, 127}},
    };
    for (const Case& c : cases) {
        Game_Picture p = PlacedPicture(0, 0);
        p.patternTarget = 2;
        p.opacityTarget = 128;
        p.blendTarget = 1;
        p.zoomXTarget = 150;
        p.zoomYTarget = 160;
        p.angleTarget = 50;
        p.colourTarget = {7, 8, 9};
        // Zero frames, so the targets can be checked right after the call.
        p.Move(0, 0, c.pattern, c.opacity, c.blend, 0, c.zoomX, c.zoomY, c.angle, c.colour, 0, false);
        EXPECT_EQ(p.patternTarget, c.expectPattern) << c.what;
        EXPECT_EQ(p.opacityTarget, c.expectOpacity) << c.what;
        EXPECT_EQ(p.blendTarget, c.expectBlend) << c.what;
        EXPECT_EQ(p.zoomXTarget, c.expectZoomX) << c.what;
        EXPECT_EQ(p.zoomYTarget, c.expectZoomY) << c.what;
        EXPECT_EQ(p.angleTarget, c.expectAngle) << c.what;
        EXPECT_EQ(p.colourTarget, c.expectColour) << c.what;
    }
}

TEST_F(PictureMoveTest, APatternPastTheCellsIsRefusedWithoutStartingTheMove) {
    Game_Picture p = PlacedPicture(0, 0);
    p.number = 7;
    p.cells = {11, 12, 13, 14};
    // Pattern 4 is the last of four cells and passes.
    p.Move(50, 0, 4, kMoveKeep, 15, 10, kMoveKeep, kMoveKeep, kMoveKeep, 0x1000000, 0, false);
    EXPECT_EQ(errorBoxes_, 0) << "the last cell is accepted";
    EXPECT_EQ(p.transitionLeft, 10);
    // One frame on, 9 are left.
    p.Update();
    p.Move(80, 0, 5, kMoveKeep, 15, 20, kMoveKeep, kMoveKeep, kMoveKeep, 0x1000000, 0, false);
    EXPECT_EQ(errorBoxes_, 1);
    // The error text carries the picture number 7, the pattern 5 and the count 4.
    EXPECT_NE(LastErrorText.find(">ID7 パターン5(Max4)"), std::string::npos) << LastErrorText;
    EXPECT_EQ(p.patternTarget, 5) << "the targets set so far stay";
    EXPECT_EQ(p.xTarget, 80.0);
    EXPECT_EQ(p.transitionLeft, 8) << "the capture ticked, nothing restarted";
    EXPECT_EQ(p.transitionTotal, 10);
    // String and shape pictures have no cells to check.
    p.isShape = true;
    // On a shape, pattern 9 passes and the move restarts with 20 frames.
    p.Move(80, 0, 9, kMoveKeep, 15, 20, kMoveKeep, kMoveKeep, kMoveKeep, 0x1000000, 0, false);
    EXPECT_EQ(errorBoxes_, 1);
    EXPECT_EQ(p.transitionLeft, 20);
}

TEST_F(PictureMoveTest, MovingAFreeTransformPictureMovesItsCorners) {
    Game_Picture p = PlacedPicture(0, 0);
    p.freeTransform = true;
    p.cornerXTarget = {50.5, 150.5, 50.5, 150.5};  // centre 100.5, truncated to 100
    p.cornerYTarget = {0, 0, 100, 100};
    // An absolute move shifts every corner by target minus centre, (200 - 100, 50 - 50) = (100,
    // 0).
    MovePictureTo(p, 200, 50, 0);
    EXPECT_EQ(p.cornerXTarget, (std::array<double, 4>{150.5, 250.5, 150.5, 250.5}));
    EXPECT_EQ(p.cornerYTarget, (std::array<double, 4>{0, 0, 100, 100}));
    // A relative move adds (-10, 5) to each corner.
    MovePictureTo(p, -10, 5, 0, true);
    EXPECT_EQ(p.cornerXTarget, (std::array<double, 4>{140.5, 240.5, 140.5, 240.5}));
    EXPECT_EQ(p.cornerYTarget, (std::array<double, 4>{5, 5, 105, 105}));
    EXPECT_EQ(p.xTarget, 0.0) << "the position is not used";
}

TEST_F(PictureMoveTest, MoveFreeTransformConvertsThePictureFromItsDrawingRectangle) {
    struct Case {
        int anchor;
        double zoom;
        std::array<double, 4> x, y;  // the corner starts after conversion
    };
    // Picture at (10, 20), cells 40 x 30; at screen scale 1 the right and bottom edges gain
    // half a pixel before truncation.
    const Case cases[] = {
        {0, 100, {10, 50, 10, 50}, {20, 20, 50, 50}},
        {1, 100, {-10, 30, -10, 30}, {5, 5, 35, 35}},
        {4, 50, {-10, 10, -10, 10}, {5, 5, 20, 20}},
    };
    // Anchor 0 spans (10, 20) to (50, 50). Anchor 1 centres the 40 x 30 rectangle on (10, 20),
    // giving x -10 to 30 and y 5 to 35. Anchor 4 at zoom 50 ends a 20 x 15 rectangle at (10, 20).
    for (const Case& c : cases) {
        Game_Picture p = PlacedPicture(10, 20);
        p.anchorTarget = p.anchorStart = int16_t(c.anchor);
        p.zoomXTarget = p.zoomXStart = p.zoomYTarget = p.zoomYStart = c.zoom;
        // The target corners (0, 0), (100, 0), (0, 100) and (100, 100) are reached over 2 frames.
        p.MoveFreeTransform(0, 0, 100, 0, 0, 100, 100, 100, kMoveKeep, kMoveKeep, 15, 2, kMoveKeep, kMoveKeep,
                            kMoveKeep, 0x1000000, 0, false);
        EXPECT_TRUE(p.freeTransform);
        EXPECT_EQ(p.cornerXStart, c.x) << "anchor " << c.anchor;
        EXPECT_EQ(p.cornerYStart, c.y) << "anchor " << c.anchor;
        EXPECT_EQ(p.cornerXTarget, (std::array<double, 4>{0, 100, 0, 100}));
        // The drawn edges match corner 0's x and corner 3's y.
        EXPECT_EQ(p.drawnLeft, c.x[0]);
        EXPECT_EQ(p.drawnBottom, c.y[3]);
        // Corner 3 travels from its start to (100, 100) in two frames.
        const int x3 = int(c.x[3]);
        // Properties 13 to 20 read the corners as x, y pairs in order, so 19 is corner 3's x.
        EXPECT_EQ(p.GetProperty(19), x3);
        p.Update();
        EXPECT_EQ(p.GetProperty(19), (x3 + 100) / 2);
        p.Update();
        EXPECT_EQ(p.GetProperty(19), 100);
    }
    // A relative four-corner move adds to the captured corners.
    Game_Picture p = PlacedPicture(10, 20);
    // The captured anchor-0 corners are x {10, 50, 10, 50} and y {20, 20, 50, 50}. Each pair adds
    // to its corner, for example (10 + 1, 20 + 2) = (11, 22).
    p.MoveFreeTransform(1, 2, 3, 4, 5, 6, 7, 8, kMoveKeep, kMoveKeep, 15, 0, kMoveKeep, kMoveKeep, kMoveKeep, 0x1000000,
                        0, true);
    EXPECT_EQ(p.cornerXTarget, (std::array<double, 4>{11, 53, 15, 57}));
    EXPECT_EQ(p.cornerYTarget, (std::array<double, 4>{22, 24, 56, 58}));
}

TEST_F(PictureMoveTest, MoveFreeTransformOfAShapeIsAnOrdinaryMove) {
    Game_Picture p = PlacedPicture(10, 20);
    p.isShape = true;
    // For a shape the first pair becomes the position, and the other corner values are unused.
    p.MoveFreeTransform(70, 80, 1, 1, 1, 1, 1, 1, kMoveKeep, kMoveKeep, 15, 0, kMoveKeep, kMoveKeep, kMoveKeep,
                        0x1000000, 0, false);
    EXPECT_FALSE(p.freeTransform);
    EXPECT_EQ(p.xTarget, 70.0);
    EXPECT_EQ(p.yTarget, 80.0);
}

TEST_F(PictureMoveTest, ShowFreeTransformRefusesImpossibleDivisions) {
    struct Case {
        int divX, divY;
        int testPlay;
        int graphs;
        int boxes;
        const char* text;
    };
    // For 100 x 99, the 9900 cells on top of 22100 live graphs reach 32000, the figure the error
    // names. Division 0 x 5 raises one box in test play and none outside it.
    const Case cases[] = {
        {100, 100, 0, 0, 1, "W100 H100"},
        {10000, 1, 0, 0, 1, "W10000 H1"},
        {100, 99, 0, 22100, 1, "32000"},
        // Repaired to 1 (silently outside test play); then an empty name loads nothing.
        {0, 5, 1, 0, 1, "W0 H5"},
        {0, 5, 0, 0, 0, ""},
    };
    MessageLanguageIndex = 1;
    for (const Case& c : cases) {
        errorBoxes_ = 0;
        LastErrorText.clear();
        TestPlayFlag = c.testPlay;
        // The count is static so the capture-less lambda can read it, and each case rewrites it
        // before showing.
        static int graphs;
        graphs = c.graphs;
        PictureLayer.graphCount = [] { return graphs; };
        Game_Picture p = PlacedPicture(0, 0);
        p.ShowFreeTransform(c.divX, c.divY, 0, 0, 10, 0, 0, 10, 10, 10, kMoveKeep, 255, 0, 0, kMoveKeep, kMoveKeep,
                            kMoveKeep, 0, 0x1000000, 0, false, 5, std::string());
        EXPECT_EQ(errorBoxes_, c.boxes) << c.divX << "x" << c.divY;
        EXPECT_NE(LastErrorText.find(c.text), std::string::npos) << LastErrorText;
        // Every case ends erased and not free-transformed, the last because the empty name loads
        // nothing.
        EXPECT_TRUE(p.erased) << c.divX << "x" << c.divY;
        EXPECT_FALSE(p.freeTransform);
    }
}

}  // namespace

namespace {

using PictureCornerShowTest = PictureOperationTest::GraphicsFixture;
constexpr int kCornerKeep = Game_Picture::kKeep;

// Shows "corner.bmp" (40 x 30) by four corners.
class CornerShow {
public:
    // The arguments are division 1 x 1, the eight corner coordinates, the pattern kept, opacity
    // 255, the frame count, one zoom for both axes, the angle, anchor 5 and the relative flag.
    static void Show(Game_Picture& p, const std::array<int, 8>& c, int frames, int zoom, int angle,
                     bool relative = false) {
        p.ShowFreeTransform(1, 1, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], kCornerKeep, 255, 0, frames, zoom,
                            zoom, angle, 0, 0x1000000, 0, relative, 5, "corner.bmp");
    }
};

TEST_F(PictureCornerShowTest, AFirstShowByCornersFadesInWhereItStands) {
    // A one-colour 40 x 30 image is written, and the probe confirms it loads before any picture is
    // checked.
    WriteImage("corner.bmp", TextRenderTest::MakeBmp(40, 30, [](int, int) { return 0x00FF00u; }));
    Game_Picture probe;
    ASSERT_TRUE(probe.LoadImage(1, 1, "corner.bmp"));
    struct Case {
        int version;
        double zoom;
        int angle;
    };
    // Data of editor version 312 and later ignores the zoom and angle of the command.
    const Case cases[] = {{300, 50, 900}, {312, 100, 0}};
    for (const Case& c : cases) {
        // wordSettings[15] holds the data version the show checks.
        BasicInfo.wordSettings[15] = int16_t(c.version);
        Game_Picture p;
        p.number = 4;
        CornerShow::Show(p, {10, 10, 50, 12, 8, 40, 52, 44}, 10, 50, 900);
        ASSERT_FALSE(p.erased);
        EXPECT_TRUE(p.freeTransform);
        EXPECT_EQ(p.fileName, "corner.bmp");
        EXPECT_EQ(p.zoomXTarget, c.zoom);
        EXPECT_EQ(p.zoomXStart, c.zoom);
        EXPECT_EQ(p.angleTarget, c.angle);
        EXPECT_EQ(p.angleStart, c.angle);
        EXPECT_EQ(p.transitionLeft, 10);
        const std::vector<int> corners = {10, 10, 50, 12, 8, 40, 52, 44};
        std::vector<int> read;
        for (int kind = 13; kind <= 20; ++kind) read.push_back(p.GetProperty(kind));
        // On a first show the corners start at their targets and only opacity fades in from 0,
        // reaching 128 after 5 of 10 frames.
        EXPECT_EQ(read, corners) << "nothing travels";
        EXPECT_EQ(p.GetProperty(5), 0);
        for (int i = 0; i < 5; ++i) p.Update();
        EXPECT_EQ(p.GetProperty(5), 128);
        read.clear();
        for (int kind = 13; kind <= 20; ++kind) read.push_back(p.GetProperty(kind));
        EXPECT_EQ(read, corners);

        // Shown again, the corners travel from where they are.
        CornerShow::Show(p, {100, 100, 140, 100, 100, 130, 140, 130}, 2, 50, 900);
        EXPECT_EQ(p.GetProperty(13), 10);
        EXPECT_EQ(p.GetProperty(5), 153) << "the opacity starts where it is one frame on: 255 - 255 x 4 / 10";
        p.Update();
        // After one of two frames, (10 + 100) / 2 = 55.
        EXPECT_EQ(p.GetProperty(13), 55);
        p.Update();
        EXPECT_EQ(p.GetProperty(13), 100);
        EXPECT_EQ(p.GetProperty(20), 130);
    }
}

// Older data keep the angle a reused record has when the command leaves it: the first show
// by corners starts it there too, so the picture does not turn while it fades in.
TEST_F(PictureCornerShowTest, AFirstShowByCornersKeepsTheAngleWhereItStands) {
    WriteImage("corner.bmp", TextRenderTest::MakeBmp(40, 30, [](int, int) { return 0x00FF00u; }));
    BasicInfo.wordSettings[15] = 300;
    // kKeep keeps the 450 already in the record, and 900 replaces it. Start and target match
    // either way, so the angle never turns.
    for (const int angle : {kCornerKeep, 900}) {
        Game_Picture p;
        p.number = 4;
        p.angleTarget = p.angleStart = 450;
        CornerShow::Show(p, {10, 10, 50, 12, 8, 40, 52, 44}, 10, 100, angle);
        ASSERT_FALSE(p.erased);
        const int want = angle == kCornerKeep ? 450 : angle;
        EXPECT_EQ(p.angleTarget, want) << angle;
        EXPECT_EQ(p.angleStart, want) << angle;
        for (int i = 0; i < 5; ++i) p.Update();
        EXPECT_EQ(p.GetProperty(6), want) << angle << ": no turn during the fade-in";
    }
}

TEST_F(PictureCornerShowTest, ShowingByCornersFollowsTheMapOnRequest) {
    WriteImage("corner.bmp", TextRenderTest::MakeBmp(40, 30, [](int, int) { return 0x00FF00u; }));
    Game_Picture probe;
    ASSERT_TRUE(probe.LoadImage(1, 1, "corner.bmp"));
    MapState.displayX = 400;  // 100 pixels
    MapState.displayY = -80;  // -20 pixels
    Game_Picture p;
    // 0x100 in the argument after opacity asks to follow the map. The corners are then stored as
    // screen plus scroll: 0 + 100 = 100 and 0 - 20 = -20.
    p.ShowFreeTransform(1, 1, 0, 0, 40, 0, 0, 30, 40, 30, kCornerKeep, 255, 0x100, 0, kCornerKeep, kCornerKeep,
                        kCornerKeep, 0, 0x1000000, 0, false, 5, "corner.bmp");
    EXPECT_TRUE(p.followsMap);
    EXPECT_EQ(p.cornerXTarget, (std::array<double, 4>{100, 140, 100, 140}));
    EXPECT_EQ(p.cornerYTarget, (std::array<double, 4>{-20, -20, 10, 10}));
    EXPECT_EQ(p.GetProperty(13), 0) << "read back in screen pixels";
    // A relative show of a map-following picture moves it in map pixels as it is.
    p.ShowFreeTransform(1, 1, 5, 5, 5, 5, 5, 5, 5, 5, kCornerKeep, 255, 0x100, 0, kCornerKeep, kCornerKeep, kCornerKeep,
                        0, 0x1000000, 0, true, 5, "corner.bmp");
    // 100 + 5 gives 105 in map pixels.
    EXPECT_EQ(p.cornerXTarget[0], 105.0);
    // Without the flag it stops following; a relative show takes the origin off again.
    p.ShowFreeTransform(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, kCornerKeep, 255, 0, 0, kCornerKeep, kCornerKeep, kCornerKeep, 0,
                        0x1000000, 0, true, 5, "corner.bmp");
    EXPECT_FALSE(p.followsMap);
    // Without the flag the relative show subtracts the scroll: 105 - 100 + 0 = 5.
    EXPECT_EQ(p.cornerXTarget[0], 5.0);
}

}  // namespace

/*
 * Tests Game_Picture's save record, which is written and read through the global SaveStream: the
 * byte offsets of each field, how records from older save versions are read, refusal of truncated
 * or corrupted records, and what a load derives on its own. The helpers write a picture twice,
 * once to measure its size and once to fill a buffer of that size, then read the bytes back with a
 * chosen version, reload flag and text encoding. RecordOfVersion builds older-version records by
 * hand, so the reader is checked against a fixed layout rather than against the writer. Each read
 * starts with BeginRead, and the tests then check position, overrun and valueTooLong on
 * SaveStream.
 */
#include "runtime/presentation/picture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "picture_test_support.h"
#include "runtime/data/save_stream.h"
#include "text_renderer_fixture.h"

namespace {

using PictureTestSupport::PictureTest;

// Both passes of the save writer over one picture, as the save file code runs them.
std::vector<uint8_t> RecordSaveBytes(const Game_Picture& p) {
    // The first pass has no buffer, so it only advances position. Its final position sizes the
    // buffer that the second pass writes into, so the two passes must step through the same items
    // in the same order.
    SaveStream.BeginWrite(nullptr, true);
    EXPECT_TRUE(p.Save());
    std::vector<uint8_t> bytes(size_t(SaveStream.position));
    SaveStream.BeginWrite(bytes.data(), false);
    EXPECT_TRUE(p.Save());
    EXPECT_EQ(size_t(SaveStream.position), bytes.size()) << "both passes advance alike";
    // The last item written is four bytes wide: cutHeight, the int32 that ends the record in the
    // layout test below.
    EXPECT_EQ(SaveStream.lastWidth, 4);
    return bytes;
}

// The defaults are save version 142, a plain load rather than a reload, and UTF-8 text. Callers
// pass a lower version to exercise the older layouts.
bool RecordLoadBytes(Game_Picture& p, std::vector<uint8_t>& bytes, int16_t version = 142, bool reload = false,
               bool utf8 = true) {
    SaveStream.BeginRead(bytes.data(), int32_t(bytes.size()), version, utf8);
    return p.Load(reload);
}

int32_t RecordInt32At(const std::vector<uint8_t>& b, size_t at) {
    // Little-endian: bytes 4D 00 00 00 give 77. The unsigned shifts avoid sign problems before the
    // final cast, so FF FF FF FF reads back as -1.
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
}
// The cast to int16_t sign-extends, so FB FF reads as -5 rather than 65531.
int16_t RecordInt16At(const std::vector<uint8_t>& b, size_t at) { return int16_t(uint16_t(b[at] | b[at + 1] << 8)); }

// A picture whose saved fields all differ from their initial values.
Game_Picture RecordFilledPicture() {
    Game_Picture p;
    p.number = 77;
    p.erasing = true;
    p.anchorTarget = 4;
    p.isShape = true;
    p.fileName = "<CIRCLE>FRAME";
    // The fractional values here and in the zooms and corners show that the record stores whole
    // numbers: 12.9 is saved as 12 and -3.7 as -3.
    p.xTarget = 12.9;
    p.yTarget = -3.7;
    p.divX = 40;
    p.divY = 30;
    p.patternTarget = 2;
    p.opacityTarget = 200;
    p.blendTarget = 3;
    p.transitionLeft = 9;
    p.transitionTotal = 20;
    p.zoomXTarget = 150.5;
    p.zoomYTarget = 75;
    p.angleTarget = 450;
    p.colourTarget = {10, -20, 30};
    p.colourStart = {-40, 50, -60};
    p.toneTarget = 0x010203;
    p.toneStart = 0x040506;
    p.toneLeft = 7;
    p.toneTotal = 8;
    p.shiftXTarget = 11;
    p.shiftYTarget = 12;
    p.shiftXStart = 13;
    p.shiftYStart = 14;
    p.shiftLeft = 15;
    p.shiftTotal = 16;
    p.zoomPointXTarget = 21;
    p.zoomPointXStart = 22;
    p.zoomPointYTarget = 23;
    p.zoomPointYStart = 24;
    p.zoomPointLeft = 25;
    p.zoomPointTotal = 26;
    p.zoomPointRateTarget = 27;
    p.zoomPointRateStart = 28;
    p.followsMap = true;
    p.tileFrame = true;
    p.freeTransform = true;
    p.cornerXTarget = {1.5, 2, 3, 4};
    p.cornerYTarget = {5, 6, 7, -8.9};
    p.flash3Colour = 31;
    p.flash3Total = 32;
    p.flash3Left = 33;
    p.flash3Mode = 1;
    p.pulseX = 41;
    p.pulseY = 42;
    p.pulseLeft = 43;
    p.pulseHalf = 44;
    p.pulseRepeat = 45;
    p.effectExtra = {51, 52, 53, 54, 55, 56};
    p.shownByEvent = 61;
    p.shownByCommonEvent = 62;
    p.shownByLine = 63;
    p.movedByEvent = 64;
    p.movedByCommonEvent = 65;
    p.movedByLine = 66;
    p.shapeKind = 2;
    p.shapeParam = 5;
    p.shapeFilled = 0;
    p.offsetXTarget = 71;
    p.offsetXStart = 72;
    p.offsetYTarget = 73;
    p.offsetYStart = 74;
    p.offsetTotal = 75;
    p.offsetLeft = 76;
    p.zoomRateXTarget = 81;
    p.zoomRateXStart = 82;
    p.zoomRateYTarget = 83;
    p.zoomRateYStart = 84;
    p.zoomRateTotal = 85;
    p.zoomRateLeft = 86;
    p.angleAddTarget = 91;
    p.angleAddStart = 92;
    p.angleAddTotal = 93;
    p.angleAddLeft = 94;
    p.pixelExact = 1;
    p.opacityAddTarget = 101;
    p.opacityAddStart = 102;
    p.opacityAddTotal = 103;
    p.opacityAddLeft = 104;
    p.moviePosition = 1500;
    p.moviePlaying = 0;
    p.movieLoop = 1;
    p.movieVolume = 80;
    p.movieSpeed = 120;
    // Three filters, one of them empty, so the layout test sees a zero length between two
    // non-empty lists.
    p.filters = {{1, 2, 3, 4, 5}, {}, {9}};
    p.maskMode = 1;
    // -1 keeps this picture from counting as a screen capture, which the erase test shows would be
    // erased on read.
    p.snapshotKind = -1;
    p.cut = 1;
    p.cutX = 3;
    p.cutWidth = 500;
    p.cutY = 4;
    p.cutHeight = 600;
    p.cellWidthTarget = 40;
    p.cellHeightTarget = 30;
    return p;
}

// The picture record as an older writer laid it out, built field by field from the layout
// table rather than by the writer under test.
std::vector<uint8_t> RecordOfVersion(int version, const std::string& text) {
    // The header takes 12 bytes: number (4), erasing, erased, anchor (2), string flag, shape flag,
    // and text length (2). The text and its zero byte follow. For version 104 with empty text that
    // comes to 12 + 1 + 18*4 = 85 bytes.
    std::vector<uint8_t> b;
    const auto i32 = [&b](int32_t v) {
        for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(uint32_t(v) >> s));
    };
    const auto i16 = [&b](int16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(uint16_t(v) >> 8));
    };
    i32(5);                   // number
    b.push_back(0);           // erasing
    b.push_back(0);           // erased
    i16(1);                   // anchor
    b.push_back(0);           // string
    b.push_back(1);           // shape
    i16(int16_t(text.size() + 1));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
    // The 18 int32 values every version has: position, cell divisions, pattern, opacity, blend,
    // transition counts, zooms, angle, and the target and start colours. The final 6 lands in
    // colourStart[2].
    for (int v : {100, 200, 64, 48, 1, 255, 0, 3, 10, 110, 90, 900, 1, 2, 3, 4, 5, 6}) i32(v);
    // Each later block uses its own base number (1000, 2000, 3000, and so on), so a field that was
    // read from the wrong block shows up at once. For example, toneLeft is the third value here,
    // 1002.
    if (version >= 105)
        for (int v = 0; v < 18; ++v) i32(1000 + v);
    if (version >= 107) b.push_back(1);
    // The two flag bytes are tileFrame and freeTransform (followsMap came at 107), followed by the
    // eight corner coordinates.
    if (version >= 114) {
        b.push_back(1);
        b.push_back(0);
        for (int v = 0; v < 8; ++v) i32(2000 + v);
    }
    if (version >= 115)
        for (int v = 0; v < 4; ++v) i32(3000 + v);
    if (version >= 116)
        for (int v = 0; v < 5; ++v) i32(3100 + v);
    if (version >= 117)
        for (int v = 0; v < 6; ++v) i32(3200 + v);
    // Although this block is gated on 115, it comes after the 116 and 117 blocks. This matches the
    // writer's order: flash, pulse, extra effects, then the shown-by and moved-by fields, so
    // shownByEvent reads 3300.
    if (version >= 115)
        for (int v = 0; v < 6; ++v) i32(3300 + v);
    if (version >= 118)
        for (int v : {3, 4, 0}) i32(v);
    // The 21 values are offset (6), zoom rate (6), angle add (4), pixel-exact (1) and opacity add
    // (4). zoomRateXStart is the eighth, 4007.
    if (version >= 129)
        for (int v = 0; v < 21; ++v) i32(4000 + v);
    if (version >= 135)
        for (int v = 0; v < 5; ++v) i32(5000 + v);
    if (version >= 137) {
        // One filter of length two, then maskMode, snapshotKind, cut, cutX, cutWidth, cutY and
        // cutHeight, in the order the layout test finds them at the tail.
        i32(1);
        i32(2);
        i32(6001);
        i32(6002);
        for (int v : {1, 0, 1, 2, 30, 4, 40}) i32(v);
    }
    return b;
}

TEST_F(PictureTest, TheTransitionCounterStopsAtMinusOne) {
    struct Case {
        int left, step, after;
    } cases[] = {{5, 1, 4}, {1, 1, 0}, {0, 1, -1}, {-1, 1, -1}, {3, 2, 1}, {1, 4, -1}, {INT_MIN + 1, 2, -1}};
    for (const Case& c : cases) {
        FrameStep = c.step;
        Game_Picture p;
        p.transitionLeft = c.left;
        p.TickTransition();
        EXPECT_EQ(p.transitionLeft, c.after) << c.left << " step " << c.step;
    }
}

TEST_F(PictureTest, TheRecordLaysItsFieldsOutAtTheirOffsets) {
    const Game_Picture p = RecordFilledPicture();
    const std::vector<uint8_t> b = RecordSaveBytes(p);
    // P is where the int32 block starts. With "<CIRCLE>FRAME" (13 bytes), L = 14 and P = 26, so
    // every later offset shifts with the name's length.
    const size_t L = p.fileName.size() + 1, P = 12 + L;
    EXPECT_EQ(RecordInt32At(b, 0), 77);
    EXPECT_EQ(b[4], 1);
    EXPECT_EQ(b[5], 0);
    EXPECT_EQ(RecordInt16At(b, 6), 4);
    EXPECT_EQ(b[8], 0);
    EXPECT_EQ(b[9], 1);
    EXPECT_EQ(size_t(RecordInt16At(b, 10)), L);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[12])), p.fileName);
    struct Field {
        size_t offset;
        int32_t value;
    } fields[] = {{0, 12},   {4, -3},    {8, 40},    {12, 30},   {16, 2},    {20, 200},  {24, 3},   {28, 9},
                  {32, 20},  {36, 150},  {40, 75},   {44, 450},  {48, 10},   {56, 30},   {60, -40}, {68, -60},
                  {72, 0x010203}, {84, 8}, {88, 11},  {108, 16},  {112, 21},  {140, 28},  {147, 1},  {159, 4},
                  {163, 5},  {175, -8},  {179, 31},  {191, 1},   {195, 41},  {211, 45},  {215, 51}, {235, 56},
                  {239, 61}, {259, 66},  {263, 2},   {271, 0},   {275, 71},  {295, 76},  {299, 81}, {319, 86},
                  {323, 91}, {335, 94},  {339, 1},   {343, 101}, {355, 104}, {359, 1500}, {375, 120}, {379, 3},
                  {383, 5},  {387, 1},   {403, 5},   {407, 0},   {411, 1},   {415, 9}};
    // From P+72 on come the tone, shift and zoom-point fields. P+144 to P+146 are three
    // single-byte flags, so the corners start at the odd offset P+147 and every later int32 sits
    // unaligned.
    for (const Field& f : fields) EXPECT_EQ(RecordInt32At(b, P + f.offset), f.value) << "P+" << f.offset;
    EXPECT_EQ(b[P + 144], 1);
    EXPECT_EQ(b[P + 145], 1);
    EXPECT_EQ(b[P + 146], 1);
    // The filter list that ends at P+419 holds 3, 5, five values, 0, 1 and one value, which is 4 +
    // 4 + 20 + 4 + 4 + 4 = 40 bytes after P+379.
    const size_t tail = P + 419;
    const int32_t tailValues[] = {1, -1, 1, 3, 500, 4, 600};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(RecordInt32At(b, tail + size_t(i) * 4), tailValues[i]) << i;
    EXPECT_EQ(b.size(), tail + 28);
}

TEST_F(PictureTest, ASavedPictureReadsBackItsSavedFieldsOnly) {
    const Game_Picture saved = RecordFilledPicture();
    std::vector<uint8_t> b = RecordSaveBytes(saved);
    Game_Picture p;
    ASSERT_TRUE(RecordLoadBytes(p, b));
    // Position equal to the size with no overrun means the reader consumed exactly what the writer
    // produced, no more and no less.
    EXPECT_EQ(SaveStream.position, int32_t(b.size()));
    EXPECT_EQ(SaveStream.overrun, 0);
    EXPECT_EQ(p.number, 77);
    EXPECT_TRUE(p.erasing);
    EXPECT_EQ(p.fileName, saved.fileName);
    // Positions, zooms and corners come back as whole numbers.
    EXPECT_EQ(p.xTarget, 12);
    EXPECT_EQ(p.yTarget, -3);
    EXPECT_EQ(p.zoomXTarget, 150);
    EXPECT_EQ(p.cornerXTarget[0], 1);
    EXPECT_EQ(p.cornerYTarget[3], -8);
    EXPECT_EQ(p.colourStart, saved.colourStart);
    EXPECT_EQ(p.toneStart, saved.toneStart);
    EXPECT_EQ(p.zoomPointRateStart, 28);
    EXPECT_EQ(p.effectExtra, saved.effectExtra);
    EXPECT_EQ(p.movedByLine, 66);
    EXPECT_EQ(p.shapeParam, 5);
    EXPECT_EQ(p.zoomRateLeft, 86);
    EXPECT_EQ(p.opacityAddLeft, 104);
    EXPECT_EQ(p.movieSpeed, 120);
    // movieRestored is never saved. The loader sets it whenever the movie block is present, as the
    // older-version test shows: it is 1 only from version 135.
    EXPECT_EQ(p.movieRestored, 1);
    EXPECT_EQ(p.filters, saved.filters);
    EXPECT_EQ(p.cutHeight, 600);
    // anchorStart is derived from the saved anchor, 4, not read from a field of its own.
    EXPECT_EQ(p.anchorStart, 4);
    // The cut narrows the cell to at most the rectangle (the targets were never saved).
    EXPECT_EQ(p.cellWidthTarget, 0);
    // Start values are not saved: a running transition starts from the constructed ones.
    EXPECT_EQ(p.transitionLeft, 9);
    EXPECT_EQ(p.xStart, 0);
    EXPECT_EQ(p.opacityStart, 0);
    EXPECT_EQ(p.zoomXStart, 100);
    EXPECT_EQ(p.angleStart, 0);
    EXPECT_EQ(p.shownByMap, -1);
    EXPECT_FALSE(p.erased);
    EXPECT_TRUE(p.hidden);
}

TEST_F(PictureTest, OlderVersionsReadWhatTheyHadAndKeepInitialValuesForTheRest) {
    struct Case {
        int version;
        int32_t toneLeft, shownByEvent, pulseX, effectExtra0, shapeKind, zoomRateXStart, movieVolume;
        bool tileFrame;
        size_t filters;
    } cases[] = {
        {104, 0, -1, 0, 0, -1, 100, 100, false, 0},        {105, 1002, -1, 0, 0, -1, 100, 100, false, 0},
        {114, 1002, -1, 0, 0, -1, 100, 100, true, 0},      {115, 1002, 3300, 0, 0, -1, 100, 100, true, 0},
        {116, 1002, 3300, 3100, 0, -1, 100, 100, true, 0}, {117, 1002, 3300, 3100, 3200, -1, 100, 100, true, 0},
        {118, 1002, 3300, 3100, 3200, 3, 100, 100, true, 0}, {129, 1002, 3300, 3100, 3200, 3, 4007, 100, true, 0},
        {135, 1002, 3300, 3100, 3200, 3, 4007, 5003, true, 0}, {137, 1002, 3300, 3100, 3200, 3, 4007, 5003, true, 1},
    };
    for (const Case& c : cases) {
        // The shape flag is set and "<SQUARE>" is a shape name, so the record is not erased on
        // load, and fields set after erasure cannot hide a misread.
        std::vector<uint8_t> b = RecordOfVersion(c.version, "<SQUARE>");
        Game_Picture p;
        ASSERT_TRUE(RecordLoadBytes(p, b, int16_t(c.version))) << c.version;
        // Reading to exactly the end for every version shows that each gate in the reader matches
        // the builder's gate; a gate that was one version off would leave bytes over or run short.
        EXPECT_EQ(SaveStream.position, int32_t(b.size())) << c.version;
        EXPECT_EQ(p.colourStart[2], 6) << c.version;
        EXPECT_EQ(p.toneLeft, c.toneLeft) << c.version;
        EXPECT_EQ(p.followsMap, c.version >= 107) << c.version;
        EXPECT_EQ(p.tileFrame, c.tileFrame) << c.version;
        EXPECT_EQ(p.shownByEvent, c.shownByEvent) << c.version;
        EXPECT_EQ(p.pulseX, c.pulseX) << c.version;
        EXPECT_EQ(p.effectExtra[0], c.effectExtra0) << c.version;
        EXPECT_EQ(p.shapeKind, c.shapeKind) << c.version;
        EXPECT_EQ(p.zoomRateXStart, c.zoomRateXStart) << c.version;
        EXPECT_EQ(p.movieVolume, c.movieVolume) << c.version;
        EXPECT_EQ(p.movieRestored, c.version >= 135 ? 1 : 0) << c.version;
        EXPECT_EQ(p.filters.size(), c.filters) << c.version;
        EXPECT_EQ(p.cut, c.version >= 137 ? 1 : 0) << c.version;
        EXPECT_FALSE(p.erased) << c.version;
    }
}

TEST_F(PictureTest, ADamagedRecordStopsAtTheFirstItemThatDoesNotFit) {
    std::vector<uint8_t> whole = RecordSaveBytes(RecordFilledPicture());
    // Every prefix shorter than the whole record must fail and set overrun. Position is allowed to
    // stop before the cut but never past it.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<uint8_t> b(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
        Game_Picture p;
        EXPECT_FALSE(RecordLoadBytes(p, b)) << cut;
        EXPECT_EQ(SaveStream.overrun, 1) << cut;
        EXPECT_LE(SaveStream.position, int32_t(cut)) << cut;
    }
    struct Patch {
        const char* what;
        size_t offset;  // from P when `afterText`
        bool afterText;
        int width;
        int32_t value;
    } patches[] = {
        {"negative text length", 10, false, 2, -5},
        {"text longer than the record", 10, false, 2, 30000},
        {"negative filter count", 379, true, 4, -1},
        {"filter count past the bytes", 379, true, 4, 0x10000000},
        {"negative filter length", 383, true, 4, -2},
        {"filter length past the bytes", 383, true, 4, 0x7FFFFFFF},
    };
    const size_t P = 12 + RecordFilledPicture().fileName.size() + 1;
    for (const Patch& patch : patches) {
        std::vector<uint8_t> b = whole;
        // The text-length patches sit at fixed offset 10. The filter ones sit after the text, at
        // the count (P+379) and the first filter's length (P+383).
        const size_t at = patch.afterText ? P + patch.offset : patch.offset;
        for (int i = 0; i < patch.width; ++i) b[at + size_t(i)] = uint8_t(uint32_t(patch.value) >> (8 * i));
        Game_Picture p;
        EXPECT_FALSE(RecordLoadBytes(p, b)) << patch.what;
        EXPECT_EQ(SaveStream.overrun, 1) << patch.what;
        // However large the count the bytes claim, the loaded list holds no more than the three
        // filters the record actually carries.
        EXPECT_LE(p.filters.size(), 3u) << patch.what;
    }
}

TEST_F(PictureTest, ARunningTransitionFromADamagedSaveNeverDividesByZero) {
    Game_Picture saved;
    saved.isString = true;
    saved.textRenderer.text = "a";
    // Total 0 with 5 frames left would make a left/total ratio divide by zero. The check below
    // shows the load raises the total to at least the frames left.
    saved.transitionLeft = 5;
    saved.transitionTotal = 0;
    std::vector<uint8_t> b = RecordSaveBytes(saved);
    Game_Picture p;
    ASSERT_TRUE(RecordLoadBytes(p, b));
    EXPECT_EQ(p.transitionLeft, 5);
    EXPECT_GE(p.transitionTotal, 5);
}

// A string picture's text, or an image's name, too long for the record's 16-bit length marks
// the save refused (the write's box), as the system state's texts do: never saved cut short.
// At the limit it is saved whole and reads back.
TEST_F(PictureTest, ATextTooLongForTheLengthRefusesTheSave) {
    struct Case {
        const char* what;
        bool isString;
        std::string text;
        bool refused;
    } cases[] = {
        {"plain", true, std::string(40000, 'a'), true},
        {"one past the limit", true, std::string(32767, 'b'), true},
        {"an image's name", false, std::string(32767, 'n'), true},
        {"exactly the limit", true, std::string(32766, 'c'), false},
        {"a character at the limit", true, std::string(32763, 'd') + "\xE3\x81\x82", false},
    };
    for (const Case& c : cases) {
        Game_Picture saved;
        saved.isString = c.isString;
        (c.isString ? saved.textRenderer.text : saved.fileName) = c.text;
        std::vector<uint8_t> b = RecordSaveBytes(saved);
        // valueTooLong is set by the write, so the record's bytes are still produced, but the save
        // is marked refused rather than silently truncated.
        EXPECT_EQ(SaveStream.valueTooLong != 0, c.refused) << c.what;
        if (c.refused) continue;
        EXPECT_EQ(size_t(RecordInt16At(b, 10)), c.text.size() + 1) << c.what;
        Game_Picture p;
        ASSERT_TRUE(RecordLoadBytes(p, b)) << c.what;
        EXPECT_EQ(SaveStream.position, int32_t(b.size())) << c.what;
        EXPECT_EQ(p.textRenderer.text, c.text) << c.what;
    }
}

TEST_F(PictureTest, PicturesThatCannotComeBackAreErasedWhenRead) {
    struct Case {
        const char* what;
        bool isString;
        std::string name;
        int32_t snapshotKind;
        bool erased;
    } cases[] = {
        {"image without a name", false, "", -1, true},
        {"screen capture", false, "<SCREENSHOT>", 2, true},
        {"map capture", false, "<MAP_SCREENSHOT>", -1, false},
        {"string picture without text", true, "", -1, false},
        {"shape", false, "<SQUARE>", -1, false},
    };
    for (const Case& c : cases) {
        Game_Picture saved;
        saved.number = 3;
        saved.isString = c.isString;
        saved.isShape = c.name == "<SQUARE>";
        saved.fileName = c.name;
        saved.snapshotKind = c.snapshotKind;
        std::vector<uint8_t> b = RecordSaveBytes(saved);
        Game_Picture p;
        ASSERT_TRUE(RecordLoadBytes(p, b)) << c.what;
        EXPECT_EQ(p.erased, c.erased) << c.what;
    }
}

TEST_F(PictureTest, ReloadRebuildsImagesShapesAndTextMetrics) {
    // A 64x32 image. Divided 4 by 2 it gives 8 cells of 16x16; the shape of the same name is
    // expected to give 9 cells.
    WriteImage("pic.png", 64, 32);
    Game_Picture image;
    image.number = 1;
    image.fileName = "pic.png";
    image.divX = 4;
    image.divY = 2;
    Game_Picture shape;
    shape.number = 2;
    shape.isShape = true;
    shape.fileName = "<SQUARE>";
    shape.divX = 50;
    Game_Picture frame;
    frame.number = 3;
    frame.isShape = true;
    frame.fileName = "pic.png";
    frame.divX = 90;
    frame.divY = 60;
    Game_Picture zero;
    zero.number = 4;
    zero.fileName = "pic.png";
    zero.divX = 0;
    // Zero and negative divisions are kept as saved, yet the cell takes the whole image width of
    // 64, as if there were one column.
    zero.divY = -3;
    for (Game_Picture* saved : {&image, &shape, &frame, &zero}) {
        std::vector<uint8_t> b = RecordSaveBytes(*saved);
        Game_Picture p;
        // Only a reload rebuilds the image, the cells and the sizes and clears hidden. A plain
        // load leaves hidden true, as the round-trip test shows.
        ASSERT_TRUE(RecordLoadBytes(p, b, 142, true)) << saved->number;
        EXPECT_FALSE(p.hidden) << saved->number;
        EXPECT_EQ(p.divX, saved->divX) << saved->number;
        if (saved == &image) {
            EXPECT_EQ(p.cells.size(), 8u);
            EXPECT_EQ(p.cellWidthStart, 16);
            EXPECT_EQ(p.cellHeightStart, 16);
        }
        if (saved == &frame) {
            EXPECT_EQ(p.cells.size(), 9u);
        }
        if (saved == &zero) {
            EXPECT_EQ(p.cellWidthStart, 64);
        }
    }
    // Loading pic.png and measuring the shapes must report no errors.
    EXPECT_TRUE(Errors().empty());
}

}  // namespace

namespace {

using PictureTextReloadTest = TextRenderTest::TextRendererTest;

TEST_F(PictureTextReloadTest, AStringPictureMeasuresItsTextWhenReloaded) {
    Game_Picture saved;
    saved.number = 4;
    saved.isString = true;
    saved.textRenderer.text = "abc" + TextRenderTest::Sp(SpanCode::FontSize, 30) + "de";
    std::vector<uint8_t> b = RecordSaveBytes(saved);
    // The speed is changed after saving, so a reload taking 77 shows the text speed comes from
    // SystemState, not from the record.
    SystemState.defaultTextSpeed = 77;
    Game_Picture p;
    ASSERT_TRUE(RecordLoadBytes(p, b, 142, true));
    EXPECT_FALSE(p.hidden);
    EXPECT_EQ(p.textRenderer.speed, 77);
    Game_TextRenderer alone;
    alone.text = saved.textRenderer.text;
    int width = 0, height = 0;
    // A separate renderer measures the same text, span included, and the reloaded picture must
    // report those same sizes as both start and target.
    alone.Measure(&width, &height);
    EXPECT_GT(width, 0);
    EXPECT_EQ(p.cellWidthTarget, width);
    EXPECT_EQ(p.cellWidthStart, width);
    EXPECT_EQ(p.cellHeightTarget, height);
    EXPECT_EQ(p.cellHeightStart, height);
    // SaveStream is global, and this fixture puts it back to a fresh stream so the next test does
    // not inherit its read state.
    SaveStream = Game_SaveStream();
}

}  // namespace

namespace {

TEST_F(PictureTest, TheSmallestRecordStillPassesTheTablesCountCheck) {
    // A version-104 record with L = 0 and no text at all is what every version has at least.
    std::vector<uint8_t> record = RecordOfVersion(104, "");
    EXPECT_EQ(record.size(), 84u + 1u) << "the text's zero byte";
    // Bytes 10 to 12 are the length 1 and the zero byte. Replacing them with a length of 0 and no
    // text gives 85 - 3 + 2 = 84 bytes, the least any record can be.
    record.erase(record.begin() + 10, record.begin() + 13);
    record.insert(record.begin() + 10, {0, 0});
    // The two bytes in front are a count of one. A table that required more than 84 bytes per
    // picture would reject this data even though it is valid.
    std::vector<uint8_t> b = {1, 0};
    b.insert(b.end(), record.begin(), record.end());
    ASSERT_EQ(b.size(), 2u + 84u);
    Game_PictureTable table;
    SaveStream.BeginRead(b.data(), int32_t(b.size()), 104, true);
    EXPECT_TRUE(table.Load(false));
    EXPECT_EQ(SaveStream.overrun, 0);
    EXPECT_EQ(SaveStream.position, int32_t(b.size()));
    EXPECT_TRUE(table.pictures.empty()) << "an image without a name is erased";
}

}  // namespace

namespace {

TEST_F(PictureTest, OnlyStringPicturesOfOldSavesGetTheirSpansUpgraded) {
    // "a", the old backslash span (01 1F), "b": the current form has a length byte.
    const std::string old = "a\x01\x1f" "b";
    const std::string upgraded = "a\x01\x02\x01" "b";
    struct Case {
        int version;
        bool isString;
        std::string expected;
    } cases[] = {{124, true, upgraded}, {125, true, old}, {124, false, old}};
    for (const Case& c : cases) {
        std::vector<uint8_t> b = RecordOfVersion(c.version, old);
        // The picture is re-marked as a string picture, or as a plain image, and the shape flag is
        // cleared, so only the version and the string flag decide whether the text is rewritten.
        b[8] = c.isString ? 1 : 0;
        b[9] = 0;
        Game_Picture p;
        ASSERT_TRUE(RecordLoadBytes(p, b, int16_t(c.version))) << c.version;
        EXPECT_EQ(SaveStream.position, int32_t(b.size())) << c.version;
        // Only a string picture saved before version 125 gets the old span rewritten, so version
        // 125 and image names keep their bytes as they were.
        EXPECT_EQ(c.isString ? p.textRenderer.text : p.fileName, c.expected) << c.version << c.isString;
    }
}

}  // namespace

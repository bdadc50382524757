// The rotated blit: placement, cardinal turns against ImageMagick, and every kernel against the
// textured reference at angle 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_reference.h"
#include "mxlib/graphics/soft/memimg_rotate_blit.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_test_image.h"
#include "support/required_tool.h"

namespace MxLib {
namespace {

void RotTestState(int mode, int param, uint32_t bright, MX_RECT area) {
    static const int tablesBuilt = MemImgTablesInit();
    (void)tablesBuilt;
    MemImgBlendModeSet(mode, param);
    MemImgDrawBrightSet(bright);
    MemImgDrawAreaSet(&area);
}

// Angle 0 at scale 1 is the textured reference with the top-left texel at the centre less half the size,
// in every mode, format, source kind and option.
class RotDifferential : public testing::Test, protected MemImgRandomImages {
protected:
    RotDifferential() : MemImgRandomImages(1501) {}

    void RunOne(int colorType, int kind, int mode, bool withBlend, int tint, int trans, int param) {
        RotTestState(mode, param, tint == 0 ? 0xFFFFFFFF : (tint == 1 ? 0x00FFFFFE : R()),
                     {Range(-2, 6), Range(-2, 6), Range(10, 30), Range(10, 20)});
        MemImgBlendGraphTableSet(Range(0, 255), Range(0, 255));
        int sw = Range(1, 16), sh = Range(1, 10), cx = Range(-4, 30), cy = Range(-4, 20);
        MemImgTestImage src(sw, sh, colorType, kind == 2, kind == 1), fast(30, 20, colorType), ref(30, 20, colorType),
            blend(sw + Range(0, 2), sh + Range(0, 2), 2);
        Fill(src, kind, colorType);
        Fill(fast, 0, colorType);
        std::memcpy(ref.image.store->pixels, fast.image.store->pixels, size_t(fast.image.store->pitch) * 20);
        Fill(blend, 0, 2);
        src.image.store->transparentFlag = Range(0, 5) != 0;
        src.image.store->transparentColor = Range(0, 4) == 0 ? R() : src.Get(Range(0, sw - 1), Range(0, sh - 1));
        const MEMIMG* b = withBlend ? &blend.image : nullptr;
        MemImgRotateBlit(&fast.image, &src.image, cx, cy, 0.0f, 1.0f, 1.0f, trans, 0, 0, b);
        MemImgReferenceTexturedBlit(&ref.image, &src.image, cx - sw / 2, cy - sh / 2, trans, b);
        ASSERT_EQ(fast.Bytes(), ref.Bytes())
            << "type " << colorType << " kind " << kind << " mode " << mode << " p " << param << " blend " << withBlend
            << " tint " << tint << " trans " << trans << " source " << sw << "x" << sh << " centre " << cx << "," << cy;
    }
};

TEST_F(RotDifferential, AngleZeroMatchesTheTexturedReference) {
    for (int colorType = 0; colorType < 2; ++colorType)
        for (int kind = 0; kind < 3; ++kind)
            for (int mode : {0, 1, 2, 3, 4, 10, 11, 9, -3})
                for (int withBlend = 0; withBlend < 2; ++withBlend)
                    for (int tint = 0; tint < 3; ++tint)
                        for (int trans = 0; trans < 2; ++trans)
                            for (int param : {0, 128, 255, -1})
                                ASSERT_NO_FATAL_FAILURE(RunOne(colorType, kind, mode, withBlend != 0, tint, trans,
                                                               param < 0 ? Range(0, 255) : param));
}

TEST(MemImgRotateBlit, RefusesWhatHasNoPicture) {
    RotTestState(0, 0, 0xFFFFFFFF, {0, 0, 32, 32});
    MemImgTestImage src(8, 6, 1), dst(32, 32, 1), smallBlend(8, 5, 2), pal(32, 32, 1, 1, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) src.Set(x, y, 0xFF000000u | uint32_t(x + 1));
    const float nan = std::nanf(""), inf = INFINITY;
    struct Case {
        float angle, xs, ys;
        const MEMIMG* blend;
        int mirrorX;
    };
    const Case cases[] = {{0, 0, 1, nullptr, 0},   {0.5f, 1, 0, nullptr, 0}, {nan, 1, 1, nullptr, 0},
                          {0, inf, 1, nullptr, 0}, {0, 1, nan, nullptr, 1},  {0, 1, 1, &smallBlend.image, 0},
                          {inf, 1, 1, nullptr, 1}};
    for (const Case& c : cases)
        MemImgRotateBlit(&dst.image, &src.image, 16, 16, c.angle, c.xs, c.ys, 0, c.mirrorX, 0, c.blend);
    MemImgRotateBlit(&pal.image, &src.image, 16, 16, 0, 1, 1, 0, 0, 0, nullptr);
    EXPECT_TRUE(dst.Drawn().empty());
    EXPECT_TRUE(pal.Drawn().empty());
    // A negative scale mirrors through the scan.
    MemImgRotateBlit(&dst.image, &src.image, 16, 16, 0, -1, 1, 0, 0, 0, nullptr);
    EXPECT_EQ(dst.Drawn().size(), 48u);
}

// The texel bound of a source 8192 wide is 2^31, still an unsigned 32-bit value: its last
// columns are drawn. One column more wraps the bound and is refused.
TEST(MemImgRotateBlit, WidestSourceIsDrawnToItsLastColumn) {
    RotTestState(0, 0, 0xFFFFFFFF, {0, 0, 64, 8});
    struct Case {
        int width;
        size_t drawn;
    };
    for (const Case& c : {Case{8192, 64}, Case{8191, 62}, Case{8193, 0}}) {
        MemImgTestImage src(c.width, 2, 1), dst(64, 8, 1);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < c.width; ++x) src.Set(x, y, 0xFF000000u | uint32_t(y << 16 | x));
        // Destination column 0 takes texel 8160: x - centre + width / 2.
        int cx = c.width / 2 - 8160;
        MemImgRotateBlit(&dst.image, &src.image, cx, 2, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
        ASSERT_EQ(dst.Drawn().size(), c.drawn) << c.width;
        for (auto [x, y] : dst.Drawn()) EXPECT_EQ(dst.Get(x, y), src.Get(8160 + x, y - 1)) << c.width << " " << x;
    }
}

// The mirrored path hands whole-pixel corners to the quad transform, truncating the exact half
// size where the scan path pins the half rounded down, and a quad mirrored left to right skips
// its left column (its texel coordinate there is the width) and takes its right one: mirrored
// left to right, an even-wide source sits one column right of where the scan path puts it and
// an odd-wide one keeps its column; an odd-high one sits one row up, every texel shown.
TEST(MemImgRotateBlit, MirroredPlacementTruncatesTheHalfSize) {
    RotTestState(0, 0, 0xFFFFFFFF, {0, 0, 32, 32});
    for (auto [w, h] : {std::pair{5, 3}, {4, 2}}) {
        MemImgTestImage src(w, h, 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) src.Set(x, y, 0x01000000u | uint32_t(y * 16 + x + 1));
        MemImgTestImage plain(32, 32, 1), flopped(32, 32, 1);
        MemImgRotateBlit(&plain.image, &src.image, 10, 10, 0.0f, 1.0f, 1.0f, 0, 0, 0, nullptr);
        MemImgRotateBlit(&flopped.image, &src.image, 10, 10, 0.0f, 1.0f, 1.0f, 0, 1, 0, nullptr);
        int left = 10 - w / 2, top = 10 - h / 2, right = 1 - w % 2, up = h % 2;
        ASSERT_EQ(plain.Drawn().size(), size_t(w * h)) << w << "x" << h;
        ASSERT_EQ(flopped.Drawn().size(), size_t(w * h)) << w << "x" << h;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                EXPECT_EQ(plain.Get(left + x, top + y), src.Get(x, y)) << w << "x" << h << " " << x << "," << y;
                EXPECT_EQ(flopped.Get(left + right + x, top - up + y), src.Get(w - 1 - x, y))
                    << w << "x" << h << " " << x << "," << y;
            }
    }
}

// Any angle, scale, mirror and centre: nothing outside the draw area changes.
TEST(MemImgRotateBlit, AnyTurnStaysInsideTheArea) {
    std::mt19937 rng(1502);
    auto range = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int it = 0; it < 400; ++it) {
        MX_RECT area = {range(0, 10), range(0, 10), range(10, 40), range(10, 40)};
        RotTestState(range(0, 1) * 2, 255, 0xFFFFFFFF, area);
        int sw = range(1, 20), sh = range(1, 20);
        MemImgTestImage src(sw, sh, 1), dst(40, 40, 1);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) src.Set(x, y, 0x01010101u);
        float angle = float(range(-700, 700)) / 100.0f, xs = float(range(-300, 300)) / 100.0f;
        float ys = float(range(-300, 300)) / 100.0f;
        MemImgRotateBlit(&dst.image, &src.image, range(-20, 60), range(-20, 60), angle, xs, ys, 0, range(0, 1),
                         range(0, 1), nullptr);
        for (auto [x, y] : dst.Drawn())
            ASSERT_TRUE(x >= area.left && x < area.right && y >= area.top && y < area.bottom) << it;
    }
}

#if !defined(_WIN32)
// ImageMagick's built-in picture, as 32-bit pixels with the fourth byte set so none reads as empty.
bool RotMagick(const std::string& args, int* w, int* h, std::vector<uint32_t>* out) {
    std::string cmd = "convert rose: " + args + " -depth 8 ppm:- 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) return false;
    int maxv = 0;
    bool ok = std::fscanf(f, "P6 %d %d %d", w, h, &maxv) == 3 && maxv == 255 && std::fgetc(f) != EOF;
    std::vector<uint8_t> raw(ok ? size_t(*w) * size_t(*h) * 3 : 0);
    ok = ok && std::fread(raw.data(), 1, raw.size(), f) == raw.size();
    pclose(f);
    if (!ok) return false;
    out->resize(size_t(*w) * size_t(*h));
    for (size_t i = 0; i < out->size(); ++i)
        (*out)[i] = 0xFF000000u | uint32_t(raw[i * 3]) << 16 | uint32_t(raw[i * 3 + 1]) << 8 | raw[i * 3 + 2];
    return true;
}

TEST(MemImgRotateBlit, CardinalTurnsEqualImageMagick) {
    int w = 0, h = 0;
    std::vector<uint32_t> rose;
    TARQ_REQUIRE_TOOL(RotMagick("", &w, &h, &rose), "ImageMagick's convert");
    MemImgTestImage src(w, h, 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src.Set(x, y, rose[size_t(y * w + x)]);
    struct Case {
        const char* args;
        float angle, scale;
        int mirrorX, mirrorY;
    };
    const float pi = 3.14159265358979f;
    const Case cases[] = {
        {"-rotate 90", pi / 2, 1, 0, 0}, {"-rotate 180", pi, 1, 0, 0}, {"-rotate 270", -pi / 2, 1, 0, 0},
        {"-sample 200%", 0, 2, 0, 0},    {"-flop", 0, 1, 1, 0},        {"-flip", 0, 1, 0, 1},
        {"-flip -flop", 0, 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        int ew = 0, eh = 0;
        std::vector<uint32_t> want;
        ASSERT_TRUE(RotMagick(c.args, &ew, &eh, &want));
        RotTestState(0, 0, 0xFFFFFFFF, {0, 0, 300, 300});
        MemImgTestImage dst(300, 300, 1);
        MemImgRotateBlit(&dst.image, &src.image, 150, 150, c.angle, c.scale, c.scale, 0, c.mirrorX, c.mirrorY, nullptr);
        auto drawn = dst.Drawn();
        ASSERT_EQ(drawn.size(), size_t(ew * eh));
        int left = 1000, top = 1000;
        for (auto [x, y] : drawn) left = std::min(left, x), top = std::min(top, y);
        for (int y = 0; y < eh; ++y)
            for (int x = 0; x < ew; ++x)
                ASSERT_EQ(dst.Get(left + x, top + y), want[size_t(y * ew + x)]) << x << "," << y;
    }
}
#endif

}  // namespace
}  // namespace MxLib

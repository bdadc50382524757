/*
 * Checks that the Direct3D 9 blend layer draws what the software renderer draws, and that its
 * stage-program tables and blend records are consistent. The fixture builds a 16x16 background and
 * an 8x8 image, blits the image at (4,4) through the MemImg renderer, then builds a D3D9BlendInfo
 * for the same draw and evaluates it pixel by pixel with PixelBlend. The two pictures are compared
 * channel by channel. The other tests need no device: they read the stage programs and the record
 * that D3D9Gfx_BlendInfoBuild fills in, then check its alpha test, factors and terminating stage.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_blit.h"
#include "mxlib/graphics/soft/memimg_primitive.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/rect_clip.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_api.h"
#include "mxlib/graphics/d3d9/d3d9_blend.h"
#include "mxlib/graphics/d3d9/d3d9_evaluator.h"

namespace d3d9_blend_test {

using namespace MxLib;
using namespace TestSupport;

// ---- the software renderer's pictures

constexpr int kScreen = 16, kImage = 8, kAt = 4;

// SoftPicture changes the global MemImg state (draw area, blend mode, brightness), so SetUp saves
// that state and TearDown restores it for the following tests.
class D3D9BlendEvaluatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedSoft_ = MemImgState;
        MemImgTablesInit();
        for (int i = 0; i < kScreen * kScreen; ++i)
            background_.push_back(0xFF000000u | uint32_t(i * 7 % 256) << 16 | uint32_t(i * 13 % 256) << 8 |
                                  uint32_t(255 - i % 256));
        // Since kImage is 8, i % 8 is the column, so each image column has one alpha from this
        // list. This covers the edges 0, 1, 254 and 255 as well as mid values.
        const uint32_t alphas[8] = {0, 255, 128, 1, 254, 64, 200, 255};
        for (int i = 0; i < kImage * kImage; ++i)
            image_.push_back(alphas[i % 8] << 24 | uint32_t(i * 37 % 256) << 16 | uint32_t(i * 91 % 256) << 8 |
                             uint32_t(i * 5 % 256));
        // The same colours with alpha forced to 255, used for cases drawn without a texture alpha.
        opaque_ = image_;
        for (uint32_t& p : opaque_) p |= 0xFF000000u;
    }
    void TearDown() override { MemImgState = savedSoft_; }

    // One draw: blend mode, its parameter, the 0xRRGGBB brightness, and whether the image is used
    // without alpha.
    struct Case {
        int mode, param;
        uint32_t bright;
        bool opaque;  // a graph without an alpha channel
    };

    // Both buffers are copies, so the fixture's pictures stay untouched and each case starts from
    // the same background.
    std::vector<uint32_t> SoftPicture(const Case& c) {
        std::vector<uint32_t> screen = background_, image = c.opaque ? opaque_ : image_;
        MEMIMG dest{}, source{};
        MemImgInit(&dest, kScreen, kScreen, kScreen * 4, 0, 1, 0, 0, 0, screen.data());
        MemImgInit(&source, kImage, kImage, kImage * 4, 0, 1, 0, 1, 0, image.data());
        const MX_RECT area{0, 0, kScreen, kScreen};
        // The draw area is the whole screen, so no clipping trims the 8x8 blit at (4,4).
        MemImgDrawAreaSet(&area);
        MemImgBlendModeSet(c.mode, c.param);
        MemImgDrawBrightSet(c.bright);
        MemImgBlit(&dest, &source, kAt, kAt, 1, nullptr);
        MemImgTerminate(&source);
        MemImgTerminate(&dest);
        return screen;
    }

    // The record the back end builds for the draw as the draw preparation sets it up (a
    // transparent draw of the graph, 2D depth off), evaluated over each pixel.
    std::vector<uint32_t> EvaluatedPicture(const Case& c, D3D9BlendInfo* built) {
        // Only its address is used, as a non-null draw texture.
        static int textureStandIn;
        D3D9BlendInput in{};
        in.blendMode = c.mode;
        in.drawTexture = &textureStandIn;
        in.textureAlpha = c.opaque ? 0 : 1;
        // The diffuse colour is requested only when the brightness is not white, and the diffuse
        // alpha only for blending modes.
        in.useDiffuseColor = (c.bright & 0xFFFFFF) != 0xFFFFFF;
        in.useDiffuseAlpha = c.mode != 0;
        in.blendOpSupported = 1;
        int skip = 0;
        D3D9Gfx_BlendInfoBuild(in, built, &skip);
        // Every case here draws something, so the build must not ask to skip the draw.
        EXPECT_EQ(skip, 0);
        const std::vector<uint32_t>& image = c.opaque ? opaque_ : image_;
        StageInputs inputs{};
        // The diffuse alpha is 255 for mode 0 and the parameter otherwise. The case {1, 200,
        // 0xC08040} gives 0xC8C08040.
        inputs.diffuse = FromArgb(uint32_t(c.mode == 0 ? 255 : c.param) << 24 | (c.bright & 0xFFFFFF));
        inputs.specular = FromArgb(0xFFFFFFFFu);
        inputs.factor = FromArgb(built->textureFactor);
        std::vector<uint32_t> screen = background_;
        // Only the 8x8 area at (kAt, kAt) is evaluated; the rest keeps the background, as the soft
        // blit leaves it.
        for (int y = 0; y < kImage; ++y)
            for (int x = 0; x < kImage; ++x) {
                inputs.texel = FromArgb(image[size_t(y * kImage + x)]);
                uint32_t& p = screen[size_t((kAt + y) * kScreen + kAt + x)];
                // The evaluator gets the current screen pixel as the destination, which is what
                // the device's frame-buffer blend would read.
                p = PixelBlend(*built, inputs, p);
            }
        return screen;
    }

    MEMIMG_STATE savedSoft_{};
    std::vector<uint32_t> background_, image_, opaque_;
};

// The programs without a blend graph, with the blend table's factors, give the software
// renderer's picture in each of its blend modes (kinds 0, 1 and 2, each way of using the
// diffuse colour and alpha, with and without the texture's alpha).
TEST_F(D3D9BlendEvaluatorTest, ProgramsWithoutBlendGraphMatchTheSoftwareRenderer) {
    // Each row is {mode, param, bright, opaque}. These are 23 cases over modes 0 to 4, 10 and 11,
    // with white and tinted brightness and with and without texture alpha.
    const Case cases[] = {
        {0, 255, 0xFFFFFF, true},   {0, 255, 0x80C0FF, true},   {0, 255, 0xFFFFFF, false}, {0, 255, 0x80C0FF, false},
        {1, 255, 0xFFFFFF, false},  {1, 128, 0xFFFFFF, false},  {1, 200, 0xC08040, false}, {1, 90, 0xC08040, true},
        {2, 255, 0xFFFFFF, false},  {2, 100, 0xFFFFFF, false},  {2, 100, 0x40FF80, true},  {3, 255, 0xFFFFFF, false},
        {3, 150, 0x80FF80, false},  {3, 150, 0x80FF80, true},   {4, 255, 0xFFFFFF, true},  {4, 128, 0xFFFFFF, true},
        {4, 128, 0x8040FF, true},   {10, 255, 0xFFFFFF, false}, {10, 90, 0xFFFFFF, false}, {10, 90, 0x70A0FF, true},
        {11, 255, 0xFFFFFF, false}, {11, 128, 0x40A0FF, false}, {11, 128, 0x40A0FF, true},
    };
    for (const Case& c : cases) {
        D3D9BlendInfo built;
        const std::vector<uint32_t> soft = SoftPicture(c), stages = EvaluatedPicture(c, &built);
        std::string where;
        // The largest channel difference between the two 16x16 pictures; its position is written
        // to where for the message.
        const int worst = TestSupport::WorstChannel(soft, stages, kScreen, false, &where);
        // A copy is exact; blends differ by the software renderer's integer steps, at most 3.
        const bool copy = c.mode == 0 && c.opaque && c.bright == 0xFFFFFF;
        EXPECT_LE(worst, copy ? 0 : 3) << "mode " << c.mode << " param " << c.param << " bright " << std::hex
                                       << c.bright << std::dec << (c.opaque ? " opaque" : "") << " ("
                                       << built.stageCount << " stages): worst at " << where;
    }
}

// The premultiplied kinds (4, 5, 6) are their plain kinds (0, 2, 3) scaled by the diffuse alpha.
TEST(D3D9StageProgramTest, PremultipliedKindsScaleTheirPlainKindsByTheDiffuseAlpha) {
    // Each pair is {premultiplied kind, plain kind}.
    const int pairs[3][2] = {{4, 0}, {5, 2}, {6, 3}};
    // The texel alphas are 0x80, 0xFF and 0x40, so the alpha channel takes three distinct values.
    const uint32_t texels[] = {0x80FF4020u, 0xFF102030u, 0x40C0C0C0u};
    for (const auto& pair : pairs)
        for (int c = 0; c < 2; ++c)
            for (int t = 0; t < 3; ++t)
                for (uint32_t texel : texels) {
                    static int stand;
                    StageInputs in{};
                    // The diffuse alpha 0x99 is 0.6, which is the scale the premultiplied result
                    // should show.
                    in.diffuse = FromArgb(0x99C08040u);
                    in.factor = FromArgb(0xFFFFFFFFu);
                    in.texel = FromArgb(texel);
                    const auto run = [&](int kind) {
                        D3D9BlendInfo info{};
                        // Both kinds use the same c and t, with the second argument 0 and the
                        // fourth 1, so only the kind differs between them.
                        const D3D9StageProgram& p = D3D9Gfx_StageProgramGet(kind, 0, c, 1, t);
                        info.stageCount = p.stageCount;
                        std::copy(p.stages, p.stages + kD3D9StageMax, info.stages);
                        // Stage 0 is given a non-null texture so that StagesRun has one to sample.
                        info.stages[0].texture = &stand;
                        return StagesRun(info, in);
                    };
                    const Rgba premultiplied = run(pair[0]), plain = run(pair[1]);
                    for (int ch = 0; ch < 3; ++ch)
                        EXPECT_NEAR(premultiplied.c[ch], std::min(1.0, plain.c[ch]) * in.diffuse.c[3], 1e-9)
                            << "kind " << pair[0] << " c " << c << " t " << t << " channel " << ch;
                    // Premultiplying leaves the alpha channel as the plain kind gives it.
                    EXPECT_NEAR(premultiplied.c[3], plain.c[3], 1e-9);
                }
}

// Every program is well formed: stage counts, known operations, unread arguments left at -1,
// the texture coordinates 0 or 1, results to the current register, nothing after the count.
TEST(D3D9StageProgramTest, AllProgramsAreWellFormed) {
    // SELECTARG1 reads only argument 1 and SELECTARG2 only argument 2; every other operation reads
    // both.
    const auto reads = [](int op, int which) {
        if (op == D3DTOP_SELECTARG1) return which == 1;
        if (op == D3DTOP_SELECTARG2) return which == 2;
        return true;
    };
    int programs = 0;
    // 7 kinds × 4 × 2 × 2 × 3 gives the 336 programs counted at the end.
    for (int kind = 0; kind < 7; ++kind)
        for (int g = 0; g < 4; ++g)
            for (int c = 0; c < 2; ++c)
                for (int a = 0; a < 2; ++a)
                    for (int t = 0; t < 3; ++t) {
                        const D3D9StageProgram& p = D3D9Gfx_StageProgramGet(kind, g, c, a, t);
                        ++programs;
                        const std::string name = "kind " + std::to_string(kind) + " g " + std::to_string(g) + " c " +
                                                 std::to_string(c) + " a " + std::to_string(a) + " t " +
                                                 std::to_string(t);
                        // Kind 1 has a program only for the first value of g; the others must be
                        // empty.
                        if (kind == 1 && g != 0) {
                            EXPECT_EQ(p.stageCount, 0) << name;
                            continue;
                        }
                        EXPECT_GE(p.stageCount, 1) << name;
                        EXPECT_LE(p.stageCount, 6) << name;
                        for (int i = 0; i < kD3D9StageMax; ++i) {
                            const D3D9TextureStageInfo& s = p.stages[i];
                            // Stages past the count must stay zeroed.
                            if (i >= p.stageCount) {
                                EXPECT_EQ(s.colorOp, 0) << name;
                                continue;
                            }
                            EXPECT_EQ(s.resultTemp, 0) << name;
                            EXPECT_TRUE(s.texCoordIndex == 0 || s.texCoordIndex == 1) << name;
                            for (const auto& [op, a1, a2] : {std::tuple{s.colorOp, s.colorArg1, s.colorArg2},
                                                             std::tuple{s.alphaOp, s.alphaArg1, s.alphaArg2}}) {
                                EXPECT_GE(op, D3DTOP_SELECTARG1) << name;
                                EXPECT_LE(op, D3DTOP_BLENDCURRENTALPHA) << name;
                                // An argument is -1 exactly when its operation does not read it.
                                EXPECT_EQ(a1 == -1, !reads(op, 1)) << name << " stage " << i;
                                EXPECT_EQ(a2 == -1, !reads(op, 2)) << name << " stage " << i;
                            }
                        }
                    }
    EXPECT_EQ(programs, 336);
}

// The effective mode and the alpha test the record carries.
TEST(D3D9BlendInfoTest, TheRecordFollowsTheModeAndTheGraph) {
    // Only their addresses are used, as non-null draw and blend textures.
    static int texture, blend;
    struct Case {
        const char* name;
        D3D9BlendInput in;
        int mode;  // effective
        int alphaTest, alphaRef, alphaFunc, blendEnable, skip;
    };
    // blendOpSupported defaults to 1; noReverse below turns it off.
    const auto input = [](int mode, void* draw, void* blendTexture, int type, int textureAlpha, int testGraph) {
        D3D9BlendInput in{};
        in.blendMode = mode;
        in.drawTexture = draw;
        in.blendTexture = blendTexture;
        in.blendGraphType = type;
        in.textureAlpha = textureAlpha;
        in.alphaTestGraph = testGraph;
        in.blendOpSupported = 1;
        return in;
    };
    // The input uses mode 0 with a blend texture, blend graph type 1, texture alpha on, border
    // parameter 0 and range 1.
    D3D9BlendInput border = input(0, &texture, &blend, 1, 1, 0);
    border.borderParam = 0, border.borderRange = 1;
    D3D9BlendInput full = border;
    full.borderParam = 255;
    D3D9BlendInput target = input(0, &texture, nullptr, 0, 0, 0);
    target.targetHasAlpha = 1;
    D3D9BlendInput clearOntoTarget = input(0, &texture, nullptr, 0, 1, 0);
    clearOntoTarget.targetHasAlpha = 1;
    // Mode 3 with no texture and no blend operation support.
    D3D9BlendInput noReverse = input(3, nullptr, nullptr, 0, 0, 0);
    noReverse.blendOpSupported = 0;
    // Each case gives the expected effective mode, alpha test enable, reference, function, blend
    // enable and skip. The reference and function are -1 when the test is off. Mode 0 onto an
    // alpha target becomes 14, mode 3 with the blend operation becomes 16, and a border parameter
    // of 255 asks for the draw to be skipped.
    const Case cases[] = {
        {"mode 0 with the texture's alpha draws as mode 1", input(0, &texture, nullptr, 0, 1, 0), 1, 1, 0,
         D3DCMP_GREATER, 1, 0},
        {"mode 0 opaque copies", input(0, &texture, nullptr, 0, 0, 0), 0, 0, -1, -1, 0, 0},
        {"an alpha-test graph tests at 16", input(0, &texture, nullptr, 0, 0, 1), 0, 1, 16, D3DCMP_GREATER, 0, 0},
        {"mode 0 onto an alpha target", target, 14, 0, -1, -1, 1, 0},
        {"mode 0 with the texture's alpha onto an alpha target blends", clearOntoTarget, 1, 1, 0, D3DCMP_GREATER, 1, 0},
        {"mode 3 subtracts in reverse", input(3, &texture, nullptr, 0, 1, 0), 16, 1, 0, D3DCMP_GREATER, 1, 0},
        {"mode 3 without reverse subtraction, untextured", noReverse, 3, 0, -1, -1, 1, 0},
        {"border range 1, parameter 0, alpha graph: reference 1", border, 1, 1, 1, D3DCMP_GREATEREQUAL, 0, 0},
        {"border at 255 draws nothing", full, 1, 1, 255, D3DCMP_GREATEREQUAL, 0, 1},
    };
    for (const Case& c : cases) {
        D3D9BlendInfo info;
        // Starting at -1 shows that the build writes skip in every case.
        int skip = -1;
        EXPECT_EQ(D3D9Gfx_EffectiveBlendMode(c.in), c.mode) << c.name;
        D3D9Gfx_BlendInfoBuild(c.in, &info, &skip);
        EXPECT_EQ(info.alphaTestEnable, c.alphaTest) << c.name;
        EXPECT_EQ(info.alphaRef, c.alphaRef) << c.name;
        EXPECT_EQ(info.alphaFunc, c.alphaFunc) << c.name;
        EXPECT_EQ(info.alphaBlendEnable, c.blendEnable) << c.name;
        EXPECT_EQ(skip, c.skip) << c.name;
        // The stage after the program, which the device is sent too, ends the stages.
        ASSERT_LT(info.stageCount, kD3D9StageMax) << c.name;
        EXPECT_EQ(info.stages[info.stageCount].colorOp, D3DTOP_DISABLE) << c.name;
        EXPECT_EQ(info.stages[info.stageCount].alphaOp, D3DTOP_DISABLE) << c.name;
    }
    // Mode 3 without the operation: the one constant untextured program.
    D3D9BlendInfo info;
    int skip;
    D3D9Gfx_BlendInfoBuild(noReverse, &info, &skip);
    ASSERT_EQ(info.stageCount, 1);
    EXPECT_EQ(info.stages[0].colorOp, D3DTOP_SELECTARG1);
    EXPECT_EQ(info.stages[0].colorArg1, D3DTA_DIFFUSE);
    EXPECT_EQ(info.stages[1].colorOp, D3DTOP_DISABLE);
}

// The user's blend equation (mode 32) goes through the custom factor codes.
TEST(D3D9BlendInfoTest, CustomCodesMapToDeviceFactors) {
    D3D9BlendInput in{};
    in.blendMode = 32;
    in.customEnable = 1;
    // The six codes are, in order, the source, destination and operation for colour and then for
    // alpha. For example, operation code 0 gives ADD and code 3 gives MIN.
    const int custom[6] = {4, 5, 0, 1, 0, 3};
    std::copy(custom, custom + 6, in.custom);
    D3D9BlendInfo info;
    int skip;
    D3D9Gfx_BlendInfoBuild(in, &info, &skip);
    EXPECT_EQ(info.srcBlend, D3DBLEND_SRCALPHA);
    EXPECT_EQ(info.destBlend, D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(info.blendOp, D3DBLENDOP_ADD);
    EXPECT_EQ(info.srcBlendAlpha, D3DBLEND_ONE);
    EXPECT_EQ(info.destBlendAlpha, D3DBLEND_ZERO);
    EXPECT_EQ(info.blendOpAlpha, D3DBLENDOP_MIN);
    EXPECT_EQ(info.alphaBlendEnable, 1);
}

}  // namespace d3d9_blend_test
#endif

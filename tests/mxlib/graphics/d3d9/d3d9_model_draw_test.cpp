// Model drawing on Direct3D 9, the parts a material and a matrix decide: blend factors per blend
// mode, the material digits of the shader selection indices, full-brightness colours (against
// Python's colorsys), the 3x4 matrix product and processor-side skinning (against NumPy).
#ifdef _WIN32
#include <gtest/gtest.h>

// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_api.h"
// The back end's own headers follow.
#include "mxlib/graphics/d3d9/d3d9_model_draw.h"

namespace d3d9_model_draw_test {

using namespace MxLib;

TEST(D3D9ModelDraw, BlendFactorsFollowTheBlendTable) {
    constexpr int kLeft = -7;  // what the record held before
    struct Case {
        int mode, premultiplied;
        int set, blend, src, dest, op;
    } cases[] = {
        {0, 0, 0, 0, kLeft, kLeft, kLeft},
        {1, 0, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
        {1, 1, 1, 1, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
        {2, 0, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD},
        {2, 1, 1, 1, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD},
        {3, 0, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
        {3, 1, 1, 1, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT},
        {4, 1, 1, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
        {11, 0, 1, 1, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD},
        // Mode 10 ignores the premultiplied flag.
        {10, 1, 1, 1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD},
        {14, 1, 1, 1, D3DBLEND_ONE, D3DBLEND_ZERO, D3DBLENDOP_ADD},
        // Modes without factors leave the record as it was.
        {5, 0, 0, kLeft, kLeft, kLeft, kLeft},
        {9, 0, 0, kLeft, kLeft, kLeft, kLeft},
        {12, 0, 0, kLeft, kLeft, kLeft, kLeft},
        {13, 0, 0, kLeft, kLeft, kLeft, kLeft},
        {15, 0, 0, kLeft, kLeft, kLeft, kLeft},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " premultiplied " << c.premultiplied);
        D3D9BlendInfo info{};
        info.alphaBlendEnable = info.srcBlend = info.destBlend = info.blendOp = kLeft;
        EXPECT_EQ(MV1_D3D9_BlendFactorsSet(c.mode, c.premultiplied, &info), c.set);
        EXPECT_EQ(info.alphaBlendEnable, c.blend);
        EXPECT_EQ(info.srcBlend, c.src);
        EXPECT_EQ(info.destBlend, c.dest);
        EXPECT_EQ(info.blendOp, c.op);
    }
}

TEST(D3D9ModelDraw, MaterialDigitsGoIntoTheSelectionIndices) {
    // Light and fog set-up: three-light number 5 with fog mode 1 and shadow maps in use, reduced
    // number 3, fog 1 with shadow maps, six-light number 30 with shadow maps.
    const int lit[4] = {2 * (5 + 20 * 1) + 960, 2 * (3 + 9600), 1 + 24, 2 * 30 + 80640};
    struct Case {
        const char* name;
        MV1_D3D9_MATERIAL_SHADING material;
        int start[4];
        int expected[4];
    } cases[] = {
        {"plain", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {lit[0], lit[1], lit[2], lit[3]}, {lit[0], lit[1], lit[2], lit[3]}},
        // Special types drop the light and fog digits (and the first index's specular and group)
        // and take their type digit.
        {"special 4",
         {4, 0, 0, 0, 0, 0, 0, 0, 0},
         {lit[0], lit[1], lit[2], lit[3]},
         {960, 4 * 230400 + 19200, 25, 80640}},
        {"special 8 with a normal map",
         {8, 0, 0, 0, 0, 0, 1, 0, 0},
         {lit[0] + 1 + 3840 * 2, lit[1] + 1, lit[2], lit[3] + 1},
         {960 + 160, 8 * 230400 + 19201 + 20, 29, 80641 + 168}},
        {"toon 1 with everything",
         {1, 2, 1, 0, 2, 2, 1, 1, 1},
         {lit[0], lit[1], lit[2], lit[3]},
         {lit[0] + 160 + 1, lit[1] + 1920 + 160 + 80 + 3840 * 3 + 20 + 1 + 40, lit[2] + 4,
          lit[3] + 161280 + 1344 + 672 + 16128 * 3 + 168 + 1 + 336}},
        // The specular gradation counts only with specular on.
        {"toon 1 without specular", {1, 0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1920, 0, 161280}},
        {"toon 2, sphere mode 1", {2, 0, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, {0, 2880 + 640, 0, 169344 + 5376}},
        {"toon 2, sphere mode 2", {2, 0, 0, 2, 0, 0, 0, 0, 0}, {0, 0, 0, 0}, {0, 2880 + 320, 0, 169344 + 2688}},
        {"second texture blend 0", {0, 0, 0, 0, 2, 0, 0, 0, 0}, {0, 0, 0, 0}, {0, 3840, 0, 16128}},
        {"one texture", {0, 0, 0, 0, 1, 3, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int index[4] = {c.start[0], c.start[1], c.start[2], c.start[3]};
        MV1_D3D9_ShaderIndicesAdjust(index, c.material);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(index[i], c.expected[i]) << "index " << i + 1;
    }
    EXPECT_EQ(MV1_D3D9_DigitClear(1234567, 100, 10), 1234067);
    EXPECT_EQ(MV1_D3D9_DigitClear(1234567, 100, 4), 1234467);
}

TEST(D3D9ModelDraw, FullBrightnessKeepsHueAndSaturationAsColorsysSays) {
    // Expected: colorsys.hsv_to_rgb(h, s, 1.0) of colorsys.rgb_to_hsv(r, g, b).
    struct Case {
        float in[3], out[3];
    } cases[] = {
        {{0.2f, 0.4f, 0.8f}, {0.25f, 0.5f, 1.0f}},
        {{0.9f, 0.3f, 0.6f}, {1.0f, 0.333333333f, 0.666666667f}},
        {{0.5f, 0.5f, 0.1f}, {1.0f, 1.0f, 0.2f}},
        {{0.25f, 0.75f, 0.5f}, {0.333333333f, 1.0f, 0.666666667f}},
        {{0.3f, 0.2f, 0.25f}, {1.0f, 0.666666667f, 0.833333333f}},
        {{1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
        // Grey and black give white.
        {{0.1f, 0.1f, 0.1f}, {1.0f, 1.0f, 1.0f}},
        {{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        float out[3];
        RgbToMaxBrightRgb(c.in[0], c.in[1], c.in[2], &out[0], &out[1], &out[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-6) << c.in[0] << " " << c.in[1] << " " << c.in[2];
    }
}

TEST(D3D9ModelDraw, MatrixProductAndSkinningAgreeWithNumPy) {
    const MAT3X4D a = {{{0.5, -1.25, 2.0, 3.0}, {1.5, 0.25, -0.75, -2.0}, {0.0, 2.5, 1.0, 0.5}}};
    const MAT3X4D b = {{{2.0, 0.0, -1.0, 1.0}, {0.5, 1.0, 0.25, -4.0}, {-1.5, 3.0, 0.75, 2.5}}};
    // NumPy: (B4 @ A4)[:3] with each extended by the row (0, 0, 0, 1).
    const double expected[3][4] = {{1.0, -5.0, 3.0, 6.5}, {1.75, 0.25, 0.5, -4.375}, {3.75, 4.5, -4.5, -7.625}};
    MAT3X4D product;
    EXPECT_EQ(Mat3x4MulD(&product, &a, &b), &product);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_DOUBLE_EQ(product.m[r][c], expected[r][c]) << r << "," << c;
    // The output may be an input.
    MAT3X4D inPlace = a;
    Mat3x4MulD(&inPlace, &inPlace, &b);
    EXPECT_DOUBLE_EQ(inPlace.m[2][3], -7.625);

    // Bone 0 turns and moves, bone 1 scales by 2 and moves; NumPy's weighted sums of M @ p, the
    // same in floats and in doubles.
    MAT3X4 bones[2][2];
    const float m0[3][4] = {{0, -1, 0, 1}, {1, 0, 0, 2}, {0, 0, 1, 3}};
    const float m1[3][4] = {{2, 0, 0, -1}, {0, 2, 0, 0}, {0, 0, 2, 0.5f}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            bones[0][0].f.m[r][c] = m0[r][c], bones[0][1].f.m[r][c] = m1[r][c];
            bones[1][0].d.m[r][c] = m0[r][c], bones[1][1].d.m[r][c] = m1[r][c];
        }
    const float position[3] = {1, 2, 3}, normal[3] = {0, 0, 1};
    struct Case {
        uint8_t bones[4];
        float weights[4];
        float position[3], normal[3];
    } cases[] = {
        // A first weight of 1 takes the first bone alone, whatever follows.
        {{0, 1, 0, 0}, {1.0f, 0.75f, 0, 0}, {-1, 3, 6}, {0, 0, 1}},
        {{0, 1, 0, 0}, {0.25f, 0.75f, 0, 0}, {0.5f, 3.75f, 6.375f}, {0, 0, 1.75f}},
        // A bone outside the list's bones adds nothing.
        {{1, 7, 0, 0}, {0.5f, 0.5f, 0, 0}, {0.5f, 2, 3.25f}, {0, 0, 1}},
    };
    for (int doubles = 0; doubles < 2; ++doubles) {
        const MAT3X4* table[2] = {&bones[doubles][0], &bones[doubles][1]};
        for (const Case& c : cases) {
            float p[3], n[3];
            MV1_D3D9_SkinVertex(position, normal, c.bones, c.weights, 4, table, 2, doubles, p, n);
            for (int i = 0; i < 3; ++i) {
                EXPECT_FLOAT_EQ(p[i], c.position[i]) << doubles << " " << i;
                EXPECT_FLOAT_EQ(n[i], c.normal[i]) << doubles << " " << i;
            }
        }
    }
}

}  // namespace d3d9_model_draw_test
#endif

/*
 * Checks the math helpers against hand-worked values: double-to-integer conversion, byte compare,
 * fill and move, 128-bit multiply and divide, the sine table, 4x4 matrices, projections and
 * vectors. The matrices use a row-vector layout, with translation in row 3, as the transform
 * checks show. Only SinTable needs a call first, SinTableInit. The projection cases also depend on
 * the screen size recorded with MathScreenSizeSet, which the test resets to 0, 0 afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "mxlib/core/math.h"

namespace {

using namespace MxLib;

// Truncated toward zero; what does not fit or is not a number gives the lowest value.
TEST(DoubleToInteger, TruncatesAndGivesTheLowestValueForWhatDoesNotFit) {
    const struct {
        double x;
        int expected;
    } rows[] = {
        {2.9, 2},
        {-2.9, -2},
        {2147483647.9, 2147483647},
        {-2147483648.9, -2147483647 - 1},
        {2147483648.0, -2147483647 - 1},
        {-2147483649.0, -2147483647 - 1},
        {1e300, -2147483647 - 1},
        {-INFINITY, -2147483647 - 1},
        {NAN, -2147483647 - 1},
    };
    for (const auto& row : rows) EXPECT_EQ(MxLib::DoubleToInt(row.x), row.expected) << row.x;
    // 9.3e18 is above INT64_MAX (about 9.223e18), so it takes the same lowest-value result as NaN.
    EXPECT_EQ(MxLib::DoubleToInt64(-7.5), -7);
    EXPECT_EQ(MxLib::DoubleToInt64(9.3e18), INT64_MIN);
    EXPECT_EQ(MxLib::DoubleToInt64(NAN), INT64_MIN);
}

// a is below b at the second byte (0x62 < 0x63), yet the result is 1; with a count of 0 no byte is
// read and the result is 0.
TEST(Bytes, CompareHasTheOppositeSignOfMemcmp) {
    const unsigned char a[] = {0x61, 0x62}, b[] = {0x61, 0x63}, c[] = {0x62}, d[] = {0x61};
    EXPECT_EQ(BytesCompare(a, b, 2), 1);
    EXPECT_EQ(BytesCompare(a, b, 1), 0);
    EXPECT_EQ(BytesCompare(c, d, 1), -1);
    EXPECT_EQ(BytesCompare(a, b, 0), 0);
}

TEST(Bytes, FillMoveAndCopy) {
    unsigned char buffer[12];
    std::memset(buffer, 0xEE, sizeof buffer);
    // The return value is the fill byte repeated into 32 bits. Only bytes 1 to 7 change, so bytes
    // 0 and 8 to 11 keep 0xEE.
    EXPECT_EQ(BytesFill(buffer + 1, 0x5C, 7), 0x5C5C5C5Cu);
    const unsigned char filled[12] = {0xEE, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(buffer, filled, 12), 0);

    unsigned char overlap[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Moving up by one over six bytes copies 1..6 into slots 1..6 before they are overwritten; the
    // move back down then restores 1..6 into slots 0..5.
    BytesMove(overlap + 1, overlap, 6);
    const unsigned char up[8] = {1, 1, 2, 3, 4, 5, 6, 8};
    EXPECT_EQ(std::memcmp(overlap, up, 8), 0);
    BytesMove(overlap, overlap + 1, 6);
    const unsigned char down[8] = {1, 2, 3, 4, 5, 6, 6, 8};
    EXPECT_EQ(std::memcmp(overlap, down, 8), 0);

    uint32_t words[3] = {};
    // Two words are filled, so words[2] keeps its zero.
    Int32Fill(words, 0xDEADBEEF, 2);
    EXPECT_EQ(words[1], 0xDEADBEEFu);
    EXPECT_EQ(words[2], 0u);
}

// Against the compiler's own 128-bit integers.
TEST(Wide, MultiplyAndDivide) {
    uint64_t high, low;
    // (2^64 - 1)^2 = 2^128 - 2^65 + 1, so the high half is 2^64 - 2 and the low half is 1.
    Mul64To128(~0ull, ~0ull, high, low);
    EXPECT_EQ(high, ~0ull - 1);
    EXPECT_EQ(low, 1u);
    EXPECT_EQ(Div128By64(1, 0, 3), 6148914691236517205ull);  // 2^64 / 3
    // The array form takes little-endian 32-bit limbs: {0, 0, 1, 0} is 2^64 and {3, 0} is 3,
    // giving the same quotient as the scalar form.
    const uint32_t dividend[4] = {0, 0, 1, 0}, divisor[2] = {3, 0};
    uint32_t quotient[2];
    Div128By64(dividend, divisor, quotient);
    EXPECT_EQ(quotient[0] | uint64_t(quotient[1]) << 32, 6148914691236517205ull);
#ifdef __SIZEOF_INT128__
    // A xorshift generator with a fixed seed, so every run checks the same 2000 pairs.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    for (int i = 0; i < 2000; ++i) {
        // The varying shifts narrow the operands, so both small and full-width values are tried.
        const uint64_t a = next() >> (i % 64), b = next() >> (i % 61);
        Mul64To128(a, b, high, low);
        const unsigned __int128 product = (unsigned __int128)a * b;
        ASSERT_EQ(high, uint64_t(product >> 64));
        ASSERT_EQ(low, uint64_t(product));
        // Setting the low bit keeps the divisor nonzero.
        const uint64_t d = (next() >> (i % 63)) | 1;
        // Quotients that fit 64 bits: the dividend's high half below the divisor.
        const unsigned __int128 n = ((unsigned __int128)(high % d) << 64) | low;
        ASSERT_EQ(Div128By64(high % d, low, d), uint64_t(n / d));
    }
#endif
}

TEST(SinTable, KnownEntries) {
    SinTableInit();
    const float* table = SinTable();
    // Sin 1 at index 16384, 0 at 32768 and -1 at 49152 place a full turn at 65536 entries.
    EXPECT_EQ(table[0], 0.0f);
    EXPECT_EQ(table[16384], 1.0f);
    EXPECT_LT(std::fabs(table[32768]), 1e-6f);
    EXPECT_EQ(table[49152], -1.0f);
}

TEST(Matrix, InverseAndMultiply) {
    // The matrix is lower triangular with determinant 2*3*4*1 = 24, so it has an inverse.
    MAT4D m = {{{2, 0, 0, 0}, {1, 3, 0, 0}, {0, 1, 4, 0}, {5, 6, 7, 1}}};
    MAT4D inverse, product;
    ASSERT_EQ(MatrixInverseD(&inverse, &m), 0);
    MatrixMultiplyD(&product, &m, &inverse);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0 : 0.0, 1e-12);
    // The output may be an input.
    MAT4D a = m;
    MatrixMultiplyD(&a, &a, &inverse);
    EXPECT_NEAR(a.m[3][3], 1.0, 1e-12);
    EXPECT_NEAR(a.m[3][0], 0.0, 1e-12);

    // The matrix is refused as singular, and the check on m[0][1] shows that a failed inverse
    // leaves the output untouched.
    MAT4F tiny = {{{1e-2f, 0, 0, 0}, {0, 1e-2f, 0, 0}, {0, 0, 1e-2f, 0}, {0, 0, 0, 1e-2f}}};  // determinant 1e-8
    MAT4F out;
    MatrixIdentityF(&out);
    out.m[0][1] = 9;
    EXPECT_EQ(MatrixInverseF(&out, &tiny), -1);
    EXPECT_EQ(out.m[0][1], 9.0f);
}

TEST(Matrix, LookAtMovesTheEyeToTheOriginAndLooksAlongZ) {
    // From eye to target is (3, 0, 4), length 5, so the target lands at z = 5.
    const VECTOR3D eye{1, 2, 3}, target{4, 2, 7}, up{0, 1, 0};
    MAT4D view;
    MatrixLookAtD(&view, &eye, &target, &up);
    VECTOR3D out;
    double w;
    Vec4TransformD(&out, &w, &eye, 1, &view);
    EXPECT_NEAR(out.x, 0, 1e-12);
    EXPECT_NEAR(out.y, 0, 1e-12);
    EXPECT_NEAR(out.z, 0, 1e-12);
    Vec4TransformD(&out, &w, &target, 1, &view);
    EXPECT_NEAR(out.x, 0, 1e-12);
    EXPECT_NEAR(out.y, 0, 1e-12);
    EXPECT_NEAR(out.z, 5, 1e-12);  // the distance, along +z
    EXPECT_EQ(view.m[0][3], 0.0);
    EXPECT_EQ(view.m[3][3], 1.0);
}

TEST(Matrix, ProjectionsAndViewport) {
    MAT4D p;
    // A zero field of view, and a near plane equal to the far plane, are both refused.
    EXPECT_EQ(MatrixPerspectiveFovD(&p, 0, 1, 100, 0.75), -1);
    EXPECT_EQ(MatrixPerspectiveFovD(&p, 1, 5, 5, 0.75), -1);
    // With a field of view of pi/2, cot(pi/4) = 1 gives m[1][1]; m[0][0] is that times the 0.75
    // aspect. Near 1 and far 101 give far/(far-near) = 101/100 and -near*far/(far-near) =
    // -101/100.
    ASSERT_EQ(MatrixPerspectiveFovD(&p, 1.5707963267948966, 1, 101, 0.75), 0);
    EXPECT_NEAR(p.m[1][1], 1.0, 1e-12);
    EXPECT_NEAR(p.m[0][0], 0.75, 1e-12);
    EXPECT_NEAR(p.m[2][2], 101.0 / 100.0, 1e-12);
    EXPECT_NEAR(p.m[3][2], -101.0 / 100.0, 1e-12);
    EXPECT_EQ(p.m[2][3], 1.0);
    EXPECT_EQ(p.m[3][3], 0.0);

    // A negative aspect takes the recorded screen's height / width.
    MathScreenSizeSet(640, 480);
    MAT4D o;
    // The aspect -1 takes 480/640 = 0.75 from the recorded screen, so height 480 yields width 640.
    ASSERT_EQ(MatrixOrthoD(&o, 480, 0, 10, -1), 0);
    EXPECT_NEAR(o.m[0][0], 2.0 / 640.0, 1e-15);
    EXPECT_NEAR(o.m[1][1], 2.0 / 480.0, 1e-15);
    // Near and far this close are refused.
    EXPECT_EQ(MatrixOrthoD(&o, 480, 3, 3.00001, -1), -1);
    MathScreenSizeSet(0, 0);
    // With no screen recorded the aspect falls back to 0.75, so height 300 gives width 400.
    ASSERT_EQ(MatrixOrthoD(&o, 300, 0, 10, -1), 0);
    EXPECT_NEAR(o.m[0][0], 2.0 / 400.0, 1e-15);  // 0.75 by default

    MAT4D v;
    // Half the width and minus half the height scale x and flip y; the x and y offsets, 10 and 20,
    // go into row 3.
    MatrixViewportD(&v, 10, 20, 640, 480);
    EXPECT_EQ(v.m[0][0], 320.0);
    EXPECT_EQ(v.m[1][1], -240.0);
    EXPECT_EQ(v.m[3][0], 10.0);
    EXPECT_EQ(v.m[3][1], 20.0);
}

TEST(Vector, ZeroCasesAndTransforms) {
    VECTOR3F n;
    // A zero vector normalizes to -1 components instead of dividing by zero.
    Vec3NormalizeF(&n, 0, 0, 0);
    EXPECT_EQ(n.x, -1.0f);
    EXPECT_EQ(n.z, -1.0f);
    EXPECT_EQ(Vec3LengthF(0, 0, 0), 0.0f);
    EXPECT_EQ(Vec3LengthF(3, 4, 0), 5.0f);
    double plane[4];
    const VECTOR3D point{0, 0, 5}, zero{0, 0, 0}, normal{0, 0, 2};
    // A zero normal gives -1 in plane[3]. The normal (0, 0, 2) becomes (0, 0, 1), so d = -dot(n,
    // point) = -5.
    PlaneNormalizeD(plane, &point, &zero);
    EXPECT_EQ(plane[3], -1.0);
    PlaneNormalizeD(plane, &point, &normal);
    EXPECT_EQ(plane[2], 1.0);
    EXPECT_EQ(plane[3], -5.0);

    MAT4F m;
    MatrixIdentityF(&m);
    m.m[3][0] = 10;
    m.m[0][1] = 2;  // x feeds y
    const VECTOR3F in{1, 1, 1};
    VECTOR3F out;
    // out.x = 1 + 10 from the translation row, and out.y = 1*2 + 1 = 3.
    Vec3TransformF(&out, &in, &m);
    EXPECT_EQ(out.x, 11.0f);
    EXPECT_EQ(out.y, 3.0f);
    // This variant drops the translation row, so x stays 1.
    Vec3TransformSRF(&out, &in, &m);
    EXPECT_EQ(out.x, 1.0f);
    int ints[4];
    const double values[4] = {1.9, -1.9, 2.5, -0.5};
    // Each value truncates toward zero: 1.9 gives 1, -1.9 gives -1 and -0.5 gives 0.
    Double4ToInt4(values, ints);
    EXPECT_EQ(ints[0], 1);
    EXPECT_EQ(ints[1], -1);
    EXPECT_EQ(ints[3], 0);
}

}  // namespace

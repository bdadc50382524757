/*
 * Byte helpers, 128-bit multiply and divide, float wrappers that compute in double, a sine table,
 * and 4×4 matrices used with row vectors (v·M, translation in row 3). The projection builders take
 * a default aspect from the screen size passed to MathScreenSizeSet. The vector helpers feed the
 * look-at builder.
 */
#include "mxlib/core/math.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace MxLib {

// ---- bytes

uint32_t BytesFill(void* destination, uint8_t value, uint32_t count) {
    // The byte is spread over four lanes, e.g. 0xAB gives 0xABABABAB. Whole words are written
    // first, then the count % 4 tail bytes, and the pattern word is returned.
    const uint32_t word = uint32_t(value) * 0x01010101u;
    auto* out = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < count / 4; ++i, out += 4) std::memcpy(out, &word, 4);
    for (uint32_t i = 0; i < count % 4; ++i) *out++ = value;
    return word;
}

void BytesCopy(void* destination, const void* source, uint32_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < count; ++i) out[i] = in[i];
}

int BytesMove(void* destination, const void* source, uint32_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    const auto* in = static_cast<const uint8_t*>(source);
    // A destination at or above the source is copied from the end backwards, so overlapping bytes
    // are read before they are overwritten. E.g. moving 4 bytes from p to p+1 writes index 3
    // first.
    if (reinterpret_cast<uintptr_t>(out) >= reinterpret_cast<uintptr_t>(in)) {
        for (uint32_t i = count; i > 0; --i) out[i - 1] = in[i - 1];
    } else {
        for (uint32_t i = 0; i < count; ++i) out[i] = in[i];
    }
    return 0;
}

int BytesCompare(const void* first, const void* second, uint32_t count) {
    const auto* a = static_cast<const uint8_t*>(first);
    const auto* b = static_cast<const uint8_t*>(second);
    for (uint32_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return a[i] > b[i] ? -1 : 1;  // the opposite sign to memcmp
    }
    return 0;
}

void Int32Fill(void* destination, uint32_t value, uint32_t count) {
    auto* out = static_cast<uint8_t*>(destination);
    // Each of the value's four bytes is written through memcpy, so the destination needs no
    // alignment.
    for (uint32_t i = 0; i < count; ++i, out += 4) std::memcpy(out, &value, 4);
}

// ---- 128-bit

void Mul64To128(uint64_t a, uint64_t b, uint64_t& high, uint64_t& low) {
    const uint64_t aLo = uint32_t(a), aHi = a >> 32, bLo = uint32_t(b), bHi = b >> 32;
    // Each operand is split into 32-bit halves, so each partial product fits in 64 bits.
    const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
    // The high half of ll plus the low halves of the cross terms stays below 3×2^32. The carry
    // above bit 32 goes into high.
    const uint64_t middle = (ll >> 32) + uint32_t(lh) + uint32_t(hl);
    low = (middle << 32) | uint32_t(ll);
    high = hh + (lh >> 32) + (hl >> 32) + (middle >> 32);
}

uint64_t Div128By64(uint64_t high, uint64_t low, uint64_t divisor) {
    // Shift and subtract: double the divisor while it does not exceed the remainder,
    // set the quotient bit of the last doubling and take the halved value off.
    if (divisor == 0) return 0;
    // A zero divisor gives 0. Each pass takes off the largest divisor × 2^k not above the
    // remainder and sets bit k. For 10 / 3: 6 fits and 12 does not, so bit 1 is set and 4 remains;
    // 3 fits, so bit 0 is set and 1 remains; then 3 > 1 ends with 3.
    uint64_t quotient = 0;
    for (;;) {
        uint64_t dHi = 0, dLo = divisor;
        int k = 0;
        while (true) {
            const uint64_t nHi = (dHi << 1) | (dLo >> 63), nLo = dLo << 1;
            if (dHi >> 63) break;  // doubling would leave 128 bits
            if (nHi > high || (nHi == high && nLo > low)) break;
            dHi = nHi;
            dLo = nLo;
            ++k;
        }
        if (dHi > high || (dHi == high && dLo > low)) break;  // divisor above the remainder
        // k doublings fit: the divisor × 2^k is the largest not above the remainder.
        if (k < 64) quotient |= uint64_t(1) << k;
        // A borrow out of the low word is taken from the high word.
        const uint64_t borrow = low < dLo ? 1 : 0;
        low -= dLo;
        high -= dHi + borrow;
    }
    return quotient;
}

void Mul64To128(const uint32_t a[2], const uint32_t b[2], uint32_t out[4]) {
    uint64_t high, low;
    // Word 0 is the least significant, both in the inputs and in the output.
    Mul64To128(a[0] | uint64_t(a[1]) << 32, b[0] | uint64_t(b[1]) << 32, high, low);
    out[0] = uint32_t(low);
    out[1] = uint32_t(low >> 32);
    out[2] = uint32_t(high);
    out[3] = uint32_t(high >> 32);
}

void Div128By64(const uint32_t dividend[4], const uint32_t divisor[2], uint32_t out[2]) {
    // dividend[2..3] form the high 64 bits and dividend[0..1] the low 64 bits.
    const uint64_t q = Div128By64(dividend[2] | uint64_t(dividend[3]) << 32, dividend[0] | uint64_t(dividend[1]) << 32,
                                  divisor[0] | uint64_t(divisor[1]) << 32);
    out[0] = uint32_t(q);
    out[1] = uint32_t(q >> 32);
}

// ---- scalars

float AcosFloat(float x) {
    // Each float routine widens its input to double for the library call and narrows the result.
    return float(std::acos(double(x)));
}
float ExpFloat(float x) {
    return float(std::exp(double(x)));
}
float PowFloat(float x, float y) {
    return float(std::pow(double(x), double(y)));
}
float SqrtFloat(float x) {
    return float(std::sqrt(double(x)));
}
double Atan2Double(double y, double x) {
    return std::atan2(y, x);
}
double Log10Double(double x) {
    return std::log10(x);
}
double SqrtDouble(double x) {
    return std::sqrt(x);
}

void SinCosFloat(float angle, float* sine, float* cosine) {
    *sine = float(std::sin(double(angle)));
    *cosine = float(std::cos(double(angle)));
}

void SinCosDouble(double angle, double* sine, double* cosine) {
    *sine = std::sin(angle);
    *cosine = std::cos(angle);
}

// As the processor's truncating conversion gives it: a value that is not a number or does not
// fit gives the lowest value (in C++ the plain cast would be undefined there).
int DoubleToInt(double x) {
    // Both bounds lie one past the int range, so e.g. -2147483648.9 still truncates to INT32_MIN.
    // NaN fails both compares.
    if (!(x > -2147483649.0 && x < 2147483648.0)) return INT32_MIN;
    return int(x);
}
int64_t DoubleToInt64(double x) {
    // The lower bound is inclusive because -2^63 is exact in double, while 2^63 is already out of
    // range.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
    return int64_t(x);
}
void Double4ToInt4(const double in[4], int out[4]) {
    // Unlike DoubleToInt, these use the plain cast with no range check.
    for (int i = 0; i < 4; ++i) out[i] = int(in[i]);
}
void Float4ToInt4(const float in[4], int out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = int(in[i]);
}

// ---- sine table

namespace {
float g_sinTable[kSinTableSize];
int g_screenWidth = 0;
int g_screenHeight = 0;
}  // namespace

void SinTableInit() {
    // Entry i holds sin(2π·i/65536), so 65536 steps make one turn; i = 16384 gives about 1. Until
    // this runs, the table reads as zeros.
    for (int i = 0; i < kSinTableSize; ++i) {
        // The angle in single precision, its sine in double.
        const float angle = (float(i) * 3.1415927f * 2.0f) * (1.0f / 65536.0f);
        g_sinTable[i] = float(std::sin(double(angle)));
    }
}

const float* SinTable() {
    return g_sinTable;
}

// ---- matrices

int MatrixIdentityF(MAT4F* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = r == c ? 1.0f : 0.0f;
    return 0;
}

int MatrixIdentityD(MAT4D* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = r == c ? 1.0 : 0.0;
    return 0;
}

int MatrixDoubleToFloat(MAT4F* out, const MAT4D* in) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = float(in->m[r][c]);
    return 0;
}

int MatrixFloatToDouble(MAT4D* out, const MAT4F* in) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = double(in->m[r][c]);
    return 0;
}

namespace {

template <typename M>
int Multiply(M* out, const M* a, const M* b) {
    // A null out does nothing and still returns 0.
    if (!out) return 0;
    const M x = *a, y = *b;  // read everything first: out may be a or b
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The row-by-column product is out[i][j] = Σk x[i][k]·y[k][j].
            auto sum = x.m[i][0] * y.m[0][j];
            for (int k = 1; k < 4; ++k) sum += x.m[i][k] * y.m[k][j];
            out->m[i][j] = sum;
        }
    return 0;
}

template <typename T>
T Det3(const T a[4][4], int r0, int r1, int r2, int c0, int c1, int c2) {
    // Expands the 3×3 determinant of the chosen rows and columns along its first row.
    return a[r0][c0] * (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) -
           a[r0][c1] * (a[r1][c0] * a[r2][c2] - a[r1][c2] * a[r2][c0]) +
           a[r0][c2] * (a[r1][c0] * a[r2][c1] - a[r1][c1] * a[r2][c0]);
}

template <typename T, typename M>
int Inverse(M* out, const M* in) {
    // Each cofactor is the determinant of the 3×3 left after striking row r and column c, negated
    // when r + c is odd.
    T cof[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            int rows[3], cols[3];
            for (int i = 0, n = 0; i < 4; ++i)
                if (i != r) rows[n++] = i;
            for (int i = 0, n = 0; i < 4; ++i)
                if (i != c) cols[n++] = i;
            const T minor = Det3<T>(in->m, rows[0], rows[1], rows[2], cols[0], cols[1], cols[2]);
            cof[r][c] = ((r + c) & 1) ? -minor : minor;
        }
    T det = 0;
    // The determinant is expanded along row 0 using the cofactors already made.
    for (int c = 0; c < 4; ++c) det += in->m[0][c] * cof[0][c];
    // A determinant within 1e-7 of zero counts as singular: -1 is returned and out is left
    // untouched.
    if (det > T(-1e-7) && det < T(1e-7)) return -1;
    const T inv = T(1) / det;
    M result;
    // The inverse is the transposed cofactor matrix times 1/det. It is built in a local, so out
    // may be in.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) result.m[r][c] = cof[c][r] * inv;  // adjugate / det
    *out = result;
    return 0;
}

double DefaultAspect(double aspect) {
    // A negative aspect means screen height / width, e.g. 480/640 = 0.75. With no size set it is
    // also 0.75.
    if (aspect >= 0) return aspect;
    if (g_screenWidth != 0 && g_screenHeight != 0) return double(g_screenHeight) / double(g_screenWidth);
    return 0.75;
}

double Dot(const VECTOR3D& a, const VECTOR3D& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace

int MatrixMultiplyF(MAT4F* out, const MAT4F* a, const MAT4F* b) {
    return Multiply(out, a, b);
}
int MatrixMultiplyD(MAT4D* out, const MAT4D* a, const MAT4D* b) {
    return Multiply(out, a, b);
}
int MatrixInverseF(MAT4F* out, const MAT4F* in) {
    return Inverse<float>(out, in);
}
int MatrixInverseD(MAT4D* out, const MAT4D* in) {
    return Inverse<double>(out, in);
}

int MatrixTransposeF(MAT4F* out, const MAT4F* in) {
    // Copied first, so a transpose in place reads no overwritten entries.
    const MAT4F copy = *in;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = copy.m[c][r];
    return 0;
}

int MatrixLookAtD(MAT4D* out, const VECTOR3D* eye, const VECTOR3D* target, const VECTOR3D* up) {
    VECTOR3D z, x, y;
    // z runs from the eye to the target, x = up × z and y = z × x. All three are normalised after
    // the cross products, which keeps them perpendicular.
    Vec3SubD(&z, target, eye);
    Vec3CrossD(&x, up, &z);
    Vec3CrossD(&y, &z, &x);
    Vec3NormalizeD(&z, &z);
    Vec3NormalizeD(&x, &x);
    Vec3NormalizeD(&y, &y);
    const VECTOR3D axes[3] = {x, y, z};
    // The axes go into columns 0–2, and row 3 holds minus each axis dotted with the eye, so the
    // eye maps to the origin.
    for (int c = 0; c < 3; ++c) {
        out->m[0][c] = c == 0 ? x.x : c == 1 ? y.x : z.x;
        out->m[1][c] = c == 0 ? x.y : c == 1 ? y.y : z.y;
        out->m[2][c] = c == 0 ? x.z : c == 1 ? y.z : z.z;
        out->m[3][c] = -Dot(axes[c], *eye);
    }
    out->m[0][3] = out->m[1][3] = out->m[2][3] = 0.0;
    out->m[3][3] = 1.0;
    return 0;
}

int MatrixOrthoD(MAT4D* out, double size, double nearZ, double farZ, double aspect) {
    // Near and far within 1e-4 of each other give -1 before out is touched.
    if (std::fabs(nearZ - farZ) < 1e-4) return -1;
    aspect = DefaultAspect(aspect);
    *out = MAT4D{};
    // The width is size / aspect. Size 10 with aspect 0.75 gives 0.15 in x and 0.2 in y.
    out->m[0][0] = 2.0 / (size / aspect);
    out->m[1][1] = 2.0 / size;
    // Depth is z/(f−n) + n/(n−f), which maps nearZ to 0 and farZ to 1.
    out->m[2][2] = 1.0 / (farZ - nearZ);
    out->m[3][2] = nearZ / (nearZ - farZ);
    out->m[3][3] = 1.0;
    return 0;
}

int MatrixPerspectiveFovD(MAT4D* out, double fov, double nearZ, double farZ, double aspect) {
    double sine, cosine;
    SinCosDouble(fov / 2.0, &sine, &cosine);
    // Rejects a near-equal depth range, or a field of view whose half-angle sine is near zero.
    if (std::fabs(farZ - nearZ) < 1e-4 || std::fabs(sine) < 1e-4) return -1;
    aspect = DefaultAspect(aspect);
    // yScale is cot(fov/2); a fov of π/2 gives 1.
    const double yScale = cosine / sine;
    // The aspect is height over width, so it multiplies: 0.75 with yScale 1 gives 0.75.
    const double xScale = aspect * yScale;
    const double q = farZ / (farZ - nearZ);
    *out = MAT4D{};
    out->m[0][0] = xScale;
    out->m[1][1] = yScale;
    out->m[2][2] = q;
    // w takes view z. With m[3][2] = −nearZ·q, depth after the divide is 0 at nearZ and 1 at farZ.
    out->m[2][3] = 1.0;
    out->m[3][2] = -nearZ * q;
    out->m[3][3] = 0.0;
    return 0;
}

int MatrixViewportD(MAT4D* out, double x, double y, double width, double height) {
    *out = MAT4D{};
    out->m[0][0] = width / 2.0;
    // y is negated, so upward in clip space becomes downward on screen. x and y go into row 3 as a
    // plain translation.
    out->m[1][1] = -height / 2.0;
    out->m[2][2] = 1.0;
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][3] = 1.0;
    return 0;
}

int MathScreenSizeSet(int width, int height) {
    // These feed DefaultAspect for the projection builders.
    g_screenWidth = width;
    g_screenHeight = height;
    return 0;
}

int PlaneNormalizeD(double out[4], const VECTOR3D* point, const VECTOR3D* normal) {
    const double squared = Dot(*normal, *normal);
    // A normal with squared length under 1e-9 gives all -1, still with a 0 return.
    if (squared < 1e-9) {
        out[0] = out[1] = out[2] = out[3] = -1.0;
        return 0;
    }
    const double length = std::sqrt(squared);
    const VECTOR3D n{normal->x / length, normal->y / length, normal->z / length};
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
    // With d = −(point·n), any p on the plane satisfies n·p + d = 0.
    out[3] = -Dot(*point, n);
    return 0;
}

int Vec3NormalizeF(VECTOR3F* out, float x, float y, float z) {
    const float squared = x * x + y * y + z * z;
    // Below 1e-7 squared length the result is (−1, −1, −1) and 0 is returned.
    if (squared < 1e-7f) {
        *out = {-1.0f, -1.0f, -1.0f};
        return 0;
    }
    const float length = SqrtFloat(squared);
    *out = {x / length, y / length, z / length};
    return 0;
}

float Vec3LengthF(float x, float y, float z) {
    const float squared = x * x + y * y + z * z;
    // Squared lengths under 1e-7 read as 0.
    return squared < 1e-7f ? 0.0f : SqrtFloat(squared);
}

float Vec3DotF(const VECTOR3F* a, const VECTOR3F* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

int Vec3NormalizeD(VECTOR3D* out, const VECTOR3D* in) {
    const double length = std::sqrt(Dot(*in, *in));
    *out = {in->x / length, in->y / length, in->z / length};
    return 0;
}

int Vec3CrossD(VECTOR3D* out, const VECTOR3D* a, const VECTOR3D* b) {
    // Built in a local, so out may be a or b.
    const VECTOR3D r{a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    *out = r;
    return 0;
}

int Vec3SubD(VECTOR3D* out, const VECTOR3D* a, const VECTOR3D* b) {
    *out = {a->x - b->x, a->y - b->y, a->z - b->z};
    return 0;
}

int Vec4TransformD(VECTOR3D* outXyz, double* outW, const VECTOR3D* inXyz, double inW, const MAT4D* m) {
    const double v[4] = {inXyz->x, inXyz->y, inXyz->z, inW};
    double r[4];
    // Row vector times matrix: component c is Σk v[k]·m[k][c], with inW weighting row 3.
    for (int c = 0; c < 4; ++c) r[c] = v[0] * m->m[0][c] + v[1] * m->m[1][c] + v[2] * m->m[2][c] + v[3] * m->m[3][c];
    *outXyz = {r[0], r[1], r[2]};
    *outW = r[3];
    return 0;
}

int Vec3TransformF(VECTOR3F* out, const VECTOR3F* in, const MAT4F* m) {
    const VECTOR3F v = *in;
    float r[3];
    // w is taken as 1, so row 3 adds the translation. There is no divide by w.
    for (int c = 0; c < 3; ++c) r[c] = v.x * m->m[0][c] + v.y * m->m[1][c] + v.z * m->m[2][c] + m->m[3][c];
    *out = {r[0], r[1], r[2]};
    return 0;
}

int Vec3TransformSRF(VECTOR3F* out, const VECTOR3F* in, const MAT4F* m) {
    const VECTOR3F v = *in;
    float r[3];
    // Row 3 is left out: only the upper 3×3 applies, so directions are not translated.
    for (int c = 0; c < 3; ++c) r[c] = v.x * m->m[0][c] + v.y * m->m[1][c] + v.z * m->m[2][c];
    *out = {r[0], r[1], r[2]};
    return 0;
}

}  // namespace MxLib

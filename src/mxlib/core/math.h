/*
 * Declares the math layer's routines as free functions over plain structs, mostly in float and
 * double twins. MatrixDoubleToFloat and MatrixFloatToDouble convert between the two precisions.
 * Matrix and vector routines take their output pointer first and return an int. The wide-integer
 * entries come in two overloads each: one on word arrays, one on native 64-bit integers.
 */
#pragma once
// The layer's byte functions, 128-bit arithmetic, scalar wrappers, sine table and the
// 4x4 matrix and vector operations of the 3D state.
#include <cstdint>

namespace MxLib {

// Row vectors multiplied from the left; the offset is row 3.
struct MAT4F {
    // Indexed m[row][column], so the offset the comment above speaks of sits in m[3][0], m[3][1]
    // and m[3][2].
    float m[4][4];
};
struct MAT4D {
    double m[4][4];
};
struct VECTOR3F {
    float x, y, z;
};
struct VECTOR3D {
    double x, y, z;
};

uint32_t BytesFill(void* destination, uint8_t value, uint32_t count);
void BytesCopy(void* destination, const void* source, uint32_t count);
int BytesMove(void* destination, const void* source, uint32_t count);
int BytesCompare(const void* first, const void* second, uint32_t count);
void Int32Fill(void* destination, uint32_t value, uint32_t count);

// 128-bit values as four words, lowest first; 64-bit operands as two words, lowest first.
void Mul64To128(const uint32_t a[2], const uint32_t b[2], uint32_t out[4]);
// The quotient fits the two words of out only when the dividend's upper 64 bits are less than the
// divisor; for example, 2^64 divided by 1 would need 65 bits.
void Div128By64(const uint32_t dividend[4], const uint32_t divisor[2], uint32_t out[2]);
// The same on native integers.
void Mul64To128(uint64_t a, uint64_t b, uint64_t& high, uint64_t& low);
// Under the same rule, the native form's quotient fits its 64-bit return value only when high is
// less than divisor.
uint64_t Div128By64(uint64_t high, uint64_t low, uint64_t divisor);

float AcosFloat(float x);
float ExpFloat(float x);
float PowFloat(float x, float y);
float SqrtFloat(float x);
double Atan2Double(double y, double x);
double Log10Double(double x);
double SqrtDouble(double x);
void SinCosFloat(float angle, float* sine, float* cosine);
void SinCosDouble(double angle, double* sine, double* cosine);
int DoubleToInt(double x);
int64_t DoubleToInt64(double x);
void Double4ToInt4(const double in[4], int out[4]);
void Float4ToInt4(const float in[4], int out[4]);

// With 65536 entries, any 16-bit unsigned value is a valid index into the table without masking.
constexpr int kSinTableSize = 65536;
void SinTableInit();
const float* SinTable();

int MatrixIdentityF(MAT4F* out);
int MatrixIdentityD(MAT4D* out);
int MatrixDoubleToFloat(MAT4F* out, const MAT4D* in);
int MatrixFloatToDouble(MAT4D* out, const MAT4F* in);
int MatrixMultiplyF(MAT4F* out, const MAT4F* a, const MAT4F* b);
int MatrixMultiplyD(MAT4D* out, const MAT4D* a, const MAT4D* b);
int MatrixInverseF(MAT4F* out, const MAT4F* in);
int MatrixInverseD(MAT4D* out, const MAT4D* in);
int MatrixTransposeF(MAT4F* out, const MAT4F* in);
int MatrixLookAtD(MAT4D* out, const VECTOR3D* eye, const VECTOR3D* target, const VECTOR3D* up);
int MatrixOrthoD(MAT4D* out, double size, double nearZ, double farZ, double aspect);
int MatrixPerspectiveFovD(MAT4D* out, double fov, double nearZ, double farZ, double aspect);
int MatrixViewportD(MAT4D* out, double x, double y, double width, double height);
int MathScreenSizeSet(int width, int height);
int PlaneNormalizeD(double out[4], const VECTOR3D* point, const VECTOR3D* normal);
int Vec3NormalizeF(VECTOR3F* out, float x, float y, float z);
float Vec3LengthF(float x, float y, float z);
float Vec3DotF(const VECTOR3F* a, const VECTOR3F* b);
int Vec3NormalizeD(VECTOR3D* out, const VECTOR3D* in);
int Vec3CrossD(VECTOR3D* out, const VECTOR3D* a, const VECTOR3D* b);
int Vec3SubD(VECTOR3D* out, const VECTOR3D* a, const VECTOR3D* b);
// VECTOR3D has no fourth member, so the w component travels beside it: inW goes in and outW comes
// out as a separate double.
int Vec4TransformD(VECTOR3D* outXyz, double* outW, const VECTOR3D* inXyz, double inW, const MAT4D* m);
// The float form takes no w and returns none; only the double form above carries one.
int Vec3TransformF(VECTOR3F* out, const VECTOR3F* in, const MAT4F* m);
int Vec3TransformSRF(VECTOR3F* out, const VECTOR3F* in, const MAT4F* m);

}  // namespace MxLib

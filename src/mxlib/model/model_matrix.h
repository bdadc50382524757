#pragma once
// The 3x4 compact matrices of models and their 4x4 forms (row vectors: element [c][r] of the
// 4x4 form is m[r][c], the last column 0, 0, 0, 1).
#include "mxlib/core/math.h"
#include "mxlib/model/model_records.h"

namespace MxLib {

MAT3X4F* Mat3x4DToMat3x4F(MAT3X4F* out, const MAT3X4D* in);
void Mat3x4FToMatrixF(MAT4F* out, const MAT3X4F* in);
// From the doubles when the double-precision matrix flag is set, else from the floats.
void Mat3x4ToMatrixF(MAT4F* out, const MAT3X4* in);
MAT3X4D* MatrixDToMat3x4D(MAT3X4D* out, const MAT4D* in);
// The matrix that applies a, then b.
void Mat3x4MulD(MAT3X4D* out, const MAT3X4D* a, const MAT3X4D* b);

}  // namespace MxLib

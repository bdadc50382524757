/*
 * Converts between the 3x4 frame matrices and 4x4 row-vector matrices, and multiplies 3x4 double
 * matrices. The 4x4 form holds the transposed 3x4 rows in its first three columns and 0, 0, 0, 1
 * in the last.
 */
#include "mxlib/model/model_matrix.h"

#include "mxlib/graphics/transform_state.h"

namespace MxLib {

MAT3X4F* Mat3x4DToMat3x4F(MAT3X4F* out, const MAT3X4D* in) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = float(in->m[r][c]);
    return out;
}

void Mat3x4FToMatrixF(MAT4F* out, const MAT3X4F* in) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r) out->m[c][r] = in->m[r][c];
        out->m[c][3] = c == 3 ? 1.0f : 0.0f;
    }
}

void Mat3x4ToMatrixF(MAT4F* out, const MAT3X4* in) {
    if (!TransformStateGet().doublePrecisionMatrix) {
        Mat3x4FToMatrixF(out, &in->f);
        return;
    }
    // The doubles are first narrowed to floats, then laid out like the float form.
    MAT3X4F f;
    Mat3x4FToMatrixF(out, Mat3x4DToMat3x4F(&f, &in->d));
}

MAT3X4D* MatrixDToMat3x4D(MAT3X4D* out, const MAT4D* in) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) out->m[r][c] = in->m[c][r];
    return out;
}

void Mat3x4MulD(MAT3X4D* out, const MAT3X4D* a, const MAT3X4D* b) {
    // Built in a local so that out may be the same object as a or b.
    MAT3X4D result;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Row r of the result is b's row r applied to a's columns. Only the translation column
            // adds b's own offset, so a's translation is moved by b.
            double sum = c == 3 ? b->m[r][3] : 0.0;
            for (int k = 0; k < 3; ++k) sum += b->m[r][k] * a->m[k][c];
            result.m[r][c] = sum;
        }
    }
    *out = result;
}

}  // namespace MxLib

/*
 * Checks the transform state against oracle tables of expected matrices, frustum corners and
 * planes, camera views and projections. Each case feeds row-major arrays of 16 doubles through Mat
 * into the setters, then reads back TransformStateGet. Matrices are compared with a tolerance
 * scaled by the largest expected element, and float copies must equal the doubles narrowed
 * exactly. The tests also check the default 640 x 480 set-up, the cases of an empty draw area and
 * a singular matrix, and what a new draw target does to the camera with and without keep3D.
 */
#include "mxlib/graphics/transform_state.h"

#include <cmath>

#include "graphics_fixture.h"
#include "mxlib/graphics/graph_load.h"

namespace MxLib {
namespace {

// One case: four input matrices and a draw area, with the products, the inverse, the view's
// inverse rotation, eight frustum corners and six planes expected from them.
struct TransformOracleCase {
    const char* name;
    double world[16], view[16], projection[16], viewport[16];
    double area[4];
    double combined[16], worldView[16], viewProjectionViewport[16], inverse[16], viewInverseRotation[16];
    double points[8][3];
    double planes[6][4];
};
// Eye, target and up for the look-at, with the view matrix and stored up vector expected from
// them.
struct CameraOracleCase {
    double eye[3], target[3], up[3];
    double view[16];
    double upStored[3];
};
// A projection mode with its field of view or ortho size, depths and aspect factor, plus the
// projection matrix expected from them.
struct ProjectionOracleCase {
    int mode;
    double value, nearZ, farZ, aspectFactor;
    double projection[16];
};

#include "transform_oracle.inc"

// Element i goes to row i / 4, column i % 4; for example, v[6] lands at m[1][2].
MAT4D Mat(const double* v) {
    MAT4D m;
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = v[i];
    return m;
}

// Relative to the matrix's largest element: products of pixel-sized and unit-sized factors.
void ExpectMatNear(const MAT4D& got, const double* want, double tolerance, const char* what) {
    // The scale is floored at 1, so small matrices get an absolute tolerance. A matrix whose
    // largest element is 320 gets 3.2e-10 at 1e-12.
    double scale = 0;
    for (int i = 0; i < 16; ++i) scale = std::max(scale, std::fabs(want[i]));
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got.m[i / 4][i % 4], want[i], tolerance * std::max(scale, 1.0)) << what << " element " << i;
}

void ExpectMatFloatCopy(const MAT4F& f, const MAT4D& d) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(f.m[i / 4][i % 4], float(d.m[i / 4][i % 4]));
}

class TransformStateTest : public GfxTest::GraphicsFixture {};

TEST_F(TransformStateTest, ProductsInverseAndFrustumMatchNumPy) {
    Start(640, 480, 32);
    for (const TransformOracleCase& c : kTransformOracleCases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DrawAreaSet(int(c.area[0]), int(c.area[1]), int(c.area[2]), int(c.area[3])), 0);
        const MAT4D world = Mat(c.world), view = Mat(c.view), projection = Mat(c.projection),
                    viewport = Mat(c.viewport);
        WorldMatrixSet(&world);
        ViewMatrixSet(&view);
        ViewportMatrixSet(&viewport);
        ProjectionMatrixSet(&projection);
        const TRANSFORM_STATE& t = TransformStateGet();
        // After all four setters the combined matrix must already be valid, without any extra
        // refresh call.
        EXPECT_EQ(t.combinedValid, 1);
        ExpectMatNear(t.worldView, c.worldView, 1e-12, "world x view");
        ExpectMatNear(t.viewProjectionViewport, c.viewProjectionViewport, 1e-12, "view x projection x viewport");
        ExpectMatNear(t.combined, c.combined, 1e-12, "combined");
        // A tolerance of 0 demands exact equality, whatever the scale.
        ExpectMatNear(t.viewInverseRotation, c.viewInverseRotation, 0, "view inverse rotation");
        ExpectMatFloatCopy(t.combinedF, t.combined);
        ExpectMatFloatCopy(t.worldF, t.world);
        // The frustum asked for the inverse already.
        EXPECT_EQ(t.inverseValid, 1);
        ExpectMatNear(t.combinedInverse, c.inverse, 1e-9, "inverse");
        // Each corner's x, y and z are read as consecutive doubles through &x. The tolerance is
        // 1e-6 times (1 + |expected|).
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR((&t.frustumPoints[i].x)[k], c.points[i][k], 1e-6 * (1 + std::fabs(c.points[i][k])))
                    << "point " << i;
        for (int i = 0; i < 6; ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(t.frustumPlanes[i][k], c.planes[i][k], 1e-6 * (1 + std::fabs(c.planes[i][k])))
                    << "plane " << i;
        // A world point goes to the target and back.
        const VECTOR3D s = WorldPosToScreenD(12.5, -40.0, 77.0);
        // Projecting to the screen and back must return the world point within 1e-6.
        const VECTOR3D back = ScreenPosToWorldD(s.x, s.y, s.z);
        EXPECT_NEAR(back.x, 12.5, 1e-6);
        EXPECT_NEAR(back.y, -40.0, 1e-6);
        EXPECT_NEAR(back.z, 77.0, 1e-6);
    }
}

TEST_F(TransformStateTest, EmptyDrawAreaClearsTheFrustum) {
    Start(64, 48, 32);
    // Left equals right, so the area has zero width. Every frustum plane and corner then reads as
    // zero.
    ASSERT_EQ(DrawAreaSet(10, 10, 10, 40), 0);
    const MAT4D world = Mat(kTransformOracleCases[0].world);
    WorldMatrixSet(&world);
    const TRANSFORM_STATE& t = TransformStateGet();
    for (const auto& plane : t.frustumPlanes)
        for (const double v : plane) EXPECT_EQ(v, 0.0);
    EXPECT_EQ(t.frustumPoints[7].x, 0.0);
}

TEST_F(TransformStateTest, SingularCombinedMatrixGivesMinusOnesUntilFixed) {
    Start(64, 48, 32);
    MAT4D flat{};
    flat.m[0][0] = flat.m[1][1] = flat.m[3][3] = 1.0;  // z is lost
    ProjectionUserMatrixSet(&flat);
    EXPECT_EQ(TransformStateGet().projectionMode, kProjectionMatrix);
    // The combined matrix has no inverse, so every axis of the result is -1 and the inverse stays
    // invalid.
    const VECTOR3D p = ScreenPosToWorldD(3, 4, 0.5);
    EXPECT_EQ(p.x, -1.0);
    EXPECT_EQ(p.y, -1.0);
    EXPECT_EQ(p.z, -1.0);
    EXPECT_EQ(TransformStateGet().inverseValid, 0);
    MAT4D identity;
    MatrixIdentityD(&identity);
    // An invertible projection makes the inverse valid again.
    ProjectionUserMatrixSet(&identity);
    EXPECT_EQ(TransformStateGet().inverseValid, 1);
}

TEST_F(TransformStateTest, CameraViewMatchesLookAt) {
    Start(640, 480, 32);
    for (const CameraOracleCase& c : kCameraOracleCases) {
        const VECTOR3D eye{c.eye[0], c.eye[1], c.eye[2]}, target{c.target[0], c.target[1], c.target[2]},
            up{c.up[0], c.up[1], c.up[2]};
        ASSERT_EQ(CameraPositionTargetUpSetD(&eye, &target, &up), 0);
        const TRANSFORM_STATE& t = TransformStateGet();
        ExpectMatNear(t.view, c.view, 1e-12, "view");
        EXPECT_NEAR(t.cameraUp.x, c.upStored[0], 1e-12);
        EXPECT_NEAR(t.cameraUp.y, c.upStored[1], 1e-12);
        EXPECT_NEAR(t.cameraUp.z, c.upStored[2], 1e-12);
        EXPECT_EQ(t.cameraTarget.z, c.target[2]);
    }
}

TEST_F(TransformStateTest, ProjectionRefreshBuildsFromTheSettings) {
    Start(640, 480, 32);
    TRANSFORM_STATE& t = TransformStateGet();
    for (const ProjectionOracleCase& c : kProjectionOracleCases) {
        t.projectionMode = c.mode;
        (c.mode == kProjectionPerspective ? t.fieldOfView : t.orthoSize) = c.value;
        t.nearZ = c.nearZ;
        t.farZ = c.farZ;
        t.aspectFactor = c.aspectFactor;
        ASSERT_EQ(ProjectionRefresh(), 0);
        // Mode 0 is labelled perspective and any other mode ortho.
        ExpectMatNear(t.projection, c.projection, 1e-12, c.mode == 0 ? "perspective" : "ortho");
        ExpectMatFloatCopy(t.projectionF, t.projection);
    }
}

TEST_F(TransformStateTest, DefaultSetUpLinesPixelsUpWithWorldPoints) {
    Start(640, 480, 32);
    // The default set-up's expected matrices sit in the last case of the table.
    const TransformOracleCase& golden = kTransformOracleCases[std::size(kTransformOracleCases) - 1];
    ASSERT_STREQ(golden.name, "default 640x480");
    const TRANSFORM_STATE& t = TransformStateGet();
    ExpectMatNear(t.combined, golden.combined, 1e-9, "default combined");
    EXPECT_EQ(t.projectionMode, kProjectionPerspective);
    EXPECT_EQ(t.fieldOfView, 1.0471975803375244);
    // 0.57735026 is tan 30 degrees, so d = 240 / tan 30 is the distance at which 480 rows fill the
    // 60-degree view. Near is a tenth of it, far lies 20000 beyond it, and the camera sits at -d
    // narrowed to float.
    const double d = 240 / 0.57735026;
    EXPECT_EQ(t.nearZ, d * 0.1);
    EXPECT_EQ(t.farZ, d + 20000);
    EXPECT_EQ(t.cameraPosition.z, double(float(-d)));

    // The 60-degree view is kept as a float, so pixels line up to a small fraction.
    const VECTOR3D p = WorldPosToScreenD(100, 50, 0);
    EXPECT_NEAR(p.x, 100.0, 1e-4);
    // Screen y runs downward, so world y 50 lands on row 480 - 50 = 430.
    EXPECT_NEAR(p.y, 430.0, 1e-4);
    EXPECT_GT(p.z, 0.0);
    EXPECT_LT(p.z, 1.0);
    const VECTOR3D back = ScreenPosToWorldD(100, 430, p.z);
    EXPECT_NEAR(back.x, 100.0, 1e-4);
    EXPECT_NEAR(back.y, 50.0, 1e-4);
    EXPECT_NEAR(back.z, 0.0, 1e-4);

    // A new draw target resets the camera to its own size.
    const HANDLE_ID graph = ScreenGraphCreate(200, 100, 0);
    ASSERT_EQ(DrawScreenSet(graph), 0);
    const VECTOR3D q = WorldPosToScreenD(20, 30, 0);
    EXPECT_NEAR(q.x, 20.0, 1e-4);
    EXPECT_NEAR(q.y, 70.0, 1e-4);
    EXPECT_EQ(DrawSettingsGet().drawArea.right, 200);
}

TEST_F(TransformStateTest, KeepThreeDLeavesTheCameraOnTargetChange) {
    Start(640, 480, 32);
    const MAT4D before = TransformStateGet().combined;
    // With keep3D set, the combined matrix must stay byte for byte the same across the target
    // change.
    TransformStateGet().keep3D = 1;
    const HANDLE_ID graph = ScreenGraphCreate(200, 100, 0);
    ASSERT_EQ(DrawScreenSet(graph), 0);
    const MAT4D after = TransformStateGet().combined;
    TransformStateGet().keep3D = 0;
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

}  // namespace
}  // namespace MxLib

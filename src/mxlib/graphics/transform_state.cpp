/*
 * Holds one TRANSFORM_STATE with world, view, projection and viewport matrices, each kept in
 * double and float precision. Every matrix setter flushes the batch, stores the matrix and
 * recomputes the products through CombinedMatricesRefresh. When hardware is active, it then hands
 * the float copy to the device. ProjectionRefresh rebuilds the projection from its mode, field of
 * view or ortho size, near and far depths, and the draw screen's aspect. The combined inverse is
 * computed lazily by ScreenPosToWorldD, which FrustumRefresh calls at once after each product
 * refresh to place the frustum's corners and planes. DrawScreenCameraSetup either builds a default
 * camera for the current draw screen or, with keep3D, restores only the viewport.
 */
#include "mxlib/graphics/transform_state.h"

#include <cstring>

#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"

namespace MxLib {

namespace {

TRANSFORM_STATE g_transform{};

bool TransformHardware() {
    return GraphicsStateGet().hardwareActive != 0;
}

// The matrices changed: the products follow at once, the inverse when next asked for.
void TransformChanged() {
    // CombinedMatricesRefresh returns at once while combinedValid is set, so the flag must be
    // cleared first.
    g_transform.combinedValid = 0;
    CombinedMatricesRefresh();
}

// Every setter: flush what was batched under the old matrix, keep both precisions, refresh
// the products.
void MatrixStore(MAT4D& wide, MAT4F& narrow, const MAT4D* matrix) {
    // Draws queued under the previous matrix are sent before it is overwritten.
    DrawBatchFlush();
    wide = *matrix;
    MatrixDoubleToFloat(&narrow, matrix);
    TransformChanged();
}

MAT4D Widened(const MAT4F* matrix) {
    MAT4D wide;
    MatrixFloatToDouble(&wide, matrix);
    return wide;
}

// The synced flag is only set to 1 here; DeviceWorldMatrixSet and TextureTransformSet clear
// theirs.
void MatrixHandOver(int (*apply)(const MAT4F*), const MAT4F& matrix, int32_t& synced) {
    if (!TransformHardware()) return;
    apply(&matrix);
    synced = 1;
}

void ProjectionHandOver() {
    if (!TransformHardware()) return;
    Gfx_ProjectionMatrixApply();
    g_transform.projectionSynced = 1;
}

// Unprojects the draw area's four corners at depth 0 and at depth zf to world space, then builds
// six planes from them. A zero-width or zero-height area leaves every plane all zero, so each
// point tests as 0 >= 0 and FrustumBoxCullTest never culls.
void FrustumRefresh() {
    TRANSFORM_STATE& t = g_transform;
    const float* a = DrawSettingsGet().drawAreaF;
    const double l = a[0], top = a[1], r = a[2], b = a[3];
    if (r - l == 0.0 || b - top == 0.0) {
        std::memset(t.frustumPoints, 0, sizeof t.frustumPoints);
        std::memset(t.frustumPlanes, 0, sizeof t.frustumPlanes);
        return;
    }
    const double zf = t.farZNegative ? -1.0 : 1.0;
    const double corners[8][3] = {{l, top, 0},  {r, top, 0},  {l, b, 0},  {r, b, 0},
                                  {l, top, zf}, {r, top, zf}, {l, b, zf}, {r, b, zf}};
    VECTOR3D* p = t.frustumPoints;
    // Each call goes through ScreenPosToWorldD, which re-inverts combined here because
    // CombinedMatricesRefresh has just cleared inverseValid.
    for (int i = 0; i < 8; ++i) p[i] = ScreenPosToWorldD(corners[i][0], corners[i][1], corners[i][2]);
    // Each plane: through point `at`, normal (u1 - u0) x (v1 - v0).
    static const int kPlanes[6][5] = {{0, 4, 0, 2, 0}, {1, 3, 1, 5, 1}, {2, 7, 2, 3, 2},
                                      {0, 1, 0, 4, 0}, {0, 2, 0, 1, 0}, {4, 5, 4, 7, 4}};
    for (int i = 0; i < 6; ++i) {
        const int* k = kPlanes[i];
        VECTOR3D u, v, n;
        Vec3SubD(&u, &p[k[1]], &p[k[2]]);
        Vec3SubD(&v, &p[k[3]], &p[k[4]]);
        Vec3CrossD(&n, &u, &v);
        PlaneNormalizeD(t.frustumPlanes[i], &p[k[0]], &n);
    }
}

VECTOR3D TransformPoint(const MAT4D& m, double x, double y, double z) {
    const VECTOR3D in{x, y, z};
    VECTOR3D out;
    double w = 0;
    // The point enters with w = 1 and leaves divided by the transformed w.
    Vec4TransformD(&out, &w, &in, 1.0, &m);
    return {out.x / w, out.y / w, out.z / w};
}

}  // namespace

TRANSFORM_STATE& TransformStateGet() {
    return g_transform;
}

void TransformStateInit() {
    TRANSFORM_STATE& t = g_transform;
    t = TRANSFORM_STATE{};
    // Together with the float copies, all matrices start as identity; TransformChanged then
    // derives the products and frustum from them.
    for (MAT4D* m : {&t.world, &t.view, &t.projection, &t.viewport, &t.projectionSource}) MatrixIdentityD(m);
    for (MAT4F* m : {&t.worldF, &t.viewF, &t.projectionF, &t.viewportF}) MatrixIdentityF(m);
    t.projectionMode = kProjectionPerspective;
    t.aspectFactor = 1.0;
    t.viewportScale = 1.0f;
    TransformChanged();
}

int WorldMatrixSet(const MAT4D* matrix) {
    MatrixStore(g_transform.world, g_transform.worldF, matrix);
    MatrixHandOver(Gfx_WorldMatrixSet, g_transform.worldF, g_transform.worldSynced);
    return 0;
}

int WorldMatrixSetF(const MAT4F* matrix) {
    // The float input is widened, and MatrixStore narrows it back for the float copy.
    const MAT4D wide = Widened(matrix);
    return WorldMatrixSet(&wide);
}

int ViewMatrixSet(const MAT4D* matrix) {
    MatrixStore(g_transform.view, g_transform.viewF, matrix);
    MatrixHandOver(Gfx_ViewMatrixSet, g_transform.viewF, g_transform.viewSynced);
    return 0;
}

int ViewMatrixSetF(const MAT4F* matrix) {
    const MAT4D wide = Widened(matrix);
    return ViewMatrixSet(&wide);
}

int ViewportMatrixSet(const MAT4D* matrix) {
    MatrixStore(g_transform.viewport, g_transform.viewportF, matrix);
    // The viewport has no device setter of its own; it reaches the hardware through the projection
    // apply step.
    ProjectionHandOver();
    return 0;
}

void TransformsResend() {
    // Copies: each setter stores into the state the next one reads.
    const MAT4D world = g_transform.world, view = g_transform.view, projection = g_transform.projection,
                viewport = g_transform.viewport;
    WorldMatrixSet(&world);
    ViewMatrixSet(&view);
    ProjectionMatrixSet(&projection);
    ViewportMatrixSet(&viewport);
}

int ProjectionMatrixSet(const MAT4D* matrix) {
    MatrixStore(g_transform.projection, g_transform.projectionF, matrix);
    DrawBatchFlush();
    ProjectionHandOver();
    return 0;
}

// Switching to kProjectionMatrix makes ProjectionRefresh keep projectionSource as given instead of
// rebuilding it.
int ProjectionUserMatrixSet(const MAT4D* matrix) {
    g_transform.projectionMode = kProjectionMatrix;
    g_transform.projectionSource = *matrix;
    return ProjectionRefresh();
}

int ProjectionRefresh() {
    TRANSFORM_STATE& t = g_transform;
    const DRAW_SETTINGS& s = DrawSettingsGet();
    // A target without a size yet keeps the layer's default aspect.
    const double aspect =
        s.drawScreenWidth > 0 ? double(s.drawScreenHeight) / double(s.drawScreenWidth) * t.aspectFactor : -1.0;
    // In any other mode, projectionSource is used as it stands.
    if (t.projectionMode == kProjectionPerspective)
        MatrixPerspectiveFovD(&t.projectionSource, t.fieldOfView, t.nearZ, t.farZ, aspect);
    else if (t.projectionMode == kProjectionOrtho)
        MatrixOrthoD(&t.projectionSource, t.orthoSize, t.nearZ, t.farZ, aspect);
    const MAT4D source = t.projectionSource;
    return ProjectionMatrixSet(&source);
}

// The combined matrix is world times view, projection and viewport, so WorldPosToScreenD maps
// world points straight to screen coordinates.
int CombinedMatricesRefresh() {
    TRANSFORM_STATE& t = g_transform;
    if (t.combinedValid) return 0;
    MAT4D viewProjection;
    MatrixMultiplyD(&t.worldView, &t.world, &t.view);
    MatrixDoubleToFloat(&t.worldViewF, &t.worldView);
    MatrixMultiplyD(&viewProjection, &t.view, &t.projection);
    MatrixMultiplyD(&t.viewProjectionViewport, &viewProjection, &t.viewport);
    MatrixDoubleToFloat(&t.viewProjectionViewportF, &t.viewProjectionViewport);
    MatrixMultiplyD(&t.combined, &t.world, &t.viewProjectionViewport);
    MatrixDoubleToFloat(&t.combinedF, &t.combined);
    // Only the upper-left 3x3 is filled, with the view's rotation transposed; the zero-initialised
    // rest leaves m[3][3] at 0.
    t.viewInverseRotation = MAT4D{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t.viewInverseRotation.m[r][c] = t.view.m[c][r];
    MatrixDoubleToFloat(&t.viewInverseRotationF, &t.viewInverseRotation);
    // The next ScreenPosToWorldD inverts the new combined matrix.
    t.inverseValid = 0;
    t.combinedValid = 1;
    FrustumRefresh();
    return 0;
}

// A singular combined matrix gives (-1, -1, -1) and leaves inverseValid at 0, so the next call
// tries to invert again.
VECTOR3D ScreenPosToWorldD(double x, double y, double z) {
    TRANSFORM_STATE& t = g_transform;
    if (!t.inverseValid) {
        if (MatrixInverseD(&t.combinedInverse, &t.combined) < 0) return {-1.0, -1.0, -1.0};
        MatrixDoubleToFloat(&t.combinedInverseF, &t.combinedInverse);
        t.inverseValid = 1;
    }
    return TransformPoint(t.combinedInverse, x, y, z);
}

// Returns 1 only when a single plane has all eight points on its negative side; otherwise it
// returns 0.
int FrustumBoxCullTest(const VECTOR3F points[8]) {
    const TRANSFORM_STATE& t = TransformStateGet();
    for (const double* plane : t.frustumPlanes) {
        int outside = 0;
        while (outside < 8) {
            const VECTOR3F& p = points[outside];
            if (plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3] >= 0) break;
            ++outside;
        }
        if (outside == 8) return 1;
    }
    return 0;
}

VECTOR3D WorldPosToScreenD(double x, double y, double z) {
    return TransformPoint(g_transform.combined, x, y, z);
}

// Sends the matrix to the device without storing it, and marks the stored world matrix as no
// longer synced.
int DeviceWorldMatrixSet(const MAT4F* matrix) {
    if (TransformHardware()) Gfx_WorldMatrixSet(matrix);
    g_transform.worldSynced = 0;
    return 0;
}

int TextureTransformSet(int use, const MAT4F* matrix, int stage) {
    DrawBatchFlush();
    Gfx_TextureTransformSet(use, matrix, stage);
    g_transform.textureTransformSynced = 0;
    return 0;
}

int CameraPositionTargetUpSet(const VECTOR3F* position, const VECTOR3F* target, const VECTOR3F* up) {
    const VECTOR3D p{position->x, position->y, position->z}, t{target->x, target->y, target->z}, u{up->x, up->y, up->z};
    return CameraPositionTargetUpSetD(&p, &t, &u);
}

int CameraPositionTargetUpSetD(const VECTOR3D* position, const VECTOR3D* target, const VECTOR3D* up) {
    TRANSFORM_STATE& t = g_transform;
    t.cameraPosition = *position;
    t.cameraTarget = *target;
    VECTOR3D direction, side, upOrtho;
    Vec3SubD(&direction, target, position);
    // Re-orthogonalises up against the view direction. For example, direction (0,0,1) and up
    // (0,1,0) give side (-1,0,0), and then upOrtho (0,1,0).
    Vec3CrossD(&side, &direction, up);
    Vec3CrossD(&upOrtho, &side, &direction);
    Vec3NormalizeD(&t.cameraUp, &upOrtho);
    MAT4D view;
    MatrixLookAtD(&view, position, target, &t.cameraUp);
    return ViewMatrixSet(&view);
}

int CameraScreenCenterSet(double x, double y) {
    TRANSFORM_STATE& t = g_transform;
    const DRAW_SETTINGS& s = DrawSettingsGet();
    t.screenCenterX = x;
    t.screenCenterY = y;
    MAT4D viewport;
    // Viewport width and height are the draw screen's, scaled by viewportScale.
    MatrixViewportD(&viewport, x, y, double(s.drawScreenWidth) * t.viewportScale,
                    double(s.drawScreenHeight) * t.viewportScale);
    return ViewportMatrixSet(&viewport);
}

int DrawScreenCameraSetup(HANDLE_ID previous) {
    (void)previous;
    TRANSFORM_STATE& t = g_transform;
    const DRAW_SETTINGS& s = DrawSettingsGet();
    const int w = s.drawScreenWidth, h = s.drawScreenHeight;
    // Without keep3D, the area is reset to the full target and a default camera is built.
    if (!t.keep3D) {
        DrawAreaSet(0, 0, w, h);
    } else {
        // The area follows the new target; the 3D set-up, the viewport the area set included, stays.
        const MX_RECT area = s.requestedArea;
        const MAT4D viewport = t.viewport;
        DrawAreaSet(area.left, area.top, area.right, area.bottom);
        ViewportMatrixSet(&viewport);
        return 0;
    }
    t.aspectFactor = 1.0;
    ProjectionRefresh();
    MAT4F identity;
    MatrixIdentityF(&identity);
    WorldMatrixSetF(&identity);
    // This is the target's centre; for 640x480 it is (320, 240).
    const double cx = w * 0.5, cy = h * 0.5;
    CameraScreenCenterSet(cx, cy);
    // tan 30 degrees: the 60-degree view just spans the target's height at depth 0.
    const double d = double(h / 2) / 0.57735026;
    const VECTOR3F position{float(cx), float(cy), float(-d)};
    const VECTOR3F target{float(cx), float(cy), float(-d + 1.0)};
    const VECTOR3F up{0.0f, 1.0f, 0.0f};
    CameraPositionTargetUpSet(&position, &target, &up);
    t.projectionMode = kProjectionPerspective;
    t.fieldOfView = double(1.0471975803375244f);
    ProjectionRefresh();
    // ProjectionRefresh reads nearZ and farZ when it is called, so only the last call uses these
    // values. With d about 415.69, near is about 41.57 and far about 20415.69.
    t.nearZ = d * 0.1;
    t.farZ = d + 20000.0;
    return ProjectionRefresh();
}

}  // namespace MxLib

#pragma once
// The 3D transform state the back ends and the model part draw with: world, view, projection
// and viewport matrices in double with float copies, their products and inverse, the frustum
// of the draw area, the projection settings, the camera, and the default 3D set-up that lines
// a draw target's pixels up with 3D coordinates.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/core/math.h"

namespace MxLib {

constexpr int kProjectionPerspective = 0;
constexpr int kProjectionOrtho = 1;
constexpr int kProjectionMatrix = 2;

struct TRANSFORM_STATE {
    MAT4D world, view, projection, viewport;
    MAT4F worldF, viewF, projectionF, viewportF;
    MAT4D worldView;
    MAT4F worldViewF;
    MAT4D viewProjectionViewport;
    MAT4F viewProjectionViewportF;
    MAT4D combined;
    MAT4F combinedF;
    MAT4D combinedInverse;
    MAT4F combinedInverseF;
    // The transposed upper-left 3 x 3 of the view, every other element 0.
    MAT4D viewInverseRotation;
    MAT4F viewInverseRotationF;
    int32_t combinedValid;
    int32_t inverseValid;
    // Set after each hand-over to the device; the model part clears them when it writes its own.
    int32_t worldSynced, viewSynced, projectionSynced, textureTransformSynced;
    // Frustum of the draw area: P0-P3 on the near side, P4-P7 on the far side; planes left,
    // right, bottom, top, near, far as (a, b, c, d).
    VECTOR3D frustumPoints[8];
    double frustumPlanes[6][4];
    int32_t projectionMode;
    double fieldOfView, orthoSize, nearZ, farZ, aspectFactor;
    MAT4D projectionSource;
    VECTOR3D cameraPosition, cameraTarget, cameraUp;
    double screenCenterX, screenCenterY;
    float viewportScale;
    // A change of draw target leaves the 3D set-up alone.
    int32_t keep3D;
    // The frustum's far points lie at depth -1 instead of 1.
    int32_t farZNegative;
    // Model frame matrices are held as doubles; nothing in this system sets it.
    int32_t doublePrecisionMatrix;
};

TRANSFORM_STATE& TransformStateGet();
// Every matrix identity, perspective projection, viewport scale 1 (the draw-settings start).
void TransformStateInit();

int WorldMatrixSet(const MAT4D* matrix);
int WorldMatrixSetF(const MAT4F* matrix);
int ViewMatrixSet(const MAT4D* matrix);
int ViewMatrixSetF(const MAT4F* matrix);
int ViewportMatrixSet(const MAT4D* matrix);
int ProjectionMatrixSet(const MAT4D* matrix);
int ProjectionUserMatrixSet(const MAT4D* matrix);
int ProjectionRefresh();
int CombinedMatricesRefresh();
// The four matrices handed to the back end again through their setters (after a device's
// states were lost or reset).
void TransformsResend();
VECTOR3D ScreenPosToWorldD(double x, double y, double z);
VECTOR3D WorldPosToScreenD(double x, double y, double z);
// 1 when the eight corners of a box all lie outside one and the same plane of the view's
// frustum, else 0.
int FrustumBoxCullTest(const VECTOR3F points[8]);
int DeviceWorldMatrixSet(const MAT4F* matrix);
int TextureTransformSet(int use, const MAT4F* matrix, int stage);

int CameraPositionTargetUpSet(const VECTOR3F* position, const VECTOR3F* target, const VECTOR3F* up);
int CameraPositionTargetUpSetD(const VECTOR3D* position, const VECTOR3D* target, const VECTOR3D* up);
int CameraScreenCenterSet(double x, double y);
// The draw area and the 3D set-up after the draw target changed.
int DrawScreenCameraSetup(HANDLE_ID previous);

}  // namespace MxLib

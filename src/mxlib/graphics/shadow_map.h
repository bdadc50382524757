#pragma once
// "ShadowMap" handles: the record the back ends and the mask part consult, the light's view
// and orthographic projection fitted around the area to cover, the three use slots of the
// drawing state, and the end of a draw into a shadow map. Nothing in the system creates one yet.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/core/math.h"

namespace MxLib {

// The draw state kept while drawing into a shadow map.
struct SHADOWMAP_SAVED_STATE {
    HANDLE_ID renderTargets[8];
    int32_t maskScreenUse;
    int32_t fogEnable;
    int32_t projectionMode;
    double fieldOfView, orthoSize, nearZ, farZ, aspectFactor;
    MAT4D view;
    MAT4D projection;
    double screenCenterX, screenCenterY;
};

struct SHADOWMAP_RECORD {
    HANDLE_HEADER header;
    int* lostFlag;
    int32_t useUserArea;
    VECTOR3D userArea[8];
    VECTOR3D autoArea[8];
    int32_t width, height;  // -1, -1 until set up
    int32_t floatFlag;
    int32_t bitDepth;  // 16 or 32
    // The back end's format-table indices of the colour and the depth texture, written at creation.
    int32_t colorFormatIndex, depthFormatIndex;
    int32_t drawing;
    MAT4F lightView;
    MAT4F lightProjection;
    MAT4F lightViewProjection;
    VECTOR3F lightDirection;
    VECTOR3F viewAxes[3];
    // Depth bias, blur strength (a Gaussian blur when above 0), and a second bias.
    float params[3];
    SHADOWMAP_SAVED_STATE saved;
    void* platform;  // points at platformArea
    void* platformArea[6];
};

constexpr int kShadowMapUseSlots = 3;

// The shadow maps the 3D drawing reads (0 = an empty slot) and the one drawn into.
struct SHADOWMAP_USE_STATE {
    HANDLE_ID slots[kShadowMapUseSlots];
    int32_t count;      // slots that hold a map
    HANDLE_ID drawing;  // -1 when no draw into a shadow map is in progress
};
SHADOWMAP_USE_STATE& ShadowMapUseStateGet();
// Puts `shadowMap` (0 empties it) into use slot `slot`, then has the back end choose its shaders
// again and rewrite the shadow-map constants; -1 for a bad slot.
int ShadowMapUseSet(int slot, HANDLE_ID shadowMap);
// The map in use slot `slot`, its pending load finished; null for an empty or stale slot.
SHADOWMAP_RECORD* ShadowMapUsedRecordGet(int slot);
// The map a draw goes into; null while drawing goes elsewhere.
SHADOWMAP_RECORD* ShadowMapDrawingRecordGet();
// What the shaders read of use slot `slot`: the map's two depth biases, then for each of the
// first three lights sent to the device 0 where the map does not shadow that light, else 1; an
// empty slot reads 1, 0, 1, 1, 1.
void ShadowMapSlotTermsGet(int slot, float out[5]);
// The slot's light view-projection transposed (out[4 r + c] = matrix[c][r]); an empty slot gives
// rows of (0, 0, 0, -1), which put every point outside a map.
void ShadowMapSlotMatrixGet(int slot, float out[16]);

SHADOWMAP_RECORD* ShadowMapRecordGet(HANDLE_ID handle, int noWait);
int ShadowMapHandleInit(SHADOWMAP_RECORD* record);
int ShadowMapHandleTerminate(SHADOWMAP_RECORD* record);
int ShadowMapLightDirectionSet(HANDLE_ID handle, VECTOR3F direction);
int ShadowMapMatrixRefresh(SHADOWMAP_RECORD* record);
int ShadowMapDrawEnd();

// The handle-table callbacks of the type.
void ShadowMapHandleInitCallback(HANDLE_HEADER* record);
int ShadowMapHandleTerminateCallback(HANDLE_HEADER* record);

}  // namespace MxLib

/*
 * Keeps the three shadow-map use slots and the handle being drawn into, and builds each map's
 * light view and orthographic projection. Setting a direction makes an orthonormal basis around
 * it. Once the map has a size, ShadowMapMatrixRefresh fits the eight corners of the user or
 * automatic area into that basis, stores the view, the projection and their product, hands the
 * product to the back end and makes the light's view and projection the current transform.
 * ShadowMapDrawEnd puts the saved camera back. Terminating a handle empties its slots and ends its
 * draw before the back end frees it.
 */
#include "mxlib/graphics/shadow_map.h"

#include <algorithm>

#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/transform_state.h"

namespace MxLib {

namespace {

// Starts with every slot empty and drawing at -1, the value ShadowMapDrawingRecordGet reads as no
// draw.
SHADOWMAP_USE_STATE g_use{{0, 0, 0}, 0, -1};

VECTOR3F Normalized(VECTOR3F v) {
    VECTOR3F out;
    Vec3NormalizeF(&out, v.x, v.y, v.z);
    return out;
}

VECTOR3F Cross(const VECTOR3F& a, const VECTOR3F& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

SHADOWMAP_USE_STATE& ShadowMapUseStateGet() {
    return g_use;
}

int ShadowMapUseSet(int slot, HANDLE_ID shadowMap) {
    if (slot < 0 || slot >= kShadowMapUseSlots) return -1;
    g_use.slots[slot] = shadowMap;
    g_use.count = 0;
    // Recounted from all slots on every call, so the same map put in two slots counts twice.
    for (const HANDLE_ID held : g_use.slots) g_use.count += held != 0 ? 1 : 0;
    Gfx_ShadowMapUseRefresh();
    Gfx_ShadowMapPixelConstantsApply();
    Gfx_ShadowMapMatrixApply();
    return 0;
}

SHADOWMAP_RECORD* ShadowMapUsedRecordGet(int slot) {
    // A slot outside 0..2 reads as empty.
    const HANDLE_ID handle = slot >= 0 && slot < kShadowMapUseSlots ? g_use.slots[slot] : 0;
    return handle != 0 ? ShadowMapRecordGet(handle, 0) : nullptr;
}

SHADOWMAP_RECORD* ShadowMapDrawingRecordGet() {
    return g_use.drawing != -1 ? ShadowMapRecordGet(g_use.drawing, 0) : nullptr;
}

void ShadowMapSlotTermsGet(int slot, float out[5]) {
    // Terms 2 to 4 default to 1, so lights that were not sent, or fewer than three lights, leave
    // the shadow on.
    std::fill(out + 2, out + 5, 1.0f);
    const SHADOWMAP_RECORD* r = ShadowMapUsedRecordGet(slot);
    if (!r) {
        out[0] = 1.0f;
        out[1] = 0.0f;
        return;
    }
    out[0] = r->params[0];
    out[1] = r->params[2];
    const LIGHT_STATE& lights = LightStateGet();
    // Example: sentCount 2 checks the lights at deviceOrder[0] and deviceOrder[1] and leaves
    // out[4] at 1; a null light slot also keeps its 1.
    const int sent = std::min(lights.sentCount, 3);
    for (int j = 0; j < sent; ++j) {
        const LIGHT_RECORD* light = lights.slots[lights.deviceOrder[j]];
        if (light && !light->shadowMapUse[slot]) out[2 + j] = 0.0f;
    }
}

void ShadowMapSlotMatrixGet(int slot, float out[16]) {
    const SHADOWMAP_RECORD* r = ShadowMapUsedRecordGet(slot);
    // Reading m[column][row] into out[row * 4 + column] transposes the matrix.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out[row * 4 + column] = r ? r->lightViewProjection.m[column][row] : (column == 3 ? -1.0f : 0.0f);
}

SHADOWMAP_RECORD* ShadowMapRecordGet(HANDLE_ID handle, int noWait) {
    return reinterpret_cast<SHADOWMAP_RECORD*>(HandleRecordGet(handle, kHandleTypeShadowMap, noWait));
}

int ShadowMapHandleInit(SHADOWMAP_RECORD* record) {
    // Width -1 marks the map as not set up, so the direction set below stores its axes without
    // fitting matrices.
    record->width = record->height = -1;
    record->bitDepth = 16;
    record->platform = record->platformArea;
    record->params[0] = 0.002f;
    record->params[1] = 0.0f;
    record->params[2] = 0.0007f;
    MatrixIdentityF(&record->lightProjection);
    MatrixIdentityF(&record->lightView);
    MatrixMultiplyF(&record->lightViewProjection, &record->lightView, &record->lightProjection);
    // The default light points straight down, which takes the parallel-axis fallback in
    // ShadowMapLightDirectionSet.
    ShadowMapLightDirectionSet(record->header.handle, VECTOR3F{0.0f, -1.0f, 0.0f});
    return 0;
}

int ShadowMapLightDirectionSet(HANDLE_ID handle, VECTOR3F direction) {
    // The record is still being made while its init callback runs: look it up without the wait.
    SHADOWMAP_RECORD* r = ShadowMapRecordGet(handle, 1);
    if (!r) return -1;
    const VECTOR3F d = Normalized(direction);
    // The first axis is perpendicular to the light and the world y axis. Example: d = (0, -1, 0)
    // gives a zero cross product (length² 0 ≤ 1e-7), so z is used instead: (0, -1, 0) × (0, 0, 1)
    // = (-1, 0, 0), and the second axis becomes (-1, 0, 0) × (0, -1, 0) = (0, 0, 1).
    VECTOR3F first = Cross(d, VECTOR3F{0.0f, 1.0f, 0.0f});
    if (first.x * first.x + first.y * first.y + first.z * first.z <= 1e-7f)
        first = Cross(d, VECTOR3F{0.0f, 0.0f, 1.0f});
    first = Normalized(first);
    const VECTOR3F second = Normalized(Cross(first, d));
    r->lightDirection = d;
    r->viewAxes[0] = first;
    r->viewAxes[1] = second;
    r->viewAxes[2] = d;
    // Matrices are fitted only after the map has a size.
    if (r->width >= 0) ShadowMapMatrixRefresh(r);
    return 0;
}

int ShadowMapMatrixRefresh(SHADOWMAP_RECORD* r) {
    MAT4F rotation;
    MatrixIdentityF(&rotation);
    // The axes go into the columns while the translation sits in row 3, so each transformed corner
    // comes out as its distances along the first axis, the second axis and the light direction.
    for (int axis = 0; axis < 3; ++axis) {
        rotation.m[0][axis] = r->viewAxes[axis].x;
        rotation.m[1][axis] = r->viewAxes[axis].y;
        rotation.m[2][axis] = r->viewAxes[axis].z;
    }
    const VECTOR3D* area = r->useUserArea ? r->userArea : r->autoArea;
    // Seeded beyond any expected coordinate so that the first corner replaces them.
    float low[3] = {1e8f, 1e8f, 1e8f}, high[3] = {-1e8f, -1e8f, -1e8f};
    for (int i = 0; i < 8; ++i) {
        const VECTOR3F corner{float(area[i].x), float(area[i].y), float(area[i].z)};
        VECTOR3F p;
        Vec3TransformSRF(&p, &corner, &rotation);
        const float v[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], v[k]);
            high[k] = std::max(high[k], v[k]);
        }
    }
    r->lightView = rotation;
    // Centres x and y on the box and puts its nearest depth at 0. Example: x from -10 to 30 gives
    // an offset of -10 and a scale of 2 / 40 = 0.05, mapping x to -1..1; depth is scaled to 0..1
    // the same way.
    r->lightView.m[3][0] = -(low[0] + high[0]) / 2.0f;
    r->lightView.m[3][1] = -(low[1] + high[1]) / 2.0f;
    r->lightView.m[3][2] = -low[2];
    MatrixIdentityF(&r->lightProjection);
    r->lightProjection.m[0][0] = 2.0f / (high[0] - low[0]);
    r->lightProjection.m[1][1] = 2.0f / (high[1] - low[1]);
    r->lightProjection.m[2][2] = 1.0f / (high[2] - low[2]);
    MatrixMultiplyF(&r->lightViewProjection, &r->lightView, &r->lightProjection);
    // After the back end gets the product, the light's view and projection become the current
    // transform, so later drawing is seen from the light; the result is ProjectionUserMatrixSet's.
    Gfx_ShadowMapMatrixApply();
    ViewMatrixSetF(&r->lightView);
    MAT4D projection;
    MatrixFloatToDouble(&projection, &r->lightProjection);
    return ProjectionUserMatrixSet(&projection);
}

int ShadowMapDrawEnd() {
    // Looks up without the wait and clears the drawing handle first, so the state reads as not
    // drawing even when the record is gone or was not drawing.
    SHADOWMAP_RECORD* r = ShadowMapRecordGet(g_use.drawing, 1);
    g_use.drawing = -1;
    if (!r || !r->drawing) return -1;
    r->drawing = 0;
    // The back end puts its render targets, mask and fog back and blurs the map.
    Gfx_ShadowMapDrawEnd();
    TRANSFORM_STATE& t = TransformStateGet();
    const SHADOWMAP_SAVED_STATE& s = r->saved;
    // Restores the camera saved in the record: the scalar projection settings, then the view and
    // the screen centre, and last the projection matrix, whose result is returned.
    t.projectionMode = s.projectionMode;
    t.fieldOfView = s.fieldOfView;
    t.orthoSize = s.orthoSize;
    t.nearZ = s.nearZ;
    t.farZ = s.farZ;
    t.aspectFactor = s.aspectFactor;
    ViewMatrixSet(&s.view);
    CameraScreenCenterSet(s.screenCenterX, s.screenCenterY);
    t.projectionSource = s.projection;
    return ProjectionMatrixSet(&s.projection);
}

int ShadowMapHandleTerminate(SHADOWMAP_RECORD* record) {
    // Each slot holding this map is emptied through ShadowMapUseSet, so the back end refreshes
    // once per such slot.
    for (int slot = 0; slot < kShadowMapUseSlots; ++slot)
        if (g_use.slots[slot] == record->header.handle) ShadowMapUseSet(slot, 0);
    // A draw into this map is ended while the record is still whole.
    if (record->drawing && g_use.drawing == record->header.handle) ShadowMapDrawEnd();
    Gfx_ShadowMapRelease(record);
    // Tells whoever holds lostFlag that the map is gone.
    if (record->lostFlag) *record->lostFlag = 1;
    return 0;
}

void ShadowMapHandleInitCallback(HANDLE_HEADER* record) {
    // The header is the record's first member, so the cast reaches the whole record.
    ShadowMapHandleInit(reinterpret_cast<SHADOWMAP_RECORD*>(record));
}

int ShadowMapHandleTerminateCallback(HANDLE_HEADER* record) {
    return ShadowMapHandleTerminate(reinterpret_cast<SHADOWMAP_RECORD*>(record));
}

}  // namespace MxLib

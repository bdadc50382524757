/*
 * Keeps the lights in a fixed table of slots, addressed by handles that carry the slot and a check
 * value, and sends them to the back end. Creating, deleting or enabling a light marks both the
 * light state and the draw settings as changed. LightsRefresh then packs every enabled light onto
 * consecutive device indexes, directional first, then spot, then point. It resends only lights
 * whose index moved or whose data changed, and switches off device indexes left over from the
 * previous refresh. LightSystemReset frees every record and returns the state to empty.
 */
#include "mxlib/graphics/light.h"

#include <cmath>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"

namespace MxLib {

namespace {

LIGHT_STATE g_lights{};

// Check values run from 0 to 254 and then wrap back to 0.
constexpr int kLightCheckLimit = 255;

// Also marks the draw settings changed, so the next draw triggers a refresh.
void LightsMarkChanged() {
    g_lights.lightsChanged = 1;
    DrawSettingsGet().stateChanged = 1;
}

// Only these fields are filled. Every other parameter stays zero from the zeroed allocation.
void LightDefaultsFill(LIGHT_PARAMS& p) {
    for (int i = 0; i < 4; ++i) {
        p.diffuse[i] = 1.0f;
        p.specular[i] = 1.0f;
        p.ambient[i] = 0.33f;
    }
    p.attenuation[0] = 0.1f;
    p.falloff = 1.0f;
    p.theta = 2.0f;
    p.phi = 2.0f;
    p.range = 2000.0f;
}

// Rejects a handle of another type, an out-of-range slot, an empty slot, or a slot now holding a
// light with another check value. A deleted light's handle stops working even after its slot is
// reused, unless the check counter has wrapped round to the same value.
int LightSlotOf(HANDLE_ID handle) {
    if (handle < 0 || ((uint32_t(handle) & kHandleTypeBitsMask) >> kHandleTypeShift) != kHandleTypeLight) return -1;
    const int slot = int(uint32_t(handle) & kHandleIndexMask);
    if (slot >= kLightSlots) return -1;
    const LIGHT_RECORD* r = g_lights.slots[slot];
    const int check = int((uint32_t(handle) & kHandleCheckMask) >> kHandleCheckShift);
    return r && r->checkValue == check ? slot : -1;
}

}  // namespace

LIGHT_STATE& LightStateGet() {
    return g_lights;
}

void LightSystemReset() {
    for (LIGHT_RECORD*& r : g_lights.slots) {
        if (r) MX_FREE(r);
        r = nullptr;
    }
    g_lights = LIGHT_STATE{};
    // -1 means no device index is in use, so the next refresh disables nothing.
    g_lights.highestDeviceIndex = -1;
}

LIGHT_RECORD* LightRecordGet(HANDLE_ID handle) {
    const int slot = LightSlotOf(handle);
    return slot < 0 ? nullptr : g_lights.slots[slot];
}

HANDLE_ID LightHandleCreate() {
    LIGHT_STATE& l = g_lights;
    // mark is one past the highest slot in use. New lights go there while room remains, and holes
    // below it are filled only once mark reaches the end.
    int slot = l.mark;
    if (slot >= kLightSlots) {
        for (slot = 0; slot < kLightSlots && l.slots[slot]; ++slot) {
        }
        // Every slot in use: no light to make.
        if (slot == kLightSlots) return -1;
    }
    auto* r = static_cast<LIGHT_RECORD*>(MX_ALLOC_ZEROED(sizeof(LIGHT_RECORD)));
    if (!r) {
        LogPutUtf16(u"ライト用のメモリの確保に失敗しました");
        return -1;
    }
    LightDefaultsFill(r->params);
    r->deviceIndex = -1;
    for (int32_t& use : r->shadowMapUse) use = 1;
    r->checkValue = l.nextCheck;
    // For example, a light created with nextCheck 254 takes 254, and the counter wraps to 0.
    l.nextCheck = l.nextCheck + 1 >= kLightCheckLimit ? 0 : l.nextCheck + 1;
    r->handle = HANDLE_ID(uint32_t(slot) | ((uint32_t(r->checkValue) | 0xB00u) << kHandleCheckShift));
    l.slots[slot] = r;
    ++l.count;
    if (slot == l.mark) ++l.mark;
    r->enabled = 1;
    r->changed = 1;
    LightsMarkChanged();
    return r->handle;
}

HANDLE_ID DirLightHandleCreate(float x, float y, float z) {
    const HANDLE_ID handle = LightHandleCreate();
    LIGHT_RECORD* r = LightRecordGet(handle);
    if (!r) return -1;
    r->params.type = kLightTypeDirectional;
    // Normalises the direction: (3, 0, 4) has length 5 and is stored as (0.6, 0, 0.8).
    const float length = std::sqrt(x * x + y * y + z * z);
    r->params.direction[0] = x / length;
    r->params.direction[1] = y / length;
    r->params.direction[2] = z / length;
    return handle;
}

int LightHandleDelete(HANDLE_ID handle) {
    LIGHT_STATE& l = g_lights;
    const int slot = LightSlotOf(handle);
    if (slot < 0) return -1;
    --l.count;
    MX_FREE(l.slots[slot]);
    l.slots[slot] = nullptr;
    // Deleting the top slot pulls mark down past empty slots. For example, with slots 0 and 2 used
    // and mark at 3, deleting 2 drops mark to 1.
    if (slot == l.mark - 1) {
        while (l.mark > 0 && !l.slots[l.mark - 1]) --l.mark;
    }
    LightsMarkChanged();
    return 0;
}

// Deletes every light except the graphics state's default light. It reads mark afresh on each
// pass, since deletion can lower it.
int LightHandleDeleteAll() {
    const HANDLE_ID keep = GraphicsStateGet().defaultLight;
    for (int slot = 0; slot < g_lights.mark; ++slot) {
        const LIGHT_RECORD* r = g_lights.slots[slot];
        if (r && r->handle != keep) LightHandleDelete(r->handle);
    }
    return 0;
}

int LightingEnableSet(int flag) {
    g_lights.lightingDisabled = flag ? 0 : 1;
    Gfx_LightingSet(flag);
    LightsMarkChanged();
    return 0;
}

int LightsRefresh() {
    LIGHT_STATE& l = g_lights;
    Gfx_LightingSet(l.lightingDisabled ? 0 : 1);
    if (!l.lightsChanged && !l.resendAll) return 0;
    const int previous = l.highestDeviceIndex;
    int sent = 0, last = -1;
    // The outer order fixes device indexes by type: directional lights take the lowest, then spot
    // lights, then point lights.
    for (const int type : {kLightTypeDirectional, kLightTypeSpot, kLightTypePoint}) {
        for (int slot = 0; slot < l.mark; ++slot) {
            LIGHT_RECORD* r = l.slots[slot];
            if (!r || !r->enabled || r->params.type != type) continue;
            if (sent < kLightDeviceOrderSize) l.deviceOrder[sent] = slot;
            // A light is resent only when its device index moved, its data changed, or a full
            // resend was asked for.
            if (r->deviceIndex != sent || r->changed || l.resendAll) {
                r->deviceIndex = sent;
                r->changed = 0;
                Gfx_LightSet(sent, &r->params);
                Gfx_LightEnableSet(sent, 1);
            }
            last = sent;
            ++sent;
        }
    }
    // Indexes used last time but now beyond the last light are switched off. For example, with a
    // previous highest of 3 and 2 lights now, indexes 2 and 3 are disabled.
    for (int i = last + 1; i <= previous; ++i) Gfx_LightEnableSet(i, 0);
    l.sentCount = sent;
    l.highestDeviceIndex = last;
    l.lightsChanged = 0;
    l.resendAll = 0;
    DrawSettingsGet().stateChanged = 1;
    Gfx_LightingSet(l.lightingDisabled ? 0 : 1);
    Gfx_ShadowMapPixelConstantsApply();
    return 0;
}

}  // namespace MxLib

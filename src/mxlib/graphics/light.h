#pragma once
// Lights: the front end's own table of "Light" handles and the fixed order in which the lights
// are pushed to the device (directional, then spot, then point, each in slot order).
#include <cstdint>

#include "mxlib/core/handle.h"

namespace MxLib {

constexpr int kLightSlots = 4096;
constexpr int kLightDeviceOrderSize = 256;
constexpr int kLightTypePoint = 1;
constexpr int kLightTypeSpot = 2;
constexpr int kLightTypeDirectional = 3;

// What the back ends receive for one light.
struct LIGHT_PARAMS {
    int32_t type;
    float diffuse[4];
    float specular[4];
    float ambient[4];
    float position[3];
    float direction[3];
    float range;
    float falloff;
    float attenuation[3];
    float theta;
    float phi;
};

struct LIGHT_RECORD {
    int32_t checkValue;
    HANDLE_ID handle;
    LIGHT_PARAMS params;
    int32_t deviceIndex;  // -1 until sent
    int32_t enabled;
    int32_t changed;
    int32_t shadowMapUse[3];  // 1: the shadow map of that use slot shadows this light
};

struct LIGHT_STATE {
    LIGHT_RECORD* slots[kLightSlots];
    int32_t count;
    int32_t mark;  // one above the highest slot in use
    int32_t nextCheck;
    int32_t deviceOrder[kLightDeviceOrderSize];
    int32_t sentCount;
    int32_t highestDeviceIndex;
    int32_t lightsChanged;
    int32_t resendAll;
    int32_t lightingDisabled;
};

LIGHT_STATE& LightStateGet();
// Frees every light and empties the table (graphics start and end).
void LightSystemReset();

HANDLE_ID LightHandleCreate();
HANDLE_ID DirLightHandleCreate(float x, float y, float z);
int LightHandleDelete(HANDLE_ID handle);
int LightHandleDeleteAll();
int LightingEnableSet(int flag);
int LightsRefresh();
// The light's record, or null for a bad handle.
LIGHT_RECORD* LightRecordGet(HANDLE_ID handle);

}  // namespace MxLib

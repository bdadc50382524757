#pragma once
// Fog, lights and material of the Direct3D 11 back end: the state copies and what they put into
// the common and base vertex constant buffers, where the shaders read them.
#include <cstdint>

#include "mxlib/graphics/light.h"

namespace MxLib {

struct MAT4F;

inline constexpr int kD3D11LightMax = 6;

struct D3D11Material {
    float diffuse[4], ambient[4], specular[4], emissive[4];
    float power;
};
static_assert(sizeof(D3D11Material) == 68, "the material record");

struct D3D11LightingState {
    int fogEnable, fogMode;
    uint32_t fogColor;  // 0xRRGGBB
    float fogStart, fogEnd, fogDensity;
    int highestLight;  // 0 when none is enabled
    int lightEnable[kD3D11LightMax];
    LIGHT_PARAMS lights[kD3D11LightMax];
    int lightingEnable, specularEnable;
    D3D11Material material;
    float materialExtension[4];
    int diffuseSource, specularSource;  // 1: the vertex colour is the material colour
    float globalAmbient[4];
};
D3D11LightingState& D3D11LightingStateGet();

// The starting values (lighting on, the grey material, no fog), written into the constants.
int D3D11Gfx_LightingStateInit();

// Setters: -1 without a device; an unchanged value does nothing unless forced; a change first
// draws what the batch holds.
int D3D11Gfx_StateFogEnableSet(int enable);
int D3D11Gfx_StateFogModeSet(int mode);
int D3D11Gfx_StateFogColorSet(uint32_t color);
int D3D11Gfx_StateFogStartEndSet(float start, float end);
int D3D11Gfx_FogParamUpload();
int D3D11Gfx_StateLightingSet(int enable);
int D3D11Gfx_StateLightEnableSet(int index, int enable);
int D3D11Gfx_StateLightSet(int index, const LIGHT_PARAMS* light);
int D3D11Gfx_StateMaterialSet(const D3D11Material* material, const float extension[4]);
int D3D11Gfx_LightColorConstantsApply();
// Whether specular light is added, and whether the vertex colours stand for the material's
// diffuse, respectively specular, colour.
int D3D11Gfx_StateSpecularEnableSet(int flag);
int D3D11Gfx_StateDiffuseSourceSet(int flag);
int D3D11Gfx_StateSpecularSourceSet(int flag);
// The value the model shaders move outline vertices by.
int D3D11Gfx_StateModelVertexParamSet(float value);
// The world rows of the base vertex constants; never compared, never flushed.
int D3D11Gfx_StateWorldMatrixSet(const MAT4F* world);
// The lights' positions and directions into view space, and the view rows of the base vertex constants.
int D3D11Gfx_StateViewMatrixSet(const MAT4F* view);

// The front end's fog setters (the enable and the mode mark the shader choice stale).
int D3D11Gfx_FogEnableSet(int enable);
int D3D11Gfx_FogVertexModeSet(int mode);
int D3D11Gfx_FogEnableRefresh();

// A new device starts from the starting values: the front end's fog and its lights go to it again.
int D3D11Gfx_FrontLightingResend();

}  // namespace MxLib

// Fog, lights and material: compared with their copies, then written into the constant buffers.
#include "mxlib/graphics/d3d11/d3d11_light.h"

#include <cmath>
#include <cstring>

#include "mxlib/core/math.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/light.h"
#include "mxlib/graphics/transform_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"

namespace MxLib {

namespace {

// The single copy of fog, light and material state. Setters compare against it to skip unchanged
// values, and the writers copy from it into the constant buffers.
D3D11LightingState g_lighting{};

// Each light takes 112 bytes, 28 floats, from the start of the common buffer. Six lights end at 6
// × 112 = 672, where the material values begin.
constexpr int kLightBlockBytes = 112;
// Byte offsets in the common buffer, each block 16 bytes after the previous one.
constexpr int kMaterialDiffuse = 672, kMaterialSpecular = 688, kGlobalTerm = 704, kMaterialPower = 720;
constexpr int kFogTerms = 736, kFogColor = 752;
// Byte offsets in the base vertex buffer. Each matrix takes three 16-byte rows: 128 + 48 = 176 and
// 176 + 48 = 224.
constexpr int kViewRows = 128, kWorldRows = 176, kModelVertexParam = 224, kSources = 240;

// Marks the buffer dirty on every call, reads included. This is why the model vertex value is read
// through a plain cast instead.
float* Floats(D3D11ConstantBuffer* buffer, int offset) {
    buffer->dirty = 1;
    return reinterpret_cast<float*>(static_cast<uint8_t*>(buffer->data) + offset);
}
float* Common(int offset) {
    return Floats(D3D11StandardConstantsGet().common, offset);
}

// Every setter returns -1 when this fails, before touching state or buffers.
bool Ready() {
    return D3D11Api_DeviceExists() && D3D11StandardConstantsGet().common != nullptr;
}

// With the device's force flag set, setters rewrite values even when they are unchanged.
bool Forced() {
    return D3D11DeviceStateGet().force != 0;
}

// A change that alters the standard shader's choice.
void PreparationStale() {
    D3D11DeviceStateGet().prepStale = 1;
    D3D11DrawPrepStateGet().shaderStale = 1;
}

// A value the standard shader's choice depends on.
int ChoiceValueSet(int& field, int value) {
    // The value is stored as given, without folding to 0/1. The flush comes before the store so
    // batched draws keep the old value.
    if (!Ready()) return -1;
    if (field == value && !Forced()) return 0;
    D3D11Gfx_PendingDrawsFlush();
    field = value;
    PreparationStale();
    return 0;
}

// (x, y, z) through the view: with the translation for a position, without for a direction.
void ViewTransform(const MAT4F& view, const float in[3], bool position, float out[3]) {
    // Row-vector convention, in times view. Row 3 adds the translation only for positions, so
    // directions are only rotated and scaled.
    for (int c = 0; c < 3; ++c)
        out[c] = in[0] * view.m[0][c] + in[1] * view.m[1][c] + in[2] * view.m[2][c] + (position ? view.m[3][c] : 0.0f);
}

// Writes floats 4 to 6 and 8 to 10 only, leaving range squared at 7 and falloff at 11 untouched
// when the view changes.
void LightPlaceWrite(int index, const MAT4F& view) {
    const LIGHT_PARAMS& l = g_lighting.lights[index];
    float* block = Common(kLightBlockBytes * index);
    ViewTransform(view, l.position, true, block + 4);
    ViewTransform(view, l.direction, false, block + 8);
}

void LightBlockWrite(int index) {
    const LIGHT_PARAMS& l = g_lighting.lights[index];
    float* block = Common(kLightBlockBytes * index);
    // The whole block is zeroed, so unused floats such as 27 read as 0.
    std::memset(block, 0, kLightBlockBytes);
    // The type's four bytes are copied bit for bit into float 0, not converted to a float value.
    std::memcpy(block, &l.type, 4);
    LightPlaceWrite(index, TransformStateGet().viewF);
    block[7] = l.range * l.range;
    block[11] = l.falloff;
    const float inner = std::cos(l.theta * 0.5f), outer = std::cos(l.phi * 0.5f);
    std::memcpy(block + 12, l.diffuse, 12);
    block[15] = outer;
    std::memcpy(block + 16, l.specular, 12);
    // The reciprocal of the cosine span between the half angles. With theta 1 and phi 2: cos 0.5 ≈
    // 0.8776 and cos 1 ≈ 0.5403, giving 1 / 0.3373 ≈ 2.965. Equal angles get 100000 instead of a
    // division by zero.
    block[19] = std::fabs(inner - outer) < 1e-7f ? 100000.0f : 1.0f / (inner - outer);
    // The raw light ambient. LightColorConstantsApply later overwrites these floats (byte 80) with
    // light ambient times material ambient for enabled lights.
    std::memcpy(block + 20, l.ambient, 16);
    std::memcpy(block + 24, l.attenuation, 12);
}

void SourcesWrite() {
    float* v = Floats(D3D11StandardConstantsGet().baseVS, kSources);
    v[0] = g_lighting.diffuseSource ? 1.0f : 0.0f;
    v[1] = g_lighting.specularSource ? 1.0f : 0.0f;
    v[2] = g_lighting.specularEnable ? 1.0f : 0.0f;
}

// The flag is folded to 0/1 first, so 5 and 1 compare as the same value.
int SourceSet(int& field, int flag) {
    if (!Ready()) return -1;
    flag = flag ? 1 : 0;
    if (field == flag && !Forced()) return 0;
    D3D11Gfx_PendingDrawsFlush();
    field = flag;
    PreparationStale();
    SourcesWrite();
    return 0;
}

// The first three columns of `matrix` as three rows at `offset` of the base vertex constants.
void RowsWrite(const MAT4F& matrix, int offset) {
    // Transposed: matrix columns 0 to 2 become rows, and the fourth column is not written.
    float* rows = Floats(D3D11StandardConstantsGet().baseVS, offset);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) rows[r * 4 + c] = matrix.m[c][r];
}

void MaterialWrite() {
    const D3D11Material& m = g_lighting.material;
    std::memcpy(Common(kMaterialDiffuse), m.diffuse, 16);
    std::memcpy(Common(kMaterialSpecular), m.specular, 16);
    float* power = Common(kMaterialPower);
    // Clamped to a tiny positive minimum; a power of 0 is written as 1e-11.
    power[0] = m.power < 1e-11f ? 1e-11f : m.power;
    // Only the extension's first three floats are written, after power; its fourth is kept in the
    // state copy only.
    std::memcpy(power + 1, g_lighting.materialExtension, 12);
}

void FogColorWrite() {
    const uint32_t c = g_lighting.fogColor;
    float* f = Common(kFogColor);
    // For example, 0x804020 becomes 128/255 ≈ 0.502, 64/255 ≈ 0.251 and 32/255 ≈ 0.125.
    f[0] = float(c >> 16 & 255) / 255.0f, f[1] = float(c >> 8 & 255) / 255.0f, f[2] = float(c & 255) / 255.0f;
    f[3] = 1.0f;
}

}  // namespace

D3D11LightingState& D3D11LightingStateGet() {
    return g_lighting;
}

int D3D11Gfx_LightingStateInit() {
    if (!Ready()) return -1;
    D3D11LightingState& l = g_lighting;
    // A full reset. All lights are disabled and highestLight is 0; the ambient, emissive and
    // global ambient values are zero.
    l = D3D11LightingState{};
    l.lightingEnable = 1;
    l.material = D3D11Material{{0.8f, 0.8f, 0.8f, 1.0f}, {}, {0.8f, 0.8f, 0.8f, 0.0f}, {}, 20.0f};
    l.diffuseSource = l.specularSource = l.specularEnable = 1;
    l.fogEnd = 1.0f;
    l.fogDensity = 1.0f;
    // Every block is written, disabled lights included, so the buffer holds no leftovers from an
    // earlier device.
    for (int i = 0; i < kD3D11LightMax; ++i) LightBlockWrite(i);
    MaterialWrite();
    SourcesWrite();
    FogColorWrite();
    D3D11Gfx_FogParamUpload();
    return D3D11Gfx_LightColorConstantsApply();
}

int D3D11Gfx_StateFogEnableSet(int enable) {
    return ChoiceValueSet(g_lighting.fogEnable, enable);
}

int D3D11Gfx_StateFogModeSet(int mode) {
    return ChoiceValueSet(g_lighting.fogMode, mode);
}

int D3D11Gfx_StateFogColorSet(uint32_t color) {
    if (!Ready()) return -1;
    // The top byte is dropped before the comparison, so two colours differing only there count as
    // equal.
    color &= 0xFFFFFFu;
    if (g_lighting.fogColor == color && !Forced()) return 0;
    D3D11Gfx_PendingDrawsFlush();
    g_lighting.fogColor = color;
    FogColorWrite();
    return 0;
}

int D3D11Gfx_StateFogStartEndSet(float start, float end) {
    if (!Ready()) return -1;
    // Not compared: every call flushes and uploads again.
    D3D11Gfx_PendingDrawsFlush();
    g_lighting.fogStart = start;
    g_lighting.fogEnd = end;
    return D3D11Gfx_FogParamUpload();
}

int D3D11Gfx_FogParamUpload() {
    if (!Ready()) return -1;
    const D3D11LightingState& l = g_lighting;
    float* f = Common(kFogTerms);
    const float span = l.fogEnd - l.fogStart;
    // For start 100 and end 500: 1.25 and -0.0025, so f0 + f1 × d equals (end − d) / span, which
    // is 1 at d = 100 and 0 at d = 500.
    f[0] = l.fogEnd / span;
    f[1] = -1.0f / span;
    f[2] = l.fogDensity;
    f[3] = 2.7182817f;
    return 0;
}

int D3D11Gfx_StateLightingSet(int enable) {
    return ChoiceValueSet(g_lighting.lightingEnable, enable);
}

int D3D11Gfx_StateLightEnableSet(int index, int enable) {
    if (!Ready()) return -1;
    if (index < 0 || index >= kD3D11LightMax) return -1;
    D3D11LightingState& l = g_lighting;
    enable = enable ? 1 : 0;
    if (l.lightEnable[index] == enable && !Forced()) return 0;
    D3D11Gfx_PendingDrawsFlush();
    l.lightEnable[index] = enable;
    // highestLight bounds the loop in LightColorConstantsApply. Disabling the top light walks down
    // to the highest one still on: with 0, 2 and 4 enabled, disabling 4 stops at 2.
    if (enable && index > l.highestLight) l.highestLight = index;
    if (!enable && index == l.highestLight)
        while (l.highestLight > 0 && !l.lightEnable[l.highestLight]) --l.highestLight;
    PreparationStale();
    return D3D11Gfx_LightColorConstantsApply();
}

int D3D11Gfx_StateLightSet(int index, const LIGHT_PARAMS* light) {
    if (!Ready()) return -1;
    // A bad index or a null light returns 0 here, unlike the -1 from StateLightEnableSet.
    if (index < 0 || index >= kD3D11LightMax || !light) return 0;
    // A byte-wise comparison, padding bytes included.
    if (std::memcmp(&g_lighting.lights[index], light, sizeof *light) == 0 && !Forced()) return 0;
    D3D11Gfx_PendingDrawsFlush();
    g_lighting.lights[index] = *light;
    LightBlockWrite(index);
    return D3D11Gfx_LightColorConstantsApply();
}

int D3D11Gfx_StateMaterialSet(const D3D11Material* material, const float extension[4]) {
    if (!Ready()) return -1;
    D3D11LightingState& l = g_lighting;
    if (std::memcmp(&l.material, material, sizeof *material) == 0 &&
        std::memcmp(l.materialExtension, extension, sizeof l.materialExtension) == 0 && !Forced())
        return 0;
    D3D11Gfx_PendingDrawsFlush();
    l.material = *material;
    std::memcpy(l.materialExtension, extension, sizeof l.materialExtension);
    MaterialWrite();
    PreparationStale();
    return D3D11Gfx_LightColorConstantsApply();
}

int D3D11Gfx_LightColorConstantsApply() {
    if (!Ready()) return -1;
    const D3D11LightingState& l = g_lighting;
    const float* ambient = l.material.ambient;
    // Only enabled lights up to highestLight are rewritten; disabled ones keep the raw ambient
    // written by LightBlockWrite.
    for (int i = 0; i <= l.highestLight; ++i) {
        if (!l.lightEnable[i]) continue;
        float* row = Common(kLightBlockBytes * i + 80);
        for (int c = 0; c < 4; ++c) row[c] = l.lights[i].ambient[c] * ambient[c];
    }
    float* global = Common(kGlobalTerm);
    // Per channel: global ambient times material ambient, plus emissive.
    for (int c = 0; c < 4; ++c) global[c] = l.globalAmbient[c] * ambient[c] + l.material.emissive[c];
    return 0;
}

int D3D11Gfx_StateSpecularEnableSet(int flag) {
    return SourceSet(g_lighting.specularEnable, flag);
}

int D3D11Gfx_StateDiffuseSourceSet(int flag) {
    return SourceSet(g_lighting.diffuseSource, flag);
}

int D3D11Gfx_StateSpecularSourceSet(int flag) {
    return SourceSet(g_lighting.specularSource, flag);
}

int D3D11Gfx_StateModelVertexParamSet(float value) {
    if (!Ready()) return -1;
    D3D11ConstantBuffer* buffer = D3D11StandardConstantsGet().baseVS;
    // Read through a plain cast so that an unchanged value does not mark the buffer dirty. Only
    // the first of the four words is compared.
    const float* word = reinterpret_cast<const float*>(static_cast<const uint8_t*>(buffer->data) + kModelVertexParam);
    if (*word == value && !Forced()) return 0;
    D3D11Gfx_PendingDrawsFlush();
    float* words = Floats(buffer, kModelVertexParam);
    for (int i = 0; i < 4; ++i) words[i] = value;
    return 0;
}

int D3D11Gfx_StateWorldMatrixSet(const MAT4F* world) {
    if (!Ready() || !world) return -1;
    RowsWrite(*world, kWorldRows);
    return 0;
}

int D3D11Gfx_StateViewMatrixSet(const MAT4F* view) {
    if (!Ready() || !view) return -1;
    // Flushed first, because every light's view-space position and direction are rewritten from
    // the new view.
    D3D11Gfx_PendingDrawsFlush();
    for (int i = 0; i < kD3D11LightMax; ++i) LightPlaceWrite(i, *view);
    RowsWrite(*view, kViewRows);
    return 0;
}

int D3D11Gfx_FogEnableSet(int enable) {
    // The setter's result is discarded; the call returns 0 with or without a device.
    return D3D11Api_DeviceExists() ? (D3D11Gfx_StateFogEnableSet(enable), 0) : 0;
}

int D3D11Gfx_FogVertexModeSet(int mode) {
    return D3D11Api_DeviceExists() ? (D3D11Gfx_StateFogModeSet(mode), 0) : 0;
}

int D3D11Gfx_FogEnableRefresh() {
    const int enable = DrawSettingsGet().fogEnable;
    // Called only when the front end's value differs from the copy; the setter itself compares
    // again.
    if (enable != g_lighting.fogEnable) D3D11Gfx_StateFogEnableSet(enable);
    return 0;
}

int D3D11Gfx_FrontLightingResend() {
    if (!Ready()) return -1;
    const DRAW_SETTINGS& d = DrawSettingsGet();
    D3D11Gfx_StateFogEnableSet(d.fogEnable);
    D3D11Gfx_StateFogModeSet(d.fogMode);
    D3D11Gfx_StateFogColorSet(d.fogColor);
    D3D11Gfx_StateFogStartEndSet(d.fogStart, d.fogEnd);
    // Set before LightsRefresh so that refresh sees the request to send every light.
    LightStateGet().resendAll = 1;
    return LightsRefresh();
}

}  // namespace MxLib

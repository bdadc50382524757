// The model-shader arrays of the Direct3D 9 back end and the choice among them.
#include "mxlib/graphics/d3d9/d3d9_model_shader.h"

#include <initializer_list>
#include <utility>
#include <vector>

#include "mxlib/graphics/graphics_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"

// alloc-ok-file: a shader table of a fixed size per kind

namespace MxLib {

namespace {

// Each size is the product of the digit counts its pick mixes. For example, the vertex-lighting
// mix 2*2*3*2*4*20*2 gives 3840, and the toon pixel-lighting mix 2*2*3*2*2*2*2*84*2 gives 32256.
constexpr int kSizes[kD3D9ModelShaderArrayCount] = {3840, 12, 3, 12, 48, 9, 7680, 4, 1600, 5, 12, 1, 1, 32256, 6720};
// The first five arrays hold vertex shaders and the rest pixel shaders; ObjectOf creates each
// entry's object as the kind given here.
constexpr bool kVertex[kD3D9ModelShaderArrayCount] = {true,  true,  true,  true,  true,  false, false, false,
                                                      false, false, false, false, false, false, false};

// One slot: the installed token code and the shader object made from it on first use. The code is
// held by pointer, not copied.
struct Entry {
    IUnknown* object;
    const void* code;
};
// Allocated when code is first installed: nothing ships any.
std::vector<Entry> g_arrays[kD3D9ModelShaderArrayCount];

// The digit of weight `weight` with `count` values.
int Digit(int index, int weight, int count) {
    // Example: Digit(1923, 1920, 2) = 1923 / 1920 % 2 = 1.
    return index / weight % count;
}

// Digits as a mixed-radix number, the first the most significant: {value, count} pairs.
int Mixed(std::initializer_list<std::pair<int, int>> digits) {
    // Each count is the radix of its digit, so values must stay below it. Example: Mixed({{1, 3},
    // {2, 4}}) = (0*3 + 1)*4 + 2 = 6.
    int out = 0;
    for (const auto& [value, count] : digits) out = out * count + value;
    return out;
}

struct Pick {
    int array, entry;
};

// The vertex index `a` holds these digits at weights 1, 2, 40, 160, 320, 960, 1920 and 3840:
// specular, lights, fog, normal, skinning, shadow, variant and group. With shader model 3 the
// variant is always 1. Example: a = 3 (specular, one light, group 0) picks vertex-lighting entry
// 3, or 1923 with model3.
Pick VertexPick(int a, bool model3) {
    const int specular = Digit(a, 1, 2), lights = Digit(a, 2, 20), fog = Digit(a, 40, 4), normal = Digit(a, 160, 2);
    const int skinning = Digit(a, 320, 3), shadow = Digit(a, 960, 2), variant = model3 ? 1 : Digit(a, 1920, 2);
    // Group 1 keys only on skinning. Group 2, and group 0 with no lights, key on skinning and fog.
    switch (Digit(a, 3840, 3)) {
        case 1: return {kD3D9ShadowDrawVS, skinning};
        case 2: return {kD3D9SecondGroupVS, Mixed({{skinning, 3}, {fog, 4}})};
        default:
            if (lights == 0) return {kD3D9UnlitVS, Mixed({{skinning, 3}, {fog, 4}})};
            return {
                kD3D9VertexLightingVS,
                Mixed({{variant, 2}, {shadow, 2}, {skinning, 3}, {normal, 2}, {fog, 4}, {lights, 20}, {specular, 2}})};
    }
}

// The pixel index `c` decodes the same way. Its digit at 230400 (nine values) picks a special
// material from 3 up, ahead of every other digit; its digit at 76800 picks the group.
Pick PixelPick(int c, bool model3) {
    const int special = Digit(c, 230400, 9);
    if (special >= 3) return {kD3D9SpecialMaterialPS, special};
    const int specular = Digit(c, 1, 2), lights = Digit(c, 2, 10), normal = Digit(c, 20, 2), map = Digit(c, 40, 2);
    const int specularGrad = Digit(c, 80, 2), diffuseGrad = Digit(c, 160, 2), sphere = Digit(c, 320, 3);
    const int toonType2 = Digit(c, 960, 2), toon = Digit(c, 1920, 2), blend = Digit(c, 3840, 5);
    const int shadow = Digit(c, 19200, 2), variant = model3 ? 1 : Digit(c, 38400, 2);
    switch (Digit(c, 76800, 3)) {
        case 1:
            // Non-toon shadow drawing has the single entry 0.
            if (!toon) return {kD3D9ShadowDrawPS, 0};
            return {kD3D9ToonShadowDrawPS, Mixed({{toonType2, 2}, {sphere, 3}, {diffuseGrad, 2}})};
        case 2: return {kD3D9SecondGroupPS, 0};
        default:
            // Toon entries leave out the blend digit; non-toon ones leave out the toon, sphere and
            // gradation digits.
            if (toon) {
                if (lights == 0) return {kD3D9UnlitToonPS, Mixed({{toonType2, 2}, {diffuseGrad, 2}})};
                return {kD3D9ToonVertexLightingPS, Mixed({{variant, 2},
                                                          {shadow, 2},
                                                          {toonType2, 2},
                                                          {sphere, 3},
                                                          {diffuseGrad, 2},
                                                          {specularGrad, 2},
                                                          {map, 2},
                                                          {normal, 2},
                                                          {lights, 10},
                                                          {specular, 2}})};
            }
            if (lights == 0) return {kD3D9UnlitPS, blend};
            return {kD3D9VertexLightingPS,
                    Mixed({{variant, 2}, {shadow, 2}, {blend, 5}, {map, 2}, {normal, 2}, {lights, 10}, {specular, 2}})};
    }
}

// The pixel-lighting index allows 84 light values, and its digit at 161280 selects toon. The toon
// entry mixes in the digits at 8064, 2688, 1344 and 672; the plain one uses the five-valued digit
// at 16128 instead.
Pick PixelLightingPick(int d) {
    const int specular = Digit(d, 1, 2), lights = Digit(d, 2, 84), normal = Digit(d, 168, 2), map = Digit(d, 336, 2);
    const int shadow = Digit(d, 80640, 2);
    if (Digit(d, 161280, 2))
        return {kD3D9ToonPixelLightingPS, Mixed({{shadow, 2},
                                                 {Digit(d, 8064, 2), 2},
                                                 {Digit(d, 2688, 3), 3},
                                                 {Digit(d, 1344, 2), 2},
                                                 {Digit(d, 672, 2), 2},
                                                 {map, 2},
                                                 {normal, 2},
                                                 {lights, 84},
                                                 {specular, 2}})};
    return {kD3D9PixelLightingPS,
            Mixed({{shadow, 2}, {Digit(d, 16128, 5), 5}, {map, 2}, {normal, 2}, {lights, 84}, {specular, 2}})};
}

// Returns null when the entry is out of range or the array was never allocated (still empty).
// `p.array` itself is not range-checked here.
Entry* EntryOf(const Pick& p) {
    std::vector<Entry>& a = g_arrays[p.array];
    return p.entry >= 0 && size_t(p.entry) < a.size() ? &a[size_t(p.entry)] : nullptr;
}

bool HasCode(const Pick& p) {
    const Entry* e = EntryOf(p);
    return e && e->code;
}

// The entry's object, made from its code when missing; null when there is no code or the device
// refuses it.
IUnknown* ObjectOf(const Pick& p) {
    // Creation is lazy and per entry. A refused creation leaves the object null, so the next call
    // tries again.
    Entry* e = EntryOf(p);
    if (!e || !e->code) return nullptr;
    if (e->object) return e->object;
    const auto* tokens = static_cast<const DWORD*>(e->code);
    if (kVertex[p.array]) {
        IDirect3DVertexShader9* made = nullptr;
        if (SUCCEEDED(D3D9Api_CreateVertexShader(tokens, &made))) e->object = made;
    } else {
        IDirect3DPixelShader9* made = nullptr;
        if (SUCCEEDED(D3D9Api_CreatePixelShader(tokens, &made))) e->object = made;
    }
    return e->object;
}

// Sets the vertex shader of `vertex` and, unless `pixel` is null, the pixel shader of `pixel`.
int PairSet(const Pick* vertex, const Pick* pixel) {
    // Both shaders are resolved before either is set, so when one is missing the device keeps its
    // previous shaders and 0 is returned. With both picks null, nothing is set and 1 is returned.
    IUnknown* v = vertex ? ObjectOf(*vertex) : nullptr;
    if (vertex && !v) return 0;
    IUnknown* p = pixel ? ObjectOf(*pixel) : nullptr;
    if (pixel && !p) return 0;
    if (v) D3D9Gfx_StateVertexShaderSet(static_cast<IDirect3DVertexShader9*>(v), 0);
    if (p) D3D9Gfx_StatePixelShaderSet(static_cast<IDirect3DPixelShader9*>(p), 0);
    return 1;
}

// An array outside the table has size 0, so every entry is rejected for it.
int ArraySize(int array) {
    return array >= 0 && array < kD3D9ModelShaderArrayCount ? kSizes[array] : 0;
}

}  // namespace

int D3D9Gfx_ModelShaderCodeSet(int array, int entry, const void* code, int size) {
    // Returns -1 for a bad array or entry, or for code shorter than one four-byte token. Null code
    // clears an entry.
    if (entry < 0 || entry >= ArraySize(array) || (code && size < 4)) return -1;
    std::vector<Entry>& a = g_arrays[array];
    // The array is allocated on the first non-null code. Clearing an entry of an unallocated array
    // changes nothing and returns 0.
    if (a.empty()) {
        if (!code) return 0;
        a.assign(size_t(kSizes[array]), Entry{});
    }
    Entry& e = a[size_t(entry)];
    // The object made from the earlier code is dropped so the new code takes effect.
    D3D9Api_Drop(e.object);
    e.code = code;
    return 0;
}

// Only an object already made is returned; none is created here.
void* D3D9Gfx_ModelShaderObjectGet(int array, int entry) {
    const Entry* e = array >= 0 && array < kD3D9ModelShaderArrayCount ? EntryOf({array, entry}) : nullptr;
    return e ? e->object : nullptr;
}

int D3D9Gfx_ModelShaderSetup(int a, int b, int c, int d) {
    // Returns 0 without touching the device when shaders are unusable.
    if (!GraphicsStateGet().shadersUsable) return 0;
    const D3D9GfxState& g = D3D9GfxStateGet();
    // A negative index leaves that stage's shader as it was; the default pick is then never used.
    const Pick vertex = a >= 0 ? VertexPick(a, g.vertexShader30 != 0) : Pick{};
    const Pick pixel = c >= 0 ? PixelPick(c, g.pixelShader30 != 0) : Pick{};
    const Pick lightingVertex{kD3D9PixelLightingVS, b};
    const Pick lightingPixel = d >= 0 ? PixelLightingPick(d) : Pick{};
    // Pixel lighting takes over for lit models of the first group where both shader models are 3.
    const bool pixelLighting = a >= 0 && b >= 0 && d >= 0 && g.vertexShader30 && g.pixelShader30 &&
                               Digit(a, 3840, 3) == 0 && Digit(a, 2, 20) != 0 &&
                               (c < 0 || (Digit(c, 76800, 3) == 0 && Digit(c, 2, 10) != 0)) &&
                               HasCode(lightingVertex) && HasCode(lightingPixel);
    // With more than three lights, the vertex-lighting pair is skipped and pixel lighting is set
    // straight away.
    const bool lighting = pixelLighting && D3D9StandardShadersGet().moreThanThreeLights;
    // Otherwise the vertex-lighting pair is tried first, and pixel lighting is the fallback when
    // that pair has no code or cannot be created.
    if (!lighting && PairSet(a >= 0 ? &vertex : nullptr, c >= 0 ? &pixel : nullptr)) return 1;
    if (!pixelLighting) return 0;
    // The pixel-lighting vertex shader takes `b` as its entry directly. Without a pixel index,
    // only the vertex shader is set.
    return PairSet(&lightingVertex, c >= 0 ? &lightingPixel : nullptr);
}

void D3D9Gfx_ModelShadersRelease() {
    // Drops each entry's object; the installed code pointers stay in place.
    for (std::vector<Entry>& a : g_arrays)
        for (Entry& e : a) D3D9Api_Drop(e.object);
}

}  // namespace MxLib

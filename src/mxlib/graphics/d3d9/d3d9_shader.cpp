// The embedded standard shaders of the Direct3D 9 back end and its vertex declarations.
#include "mxlib/graphics/d3d9/d3d9_shader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/archive_codec.h"
#include "mxlib/graphics/d3d9/d3d9_api_posted.h"
#include "mxlib/graphics/d3d9/d3d9_constants.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_model_shader.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/shader_handle.h"
#include "mxlib/graphics/shadow_map.h"


namespace MxLib {

namespace {

#include "mxlib/graphics/d3d9/d3d9_base_code.inc"

// The standard shader objects, the use indices and the vertex declarations, filled by the create
// functions here and handed out whole by D3D9StandardShadersGet.
D3D9StandardShaders g_shaders{};

// The expanded code block: `base` is the allocation freed on close, `entries` holds each shader's
// code and size as the expansion fills them, and `opened` stops a second expansion.
struct ShaderArchive {
    int opened = 0;
    uint8_t* base = nullptr;
    D3D9ShaderCode entries[kD3D9BaseCodeCount] = {};
};
ShaderArchive g_archive;

// The embedded text decoded once; every opening expands these bytes again.
const std::vector<uint8_t>& BaseCodeStream() {
    // The decoded bytes stay in this static for the life of the program, so reopening the archive
    // after a close skips the decode and only expands again.
    static std::vector<uint8_t> stream;
    return D3D11Gfx_EmbeddedTextKept(stream, std::string_view(kD3D9BaseCodeText, sizeof(kD3D9BaseCodeText) - 1));
}

// Makes the pixel shader of one entry when the table has it; false when the device refused it.
bool PixelShaderMake(int index, IDirect3DPixelShader9** out) {
    const D3D9ShaderCode& c = g_archive.entries[index];
    if (!c.size) return true;  // not shipped: that case draws through the stages
    // `out` is written only on this path; an entry that is not shipped leaves it as it was and
    // still counts as made.
    return SUCCEEDED(D3D9Api_CreatePixelShader(static_cast<const DWORD*>(c.code), out));
}

// Declarations: stream 0, default method.
struct Element {
    // Offsets are bytes from the start of the vertex; each list's `size` is the last offset plus
    // that element's width, e.g. a float2 at 20 gives 28.
    BYTE type, usage, usageIndex;
    WORD offset;
};
// Short names so the tables below fit one element per brace: declaration types here, usages on the
// next line.
constexpr BYTE C = D3DDECLTYPE_D3DCOLOR, F2 = D3DDECLTYPE_FLOAT2, F3 = D3DDECLTYPE_FLOAT3, F4 = D3DDECLTYPE_FLOAT4,
               U4 = D3DDECLTYPE_UBYTE4;
constexpr BYTE P = D3DDECLUSAGE_POSITION, N = D3DDECLUSAGE_NORMAL, Co = D3DDECLUSAGE_COLOR, Tx = D3DDECLUSAGE_TEXCOORD,
               Tg = D3DDECLUSAGE_TANGENT, B = D3DDECLUSAGE_BINORMAL, Bi = D3DDECLUSAGE_BLENDINDICES,
               Bw = D3DDECLUSAGE_BLENDWEIGHT;

// Up to twelve elements; `count` says how many are used, and the rest stay zero and are never
// read.
struct ElementList {
    int count;
    Element elements[12];
    int size;  // bytes of the vertex (model bases)
};

// Indexed directly by declaration number below the model range; each list is copied as is, and the
// end marker is appended by D3D9Gfx_VertexDeclarationElements.
const ElementList kPlain[12] = {
    {3, {{F4, P, 0, 0}, {C, Co, 0, 16}, {F2, Tx, 0, 20}}, 28},
    {2, {{F4, P, 0, 0}, {C, Co, 0, 16}}, 20},
    {3, {{F4, P, 0, 0}, {C, Co, 0, 16}, {F2, Tx, 0, 20}}, 28},
    {5, {{F4, P, 0, 0}, {C, Co, 0, 16}, {C, Co, 1, 20}, {F2, Tx, 0, 24}, {F2, Tx, 1, 32}}, 40},
    {5, {{F4, P, 0, 0}, {C, Co, 0, 16}, {C, Co, 1, 20}, {F2, Tx, 0, 24}, {F2, Tx, 1, 32}}, 40},
    {2, {{F3, P, 0, 0}, {C, Co, 0, 12}}, 16},
    {3, {{F3, P, 0, 0}, {C, Co, 0, 12}, {F2, Tx, 0, 16}}, 24},
    {6, {{F3, P, 0, 0}, {F3, N, 0, 12}, {C, Co, 0, 24}, {C, Co, 1, 28}, {F2, Tx, 0, 32}, {F2, Tx, 1, 40}}, 48},
    {9,
     {{F3, P, 0, 0},
      {F4, P, 1, 12},
      {F3, N, 0, 28},
      {F3, Tg, 0, 40},
      {F3, B, 0, 52},
      {C, Co, 0, 64},
      {C, Co, 1, 68},
      {F2, Tx, 0, 72},
      {F2, Tx, 1, 80}},
     88},
    {10,
     {{F4, P, 0, 0},
      {C, Co, 0, 16},
      {F2, Tx, 0, 20},
      {F2, Tx, 1, 28},
      {F2, Tx, 2, 36},
      {F2, Tx, 3, 44},
      {F2, Tx, 4, 52},
      {F2, Tx, 5, 60},
      {F2, Tx, 6, 68},
      {F2, Tx, 7, 76}},
     84},
    {6, {{F3, P, 0, 0}, {F3, N, 0, 12}, {C, Co, 0, 24}, {C, Co, 1, 28}, {F2, Tx, 0, 32}, {F2, Tx, 1, 40}}, 48},
    {9,
     {{F3, P, 0, 0},
      {F4, P, 1, 12},
      {F3, N, 0, 28},
      {F3, Tg, 0, 40},
      {F3, B, 0, 52},
      {C, Co, 0, 64},
      {C, Co, 1, 68},
      {F2, Tx, 0, 72},
      {F2, Tx, 1, 80}},
     88},
};

// Model bases [tangents][skinning].
const ElementList kModelBases[2][3] = {
    {{4, {{F3, P, 0, 0}, {F3, N, 0, 12}, {C, Co, 0, 24}, {C, Co, 1, 28}}, 32},
     {6, {{F3, P, 0, 0}, {U4, Bi, 0, 12}, {F4, Bw, 0, 16}, {F3, N, 0, 32}, {C, Co, 0, 44}, {C, Co, 1, 48}}, 52},
     {8,
      {{F3, P, 0, 0},
       {U4, Bi, 0, 12},
       {U4, Bi, 1, 16},
       {F4, Bw, 0, 20},
       {F4, Bw, 1, 36},
       {F3, N, 0, 52},
       {C, Co, 0, 64},
       {C, Co, 1, 68}},
      72}},
    {{6, {{F3, P, 0, 0}, {F3, Tg, 0, 12}, {F3, B, 0, 24}, {F3, N, 0, 36}, {C, Co, 0, 48}, {C, Co, 1, 52}}, 56},
     {8,
      {{F3, P, 0, 0},
       {U4, Bi, 0, 12},
       {F4, Bw, 0, 16},
       {F3, Tg, 0, 32},
       {F3, B, 0, 44},
       {F3, N, 0, 56},
       {C, Co, 0, 68},
       {C, Co, 1, 72}},
      76},
     {10,
      {{F3, P, 0, 0},
       {U4, Bi, 0, 12},
       {U4, Bi, 1, 16},
       {F4, Bw, 0, 20},
       {F4, Bw, 1, 36},
       {F3, Tg, 0, 52},
       {F3, B, 0, 64},
       {F3, N, 0, 76},
       {C, Co, 0, 88},
       {C, Co, 1, 92}},
      96}},
};

// Every element reads from stream 0 with the default method; only type, usage, usage index and
// offset vary.
D3DVERTEXELEMENT9 ElementMake(const Element& e) {
    return {0, e.offset, e.type, D3DDECLMETHOD_DEFAULT, e.usage, e.usageIndex};
}

// Non-increasing runs of `length` values below `values`, numbered in nested-loop order (the first
// value outermost, each bounded by the one before); indexed by the run as base-4 digits.
template <int length, int values>
struct LightRunTable {
    // One slot per possible key, 4 to the power of `length`; a key whose digits rise anywhere is
    // never filled and keeps the zero from the initialiser.
    int16_t number[1 << (2 * length)];
    constexpr LightRunTable() : number() {
        int digits[length] = {};
        int next = 0;
        // The first digit may take any value up to values - 1, and each later digit is bounded by
        // the one before it.
        Fill(digits, 0, values - 1, next);
    }
    constexpr void Fill(int* digits, int at, int most, int& next) {
        for (int v = 0; v <= most; ++v) {
            digits[at] = v;
            if (at + 1 < length) {
                Fill(digits, at + 1, v, next);
            } else {
                int key = 0;
                for (int i = 0; i < length; ++i) key = key * 4 + digits[i];
                // Order for three digits below 4: (0,0,0) gets 0, (1,0,0) at key 16 gets 1,
                // (1,1,0) gets 2, (1,1,1) gets 3, then (2,0,0) gets 4, and so on.
                number[key] = int16_t(next++);
            }
        }
    }
};
constexpr LightRunTable<6, 4> kSixLights;
constexpr LightRunTable<3, 4> kThreeLights;
constexpr LightRunTable<3, 3> kReducedLights;
// The run of all top digits gets the count of runs minus one: 84 runs of six digits below 4, 20 of
// three below 4, and 10 of three below 3.
static_assert(kSixLights.number[0xFFF] == 83 && kThreeLights.number[0x3F] == 19 && kReducedLights.number[0x2A] == 9);

template <int length>
int RunKey(const int* types) {
    // Each type keeps only its low two bits as one base-4 digit, with the first type most
    // significant.
    int key = 0;
    for (int i = 0; i < length; ++i) key = key * 4 + (types[i] & 3);
    return key;
}

}  // namespace

// The types must form a non-increasing run to reach a filled slot; any other order reads 0.
int D3D9Gfx_SixLightNumber(const int types[6]) {
    return kSixLights.number[RunKey<6>(types)];
}

int D3D9Gfx_ThreeLightNumber(const int types[3]) {
    return kThreeLights.number[RunKey<3>(types)];
}

// Example: types {3, 1, 2} reduce to {2, 1, 1}, giving key 2*16 + 4 + 1 = 37, which is run number
// 6.
int D3D9Gfx_ReducedThreeLightNumber(const int types[3]) {
    // Point and spot lights count alike; directional is the highest.
    const int reduced[3] = {types[0] == 3 ? 2 : types[0] != 0, types[1] == 3 ? 2 : types[1] != 0,
                            types[2] == 3 ? 2 : types[2] != 0};
    return kReducedLights.number[RunKey<3>(reduced)];
}

// Recomputes the shader selection numbers from the current lights, fog and shadow maps; while
// shaders are unusable it returns at once and the indices keep their last values.
int D3D9Gfx_ShaderUseIndexRefresh() {
    if (!GraphicsStateGet().shadersUsable) return 0;
    const D3D9DeviceState& s = D3D9DeviceStateGet();
    int t[6];
    // A light counts only while lighting is on and that light is enabled; its type is masked to
    // two bits.
    for (int i = 0; i < 6; ++i) t[i] = s.lighting && s.lightEnabled[i] ? int(s.lights[i].Type) & 3 : 0;
    g_shaders.moreThanThreeLights = t[3] || t[4] || t[5];
    const SHADOWMAP_USE_STATE& maps = ShadowMapUseStateGet();
    // h is 0, 1, 4 or 5: 1 when any shadow map is in use, plus 4 when one is being drawn into.
    const int shadow = maps.count > 0 ? 1 : 0, drawing = maps.drawing != -1 ? 1 : 0, h = shadow + 4 * drawing;
    const int fog = s.fogEnable ? s.fogMode & 3 : 0;
    // Example: three-light number 5, fog 1, shadow maps in use and none being drawn (h = 1) give 2
    // * (5 + 20 * (1 + 24)) = 1010; the factor 2 leaves every such index even.
    g_shaders.useIndex[0] = 2 * (D3D9Gfx_ThreeLightNumber(t) + 20 * (fog + 24 * h));
    g_shaders.useIndex[1] = 2 * (D3D9Gfx_ReducedThreeLightNumber(t) + 9600 * h);
    g_shaders.useIndex[2] = fog + 24 * shadow;
    // The other indices use the reduced light number, fog alone, or the six-light number, each
    // with its own stride for shadows.
    g_shaders.useIndex[3] = 2 * D3D9Gfx_SixLightNumber(t) + 80640 * shadow;
    return 0;
}

D3D9StandardShaders& D3D9StandardShadersGet() {
    return g_shaders;
}

// Untextured entries are packed kind-major with two variants, so kinds 0-6 fill codes 0-13.
int D3D9Gfx_UntexturedCodeIndex(int kind, int variant) {
    return kind * 2 + variant;
}

// Textured entries start at 14, right after the untextured ones, with blend outermost and variant
// innermost; e.g. blend 1, kind 2, colour 0, alpha 1, variant 0 give 14 + (((7 + 2) * 2 + 0) * 2 +
// 1) * 2 = 88.
int D3D9Gfx_TexturedCodeIndex(int blend, int kind, int ignoreColour, int ignoreAlpha, int variant) {
    return 14 + (((blend * 7 + kind) * 2 + ignoreColour) * 2 + ignoreAlpha) * 2 + variant;
}

int D3D9Gfx_ShaderArchiveOpen() {
    // A second open returns 1 without expanding again.
    if (g_archive.opened) return 1;
    g_archive.base = D3D11Gfx_ShaderCodeBlockExpand(BaseCodeStream(), kD3D9BaseCodeCount, g_archive.entries);
    if (!g_archive.base) {
        // A failed expansion leaves the archive zeroed and closed, so a later call tries again.
        g_archive = ShaderArchive{};
        return 0;
    }
    g_archive.opened = 1;
    return 1;
}

int D3D9Gfx_ShaderArchiveClose() {
    // Frees the expanded block and zeroes the entries, so D3D9Gfx_BaseShaderCodeGet returns null
    // until the next open.
    MX_FREE(g_archive.base);
    g_archive = ShaderArchive{};
    return 1;
}

const D3D9ShaderCode* D3D9Gfx_BaseShaderCodeGet() {
    return g_archive.opened ? g_archive.entries : nullptr;
}

int D3D9Gfx_ShadersRelease() {
    // Without a device nothing is dropped and every object keeps its pointer.
    if (!D3D9Api_DeviceExists()) return 0;
    D3D9DeviceState& s = D3D9DeviceStateGet();
    const int force = s.force;
    // The force flag is raised for just the two resets and restored afterwards; both shader states
    // are reset before any object is dropped.
    s.force = 1;
    D3D9Gfx_StateVertexShaderReset(0);
    D3D9Gfx_StatePixelShaderReset(0);
    s.force = force;
    D3D9Api_Drop(g_shaders.vertex2D);
    for (auto& kind : g_shaders.untextured)
        for (IDirect3DPixelShader9*& shader : kind) D3D9Api_Drop(shader);
    for (auto& blend : g_shaders.textured)
        for (auto& kind : blend)
            for (auto& colour : kind)
                for (auto& alpha : colour)
                    for (IDirect3DPixelShader9*& shader : alpha) D3D9Api_Drop(shader);
    D3D9Api_Drop(g_shaders.maskBlend);
    for (auto& channel : g_shaders.maskChannel)
        for (IDirect3DPixelShader9*& shader : channel) D3D9Api_Drop(shader);
    // The model shaders are dropped together with the base ones.
    D3D9Gfx_ModelShadersRelease();
    return 0;
}

// Rebuilds every base shader from the archive as one set: any failure drops what was made and
// leaves shadersUsable at 0; returns 1 either way.
int D3D9Gfx_BaseShadersCreate() {
    GRAPHICS_STATE& gs = GraphicsStateGet();
    const D3D9GfxState& d = D3D9GfxStateGet();
    D3D9Gfx_ShadersRelease();
    gs.shadersUsable = 0;
    bool made = false;
    // Vertex and pixel support of the same model, 3.0 or 2.0, are both needed; otherwise no shader
    // is made.
    if ((d.vertexShader30 && d.pixelShader30) || (d.vertexShader20 && d.pixelShader20)) {
        if (!D3D9Gfx_ShaderArchiveOpen()) {
            LogPutUtf16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
        } else if (const D3D9ShaderCode& v = g_archive.entries[kD3D9Vertex2DCodeIndex];
                   v.size &&
                   FAILED(D3D9Api_CreateVertexShader(static_cast<const DWORD*>(v.code), &g_shaders.vertex2D))) {
            LogPutUtf16(u"２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました\n");
        } else {
            // The loops stop at the first refused shader.
            made = true;
            for (int kind = 0; kind < 7 && made; ++kind)
                for (int variant = 0; variant < 2 && made; ++variant)
                    made = PixelShaderMake(D3D9Gfx_UntexturedCodeIndex(kind, variant),
                                           &g_shaders.untextured[kind][variant]);
            // 4 blends, 7 kinds, the colour and alpha flags and 2 variants make 224 textured
            // shaders, indexed as in D3D9Gfx_TexturedCodeIndex.
            for (int b = 0; b < 4 && made; ++b)
                for (int k = 0; k < 7 && made; ++k)
                    for (int c = 0; c < 2 && made; ++c)
                        for (int a = 0; a < 2 && made; ++a)
                            for (int v = 0; v < 2 && made; ++v)
                                made = PixelShaderMake(D3D9Gfx_TexturedCodeIndex(b, k, c, a, v),
                                                       &g_shaders.textured[b][k][c][a][v]);
            if (!made) {
                LogPutUtf16(u"基本シェーダーオブジェクトの作成に失敗しました\n");
            } else {
                made = PixelShaderMake(kD3D9MaskBlendCodeIndex, &g_shaders.maskBlend);
                // The eight channel shaders follow the mask blend shader in the archive: channel c
                // with reverse r sits 1 + 2c + r past it, so c = 2 and r = 1 sit 6 past.
                for (int c = 0; c < 4 && made; ++c)
                    for (int reverse = 0; reverse < 2 && made; ++reverse)
                        made = PixelShaderMake(kD3D9MaskBlendCodeIndex + 1 + c * 2 + reverse,
                                               &g_shaders.maskChannel[c][reverse]);
                if (!made) LogPutUtf16(u"マスク処理用シェーダーオブジェクトの作成に失敗しました\n");
            }
        }
    }
    if (made) {
        gs.shadersUsable = 1;
        LogPutUtf16(u"プログラマブルシェーダーを使用します\n");
    } else {
        // Drops whatever part of the set was made before the failure.
        D3D9Gfx_ShadersRelease();
        LogPutUtf16(u"プログラマブルシェーダーを使用しません\n");
    }
    // These first float constants are written whether or not shaders are usable.
    const float vertex0[4] = {0, 1, 0, 0}, pixel0[4] = {0, 0.5f, 1, 2};
    D3D9ShaderConstantManager& m = D3D9ShaderConstantManagerGet();
    D3D9Gfx_ShaderConstantWrite(&m, kD3D9ConstVertexFloat, 0, 0, vertex0, 1, 1);
    D3D9Gfx_ShaderConstantWrite(&m, kD3D9ConstPixelFloat, 0, 0, pixel0, 1, 1);
    return 1;
}

D3D9ShaderObject* D3D9Gfx_ShaderObjectOf(void* platform) {
    // The object is placed inside the record's platform area; the assertion stops it from
    // outgrowing that area.
    static_assert(sizeof(D3D9ShaderObject) <= sizeof(SHADER_RECORD::platformArea));
    return static_cast<D3D9ShaderObject*>(platform);
}

// Makes a user shader from compiled code and keeps a copy of the code in the record; returns 0 on
// success, or -1 for a missing record, null code, fewer than 8 bytes, an unknown kind, a refused
// shader or a failed copy.
int D3D9Gfx_UserShaderCreate(int handle, int kind, const void* code, int size, int freeCode, int async) {
    IUnknown* shader = nullptr;
    void* copy = nullptr;
    int result = -1;
    // Without the asynchronous flag the handle's own load is waited for first.
    SHADER_RECORD* record = ShaderRecordGet(handle, async);
    if (record && code && size >= 8) {
        const auto* tokens = static_cast<const DWORD*>(code);
        HRESULT h = E_FAIL;
        // An unknown kind leaves h at E_FAIL, so nothing is copied.
        if (kind == kShaderKindPixel) {
            IDirect3DPixelShader9* pixel = nullptr;
            h = D3D9Api_CreatePixelShaderAsync(tokens, &pixel, async);
            if (FAILED(h)) LogPutUtf16(u"ピクセルシェーダーの作成に失敗しました\n");
            shader = pixel;
        } else if (kind == kShaderKindVertex) {
            IDirect3DVertexShader9* vertex = nullptr;
            h = D3D9Api_CreateVertexShaderAsync(tokens, &vertex, async);
            if (FAILED(h)) LogPutUtf16(u"頂点シェーダーの作成に失敗しました\n");
            shader = vertex;
        } else {
            LogPutUtf16(u"対応していないタイプのシェーダーを作成しようとしました\n");
        }
        if (SUCCEEDED(h) && shader) {
            // The copy is made only after the device accepts the shader; if it fails, the shader
            // is released at the end.
            copy = MX_ALLOC_ZEROED(uint32_t(size));
            if (!copy) LogPutUtf16(u"メモリの確保に失敗しました");
        }
        if (copy) {
            std::memcpy(copy, code, size_t(size));
            record->codeCopy = copy;
            record->kind = kind;
            D3D9ShaderObject* object = D3D9Gfx_ShaderObjectOf(record->platform);
            const auto* bytes = static_cast<const uint8_t*>(code);
            // A comment token second: the constant table the compiler leaves there. Both reads
            // stay inside the code.
            if (bytes[4] == 0xFE && bytes[5] == 0xFF && size >= 40) {
                // Example: 100 bytes of code with a count of 5 keep 3 descriptions, (100 - 40) /
                // 20. They point into the copy, so they live as long as codeCopy does.
                uint32_t count;
                std::memcpy(&count, bytes + 24, 4);
                // No more descriptions (20 bytes each) than the code holds.
                object->constantCount = int(std::min<uint32_t>(count, uint32_t(size - 40) / 20));
                object->constants = static_cast<const uint8_t*>(copy) + 40;
            } else {
                object->constantCount = 0;
                object->constants = nullptr;
            }
            // Ownership passes to the object; clearing the local keeps the release below from
            // dropping it.
            object->shader = shader;
            shader = nullptr;
            result = 0;
        }
    }
    // Reached with a shader only when it was made but not kept.
    if (shader) shader->Release();
    // When asked, the caller's code is freed on every path, whether or not the shader was made.
    if (freeCode) MX_FREE(const_cast<void*>(code));
    return result;
}

int D3D9Gfx_UserShaderRelease(void* platform) {
    // Only the shader goes; the record's code copy and the constant pointer are left as they are.
    D3D9ShaderObject* object = D3D9Gfx_ShaderObjectOf(platform);
    if (object && object->shader) {
        D3D9Api_ReleaseAsync(object->shader, 0);
        object->shader = nullptr;
    }
    return 0;
}

// `out` must hold 24 entries; the largest list uses 19: a ten-element base, eight extra texture
// coordinates and the end marker.
int D3D9Gfx_VertexDeclarationElements(int index, D3DVERTEXELEMENT9 out[24]) {
    int n = 0;
    if (index < kD3D9ModelDeclarationFirst) {
        const ElementList& list = kPlain[index];
        for (int i = 0; i < list.count; ++i) out[n++] = ElementMake(list.elements[i]);
    } else {
        const int m = index - kD3D9ModelDeclarationFirst;
        // Model numbers split into m / 27 for tangents, m / 9 % 3 for skinning and m % 9 extra
        // float4 texture coordinates. For example, m = 40 picks base [1][1] (76 bytes) with four
        // extras at 76, 92, 108 and 124, usage indices 0-3, 13 elements with the end.
        const ElementList& base = kModelBases[m / 27][m / 9 % 3];
        for (int i = 0; i < base.count; ++i) out[n++] = ElementMake(base.elements[i]);
        for (int k = 0; k < m % 9; ++k)
            out[n++] = {0, WORD(base.size + 16 * k), F4, D3DDECLMETHOD_DEFAULT, Tx, BYTE(k)};
    }
    out[n++] = D3DDECL_END();
    // The count includes the end marker.
    return n;
}

int D3D9Gfx_VertexDeclarationsCreate() {
    // Old declarations are dropped first, so a second call rebuilds the full set.
    D3D9Gfx_VertexDeclarationsRelease();
    if (!D3D9Api_DeviceExists()) return -1;
    // The model declarations first, then the twelve others, as the run is documented to be made.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < kD3D9DeclarationCount; ++i) {
            // Pass 0 takes only model declarations, pass 1 only the rest.
            if ((i >= kD3D9ModelDeclarationFirst) != (pass == 0)) continue;
            D3DVERTEXELEMENT9 elements[24];
            D3D9Gfx_VertexDeclarationElements(i, elements);
            // The first refusal ends the run with -1; declarations made before it stay in the
            // table until the next release.
            if (FAILED(D3D9Api_CreateVertexDeclaration(elements, &g_shaders.declarations[i]))) return -1;
        }
    return 0;
}

int D3D9Gfx_VertexDeclarationsRelease() {
    // The shaders are unbound the same way as in D3D9Gfx_ShadersRelease before the declarations
    // are dropped.
    if (!D3D9Api_DeviceExists()) return 0;
    D3D9DeviceState& s = D3D9DeviceStateGet();
    const int force = s.force;
    s.force = 1;
    D3D9Gfx_StateVertexShaderReset(0);
    D3D9Gfx_StatePixelShaderReset(0);
    s.force = force;
    for (IDirect3DVertexDeclaration9*& d : g_shaders.declarations) D3D9Api_Drop(d);
    return 0;
}

}  // namespace MxLib

// The embedded shader code tables and the shader objects made from them.
#include "mxlib/graphics/d3d11/d3d11_shader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/lock.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/archive_codec.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/shadow_map.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_blend.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"

namespace MxLib {

namespace {

#include "mxlib/graphics/d3d11/d3d11_3d_code.inc"
#include "mxlib/graphics/d3d11/d3d11_base_code.inc"
#include "mxlib/graphics/d3d11/d3d11_model_code.inc"
#include "mxlib/graphics/d3d11/d3d11_model_layout_code.inc"

// Shader objects are created from the code tables: the base set all at once in
// D3D11Gfx_BaseShadersCreate, and the 3D and model sets one entry at a time on first use.
// D3D11Gfx_ShadersRelease releases them all.
D3D11BaseShaders g_shaders{};
D3D11Shaders3D g_shaders3D{};
D3D11ModelShaders g_shadersModel{};
D3D11ModelInputLayouts g_modelLayouts{};

}  // namespace

// The table starts with count 16-bit little-endian sizes, followed by the blobs back to back.
// Example: count 2 with sizes 256 and 0 gives a 4-byte header, entry 0 at offset 4 with 256 bytes,
// and entry 1 as null with size 0. The function returns -1 when the header or any blob runs past
// bytes; entries written before that point stay written. Trailing bytes are allowed.
int D3D11Gfx_ShaderCodeTableCarve(const uint8_t* table, size_t bytes, int count, D3D11ShaderCode* out) {
    const size_t header = size_t(count) * 2;
    if (bytes < header) return -1;
    size_t offset = header;
    for (int i = 0; i < count; ++i) {
        const int size = table[2 * i] | table[2 * i + 1] << 8;
        // offset never exceeds bytes at this point, so the subtraction cannot wrap.
        if (bytes - offset < size_t(size)) return -1;
        out[i] = {size ? table + offset : nullptr, size};
        offset += size_t(size);
    }
    return 0;
}

namespace {

// The base code, expanded by D3D11Gfx_ShaderArchiveOpen. Its entries point into base, so they are
// valid only while opened is 1.
struct ShaderArchive {
    int opened = 0;
    uint8_t* base = nullptr;  // the expanded base code, while open
    D3D11ShaderCode entries[kD3D11BaseCodeCount] = {};
};
ShaderArchive g_archive;

// Code opened on first use and kept for the back end's life.
template <int N>
struct OnDemandCode {
    int opened = 0;
    uint8_t* code = nullptr;  // the expanded table, once open
    D3D11ShaderCode entries[N] = {};
};
OnDemandCode<kD3D113DCodeCount> g_code3D;
OnDemandCode<kD3D11ModelCodeCount> g_codeModel;
TRACED_LOCK g_codeLock;

// Null while the lock cannot be had: the code is then not opened.
TRACED_LOCK* CodeLock() {
    // The lock is initialised on first use, when its section is still null.
    if (!g_codeLock.section && LockInit(&g_codeLock) < 0) return nullptr;
    return &g_codeLock;
}

// Expands `set` from its embedded stream once; a second caller that finds it open under the lock
// returns at once.
template <int N>
int OnDemandOpen(OnDemandCode<N>& set, const std::vector<uint8_t>& (*stream)()) {
    // The unlocked check is the fast path. The second check under the lock stops two callers from
    // expanding twice. Both a failed lock and a failed expansion return 0 and leave opened at 0,
    // so a later call tries again.
    if (set.opened) return 1;
    TRACED_LOCK* lock = CodeLock();
    if (!lock) return 0;
    LockScope scope(lock, __FILE__, __LINE__);
    if (set.opened) return 1;
    set.code = D3D11Gfx_ShaderCodeBlockExpand(stream(), N, set.entries);
    if (!set.code) return 0;
    set.opened = 1;
    return 1;
}

// The pointer is cleared too: the next back end's close would free it again.
template <int N>
void OnDemandClose(OnDemandCode<N>& set) {
    MX_FREE(set.code);
    set.code = nullptr;
    set.opened = 0;
    std::fill(std::begin(set.entries), std::end(set.entries), D3D11ShaderCode{});
}

// The embedded text decoded once; every opening expands these bytes again.
const std::vector<uint8_t>& BaseCodeStream() {
    // Decoded only by its first successful call; later openings reuse these bytes and expand them
    // again.
    static std::vector<uint8_t> stream;
    return D3D11Gfx_EmbeddedTextKept(stream, kD3D11BaseCodeText);
}

}  // namespace

std::vector<uint8_t> D3D11Gfx_EmbeddedTextDecode(std::string_view text) {
    std::vector<uint8_t> bytes;
    // The first decode is called with no output buffer to obtain the length; a negative result is
    // treated as 0. If the vector cannot be sized, the result is empty.
    if (!TryResize(bytes, size_t(std::max<int64_t>(Base64Decode(text.data(), text.size(), nullptr), 0)))) return {};
    Base64Decode(text.data(), text.size(), bytes.data());
    return bytes;
}

const std::vector<uint8_t>& D3D11Gfx_EmbeddedTextKept(std::vector<uint8_t>& kept, std::string_view text) {
    // alloc-ok: moved from the decode, which gives an empty result when it has no memory
    if (kept.empty()) kept = D3D11Gfx_EmbeddedTextDecode(text);
    return kept;
}

uint8_t* D3D11Gfx_ShaderCodeBlockExpand(const std::vector<uint8_t>& stream, int count, D3D11ShaderCode* out) {
    // The first decode, without an output buffer, gives the expanded size. A size of 0 or less
    // gives null.
    const int64_t size = LzDecode(stream.data(), stream.size(), nullptr);
    if (size <= 0) return nullptr;
    auto* base = static_cast<uint8_t*>(MX_ALLOC(uint32_t(size)));
    // The second decode must yield exactly that size, and the carve must succeed. Otherwise the
    // block is freed and null is returned. On success the caller owns the block that the entries
    // point into and frees it with MX_FREE.
    if (base && LzDecode(stream.data(), stream.size(), base) == size &&
        D3D11Gfx_ShaderCodeTableCarve(base, size_t(size), count, out) == 0)
        return base;
    MX_FREE(base);
    return nullptr;
}

namespace {

// Filled by LightCombinationsBuild each time the archive is opened, and read by the 3D shader
// choice.
D3D11LightCombinations g_combinations{};

// Numbers every non-increasing tuple of `length` values below `top` into `table` (indexed by the
// tuple, `stride` values a dimension); the tuples kept per number, each value through `kept`.
template <typename Kept>
void CombinationsNumber(int length, int top, uint16_t* table, int stride, uint8_t* tuples, Kept kept) {
    int tuple[6] = {}, number = 0;
    auto walk = [&](auto& self, int depth, int limit) -> void {
        if (depth == length) {
            int at = 0;
            for (int i = 0; i < length; ++i) at = at * stride + tuple[i];
            table[at] = uint16_t(number);
            for (int i = 0; i < length; ++i) tuples[number * length + i] = uint8_t(kept(tuple[i]));
            ++number;
            return;
        }
        for (int value = 0; value <= limit; ++value) {
            tuple[depth] = value;
            self(self, depth + 1, value);
        }
    };
    for (int head = 0; head < top; ++head) {
        tuple[0] = head;
        walk(walk, 1, head);
    }
}

void LightCombinationsBuild() {
    D3D11LightCombinations& c = g_combinations;
    c = D3D11LightCombinations{};
    const auto same = [](int type) { return type; };
    // Six lights over four types give 84 numbers, three lights over four types give 20, and three
    // codes over three values give 10. These are the strides 84, 20 and 10 that
    // D3D11Gfx_Shader3DChoose multiplies by.
    CombinationsNumber(6, 4, &c.six[0][0][0][0][0][0], 4, &c.sixTuples[0][0], same);
    CombinationsNumber(3, 4, &c.three[0][0][0], 4, &c.threeTuples[0][0], same);
    // The code tuples store light types: code 2 is stored as type 3, reversing the chooser's
    // mapping of type 3 to code 2.
    CombinationsNumber(3, 3, &c.codes[0][0][0], 3, &c.codeTuples[0][0], [](int code) { return code == 2 ? 3 : code; });
}

}  // namespace

const D3D11LightCombinations& D3D11LightCombinationsGet() {
    return g_combinations;
}

// The entry holds NUL-separated names. The search stops after count names or at the end of the
// entry and returns the name's position, or -1 when absent. strnlen keeps the final name within
// the entry even without its terminator.
int D3D11Gfx_CodeTableNameIndex(const D3D11ShaderCode& names, int count, const char* name) {
    const char* at = static_cast<const char*>(names.code);
    const char* end = at + names.size;
    const size_t wanted = std::strlen(name);
    for (int i = 0; at < end && i < count; ++i) {
        const size_t length = strnlen(at, size_t(end - at));
        if (length == wanted && std::memcmp(at, name, length) == 0) return i;
        at += length + 1;
    }
    return -1;
}

int D3D11Gfx_ShaderArchiveOpen() {
    if (g_archive.opened) return 1;
    // The combinations are rebuilt on every opening attempt, including attempts whose expansion
    // fails.
    LightCombinationsBuild();
    g_archive.base = D3D11Gfx_ShaderCodeBlockExpand(BaseCodeStream(), kD3D11BaseCodeCount, g_archive.entries);
    // On failure the record is reset and 0 is returned, so the next call tries again.
    if (!g_archive.base) {
        g_archive = ShaderArchive{};
        return 0;
    }
    g_archive.opened = 1;
    return 1;
}

// Always returns 1. Freeing a null base is the closed case.
int D3D11Gfx_ShaderArchiveClose() {
    MX_FREE(g_archive.base);
    g_archive = ShaderArchive{};
    // The 3D and model code go with the back end too.
    OnDemandClose(g_code3D);
    OnDemandClose(g_codeModel);
    return 1;
}

// Null unless the archive is open.
const D3D11ShaderCode* D3D11Gfx_BaseShaderCodeGet() {
    return g_archive.opened ? g_archive.entries : nullptr;
}

int D3D11Gfx_Shader3DCodeOpen() {
    // The lambda's own static vector keeps the decoded text across closings and reopenings.
    return OnDemandOpen(g_code3D, []() -> const std::vector<uint8_t>& {
        static std::vector<uint8_t> stream;
        return D3D11Gfx_EmbeddedTextKept(stream, kD3D113DCodeText);
    });
}

const D3D11ShaderCode* D3D11Gfx_Shader3DCodeGet() {
    return g_code3D.opened ? g_code3D.entries : nullptr;
}

int D3D11Gfx_ModelShaderCodeOpen() {
    return OnDemandOpen(g_codeModel, []() -> const std::vector<uint8_t>& {
        static std::vector<uint8_t> stream;
        return D3D11Gfx_EmbeddedTextKept(stream, kD3D11ModelCodeText);
    });
}

const D3D11ShaderCode* D3D11Gfx_ModelShaderCodeGet() {
    return g_codeModel.opened ? g_codeModel.entries : nullptr;
}

D3D11ModelShaders& D3D11ModelShadersGet() {
    return g_shadersModel;
}

D3D11ModelInputLayouts& D3D11ModelInputLayoutsGet() {
    return g_modelLayouts;
}

// The layout is: position at byte 0, normal at 12, two byte colours at 24 and 28, and two float4
// coordinates filling 32 to 63. Bump adds tangent and binormal at 64 and 76 and moves the skinning
// data to 88. Each skinning pair is indices followed by weights 4 bytes later. Example: bump 1
// with skinning 2 gives 12 elements, the last weights at byte 112. out must have room for that
// many.
int D3D11Gfx_ModelInputElementsBuild(int bump, int skinning, D3D11_INPUT_ELEMENT_DESC* out) {
    constexpr DXGI_FORMAT F4 = DXGI_FORMAT_R32G32B32A32_FLOAT, F3 = DXGI_FORMAT_R32G32B32_FLOAT,
                          C = DXGI_FORMAT_R8G8B8A8_UNORM, I = DXGI_FORMAT_R8G8B8A8_UINT;
    int count = 0;
    auto add = [&](const char* name, UINT index, DXGI_FORMAT format, UINT offset) {
        out[count++] = {name, index, format, 0, offset, D3D11_INPUT_PER_VERTEX_DATA, 0};
    };
    add("POSITION", 0, F3, 0);
    add("NORMAL", 0, F3, 12);
    add("COLOR", 0, C, 24);
    add("COLOR", 1, C, 28);
    add("TEXCOORD", 0, F4, 32);
    add("TEXCOORD", 1, F4, 48);
    UINT next = 64;
    if (bump) {
        add("TANGENT", 0, F3, 64);
        add("BINORMAL", 0, F3, 76);
        next = 88;
    }
    if (skinning >= 1) {
        add("BLENDINDICES", 0, I, next);
        add("BLENDWEIGHT", 0, F4, next + 4);
    }
    if (skinning == 2) {
        add("BLENDINDICES", 1, I, next + 20);
        add("BLENDWEIGHT", 1, F4, next + 24);
    }
    return count;
}

namespace {

// The vertex shaders the model layouts are made against, [skinning 3][bump 2]: the model code
// here carries no shaders to take the signatures from. Expanded once for the process, at the
// first call that has memory for it.
const D3D11ShaderCode* ModelLayoutSignatures() {
    // Static for the process. carved stays false after a failure, so a later call decodes again.
    static std::vector<uint8_t> code;
    static D3D11ShaderCode entries[6] = {};
    static bool carved = false;
    if (carved) return entries;
    // alloc-ok: the decode's own result, empty when it has no memory
    const std::vector<uint8_t> stream = D3D11Gfx_EmbeddedTextDecode(kD3D11ModelLayoutCodeText);
    const int64_t size = LzDecode(stream.data(), stream.size(), nullptr);
    if (size <= 0 || !TryResize(code, size_t(size))) return nullptr;
    carved = LzDecode(stream.data(), stream.size(), code.data()) == size &&
             D3D11Gfx_ShaderCodeTableCarve(code.data(), code.size(), 6, entries) == 0;
    return carved ? entries : nullptr;
}

}  // namespace

int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinning) {
    if (!D3D11Api_DeviceExists() || bump < 0 || bump > 1 || skinning < 0 || skinning > 2) return -1;
    // The layout slot is indexed [skinning][bump]. A layout already made returns 0.
    ID3D11InputLayout*& layout = g_modelLayouts.layout[skinning][bump];
    if (layout) return 0;
    D3D11_INPUT_ELEMENT_DESC elements[kD3D11ModelInputElementMax];
    const int count = D3D11Gfx_ModelInputElementsBuild(bump, skinning, elements);
    const D3D11ShaderCode* signatures = ModelLayoutSignatures();
    // Signature index is bump + 2 * skinning; for example, bump 1 with skinning 2 selects entry 5
    // of 6.
    const D3D11ShaderCode* vs = signatures ? &signatures[bump + 2 * skinning] : nullptr;
    if (!vs || !vs->code) {
        LogPutUtf16(u"Graphics_D3D11_InputLayout_Model_Create で頂点シェーダーの作成に失敗しました\n");
        return -1;
    }
    if (D3D11Api_CreateInputLayout(elements, UINT(count), vs->code, SIZE_T(vs->size), &layout) == S_OK) return 0;
    // A failed creation leaves the slot null, so a later call tries again.
    layout = nullptr;
    return -1;
}

int D3D11Gfx_ModelInputLayoutsRelease() {
    if (!D3D11Api_DeviceExists()) return -1;
    // Drops all six layouts, skinning by bump.
    for (auto& row : g_modelLayouts.layout)
        for (ID3D11InputLayout*& layout : row) D3D11Api_Drop(layout, &D3D11Api_InputLayoutRelease);
    return 0;
}

D3D11Shaders3D& D3D11Shaders3DGet() {
    return g_shaders3D;
}

int D3D11Gfx_AlphaTestVariantGet(int alphaTestOn, int func) {
    // Gives variant 1 only when the test is on and the function is not GREATER.
    return alphaTestOn && func != D3D11_COMPARISON_GREATER ? 1 : 0;
}

D3D11Shader3DChoice D3D11Gfx_Shader3DChoose() {
    const D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
    const D3D11LightingState& lighting = D3D11LightingStateGet();
    // Out-of-range modes count as 0. Mode 0 becomes 14 on a target with alpha, and becomes 1 for a
    // textured draw with texture alpha; the second rule reads the unclamped value and overrides
    // the first. Mode 3 is drawn as 16.
    int mode = prep.blendMode >= 0 && prep.blendMode < kD3D11BlendModeCount ? prep.blendMode : 0;
    if (mode == 0 && DrawSettingsGet().drawTargetAlpha) mode = 14;
    if (prep.blendMode == 0 && prep.texture && prep.textureAlpha) mode = 1;
    if (mode == 3) mode = 16;
    const int kind = D3D11BlendModeTable[mode].kind;
    // The set-up leaves GREATER with reference -1 when the test is off.
    int func = D3D11_COMPARISON_GREATER;
    if (const D3D11ConstantBuffer* ps = D3D11StandardConstantsGet().basePS)
        std::memcpy(&func, static_cast<const uint8_t*>(ps->data) + 32, sizeof(func));
    const int variant = D3D11Gfx_AlphaTestVariantGet(1, func);
    const SHADOWMAP_USE_STATE& shadow = ShadowMapUseStateGet();
    const int shadowed = shadow.count > 0 ? 1 : 0;
    const int fog = lighting.fogEnable && lighting.fogMode >= 0 && lighting.fogMode <= 3 ? lighting.fogMode : 0;

    // Any shadow-map drawing in progress takes the shadow-map pair before lighting is considered.
    if (shadow.drawing != -1) return {kD3D113DShadowMapVertex, kD3D113DShadowMapPixel + variant};
    // Unlit: the vertex shader is chosen by fog mode 0 to 3, and the pixel shader by variant plus
    // twice the kind.
    if (!lighting.lightingEnable) return {kD3D113DUnlitVertex + fog, kD3D113DUnlitPixel + variant + 2 * kind};
    int types[kD3D11LightMax] = {}, enabled = 0;
    for (int i = 0; i < kD3D11LightMax; ++i) {
        const int type = lighting.lights[i].type;
        // A disabled light, or a type outside 1 to 3, counts as type 0. enabled counts enable
        // flags whatever the type is.
        types[i] = lighting.lightEnable[i] && type >= 1 && type <= 3 ? type : 0;
        enabled += lighting.lightEnable[i] ? 1 : 0;
    }
    const D3D11LightCombinations& c = g_combinations;
    const auto code = [](int type) { return type == 3 ? 2 : type != 0 ? 1 : 0; };
    // Per-vertex looks only at the first three lights. Example: types (1,0,0), fog 0 and no
    // shadows give the vertex base + 1 and the pixel base + variant + 2 * (kind + 7 * 1), since
    // codes[1][0][0] is 1. Shadows add 80 to the vertex index and 140 to the pixel multiplier.
    const D3D11Shader3DChoice perVertex{
        kD3D113DPerVertexVertex + c.three[types[0]][types[1]][types[2]] + 20 * (fog + 4 * shadowed),
        kD3D113DPerVertexPixel + variant +
            2 * (kind + 7 * (c.codes[code(types[0])][code(types[1])][code(types[2])] + 10 * shadowed))};
    // Per-pixel numbers all six light types together (0 to 83), and shadows add 84 to that number.
    const D3D11Shader3DChoice perPixel{
        kD3D113DPerPixelVertex + fog + 4 * shadowed,
        kD3D113DPerPixelPixel + variant +
            2 * (kind + 7 * (c.six[types[0]][types[1]][types[2]][types[3]][types[4]][types[5]] + 84 * shadowed))};
    const D3D11ShaderCode* table = D3D11Gfx_Shader3DCodeGet();
    const bool perPixelMade = table && table[perPixel.vertex].code && table[perPixel.pixel].code;
    // Per-pixel is used only when both of its entries exist in the 3D table, and then only for
    // four or more enabled lights or when the state asks for per-pixel lighting.
    return perPixelMade && (enabled >= 4 || D3D11GfxStateGet().perPixelLighting) ? perPixel : perVertex;
}

// Returns 1 once both shaders are bound, and 0 when the 3D code cannot be opened or a shader
// cannot be made. Objects are created on first use and kept in g_shaders3D.
int Graphics_D3D11_Shader_Normal3DDraw_Setup() {
    if (!D3D11Gfx_Shader3DCodeOpen()) return 0;
    const D3D11DrawPrepState& prep = D3D11DrawPrepStateGet();
    // Without a texture the shaders take white for the texel (slot 0 may hold anything).
    const int textured = prep.texture != nullptr;
    // Texture alpha is ignored only when neither texture alpha nor its test is asked for and depth
    // testing is off.
    const int alphaIgnore =
        !prep.textureAlpha && !prep.textureAlphaTest && !D3D11DeviceStateGet().depth.DepthEnable ? 1 : 0;
    D3D11Gfx_StateTextureIgnoreSet(prep.colourIgnore || !textured, alphaIgnore || !textured);
    const D3D11Shader3DChoice choice = D3D11Gfx_Shader3DChoose();
    const D3D11ShaderCode* table = D3D11Gfx_Shader3DCodeGet();
    ID3D11VertexShader*& vertex = g_shaders3D.vertex[choice.vertex];
    const D3D11ShaderCode& vs = table[choice.vertex];
    if (!vertex && D3D11Gfx_VertexShadersCreate(&vs, &vertex, 1) != 0) {
        LogPutUtf16(u"Graphics_D3D11_Shader_Normal3DDraw_Setup で頂点シェーダーの作成に失敗しました\n");
        return 0;
    }
    D3D11Gfx_StateVertexShaderSet(vertex, 0);
    // A user geometry shader left by a model draw would take vertices it was not made for.
    D3D11Gfx_StateGeometryShaderReset();
    ID3D11PixelShader*& pixel = g_shaders3D.pixel[choice.pixel];
    const D3D11ShaderCode& ps = table[choice.pixel];
    if (!pixel && D3D11Gfx_PixelShadersCreate(&ps, &pixel, 1) != 0) {
        LogPutUtf16(u"Graphics_D3D11_Shader_Normal3DDraw_Setup でピクセルシェーダーの作成に失敗しました\n");
        return 0;
    }
    D3D11Gfx_StatePixelShaderSet(pixel, 0);
    return 1;
}

D3D11BaseShaders& D3D11BaseShadersGet() {
    return g_shaders;
}

namespace {

// Creates the count objects in order. At the first null code or failed creation, that slot is
// nulled and -(i + 1) is returned; objects made before it stay in their slots.
template <typename T>
int ShadersCreate(const D3D11ShaderCode* code, T** out, int count,
                  HRESULT (*create)(const void*, SIZE_T, ID3D11ClassLinkage*, T**)) {
    for (int i = 0; i < count; ++i) {
        if (!code[i].code || create(code[i].code, SIZE_T(code[i].size), nullptr, &out[i]) != S_OK) {
            out[i] = nullptr;
            return -(i + 1);
        }
    }
    return 0;
}

}  // namespace

int D3D11Gfx_VertexShadersCreate(const D3D11ShaderCode* code, ID3D11VertexShader** out, int count) {
    return ShadersCreate(code, out, count, &D3D11Api_CreateVertexShader);
}

int D3D11Gfx_PixelShadersCreate(const D3D11ShaderCode* code, ID3D11PixelShader** out, int count) {
    return ShadersCreate(code, out, count, &D3D11Api_CreatePixelShader);
}

namespace {

// A run of one family from the base code into its object slots; the family's message names
// the first entry that fails.
template <typename T>
bool FamilyCreate(int first, int count, T** out, int (*create)(const D3D11ShaderCode*, T**, int),
                  const char16_t* failure) {
    const int result = create(D3D11Gfx_BaseShaderCodeGet() + first, out, count);
    if (result == 0) return true;
    // ~result turns -(i + 1) back into i. For example, -3 reports entry 2 of the family.
    LogPrintfUtf16(failure, ~result);
    return false;
}

}  // namespace

int D3D11Gfx_BaseShadersCreate() {
    // Releases first, so calling this again rebuilds every base object. A failed archive open
    // marks the shaders unusable.
    D3D11Gfx_ShadersRelease();
    LogPutUtf16(u"シェーダーコード関係の初期化.... ");
    if (!D3D11Gfx_ShaderArchiveOpen()) {
        LogPutUtf16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
        GraphicsStateGet().shadersUsable = 0;
        return -1;
    }
    GraphicsStateGet().shadersUsable = 1;
    D3D11BaseShaders& b = g_shaders;
    const auto vs = &D3D11Gfx_VertexShadersCreate;
    const auto ps = &D3D11Gfx_PixelShadersCreate;
    const char16_t* mask = u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました";
    const char16_t* reversed = u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました";
    // The && chain stops at the first family that fails. Objects already made stay until the next
    // release, while the shaders are marked unusable.
    const bool made =
        FamilyCreate(kD3D11BaseStandardVertex, 8, b.vertex, vs,
                     u"標準描画用の複雑な処理を行わない頂点シェーダーオブジェクト No.%d の作成に失敗しました") &&
        FamilyCreate(
            kD3D11BaseUntexturedPixel, 14, b.untextured, ps,
            u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d の作成に失敗しました") &&
        FamilyCreate(
            kD3D11BaseTexturedPixel, 224, b.textured, ps,
            u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d の作成に失敗しました") &&
        FamilyCreate(kD3D11BaseMaskPixel, 1, &b.mask, ps, mask) &&
        FamilyCreate(kD3D11BaseReversedMaskPixel, 1, &b.reversedMask, ps, reversed) &&
        FamilyCreate(kD3D11BaseMaskPixels, 4, b.masks, ps, mask) &&
        FamilyCreate(kD3D11BaseReversedMaskPixels, 4, b.reversedMasks, ps, reversed) &&
        FamilyCreate(kD3D11BaseTransferVertex, 1, &b.transferVertex, vs,
                     u"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました") &&
        FamilyCreate(kD3D11BaseTransfer8TexcoordVertex, 1, &b.transferVertex8, vs,
                     u"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました") &&
        FamilyCreate(kD3D11BaseTransferPixel, 1, &b.transferPixel, ps,
                     u"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました");
    if (!made) {
        GraphicsStateGet().shadersUsable = 0;
        return -1;
    }
    LogPutUtf16(u"成功\n");
    return 0;
}

int D3D11Gfx_ShadersRelease() {
    // Without a device nothing is released and -1 is returned.
    if (!D3D11Api_DeviceExists()) return -1;
    // Nothing released stays bound: the layouts were checked against the vertex shaders.
    D3D11Gfx_StateVertexShaderReset(0);
    D3D11Gfx_StatePixelShaderSet(nullptr, 0);
    D3D11BaseShaders& b = g_shaders;
    for (ID3D11VertexShader*& shader : b.vertex) D3D11Api_Drop(shader, &D3D11Api_VertexShaderRelease);
    for (ID3D11PixelShader*& shader : b.untextured) D3D11Api_Drop(shader, &D3D11Api_PixelShaderRelease);
    for (ID3D11PixelShader*& shader : b.textured) D3D11Api_Drop(shader, &D3D11Api_PixelShaderRelease);
    for (ID3D11PixelShader*& shader : b.masks) D3D11Api_Drop(shader, &D3D11Api_PixelShaderRelease);
    for (ID3D11PixelShader*& shader : b.reversedMasks) D3D11Api_Drop(shader, &D3D11Api_PixelShaderRelease);
    D3D11Api_Drop(b.mask, &D3D11Api_PixelShaderRelease);
    D3D11Api_Drop(b.reversedMask, &D3D11Api_PixelShaderRelease);
    D3D11Api_Drop(b.transferVertex, &D3D11Api_VertexShaderRelease);
    D3D11Api_Drop(b.transferVertex8, &D3D11Api_VertexShaderRelease);
    D3D11Api_Drop(b.transferPixel, &D3D11Api_PixelShaderRelease);
    for (ID3D11VertexShader*& shader : g_shaders3D.vertex) D3D11Api_Drop(shader, &D3D11Api_VertexShaderRelease);
    for (ID3D11PixelShader*& shader : g_shaders3D.pixel) D3D11Api_Drop(shader, &D3D11Api_PixelShaderRelease);
    for (ID3D11VertexShader*& shader : g_shadersModel.vertex) D3D11Api_Drop(shader, &D3D11Api_VertexShaderRelease);
    for (ID3D11PixelShader*& shader : g_shadersModel.pixel) D3D11Api_Drop(shader, &D3D11Api_PixelShaderRelease);
    return 0;
}

ID3D11PixelShader* D3D11Gfx_StandardPixelShaderGet(int table, int index) {
    // Table 0 is the 14 untextured shaders. Tables 1 to 4 are consecutive blocks of 56 in the 224
    // textured ones; for example, table 2 with index 5 gives textured[61].
    if (table == 0) return index >= 0 && index < 14 ? g_shaders.untextured[index] : nullptr;
    if (table < 1 || table > 4 || index < 0 || index >= 56) return nullptr;
    return g_shaders.textured[(table - 1) * 56 + index];
}

}  // namespace MxLib

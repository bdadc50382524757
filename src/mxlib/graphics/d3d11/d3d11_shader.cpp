// The embedded shader code tables and the shader objects made from them.
#include "mxlib/graphics/d3d11/d3d11_shader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/file/archive_codec.h"
#include "mxlib/graphics/graphics_state.h"

namespace MxLib {

namespace {

#include "mxlib/graphics/d3d11/d3d11_base_code.inc"

D3D11BaseShaders g_shaders{};

}  // namespace

int D3D11Gfx_ShaderCodeTableCarve(const uint8_t* table, size_t bytes, int count, D3D11ShaderCode* out) {
    const size_t header = size_t(count) * 2;
    if (bytes < header) return -1;
    size_t offset = header;
    for (int i = 0; i < count; ++i) {
        const int size = table[2 * i] | table[2 * i + 1] << 8;
        if (bytes - offset < size_t(size)) return -1;
        out[i] = {size ? table + offset : nullptr, size};
        offset += size_t(size);
    }
    return 0;
}

namespace {

struct ShaderArchive {
    int opened = 0;
    uint8_t* base = nullptr;  // the expanded base code, while open
    D3D11ShaderCode entries[kD3D11BaseCodeCount] = {};
};
ShaderArchive g_archive;

// The embedded text decoded once; every opening expands these bytes again.
const std::vector<uint8_t>& BaseCodeStream() {
    static const std::vector<uint8_t> stream = D3D11Gfx_EmbeddedTextDecode(kD3D11BaseCodeText);
    return stream;
}

}  // namespace

std::vector<uint8_t> D3D11Gfx_EmbeddedTextDecode(std::string_view text) {
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(Base64Decode(text.data(), text.size(), nullptr), 0)));
    Base64Decode(text.data(), text.size(), bytes.data());
    return bytes;
}

uint8_t* D3D11Gfx_ShaderCodeBlockExpand(const std::vector<uint8_t>& stream, int count, D3D11ShaderCode* out) {
    const int64_t size = LzDecode(stream.data(), stream.size(), nullptr);
    if (size <= 0) return nullptr;
    auto* base = static_cast<uint8_t*>(MX_ALLOC(uint32_t(size)));
    if (base && LzDecode(stream.data(), stream.size(), base) == size &&
        D3D11Gfx_ShaderCodeTableCarve(base, size_t(size), count, out) == 0)
        return base;
    MX_FREE(base);
    return nullptr;
}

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
    g_archive.base = D3D11Gfx_ShaderCodeBlockExpand(BaseCodeStream(), kD3D11BaseCodeCount, g_archive.entries);
    if (!g_archive.base) {
        g_archive = ShaderArchive{};
        return 0;
    }
    g_archive.opened = 1;
    return 1;
}

int D3D11Gfx_ShaderArchiveClose() {
    MX_FREE(g_archive.base);
    g_archive = ShaderArchive{};
    return 1;
}

const D3D11ShaderCode* D3D11Gfx_BaseShaderCodeGet() {
    return g_archive.opened ? g_archive.entries : nullptr;
}

D3D11BaseShaders& D3D11BaseShadersGet() {
    return g_shaders;
}

namespace {

// A run of one family from the base code into its object slots; the family's message names
// the first entry that fails.
template <typename T>
bool FamilyCreate(int first, int count, T** out, HRESULT (*create)(const void*, SIZE_T, ID3D11ClassLinkage*, T**),
                  const char16_t* failure) {
    const D3D11ShaderCode* code = D3D11Gfx_BaseShaderCodeGet();
    for (int i = 0; i < count; ++i) {
        const D3D11ShaderCode& entry = code[first + i];
        if (!entry.code || create(entry.code, SIZE_T(entry.size), nullptr, &out[i]) != S_OK) {
            out[i] = nullptr;
            LogPrintfUtf16(failure, i);
            return false;
        }
    }
    return true;
}

}  // namespace

int D3D11Gfx_BaseShadersCreate() {
    D3D11Gfx_ShadersRelease();
    LogPutUtf16(u"シェーダーコード関係の初期化.... ");
    if (!D3D11Gfx_ShaderArchiveOpen()) {
        LogPutUtf16(u"シェーダーコードを展開するメモリ領域の確保に失敗しました\n");
        GraphicsStateGet().shadersUsable = 0;
        return -1;
    }
    GraphicsStateGet().shadersUsable = 1;
    D3D11BaseShaders& b = g_shaders;
    const auto vs = &D3D11Api_CreateVertexShader;
    const auto ps = &D3D11Api_CreatePixelShader;
    const char16_t* mask = u"マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました";
    const char16_t* reversed = u"反転効果マスク処理用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました";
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
    return 0;
}

ID3D11PixelShader* D3D11Gfx_StandardPixelShaderGet(int table, int index) {
    if (table == 0) return index >= 0 && index < 14 ? g_shaders.untextured[index] : nullptr;
    if (table < 1 || table > 4 || index < 0 || index >= 56) return nullptr;
    return g_shaders.textured[(table - 1) * 56 + index];
}

}  // namespace MxLib

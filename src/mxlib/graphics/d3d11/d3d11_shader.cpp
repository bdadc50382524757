// The embedded shader code tables and the shader objects made from them.
#include "mxlib/graphics/d3d11/d3d11_shader.h"

#include "mxlib/core/log.h"

namespace MxLib {

namespace {

#include "mxlib/graphics/d3d11/d3d11_base_code.inc"

D3D11TransferShaders g_transfer{};
ID3D11PixelShader* g_untextured[14] = {};
ID3D11PixelShader* g_textured[224] = {};

const D3D11_INPUT_ELEMENT_DESC kTransferLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

const D3D11_INPUT_ELEMENT_DESC kTransfer8Layout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 1, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 2, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 3, DXGI_FORMAT_R32G32_FLOAT, 0, 32, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 4, DXGI_FORMAT_R32G32_FLOAT, 0, 40, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 5, DXGI_FORMAT_R32G32_FLOAT, 0, 48, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 6, DXGI_FORMAT_R32G32_FLOAT, 0, 56, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 7, DXGI_FORMAT_R32G32_FLOAT, 0, 64, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

template <typename T>
void Drop(T*& object, ULONG (*release)(T*)) {
    if (object) release(object);
    object = nullptr;
}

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

const D3D11ShaderCode* D3D11Gfx_BaseShaderCodeGet() {
    static D3D11ShaderCode entries[kD3D11BaseCodeCount];
    static const bool carved = D3D11Gfx_ShaderCodeTableCarve(kD3D11BaseCodeTable, sizeof(kD3D11BaseCodeTable),
                                                             kD3D11BaseCodeCount, entries) == 0;
    return carved ? entries : nullptr;
}

ID3D11PixelShader* D3D11Gfx_StandardPixelShaderGet(int table, int index) {
    const bool textured = table >= 1 && table <= 4;
    if ((table != 0 && !textured) || index < 0 || index >= (textured ? 56 : 14)) return nullptr;
    ID3D11PixelShader*& shader = textured ? g_textured[(table - 1) * 56 + index] : g_untextured[index];
    if (shader) return shader;
    const D3D11ShaderCode* code = D3D11Gfx_BaseShaderCodeGet();
    const D3D11ShaderCode& entry =
        code[textured ? kD3D11BaseTexturedPixel + (table - 1) * 56 + index : kD3D11BaseUntexturedPixel + index];
    if (!entry.code || D3D11Api_CreatePixelShader(entry.code, SIZE_T(entry.size), nullptr, &shader) != S_OK) {
        shader = nullptr;
        LogPrintfUtf16(textured ? u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャあり ) No.%d "
                                  u"の作成に失敗しました"
                                : u"固定機能パイプライン互換のピクセルシェーダーオブジェクト( テクスチャなし ) No.%d "
                                  u"の作成に失敗しました",
                       textured ? (table - 1) * 56 + index : index);
    }
    return shader;
}

int D3D11Gfx_StandardPixelShadersRelease() {
    for (ID3D11PixelShader*& shader : g_untextured) Drop(shader, &D3D11Api_PixelShaderRelease);
    for (ID3D11PixelShader*& shader : g_textured) Drop(shader, &D3D11Api_PixelShaderRelease);
    return 0;
}

D3D11TransferShaders& D3D11TransferShadersGet() {
    return g_transfer;
}

int D3D11Gfx_TransferShadersCreate() {
    const D3D11ShaderCode* code = D3D11Gfx_BaseShaderCodeGet();
    if (!code) return -1;
    D3D11TransferShaders& t = g_transfer;
    const D3D11ShaderCode& vs = code[kD3D11BaseTransferVertex];
    const D3D11ShaderCode& vs8 = code[kD3D11BaseTransfer8TexcoordVertex];
    const D3D11ShaderCode& ps = code[kD3D11BaseTransferPixel];
    if (!t.vertex && (!vs.code || D3D11Api_CreateVertexShader(vs.code, SIZE_T(vs.size), nullptr, &t.vertex) != S_OK)) {
        t.vertex = nullptr;
        LogPrintfUtf16(u"単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました", 0);
        return -1;
    }
    if (!t.vertex8 &&
        (!vs8.code || D3D11Api_CreateVertexShader(vs8.code, SIZE_T(vs8.size), nullptr, &t.vertex8) != S_OK)) {
        t.vertex8 = nullptr;
        LogPrintfUtf16(u"テクスチャ座標8個の単純転送用の頂点シェーダーオブジェクト No.%d の作成に失敗しました", 0);
        return -1;
    }
    if (!t.pixel && (!ps.code || D3D11Api_CreatePixelShader(ps.code, SIZE_T(ps.size), nullptr, &t.pixel) != S_OK)) {
        t.pixel = nullptr;
        LogPrintfUtf16(u"単純転送用のピクセルシェーダーオブジェクト No.%d の作成に失敗しました", 0);
        return -1;
    }
    if (!t.layout && D3D11Api_CreateInputLayout(kTransferLayout, 3, vs.code, SIZE_T(vs.size), &t.layout) != S_OK) {
        t.layout = nullptr;
        LogPutUtf16(u"単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    if (!t.layout8 && D3D11Api_CreateInputLayout(kTransfer8Layout, 9, vs8.code, SIZE_T(vs8.size), &t.layout8) != S_OK) {
        t.layout8 = nullptr;
        LogPutUtf16(u"テクスチャ座標8個の単純転送用の ID3D11InputLayout の作成に失敗\n");
        return -1;
    }
    return 0;
}

int D3D11Gfx_TransferShadersRelease() {
    D3D11TransferShaders& t = g_transfer;
    Drop(t.layout, &D3D11Api_InputLayoutRelease);
    Drop(t.layout8, &D3D11Api_InputLayoutRelease);
    Drop(t.vertex, &D3D11Api_VertexShaderRelease);
    Drop(t.vertex8, &D3D11Api_VertexShaderRelease);
    Drop(t.pixel, &D3D11Api_PixelShaderRelease);
    return 0;
}

}  // namespace MxLib

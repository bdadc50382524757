#pragma once
// The embedded shader code of the Direct3D 11 back end and the shader objects and input
// layouts made from it.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "mxlib/graphics/d3d11/d3d11_api.h"

namespace MxLib {

struct D3D11ShaderCode {
    const void* code;  // null for an entry of size 0
    int size;
};

// The runs of the base code table, in order.
inline constexpr int kD3D11BaseCodeCount = 259;
inline constexpr int kD3D11BaseStandardVertex = 0;             // 8
inline constexpr int kD3D11BaseUntexturedPixel = 8;            // 14
inline constexpr int kD3D11BaseTexturedPixel = 22;             // 224: plain, blend types 0, 1, 2
inline constexpr int kD3D11BaseMaskPixel = 246;                // 1
inline constexpr int kD3D11BaseReversedMaskPixel = 247;        // 1
inline constexpr int kD3D11BaseMaskPixels = 248;               // 4
inline constexpr int kD3D11BaseReversedMaskPixels = 252;       // 4
inline constexpr int kD3D11BaseTransferVertex = 256;           // 1
inline constexpr int kD3D11BaseTransfer8TexcoordVertex = 257;  // 1
inline constexpr int kD3D11BaseTransferPixel = 258;            // 1

// Walks a code table (count 16-bit sizes, then the code in header order) into (pointer, size)
// pairs; -1 when the table is shorter than its header says.
int D3D11Gfx_ShaderCodeTableCarve(const uint8_t* table, size_t bytes, int count, D3D11ShaderCode* out);
// The LZ stream of a packed code block from its embedded Base64 text.
std::vector<uint8_t> D3D11Gfx_EmbeddedTextDecode(std::string_view text);
// Expands a packed code block (either back end's) and carves its `count` entries into `out`;
// the expanded block, freed by the caller with MX_FREE, or null when it does not decode.
uint8_t* D3D11Gfx_ShaderCodeBlockExpand(const std::vector<uint8_t>& stream, int count, D3D11ShaderCode* out);
// The place of `name` among the names of a named code table's first entry (each ended by a zero
// byte, at most `count` of them), or -1.
int D3D11Gfx_CodeTableNameIndex(const D3D11ShaderCode& names, int count, const char* name);
// Expands the embedded base code (its text decoded once per process) and carves its table;
// 1 when open, 0 when it cannot be expanded. Closing frees the expanded code.
int D3D11Gfx_ShaderArchiveOpen();
int D3D11Gfx_ShaderArchiveClose();
// The base table's entries while the code is open; null otherwise.
const D3D11ShaderCode* D3D11Gfx_BaseShaderCodeGet();

// Every shader object made from the base code: at start-up, all or none.
struct D3D11BaseShaders {
    ID3D11VertexShader* vertex[8];  // one per standard vertex layout
    ID3D11PixelShader* untextured[14];
    ID3D11PixelShader* textured[224];  // plain, then blend-graph types 0, 1, 2: 56 each
    ID3D11PixelShader* mask;
    ID3D11PixelShader* reversedMask;
    ID3D11PixelShader* masks[4];
    ID3D11PixelShader* reversedMasks[4];
    ID3D11VertexShader* transferVertex;
    ID3D11VertexShader* transferVertex8;
    ID3D11PixelShader* transferPixel;
};
D3D11BaseShaders& D3D11BaseShadersGet();
int D3D11Gfx_BaseShadersCreate();
int D3D11Gfx_ShadersRelease();

// The standard pixel shader `index` of table 0 (untextured, 14) or 1-4 (textured: plain, then
// blend-graph types 0-2; 56 each); null outside the tables.
ID3D11PixelShader* D3D11Gfx_StandardPixelShaderGet(int table, int index);

}  // namespace MxLib

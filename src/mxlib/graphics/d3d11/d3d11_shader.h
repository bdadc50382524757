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
// The LZ stream of a packed code block from its embedded Base64 text; empty when memory for it
// cannot be had.
std::vector<uint8_t> D3D11Gfx_EmbeddedTextDecode(std::string_view text);
// `kept`, decoded from `text` at the first call that has memory for it and kept from then on;
// while it stays empty the opening that asked fails its own way and the next one tries again.
const std::vector<uint8_t>& D3D11Gfx_EmbeddedTextKept(std::vector<uint8_t>& kept, std::string_view text);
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
// `count` shaders from consecutive code entries into consecutive slots; 0, or -(i + 1) when entry
// i fails (its slot null, the later ones untouched).
int D3D11Gfx_VertexShadersCreate(const D3D11ShaderCode* code, ID3D11VertexShader** out, int count);
int D3D11Gfx_PixelShadersCreate(const D3D11ShaderCode* code, ID3D11PixelShader** out, int count);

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

// The runs of the 3D code table, in order (the first index of each listed slowest).
inline constexpr int kD3D113DCodeCount = 2822;
inline constexpr int kD3D113DPerPixelVertex = 0;      // 8: [shadow 2][fog 4]
inline constexpr int kD3D113DPerPixelPixel = 8;       // 2352: [shadow 2][lights 84][kind 7][variant 2]
inline constexpr int kD3D113DShadowMapVertex = 2360;  // 2: the shadow-map drawing, one no caller uses
inline constexpr int kD3D113DUnlitVertex = 2362;      // 4: [fog 4]
inline constexpr int kD3D113DPerVertexVertex = 2366;  // 160: [shadow 2][fog 4][lights 20]
inline constexpr int kD3D113DShadowMapPixel = 2526;   // 2: [variant 2]
inline constexpr int kD3D113DUnlitPixel = 2528;       // 14: [kind 7][variant 2]
inline constexpr int kD3D113DPerVertexPixel = 2542;   // 280: [shadow 2][lights 10][kind 7][variant 2]

// The numbers of the light combinations the 3D shaders are made for: every non-increasing tuple
// of light types (0 none, 1 point, 2 spot, 3 directional), or of codes (0 none, 1 point or spot,
// 2 directional), numbered with the first element slowest. Other tuples read 0.
struct D3D11LightCombinations {
    uint16_t six[4][4][4][4][4][4];  // 84
    uint8_t sixTuples[84][6];
    uint16_t three[4][4][4];  // 20
    uint8_t threeTuples[20][3];
    uint16_t codes[3][3][3];    // 10
    uint8_t codeTuples[10][3];  // as light types: code 2 kept as type 3
};
const D3D11LightCombinations& D3D11LightCombinationsGet();

// Expands the embedded 3D code once (under the shader-code lock); 1 when open, 0 when it cannot
// be expanded. It stays open while the back end lives.
int D3D11Gfx_Shader3DCodeOpen();
// The 3D table's entries while the code is open; null otherwise.
const D3D11ShaderCode* D3D11Gfx_Shader3DCodeGet();

// The 3D shader objects, made one by one on first use, indexed as the 3D code table.
struct D3D11Shaders3D {
    ID3D11VertexShader* vertex[kD3D113DCodeCount];
    ID3D11PixelShader* pixel[kD3D113DCodeCount];
};
D3D11Shaders3D& D3D11Shaders3DGet();

// The model code table: sixteen runs that the model renderer indexes, in this order.
inline constexpr int kD3D11ModelCodeRunCount = 16;
inline constexpr int kD3D11ModelCodeRuns[kD3D11ModelCodeRunCount] = {2, 48, 192, 72, 240, 18,  6,   24,
                                                                     6, 24, 960, 24, 20,  320, 120, 400};
inline constexpr int kD3D11ModelCodeCount = 2476;
// The first entry of model run `run`.
constexpr int D3D11Gfx_ModelCodeRunFirst(int run) {
    int first = 0;
    for (int i = 0; i < run; ++i) first += kD3D11ModelCodeRuns[i];
    return first;
}
static_assert(D3D11Gfx_ModelCodeRunFirst(kD3D11ModelCodeRunCount) == kD3D11ModelCodeCount);

// Expands the embedded model code once (under the shader-code lock); 1 when open, 0 when it
// cannot be expanded.
int D3D11Gfx_ModelShaderCodeOpen();
// The model table's entries while the code is open; null otherwise.
const D3D11ShaderCode* D3D11Gfx_ModelShaderCodeGet();

// The model shader objects, made one by one on first use, indexed as the model code table.
struct D3D11ModelShaders {
    ID3D11VertexShader* vertex[kD3D11ModelCodeCount];
    ID3D11PixelShader* pixel[kD3D11ModelCodeCount];
};
D3D11ModelShaders& D3D11ModelShadersGet();

// The model vertex layouts [skinning 0-2][bump 0-1], made on demand.
struct D3D11ModelInputLayouts {
    ID3D11InputLayout* layout[3][2];
};
D3D11ModelInputLayouts& D3D11ModelInputLayoutsGet();
inline constexpr int kD3D11ModelInputElementMax = 12;
// The elements of the model layout [skinning][bump]; their count.
int D3D11Gfx_ModelInputElementsBuild(int bump, int skinning, D3D11_INPUT_ELEMENT_DESC* out);
// Makes the model layout [skinning][bump] once; 0 when it exists, -1 without a device or when it
// cannot be made.
int Graphics_D3D11_InputLayout_Model_Create(int bump, int skinning);
int D3D11Gfx_ModelInputLayoutsRelease();

// 1 when the alpha test compares by its function code, 0 when it passes what is greater.
int D3D11Gfx_AlphaTestVariantGet(int alphaTestOn, int func);

// The entries of the 3D code table for the current draw settings: vertex and pixel shader.
struct D3D11Shader3DChoice {
    int vertex, pixel;
};
D3D11Shader3DChoice D3D11Gfx_Shader3DChoose();
// Chooses, makes on first use and binds the standard 3D shaders; 0 when one cannot be made.
int Graphics_D3D11_Shader_Normal3DDraw_Setup();

// The standard pixel shader `index` of table 0 (untextured, 14) or 1-4 (textured: plain, then
// blend-graph types 0-2; 56 each); null outside the tables.
ID3D11PixelShader* D3D11Gfx_StandardPixelShaderGet(int table, int index);

}  // namespace MxLib

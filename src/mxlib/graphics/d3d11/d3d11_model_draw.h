#pragma once
// Model drawing on Direct3D 11: the device states for one model, each mesh's material, blend,
// textures and shaders, the world and skinning matrices, and the outline pass of toon materials.
#include "mxlib/core/handle.h"
#include "mxlib/model/model_backend.h"
#include "mxlib/model/model_records.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_shader.h"

namespace MxLib {

// The runs of the model code table by what they hold (run 0 serves no drawing here).
inline constexpr int kMV1D3D11PerPixelVertex = 1;        // [shadow 2][kind 3][bump 2][fog 4]
inline constexpr int kMV1D3D11PerPixelToon1Pixel = 2;    // [shadow][p][q][bump][lights 6][alpha 2]
inline constexpr int kMV1D3D11PerPixelToon2Pixel = 3;    // [3 shadow + sphere][lights 6][alpha 2]
inline constexpr int kMV1D3D11PerPixelPixel = 4;         // [shadow][multi 5][bump][lights 6][alpha 2]
inline constexpr int kMV1D3D11SpecialPixel = 5;          // [type 9][alpha 2]
inline constexpr int kMV1D3D11OutlineShadowVertex = 6;   // [kind][bump]
inline constexpr int kMV1D3D11OutlineVertex = 7;         // [kind][bump][fog]
inline constexpr int kMV1D3D11ShadowVertex = 8;          // [kind][bump]
inline constexpr int kMV1D3D11UnlitVertex = 9;           // [kind][bump][fog]
inline constexpr int kMV1D3D11PerVertexVertex = 10;      // [per-pixel vertex 48][light types 20]
inline constexpr int kMV1D3D11ShadowPixel = 11;          // toon 1 at 0, toon 2 at 8, others at 20
inline constexpr int kMV1D3D11UnlitPixel = 12;           // toon 2 at 0, toon 1 at 2, others at 10
inline constexpr int kMV1D3D11PerVertexToon1Pixel = 13;  // as per pixel, light codes 10
inline constexpr int kMV1D3D11PerVertexToon2Pixel = 14;
inline constexpr int kMV1D3D11PerVertexPixel = 15;

// What the choice of a mesh's shaders depends on.
struct MV1_D3D11_SHADER_KEYS {
    int outline;         // the outline pass
    int shadowDraw;      // drawing into a shadow map
    int lighting;        // lighting enabled
    int kind;            // k: 0 rigid (and on the processor), 1 four bones, 2 eight bones
    int alpha;           // a: the alpha test compares by its function
    int shadow;          // s: a shadow map is in use
    int fog;             // f: the fog mode, 0 without fog
    int bump;            // b: the material has normal maps
    int type;            // t: the material type
    int multi;           // m: 0, or the second diffuse texture's blend kind + 1
    int toonP, toonQ;    // toon type 1
    int sphere;          // r: toon type 2
    int lights;          // n: enabled lights
    int lightTypes[3];   // of lights 0-2: 0 off, 1 point, 2 spot, 3 directional
    int perPixelWanted;  // more than three lights reach the back end, or the shader path is set
};
// Entries of the model code table; -1 where the keys lead outside a run.
struct MV1_D3D11_SHADER_CHOICE {
    int vertex, pixel;
    int perPixel;  // the per-pixel pair was chosen
};
MV1_D3D11_SHADER_CHOICE MV1_D3D11_ShaderChoose(const MV1_D3D11_SHADER_KEYS& keys, const D3D11ShaderCode* code);

// The blend-table row a mesh of blend `mode` draws with; -1 when the mode sets no blend.
int MV1_D3D11_BlendRowGet(int mode, int premultipliedAlpha);

int MV1_D3D11_DrawBegin(MODEL_REC* model);
void MV1_D3D11_MeshRender(MODEL_MESH* mesh, int listIndex);
int MV1_D3D11_DrawEnd();
bool MV1_D3D11_MeshMaterialStateSet(MODEL_MESH* mesh);
void MV1_D3D11_MeshTexturesSet(MODEL_MESH* mesh);
void MV1_D3D11_OutlineStateSet(MODEL_MESH* mesh, float width);
int MV1_D3D11_ShaderSetup(MODEL_MESH* mesh, int kind, int outline);
// A frame's matrix into the world rows, the list's bone matrices into the skinning constants.
// In double precision the view is folded in unless `doubleShadow` (a shadow map is in use).
void MV1_D3D11_WorldMatrixSet(const MAT3X4& matrix, int doubleShadow);
void MV1_D3D11_SkinMatricesSet(const MODEL_FRAME* frame, const MODEL_TRIANGLE_LIST* list, int doubleShadow);
// The view of a graph's first texture, null when the graph does not exist.
ID3D11ShaderResourceView* MV1_D3D11_GraphTextureGet(HANDLE_ID graph);
ID3D11ShaderResourceView* MV1_D3D11_MeshTextureGet(const MODEL_TEXTURE* texture);
// The white (black 0) or black placeholder's view, the placeholders made first when missing.
ID3D11ShaderResourceView* MV1_D3D11_TexNoneTextureGet(int black);

// The model back end's table of bodies.
const MODEL_BACKEND& MV1_D3D11_BackEndGet();

}  // namespace MxLib

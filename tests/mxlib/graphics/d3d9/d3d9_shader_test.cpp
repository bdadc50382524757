/*
 * Checks the D3D9 back end's shader code and shader objects. Two tests need no device: one
 * re-assembles every .asm source under the source tree's shader folder with the system assembler
 * and compares the result with the token stream kept beside it, and the other checks that the
 * embedded table opened through the archive functions holds those same files at their entries. The
 * fixture tests open a 64 x 48 native device and start the layer first. They then check that the
 * standard shaders and declarations are made at start-up and dropped when creation fails, that the
 * alpha-check variants draw what the alpha test lets through, and that model draws pick the
 * entries their indices select.
 */
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/source_folder.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_model_shader.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
// After the back end's: the compiler interface.
#include <d3dcompiler.h>

namespace d3d9_shader_test {

using namespace MxLib;
using TestSupport::D3D9Calls;

// Reads a whole file as bytes; a file that cannot be opened gives an empty vector, so the
// comparison that uses it fails instead of stopping the run.
std::vector<uint8_t> FileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both the .asm sources and the kept .vso and .pso streams live in this one folder, under the
// source tree that TestSupport::SourceFolder names.
std::filesystem::path ShaderFolder() {
    return std::filesystem::path(TestSupport::SourceFolder()) / "tools" / "d3d9_shaders";
}

// Every source, assembled again by the system's assembler, gives the token stream kept beside it.
TEST(D3D9ShaderCodeTest, TheSourcesAssembleToTheKeptTokenStreams) {
    // The assembler is loaded from the system DLL at run time, and D3DAssemble is looked up by
    // name; the cast through void* turns the FARPROC into the typed pointer.
    HMODULE compiler = LoadLibraryW(L"d3dcompiler_47.dll");
    ASSERT_NE(compiler, nullptr);
    using Assemble = HRESULT(WINAPI*)(const void*, SIZE_T, const char*, const D3D_SHADER_MACRO*, ID3DInclude*, UINT,
                                      ID3DBlob**, ID3DBlob**);
    const auto assemble = reinterpret_cast<Assemble>(reinterpret_cast<void*>(GetProcAddress(compiler, "D3DAssemble")));
    ASSERT_NE(assemble, nullptr);
    // Counts only .asm files and compares the total with kD3D9BaseCodeCount at the end, so an
    // added or missing source also fails the test.
    int sources = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ShaderFolder())) {
        if (entry.path().extension() != ".asm") continue;
        ++sources;
        const std::vector<uint8_t> text = FileBytes(entry.path());
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        const std::string name = entry.path().filename().string();
        // On failure the assembler's error text, if it gave any, is printed after the file name.
        ASSERT_EQ(assemble(text.data(), text.size(), name.c_str(), nullptr, nullptr, 0, &code, &errors), S_OK)
            << name << ": " << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
        const std::vector<uint8_t> assembled(bytes, bytes + code->GetBufferSize());
        std::filesystem::path kept = entry.path();
        // The kept file's extension follows the source's first two characters: a source that
        // starts "vs_2_0" maps to .vso and any other to .pso; the size test keeps a very short
        // file from being indexed past its end.
        kept.replace_extension(text.size() > 3 && text[0] == 'v' && text[1] == 's' ? ".vso" : ".pso");
        EXPECT_EQ(assembled, FileBytes(kept)) << name;
        code->Release();
        if (errors) errors->Release();
    }
    FreeLibrary(compiler);
    EXPECT_EQ(sources, kD3D9BaseCodeCount);
}

// The embedded table holds each kept token stream at its entry, and nothing else.
TEST(D3D9ShaderCodeTest, TheEmbeddedTableHoldsTheTokenStreams) {
    // Opening an archive that is already open still reports 1; the close at the end must report 1
    // and leave the base code pointer null.
    ASSERT_EQ(D3D9Gfx_ShaderArchiveOpen(), 1);
    EXPECT_EQ(D3D9Gfx_ShaderArchiveOpen(), 1);
    const D3D9ShaderCode* code = D3D9Gfx_BaseShaderCodeGet();
    ASSERT_NE(code, nullptr);
    // Counts entries with a non-zero size: 7 x 2 untextured plus 4 x 7 x 2 x 2 x 2 textured makes
    // 238, and that total must equal kD3D9Vertex2DCodeIndex.
    int present = 0;
    for (int kind = 0; kind < 7; ++kind) {
        for (int variant = 0; variant < 2; ++variant) {
            // The file name is built from the loop digits, so kind 3 with variant 1 is compared
            // with ps_nonetex_type3_ach1.pso.
            const D3D9ShaderCode& c = code[D3D9Gfx_UntexturedCodeIndex(kind, variant)];
            const auto kept = FileBytes(ShaderFolder() / ("ps_nonetex_type" + std::to_string(kind) + "_ach" +
                                                          std::to_string(variant) + ".pso"));
            EXPECT_EQ(
                std::vector<uint8_t>(static_cast<const uint8_t*>(c.code), static_cast<const uint8_t*>(c.code) + c.size),
                kept);
            present += c.size ? 1 : 0;
        }
    }
    for (int blend = 0; blend < 4; ++blend)
        for (int kind = 0; kind < 7; ++kind)
            for (int colour = 0; colour < 2; ++colour)
                for (int alpha = 0; alpha < 2; ++alpha) {
                    for (int variant = 0; variant < 2; ++variant) {
                        // Each of the five digits goes into both the table index and the file
                        // name, in the same order, so a mismatch between index layout and naming
                        // shows as a wrong file.
                        const D3D9ShaderCode& c = code[D3D9Gfx_TexturedCodeIndex(blend, kind, colour, alpha, variant)];
                        const std::string name = "ps_blend" + std::to_string(blend) + "_type" + std::to_string(kind) +
                                                 "_igcolor" + std::to_string(colour) + "_igtalpha" +
                                                 std::to_string(alpha) + "_ach" + std::to_string(variant) + ".pso";
                        EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(c.code),
                                                       static_cast<const uint8_t*>(c.code) + c.size),
                                  FileBytes(ShaderFolder() / name))
                            << name;
                        present += c.size ? 1 : 0;
                    }
                }
    // The 2D vertex shader sits at its own index right after the pixel entries counted above.
    const D3D9ShaderCode& vertex = code[kD3D9Vertex2DCodeIndex];
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(vertex.code),
                                   static_cast<const uint8_t*>(vertex.code) + vertex.size),
              FileBytes(ShaderFolder() / "Base2DVertexShader.vso"));
    EXPECT_EQ(present, kD3D9Vertex2DCodeIndex);
    // The mask shaders follow the vertex shader, each as its file.
    const char* masks[9] = {"ps_mask_blend.pso",
                            "ps_mask_blend_use_grhandle_cha.pso",
                            "ps_mask_blend_use_grhandle_cha_reverse.pso",
                            "ps_mask_blend_use_grhandle_chr.pso",
                            "ps_mask_blend_use_grhandle_chr_reverse.pso",
                            "ps_mask_blend_use_grhandle_chg.pso",
                            "ps_mask_blend_use_grhandle_chg_reverse.pso",
                            "ps_mask_blend_use_grhandle_chb.pso",
                            "ps_mask_blend_use_grhandle_chb_reverse.pso"};
    for (int i = 0; i < 9; ++i) {
        // Mask entries are consecutive from kD3D9MaskBlendCodeIndex, in the order of the names
        // listed.
        const D3D9ShaderCode& mask = code[kD3D9MaskBlendCodeIndex + i];
        EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(mask.code),
                                       static_cast<const uint8_t*>(mask.code) + mask.size),
                  FileBytes(ShaderFolder() / masks[i]))
            << masks[i];
    }
    // Closing releases the table, so the base code getter must return null afterwards.
    EXPECT_EQ(D3D9Gfx_ShaderArchiveClose(), 1);
    EXPECT_EQ(D3D9Gfx_BaseShaderCodeGet(), nullptr);
}

// Open may skip the test or fail fatally when no device is available; Start runs only after a
// successful Open.
class D3D9ShaderTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
    }
};

TEST_F(D3D9ShaderTest, TheStandardShadersAndDeclarationsAreMadeAtStartUp) {
    EXPECT_EQ(GraphicsStateGet().shadersUsable, 1);
    const D3D9StandardShaders& s = D3D9StandardShadersGet();
    // Samples the first, last and some middle entries of the shader arrays rather than every one.
    EXPECT_NE(s.untextured[3][0], nullptr);
    EXPECT_NE(s.untextured[3][1], nullptr);
    EXPECT_NE(s.textured[0][6][1][1][0], nullptr);
    EXPECT_NE(s.textured[1][0][0][0][0], nullptr);
    EXPECT_NE(s.textured[3][6][1][1][1], nullptr);
    EXPECT_NE(s.vertex2D, nullptr);
    for (int i = 0; i < kD3D9DeclarationCount; ++i) EXPECT_NE(s.declarations[i], nullptr) << i;
    EXPECT_NE(folder_.ReadLog().find("プログラマブルシェーダーを使用します"), std::string::npos);
    // A device refusing a shader turns them all off; the stages serve.
    D3D9Calls().failures["CreatePixelShader"] = 1;
    // BaseShadersCreate returns 1 even when it turns shaders off; the outcome shows only in
    // shadersUsable, the cleared arrays and the log line.
    EXPECT_EQ(D3D9Gfx_BaseShadersCreate(), 1);
    EXPECT_EQ(GraphicsStateGet().shadersUsable, 0);
    EXPECT_EQ(s.untextured[0][0], nullptr);
    EXPECT_NE(folder_.ReadLog().find("プログラマブルシェーダーを使用しません"), std::string::npos);
    // So does one refusing the 2D vertex shader, with its own line.
    D3D9Calls().failures["CreateVertexShader"] = 1;
    EXPECT_EQ(D3D9Gfx_BaseShadersCreate(), 1);
    EXPECT_EQ(GraphicsStateGet().shadersUsable, 0);
    EXPECT_EQ(s.vertex2D, nullptr);
    EXPECT_NE(folder_.ReadLog().find("２Ｄ描画用基本頂点シェーダーオブジェクトの作成に失敗しました"),
              std::string::npos);
    // With no failure requested, a fresh call makes everything again and turns shaders back on.
    EXPECT_EQ(D3D9Gfx_BaseShadersCreate(), 1);
    EXPECT_EQ(GraphicsStateGet().shadersUsable, 1);
}

// The user declarations and the model declarations are one run: user n is entry 10 + n, and the
// device holds what each entry lists.
TEST_F(D3D9ShaderTest, DeclarationsFormOneRunWithTheModelDeclarations) {
    struct Case {
        int index;
        std::vector<std::pair<int, int>> offsetUsage;  // per element: offset, usage
    };
    const Case cases[] = {
        {3,
         {{0, D3DDECLUSAGE_POSITION},
          {16, D3DDECLUSAGE_COLOR},
          {20, D3DDECLUSAGE_COLOR},
          {24, D3DDECLUSAGE_TEXCOORD},
          {32, D3DDECLUSAGE_TEXCOORD}}},
        {10,
         {{0, D3DDECLUSAGE_POSITION},
          {12, D3DDECLUSAGE_NORMAL},
          {24, D3DDECLUSAGE_COLOR},
          {28, D3DDECLUSAGE_COLOR},
          {32, D3DDECLUSAGE_TEXCOORD},
          {40, D3DDECLUSAGE_TEXCOORD}}},
        // User 2: the first model declaration (no tangents, rigid, no extra sets).
        {12,
         {{0, D3DDECLUSAGE_POSITION}, {12, D3DDECLUSAGE_NORMAL}, {24, D3DDECLUSAGE_COLOR}, {28, D3DDECLUSAGE_COLOR}}},
        // Tangents, eight bones, two extra sets at the base size 96.
        {12 + 27 + 18 + 2,
         {{0, D3DDECLUSAGE_POSITION},
          {12, D3DDECLUSAGE_BLENDINDICES},
          {16, D3DDECLUSAGE_BLENDINDICES},
          {20, D3DDECLUSAGE_BLENDWEIGHT},
          {36, D3DDECLUSAGE_BLENDWEIGHT},
          {52, D3DDECLUSAGE_TANGENT},
          {64, D3DDECLUSAGE_BINORMAL},
          {76, D3DDECLUSAGE_NORMAL},
          {88, D3DDECLUSAGE_COLOR},
          {92, D3DDECLUSAGE_COLOR},
          {96, D3DDECLUSAGE_TEXCOORD},
          {112, D3DDECLUSAGE_TEXCOORD}}},
    };
    for (const Case& c : cases) {
        // Entries 10 and above are the user-visible run; for example user 2 is entry 12, the first
        // model declaration.
        IDirect3DVertexDeclaration9* d = D3D9StandardShadersGet().declarations[c.index];
        ASSERT_NE(d, nullptr);
        // GetDeclaration also writes the closing D3DDECL_END element, so the buffer holds one more
        // than the maximum and the expected count adds 1.
        D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
        UINT count = MAXD3DDECLLENGTH + 1;
        ASSERT_EQ(d->GetDeclaration(elements, &count), S_OK);
        ASSERT_EQ(count, c.offsetUsage.size() + 1) << c.index;
        for (size_t i = 0; i < c.offsetUsage.size(); ++i) {
            EXPECT_EQ(elements[i].Offset, c.offsetUsage[i].first) << c.index << " element " << i;
            EXPECT_EQ(elements[i].Usage, c.offsetUsage[i].second) << c.index << " element " << i;
        }
    }
}

// Variant 1 of every standard shader discards the pixels whose alpha comes out 0 itself: with the
// device's alpha test off it draws what variant 0 draws under the test at reference 0. Four
// quads: diffuse alpha 0, 255, 128, 255 over texels of alpha 255, 0, 255, 128, blending off.
TEST_F(D3D9ShaderTest, AlphaCheckVariantsDrawWhatTheAlphaTestLetsThrough) {
    // The front end's state set-up after the start gives the shaders their constant registers.
    ASSERT_EQ(D3D9Gfx_DeviceStateInit(), 0);
    // A default-pool texture made with usage 0 cannot be locked, so the texels are written to a
    // system-memory texture and copied across with UpdateTexture.
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    IDirect3DTexture9* memory = nullptr;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &memory, nullptr), S_OK);
    ASSERT_EQ(device->CreateTexture(4, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(memory->LockRect(0, &locked, nullptr, 0), S_OK);
    const uint32_t texels[4] = {0xFF30C060u, 0x00C03090u, 0xFF6090F0u, 0x80F0F030u};
    std::memcpy(locked.pBits, texels, sizeof(texels));
    memory->UnlockRect(0);
    ASSERT_EQ(device->UpdateTexture(memory, texture), S_OK);
    memory->Release();
    // A clear colour unlike any quad's output, so pixels that were discarded can be told from
    // drawn ones.
    constexpr uint32_t kClear = 0xFF123456u;
    const uint32_t diffuse[4] = {0x00FFFFFFu, 0xFF8080FFu, 0x80FF8040u, 0xFFFFFFFFu};
    // The 8 x 2 pixels at (0, 0) after the four quads, each 2 x 2, drawn with `shader`.
    const auto draw = [&](IDirect3DPixelShader9* shader, bool alphaTest) {
        struct Vertex {
            float x, y, z, rhw;
            uint32_t colour;
            float u, v;
        };
        // The layer's scene is ended before this direct BeginScene, because Direct3D 9 does not
        // allow nested scenes.
        D3D9Gfx_SceneEnd();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1, 0);
        // Pre-transformed XYZRHW vertices on the fixed-function vertex path leave the pixel shader
        // as the only thing that differs between the two draws.
        device->SetVertexShader(nullptr);
        device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        device->SetPixelShader(shader);
        device->SetTexture(0, texture);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        // Under the test, a pixel passes only if its alpha is greater than 0; variant 1 must give
        // the same picture with the test off.
        device->SetRenderState(D3DRS_ALPHATESTENABLE, alphaTest);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        device->SetRenderState(D3DRS_ALPHAREF, 0);
        device->BeginScene();
        for (int q = 0; q < 4; ++q) {
            Vertex quad[4];
            // Quad q spans pixels 2q to 2q+2 across and 0 to 2 down, shifted by half a pixel so
            // pixel centres meet texel centres; u samples the centre of texel q, for example q = 1
            // gives u = 0.375 and x from 1.5 to 3.5.
            for (int i = 0; i < 4; ++i)
                quad[i] = {float(q * 2 + i % 2 * 2) - 0.5f,
                           float(i / 2 * 2) - 0.5f,
                           0,
                           1,
                           diffuse[q],
                           (float(q) + 0.5f) / 4,
                           0.5f};
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
        }
        device->EndScene();
        device->SetPixelShader(nullptr);
        device->SetTexture(0, nullptr);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        std::vector<uint32_t> out;
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* read = nullptr;
        device->GetRenderTarget(0, &target);
        D3DSURFACE_DESC desc;
        target->GetDesc(&desc);
        // Reads the render target back through a system-memory surface; if any step fails, the
        // result stays empty and the size check below catches it.
        if (device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &read,
                                                nullptr) == S_OK &&
            device->GetRenderTargetData(target, read) == S_OK &&
            read->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
            // The top byte is forced to 0xFF so the comparison ignores whatever the target stores
            // there.
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 8; ++x)
                    out.push_back(reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                                    y * locked.Pitch)[x] |
                                  0xFF000000u);
            read->UnlockRect();
        }
        if (read) read->Release();
        target->Release();
        return out;
    };
    const D3D9StandardShaders& s = D3D9StandardShadersGet();
    int checked = 0;
    for (int kind = 0; kind < 7; ++kind) {
        // Each kind gives one untextured pair and four textured pairs of blend 0, so 7 kinds make
        // the 35 pairs counted at the end.
        std::vector<std::pair<IDirect3DPixelShader9*, IDirect3DPixelShader9*>> pairs = {
            {s.untextured[kind][0], s.untextured[kind][1]}};
        for (int colour = 0; colour < 2; ++colour)
            for (int alpha = 0; alpha < 2; ++alpha)
                pairs.push_back({s.textured[0][kind][colour][alpha][0], s.textured[0][kind][colour][alpha][1]});
        for (size_t i = 0; i < pairs.size(); ++i) {
            ASSERT_NE(pairs[i].first, nullptr);
            ASSERT_NE(pairs[i].second, nullptr);
            const std::vector<uint32_t> tested = draw(pairs[i].first, true), checking = draw(pairs[i].second, false);
            ASSERT_EQ(tested.size(), 16u);
            EXPECT_EQ(checking, tested) << "kind " << kind << ", shader " << i;
            // Pixel 0 lies in quad 0, whose diffuse alpha is 0, so it must stay the clear colour;
            // pixel 6 lies in quad 3, with full diffuse alpha over a texel of alpha 128, so it
            // must be drawn.
            EXPECT_EQ(checking[0], kClear) << "kind " << kind << ", shader " << i << ": alpha 0 discarded";
            EXPECT_NE(checking[6], kClear) << "kind " << kind << ", shader " << i << ": opaque drawn";
            ++checked;
        }
    }
    EXPECT_EQ(checked, 35);
    texture->Release();
}

// A model draw's four selection indices (with their material digits) pick entries of the model
// arrays, made from the code installed for them; the pixel-lighting pair takes over with more
// than three lights where the device and the code allow it; without code nothing is set.
TEST_F(D3D9ShaderTest, ModelShadersComeFromTheEntriesTheirDigitsPick) {
    // The smallest valid programs: one vertex code serves every vertex array and one pixel code
    // every pixel array, because only which object is bound is checked.
    const std::vector<uint8_t> vertex = TestSupport::D3D9Assembled("vs_2_0\ndcl_position v0\nmov oPos, v0\n");
    const std::vector<uint8_t> pixel = TestSupport::D3D9Assembled("ps_2_0\nmov oC0, c0\n");
    ASSERT_FALSE(vertex.empty());
    ASSERT_FALSE(pixel.empty());
    const D3D9GfxState& g = D3D9GfxStateGet();
    // With shader model 3.0 support the vertex-lighting entries move to variant 1: the vertex
    // entry then becomes 1920 + 2 = 1922 and the pixel entry 800 + 2 = 802.
    const int vertexVariant = g.vertexShader30 ? 1 : 0, pixelVariant = g.pixelShader30 ? 1 : 0;
    const bool model3 = g.vertexShader30 && g.pixelShader30;
    struct Pick {
        int array, entry;
    };
    struct Case {
        const char* name;
        int a, b, c, d, moreLights;
        std::vector<Pick> code;
        int result;
        Pick vs, ps;  // array -1: not set by this call
    };
    // a = 2 and c = 2: one point light, everything else 0. The vertex-lighting arrays are
    // [variant][shadow][skinning][normal][fog][lights 20][specular] and [variant][shadow][blend 5]
    // [specular map][normal][lights 10][specular].
    const Pick litVS{kD3D9VertexLightingVS, vertexVariant * 1920 + 2},
        litPS{kD3D9VertexLightingPS, pixelVariant * 800 + 2};
    // Pixel lighting: b = 5 (fog 1, normal map 1), d = 2 (six-light number 1).
    const Pick plVS{kD3D9PixelLightingVS, 5}, plPS{kD3D9PixelLightingPS, 2};
    // Each case installs only the code it lists, so the expected result shows what the selection
    // does when an entry it wants has no code.
    const std::vector<Case> cases = {
        {"lit pair", 2, -1, 2, -1, 0, {litVS, litPS}, 1, litVS, litPS},
        {"no pixel shader asked", 2, -1, -1, -1, 0, {litVS}, 1, litVS, {-1, 0}},
        {"no pixel code", 2, -1, 2, -1, 0, {litVS}, 0, {-1, 0}, {-1, 0}},
        // Group 1 with three bones of skinning (digit 2) and a toon material of type 2 (sphere map 2,
        // diffuse gradation 1): [toon type 2][sphere 3][diffuse gradation 2] = 11.
        {"shadow drawing",
         3840 + 320 * 2,
         -1,
         76800 + 1920 + 960 + 320 * 2 + 160,
         -1,
         0,
         {{kD3D9ShadowDrawVS, 2}, {kD3D9ToonShadowDrawPS, 11}},
         1,
         {kD3D9ShadowDrawVS, 2},
         {kD3D9ToonShadowDrawPS, 11}},
        {"special material",
         2,
         -1,
         230400 * 5,
         -1,
         0,
         {litVS, {kD3D9SpecialMaterialPS, 5}},
         1,
         litVS,
         {kD3D9SpecialMaterialPS, 5}},
        {"three lights keep vertex lighting", 2, 5, 2, 2, 0, {litVS, litPS, plVS, plPS}, 1, litVS, litPS},
        {"more lights take pixel lighting",
         2,
         5,
         2,
         2,
         1,
         {litVS, litPS, plVS, plPS},
         1,
         model3 ? plVS : litVS,
         model3 ? plPS : litPS},
        {"pixel lighting stands in",
         2,
         5,
         2,
         2,
         0,
         {plVS, plPS},
         model3 ? 1 : 0,
         model3 ? plVS : Pick{-1, 0},
         model3 ? plPS : Pick{-1, 0}},
    };
    IDirect3DDevice9* device = D3D9ApiGlobalsGet().device;
    D3D9StandardShaders& s = D3D9StandardShadersGet();
    const int savedLights = s.moreThanThreeLights;
    for (const Case& c : cases) {
        // Arrays numbered up to kD3D9PixelLightingVS take the vertex code and the rest take the
        // pixel code.
        for (const Pick& p : c.code)
            ASSERT_EQ(D3D9Gfx_ModelShaderCodeSet(p.array, p.entry,
                                                 p.array <= kD3D9PixelLightingVS ? vertex.data() : pixel.data(), 4),
                      0);
        s.moreThanThreeLights = c.moreLights;
        // Resetting both shader slots before and after the setup means the device's shaders
        // afterwards come only from this call.
        D3D9Gfx_StateVertexShaderReset(0);
        D3D9Gfx_StatePixelShaderReset(0);
        EXPECT_EQ(D3D9Gfx_ModelShaderSetup(c.a, c.b, c.c, c.d), c.result) << c.name;
        IDirect3DVertexShader9* vs = nullptr;
        IDirect3DPixelShader9* ps = nullptr;
        // GetVertexShader and GetPixelShader add a reference, which the Release calls below give
        // back.
        device->GetVertexShader(&vs);
        device->GetPixelShader(&ps);
        // A pick of array -1 expects no shader bound; any other pick expects the object that entry
        // was made into.
        EXPECT_EQ(static_cast<void*>(vs),
                  c.vs.array < 0 ? nullptr : D3D9Gfx_ModelShaderObjectGet(c.vs.array, c.vs.entry))
            << c.name;
        EXPECT_EQ(static_cast<void*>(ps),
                  c.ps.array < 0 ? nullptr : D3D9Gfx_ModelShaderObjectGet(c.ps.array, c.ps.entry))
            << c.name;
        if (c.vs.array >= 0) {
            EXPECT_NE(vs, nullptr) << c.name;
        }
        if (vs) vs->Release();
        if (ps) ps->Release();
        D3D9Gfx_StateVertexShaderReset(0);
        D3D9Gfx_StatePixelShaderReset(0);
        // Removing each case's code keeps it from serving a later case that does not list it.
        for (const Pick& p : c.code) ASSERT_EQ(D3D9Gfx_ModelShaderCodeSet(p.array, p.entry, nullptr, 0), 0);
    }
    s.moreThanThreeLights = savedLights;
    // Entries outside an array take nothing; without programmable shaders nothing is chosen.
    EXPECT_EQ(D3D9Gfx_ModelShaderCodeSet(kD3D9PixelLightingPS, 6720, pixel.data(), 4), -1);
    EXPECT_EQ(D3D9Gfx_ModelShaderCodeSet(kD3D9ModelShaderArrayCount, 0, pixel.data(), 4), -1);
    // With programmable shaders marked unusable, setup chooses nothing and returns 0 even for
    // indices that were accepted above.
    GraphicsStateGet().shadersUsable = 0;
    EXPECT_EQ(D3D9Gfx_ModelShaderSetup(2, -1, -1, -1), 0);
}

}  // namespace d3d9_shader_test
#endif

#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mxlib/graphics/draw_settings.h"

#include "mxlib/graphics/d3d11/d3d11_fixture.h"
// After the fixture: <windows.h> defines some of the layer's names as macros.
#include "mxlib/graphics/d3d11/d3d11_api.h"
#include "mxlib/graphics/d3d11/d3d11_batch.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"

namespace d3d11_model_shader_test {

using namespace MxLib;

class D3D11ModelShaderTest : public TestSupport::D3D11NativeTest {
protected:
    void SetUp() override {
        Open(32, 32);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        savedPrep_ = D3D11DrawPrepStateGet();
        savedLighting_ = D3D11LightingStateGet();
        savedSettings_ = DrawSettingsGet();
    }
    // The start-up writes these; the next test starts from what it found.
    void TearDown() override {
        if (installed_) {
            D3D11DrawPrepStateGet() = savedPrep_;
            D3D11LightingStateGet() = savedLighting_;
            DrawSettingsGet() = savedSettings_;
        }
        D3D11NativeTest::TearDown();
    }
    D3D11DrawPrepState savedPrep_{};
    D3D11LightingState savedLighting_{};
    DRAW_SETTINGS savedSettings_{};
};

// The model code opens once and is carved into its sixteen runs. The per-pixel vertex and pixel
// runs, the special materials' pixel shaders (types 3-8), the shadow-map vertex runs (outline and
// mesh), the outline vertex run, the unlit vertex run, the shadow-map pixel run, the unlit pixel
// run, the per-vertex lit vertex run and the per-vertex lit pixel run of materials other than toon
// hold code the device accepts; every other entry is empty.
TEST_F(D3D11ModelShaderTest, ModelCodeIsCarvedIntoItsSixteenRuns) {
    EXPECT_EQ(D3D11Gfx_ModelShaderCodeGet(), nullptr) << "not open before its first use";
    ASSERT_EQ(D3D11Gfx_ModelShaderCodeOpen(), 1);
    const D3D11ShaderCode* entries = D3D11Gfx_ModelShaderCodeGet();
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(D3D11Gfx_ModelShaderCodeOpen(), 1);
    EXPECT_EQ(D3D11Gfx_ModelShaderCodeGet(), entries) << "a second opening expands nothing again";
    // Sizes and first entries of the runs, worked out by hand.
    const struct {
        int size, first;
    } runs[kD3D11ModelCodeRunCount] = {{2, 0},     {48, 2},     {192, 50},   {72, 242},  {240, 314}, {18, 554},
                                       {6, 572},   {24, 578},   {6, 602},    {24, 608},  {960, 632}, {24, 1592},
                                       {20, 1616}, {320, 1636}, {120, 1956}, {400, 2076}};
    for (int run = 0; run < kD3D11ModelCodeRunCount; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(kD3D11ModelCodeRuns[run], runs[run].size);
        EXPECT_EQ(D3D11Gfx_ModelCodeRunFirst(run), runs[run].first);
    }
    EXPECT_EQ(D3D11Gfx_ModelCodeRunFirst(kD3D11ModelCodeRunCount), 2476);
    const struct {
        int first, count;
        bool vertex;
    } filled[] = {{2, 48, true},     {50, 192, false},  {242, 72, false},   {314, 240, false},  {560, 12, false},
                  {572, 6, true},    {578, 24, true},   {602, 6, true},     {608, 24, true},    {632, 960, true},
                  {1592, 24, false}, {1616, 20, false}, {1636, 320, false}, {1956, 120, false}, {2076, 400, false}};
    int empty = 0;
    for (int i = 0; i < kD3D11ModelCodeCount; ++i) empty += entries[i].code == nullptr && entries[i].size == 0;
    EXPECT_EQ(empty, kD3D11ModelCodeCount - 2468);
    for (const auto& run : filled)
        for (int i = run.first; i < run.first + run.count; ++i) {
            SCOPED_TRACE(i);
            ASSERT_NE(entries[i].code, nullptr);
            if (run.vertex) {
                ID3D11VertexShader* shader = nullptr;
                ASSERT_EQ(D3D11Api_CreateVertexShader(entries[i].code, SIZE_T(entries[i].size), nullptr, &shader),
                          S_OK);
                D3D11Api_VertexShaderRelease(shader);
            } else {
                ID3D11PixelShader* shader = nullptr;
                ASSERT_EQ(D3D11Api_CreatePixelShader(entries[i].code, SIZE_T(entries[i].size), nullptr, &shader), S_OK);
                D3D11Api_PixelShaderRelease(shader);
            }
        }
}

// Each of the six model layouts is made once, with its elements, and all go back on release.
TEST_F(D3D11ModelShaderTest, ModelLayoutsAreMadeOnceAndReleased) {
    const int& live = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveInputLayout];
    const int start = live;
    struct Case {
        int bump, skinning, count;
        const char* lastName;
        UINT lastIndex, lastOffset;
        DXGI_FORMAT lastFormat;
    } cases[] = {
        {0, 0, 6, "TEXCOORD", 1, 48, DXGI_FORMAT_R32G32B32A32_FLOAT},
        {1, 0, 8, "BINORMAL", 0, 76, DXGI_FORMAT_R32G32B32_FLOAT},
        {0, 1, 8, "BLENDWEIGHT", 0, 68, DXGI_FORMAT_R32G32B32A32_FLOAT},
        {1, 1, 10, "BLENDWEIGHT", 0, 92, DXGI_FORMAT_R32G32B32A32_FLOAT},
        {0, 2, 10, "BLENDWEIGHT", 1, 88, DXGI_FORMAT_R32G32B32A32_FLOAT},
        {1, 2, 12, "BLENDWEIGHT", 1, 112, DXGI_FORMAT_R32G32B32A32_FLOAT},
    };
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("bump " + std::to_string(c.bump) + ", skinning " + std::to_string(c.skinning));
        D3D11_INPUT_ELEMENT_DESC elements[kD3D11ModelInputElementMax] = {};
        ASSERT_EQ(D3D11Gfx_ModelInputElementsBuild(c.bump, c.skinning, elements), c.count);
        const D3D11_INPUT_ELEMENT_DESC& last = elements[c.count - 1];
        EXPECT_STREQ(last.SemanticName, c.lastName);
        EXPECT_EQ(last.SemanticIndex, c.lastIndex);
        EXPECT_EQ(last.AlignedByteOffset, c.lastOffset);
        EXPECT_EQ(last.Format, c.lastFormat);
        if (c.skinning) {
            EXPECT_STREQ(elements[c.bump ? 8 : 6].SemanticName, "BLENDINDICES");
            EXPECT_EQ(elements[c.bump ? 8 : 6].Format, DXGI_FORMAT_R8G8B8A8_UINT);
        }

        ASSERT_EQ(Graphics_D3D11_InputLayout_Model_Create(c.bump, c.skinning), 0) << folder_.ReadLog();
        ID3D11InputLayout* layout = D3D11ModelInputLayoutsGet().layout[c.skinning][c.bump];
        ASSERT_NE(layout, nullptr);
        ++made;
        EXPECT_EQ(live, start + made);
        EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(c.bump, c.skinning), 0);
        EXPECT_EQ(D3D11ModelInputLayoutsGet().layout[c.skinning][c.bump], layout) << "made only once";
        EXPECT_EQ(live, start + made);
    }
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(2, 0), -1);
    EXPECT_EQ(Graphics_D3D11_InputLayout_Model_Create(0, 3), -1);
    ASSERT_EQ(D3D11Gfx_ModelInputLayoutsRelease(), 0);
    EXPECT_EQ(live, start);
    for (const auto& row : D3D11ModelInputLayoutsGet().layout)
        for (ID3D11InputLayout* layout : row) EXPECT_EQ(layout, nullptr);
}

// Model shader objects go with the others when the back end releases its shaders; the state
// cache keeps no shader, and no input layout, bound.
TEST_F(D3D11ModelShaderTest, ModelShaderObjectsAreReleasedWithTheOthers) {
    const D3D11ShaderCode& code = D3D11Gfx_BaseShaderCodeGet()[kD3D11BaseTransferVertex];
    ASSERT_NE(code.code, nullptr);
    const int& live = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveVertexShader];
    ASSERT_NE(D3D11BaseInputLayoutsGet().standard[0], nullptr);
    ASSERT_NE(D3D11BaseShadersGet().vertex[0], nullptr);
    ASSERT_EQ(D3D11Gfx_StateInputLayoutSet(D3D11BaseInputLayoutsGet().standard[0]), 0);
    ASSERT_EQ(D3D11Gfx_StateVertexShaderSet(D3D11BaseShadersGet().vertex[0], 1), 0);
    ASSERT_EQ(D3D11Gfx_ShadersRelease(), 0);
    const D3D11DeviceState& s = D3D11DeviceStateGet();
    EXPECT_EQ(s.vertexShader, nullptr);
    EXPECT_EQ(s.vertexShaderStandard, 0);
    EXPECT_EQ(s.inputLayout, nullptr);
    EXPECT_EQ(s.pixelShader, nullptr);
    const int start = live;
    D3D11ModelShaders& model = D3D11ModelShadersGet();
    ID3D11VertexShader*& slot = model.vertex[kD3D11ModelCodeCount - 1];
    ASSERT_EQ(D3D11Api_CreateVertexShader(code.code, SIZE_T(code.size), nullptr, &slot), S_OK);
    ASSERT_EQ(live, start + 1);
    ASSERT_EQ(D3D11Gfx_ShadersRelease(), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(live, start);
}

}  // namespace d3d11_model_shader_test
#endif

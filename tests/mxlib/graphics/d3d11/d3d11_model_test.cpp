#ifdef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/model/model.h"
#include "mxlib/model/model_records.h"

#include "mxlib/graphics/d3d11/d3d11_fixture.h"
// After the fixture: <windows.h> defines some of the layer's names as macros.
#include "mxlib/graphics/d3d11/d3d11_api.h"
#include "mxlib/graphics/d3d11/d3d11_constants.h"
#include "mxlib/graphics/d3d11/d3d11_light.h"
#include "mxlib/graphics/d3d11/d3d11_model_buffer.h"
#include "mxlib/graphics/d3d11/d3d11_model_builder.h"
#include "mxlib/graphics/d3d11/d3d11_model_draw.h"
#include "mxlib/graphics/d3d11/d3d11_prepare.h"
#include "mxlib/graphics/d3d11/d3d11_shader.h"
#include "mxlib/graphics/d3d11/d3d11_state.h"
#include "mxlib/graphics/model_missing_data_cases.h"

namespace d3d11_model_test {

using namespace MxLib;
using namespace d3d11_model_builder;

// ---- expected vertex bytes, packed by hand from the layout table ----------------------------

struct Bytes {
    std::vector<uint8_t> data;
    void F(float v) {
        uint8_t b[4];
        std::memcpy(b, &v, 4);
        data.insert(data.end(), b, b + 4);
    }
    void B(uint8_t v) { data.push_back(v); }
};

std::vector<std::string> g_calls;
void CallNote(const char* method) {
    g_calls.emplace_back(method);
}
int CallCount(const char* method) {
    int n = 0;
    for (const std::string& c : g_calls) n += c == method;
    return n;
}

class D3D11ModelTest : public TestSupport::D3D11NativeTest {
protected:
    void SetUp() override {
        Open(32, 32);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        savedPrep_ = D3D11DrawPrepStateGet();
        savedLighting_ = D3D11LightingStateGet();
        savedSettings_ = DrawSettingsGet();
        savedTransform_ = std::make_unique<TRANSFORM_STATE>(TransformStateGet());
        for (int type : {kHandleTypeModelBase, kHandleTypeModel}) {
            if (g_HandleManageArray[type].initialised) continue;
            const uint32_t size = type == kHandleTypeModel ? sizeof(MODEL_REC) : sizeof(MODEL_BASE_REC);
            ASSERT_EQ(HandleManageInit(type, size, 64, nullptr, nullptr, nullptr,
                                       type == kHandleTypeModel ? "Model" : "ModelBase"),
                      0);
            ownTypes_.push_back(type);
        }
        liveBuffers_ = D3D11ApiGlobalsGet().liveCounts[kD3D11LiveBuffer];
        // No placeholder or toon graphs: slots 0 (not -1) are never made here.
        savedModule_ = MV1_ModuleStateGet();
        MV1_MODULE_STATE& module = MV1_ModuleStateGet();
        module.texNone[0] = module.texNone[1] = module.toonDefault = module.gradation = 0;
    }
    void TearDown() override {
        D3D11ApiCallHookSet(nullptr);
        g_calls.clear();
        model_.reset();
        MV1_ModuleStateGet() = savedModule_;
        for (int type : ownTypes_) HandleManageTerm(type);
        MV1_D3D11_Terminate();
        if (installed_) {
            D3D11DrawPrepStateGet() = savedPrep_;
            D3D11LightingStateGet() = savedLighting_;
            DrawSettingsGet() = savedSettings_;
            if (savedTransform_) TransformStateGet() = *savedTransform_;
        }
        D3D11NativeTest::TearDown();
    }
    TestModel& Build(std::vector<ListPlan> plans, int replicated = 0) {
        model_ = std::make_unique<TestModel>(std::move(plans), replicated);
        EXPECT_NE(model_->base_, nullptr);
        return *model_;
    }
    int LiveBuffers() const { return D3D11ApiGlobalsGet().liveCounts[kD3D11LiveBuffer] - liveBuffers_; }

    std::unique_ptr<TestModel> model_;
    std::vector<int> ownTypes_;
    int liveBuffers_ = 0;
    D3D11DrawPrepState savedPrep_{};
    D3D11LightingState savedLighting_{};
    DRAW_SETTINGS savedSettings_{};
    std::unique_ptr<TRANSFORM_STATE> savedTransform_;
    MV1_MODULE_STATE savedModule_{};
};

// ---- layouts and the vertex writer ----------------------------------------------------------

// Each layout's stride, and the writer moves the cursor by exactly that much; the bytes are
// those of the layout table, packed here by hand.
TEST_F(D3D11ModelTest, VertexWriterFollowsTheLayoutOfEachStride) {
    const struct {
        int bump, skinning, stride;
    } cases[] = {{0, 0, 64}, {1, 0, 88}, {0, 1, 84}, {1, 1, 108}, {0, 2, 104}, {1, 2, 128}};
    const float position[3] = {1.5f, -2.0f, 3.25f}, normal[3] = {0.0f, 1.0f, 0.0f};
    const uint8_t diffuse[4] = {0x11, 0x22, 0x33, 0x44}, specular[4] = {0x55, 0x66, 0x77, 0x88};
    const float uv0[2] = {0.25f, 0.75f}, tangent[3] = {1, 2, 3}, binormal[3] = {4, 5, 6};
    const uint8_t bones0[4] = {1, 2, 3, 54}, bones1[4] = {5, 6, 7, 8};
    const float weights0[4] = {0.5f, 0.25f, 0.125f, 0.125f}, weights1[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bump " << c.bump << " skinning " << c.skinning);
        EXPECT_EQ(MV1_D3D11_VertexSizeGet(c.bump, c.skinning), c.stride);
        Bytes want;
        for (float v : position) want.F(v);
        for (float v : normal) want.F(v);
        for (uint8_t v : {0x33, 0x22, 0x11, 0x44, 0x77, 0x66, 0x55, 0x88}) want.B(v);
        // The second set repeats the first when the mesh has one.
        for (int set = 0; set < 2; ++set) want.F(0.25f), want.F(0.75f), want.F(1.0f), want.F(1.0f);
        if (c.bump)
            for (float v : {1, 2, 3, 4, 5, 6}) want.F(v);
        if (c.skinning >= 1) {
            for (uint8_t v : {3, 6, 9, 162}) want.B(v);
            for (float v : weights0) want.F(v);
        }
        if (c.skinning == 2) {
            for (uint8_t v : {15, 18, 21, 24}) want.B(v);
            for (float v : weights1) want.F(v);
        }
        ASSERT_EQ(int(want.data.size()), c.stride);
        std::vector<uint8_t> got(size_t(c.stride) + 16, 0xCD);
        uint8_t* cursor = got.data();
        MV1_D3D11_VertexWrite(cursor, position, normal, diffuse, specular, uv0, nullptr, c.bump ? tangent : nullptr,
                              c.bump ? binormal : nullptr, c.skinning >= 1 ? bones0 : nullptr, weights0,
                              c.skinning == 2 ? bones1 : nullptr, weights1);
        EXPECT_EQ(cursor - got.data(), c.stride);
        EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + c.stride), want.data);
        EXPECT_EQ(got[size_t(c.stride)], 0xCD) << "nothing written past the vertex";
    }
    // Without UV sets both sets are 0, 0, 1, 1.
    std::vector<uint8_t> got(64);
    uint8_t* cursor = got.data();
    MV1_D3D11_VertexWrite(cursor, position, normal, diffuse, specular, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr);
    Bytes want;
    for (int set = 0; set < 2; ++set) want.F(0.0f), want.F(0.0f), want.F(1.0f), want.F(1.0f);
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 32, got.end()), want.data);
}

// The work buffer grows to the size plus 16384-16399 bytes, a multiple of 16, and only grows.
TEST_F(D3D11ModelTest, WorkBufferGrowsWithHeadroomAndKeepsItsSize) {
    const struct {
        int request, capacity;
    } steps[] = {{100, 16496}, {16000, 16496}, {16496, 16496}, {16497, 32896}, {1, 32896}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.request);
        EXPECT_EQ(MV1_D3D11_WorkBufferReserve(s.request), 0);
        EXPECT_EQ(MV1_D3D11_WorkBufferCapacity(), s.capacity);
        EXPECT_NE(MV1_D3D11_WorkBufferGet(), nullptr);
    }
    EXPECT_EQ(MV1_D3D11_Terminate(), 0);
    EXPECT_EQ(MV1_D3D11_WorkBufferCapacity(), 0);
    EXPECT_EQ(MV1_D3D11_WorkBufferGet(), nullptr);
}

// ---- placement --------------------------------------------------------------------------------

// A set takes lists up to 0x60000 vertices; one more vertex starts a second set of the slot.
// 16-bit indices address 65,536 vertices of a list at most: a larger list is refused.
TEST_F(D3D11ModelTest, SetsFillToTheirLimitsThenChain) {
    TestModel& t = Build({});
    MODEL_BASE_REC* base = t.base_;
    const int slot = MV1_D3D11_LayoutSlot(1, 2);
    EXPECT_EQ(slot, 45);
    MODEL_VERTEX_BUFFER_SET* first = nullptr;
    for (int i = 0; i < 6; ++i) {
        MODEL_VERTEX_BUFFER_SET* set = MV1_D3D11_SetPlace(base, slot, 0x10000, 3);
        ASSERT_NE(set, nullptr);
        if (!first) first = set;
        EXPECT_EQ(set, first) << "list " << i;
        set->vertexCount += 0x10000;
        set->indexCount += 3;
    }
    EXPECT_EQ(first->vertexCount, 0x60000);
    MODEL_VERTEX_BUFFER_SET* second = MV1_D3D11_SetPlace(base, slot, 1, 3);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(base->keyCount[slot], 2);
    EXPECT_EQ(base->vertexBufferSetCount, 2);
    EXPECT_EQ(base->keyFirst[slot], first);
    EXPECT_EQ(base->keyLast[slot], second);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->prev, first);
    // Indices: 0xC0000 fit one set, one more does not.
    second->indexCount = 0xC0000 - 3;
    EXPECT_EQ(MV1_D3D11_SetPlace(base, slot, 1, 3), second);
    MODEL_VERTEX_BUFFER_SET* third = MV1_D3D11_SetPlace(base, slot, 1, 4);
    EXPECT_NE(third, second);
    while (base->keyFirst[slot]) MV1_D3D11_SetFree(base, slot, base->keyFirst[slot], 0);
    EXPECT_EQ(base->keyCount[slot], 0);
    EXPECT_EQ(base->vertexBufferSetCount, 0);
    EXPECT_EQ(base->keyLast[slot], nullptr);

    const struct {
        int vertices;
        int64_t indices;
        bool fits;
    } lists[] = {{0x10000, 3, true}, {0x10001, 3, false}, {3, 0xC0000, true}, {3, 0xC0001, false}, {0, 0, true}};
    for (const auto& l : lists) EXPECT_EQ(MV1_D3D11_ListFits(l.vertices, l.indices), l.fits) << l.vertices;
}

// ---- base buffers -----------------------------------------------------------------------------

// Rigid lists with and without tangents go into two sets of strides 64 and 88; the buffers have
// the sizes and contents of the placement, and releasing them brings the live count back.
TEST_F(D3D11ModelTest, BaseBuffersHoldEachLayoutsListsAndAreReleased) {
    ListPlan plain;
    plain.vertices = 4;
    plain.indices = {0, 1, 2, 2, 1, 3};
    plain.outline = {0, 1};
    ListPlan bumped;
    bumped.bump = 1;
    ListPlan second = plain;  // follows the first in the same set
    TestModel& t = Build({plain, bumped, second});
    ASSERT_EQ(MV1_D3D11_BaseBuffersCreate(t.baseHandle_, 1, 0), 0);
    MODEL_BASE_REC* base = t.base_;
    EXPECT_EQ(base->buffersCreated, 1);
    EXPECT_EQ(base->keepFlag, 1);
    EXPECT_EQ(base->vertexBufferSetCount, 2);
    EXPECT_EQ(LiveBuffers(), 4);
    MODEL_VERTEX_BUFFER_SET* rigid = base->keyFirst[0];
    MODEL_VERTEX_BUFFER_SET* tangents = base->keyFirst[9];
    ASSERT_NE(rigid, nullptr);
    ASSERT_NE(tangents, nullptr);
    EXPECT_EQ(rigid->vertexStride, 64);
    EXPECT_EQ(tangents->vertexStride, 88);
    EXPECT_EQ(rigid->vertexCount, 8);
    EXPECT_EQ(rigid->indexCount, 16);
    EXPECT_EQ(rigid->vertexData, nullptr) << "the processor copies go after the upload";
    // Placements: the third list after the first.
    const MODEL_TRIANGLE_LIST* lists = base->triangleLists;
    EXPECT_EQ(lists[0].vertexBufferSet, rigid);
    EXPECT_EQ(lists[2].vertexBufferSet, rigid);
    EXPECT_EQ(lists[1].vertexBufferSet, tangents);
    EXPECT_EQ(lists[2].firstVertex, 4);
    EXPECT_EQ(lists[2].firstIndex, 8);
    EXPECT_EQ(lists[0].firstOutlineIndex, 6);
    EXPECT_EQ(lists[2].firstOutlineIndex, 14);

    ID3D11Buffer** buffers = MV1_D3D11_SetBuffers(rigid);
    D3D11_BUFFER_DESC desc;
    buffers[0]->GetDesc(&desc);
    EXPECT_EQ(desc.ByteWidth, 8u * 64u);
    EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
    EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_VERTEX_BUFFER));
    EXPECT_EQ(desc.CPUAccessFlags, 0u);
    buffers[1]->GetDesc(&desc);
    EXPECT_EQ(desc.ByteWidth, 16u * 2u);
    EXPECT_EQ(desc.BindFlags, UINT(D3D11_BIND_INDEX_BUFFER));

    // Indices are relative to each list's first vertex: main indices, then outline indices.
    const std::vector<uint8_t> indexBytes = BufferRead(buffers[1]);
    ASSERT_EQ(indexBytes.size(), 32u);
    std::vector<uint16_t> indices(16);
    std::memcpy(indices.data(), indexBytes.data(), 32);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 0, 1, 0, 1, 2, 2, 1, 3, 0, 1}));

    // Vertex 1 of the third list (list 2), at vertex 5 of the set.
    const std::vector<uint8_t> vertexBytes = BufferRead(buffers[0]);
    ASSERT_EQ(vertexBytes.size(), 8u * 64u);
    Bytes want;
    want.F(Px(2, 1)), want.F(Py(2, 1)), want.F(Pz(2, 1));
    want.F(0), want.F(0), want.F(1);
    const uint32_t d = Diffuse(2, 1), s = Specular(2, 1);
    want.B(uint8_t(d >> 16)), want.B(uint8_t(d >> 8)), want.B(uint8_t(d)), want.B(uint8_t(d >> 24));
    want.B(uint8_t(s >> 16)), want.B(uint8_t(s >> 8)), want.B(uint8_t(s)), want.B(uint8_t(s >> 24));
    for (int set = 0; set < 2; ++set) want.F(1.0f / 8.0f), want.F(2.0f / 4.0f), want.F(1), want.F(1);
    EXPECT_EQ(std::vector<uint8_t>(vertexBytes.begin() + 5 * 64, vertexBytes.begin() + 6 * 64), want.data);
    // The tangent set: tangent and binormal after the second UV set.
    const std::vector<uint8_t> tangentBytes = BufferRead(MV1_D3D11_SetBuffers(tangents)[0]);
    ASSERT_EQ(tangentBytes.size(), 3u * 88u);
    float tb[6];
    std::memcpy(tb, tangentBytes.data() + 88 + 64, sizeof tb);
    EXPECT_EQ(std::vector<float>(tb, tb + 6), (std::vector<float>{1, 0, 0, 0, 1, 0}));

    EXPECT_EQ(MV1_D3D11_BaseBuffersCreate(t.baseHandle_, 1, 0), 0) << "made once";
    EXPECT_EQ(LiveBuffers(), 4);
    EXPECT_EQ(MV1_D3D11_BaseBuffersRelease(t.baseHandle_), 0);
    EXPECT_EQ(LiveBuffers(), 0);
    EXPECT_EQ(base->buffersCreated, 0);
    EXPECT_EQ(base->vertexBufferSetCount, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lists[i].vertexBufferSet, nullptr);
    // Released again, or never made: 0 and nothing changes.
    EXPECT_EQ(MV1_D3D11_BaseBuffersRelease(t.baseHandle_), 0);
    EXPECT_EQ(LiveBuffers(), 0);
    EXPECT_EQ(MV1_D3D11_BaseBuffersRelease(HANDLE_ID(-1)), -1);
    EXPECT_EQ(MV1_D3D11_BaseBuffersCreate(HANDLE_ID(0x7FFFFFFF), 1, 0), -1);
}

// A buffer the device refuses (a set of no vertices) takes every set of the base down: no
// buffers stay alive and no list keeps a placement; the base is left without buffers.
TEST_F(D3D11ModelTest, RefusedBufferTakesEverySetDown) {
    ListPlan good;
    ListPlan empty;
    empty.bump = 1;
    empty.vertices = 0;
    empty.indices = {0, 0, 0};
    TestModel& t = Build({good, empty});
    EXPECT_EQ(MV1_D3D11_BaseBuffersCreate(t.baseHandle_, 1, 0), -1);
    EXPECT_EQ(t.base_->buffersCreated, 0);
    EXPECT_EQ(t.base_->vertexBufferSetCount, 0);
    for (int slot = 0; slot < kModelVertexBufferKeyCount; ++slot) {
        EXPECT_EQ(t.base_->keyFirst[slot], nullptr) << slot;
        EXPECT_EQ(t.base_->keyCount[slot], 0) << slot;
    }
    for (int i = 0; i < 2; ++i) EXPECT_EQ(t.base_->triangleLists[i].vertexBufferSet, nullptr);
    EXPECT_EQ(LiveBuffers(), 0);
    EXPECT_EQ(MV1_D3D11_BaseBuffersRelease(t.baseHandle_), 0);
}

// A replicated rigid list of 100 vertices and count 3 takes 300 vertices in the four-bone
// layout: copy c has blend index c x 3 and weights 1, 0, 0, 0, and its indices are raised by c x 100.
TEST_F(D3D11ModelTest, ReplicatedListIsWrittenOncePerCopy) {
    ListPlan plan;
    plan.vertices = 100;
    plan.replication = 3;
    plan.indices = {0, 1, 99};
    plan.outline = {5};
    ListPlan tooLarge;
    tooLarge.vertices = 30000;
    tooLarge.replication = 3;  // 90,000 vertices: past what 16-bit indices address
    TestModel& t = Build({plan, tooLarge}, 1);
    ASSERT_EQ(MV1_D3D11_BaseBuffersCreate(t.baseHandle_, 1, 0), 0);
    const MODEL_TRIANGLE_LIST& list = t.base_->triangleLists[0];
    MODEL_VERTEX_BUFFER_SET* set = t.base_->keyFirst[MV1_D3D11_LayoutSlot(0, 1)];
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(list.vertexBufferSet, set);
    EXPECT_EQ(t.base_->triangleLists[1].vertexBufferSet, nullptr) << "refused, not overrun";
    EXPECT_EQ(t.base_->vertexBufferSetCount, 1);
    EXPECT_EQ(set->vertexStride, 84);
    EXPECT_EQ(set->vertexCount, 300);
    EXPECT_EQ(set->indexCount, 12);
    EXPECT_EQ(list.firstOutlineIndex, 9);
    std::vector<uint16_t> indices(12);
    const std::vector<uint8_t> indexBytes = BufferRead(MV1_D3D11_SetBuffers(set)[1]);
    ASSERT_EQ(indexBytes.size(), 24u);
    std::memcpy(indices.data(), indexBytes.data(), 24);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 99, 100, 101, 199, 200, 201, 299, 5, 105, 205}));
    const std::vector<uint8_t> vertices = BufferRead(MV1_D3D11_SetBuffers(set)[0]);
    ASSERT_EQ(vertices.size(), 300u * 84u);
    for (int copy = 0; copy < 3; ++copy) {
        const uint8_t* v = vertices.data() + size_t(copy * 100 + 7) * 84;
        float x;
        std::memcpy(&x, v, 4);
        EXPECT_EQ(x, Px(0, 7));
        EXPECT_EQ(v[64], copy * 3);
        EXPECT_EQ(v[65] | v[66] | v[67], 0);
        float w[4];
        std::memcpy(w, v + 68, sizeof w);
        EXPECT_EQ(std::vector<float>(w, w + 4), (std::vector<float>{1, 0, 0, 0}));
    }
    EXPECT_EQ(MV1_D3D11_BaseBuffersRelease(t.baseHandle_), 0);
    EXPECT_EQ(LiveBuffers(), 0);
}

// ---- drawing ---------------------------------------------------------------------------------

// The blend row of each model blend mode; modes that set no blend leave the state as it was.
TEST_F(D3D11ModelTest, BlendRowsFollowTheModeTable) {
    const struct {
        int mode, plain, premultiplied;
    } rows[] = {{0, 0, 0},    {1, 1, 17},   {2, 2, 18},   {3, 16, 16},  {4, 4, 4},    {5, -1, -1},
                {6, -1, -1},  {7, -1, -1},  {8, -1, -1},  {9, -1, -1},  {10, 10, 10}, {11, 11, 11},
                {12, -1, -1}, {13, -1, -1}, {14, 14, 14}, {15, -1, -1}, {-1, -1, -1}};
    for (const auto& r : rows) {
        EXPECT_EQ(MV1_D3D11_BlendRowGet(r.mode, 0), r.plain) << r.mode;
        EXPECT_EQ(MV1_D3D11_BlendRowGet(r.mode, 1), r.premultiplied) << r.mode;
    }
}

// The entries chosen for a table of keys, worked out by hand from the formulas and the runs'
// first entries (per-pixel vertex 2, toon-1 pixel 50, toon-2 pixel 242, pixel 314, special 554,
// outline shadow 572, outline 578, shadow vertex 602, unlit vertex 608, per-vertex vertex 632,
// shadow pixel 1592, unlit pixel 1616, per-vertex pixels 1636, 1956, 2076).
TEST_F(D3D11ModelTest, ShaderEntriesFollowTheKeys) {
    std::vector<uint8_t> blob(16, 0);
    std::vector<D3D11ShaderCode> code(kD3D11ModelCodeCount, D3D11ShaderCode{blob.data(), 16});
    using K = MV1_D3D11_SHADER_KEYS;
    const auto keys = [](auto edit) {
        K k{};
        k.lighting = 1;
        edit(k);
        return k;
    };
    const struct {
        const char* name;
        K k;
        int vertex, pixel, perPixel;
    } cases[] = {
        {"outline into a shadow map",
         keys([](K& k) { k.outline = 1, k.shadowDraw = 1, k.kind = 2, k.bump = 1, k.alpha = 1; }), 572 + 5,
         1592 + 20 + 1, 0},
        {"outline", keys([](K& k) { k.outline = 1, k.kind = 1, k.fog = 3, k.alpha = 1; }), 578 + 3 + 4 * 2,
         1616 + 10 + 1, 0},
        {"shadow map, toon 1", keys([](K& k) { k.shadowDraw = 1, k.type = 1, k.toonP = 1, k.bump = 1; }), 602 + 1,
         1592 + 2, 0},
        {"shadow map, toon 2", keys([](K& k) { k.shadowDraw = 1, k.type = 2, k.sphere = 2, k.alpha = 1; }), 602,
         1592 + 8 + 9, 0},
        {"special type 5", keys([](K& k) { k.type = 5, k.kind = 2, k.fog = 2, k.alpha = 1; }), 608 + 16, 554 + 11, 0},
        {"unlit, other", keys([](K& k) { k.lighting = 0, k.fog = 1, k.multi = 3; }), 608 + 1, 1616 + 10 + 6, 0},
        {"unlit, toon 2", keys([](K& k) { k.lighting = 0, k.type = 2, k.alpha = 1; }), 608, 1616 + 1, 0},
        // Four lights: per pixel, light digit 3. V1 = 1 + 4 * (1 + 2 * (1 + 3)) = 37; P1 = 1 + 2 * (3 + 6 * (1 + 2 *
        // (1 + 2 * (1 + 2))))
        {"per pixel, toon 1", keys([](K& k) {
             k.type = 1, k.alpha = 1, k.lights = 4, k.bump = 1, k.toonQ = 1, k.toonP = 1, k.shadow = 1, k.kind = 1,
             k.fog = 1, k.perPixelWanted = 1;
         }),
         2 + 37, 50 + 1 + 2 * (3 + 6 * 15), 1},
        // Three lights, directional, point, none: per vertex. L4 = three[3][1][0], L3 = codes[2][1][0].
        {"per vertex, other",
         keys([](K& k) { k.lights = 2, k.lightTypes[0] = 3, k.lightTypes[1] = 1, k.multi = 2, k.fog = 2; }), -2, -2, 0},
    };
    const D3D11LightCombinations& lc = D3D11LightCombinationsGet();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MV1_D3D11_SHADER_CHOICE got = MV1_D3D11_ShaderChoose(c.k, code.data());
        if (c.vertex == -2) {
            // V2 = L4 + 20 * V1 with V1 = 2 + 0; P2 = 2 * (L3 + 10 * (0 + 2 * (2 + 0))).
            EXPECT_EQ(got.vertex, 632 + lc.three[3][1][0] + 20 * 2);
            EXPECT_EQ(got.pixel, 2076 + 2 * (lc.codes[2][1][0] + 10 * 4));
        } else {
            EXPECT_EQ(got.vertex, c.vertex);
            EXPECT_EQ(got.pixel, c.pixel);
        }
        EXPECT_EQ(got.perPixel, c.perPixel);
    }
    // Four lights wanted, but the per-pixel pixel entry holds no code: the per-vertex pair.
    K k = keys([](K& k) { k.lights = 4, k.perPixelWanted = 1; });
    code[314 + 2 * 3].code = nullptr;
    EXPECT_EQ(MV1_D3D11_ShaderChoose(k, code.data()).perPixel, 0);
    // With three lights the per-pixel pair is not wanted even when it has code.
    k = keys([](K& k) { k.lights = 3; });
    EXPECT_EQ(MV1_D3D11_ShaderChoose(k, code.data()).perPixel, 0);
    // Six lights take the last light digit of their own combination: here the run's last entry,
    // P1 = 1 + 2 * (5 + 6 * (1 + 2 * (4 + 5))); one light takes digit 0.
    k = keys([](K& k) { k.lights = 6, k.multi = 4, k.shadow = 1, k.bump = 1, k.alpha = 1, k.perPixelWanted = 1; });
    const MV1_D3D11_SHADER_CHOICE six = MV1_D3D11_ShaderChoose(k, code.data());
    EXPECT_EQ(six.perPixel, 1);
    EXPECT_EQ(six.vertex, 2 + 4 * (1 + 2 * 3));
    EXPECT_EQ(six.pixel, 314 + 239);
    k = keys([](K& k) { k.lights = 1, k.multi = 4, k.perPixelWanted = 1; });
    EXPECT_EQ(MV1_D3D11_ShaderChoose(k, code.data()).pixel, 314 + 2 * 6 * 2 * 4);
    // A second texture of an unknown blend kind leads nowhere.
    k = keys([](K& k) { k.lighting = 0, k.multi = 9; });
    EXPECT_EQ(MV1_D3D11_ShaderChoose(k, code.data()).pixel, -1);
}

// Without a model shader for it (a second texture of a blend kind no shader knows leads outside
// the tables) every list is skipped with the message, after the mesh's material and blend
// reached the state cache.
TEST_F(D3D11ModelTest, MeshWithoutShadersSetsItsStatesAndDrawsNothing) {
    ListPlan plan;
    TestModel& t = Build({plan});
    ASSERT_EQ(MV1_D3D11_BaseBuffersCreate(t.baseHandle_, 1, 0), 0);
    MODEL_REC* model = t.ModelMake();
    ASSERT_NE(model, nullptr);
    MODEL_MESH* mesh = &t.modelMeshes_[0];
    MODEL_MODEL_MATERIAL& m = t.materials_[0];
    m.diffuseTextureCount = 2;
    m.diffuseTextureBlendType[1] = 99;
    m.blendMode = 1;
    m.blendParam = 128;
    m.specular[1] = 0.5f;
    t.meshes_[0].cullMode = 1;
    t.meshes_[0].useVertexDiffuse = 1;
    model->premultipliedAlpha = 1;
    mesh->drawStateAccumulated.opacity = 0.5f;
    D3D11ApiCallHookSet(&CallNote);
    EXPECT_EQ(MV1_D3D11_DrawBegin(model), 0);
    MV1_D3D11_MeshRender(mesh, -1);
    EXPECT_EQ(MV1_D3D11_DrawEnd(), 0);
    D3D11ApiCallHookSet(nullptr);
    EXPECT_EQ(CallCount("DrawIndexed"), 0);
    EXPECT_NE(folder_.ReadLog().find("MV1_D3D11_ShaderSetup でピクセルシェーダーの作成に失敗しました その２"),
              std::string::npos);
    const D3D11DeviceState& s = D3D11DeviceStateGet();
    EXPECT_EQ(s.blendMode, 17) << "mode 1 with premultiplied alpha";
    EXPECT_EQ(s.raster.CullMode, D3D11_CULL_BACK);
    EXPECT_EQ(s.raster.FillMode, D3D11_FILL_SOLID);
    const D3D11LightingState& l = D3D11LightingStateGet();
    EXPECT_EQ(l.specularEnable, 1);
    EXPECT_EQ(l.diffuseSource, 1);
    EXPECT_EQ(l.specularSource, 0);
    float factor[4], colourByAlpha;
    const auto* ps = static_cast<const uint8_t*>(D3D11StandardConstantsGet().basePS->data);
    std::memcpy(factor, ps, sizeof factor);
    std::memcpy(&colourByAlpha, ps + 16, 4);
    EXPECT_EQ(factor[3], 128.0f * 0.5f / 255.0f);
    EXPECT_EQ(colourByAlpha, 1.0f);
    EXPECT_EQ(MV1_D3D11_BaseBuffersRelease(t.baseHandle_), 0);
}

// A mesh whose diffuse alpha is 1e-7 or less is not drawn: no state of it reaches the cache.
TEST_F(D3D11ModelTest, TransparentMeshSetsNothing) {
    TestModel& t = Build({ListPlan{}});
    MODEL_REC* model = t.ModelMake();
    ASSERT_NE(model, nullptr);
    t.materials_[0].diffuse[3] = 1e-7f;
    t.materials_[0].blendMode = 3;
    const int blend = D3D11DeviceStateGet().blendMode;
    D3D11ApiCallHookSet(&CallNote);
    MV1_D3D11_MeshRender(&t.modelMeshes_[0], -1);
    D3D11ApiCallHookSet(nullptr);
    EXPECT_EQ(D3D11DeviceStateGet().blendMode, blend);
    EXPECT_EQ(CallCount("PSSetShaderResources"), 0);
}

// A mesh puts its material on the device: the front end's own goes back before the front end's
// next draw. The mesh's material hands its extension values to the front end with it; the outline
// state only marks the front end's material.
TEST_F(D3D11ModelTest, FrontEndMaterialGoesBackAfterAMesh) {
    TestModel& t = Build({ListPlan{}});
    MODEL_REC* model = t.ModelMake();
    ASSERT_NE(model, nullptr);
    t.baseMaterials_[0].type = 1;
    MODEL_MODEL_MATERIAL& m = t.materials_[0];
    const float diffuse[4] = {0.25f, 0.5f, 0.75f, 1.0f}, extension[4] = {1, 2, 3, 4};
    std::memcpy(m.diffuse, diffuse, sizeof diffuse);
    std::memcpy(m.extension, extension, sizeof extension);
    m.outlineColor[0] = 0.5f;
    DRAW_SETTINGS& settings = DrawSettingsGet();
    const MATERIAL_PARAMS frontEnd{{0.8f, 0.8f, 0.8f, 1.0f}, {}, {0.8f, 0.8f, 0.8f, 0.0f}, {}, 20.0f};
    const struct {
        int outline;         // the outline state instead of the mesh's material
        float extension[4];  // the front end's afterwards
    } cases[] = {{0, {1, 2, 3, 4}}, {1, {9, 9, 9, 9}}};
    MV1_D3D11_DrawBegin(model);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outline);
        settings.material = frontEnd;
        std::fill(std::begin(settings.materialExtension), std::end(settings.materialExtension), 9.0f);
        settings.materialChanged = 1;
        D3D11Gfx_DrawPrepare(0);
        ASSERT_EQ(settings.materialChanged, 0);
        ASSERT_EQ(D3D11LightingStateGet().material.diffuse[0], 0.8f);
        if (c.outline)
            MV1_D3D11_OutlineStateSet(&t.modelMeshes_[0], 1.0f);
        else
            EXPECT_TRUE(MV1_D3D11_MeshMaterialStateSet(&t.modelMeshes_[0]));
        EXPECT_NE(D3D11LightingStateGet().material.diffuse[0], 0.8f) << "the mesh's material is on the device";
        EXPECT_EQ(settings.materialChanged, 1);
        EXPECT_EQ(std::vector<float>(settings.materialExtension, settings.materialExtension + 4),
                  std::vector<float>(c.extension, c.extension + 4));
        D3D11Gfx_DrawPrepare(0);
        const D3D11Material& device = D3D11LightingStateGet().material;
        EXPECT_EQ(std::vector<float>(device.diffuse, device.diffuse + 4),
                  std::vector<float>(frontEnd.diffuse, frontEnd.diffuse + 4));
        EXPECT_EQ(device.power, 20.0f);
        EXPECT_EQ(settings.materialChanged, 0);
    }
}

// With shader objects in the model caches the lists draw: a rigid list its one call, with its
// frame's matrix in the world rows; listIndex picks one list; a replicated list of 10
// instances and count 4 draws three chunks, its instances' matrices in the skinning constants.
TEST_F(D3D11ModelTest, ListsDrawWithTheirMatrices) {
    ListPlan plan;
    TestModel& t = Build({plan, plan, plan});
    ASSERT_EQ(MV1_D3D11_BaseBuffersCreate(t.baseHandle_, 1, 0), 0);
    MODEL_REC* model = t.ModelMake();
    ASSERT_NE(model, nullptr);
    D3D11LightingStateGet().lightingEnable = 0;
    // Borrowed objects in the caches' slots of the chosen entries (unlit rigid: 608 and 1626).
    D3D11ModelShaders& shaders = D3D11ModelShadersGet();
    const D3D11BaseShaders& base = D3D11BaseShadersGet();
    const int entries[] = {608, 1626, 608 + 4 * 2};
    shaders.vertex[608] = shaders.vertex[616] = base.vertex[5];
    shaders.pixel[1626] = base.untextured[0];
    for (int i = 0; i < 3; ++i) t.modelMeshes_[i].container->localWorldMatrix.f.m[0][3] = 7.0f;

    D3D11ApiCallHookSet(&CallNote);
    MV1_D3D11_DrawBegin(model);
    MV1_D3D11_MeshRender(&t.modelMeshes_[1], -1);
    EXPECT_EQ(CallCount("DrawIndexed"), 1);
    const auto* vs = static_cast<const uint8_t*>(D3D11StandardConstantsGet().baseVS->data);
    float world[12];
    std::memcpy(world, vs + 176, sizeof world);
    EXPECT_EQ(std::vector<float>(world, world + 12), (std::vector<float>{1, 0, 0, 7, 0, 1, 0, 0, 0, 0, 1, 0}));
    EXPECT_EQ(D3D11DeviceStateGet().vertexBuffer, MV1_D3D11_SetBuffers(t.base_->keyFirst[0])[0]);
    EXPECT_EQ(D3D11DeviceStateGet().vertexStride, 64u);
    EXPECT_EQ(D3D11DeviceStateGet().inputLayout, D3D11ModelInputLayoutsGet().layout[0][0]);
    MV1_D3D11_MeshRender(&t.modelMeshes_[2], 5);
    EXPECT_EQ(CallCount("DrawIndexed"), 1) << "no list 5";
    MV1_D3D11_MeshRender(&t.modelMeshes_[2], 0);
    EXPECT_EQ(CallCount("DrawIndexed"), 2);
    MV1_D3D11_DrawEnd();
    D3D11ApiCallHookSet(nullptr);
    std::memcpy(world, vs + 176, sizeof world);
    const MAT4F& front = TransformStateGet().worldF;
    EXPECT_EQ(world[3], front.m[3][0]) << "the front end's world matrix is back";
    for (int e : entries) shaders.vertex[e] = nullptr;
    shaders.pixel[1626] = nullptr;
    EXPECT_EQ(MV1_D3D11_BaseBuffersRelease(t.baseHandle_), 0);
}

TEST_F(D3D11ModelTest, ReplicatedListDrawsInChunksOfItsCount) {
    ListPlan plan;
    plan.replication = 4;
    TestModel& t = Build({plan}, 1);
    ASSERT_EQ(MV1_D3D11_BaseBuffersCreate(t.baseHandle_, 1, 0), 0);
    MODEL_REC* model = t.ModelMake();
    ASSERT_NE(model, nullptr);
    std::vector<MAT3X4F> instances(10);
    for (int i = 0; i < 10; ++i) instances[size_t(i)].m[0][3] = float(i + 1);
    model->instanceCount = 10;
    model->instanceMatrices = instances.data();
    D3D11LightingStateGet().lightingEnable = 0;
    // Kind 1 (a replicated rigid list): unlit vertex 608 + 4 * 2, pixel 1626.
    D3D11ModelShaders& shaders = D3D11ModelShadersGet();
    shaders.vertex[616] = D3D11BaseShadersGet().vertex[5];
    shaders.pixel[1626] = D3D11BaseShadersGet().untextured[0];
    D3D11ApiCallHookSet(&CallNote);
    MV1_D3D11_DrawBegin(model);
    MV1_D3D11_MeshRender(&t.modelMeshes_[0], -1);
    MV1_D3D11_DrawEnd();
    D3D11ApiCallHookSet(nullptr);
    EXPECT_EQ(CallCount("DrawIndexed"), 3);
    // The last chunk: instances 9 and 10 in the first two matrices.
    const auto* local = static_cast<const uint8_t*>(D3D11StandardConstantsGet().localVS->data);
    float x[2];
    std::memcpy(&x[0], local + 12, 4);
    std::memcpy(&x[1], local + 48 + 12, 4);
    EXPECT_EQ(x[0], 9.0f);
    EXPECT_EQ(x[1], 10.0f);
    EXPECT_EQ(D3D11DeviceStateGet().vertexStride, 84u);
    shaders.vertex[616] = nullptr;
    shaders.pixel[1626] = nullptr;
    EXPECT_EQ(MV1_D3D11_BaseBuffersRelease(t.baseHandle_), 0);
}

// The outline of a toon mesh: its state (the outline colour opaque, the width in the vertex
// parameter, front faces culled) whenever the pass runs; a draw only for lists with outline
// indices. The width on screen below the dot width (1.125 when none) is widened to it.
TEST_F(D3D11ModelTest, OutlinePassWidensThinOutlines) {
    ListPlan outlined;
    outlined.outline = {0, 1, 2};
    ListPlan bare;
    TestModel& t = Build({bare, outlined});
    ASSERT_EQ(MV1_D3D11_BaseBuffersCreate(t.baseHandle_, 1, 0), 0);
    MODEL_REC* model = t.ModelMake();
    ASSERT_NE(model, nullptr);
    model->mainPassOff = 1;
    for (MODEL_MATERIAL& m : t.baseMaterials_) m.type = 1;
    // Outline: vertex 578, pixel 1626 (no fog, rigid, no normal maps, no alpha test).
    D3D11ModelShaders& shaders = D3D11ModelShadersGet();
    shaders.vertex[578] = D3D11BaseShadersGet().vertex[5];
    shaders.pixel[1626] = D3D11BaseShadersGet().untextured[0];
    // Screen x is world x times `scale`; the view's first axis is x.
    TRANSFORM_STATE& transform = TransformStateGet();
    MatrixIdentityD(&transform.view);
    const struct {
        int mesh;
        float width, dot;
        double scale;
        float param;
        int draws;
    } cases[] = {
        {1, 0.5f, 0.0f, 10.0, 0.5f, 1},   // 5 pixels: wide enough
        {1, 0.5f, 0.0f, 1.0, 1.125f, 1},  // 0.5 pixels: widened to 1.125
        {1, 0.5f, 4.0f, 2.0, 2.0f, 1},    // 1 pixel against a dot width of 4
        {1, 1e-9f, 2.0f, 1.0, 1e-2f, 1},  // below 1e-8 on screen: times 1e7
        {0, 0.5f, 0.0f, 10.0, 0.5f, 0},   // no outline indices: the state, no draw
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " scale " << c.scale);
        MatrixIdentityD(&transform.combined);
        transform.combined.m[0][0] = c.scale;
        MODEL_MODEL_MATERIAL& m = t.materials_[size_t(c.mesh)];
        m.outlineWidth = c.width;
        m.outlineDotWidth = c.dot;
        const float colour[4] = {0.25f, 0.5f, 0.75f, 0.0f};
        std::memcpy(m.outlineColor, colour, sizeof colour);
        g_calls.clear();
        D3D11ApiCallHookSet(&CallNote);
        MV1_D3D11_DrawBegin(model);
        MV1_D3D11_MeshRender(&t.modelMeshes_[size_t(c.mesh)], -1);
        MV1_D3D11_DrawEnd();
        D3D11ApiCallHookSet(nullptr);
        EXPECT_EQ(CallCount("DrawIndexed"), c.draws);
        float param[4];
        std::memcpy(param, static_cast<const uint8_t*>(D3D11StandardConstantsGet().baseVS->data) + 224, sizeof param);
        for (float p : param) EXPECT_FLOAT_EQ(p, c.param);
        EXPECT_EQ(D3D11DeviceStateGet().raster.CullMode, D3D11_CULL_FRONT);
        const D3D11Material& material = D3D11LightingStateGet().material;
        EXPECT_EQ(std::vector<float>(material.diffuse, material.diffuse + 4),
                  (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
        EXPECT_EQ(material.power, 0.0f);
        EXPECT_EQ(D3D11LightingStateGet().specularEnable, 0);
    }
    // Outline off for the model: nothing of the pass.
    model->outlineOff = 1;
    t.materials_[1].outlineWidth = 0.5f;
    D3D11Gfx_StateModelVertexParamSet(-3.0f);
    MV1_D3D11_MeshRender(&t.modelMeshes_[1], -1);
    float param;
    std::memcpy(&param, static_cast<const uint8_t*>(D3D11StandardConstantsGet().baseVS->data) + 224, 4);
    EXPECT_EQ(param, -3.0f);
    shaders.vertex[578] = nullptr;
    shaders.pixel[1626] = nullptr;
    EXPECT_EQ(MV1_D3D11_BaseBuffersRelease(t.baseHandle_), 0);
}

// The texture slots of a toon mesh: eleven views from slot 0, the brightness volume in slot 6
// with a clamped linear sampler; a UV scale of the first diffuse texture scales the frame's
// texture transform, whose first two columns reach the shaders as two rows.
TEST_F(D3D11ModelTest, TextureSlotsAndUvScale) {
    TestModel& t = Build({ListPlan{}});
    MODEL_REC* model = t.ModelMake();
    ASSERT_NE(model, nullptr);
    t.baseMaterials_[0].type = 2;
    MODEL_BASE_TEXTURE baseTexture{};
    baseTexture.graph = baseTexture.alphaGraph = -1;
    baseTexture.hasImage = 1;
    MODEL_TEXTURE texture{};
    texture.baseData = &baseTexture;
    texture.scaleU = 2.0f;
    texture.scaleV = 0.5f;
    t.base_->textureCount = 1;
    model->textures = &texture;
    MODEL_MODEL_MATERIAL& m = t.materials_[0];
    m.diffuseTextureCount = 1;
    m.diffuseTextures[0] = 0;
    MatrixIdentityF(&t.modelFrame_.textureTransform);
    t.modelFrame_.textureTransform.m[3][0] = 0.125f;  // a u offset
    g_calls.clear();
    D3D11ApiCallHookSet(&CallNote);
    MV1_D3D11_MeshTexturesSet(&t.modelMeshes_[0]);
    D3D11ApiCallHookSet(nullptr);
    const D3D11DeviceState& s = D3D11DeviceStateGet();
    ASSERT_NE(D3D11GfxStateGet().maxBrightnessVolumeView, nullptr);
    EXPECT_EQ(s.views[6], D3D11GfxStateGet().maxBrightnessVolumeView);
    EXPECT_EQ(s.samplers[6].Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(s.samplers[6].AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(s.samplers[6].AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);
    for (int slot : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10}) EXPECT_EQ(s.views[slot], nullptr) << slot;
    EXPECT_EQ(s.textureTransformUse, 1);
    float rows[8];
    std::memcpy(rows, static_cast<const uint8_t*>(D3D11StandardConstantsGet().otherVS->data) + 192, sizeof rows);
    EXPECT_EQ(std::vector<float>(rows, rows + 8), (std::vector<float>{2.0f, 0, 0, 0.125f, 0, 0.5f, 0, 0}));
    EXPECT_EQ(TransformStateGet().textureTransformSynced, 0);
    // Scale 1 and no transform of the frame: the transform goes back to identity.
    texture.scaleU = texture.scaleV = 1.0f;
    MV1_D3D11_MeshTexturesSet(&t.modelMeshes_[0]);
    EXPECT_EQ(s.textureTransformUse, 0);
    std::memcpy(rows, static_cast<const uint8_t*>(D3D11StandardConstantsGet().otherVS->data) + 192, sizeof rows);
    EXPECT_EQ(std::vector<float>(rows, rows + 8), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0}));
}

// A model's texture transform does not outlive the model: the next draw's preparation turns it
// off before marking the front end's (none) applied, for a 2D draw and a 3D one alike.
TEST_F(D3D11ModelTest, DrawAfterAModelTurnsItsTextureTransformOff) {
    const uint32_t kinds[] = {kD3D11DrawUntextured, 0x8001u | 0x0800u | 0x4000u};
    for (uint32_t flags : kinds) {
        SCOPED_TRACE(flags);
        TestModel& t = Build({ListPlan{}});
        ASSERT_NE(t.ModelMake(), nullptr);
        t.baseMaterials_[0].type = 2;
        MatrixIdentityF(&t.modelFrame_.textureTransform);
        t.modelFrame_.textureTransform.m[3][1] = 0.25f;  // a v offset
        t.modelFrame_.textureTransformFlag = 1;
        MV1_D3D11_MeshTexturesSet(&t.modelMeshes_[0]);
        const D3D11DeviceState& s = D3D11DeviceStateGet();
        ASSERT_EQ(s.textureTransformUse, 1);
        ASSERT_EQ(TransformStateGet().textureTransformSynced, 0);
        D3D11Gfx_DrawPrepare(flags);
        EXPECT_EQ(s.textureTransformUse, 0);
        float rows[8];
        std::memcpy(rows, static_cast<const uint8_t*>(D3D11StandardConstantsGet().otherVS->data) + 192, sizeof rows);
        EXPECT_EQ(std::vector<float>(rows, rows + 8), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0}));
        EXPECT_EQ(TransformStateGet().textureTransformSynced, 1);
    }
}

// In double precision the frame's matrix is multiplied by the view in doubles and the device's
// view becomes identity; with a shadow map in use it is only rounded.
TEST_F(D3D11ModelTest, DoublePrecisionFoldsTheViewIn) {
    TRANSFORM_STATE& transform = TransformStateGet();
    transform.doublePrecisionMatrix = 1;
    MatrixIdentityD(&transform.view);
    transform.view.m[3][2] = 5.0;  // the view moves z by 5
    MAT3X4 world{};
    for (int r = 0; r < 3; ++r) world.d.m[r][r] = 2.0;
    world.d.m[0][3] = 1.0, world.d.m[1][3] = 2.0, world.d.m[2][3] = 3.0;
    const auto* vs = static_cast<const uint8_t*>(D3D11StandardConstantsGet().baseVS->data);
    float rows[12], view[12];
    MV1_D3D11_WorldMatrixSet(world, 0);
    std::memcpy(rows, vs + 176, sizeof rows);
    EXPECT_EQ(std::vector<float>(rows, rows + 12), (std::vector<float>{2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 8}));
    std::memcpy(view, vs + 128, sizeof view);
    EXPECT_EQ(std::vector<float>(view, view + 12), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));
    MV1_D3D11_WorldMatrixSet(world, 1);
    std::memcpy(rows, vs + 176, sizeof rows);
    EXPECT_EQ(std::vector<float>(rows, rows + 12), (std::vector<float>{2, 0, 0, 1, 0, 2, 0, 2, 0, 0, 2, 3}));
}

// ---- processor skinning and shapes ----------------------------------------------------------

// A list skinned on the processor: each vertex is the weighted sum of its bones' transforms,
// uploaded into its part of the set; the vertex template is freed with the list.
TEST_F(D3D11ModelTest, ProcessorSkinnedListIsUploadedIntoItsSet) {
    ListPlan rigid;
    ListPlan free;
    free.kind = 3;
    free.vertices = 2;
    free.indices = {0, 1, 1};
    free.boneCount = 2;
    TestModel& t = Build({rigid, free});
    ASSERT_EQ(MV1_D3D11_BaseBuffersCreate(t.baseHandle_, 1, 0), 0);
    MODEL_REC* model = t.ModelMake();
    ASSERT_NE(model, nullptr);
    MODEL_TRIANGLE_LIST& list = t.base_->triangleLists[1];
    EXPECT_EQ(list.firstVertex, 3);
    // Bone 0 moves by (10, 0, 0); bone 1 scales x by 2.
    MAT3X4 bones[2] = {};
    for (int r = 0; r < 3; ++r) bones[0].f.m[r][r] = bones[1].f.m[r][r] = 1.0f;
    bones[0].f.m[0][3] = 10.0f;
    bones[1].f.m[0][0] = 2.0f;
    MAT3X4* table[2] = {&bones[0], &bones[1]};
    t.modelFrame_.boneMatrixCount = 2;
    t.modelFrame_.boneMatrices = table;
    // Vertex 0: bone 1 alone (weight exactly 1); vertex 1: 0.25 of bone 0 and 0.75 of bone 1.
    std::vector<MODEL_TRIANGLE_LIST_FREE_BONE> weights = {{1, 1.0f}, {0, 0.5f}, {0, 0.25f}, {1, 0.75f}};
    list.freeBones = weights.data();
    list.freeBonesPerVertex = 2;
    MV1_D3D11_FrameVertexBuild(&t.modelFrame_, &list, &t.entries_[1]);
    EXPECT_EQ(list.builtThisDraw, 1);
    ASSERT_NE(list.vertexTemplate, nullptr);
    const std::vector<uint8_t> bytes = BufferRead(MV1_D3D11_SetBuffers(list.vertexBufferSet)[0]);
    ASSERT_EQ(bytes.size(), 5u * 64u);
    float p[2][3];
    std::memcpy(p[0], bytes.data() + 3 * 64, 12);
    std::memcpy(p[1], bytes.data() + 4 * 64, 12);
    // Base positions (100, 0, -1) and (101, 0.5, -1).
    EXPECT_EQ(std::vector<float>(p[0], p[0] + 3), (std::vector<float>{200.0f, 0.0f, -1.0f}));
    EXPECT_EQ(std::vector<float>(p[1], p[1] + 3),
              (std::vector<float>{0.25f * 111.0f + 0.75f * 202.0f, 0.25f * 0.5f + 0.75f * 0.5f, -1.0f}));
    // The rigid list's vertices before it are untouched.
    float x;
    std::memcpy(&x, bytes.data() + 2 * 64, 4);
    EXPECT_EQ(x, Px(0, 2));
    // Once per draw: a second build changes nothing.
    bones[1].f.m[0][0] = 3.0f;
    MV1_D3D11_FrameVertexBuild(&t.modelFrame_, &list, &t.entries_[1]);
    std::memcpy(p[0], BufferRead(MV1_D3D11_SetBuffers(list.vertexBufferSet)[0]).data() + 3 * 64, 12);
    EXPECT_EQ(p[0][0], 200.0f);
    EXPECT_EQ(MV1_D3D11_BaseRelease(&list), 0);
    EXPECT_EQ(list.vertexTemplate, nullptr);
    EXPECT_EQ(MV1_D3D11_BaseBuffersRelease(t.baseHandle_), 0);
}

// A model's frame with shapes gets its own vertex buffers; the shape at rate 0.5 moves its
// vertices by half its deltas, uploaded into the own buffer; releasing brings the count back.
TEST_F(D3D11ModelTest, ShapesMoveTheModelsOwnVertices) {
    ListPlan plan;
    TestModel& t = Build({plan});
    t.meshes_[0].shapeFlag = 1;
    float positions[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    t.meshes_[0].positions = positions;
    std::vector<MODEL_BASE_SHAPE_VERTEX> moved = {{1, {2, 0, 0}, {0, 0, 0}}};
    MODEL_BASE_SHAPE shape{1, 0.5f, 0, &t.meshes_[0], 1, moved.data()};
    t.frame_.shapeCount = 1;
    t.frame_.shapes = &shape;
    t.frame_.modelBufferFlag = 1;
    MODEL_REC* model = t.ModelMake();
    ASSERT_NE(model, nullptr);
    std::vector<MODEL_SHAPE_WORK_VERTEX> work(3);
    t.modelMeshes_[0].shapeWork = work.data();
    ASSERT_EQ(MV1_D3D11_BaseBuffersCreate(t.baseHandle_, 1, 0), 0);
    EXPECT_EQ(LiveBuffers(), 3) << "the set's two and the model's own";
    ASSERT_NE(t.entries_[0].vertexBuffer, nullptr);
    EXPECT_EQ(model->shapeChanged, 1);
    EXPECT_EQ(t.modelFrame_.vertexBufferDirty, 1);
    EXPECT_EQ(MV1_D3D11_ModelPrepare(t.modelHandle_), 0);
    EXPECT_EQ(model->shapeChanged, 0);
    EXPECT_EQ(t.modelFrame_.vertexBufferDirty, 0);
    const std::vector<uint8_t> bytes = BufferRead(static_cast<ID3D11Buffer*>(t.entries_[0].vertexBuffer));
    ASSERT_EQ(bytes.size(), 3u * 64u);
    float p[3];
    std::memcpy(p, bytes.data() + 64, 12);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{5, 5, 6}));
    std::memcpy(p, bytes.data(), 12);
    EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(MV1_D3D11_BaseBuffersRelease(t.baseHandle_), 0);
    EXPECT_EQ(t.entries_[0].vertexBuffer, nullptr) << "the model's own buffers go with the base's";
    EXPECT_EQ(LiveBuffers(), 0);
}

// Index arrays, rate slots, attachments, shape vertices and list positions the loader left out
// or out of range: nothing missing is read, with the results Direct3D 9 gives for the same.
TEST_F(D3D11ModelTest, MissingLoaderDataGivesTheResultsOfTheOtherBackEnd) {
    for (const TestSupport::ModelMissingDataCase& c : TestSupport::kModelMissingDataCases) {
        SCOPED_TRACE(c.name);
        ListPlan rigid;
        rigid.outline = {2, 1, 0};
        ListPlan free;
        free.kind = 3;
        free.boneCount = 1;
        TestModel& t = Build({rigid, free});
        float positions[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        for (MODEL_BASE_MESH& mesh : t.meshes_) mesh.shapeFlag = 1;
        t.meshes_[0].positions = positions;
        std::vector<MODEL_BASE_SHAPE_VERTEX> moved = {{1, {2, 0, 0}, {0, 0, 0}}};
        MODEL_BASE_SHAPE shape{0, 0.5f, c.rateIndex, &t.meshes_[0], 1, c.shapeVertices ? moved.data() : nullptr};
        t.frame_.shapeCount = 1;
        t.frame_.shapes = &shape;
        t.frame_.modelBufferFlag = 1;
        MODEL_TRIANGLE_LIST& list = t.lists_[0];
        MODEL_TRIANGLE_LIST& skinned = t.lists_[1];
        if (!c.indices) list.indices = nullptr;
        if (!c.outline) list.outlineIndices = nullptr;
        if (!c.listPositions) skinned.positions = nullptr;
        MODEL_REC* model = t.ModelMake();
        ASSERT_NE(model, nullptr);
        float rates[2] = {TestSupport::kModelMissingDataRates[0], TestSupport::kModelMissingDataRates[1]};
        MODEL_ANIM_ATTACH attach{};
        attach.inUse = 1;
        attach.blendWeight = 0.25f;
        attach.shapeRates = rates + 1;
        model->animSlotCount = 1;
        model->animAttaches = c.attaches ? &attach : nullptr;
        std::vector<MODEL_SHAPE_WORK_VERTEX> work[2] = {std::vector<MODEL_SHAPE_WORK_VERTEX>(3),
                                                        std::vector<MODEL_SHAPE_WORK_VERTEX>(3)};
        for (int m = 0; m < 2; ++m) t.modelMeshes_[size_t(m)].shapeWork = work[m].data();
        ASSERT_EQ(MV1_D3D11_BaseBuffersCreate(t.baseHandle_, 1, 0), 0);
        ASSERT_NE(list.vertexBufferSet, nullptr);
        const std::vector<uint8_t> indexBytes = BufferRead(MV1_D3D11_SetBuffers(list.vertexBufferSet)[1]);
        ASSERT_GE(indexBytes.size(), 12u);
        std::vector<uint16_t> indices(6);
        std::memcpy(indices.data(), indexBytes.data() + 2 * list.firstIndex, 12);
        EXPECT_EQ(indices, std::vector<uint16_t>(c.expectedIndices, c.expectedIndices + 6));
        // The shapes: vertex 1 at (4, 5, 6), its delta (2, 0, 0).
        ASSERT_EQ(MV1_D3D11_ModelPrepare(t.modelHandle_), 0);
        const std::vector<uint8_t> own = BufferRead(static_cast<ID3D11Buffer*>(t.entries_[0].vertexBuffer));
        ASSERT_EQ(own.size(), 3u * 64u);
        float p[3];
        std::memcpy(p, own.data() + 64, 12);
        EXPECT_EQ(std::vector<float>(p, p + 3), (std::vector<float>{4 + 2 * c.moved, 5, 6}));
        // The processor-skinned list through one bone that moves nothing: its own positions.
        MAT3X4 identity{};
        for (int r = 0; r < 3; ++r) identity.f.m[r][r] = 1.0f;
        MAT3X4* table[1] = {&identity};
        t.modelFrame_.boneMatrixCount = 1;
        t.modelFrame_.boneMatrices = table;
        std::vector<MODEL_TRIANGLE_LIST_FREE_BONE> bones(3, MODEL_TRIANGLE_LIST_FREE_BONE{0, 1.0f});
        skinned.freeBones = bones.data();
        skinned.freeBonesPerVertex = 1;
        MV1_D3D11_FrameVertexBuild(&t.modelFrame_, &skinned, nullptr);
        const std::vector<uint8_t> set = BufferRead(MV1_D3D11_SetBuffers(skinned.vertexBufferSet)[0]);
        ASSERT_GE(set.size(), size_t(skinned.firstVertex + 2) * 64u);
        std::memcpy(p, set.data() + size_t(skinned.firstVertex + 1) * 64u, 12);
        const std::vector<float> want =
            c.listPositions ? std::vector<float>{Px(1, 1), Py(1, 1), Pz(1, 1)} : std::vector<float>{0, 0, 0};
        EXPECT_EQ(std::vector<float>(p, p + 3), want);
        EXPECT_EQ(MV1_D3D11_BaseRelease(&skinned), 0);
        EXPECT_EQ(MV1_D3D11_BaseBuffersRelease(t.baseHandle_), 0);
        model->animAttaches = nullptr;
        t.modelFrame_.boneMatrices = nullptr;
        skinned.freeBones = nullptr;
    }
}

}  // namespace d3d11_model_test
#endif

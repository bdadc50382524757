// Model vertex and index buffers on the system's Direct3D 9, on small models made here: layouts
// by key, the packing of triangle lists into sets with their bounds, the bytes of every layout
// read back from the device's buffers, the buffers' sizes and usages as the device reports them,
// the fall-backs without shaders and after a failed creation, the shapes at their rates, and the
// releases letting the device's objects go.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "mxlib/graphics/graphics_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "d3d9_model_builder.h"
#include "mxlib/graphics/d3d9/d3d9_model_buffer.h"
#include "mxlib/graphics/d3d9/d3d9_model_draw.h"
#include "mxlib/graphics/model_missing_data_cases.h"
#include "support/log_lines.h"
#include "support/native_layer_folder.h"

namespace d3d9_model_buffer_test {

using namespace MxLib;
using TestSupport::D3D9Calls;

TEST(D3D9ModelLayout, KeysStridesAndFormatsFollowTheLayoutTable) {
    const DWORD rigid = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR;
    struct Case {
        int kind, replicated, tangents, uvSets;
        int key, stride;
        DWORD fvf;
    } cases[] = {
        // rigid without tangents: 64 + 16n, the only layout with a format code
        {0, 0, 0, 0, 0, 64, rigid},
        {0, 0, 0, 1, 2, 96, rigid | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1)},
        {0, 0, 0, 3, 3, 112,
         rigid | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1) | D3DFVF_TEXCOORDSIZE4(2)},
        // rigid with tangents: 56 + 16n
        {0, 0, 1, 2, 11, 88, 0},
        // four bones: 52 + 16n, 76 + 16n; a rigid list of a replicating base takes it
        {1, 0, 0, 2, 20, 84, 0},
        {0, 1, 0, 2, 20, 84, 0},
        {1, 0, 1, 8, 35, 204, 0},
        // eight bones: 72 + 16n, 96 + 16n
        {2, 0, 0, 0, 36, 72, 0},
        {2, 1, 0, 1, 38, 104, 0},
        {2, 0, 1, 8, 53, 224, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " tangents " << c.tangents << " uv " << c.uvSets);
        const int key = MV1_D3D9_LayoutKey(c.kind, c.replicated, c.tangents, c.uvSets);
        EXPECT_EQ(key, c.key);
        const MV1_D3D9_LAYOUT layout = MV1_D3D9_LayoutGet(key);
        EXPECT_EQ(layout.stride, c.stride);
        EXPECT_EQ(layout.fvf, c.fvf);
        EXPECT_EQ(layout.needsShaders, c.fvf == 0);
    }
    // A list with a free number of bones never takes a layout.
    EXPECT_EQ(MV1_D3D9_LayoutKey(3, 0, 0, 2), -1);
    EXPECT_EQ(MV1_D3D9_LayoutGet(-1).stride, 0);
    EXPECT_EQ(MV1_D3D9_LayoutGet(54).stride, 0);
}
// A base of bare lists (no vertex data: placing reads counts alone), one mesh for all.
struct BareBase {
    MODEL_BASE_REC base{};
    MODEL_BASE_MESH mesh{};
    std::vector<MODEL_TRIANGLE_LIST> lists;
    void Add(int kind, int vertices, int indices, int outline, int replication = 1) {
        MODEL_TRIANGLE_LIST l{};
        l.container = &mesh;
        l.kind = uint16_t(kind);
        l.vertexCount = vertices;
        l.indexCount = uint16_t(indices);
        l.outlineIndexCount = uint16_t(outline);
        l.replicationCount = replication;
        lists.push_back(l);
    }
    MODEL_BASE_REC* Get() {
        mesh.uvSetCount = 2;
        base.triangleListCount = int(lists.size());
        base.triangleLists = lists.data();
        return &base;
    }
};

TEST(D3D9ModelLayout, SetsTakeListsUpToTheirBoundsAndChainNewOnes) {
    // The list too large for any set is logged, into a folder of the test's own.
    TestSupport::NativeLayerFolder folder;
    ASSERT_TRUE(folder.Enter("d3d9_layout_"));
    BareBase b;
    // Five full lists and one short of 0x10000 fill a set to exactly 0x5FFFF vertices.
    for (int i = 0; i < 5; ++i) b.Add(0, 0x10000, 3, 0);
    b.Add(0, 0xFFFF, 3, 0);
    // One vertex more starts a second set of the same key.
    b.Add(0, 1, 3, 3);
    // Own plus outline indices past 0xBFFFF start a third.
    for (int i = 0; i < 13; ++i) b.Add(0, 3, 0xFFFF, 0);
    // A list with a free number of bones is never placed; one whose copies pass the 16-bit reach
    // neither.
    b.Add(3, 3, 3, 0);
    b.Add(0, 0x8001, 3, 0, 2);
    MODEL_BASE_REC* base = b.Get();
    // A replicating base: its rigid lists take the four-bone layout, key 2 + 18.
    base->replicationFlag = 1;
    ASSERT_EQ(MV1_D3D9_ListsPlace(base), 0);
    ASSERT_EQ(base->keyCount[20], 3);
    EXPECT_EQ(base->vertexBufferSetCount, 3);
    MODEL_VERTEX_BUFFER_SET* first = base->keyFirst[20];
    EXPECT_EQ(first->vertexCount, 0x5FFFF);
    EXPECT_EQ(first->indexCount, 18);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(b.lists[i].vertexBufferSet, first);
        EXPECT_EQ(b.lists[i].firstVertex, int(i) * 0x10000);
        EXPECT_EQ(b.lists[i].firstIndex, int(i) * 3);
    }
    MODEL_VERTEX_BUFFER_SET* second = first->next;
    EXPECT_EQ(b.lists[6].vertexBufferSet, second);
    EXPECT_EQ(b.lists[6].firstVertex, 0);
    EXPECT_EQ(b.lists[6].firstOutlineIndex, 3);
    // 6 + 12 x 65,535 = 786,426 stays under 786,431; one list more would pass it.
    for (size_t i = 7; i < 19; ++i) EXPECT_EQ(b.lists[i].vertexBufferSet, second) << i;
    EXPECT_EQ(second->indexCount, 6 + 12 * 0xFFFF);
    EXPECT_EQ(b.lists[19].vertexBufferSet, base->keyLast[20]);
    EXPECT_EQ(b.lists[19].firstIndex, 0);
    EXPECT_EQ(base->keyLast[20]->prev, second);
    EXPECT_EQ(b.lists[20].vertexBufferSet, nullptr);
    EXPECT_EQ(b.lists[21].vertexBufferSet, nullptr);
    const std::string log = folder.ReadLog();
    EXPECT_EQ(TestSupport::LogLineCount(log, "モデルのトライアングルリストの頂点が多すぎるため頂点バッファに入れません"), 1)
        << log;
    MV1_D3D9_SetsFree(base, 0);
    EXPECT_EQ(base->vertexBufferSetCount, 0);
    EXPECT_EQ(base->keyFirst[20], nullptr);
    EXPECT_EQ(base->keyCount[20], 0);
    EXPECT_EQ(b.lists[0].vertexBufferSet, nullptr);
}

// A list's indices, all its copies, are bounded as its vertices are, whether it would open a set
// or join one: one vertex in 65,536 copies with 65,535 + 2 indices would otherwise make a
// 65,536-index buffer and then write about 4.3e9 indices into it. The placing comes before any
// buffer, so nothing that large is made here. The same lists fit as on Direct3D 11.
TEST(D3D9ModelLayout, AListPastTheIndexBoundIsLeftOutWhereverItWouldGo) {
    const struct {
        int vertices;
        int64_t indices;
        bool fits;
    } lists[] = {{0x10000, 3, true},  {0x10001, 3, false}, {3, 0xBFFFF, true},
                 {3, 0xC0000, false}, {0, 0, true},        {1, int64_t(0xFFFF + 2) * 0x10000, false},
                 {-1, 3, false},      {3, -1, false}};
    for (const auto& l : lists) EXPECT_EQ(MV1_D3D9_ListFits(l.vertices, l.indices), l.fits) << l.indices;

    const char* const kTooManyIndices =
        "モデルのトライアングルリストのインデックスが多すぎるためインデックスバッファに入れません";
    struct Case {
        const char* name;
        bool before, after;  // a small list before and after the large one
    } cases[] = {{"alone, in a new set", false, false}, {"between two small lists", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::NativeLayerFolder folder;
        ASSERT_TRUE(folder.Enter("d3d9_indices_"));
        BareBase b;
        if (c.before) b.Add(0, 3, 3, 0);
        b.Add(0, 1, 0xFFFF, 2, 0x10000);
        if (c.after) b.Add(0, 3, 3, 0);
        MODEL_BASE_REC* base = b.Get();
        base->replicationFlag = 1;
        ASSERT_EQ(MV1_D3D9_ListsPlace(base), 0);
        const size_t large = c.before ? 1 : 0;
        EXPECT_EQ(b.lists[large].vertexBufferSet, nullptr);
        // The small lists share one set of their own indices alone.
        EXPECT_EQ(base->vertexBufferSetCount, c.before ? 1 : 0);
        if (c.before) {
            EXPECT_EQ(b.lists[0].vertexBufferSet, b.lists[2].vertexBufferSet);
            EXPECT_EQ(base->keyFirst[20]->indexCount, 6);
            EXPECT_EQ(b.lists[2].firstIndex, 3);
        }
        const std::string log = folder.ReadLog();
        EXPECT_EQ(TestSupport::LogLineCount(log, kTooManyIndices), 1) << log;
        MV1_D3D9_SetsFree(base, 0);
    }

    // Lists of no vertices still chain a new set at the index bound: 12 x 65,535 fit, 13 do not.
    BareBase b;
    for (int i = 0; i < 13; ++i) b.Add(0, 0, 0xFFFF, 0);
    MODEL_BASE_REC* base = b.Get();
    ASSERT_EQ(MV1_D3D9_ListsPlace(base), 0);
    EXPECT_EQ(base->keyCount[2], 2);
    ASSERT_NE(base->keyFirst[2], nullptr);
    EXPECT_EQ(base->keyFirst[2]->indexCount, 12 * 0xFFFF);
    EXPECT_EQ(b.lists[12].vertexBufferSet, base->keyLast[2]);
    EXPECT_EQ(b.lists[12].firstIndex, 0);
    MV1_D3D9_SetsFree(base, 0);
}

// The bytes of one vertex as the layouts are described, piece by piece.
struct Bytes {
    std::vector<uint8_t> data;
    Bytes& F(std::initializer_list<float> values) {
        for (float v : values) Raw(&v, 4);
        return *this;
    }
    Bytes& U(uint32_t v) { return Raw(&v, 4); }
    Bytes& B(std::initializer_list<uint8_t> values) {
        for (uint8_t v : values) data.push_back(v);
        return *this;
    }
    Bytes& Raw(const void* p, size_t n) {
        data.insert(data.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return *this;
    }
};

// The builder's colours as the device takes them (ARGB): diffuse bytes (0x30 + i, 0x20, 0x10,
// 0xFF), specular bytes (0x60, 0x50, 0x40, 0x80).
uint32_t Diffuse(int i) {
    return 0xFF000000u | uint32_t(0x30 + i) << 16 | 0x2000u | 0x10u;
}
constexpr uint32_t kSpecular = 0x80605040u;

class D3D9ModelBufferTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        GraphicsStateGet().hardwareActive = 1;
        model_ = std::make_unique<TestSupport::D3D9TestModel>();
    }
    void TearDown() override {
        model_.reset();
        TestSupport::D3D9NativeTest::TearDown();
    }
    bool Shaders() const { return D3D9GfxStateGet().vertexShader20 && GraphicsStateGet().shadersUsable; }
    // The whole content of a buffer as the device holds it.
    template <typename Buffer>
    std::vector<uint8_t> Read(Buffer* buffer) {
        void* data = nullptr;
        std::vector<uint8_t> out;
        typename std::conditional<std::is_same<Buffer, IDirect3DVertexBuffer9>::value, D3DVERTEXBUFFER_DESC,
                                  D3DINDEXBUFFER_DESC>::type desc;
        EXPECT_EQ(buffer->GetDesc(&desc), S_OK);
        EXPECT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), S_OK);
        if (data) out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + desc.Size);
        buffer->Unlock();
        return out;
    }
    static std::vector<uint8_t> Slice(const std::vector<uint8_t>& all, size_t from, size_t size) {
        if (from + size > all.size()) return {};
        return std::vector<uint8_t>(all.begin() + long(from), all.begin() + long(from + size));
    }
    static IDirect3DVertexBuffer9* Vertices(const MODEL_TRIANGLE_LIST& list) {
        return MV1_D3D9_SetBuffers(list.vertexBufferSet)->vertexBuffer;
    }
    static IDirect3DIndexBuffer9* Indices(const MODEL_TRIANGLE_LIST& list) {
        return MV1_D3D9_SetBuffers(list.vertexBufferSet)->indexBuffer;
    }
    // A rigid list with one UV set (its outline indices after its own) and a four-bone list of
    // three bones with tangents and two sets.
    void TwoLists() {
        TestSupport::D3D9ModelListPlan rigid;
        rigid.outline = {2, 1, 0};
        TestSupport::D3D9ModelListPlan skinned;
        skinned.kind = 1;
        skinned.uvSets = 2;
        skinned.normalMap = 1;
        skinned.boneCount = 3;
        model_->Build({rigid, skinned});
    }
    std::unique_ptr<TestSupport::D3D9TestModel> model_;
};

TEST_F(D3D9ModelBufferTest, EveryLayoutIsWrittenAsDescribedAndReadsBackFromTheDevice) {
    if (!Shaders()) GTEST_SKIP() << "the device runs no shaders";
    TwoLists();
    ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    const MODEL_BASE_REC* base = model_->base;
    EXPECT_EQ(base->buffersCreated, 1);
    EXPECT_EQ(base->keepFlag, 1);
    EXPECT_EQ(base->vertexBufferSetCount, 2);
    // Rigid, one UV set counted as two: key 2, stride 64 + 32, the set written twice.
    const MODEL_TRIANGLE_LIST& rigid = model_->lists_[0];
    ASSERT_NE(rigid.vertexBufferSet, nullptr);
    ASSERT_EQ(base->keyFirst[2], rigid.vertexBufferSet);
    EXPECT_EQ(rigid.vertexBufferSet->vertexStride, 96);
    D3DVERTEXBUFFER_DESC vd;
    ASSERT_EQ(Vertices(rigid)->GetDesc(&vd), S_OK);
    EXPECT_EQ(vd.Size, 3u * 96);
    EXPECT_EQ(vd.Usage, DWORD(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(vd.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(vd.FVF, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2 |
                          D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1));
    const std::vector<uint8_t> rigidBytes = Read(Vertices(rigid));
    ASSERT_EQ(rigidBytes.size(), 3u * 96);
    for (int i = 0; i < 3; ++i) {
        const float f = float(i);
        Bytes e;
        e.F({f, f + 0.5f, -f, 0, 1, 0}).U(Diffuse(i)).U(kSpecular);
        e.F({f * 0.25f, 1 - f * 0.25f, 1, 1, f * 0.25f, 1 - f * 0.25f, 1, 1});
        EXPECT_EQ(Slice(rigidBytes, size_t(i) * 96, 64), e.data) << "rigid vertex " << i;
    }
    D3DINDEXBUFFER_DESC id;
    ASSERT_EQ(Indices(rigid)->GetDesc(&id), S_OK);
    EXPECT_EQ(id.Format, D3DFMT_INDEX16);
    EXPECT_EQ(id.Usage, DWORD(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(Read(Indices(rigid)), (Bytes{}.B({0, 0, 1, 0, 2, 0, 2, 0, 1, 0, 0, 0}).data));
    EXPECT_EQ(rigid.firstOutlineIndex, 3);

    // Four bones with tangents and two sets: key 2 + 9 x (1 + 2) = 29, stride 76 + 32.
    const MODEL_TRIANGLE_LIST& skinned = model_->lists_[1];
    ASSERT_NE(skinned.vertexBufferSet, nullptr);
    ASSERT_EQ(base->keyFirst[29], skinned.vertexBufferSet);
    ASSERT_EQ(Vertices(skinned)->GetDesc(&vd), S_OK);
    EXPECT_EQ(vd.Size, 3u * 108);
    EXPECT_EQ(vd.FVF, 0u);
    const std::vector<uint8_t> skinnedBytes = Read(Vertices(skinned));
    ASSERT_EQ(skinnedBytes.size(), 3u * 108);
    for (int i = 0; i < 3; ++i) {
        const float f = float(i);
        Bytes e;
        // Bone indices as register numbers (bone x 3).
        e.F({f, f + 0.5f, -f}).B({3, 0, 6, 0}).F({0.5f, 0.25f, 0.25f, 0});
        e.F({1, 0, 0, 0, 0, 1, 0, 1, 0}).U(Diffuse(i)).U(kSpecular);
        e.F({f * 0.25f, 1 - f * 0.25f, 1, 1, 0.5f, f, 1, 1});
        EXPECT_EQ(Slice(skinnedBytes, size_t(i) * 108, 108), e.data) << "skinned vertex " << i;
    }
    EXPECT_EQ(Read(Indices(skinned)), (Bytes{}.B({0, 0, 1, 0, 2, 0}).data));

    // Built buffers are not built again.
    const int creates = D3D9Calls().Count("CreateVertexBuffer");
    EXPECT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    EXPECT_EQ(D3D9Calls().Count("CreateVertexBuffer"), creates);
}

TEST_F(D3D9ModelBufferTest, ReplicatedListsRepeatVerticesWithShiftedBonesAndIndices) {
    if (!Shaders()) GTEST_SKIP() << "the device runs no shaders";
    TestSupport::D3D9ModelListPlan plan;
    plan.outline = {2, 1, 0};
    plan.replication = 3;
    model_->Build({plan}, 1);
    ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    // A rigid list of a replicating base takes the four-bone layout: key 2 + 18, stride 52 + 32.
    const MODEL_TRIANGLE_LIST& list = model_->lists_[0];
    ASSERT_NE(list.vertexBufferSet, nullptr);
    ASSERT_EQ(model_->base->keyFirst[20], list.vertexBufferSet);
    const std::vector<uint8_t> bytes = Read(Vertices(list));
    ASSERT_EQ(bytes.size(), 9u * 84);
    for (int copy = 0; copy < 3; ++copy)
        for (int i = 0; i < 3; ++i) {
            const float f = float(i);
            // Copy c adds c x 3 x the list's one bone to every index byte.
            const uint8_t bone = uint8_t(copy * 3);
            Bytes e;
            e.F({f, f + 0.5f, -f}).B({bone, bone, bone, bone}).F({1, 0, 0, 0});
            e.F({0, 1, 0}).U(Diffuse(i)).U(kSpecular);
            e.F({f * 0.25f, 1 - f * 0.25f, 1, 1, f * 0.25f, 1 - f * 0.25f, 1, 1});
            EXPECT_EQ(Slice(bytes, size_t(copy * 3 + i) * 84, 84), e.data) << "copy " << copy << " vertex " << i;
        }
    // Own indices of each copy, then the outline indices of each copy.
    EXPECT_EQ(list.firstOutlineIndex, 9);
    Bytes e;
    for (uint8_t v : {0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 1, 0, 5, 4, 3, 8, 7, 6}) e.B({v, 0});
    EXPECT_EQ(Read(Indices(list)), e.data);
}

TEST_F(D3D9ModelBufferTest, WithoutShadersOnlyRigidListsWithoutTangentsGetBuffers) {
    if (!D3D9GfxStateGet().vertexShader20) GTEST_SKIP() << "the device has no vertex shader 2.0";
    GraphicsStateGet().shadersUsable = 0;
    TwoLists();
    ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    EXPECT_EQ(model_->base->buffersCreated, 1);
    EXPECT_EQ(model_->base->vertexBufferSetCount, 1);
    EXPECT_NE(model_->lists_[0].vertexBufferSet, nullptr);
    EXPECT_EQ(model_->lists_[1].vertexBufferSet, nullptr);
    EXPECT_EQ(model_->base->keyCount[29], 0);
    EXPECT_EQ(D3D9Calls().Count("CreateVertexBuffer"), 1);
}

TEST_F(D3D9ModelBufferTest, AFailedCreationLeavesNoSetAndTheBaseUnbuilt) {
    if (!Shaders()) GTEST_SKIP() << "the device runs no shaders";
    TwoLists();
    // The first creation of the kind fails: before anything was made, or (the index buffer) with
    // the first set's vertex buffer made and locked.
    for (const char* failing : {"CreateVertexBuffer", "CreateIndexBuffer"}) {
        SCOPED_TRACE(failing);
        D3D9Calls().failures[failing] = 1;
        EXPECT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), -1);
        const MODEL_BASE_REC* base = model_->base;
        EXPECT_EQ(base->buffersCreated, 0);
        EXPECT_EQ(base->vertexBufferSetCount, 0);
        EXPECT_EQ(model_->lists_[0].vertexBufferSet, nullptr);
        EXPECT_EQ(model_->lists_[1].vertexBufferSet, nullptr);
        for (int key = 0; key < kModelVertexBufferKeyCount; ++key) EXPECT_EQ(base->keyFirst[key], nullptr) << key;
        // A later build goes through.
        ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
        EXPECT_EQ(base->vertexBufferSetCount, 2);
        ASSERT_EQ(MV1_D3D9_BaseBuffersRelease(model_->baseHandle), 0);
    }
}

TEST_F(D3D9ModelBufferTest, ShapesMoveTheModelsOwnBufferAtTheirRates) {
    if (!D3D9GfxStateGet().vertexShader20) GTEST_SKIP() << "the device has no vertex shader 2.0";
    // The builder's shape moves vertex 1 by (0, 10, 0) and its normal by (0, 0, 1), own rate 0.5.
    struct Case {
        const char* name;
        int mode;
        int attached, paused;
        float y, normalZ;
    } cases[] = {
        {"own rate alone (mode 1)", 1, 1, 0, 1.5f + 5, 0.5f},
        {"own rate plus the attachment's rate times its weight", 0, 1, 0, 1.5f + 10 * (0.5f + 2 * 0.25f), 1.0f},
        {"a paused attachment adds nothing", 0, 1, 1, 1.5f + 5, 0.5f},
        {"other modes are skipped", 2, 1, 0, 1.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::D3D9ModelListPlan plan;
        plan.shapes = 1;
        model_.reset();  // the old model's handle types go first
        model_ = std::make_unique<TestSupport::D3D9TestModel>();
        model_->Build({plan});
        model_->shapes_[0].mode = c.mode;
        float rates[1] = {2.0f};
        MODEL_ANIM_ATTACH attach{};
        attach.inUse = c.attached;
        attach.paused = c.paused;
        attach.blendWeight = 0.25f;
        attach.shapeRates = rates;
        model_->model->animSlotCount = 1;
        model_->model->animAttaches = &attach;
        ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
        // The model's own buffer came with the base's: dynamic, of the set's layout.
        auto* own = static_cast<IDirect3DVertexBuffer9*>(model_->entries_[0].vertexBuffer);
        ASSERT_NE(own, nullptr);
        D3DVERTEXBUFFER_DESC vd;
        ASSERT_EQ(own->GetDesc(&vd), S_OK);
        EXPECT_EQ(vd.Size, 3u * 96);
        EXPECT_EQ(vd.Usage, DWORD(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC));
        EXPECT_EQ(vd.FVF, MV1_D3D9_SetBuffers(model_->lists_[0].vertexBufferSet)->fvf);
        EXPECT_EQ(model_->model->shapeChanged, 1);
        EXPECT_EQ(model_->modelFrame_.vertexBufferDirty, 1);
        ASSERT_EQ(MV1_D3D9_ModelPrepare(model_->modelHandle), 0);
        EXPECT_EQ(model_->model->shapeChanged, 0);
        EXPECT_EQ(model_->modelFrame_.vertexBufferDirty, 0);
        const std::vector<uint8_t> bytes = Read(own);
        Bytes e;
        e.F({1, c.y, -1, 0, 1, c.normalZ}).U(Diffuse(1)).U(kSpecular).F({0.25f, 0.75f, 1, 1, 0.25f, 0.75f, 1, 1});
        EXPECT_EQ(Slice(bytes, 96, 64), e.data);
        // Unmoved vertices keep the base's values.
        EXPECT_EQ(Slice(bytes, 0, 12), Bytes{}.F({0, 0.5f, -0.0f}).data);
        // Once applied, nothing happens until the shapes change again.
        D3D9Calls() = {};
        ASSERT_EQ(MV1_D3D9_ModelPrepare(model_->modelHandle), 0);
        EXPECT_EQ(model_->model->shapeChanged, 0);
        MV1_D3D9_BaseBuffersRelease(model_->baseHandle);
        EXPECT_EQ(model_->entries_[0].vertexBuffer, nullptr);
        model_->model->animAttaches = nullptr;
    }
}

TEST_F(D3D9ModelBufferTest, DetachingAnAnimationAppliesTheShapesAgainWithoutIt) {
    if (!D3D9GfxStateGet().vertexShader20) GTEST_SKIP() << "the device has no vertex shader 2.0";
    TestSupport::D3D9ModelListPlan plan;
    plan.shapes = 1;
    model_->Build({plan});
    model_->shapes_[0].mode = 0;
    float rates[1] = {2.0f};
    MODEL_ANIM_ATTACH attach{};
    attach.inUse = 1;
    attach.blendWeight = 0.25f;
    attach.shapeRates = rates;
    model_->model->animSlotCount = 1;
    model_->model->animAttachCount = 1;
    model_->model->animAttaches = &attach;
    ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    auto* own = static_cast<IDirect3DVertexBuffer9*>(model_->entries_[0].vertexBuffer);
    ASSERT_NE(own, nullptr);
    const auto y = [&] {
        const std::vector<uint8_t> bytes = Read(own);
        float v = 0;
        if (bytes.size() >= 96 + 8) std::memcpy(&v, bytes.data() + 96 + 4, 4);
        return v;
    };
    ASSERT_EQ(MV1_D3D9_ModelPrepare(model_->modelHandle), 0);
    EXPECT_EQ(y(), 1.5f + 10 * (0.5f + 2 * 0.25f));
    // The module's detach marks the shapes; the next prepare leaves the animation's rate out.
    ASSERT_EQ(MV1_AnimDetach(model_->modelHandle, 0), 0);
    EXPECT_EQ(model_->model->shapeChanged, 1);
    ASSERT_EQ(MV1_D3D9_ModelPrepare(model_->modelHandle), 0);
    EXPECT_EQ(y(), 1.5f + 10 * 0.5f);
    model_->model->animAttaches = nullptr;
}

TEST_F(D3D9ModelBufferTest, AListWithoutAnOwnBufferGetsItsShapedSource) {
    // Kind 3 is never in a set: its shapes go to the array the processor path reads.
    TestSupport::D3D9ModelListPlan plan;
    plan.kind = 3;
    plan.shapes = 1;
    model_->Build({plan});
    ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    EXPECT_EQ(model_->entries_[0].vertexBuffer, nullptr);
    model_->model->shapeChanged = 1;
    model_->modelFrame_.vertexBufferDirty = 1;
    ASSERT_EQ(MV1_D3D9_ModelPrepare(model_->modelHandle), 0);
    const auto* shaped = static_cast<const MODEL_SHAPE_WORK_VERTEX*>(model_->entries_[0].shapedSource);
    ASSERT_NE(shaped, nullptr);
    const float expected[3][6] = {{0, 0.5f, 0, 0, 1, 0}, {1, 6.5f, -1, 0, 1, 0.5f}, {2, 2.5f, -2, 0, 1, 0}};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) {
            EXPECT_FLOAT_EQ(shaped[i].position[c], expected[i][c]) << i;
            EXPECT_FLOAT_EQ(shaped[i].normal[c], expected[i][3 + c]) << i;
        }
    // Released with the model's buffers, and marked to be applied again.
    model_->model->shapeChanged = 0;
    ASSERT_EQ(MV1_D3D9_ModelBuffersRelease(model_->modelHandle), 0);
    EXPECT_EQ(model_->entries_[0].shapedSource, nullptr);
    EXPECT_EQ(model_->model->shapeChanged, 1);
}

// A mesh without positions or vertex records, a frame without normals, a shape without vertices:
// the shapes are applied from zeros where data is missing, and nothing missing is read.
TEST_F(D3D9ModelBufferTest, ShapesOverMissingDataStartFromZeros) {
    struct Case {
        const char* name;
        bool positions, vertices, normals, shapeVertices;
        float expected[3][6];  // the shaped source, vertex by vertex: position, normal
    } cases[] = {
        {"everything there",
         true,
         true,
         true,
         true,
         {{0, 0.5f, 0, 0, 1, 0}, {1, 6.5f, -1, 0, 1, 0.5f}, {2, 2.5f, -2, 0, 1, 0}}},
        {"no positions", false, true, true, true, {{0, 0, 0, 0, 1, 0}, {0, 5, 0, 0, 1, 0.5f}, {0, 0, 0, 0, 1, 0}}},
        {"no vertex records",
         true,
         false,
         true,
         true,
         {{0, 0.5f, 0, 0, 0, 0}, {1, 6.5f, -1, 0, 0, 0.5f}, {2, 2.5f, -2, 0, 0, 0}}},
        {"no normals",
         true,
         true,
         false,
         true,
         {{0, 0.5f, 0, 0, 0, 0}, {1, 6.5f, -1, 0, 0, 0.5f}, {2, 2.5f, -2, 0, 0, 0}}},
        {"a shape without vertices",
         true,
         true,
         true,
         false,
         {{0, 0.5f, 0, 0, 1, 0}, {1, 1.5f, -1, 0, 1, 0}, {2, 2.5f, -2, 0, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::D3D9ModelListPlan plan;
        plan.kind = 3;
        plan.shapes = 1;
        model_.reset();
        model_ = std::make_unique<TestSupport::D3D9TestModel>();
        model_->Build({plan});
        ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
        if (!c.positions) model_->baseMeshes_[0].positions = nullptr;
        if (!c.vertices) model_->baseMeshes_[0].vertices = nullptr;
        if (!c.normals) model_->frame_.normals = nullptr;
        if (!c.shapeVertices) model_->shapes_[0].vertices = nullptr;
        model_->model->shapeChanged = 1;
        model_->modelFrame_.vertexBufferDirty = 1;
        ASSERT_EQ(MV1_D3D9_ModelPrepare(model_->modelHandle), 0);
        const auto* shaped = static_cast<const MODEL_SHAPE_WORK_VERTEX*>(model_->entries_[0].shapedSource);
        ASSERT_NE(shaped, nullptr);
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) {
                EXPECT_FLOAT_EQ(shaped[i].position[k], c.expected[i][k]) << i;
                EXPECT_FLOAT_EQ(shaped[i].normal[k], c.expected[i][3 + k]) << i;
            }
    }
}

// Index arrays, rate slots, attachments, shape vertices and list positions the loader left out
// or out of range: nothing missing is read, with the results Direct3D 11 gives for the same.
TEST_F(D3D9ModelBufferTest, MissingLoaderDataGivesTheResultsOfTheOtherBackEnd) {
    for (const TestSupport::ModelMissingDataCase& c : TestSupport::kModelMissingDataCases) {
        SCOPED_TRACE(c.name);
        TestSupport::D3D9ModelListPlan rigid;
        rigid.outline = {2, 1, 0};
        // Kind 3: the shapes go to its shaped source, which needs no shaders.
        TestSupport::D3D9ModelListPlan shaped;
        shaped.kind = 3;
        shaped.shapes = 1;
        model_.reset();
        model_ = std::make_unique<TestSupport::D3D9TestModel>();
        model_->Build({rigid, shaped});
        MODEL_TRIANGLE_LIST& list = model_->lists_[0];
        if (!c.indices) list.indices = nullptr;
        if (!c.outline) list.outlineIndices = nullptr;
        if (!c.listPositions) model_->lists_[1].positions = nullptr;
        MODEL_BASE_SHAPE& shape = model_->shapes_[0];
        shape.mode = 0;
        shape.rateIndex = c.rateIndex;
        if (!c.shapeVertices) shape.vertices = nullptr;
        float rates[2] = {TestSupport::kModelMissingDataRates[0], TestSupport::kModelMissingDataRates[1]};
        MODEL_ANIM_ATTACH attach{};
        attach.inUse = 1;
        attach.blendWeight = 0.25f;
        attach.shapeRates = rates + 1;
        model_->model->animSlotCount = 1;
        model_->model->animAttaches = c.attaches ? &attach : nullptr;
        ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
        ASSERT_NE(list.vertexBufferSet, nullptr);
        Bytes indices;
        for (uint16_t v : c.expectedIndices) indices.Raw(&v, 2);
        EXPECT_EQ(Read(Indices(list)), indices.data);
        model_->model->shapeChanged = 1;
        model_->modelFrame_.vertexBufferDirty = 1;
        ASSERT_EQ(MV1_D3D9_ModelPrepare(model_->modelHandle), 0);
        const auto* work = static_cast<const MODEL_SHAPE_WORK_VERTEX*>(model_->entries_[1].shapedSource);
        ASSERT_NE(work, nullptr);
        // The builder's vertex 1 at (1, 1.5, -1), its shape's delta (0, 10, 0).
        const std::vector<float> want =
            c.listPositions ? std::vector<float>{1, 1.5f + 10 * c.moved, -1} : std::vector<float>{0, 0, 0};
        EXPECT_EQ(std::vector<float>(work[1].position, work[1].position + 3), want);
        model_->model->animAttaches = nullptr;
    }
}

TEST_F(D3D9ModelBufferTest, ReleasesLetTheDeviceGoAndBadHandlesChangeNothing) {
    if (!Shaders()) GTEST_SKIP() << "the device runs no shaders";
    TestSupport::D3D9ModelListPlan plan;
    plan.shapes = 1;
    model_->Build({plan});
    ASSERT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    IDirect3DVertexBuffer9* shared = Vertices(model_->lists_[0]);
    auto* own = static_cast<IDirect3DVertexBuffer9*>(model_->entries_[0].vertexBuffer);
    ASSERT_NE(own, nullptr);
    shared->AddRef();
    own->AddRef();
    // Bad handles: -1, nothing released.
    const HANDLE_ID stale = model_->modelHandle ^ (1 << 18);
    for (HANDLE_ID bad : {HANDLE_ID(-1), stale, model_->baseHandle}) {
        EXPECT_EQ(MV1_D3D9_ModelBuffersRelease(bad), -1) << bad;
        EXPECT_EQ(MV1_D3D9_ModelBuffersCreate(bad, 0), -1) << bad;
    }
    EXPECT_EQ(MV1_D3D9_BaseBuffersRelease(model_->modelHandle), -1);
    EXPECT_NE(model_->entries_[0].vertexBuffer, nullptr);
    // The base's release takes its models' own buffers with it; only the test's hold remains.
    ASSERT_EQ(MV1_D3D9_BaseBuffersRelease(model_->baseHandle), 0);
    EXPECT_EQ(shared->Release(), 0u);
    EXPECT_EQ(own->Release(), 0u);
    EXPECT_EQ(model_->base->buffersCreated, 0);
    EXPECT_EQ(model_->base->vertexBufferSetCount, 0);
    EXPECT_EQ(model_->lists_[0].vertexBufferSet, nullptr);
    EXPECT_EQ(model_->entries_[0].vertexBuffer, nullptr);
}

TEST_F(D3D9ModelBufferTest, NothingIsBuiltWithoutHardwareDrawing) {
    GraphicsStateGet().hardwareActive = 0;
    TwoLists();
    EXPECT_EQ(MV1_D3D9_BaseBuffersCreate(model_->baseHandle, 1, 0), 0);
    EXPECT_EQ(model_->base->buffersCreated, 0);
    EXPECT_EQ(model_->base->vertexBufferSetCount, 0);
    EXPECT_EQ(D3D9Calls().Count("CreateVertexBuffer"), 0);
}

}  // namespace d3d9_model_buffer_test
#endif

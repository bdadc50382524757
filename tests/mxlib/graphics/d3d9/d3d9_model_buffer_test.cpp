// Model vertex and index buffers on the system's Direct3D 9: layouts by key, the packing of
// triangle lists into sets with their bounds, the bytes of every layout read back from the
// device's buffers, the buffers' sizes and usages as the device reports them, the fall-backs
// without shaders and after a failed creation, and the shapes' rates and deltas.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxlib/graphics/graphics_state.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"
// The back end's own headers follow the fixture's.
#include "mxlib/graphics/d3d9/d3d9_model_buffer.h"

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

MV1_D3D9_LIST_SOURCE Sized(int kind, int vertices, int indices, int outline, MV1_D3D9_LIST_PLACE* place,
                           int replication = 1) {
    MV1_D3D9_LIST_SOURCE l{};
    l.kind = kind;
    l.uvSets = 2;
    l.replication = replication;
    l.boneCount = 1;
    l.vertexCount = vertices;
    l.indexCount = indices;
    l.outlineIndexCount = outline;
    l.place = place;
    return l;
}

TEST(D3D9ModelLayout, SetsTakeListsUpToTheirBoundsAndChainNewOnes) {
    MV1_D3D9_BASE_BUFFERS base{};
    std::vector<MV1_D3D9_LIST_PLACE> places(10);
    std::vector<MV1_D3D9_LIST_SOURCE> lists;
    // Five full lists and one short of 0x10000 fill a set to exactly 0x5FFFF vertices.
    for (int i = 0; i < 5; ++i) lists.push_back(Sized(0, 0x10000, 3, 0, &places[size_t(i)]));
    lists.push_back(Sized(0, 0xFFFF, 3, 0, &places[5]));
    // One vertex more starts a second set of the same key.
    lists.push_back(Sized(0, 1, 3, 3, &places[6]));
    // Indices: own plus outline past 0xBFFFF in the second set starts a third.
    lists.push_back(Sized(0, 3, 0xBFFFF - 6 - 5, 6, &places[7]));
    // A list with a free number of bones is never placed; one past 16-bit reach neither.
    lists.push_back(Sized(3, 3, 3, 0, &places[8]));
    lists.push_back(Sized(0, 0x8001, 3, 0, &places[9], 2));
    ASSERT_EQ(MV1_D3D9_ListsPlace(&base, lists.data(), int(lists.size()), 0), 0);

    const MV1_D3D9_KEY_SETS& key = base.keys[2];
    ASSERT_EQ(key.count, 3);
    EXPECT_EQ(base.setTotal, 3);
    EXPECT_EQ(key.first->vertexCount, 0x5FFFF);
    EXPECT_EQ(key.first->indexCount, 18);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(places[size_t(i)].set, key.first);
        EXPECT_EQ(places[size_t(i)].firstVertex, i * 0x10000);
        EXPECT_EQ(places[size_t(i)].firstIndex, i * 3);
    }
    const MODEL_VERTEX_BUFFER_SET* second = key.first->next;
    EXPECT_EQ(places[6].set, second);
    EXPECT_EQ(places[6].firstVertex, 0);
    EXPECT_EQ(places[6].firstOutlineIndex, 3);
    EXPECT_EQ(second->indexCount, 6);
    EXPECT_EQ(places[7].set, key.last);
    EXPECT_EQ(key.last->previous, second);
    EXPECT_EQ(places[7].firstOutlineIndex, 0xBFFFF - 11);
    EXPECT_EQ(places[8].set, nullptr);
    EXPECT_EQ(places[9].set, nullptr);
    EXPECT_EQ(MV1_D3D9_BaseBuffersFree(&base, lists.data(), int(lists.size()), 0), 0);
    EXPECT_EQ(base.setTotal, 0);
    EXPECT_EQ(base.keys[2].first, nullptr);
    EXPECT_EQ(places[0].set, nullptr);
}

TEST(D3D9ModelLayout, ShapeRatesByModeAndDeltasOnTheWorkArray) {
    const float rates[2] = {0.5f, 0.25f}, weights[2] = {0.5f, 2.0f};
    EXPECT_FLOAT_EQ(MV1_D3D9_ShapeRate(0, 0.125f, rates, weights, 2), 0.875f);
    EXPECT_FLOAT_EQ(MV1_D3D9_ShapeRate(1, 0.125f, rates, weights, 2), 0.125f);
    EXPECT_EQ(MV1_D3D9_ShapeRate(2, 0.125f, rates, weights, 2), 0.0f);
    EXPECT_EQ(MV1_D3D9_ShapeRate(1, 5e-8f, rates, weights, 2), 0.0f);

    std::vector<float> work = {1, 2, 3, 0, 0, 1, 4, 5, 6, 0, 1, 0};
    const MV1_D3D9_SHAPE_DELTA deltas[] = {{1, {2, 4, 8}, {0, -1, 1}}, {5, {9, 9, 9}, {9, 9, 9}}, {-1, {}, {}}};
    MV1_D3D9_ShapeApply(work.data(), 2, deltas, 3, 0.5f);
    EXPECT_EQ(work, (std::vector<float>{1, 2, 3, 0, 0, 1, 5, 7, 10, 0, 0.5f, 0.5f}));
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

MV1_D3D9_VERTEX VertexOf(int i) {
    MV1_D3D9_VERTEX v{};
    const float f = float(i);
    v = {{f, f + 0.5f, -f},
         {0, 1, 0},
         {1, 0, 0},
         {0, 0, 1},
         0xFF102030u + uint32_t(i),
         0x80405060u,
         {{f * 0.25f, 1 - f * 0.25f}, {0.5f, f}},
         {1, 0, 2, 0, 0, 0, 0, 0},
         {0.5f, 0.25f, 0.25f, 0}};
    return v;
}
void FetchVertex(const void*, int index, MV1_D3D9_VERTEX* out) {
    *out = VertexOf(index);
}

class D3D9ModelBufferTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        GraphicsStateGet().hardwareActive = 1;
    }
    void TearDown() override {
        MV1_D3D9_BaseBuffersFree(&base_, lists_.data(), int(lists_.size()), 0);
        TestSupport::D3D9NativeTest::TearDown();
    }
    // A rigid list with one UV set (its outline indices after its own) and a four-bone list with
    // tangents and two sets, three vertices each.
    void Lists() {
        static const uint16_t indices[] = {0, 1, 2}, outline[] = {2, 1, 0};
        lists_.assign(2, MV1_D3D9_LIST_SOURCE{});
        places_.assign(2, MV1_D3D9_LIST_PLACE{});
        for (int i = 0; i < 2; ++i) {
            MV1_D3D9_LIST_SOURCE& l = lists_[size_t(i)];
            l.kind = i;
            l.tangents = i;
            l.uvSets = i + 1;
            l.replication = 1;
            l.boneCount = i ? 3 : 1;
            l.vertexCount = 3;
            l.indexCount = 3;
            l.outlineIndexCount = i ? 0 : 3;
            l.indices = indices;
            l.outlineIndices = outline;
            l.fetch = &FetchVertex;
            l.place = &places_[size_t(i)];
        }
    }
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
    std::vector<uint8_t> Slice(const std::vector<uint8_t>& all, size_t from, size_t size) {
        return std::vector<uint8_t>(all.begin() + long(from), all.begin() + long(from + size));
    }
    MV1_D3D9_BASE_BUFFERS base_{};
    std::vector<MV1_D3D9_LIST_SOURCE> lists_;
    std::vector<MV1_D3D9_LIST_PLACE> places_;
};

TEST_F(D3D9ModelBufferTest, EveryLayoutIsWrittenAsDescribedAndReadsBackFromTheDevice) {
    if (!D3D9GfxStateGet().vertexShader20 || !GraphicsStateGet().shadersUsable)
        GTEST_SKIP() << "the device runs no shaders";
    Lists();
    ASSERT_EQ(MV1_D3D9_BaseBuffersBuild(&base_, lists_.data(), 2, 0, 1, 0), 0);
    EXPECT_EQ(base_.created, 1);
    EXPECT_EQ(base_.keep, 1);
    EXPECT_EQ(base_.setTotal, 2);
    // Rigid, one UV set counted as two: key 2, stride 96, the set written twice.
    const MODEL_VERTEX_BUFFER_SET* rigid = places_[0].set;
    ASSERT_NE(rigid, nullptr);
    ASSERT_EQ(base_.keys[2].first, rigid);
    D3DVERTEXBUFFER_DESC vd;
    ASSERT_EQ(rigid->buffer->vertexBuffer->GetDesc(&vd), S_OK);
    EXPECT_EQ(vd.Size, 3u * 96);
    EXPECT_EQ(vd.Usage, DWORD(D3DUSAGE_WRITEONLY));
    EXPECT_EQ(vd.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(vd.FVF, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2 |
                          D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1));
    const std::vector<uint8_t> rigidBytes = Read(rigid->buffer->vertexBuffer);
    ASSERT_EQ(rigidBytes.size(), 3u * 96);
    for (int i = 0; i < 3; ++i) {
        const float f = float(i);
        Bytes e;
        e.F({f, f + 0.5f, -f, 0, 1, 0}).U(0xFF102030u + uint32_t(i)).U(0x80405060u);
        e.F({f * 0.25f, 1 - f * 0.25f, 1, 1, f * 0.25f, 1 - f * 0.25f, 1, 1});
        EXPECT_EQ(Slice(rigidBytes, size_t(i) * 96, 64), e.data) << "rigid vertex " << i;
    }
    D3DINDEXBUFFER_DESC id;
    ASSERT_EQ(rigid->buffer->indexBuffer->GetDesc(&id), S_OK);
    EXPECT_EQ(id.Format, D3DFMT_INDEX16);
    EXPECT_EQ(id.Size, 12u);
    EXPECT_EQ(Read(rigid->buffer->indexBuffer), (Bytes{}.B({0, 0, 1, 0, 2, 0, 2, 0, 1, 0, 0, 0}).data));
    EXPECT_EQ(places_[0].firstOutlineIndex, 3);

    // Four bones with tangents, two sets: key 2 + 9 x (1 + 2) = 29, stride 76 + 32.
    const MODEL_VERTEX_BUFFER_SET* skinned = places_[1].set;
    ASSERT_NE(skinned, nullptr);
    ASSERT_EQ(base_.keys[29].first, skinned);
    ASSERT_EQ(skinned->buffer->vertexBuffer->GetDesc(&vd), S_OK);
    EXPECT_EQ(vd.Size, 3u * 108);
    EXPECT_EQ(vd.FVF, 0u);
    const std::vector<uint8_t> skinnedBytes = Read(skinned->buffer->vertexBuffer);
    ASSERT_EQ(skinnedBytes.size(), 3u * 108);
    for (int i = 0; i < 3; ++i) {
        const float f = float(i);
        Bytes e;
        // Bone indices as register numbers (bone x 3).
        e.F({f, f + 0.5f, -f}).B({3, 0, 6, 0}).F({0.5f, 0.25f, 0.25f, 0});
        e.F({1, 0, 0, 0, 0, 1, 0, 1, 0}).U(0xFF102030u + uint32_t(i)).U(0x80405060u);
        e.F({f * 0.25f, 1 - f * 0.25f, 1, 1, 0.5f, f, 1, 1});
        EXPECT_EQ(Slice(skinnedBytes, size_t(i) * 108, 108), e.data) << "skinned vertex " << i;
    }
    EXPECT_EQ(Read(skinned->buffer->indexBuffer), (Bytes{}.B({0, 0, 1, 0, 2, 0}).data));

    // Built buffers are not built again.
    const int creates = D3D9Calls().Count("CreateVertexBuffer");
    EXPECT_EQ(MV1_D3D9_BaseBuffersBuild(&base_, lists_.data(), 2, 0, 1, 0), 0);
    EXPECT_EQ(D3D9Calls().Count("CreateVertexBuffer"), creates);
}

TEST_F(D3D9ModelBufferTest, ReplicatedListsRepeatVerticesWithShiftedBonesAndIndices) {
    if (!D3D9GfxStateGet().vertexShader20 || !GraphicsStateGet().shadersUsable)
        GTEST_SKIP() << "the device runs no shaders";
    Lists();
    lists_.resize(1);
    lists_[0].replication = 3;
    ASSERT_EQ(MV1_D3D9_BaseBuffersBuild(&base_, lists_.data(), 1, 1, 1, 0), 0);
    // A rigid list of a replicating base takes the four-bone layout: key 2 + 18, stride 52 + 32.
    const MODEL_VERTEX_BUFFER_SET* set = places_[0].set;
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(base_.keys[20].first, set);
    const std::vector<uint8_t> bytes = Read(set->buffer->vertexBuffer);
    ASSERT_EQ(bytes.size(), 9u * 84);
    for (int copy = 0; copy < 3; ++copy)
        for (int i = 0; i < 3; ++i) {
            const float f = float(i);
            const uint8_t bone = uint8_t(copy * 3);
            Bytes e;
            e.F({f, f + 0.5f, -f}).B({bone, bone, bone, bone}).F({1, 0, 0, 0});
            e.F({0, 1, 0}).U(0xFF102030u + uint32_t(i)).U(0x80405060u);
            e.F({f * 0.25f, 1 - f * 0.25f, 1, 1, f * 0.25f, 1 - f * 0.25f, 1, 1});
            EXPECT_EQ(Slice(bytes, size_t(copy * 3 + i) * 84, 84), e.data) << "copy " << copy << " vertex " << i;
        }
    // Own indices of each copy, then the outline indices of each copy.
    EXPECT_EQ(places_[0].firstOutlineIndex, 9);
    Bytes e;
    for (uint8_t v : {0, 1, 2, 3, 4, 5, 6, 7, 8, 2, 1, 0, 5, 4, 3, 8, 7, 6}) e.B({v, 0});
    EXPECT_EQ(Read(set->buffer->indexBuffer), e.data);
}

TEST_F(D3D9ModelBufferTest, WithoutShadersOnlyRigidListsWithoutTangentsGetBuffers) {
    if (!D3D9GfxStateGet().vertexShader20) GTEST_SKIP() << "the device has no vertex shader 2.0";
    GraphicsStateGet().shadersUsable = 0;
    Lists();
    ASSERT_EQ(MV1_D3D9_BaseBuffersBuild(&base_, lists_.data(), 2, 0, 1, 0), 0);
    EXPECT_EQ(base_.created, 1);
    EXPECT_EQ(base_.setTotal, 1);
    EXPECT_NE(places_[0].set, nullptr);
    EXPECT_EQ(places_[1].set, nullptr);
    EXPECT_EQ(base_.keys[29].count, 0);
    EXPECT_EQ(D3D9Calls().Count("CreateVertexBuffer"), 1);
}

TEST_F(D3D9ModelBufferTest, AFailedCreationLeavesNoSetAndTheBaseUnbuilt) {
    if (!D3D9GfxStateGet().vertexShader20 || !GraphicsStateGet().shadersUsable)
        GTEST_SKIP() << "the device runs no shaders";
    for (const char* failing : {"CreateVertexBuffer", "CreateIndexBuffer"}) {
        SCOPED_TRACE(failing);
        Lists();
        D3D9Calls() = {};
        // The first creation of the kind fails: before anything was made, or (the index buffer)
        // with the first set's vertex buffer made and locked.
        D3D9Calls().failures[failing] = 1;
        EXPECT_EQ(MV1_D3D9_BaseBuffersBuild(&base_, lists_.data(), 2, 0, 1, 0), -1);
        EXPECT_EQ(base_.created, 0);
        EXPECT_EQ(base_.setTotal, 0);
        EXPECT_EQ(places_[0].set, nullptr);
        EXPECT_EQ(places_[1].set, nullptr);
        for (const MV1_D3D9_KEY_SETS& k : base_.keys) EXPECT_EQ(k.first, nullptr);
        // A later build goes through.
        ASSERT_EQ(MV1_D3D9_BaseBuffersBuild(&base_, lists_.data(), 2, 0, 1, 0), 0);
        EXPECT_EQ(base_.setTotal, 2);
        MV1_D3D9_BaseBuffersFree(&base_, lists_.data(), 2, 0);
    }
}

TEST_F(D3D9ModelBufferTest, ReleasedBuffersGoAndOwnBuffersAreDynamicCopiesOfTheSetLayout) {
    if (!D3D9GfxStateGet().vertexShader20 || !GraphicsStateGet().shadersUsable)
        GTEST_SKIP() << "the device runs no shaders";
    Lists();
    ASSERT_EQ(MV1_D3D9_BaseBuffersBuild(&base_, lists_.data(), 2, 0, 1, 0), 0);
    IDirect3DVertexBuffer9* own = nullptr;
    ASSERT_EQ(MV1_D3D9_OwnBufferCreate(places_[0], 3, &own, 0), 0);
    ASSERT_NE(own, nullptr);
    D3DVERTEXBUFFER_DESC vd;
    ASSERT_EQ(own->GetDesc(&vd), S_OK);
    EXPECT_EQ(vd.Size, 3u * 96);
    EXPECT_EQ(vd.Usage, DWORD(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC));
    EXPECT_EQ(vd.FVF, places_[0].set->buffer->fvf);
    std::vector<MV1_D3D9_VERTEX> moved = {VertexOf(0), VertexOf(1), VertexOf(2)};
    moved[1].position[1] = 42.0f;
    ASSERT_EQ(MV1_D3D9_OwnBufferFill(own, MV1_D3D9_LayoutGet(2), lists_[0], moved.data()), 0);
    const std::vector<uint8_t> bytes = Read(own);
    Bytes e;
    e.F({1, 42, -1, 0, 1, 0}).U(0xFF102031u).U(0x80405060u).F({0.25f, 0.75f, 1, 1, 0.25f, 0.75f, 1, 1});
    EXPECT_EQ(Slice(bytes, 96, 64), e.data);
    own->Release();

    // The base's buffers are held only by the sets: once freed the device lets them go.
    IDirect3DVertexBuffer9* shared = places_[0].set->buffer->vertexBuffer;
    shared->AddRef();
    ASSERT_EQ(MV1_D3D9_BaseBuffersFree(&base_, lists_.data(), 2, 0), 0);
    EXPECT_EQ(shared->Release(), 0u);
    EXPECT_EQ(base_.created, 0);
    EXPECT_EQ(base_.setTotal, 0);
    EXPECT_EQ(places_[0].set, nullptr);
}

TEST_F(D3D9ModelBufferTest, NothingIsBuiltWithoutHardwareDrawing) {
    GraphicsStateGet().hardwareActive = 0;
    Lists();
    EXPECT_EQ(MV1_D3D9_BaseBuffersBuild(&base_, lists_.data(), 2, 0, 1, 0), 0);
    EXPECT_EQ(base_.created, 0);
    EXPECT_EQ(base_.setTotal, 0);
    EXPECT_EQ(D3D9Calls().Count("CreateVertexBuffer"), 0);
}

}  // namespace d3d9_model_buffer_test
#endif

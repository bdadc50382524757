/*
 * A test builds its models by passing ListPlan values to TestModel. The constructor fills parallel
 * per-list vectors and points the base handle's records into them. ModelMake then adds a model
 * record with its own frame, meshes and materials over that base, and DrawReady must follow it.
 * Tests edit the public vectors (positions_, bones_, normals_, materials_) before the back end
 * makes its buffers. BufferRead lets them compare those buffers byte for byte.
 */
#pragma once
// A small model built in a test for the Direct3D 11 model back end: one frame, one mesh, material
// and triangle list per list plan, as a model base handle, and a model of it on request. The
// vertices' attributes follow from the list and vertex numbers, so tests write the bytes they
// expect without the code under test. Buffers are read back through staging copies.
#ifdef _WIN32
#include <cstdint>
#include <cstring>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/model/model_records.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d11/d3d11_api.h"
#include "mxlib/graphics/d3d11/d3d11_model_buffer.h"

namespace d3d11_model_builder {

using namespace MxLib;

// One triangle list's recipe: kind goes to the list's kind, bump to the material's normal map
// count, replication to the list's replication count. The default indices are a single triangle.
// With boneCount 0 every bone index is 0 and the list names no bone frames.
struct ListPlan {
    int kind = 0;
    int vertices = 3;
    int bump = 0;
    int replication = 1;
    std::vector<uint16_t> indices{0, 1, 2};
    std::vector<uint16_t> outline;
    int boneCount = 0;
};

// Vertex i of list l: its position, normal, tangent, binormal, colours and UVs follow from l and
// i, so a test can write the bytes it expects without the code under test.
inline float Px(int l, int i) {
    return float(l * 100 + i);
}
inline float Py(int, int i) {
    return float(i) * 0.5f;
}
inline float Pz(int l, int) {
    return float(-l);
}
inline uint32_t Diffuse(int l, int i) {
    return 0xFF000000u | uint32_t(200) << 16 | uint32_t(l) << 8 | uint32_t(i & 255);
}
inline uint32_t Specular(int l, int i) {
    return 0x80000000u | uint32_t(i & 255) << 16 | uint32_t(l) << 8 | 7u;
}

class TestModel {
public:
    // Every vector is sized before any data() pointer is taken and is not resized afterwards in
    // the constructor, so the records' pointers into them stay valid. If the base record cannot be
    // had, base_ stays null and the caller must check it.
    TestModel(std::vector<ListPlan> plans, int replicated) : plans_(std::move(plans)) {
        const size_t n = plans_.size();
        baseMaterials_.resize(n);
        meshes_.resize(n);
        lists_.resize(n);
        vertices_.resize(n);
        positions_.resize(n);
        indices_.resize(n);
        outlines_.resize(n);
        bones_.resize(n);
        boneFrames_.resize(n);
        // Normals are numbered across all lists. Plans of 3 and 4 vertices give list 0 normals 0-2
        // and list 1 normals 3-6.
        int normals = 0;
        for (const ListPlan& s : plans_) normals += s.vertices;
        normals_.resize(size_t(normals));
        frame_ = MODEL_BASE_FRAME{};
        frame_.meshCount = int(n);
        frame_.meshes = meshes_.data();
        frame_.normalCount = normals;
        frame_.normals = normals_.data();
        int normal = 0;
        for (size_t l = 0; l < n; ++l) {
            const ListPlan& s = plans_[l];
            const int L = int(l);
            MODEL_MATERIAL& material = baseMaterials_[l];
            material.normalMapCount = s.bump;
            MODEL_BASE_MESH& mesh = meshes_[l];
            mesh.material = &material;
            mesh.triangleListCount = 1;
            mesh.triangleLists = &lists_[l];
            mesh.uvSetCount = 1;
            mesh.container = &frame_;
            vertices_[l].resize(size_t(s.vertices));
            positions_[l].resize(size_t(s.vertices));
            for (int i = 0; i < s.vertices; ++i) {
                MODEL_BASE_MESH_VERTEX& v = vertices_[l][size_t(i)];
                v.normalIndex = normal;
                v.diffuse = Diffuse(L, i);
                v.specular = Specular(L, i);
                v.uv[0][0] = float(i) / 8.0f;
                v.uv[0][1] = float(L) / 4.0f;
                MODEL_BASE_NORMAL& nn = normals_[size_t(normal++)];
                // Every normal faces +z, with the tangent along +x and the binormal along +y,
                // until a test overwrites them.
                nn = MODEL_BASE_NORMAL{{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
                positions_[l][size_t(i)] = MODEL_TRIANGLE_LIST_POSITION{{Px(L, i), Py(L, i), Pz(L, i)}, i};
            }
            mesh.vertexCount = s.vertices;
            mesh.vertices = vertices_[l].data();
            indices_[l] = s.indices;
            outlines_[l] = s.outline;
            bones_[l].resize(size_t(s.vertices));
            for (int i = 0; i < s.vertices; ++i) {
                MODEL_TRIANGLE_LIST_BONES& b = bones_[l][size_t(i)];
                for (int k = 0; k < 8; ++k) {
                    // Bone entry k of vertex i names bone (i + k) % boneCount. With 2 bones,
                    // vertex 1 takes bone 1 at weight 0.75 and bone 0 at 0.25; entries 2-7 weigh
                    // 0.
                    b.boneIndex[k] = uint8_t(s.boneCount > 0 ? (i + k) % s.boneCount : 0);
                    b.weight[k] = k == 0 ? 0.75f : k == 1 ? 0.25f : 0.0f;
                }
            }
            for (int b = 0; b < s.boneCount; ++b) boneFrames_[l].push_back(b);
            MODEL_TRIANGLE_LIST& list = lists_[l];
            list.container = &mesh;
            list.kind = uint16_t(s.kind);
            list.vertexCount = s.vertices;
            list.indexCount = uint16_t(indices_[l].size());
            list.indices = indices_[l].data();
            list.outlineIndexCount = uint16_t(outlines_[l].size());
            list.outlineIndices = outlines_[l].data();
            list.replicationCount = s.replication;
            list.positions = positions_[l].data();
            list.bones = bones_[l].data();
            list.boneCount = s.boneCount;
            list.boneFrames = boneFrames_[l].data();
        }
        // The base record is only filled if HandleRecordGet returns one. Its counts all equal the
        // number of plans, with one frame over all meshes.
        baseHandle_ = HandleAdd(kHandleTypeModelBase, 0, -1);
        base_ = reinterpret_cast<MODEL_BASE_REC*>(HandleRecordGet(baseHandle_, kHandleTypeModelBase, 1));
        if (!base_) return;
        base_->replicationFlag = replicated;
        base_->frameCount = 1;
        base_->frames = &frame_;
        base_->materialCount = int(n);
        base_->materials = baseMaterials_.data();
        base_->meshCount = int(n);
        base_->meshes = meshes_.data();
        base_->triangleListCount = int(n);
        base_->triangleLists = lists_.data();
    }
    // The model handle is deleted first, then each list's back-end buffers are released, and the
    // base handle goes last. A handle set to -1 by a test is skipped.
    ~TestModel() {
        if (modelHandle_ > 0) HandleDelete(modelHandle_, 0, 0);
        for (MODEL_TRIANGLE_LIST& list : lists_) MV1_D3D11_BaseRelease(&list);
        if (baseHandle_ > 0) HandleDelete(baseHandle_, 0, 0);
    }
    // A model of the base, with its own records of the frame, the meshes and the lists.
    MODEL_REC* ModelMake() {
        // Each model mesh points at the base mesh of the same list, so plans_ must not have
        // changed since construction. If the record cannot be had, this returns null and leaves
        // modelHandle_ set for the destructor to delete.
        const size_t n = plans_.size();
        materials_.resize(n);
        modelMeshes_.resize(n);
        entries_.resize(n);
        modelFrame_ = MODEL_FRAME{};
        modelHandle_ = HandleAdd(kHandleTypeModel, 0, -1);
        model_ = reinterpret_cast<MODEL_REC*>(HandleRecordGet(modelHandle_, kHandleTypeModel, 1));
        if (!model_) return nullptr;
        model_->base = base_;
        model_->frames = &modelFrame_;
        model_->meshes = modelMeshes_.data();
        model_->materials = materials_.data();
        model_->triangleListEntries = entries_.data();
        model_->zEnable = 1;
        model_->zWriteEnable = 1;
        model_->zFunc = D3D11_COMPARISON_LESS_EQUAL;
        model_->maxAnisotropy = 1;
        modelFrame_.container = model_;
        modelFrame_.baseData = &frame_;
        modelFrame_.meshes = modelMeshes_.data();
        // Only the three diagonal entries are set on a zeroed frame. The local-world matrix is
        // identity with no translation until a test writes its fourth column.
        for (int r = 0; r < 3; ++r) modelFrame_.localWorldMatrix.f.m[r][r] = 1.0f;
        for (size_t l = 0; l < n; ++l) {
            MODEL_MODEL_MATERIAL& m = materials_[l];
            m.baseData = &baseMaterials_[l];
            for (int c = 0; c < 4; ++c) m.diffuse[c] = 1.0f;
            m.blendParam = 255;
            // -1 means no diffuse gradation, specular gradation or sphere map texture. Tests set
            // texture indices here to use one.
            m.diffuseGradTexture = m.specularGradTexture = m.sphereMapTexture = -1;
            MODEL_MESH& mesh = modelMeshes_[l];
            mesh.container = &modelFrame_;
            mesh.baseData = &meshes_[l];
            mesh.material = &m;
            mesh.triangleListEntries = &entries_[l];
            mesh.blendModeOverride = mesh.blendParamOverride = -1;
            mesh.drawStateAccumulated.opacity = 1.0f;
        }
        return model_;
    }
    // The model's frame and meshes as the module's draw takes them: visible, never culled, no
    // change of their draw state pending.
    void DrawReady() {
        // Must run after ModelMake: before it modelMeshes_ is empty and the loop does nothing.
        frame_.noCull = 1;
        modelFrame_.drawStateAccumulated.visible = 1;
        // The frame and every mesh share the same empty change record and zero change word.
        modelFrame_.drawStateChange = {&unchanged_, &changeWord_};
        for (MODEL_MESH& mesh : modelMeshes_) {
            mesh.drawStateAccumulated.visible = 1;
            mesh.drawStateChange = {&unchanged_, &changeWord_};
        }
    }

    // Tests reach these directly. They write positions_, bones_ and normals_ before the buffers
    // are made, and set baseHandle_ to -1 after deleting the handle themselves.
    HANDLE_ID baseHandle_ = -1, modelHandle_ = -1;
    MODEL_BASE_REC* base_ = nullptr;
    MODEL_REC* model_ = nullptr;
    std::vector<ListPlan> plans_;
    MODEL_BASE_FRAME frame_{};
    std::vector<MODEL_MATERIAL> baseMaterials_;
    std::vector<MODEL_BASE_MESH> meshes_;
    std::vector<MODEL_TRIANGLE_LIST> lists_;
    std::vector<MODEL_BASE_NORMAL> normals_;
    std::vector<std::vector<MODEL_BASE_MESH_VERTEX>> vertices_;
    std::vector<std::vector<MODEL_TRIANGLE_LIST_POSITION>> positions_;
    std::vector<std::vector<uint16_t>> indices_, outlines_;
    std::vector<std::vector<MODEL_TRIANGLE_LIST_BONES>> bones_;
    std::vector<std::vector<int>> boneFrames_;
    MODEL_FRAME modelFrame_{};
    std::vector<MODEL_MODEL_MATERIAL> materials_;
    std::vector<MODEL_MESH> modelMeshes_;
    std::vector<MODEL_TRIANGLE_LIST_ENTRY> entries_;
    MODEL_CHANGE_INFO unchanged_{};
    uint32_t changeWord_ = 0;
};

// The bytes of a buffer, through a staging copy.
inline std::vector<uint8_t> BufferRead(ID3D11Buffer* buffer) {
    // Returns the buffer's ByteWidth bytes, or an empty vector if the staging copy cannot be made
    // or mapped. The staging buffer is released in both of those cases.
    D3D11_BUFFER_DESC desc;
    buffer->GetDesc(&desc);
    // A staging buffer takes no bind flags and only CPU read access, which is what allows the copy
    // to be mapped for reading.
    D3D11_BUFFER_DESC staging{desc.ByteWidth, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    ID3D11Buffer* copy = nullptr;
    std::vector<uint8_t> out;
    if (D3D11Api_CreateBuffer(&staging, nullptr, &copy) != S_OK) return out;
    D3D11Api_CopyResource(copy, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (D3D11Api_Map(copy, 0, D3D11_MAP_READ, 0, &mapped) == S_OK) {
        const auto* bytes = static_cast<const uint8_t*>(mapped.pData);
        out.assign(bytes, bytes + desc.ByteWidth);
        D3D11Api_Unmap(copy, 0);
    }
    D3D11Api_BufferRelease(copy);
    return out;
}

}  // namespace d3d11_model_builder
#endif

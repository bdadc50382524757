/*
 * Builds, inside one test object, a Direct3D 9 model whose handle records point into vectors and
 * arrays that the object owns, so the records are usable only while the object lives. Each
 * D3D9ModelListPlan describes one triangle list. Build turns a vector of plans into materials,
 * base meshes, lists, a frame and per-model state, then adds a model base handle and a model
 * handle and links their records to that storage. The destructor works backwards: it releases what
 * the back end made, deletes the two handles, ends the handle types set up here and restores the
 * module flag. Copying is deleted because the records hold pointers into the object's own members.
 */
#pragma once
// A small model made in a test for the Direct3D 9 model bodies: a model base and one model of it in the handle tables,
// one frame, one mesh per asked triangle list, each with its own material. Vertex i of every list lies at (i, i + 0.5,
// -i) with normal (0, 1, 0), tangent (1, 0, 0), binormal (0, 0, 1), diffuse bytes (0x30 + i, 0x20, 0x10, 0xFF),
// specular bytes (0x60, 0x50, 0x40, 0x80), UV set 0 (i / 4, 1 - i / 4) and set 1 (0.5, i); skinned vertices take bones
// (1, 0, 2, 0) at weights (0.5, 0.25, 0.25, 0). The handle types are set up when the layer has not, the module counts
// as started, and both are put back after.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "mxlib/core/handle.h"
#include "mxlib/model/model.h"
#include "mxlib/model/model_records.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_model_buffer.h"
#include "mxlib/graphics/d3d9/d3d9_model_draw.h"

namespace TestSupport {

struct D3D9ModelListPlan {
    int kind = 0;
    int uvSets = 1;
    int normalMap = 0;
    // Also sizes the shared normal table, which gets as many entries as the largest vertex count
    // across all plans, so vertex i of any list can use normal i.
    int vertices = 3;
    std::vector<uint16_t> indices{0, 1, 2};
    std::vector<uint16_t> outline{};
    // Each bone entry of the list names frame 0.
    int boneCount = 1;
    int shapes = 0;  // the mesh has shapes (its frame then carries one shape over it)
    int replication = 1;
    int materialType = 0;
    float diffuseAlpha = 1.0f;
    int blendMode = 1;
    int blendParam = 255;
    uint8_t cullMode = 1;
};

// Keeps the flag and handle types it changed so that the destructor can put them back.
class D3D9TestModel {
public:
    // The handle types of models stay as the layer had them.
    D3D9TestModel() : moduleStarted_(MxLib::MV1_ModuleStateGet().initialised) {
        MxLib::MV1_ModuleStateGet().initialised = 1;
        for (int type : {MxLib::kHandleTypeModelBase, MxLib::kHandleTypeModel}) {
            // Types the layer already set up are left alone. Only types initialised here are
            // recorded in ownTypes_ and ended in the destructor.
            if (MxLib::g_HandleManageArray[type].initialised) continue;
            // Each table's record size matches the record that Build later reads back from it.
            const uint32_t size =
                type == MxLib::kHandleTypeModel ? sizeof(MxLib::MODEL_REC) : sizeof(MxLib::MODEL_BASE_REC);
            EXPECT_EQ(MxLib::HandleManageInit(type, size, 64, nullptr, nullptr, nullptr, "D3D9TestModel"), 0);
            ownTypes_.push_back(type);
        }
    }
    D3D9TestModel(const D3D9TestModel&) = delete;
    D3D9TestModel& operator=(const D3D9TestModel&) = delete;
    // What the back end made for the model goes with it.
    ~D3D9TestModel() {
        // base is set only once Build has got both handle records, so the back-end release runs
        // only for a model that was fully registered. It takes baseHandle, so it runs before that
        // handle is deleted.
        if (base) {
            MxLib::MV1_D3D9_BaseBuffersRelease(baseHandle);
            for (MxLib::MODEL_TRIANGLE_LIST& list : lists_) MxLib::MV1_D3D9_BaseRelease(&list);
        }
        // Handles stay at -1 when Build never ran, which skips the delete.
        if (modelHandle > 0) MxLib::HandleDelete(modelHandle, 0, 0);
        if (baseHandle > 0) MxLib::HandleDelete(baseHandle, 0, 0);
        // Runs after the handles are deleted, so no live handle is left in a table that is being
        // ended.
        for (int type : ownTypes_) MxLib::HandleManageTerm(type);
        MxLib::MV1_ModuleStateGet().initialised = moduleStarted_;
    }

    void Build(const std::vector<D3D9ModelListPlan>& plans, int replicationFlag = 0) {
        using namespace MxLib;
        const size_t n = plans.size();
        int maxVertices = 0;
        // With an empty plan vector, maxVertices stays 0, and the model has no normals, meshes or
        // lists.
        for (const D3D9ModelListPlan& s : plans) maxVertices = std::max(maxVertices, s.vertices);
        normals_.assign(size_t(maxVertices), MODEL_BASE_NORMAL{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}});
        materials_.assign(n, MODEL_MATERIAL{});
        modelMaterials_.assign(n, MODEL_MODEL_MATERIAL{});
        baseMeshes_.assign(n, MODEL_BASE_MESH{});
        lists_.assign(n, MODEL_TRIANGLE_LIST{});
        meshes_.assign(n, MODEL_MESH{});
        entries_.assign(n, MODEL_TRIANGLE_LIST_ENTRY{});
        meshVertices_.assign(n, {});
        positions_.assign(n, {});
        listPositions_.assign(n, {});
        bones_.assign(n, {});
        boneFrames_.assign(n, {});
        indices_.assign(n, {});
        outlines_.assign(n, {});
        work_.assign(n, {});
        // Fills the per-list storage first. The frame that the base meshes point at is filled in
        // after this loop.
        for (size_t m = 0; m < n; ++m) {
            const D3D9ModelListPlan& s = plans[m];
            MODEL_MATERIAL& mat = materials_[m];
            mat.type = s.materialType;
            mat.diffuse[0] = mat.diffuse[1] = mat.diffuse[2] = 1.0f;
            mat.diffuse[3] = s.diffuseAlpha;
            mat.ambient[3] = mat.specular[3] = mat.emissive[3] = 1.0f;
            mat.normalMapCount = s.normalMap;
            mat.diffuseGradTexture = mat.specularGradTexture = mat.sphereMapTexture = -1;
            mat.blendMode = s.blendMode;
            mat.blendParam = s.blendParam;
            MODEL_MODEL_MATERIAL& mm = modelMaterials_[m];
            // The model material points back at its base material and starts with a copy of its
            // colours, so both agree until a test changes one of them.
            mm.baseData = &mat;
            std::memcpy(mm.diffuse, mat.diffuse, sizeof(mm.diffuse));
            std::memcpy(mm.ambient, mat.ambient, sizeof(mm.ambient));
            std::memcpy(mm.specular, mat.specular, sizeof(mm.specular));
            std::memcpy(mm.emissive, mat.emissive, sizeof(mm.emissive));
            mm.diffuseGradTexture = mm.specularGradTexture = mm.sphereMapTexture = -1;
            mm.blendMode = s.blendMode;
            mm.blendParam = s.blendParam;

            for (int i = 0; i < s.vertices; ++i) {
                const float f = float(i);
                MODEL_BASE_MESH_VERTEX v{};
                v.normalIndex = i;
                // Packs red into the low byte. For i = 2 the value is 0x32 | 0x2000 | 0x100000 |
                // 0xFF000000 = 0xFF102032.
                v.diffuse = uint32_t(0x30 + i) | 0x20u << 8 | 0x10u << 16 | 0xFFu << 24;
                v.specular = 0x60u | 0x50u << 8 | 0x40u << 16 | 0x80u << 24;
                // For i = 2, UV set 0 is (0.5, 0.5) and UV set 1 is (0.5, 2).
                v.uv[0][0] = f * 0.25f, v.uv[0][1] = 1 - f * 0.25f, v.uv[1][0] = 0.5f, v.uv[1][1] = f;
                meshVertices_[m].push_back(v);
                positions_[m].push_back({f, f + 0.5f, -f});
                // The same position is stored twice: once per base mesh vertex, and once per list
                // vertex together with its vertex index i.
                listPositions_[m].push_back({{f, f + 0.5f, -f}, i});
                // Eight bone and weight slots; only the first three hold a bone with a non-zero
                // weight.
                bones_[m].push_back({{1, 0, 2, 0, 0, 0, 0, 0}, {0.5f, 0.25f, 0.25f, 0, 0, 0, 0, 0}});
            }
            for (int b = 0; b < s.boneCount; ++b) boneFrames_[m].push_back(0);
            indices_[m] = s.indices;
            outlines_[m] = s.outline;
            // One zeroed shape work entry per vertex; each model mesh points at its list's
            // entries.
            work_[m].assign(size_t(s.vertices), MODEL_SHAPE_WORK_VERTEX{});

            MODEL_BASE_MESH& bm = baseMeshes_[m];
            bm.material = &mat;
            bm.triangleListCount = 1;
            bm.triangleLists = &lists_[m];
            bm.cullMode = s.cullMode;
            bm.shapeFlag = uint8_t(s.shapes != 0);
            bm.uvSetCount = s.uvSets;
            bm.container = &frame_;
            bm.vertexCount = s.vertices;
            bm.vertices = meshVertices_[m].data();
            // Reads the std::array elements as plain float triples.
            bm.positions = reinterpret_cast<float(*)[3]>(positions_[m].data());

            MODEL_TRIANGLE_LIST& l = lists_[m];
            l.container = &bm;
            l.kind = uint16_t(s.kind);
            l.vertexCount = s.vertices;
            // Counts are cast to uint16_t, so index vectors longer than 65535 entries would wrap.
            l.indexCount = uint16_t(indices_[m].size());
            l.indices = indices_[m].data();
            l.outlineIndexCount = uint16_t(outlines_[m].size());
            l.outlineIndices = outlines_[m].data();
            l.boneCount = s.boneCount;
            l.boneFrames = boneFrames_[m].data();
            l.replicationCount = s.replication;
            l.positions = listPositions_[m].data();
            l.bones = bones_[m].data();
        }
        // Resetting frame_ in place keeps its address, so the container pointers that the base
        // meshes already hold stay valid.
        frame_ = MODEL_BASE_FRAME{};
        frame_.noCull = 1;
        frame_.meshCount = int(n);
        frame_.meshes = baseMeshes_.data();
        frame_.normalCount = int(normals_.size());
        frame_.normals = normals_.data();
        // Only the first plan that asks for shapes gets a shape. Any later shape plans get only
        // shapeFlag on their mesh.
        for (size_t m = 0; m < n; ++m)
            if (plans[m].shapes) {
                shapeDeltas_ = {{1, {0, 10, 0}, {0, 0, 1}}};
                shapes_ = {{1, 0.5f, 0, &baseMeshes_[m], 1, shapeDeltas_.data()}};
                frame_.shapeCount = 1;
                frame_.shapes = shapes_.data();
                break;
            }

        baseHandle = HandleAdd(kHandleTypeModelBase, 0, -1);
        modelHandle = HandleAdd(kHandleTypeModel, 0, -1);
        // A failed ASSERT returns from Build before base is set, so the destructor skips the
        // back-end release.
        ASSERT_GT(baseHandle, 0);
        ASSERT_GT(modelHandle, 0);
        base = reinterpret_cast<MODEL_BASE_REC*>(HandleRecordGet(baseHandle, kHandleTypeModelBase, 1));
        model = reinterpret_cast<MODEL_REC*>(HandleRecordGet(modelHandle, kHandleTypeModel, 1));
        base->replicationFlag = replicationFlag;
        base->frameCount = 1;
        base->frames = &frame_;
        base->materialCount = int(n);
        base->materials = materials_.data();
        base->meshCount = int(n);
        base->meshes = baseMeshes_.data();
        // Either 0 or 1, following whether a shape was attached above.
        base->shapeCount = frame_.shapeCount;
        base->triangleListCount = int(n);
        base->triangleLists = lists_.data();
        base->modelCount = 1;
        base->firstModel = base->lastModel = model;

        modelFrame_ = MODEL_FRAME{};
        modelFrame_.container = model;
        // Nothing changed since the draw states were set: visible, opaque, no colour scale.
        const MODEL_CHANGE_CHECK unchanged{&changeInfo_, &changeWord_};
        // Both change checks read the same change info and word, so they always report the same
        // state.
        modelFrame_.transformChange = modelFrame_.drawStateChange = unchanged;
        modelFrame_.drawStateAccumulated.visible = 1;
        modelFrame_.drawStateAccumulated.opacity = 1.0f;
        modelFrame_.baseData = &frame_;
        modelFrame_.meshes = meshes_.data();
        // The frame moves by (10, 20, 30).
        const float world[3][4] = {{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}};
        std::memcpy(modelFrame_.localWorldMatrix.f.m, world, sizeof(world));
        // The single skin matrix holds the same translation as the frame, and is reached through
        // skinTable_.
        skin_[0] = MAT3X4{};
        std::memcpy(skin_[0].f.m, world, sizeof(world));
        skinTable_[0] = &skin_[0];
        for (size_t m = 0; m < n; ++m) {
            MODEL_MESH& mesh = meshes_[m];
            mesh.container = &modelFrame_;
            mesh.baseData = &baseMeshes_[m];
            mesh.material = &modelMaterials_[m];
            mesh.drawStateChange = unchanged;
            mesh.drawStateAccumulated.visible = 1;
            mesh.drawStateAccumulated.opacity = 1.0f;
            mesh.shapeWork = work_[m].data();
            // Each mesh has one entry, matching its one triangle list; entries_ is also given to
            // the model as a whole.
            mesh.triangleListEntries = &entries_[m];
            // -1 in both overrides leaves the material's own blend mode and parameter in force.
            mesh.blendModeOverride = mesh.blendParamOverride = -1;
        }
        model->baseHandle = baseHandle;
        model->base = base;
        model->frames = &modelFrame_;
        model->topFrame = &modelFrame_;
        model->skinMatrices = skin_;
        model->skinMatrixTable = skinTable_;
        model->triangleListEntries = entries_.data();
        model->meshes = meshes_.data();
        model->materials = modelMaterials_.data();
        model->zEnable = model->zWriteEnable = 1;
        model->zFunc = 4;  // D3DCMP_LESSEQUAL
        model->maxAnisotropy = 1;
    }

    // Stay at -1 until Build adds them; the destructor tests for values above 0.
    MxLib::HANDLE_ID baseHandle = -1, modelHandle = -1;
    MxLib::MODEL_BASE_REC* base = nullptr;
    MxLib::MODEL_REC* model = nullptr;
    MxLib::MODEL_BASE_FRAME frame_{};
    MxLib::MODEL_FRAME modelFrame_{};
    std::vector<MxLib::MODEL_MATERIAL> materials_;
    std::vector<MxLib::MODEL_MODEL_MATERIAL> modelMaterials_;
    std::vector<MxLib::MODEL_BASE_MESH> baseMeshes_;
    std::vector<MxLib::MODEL_TRIANGLE_LIST> lists_;
    std::vector<MxLib::MODEL_MESH> meshes_;
    std::vector<MxLib::MODEL_TRIANGLE_LIST_ENTRY> entries_;
    std::vector<MxLib::MODEL_BASE_SHAPE_VERTEX> shapeDeltas_;
    std::vector<MxLib::MODEL_BASE_SHAPE> shapes_;

private:
    // The module flag as it was before construction, written back by the destructor.
    uint8_t moduleStarted_;
    // Handle types that this object initialised and must end.
    std::vector<int> ownTypes_;
    std::vector<MxLib::MODEL_BASE_NORMAL> normals_;
    std::vector<std::vector<MxLib::MODEL_BASE_MESH_VERTEX>> meshVertices_;
    std::vector<std::vector<std::array<float, 3>>> positions_;
    std::vector<std::vector<MxLib::MODEL_TRIANGLE_LIST_POSITION>> listPositions_;
    std::vector<std::vector<MxLib::MODEL_TRIANGLE_LIST_BONES>> bones_;
    std::vector<std::vector<int>> boneFrames_;
    std::vector<std::vector<uint16_t>> indices_, outlines_;
    std::vector<std::vector<MxLib::MODEL_SHAPE_WORK_VERTEX>> work_;
    MxLib::MAT3X4 skin_[1]{};
    // Shared by every change check of the frame and meshes.
    MxLib::MODEL_CHANGE_INFO changeInfo_{nullptr, 0, 1};
    // Zero, which with the checks above gives the unchanged state that Build's comment describes.
    uint32_t changeWord_ = 0;
    MxLib::MAT3X4* skinTable_[1]{};
};

}  // namespace TestSupport

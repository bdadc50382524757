/*
 * Builds a model base and one model from it in memory, laid out as the model module's records
 * expect, so tests can drive the draw code without a file. The constructor counts frames, meshes,
 * lists and change-bit words from a plan. It measures each record's tables with a dry Arena pass,
 * allocates one zeroed block per record, and carves the same layout from it. It then links frames
 * into a tree, meshes to materials and lists, and builds per-frame masks covering each subtree,
 * ending with every change bit set. The accessors look the records up through the handles on every
 * call, so the module must be started before construction.
 */
#pragma once
// Model bases and models built in memory as a loader would fill them: frames in a tree, meshes
// with their materials, textures, triangle lists and the change bits that mark what must be
// refreshed. Each record owns one data block, freed by the model module's terminate steps.
#include <cstdint>
#include <cstring>
#include <vector>

#include "mxlib/core/memory.h"

#include "mxlib/model/model.h"

namespace TestSupport {

struct ModelFramePlan {
    // A parent that is negative or not below this frame's own index makes it a top-level frame,
    // with no mask propagation.
    int parent = -1;  // an earlier frame, or -1 for a top-level frame
    // Meshes are numbered consecutively across frames in frame order: frames with {2, 0, 3} meshes
    // own meshes 0-1, none, and 2-4.
    int meshCount = 0;
    // Copied as they stand into the base frame's box; nothing checks that min is below max.
    float boxMin[3] = {-1, -1, -1};
    float boxMax[3] = {1, 1, 1};
    bool noCull = false;
};

struct ModelPlan {
    std::vector<ModelFramePlan> frames;
    // The material of each mesh, meshes numbered frame by frame (missing entries: 0).
    std::vector<int> meshMaterials;
    int materialCount = 1;
    int textureCount = 0;
    // Every mesh gets exactly this many lists, so the base holds meshes times this many.
    int triangleListsPerMesh = 0;
    bool replication = false;
    bool sortByMaterial = false;
};

// A model base handle with one model made from it. The handles stay alive until deleted (by a
// test, or by the module's delete-all or terminate); the module must be started.
class TestModel {
public:
    explicit TestModel(const ModelPlan& plan);

    // Both stay -1 until the constructor adds them, and keep whatever HandleAdd returned.
    MxLib::HANDLE_ID baseHandle = -1;
    MxLib::HANDLE_ID modelHandle = -1;

    // Re-fetched through the handle on each call; the constructor treats a null result as a failed
    // build.
    MxLib::MODEL_BASE_REC* Base() const;
    MxLib::MODEL_REC* Model() const;
    MxLib::MODEL_FRAME* Frame(int index) const;
    MxLib::MODEL_MESH* Mesh(int index) const;
    // The index of a mesh record of the model.
    int MeshIndex(const MxLib::MODEL_MESH* mesh) const;
    // Marks the whole model changed, so the next draw refreshes every frame and mesh.
    void MarkAllChanged() const;
    // Marks a frame's draw state (and everything below it) or a mesh's changed.
    void MarkFrameChanged(int frame) const;
    void MarkMeshChanged(int mesh) const;
};

using namespace MxLib;

namespace ModelBuilderDetail {

// Carves the tables of one record out of one block; a first pass without a block measures it.
struct Arena {
    // Null during the measuring pass, when Take only advances the offset.
    uint8_t* block = nullptr;
    size_t used = 0;
    template <typename T>
    T* Take(size_t count) {
        // Rounds the offset up to a multiple of 16 before each table, so used 20 becomes 32 and
        // used 32 stays 32.
        used = (used + 15) & ~size_t(15);
        T* p = block ? reinterpret_cast<T*>(block + used) : nullptr;
        used += count * sizeof(T);
        return p;
    }
};

struct BaseTables {
    MODEL_BASE_FRAME* frames;
    MODEL_BASE_MESH* meshes;
    MODEL_MATERIAL* materials;
    MODEL_BASE_TEXTURE* textures;
    MODEL_TRIANGLE_LIST* lists;
    // Frames' infos come first, then one per mesh at index frames plus mesh.
    MODEL_CHANGE_INFO* infos;
    // One row of words per frame, frame f's row starting at f times words.
    uint32_t* masks;
};

struct ModelTables {
    MODEL_FRAME* frames;
    MODEL_MESH* meshes;
    MODEL_MODEL_MATERIAL* materials;
    MODEL_TEXTURE* textures;
    MODEL_TRIANGLE_LIST_ENTRY* entries;
    uint32_t* words;
};

struct Counts {
    int frames, meshes, materials, textures, lists, words;
};

// Both passes must call this with the same counts in the same order, or the carved offsets would
// not match the measured size.
inline BaseTables BaseLayout(Arena& a, const Counts& c) {
    BaseTables t;
    t.frames = a.Take<MODEL_BASE_FRAME>(size_t(c.frames));
    t.meshes = a.Take<MODEL_BASE_MESH>(size_t(c.meshes));
    t.materials = a.Take<MODEL_MATERIAL>(size_t(c.materials));
    t.textures = a.Take<MODEL_BASE_TEXTURE>(size_t(c.textures));
    t.lists = a.Take<MODEL_TRIANGLE_LIST>(size_t(c.lists));
    t.infos = a.Take<MODEL_CHANGE_INFO>(size_t(c.frames + c.meshes));
    t.masks = a.Take<uint32_t>(size_t(c.frames) * size_t(c.words));
    return t;
}

inline ModelTables ModelLayout(Arena& a, const Counts& c) {
    ModelTables t;
    t.frames = a.Take<MODEL_FRAME>(size_t(c.frames));
    t.meshes = a.Take<MODEL_MESH>(size_t(c.meshes));
    t.materials = a.Take<MODEL_MODEL_MATERIAL>(size_t(c.materials));
    t.textures = a.Take<MODEL_TEXTURE>(size_t(c.textures));
    t.entries = a.Take<MODEL_TRIANGLE_LIST_ENTRY>(size_t(c.lists));
    t.words = a.Take<uint32_t>(size_t(c.words));
    return t;
}

// A zero total still allocates one byte, so the record always gets a block; being zeroed, every
// field not set below starts at 0 or null.
inline void* BlockMake(size_t size) {
    return MX_ALLOC_ZEROED(uint32_t(size == 0 ? 1 : size));
}

// Only visibility and opacity are set; colour-scale fields keep their existing values.
inline void DrawStateDefault(MODEL_DRAW_STATE* state) {
    state->visible = 1;
    state->opacity = 1.0f;
}

}  // namespace ModelBuilderDetail

inline TestModel::TestModel(const ModelPlan& plan) {
    using namespace ModelBuilderDetail;
    Counts c{};
    c.frames = int(plan.frames.size());
    for (const ModelFramePlan& f : plan.frames) c.meshes += f.meshCount;
    c.materials = plan.materialCount;
    c.textures = plan.textureCount;
    // For example, 6 meshes with 2 lists each need 12 lists.
    c.lists = c.meshes * plan.triangleListsPerMesh;
    // Bit 0: the whole model; then one bit per frame, then one per mesh.
    c.words = (1 + c.frames + c.meshes + 31) / 32;

    // The records come from the handle table; if either lookup fails the constructor stops with
    // the handles added but no blocks attached.
    baseHandle = HandleAdd(kHandleTypeModelBase, 0, -1);
    modelHandle = HandleAdd(kHandleTypeModel, 0, -1);
    MODEL_BASE_REC* base = Base();
    MODEL_REC* model = Model();
    if (!base || !model) return;

    // First pass with no blocks: only the used totals are wanted.
    Arena baseArena, modelArena;
    BaseLayout(baseArena, c);
    ModelLayout(modelArena, c);
    base->dataBlock = BlockMake(baseArena.used);
    model->dataBlock = BlockMake(modelArena.used);
    // Second pass over the real blocks yields the same table offsets the measuring pass counted.
    baseArena = {static_cast<uint8_t*>(base->dataBlock), 0};
    modelArena = {static_cast<uint8_t*>(model->dataBlock), 0};
    const BaseTables b = BaseLayout(baseArena, c);
    const ModelTables m = ModelLayout(modelArena, c);

    base->modelCount = 1;
    base->firstModel = base->lastModel = model;
    base->replicationFlag = plan.replication ? 1 : 0;
    base->sortByMaterial = plan.sortByMaterial ? 1 : 0;
    // Two users: the base's own handle and the one model.
    base->userCount = 2;  // the base handle and the model
    base->frameCount = c.frames;
    base->frames = b.frames;
    base->materialCount = c.materials;
    base->materials = b.materials;
    base->textureCount = c.textures;
    base->textures = b.textures;
    base->meshCount = c.meshes;
    base->meshes = b.meshes;
    base->triangleListCount = c.lists;
    base->triangleLists = b.lists;

    model->baseHandle = baseHandle;
    model->base = base;
    model->frames = m.frames;
    model->meshes = m.meshes;
    model->materials = m.materials;
    model->textures = m.textures;
    model->triangleListEntries = m.entries;
    model->changeBits = reinterpret_cast<uint8_t*>(m.words);
    // Size in bytes; with 2200 frames and 1 mesh, 2202 bits give (2202 + 31) / 32 = 69 words, 276
    // bytes.
    model->changeBitsSize = c.words * 4;
    DrawStateDefault(&model->drawState);

    // Base and model copies get the same defaults, alpha blending at full strength with white
    // diffuse, which the draw tests treat as opaque.
    for (int k = 0; k < c.materials; ++k) {
        MODEL_MATERIAL& bm = b.materials[k];
        MODEL_MODEL_MATERIAL& mm = m.materials[k];
        bm.blendMode = mm.blendMode = 1;
        bm.blendParam = mm.blendParam = 255;
        for (int i = 0; i < 4; ++i) bm.diffuse[i] = mm.diffuse[i] = 1.0f;
        bm.diffuseGradTexture = bm.specularGradTexture = bm.sphereMapTexture = -1;
        mm.diffuseGradTexture = mm.specularGradTexture = mm.sphereMapTexture = -1;
        mm.baseData = &bm;
    }
    for (int i = 0; i < c.textures; ++i) {
        b.textures[i].graph = b.textures[i].alphaGraph = -1;
        b.textures[i].hasImage = 1;
        m.textures[i].baseData = &b.textures[i];
        m.textures[i].replacementGraph = m.textures[i].userGraph = -1;
        m.textures[i].scaleU = m.textures[i].scaleV = 1.0f;
    }

    // Each frame's change bits cover its own, its descendants' and all their meshes'.
    auto frameBit = [](int f) { return 1 + f; };
    auto meshBit = [&](int mesh) { return 1 + c.frames + mesh; };
    // Prefix sums of mesh counts: counts {2, 0, 3} give {0, 2, 2, 5}, so frame f owns meshes
    // firstMesh[f] up to firstMesh[f + 1].
    std::vector<int> firstMesh(size_t(c.frames) + 1, 0);
    for (int f = 0; f < c.frames; ++f)
        firstMesh[size_t(f) + 1] = firstMesh[size_t(f)] + plan.frames[size_t(f)].meshCount;
    // Walked from the last frame down: children always have higher indexes than their parents, so
    // each frame's mask is complete before it is ORed into its parent's.
    for (int f = c.frames - 1; f >= 0; --f) {
        uint32_t* mask = b.masks + size_t(f) * size_t(c.words);
        mask[frameBit(f) / 32] |= 1u << (frameBit(f) % 32);
        for (int i = firstMesh[size_t(f)]; i < firstMesh[size_t(f) + 1]; ++i)
            mask[meshBit(i) / 32] |= 1u << (meshBit(i) % 32);
        const int parent = plan.frames[size_t(f)].parent;
        if (parent >= 0 && parent < f) {
            uint32_t* parentMask = b.masks + size_t(parent) * size_t(c.words);
            for (int w = 0; w < c.words; ++w) parentMask[w] |= mask[w];
        }
    }

    MODEL_FRAME* lastTop = nullptr;
    std::vector<MODEL_FRAME*> lastChild(size_t(c.frames), nullptr);
    for (int f = 0; f < c.frames; ++f) {
        const ModelFramePlan& fs = plan.frames[size_t(f)];
        MODEL_BASE_FRAME& bf = b.frames[f];
        MODEL_FRAME& mf = m.frames[f];
        bf.meshCount = fs.meshCount;
        bf.meshes = b.meshes + firstMesh[size_t(f)];
        std::memcpy(bf.boxMin, fs.boxMin, sizeof bf.boxMin);
        std::memcpy(bf.boxMax, fs.boxMax, sizeof bf.boxMax);
        bf.noCull = fs.noCull ? 1 : 0;
        MODEL_CHANGE_INFO& info = b.infos[f];
        const int bit = frameBit(f);
        // Starts at the word holding the frame's own bit; earlier words can be skipped because
        // every descendant frame bit and every mesh bit lies above it.
        info.maskArray = b.masks + size_t(f) * size_t(c.words) + bit / 32;
        info.maskWordCount = c.words - bit / 32;
        info.ownMask = 1u << (bit % 32);
        mf.container = model;
        mf.baseData = &bf;
        mf.meshes = m.meshes + firstMesh[size_t(f)];
        // The pair is the frame's info and the model word that holds its own bit; the transform
        // change shares both.
        mf.drawStateChange = {&info, m.words + bit / 32};
        mf.transformChange = mf.drawStateChange;
        // Only the three diagonal entries are set; the rest stay zero from the zeroed block,
        // giving an identity transform.
        for (int r = 0; r < 3; ++r) mf.localWorldMatrix.f.m[r][r] = 1.0f;
        DrawStateDefault(&mf.drawState);
        if (fs.parent >= 0 && fs.parent < f) {
            mf.parent = &m.frames[fs.parent];
            MODEL_FRAME*& last = lastChild[size_t(fs.parent)];
            (last ? last->next : mf.parent->firstChild) = &mf;
            last = &mf;
        } else {
            (lastTop ? lastTop->next : model->topFrame) = &mf;
            lastTop = &mf;
        }
        for (int i = firstMesh[size_t(f)]; i < firstMesh[size_t(f) + 1]; ++i) {
            MODEL_BASE_MESH& bmesh = b.meshes[i];
            MODEL_MESH& mmesh = m.meshes[i];
            // Meshes past the end of meshMaterials use material 0.
            const size_t materialIndex =
                size_t(i) < plan.meshMaterials.size() ? size_t(plan.meshMaterials[size_t(i)]) : 0;
            bmesh.material = &b.materials[materialIndex];
            bmesh.container = &bf;
            bmesh.triangleListCount = plan.triangleListsPerMesh;
            bmesh.triangleLists = b.lists + size_t(i) * size_t(plan.triangleListsPerMesh);
            for (int l = 0; l < plan.triangleListsPerMesh; ++l) bmesh.triangleLists[l].container = &bmesh;
            // Only the mesh's own mask is set; its mask array and word count stay zero from the
            // zeroed block.
            MODEL_CHANGE_INFO& meshInfo = b.infos[c.frames + i];
            const int mbit = meshBit(i);
            meshInfo.ownMask = 1u << (mbit % 32);
            mmesh.container = &mf;
            mmesh.baseData = &bmesh;
            mmesh.material = &m.materials[materialIndex];
            mmesh.drawStateChange = {&meshInfo, m.words + mbit / 32};
            // -1 leaves the material's blend mode and parameter in force; the draw tests set 0 or
            // 2 here to override them.
            mmesh.blendModeOverride = mmesh.blendParamOverride = -1;
            mmesh.triangleListEntries = m.entries + size_t(i) * size_t(plan.triangleListsPerMesh);
            DrawStateDefault(&mmesh.drawState);
        }
    }
    // So the first draw or semi-transparency query refreshes every frame and mesh.
    MarkAllChanged();
}

inline MODEL_BASE_REC* TestModel::Base() const {
    return reinterpret_cast<MODEL_BASE_REC*>(HandleRecordGet(baseHandle, kHandleTypeModelBase, 1));
}

inline MODEL_REC* TestModel::Model() const {
    return reinterpret_cast<MODEL_REC*>(HandleRecordGet(modelHandle, kHandleTypeModel, 1));
}

inline MODEL_FRAME* TestModel::Frame(int index) const {
    // No bounds check: the index must be below the frame count.
    return &Model()->frames[index];
}

inline MODEL_MESH* TestModel::Mesh(int index) const {
    return &Model()->meshes[index];
}

inline int TestModel::MeshIndex(const MODEL_MESH* mesh) const {
    // Pointer difference from the model's mesh table, meaningful only for a mesh of this model.
    return int(mesh - Model()->meshes);
}

inline void TestModel::MarkAllChanged() const {
    MODEL_REC* model = Model();
    // Sets every byte, including the unused bits past the last mesh in the final word.
    std::memset(model->changeBits, 0xFF, size_t(model->changeBitsSize));
}

inline void TestModel::MarkFrameChanged(int frame) const {
    // Passes the frame's change record, whose info carries the frame's subtree mask, to the
    // module's own setter.
    MV1_ChangeBitsSet(&Frame(frame)->drawStateChange);
}

inline void TestModel::MarkMeshChanged(int mesh) const {
    MV1_ChangeBitsSet(&Mesh(mesh)->drawStateChange);
}

}  // namespace TestSupport

/*
 * Manages the life of models and of the model bases they share, both kept as handle types that are
 * registered only when a hardware back end is active. A base holds the loaded data (textures,
 * shapes, frames, meshes, triangle lists) and a user count. Each model names its base by
 * baseHandle and sits in the base's doubly linked model list. Ending a model detaches its
 * animations, frees its copies, information chains, physics and replacement textures, unlinks it
 * and then deletes its base handle. Change bits reached through a check record mark transforms
 * that have changed.
 */
#include "mxlib/model/model.h"

#include "mxlib/core/clock.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/model/model_backend.h"
#include "mxlib/model/model_physics.h"

namespace MxLib {

namespace {

MV1_MODULE_STATE g_model;

// Only a block flagged as owned is freed; an unowned one is just forgotten. Both fields are reset,
// so a second call frees nothing.
void OwnedFree(MODEL_OWNED_BLOCK* owned) {
    if (owned->owned) MX_FREE(owned->block);
    owned->block = nullptr;
    owned->owned = 0;
}

// The pointer is nulled after freeing, so a later Free or null test on the same field finds
// nothing.
template <typename T>
void Free(T*& pointer) {
    MX_FREE(pointer);
    pointer = nullptr;
}

void CopyFree(MODEL_MESH_COPY* copy) {
    Free(copy->copy);
    copy->valid = 0;
}

// Frees an information block and the chain of nodes it owns.
void InfoFree(MODEL_INFO_BLOCK** slot) {
    // The slot is cleared before anything is freed, so it never points at a freed block.
    MODEL_INFO_BLOCK* block = *slot;
    *slot = nullptr;
    if (!block) return;
    // The walk starts at the node after chainHead and reads each next before freeing its node;
    // this loop does not free chainHead itself.
    MODEL_INFO_NODE* node = block->chainHead ? block->chainHead->next : nullptr;
    while (node) {
        MODEL_INFO_NODE* next = node->next;
        MX_FREE(node);
        node = next;
    }
    MX_FREE(block);
}

// The model, a frame, a mesh of the model or a mesh of a frame, addressed by a frame and a
// mesh index as MV1_ChainInfoRelease and MV1_MeshCopyRelease take them.
struct MODEL_PART {
    // PartFind sets at most one of these and leaves the others null, so callers test model, then
    // frame, then mesh.
    MODEL_REC* model = nullptr;
    MODEL_FRAME* frame = nullptr;
    MODEL_MESH* mesh = nullptr;
};

// Both indices negative give the model. A valid frame with a negative mesh gives the frame. An
// out-of-range frame with a mesh below base->meshCount gives a model mesh, so frame 7 of 5 with
// mesh 2 gives model mesh 2. A valid frame with a mesh below that frame's meshCount gives the
// frame's mesh. Anything else fails, e.g. frame 9 of 5 with mesh -1.
bool PartFind(MODEL_REC* model, int frameIndex, int meshIndex, MODEL_PART* out) {
    const MODEL_BASE_REC* base = model->base;
    if (!base) return false;
    const bool frameValid = frameIndex >= 0 && frameIndex < base->frameCount;
    if (frameIndex < 0 && meshIndex < 0) {
        out->model = model;
    } else if (frameValid && meshIndex < 0) {
        out->frame = &model->frames[frameIndex];
    } else if (!frameValid && meshIndex >= 0 && meshIndex < base->meshCount) {
        out->mesh = &model->meshes[meshIndex];
    } else if (frameValid && meshIndex >= 0 && meshIndex < model->frames[frameIndex].baseData->meshCount) {
        out->mesh = &model->frames[frameIndex].meshes[meshIndex];
    } else {
        return false;
    }
    return true;
}

// Each bound frame gets its transform change bits set and the matrices are marked stale, because
// the frame stops following the animation.
void AnimDetachSlot(MODEL_REC* model, int slot) {
    MODEL_ANIM_ATTACH& attach = model->animAttaches[slot];
    if (attach.inUse) {
        for (int i = 0; i < attach.bindingCount; ++i) {
            MODEL_FRAME* frame = attach.bindings[i].frame;
            if (!frame) continue;
            model->matricesValid = 0;
            MV1_ChangeBitsSet(&frame->transformChange);
        }
        Free(attach.bindings);
        attach.bindingCount = 0;
        attach.inUse = 0;
        // Clears the slot's column of animFrameTable, which has one row per frame: with 3 slots,
        // slot 1 of frame 2 is at 2*3+1 = 7. Frames with shapes are marked for a vertex buffer
        // rebuild.
        const int frameCount = model->base->frameCount;
        for (int f = 0; f < frameCount; ++f) {
            if (model->animFrameTable) model->animFrameTable[f * model->animSlotCount + slot] = nullptr;
            if (model->frames[f].baseData->shapeCount > 0) model->frames[f].vertexBufferDirty = 1;
        }
        model->shapeChanged = 1;
        // The count drops only for a slot that was in use, so detaching an empty slot does not
        // lower it.
        --model->animAttachCount;
    }
    // Runs even for an unused slot.
    model->matricesValid = 0;
    model->animStateFlag = 0;
}

// Every live record of a handle type, lowest slot first.
template <typename F>
void LiveRecordsWalk(int type, F&& visit) {
    // Visits indices from lowestIndex to highestIndex, capped by maximum, and skips empty slots. A
    // type that is not registered, or a manager holding no records, gets no visits.
    const HANDLE_MANAGER& m = g_HandleManageArray[type];
    if (!m.initialised) return;
    for (int i = m.lowestIndex; m.count > 0 && i <= m.highestIndex && i < m.maximum; ++i)
        if (HANDLE_HEADER* record = m.slots[i]) visit(record);
}

}  // namespace

MV1_MODULE_STATE& MV1_ModuleStateGet() {
    return g_model;
}

int MV1_ModuleInit() {
    // Returns 0 without setting initialised, so a later call can still register the types.
    if (g_model.initialised) return 0;
    // Models are drawn only through a hardware back end.
    if (!GraphicsStateGet().hardwareActive) return 0;
    // A type that cannot be registered leaves the module without it: nothing in the game makes a
    // model, so the start goes on.
    HandleManageInit(kHandleTypeModelBase, sizeof(MODEL_BASE_REC), 0x8000, nullptr, MV1_ModelBaseRecTerminate, nullptr,
                     "ModelBase");
    HandleManageInit(kHandleTypeModel, sizeof(MODEL_REC), 0x8000, nullptr, MV1_ModelRecTerminate, nullptr, "Model");
    g_model.texNone[0] = g_model.texNone[1] = -1;
    g_model.toonDefault = -1;
    g_model.gradation = -1;
    g_model.initialised = 1;
    return 0;
}

int MV1_ModuleTerminate() {
    if (!g_model.initialised) return 0;
    // Models are deleted before bases, because each model's terminate deletes its base handle.
    HandleDeleteAll(kHandleTypeModel, nullptr);
    HandleDeleteAll(kHandleTypeModelBase, nullptr);
    Free(g_model.drawWork);
    g_model.drawWorkCapacity = 0;
    MV1_BackEndTerminate();
    HandleManageTerm(kHandleTypeModel);
    HandleManageTerm(kHandleTypeModelBase);
    g_model.pendingModel = nullptr;
    g_model.initialised = 0;
    return 0;
}

int MV1_ModelDeleteAll() {
    return HandleDeleteAll(kHandleTypeModel, nullptr);
}

int MV1_ModelBaseDeleteAll() {
    return HandleDeleteAll(kHandleTypeModelBase, nullptr);
}

int MV1_BaseBuffersCreateAll(int asyncFlag) {
    // Returns -1 when the base type was never registered. The draw batch is flushed before any
    // buffers are made.
    if (!g_HandleManageArray[kHandleTypeModelBase].initialised) return -1;
    DrawBatchFlush();
    LiveRecordsWalk(kHandleTypeModelBase,
                    [asyncFlag](HANDLE_HEADER* record) { MV1_BackEndBaseBuffersCreate(record->handle, 1, asyncFlag); });
    return 0;
}

int MV1_BuffersReleaseAll() {
    DrawBatchFlush();
    LiveRecordsWalk(kHandleTypeModelBase, [](HANDLE_HEADER* record) {
        // Each handle's asynchronous load is waited for before its buffers are released. Bases are
        // handled before models.
        const HANDLE_ID handle = record->handle;
        HandleWaitAsyncLoad(handle);
        MV1_BackEndBaseBuffersRelease(handle);
    });
    LiveRecordsWalk(kHandleTypeModel, [](HANDLE_HEADER* record) {
        const HANDLE_ID handle = record->handle;
        HandleWaitAsyncLoad(handle);
        MV1_BackEndModelBuffersRelease(handle);
    });
    return 0;
}

int MV1_PendingDrawFlush() {
    MODEL_REC* model = g_model.pendingModel;
    if (!model) return 0;
    // Cleared before the draw, so a pending model set during the draw is kept.
    g_model.pendingModel = nullptr;
    return MV1_ModelDraw(model);
}

MODEL_REC* MV1_ModelRecGet(HANDLE_ID handle) {
    return reinterpret_cast<MODEL_REC*>(HandleRecordGet(handle, kHandleTypeModel, 0));
}

MODEL_BASE_REC* MV1_ModelBaseRecGet(HANDLE_ID handle) {
    return reinterpret_cast<MODEL_BASE_REC*>(HandleRecordGet(handle, kHandleTypeModelBase, 0));
}

int MV1_ModelBaseRecTerminate(HANDLE_HEADER* record) {
    auto* base = reinterpret_cast<MODEL_BASE_REC*>(record);
    // While other users remain, only the count drops and 1 is returned with nothing freed.
    if (--base->userCount > 0) return 1;
    MV1_BackEndBaseBuffersRelease(record->handle);
    MV1_BackEndBasePrepareRelease(base);
    OwnedFree(&base->ownedBlock);
    for (int& counter : base->counters) counter = 0;
    // The file images are freed only when flagged owned, and the texture array only when
    // texturesOwned. Graph handles above 0 are deleted, and every graph field ends at -1.
    for (int i = 0; base->textures && i < base->textureCount; ++i) {
        MODEL_BASE_TEXTURE& t = base->textures[i];
        if (t.fileImagesOwned) {
            Free(t.colorFileImage);
            Free(t.alphaFileImage);
            t.fileImagesOwned = 0;
        }
        for (HANDLE_ID* graph : {&t.graph, &t.alphaGraph}) {
            if (*graph > 0) HandleDelete(*graph, AsyncLoadFlagGet(), 0);
            *graph = -1;
        }
        for (auto& pair : t.blockPairs)
            for (MODEL_OWNED_BLOCK& block : pair) OwnedFree(&block);
        OwnedFree(&t.name);
    }
    if (base->texturesOwned) {
        Free(base->textures);
        base->texturesOwned = 0;
    }
    for (int i = 0; base->shapeTable && i < base->shapeCount; ++i) OwnedFree(&base->shapeTable[i].data);
    for (int i = 0; base->frames && i < base->frameCount; ++i) OwnedFree(&base->frames[i].ownedBlock);
    for (int i = 0; base->meshes && i < base->meshCount; ++i) OwnedFree(&base->meshes[i].ownedBlock);
    for (int i = 0; base->triangleLists && i < base->triangleListCount; ++i) {
        MODEL_TRIANGLE_LIST& list = base->triangleLists[i];
        for (MODEL_OWNED_BLOCK& block : list.ownedBlocks) OwnedFree(&block);
        MV1_BackEndBaseRelease(&list);
    }
    for (int i = 0; base->extras && i < base->extraCount; ++i)
        for (MODEL_OWNED_BLOCK& block : base->extras[i].blocks) OwnedFree(&block);
    while (MODEL_CHAIN_BLOCK* block = base->chain) {
        base->chain = block->next;
        MX_FREE(block);
    }
    Free(base->dataBlock);
    return 0;
}

int MV1_ModelRecTerminate(HANDLE_HEADER* record) {
    auto* model = reinterpret_cast<MODEL_REC*>(record);
    // A deferred draw never outlives its model.
    if (g_model.pendingModel == model) g_model.pendingModel = nullptr;
    if (MODEL_BASE_REC* base = model->base) {
        // Every slot is detached before the back end releases the model's buffers.
        for (int slot = 0; model->animAttaches && slot < model->animSlotCount; ++slot) AnimDetachSlot(model, slot);
        MV1_BackEndModelBuffersRelease(record->handle);
        Free(model->animAttaches);
        for (MODEL_MESH_COPY& copy : model->meshCopies) CopyFree(&copy);
        for (int f = 0; model->frames && f < base->frameCount; ++f)
            for (MODEL_MESH_COPY& copy : model->frames[f].meshCopies) CopyFree(&copy);
        for (int m = 0; model->meshes && m < base->meshCount; ++m)
            for (MODEL_MESH_COPY& copy : model->meshes[m].meshCopies) CopyFree(&copy);
        InfoFree(&model->info);
        for (int f = 0; model->frames && f < base->frameCount; ++f) InfoFree(&model->frames[f].info);
        for (int m = 0; model->meshes && m < base->meshCount; ++m) InfoFree(&model->meshes[m].info);
        if (base->rigidBodyCount > 0) MV1_PhysicsInfoRelease(model);
        for (int i = 0; model->textures && i < base->textureCount; ++i) {
            MODEL_TEXTURE& t = model->textures[i];
            // Only a texture switched to a replacement has a graph and blocks to release.
            if (!t.useReplacementGraph) continue;
            for (MODEL_OWNED_BLOCK& block : t.replacementBlocks) OwnedFree(&block);
            HandleDelete(t.replacementGraph, 0, 0);
            t.replacementGraph = -1;
            t.useReplacementGraph = 0;
        }
        if (model->texturesOwned) {
            Free(model->textures);
            model->texturesOwned = 0;
        }
        // Unlinks the model from its base's list, moving firstModel or lastModel when the model is
        // at an end.
        if (model->prev)
            model->prev->next = model->next;
        else
            base->firstModel = model->next;
        if (model->next)
            model->next->prev = model->prev;
        else
            base->lastModel = model->prev;
        model->prev = model->next = nullptr;
        --base->modelCount;
        // The base handle is deleted only after the model has been unlinked and modelCount
        // lowered.
        HandleDelete(model->baseHandle, 0, 0);
        model->base = nullptr;
    }
    Free(model->dataBlock);
    return 0;
}

int MV1_AnimDetach(HANDLE_ID modelHandle, int slot) {
    if (!g_model.initialised) return -1;
    MODEL_REC* model = MV1_ModelRecGet(modelHandle);
    if (!model || !model->base || slot < 0 || slot >= model->animSlotCount) return -1;
    AnimDetachSlot(model, slot);
    return 0;
}

int MV1_ChainInfoRelease(HANDLE_ID modelHandle, int frameIndex, int meshIndex) {
    MODEL_REC* model = MV1_ModelRecGet(modelHandle);
    MODEL_PART part;
    if (!model || !PartFind(model, frameIndex, meshIndex, &part)) return -1;
    InfoFree(part.model ? &part.model->info : part.frame ? &part.frame->info : &part.mesh->info);
    return 0;
}

int MV1_MeshCopyRelease(HANDLE_ID modelHandle, int frameIndex, int selectorA, int selectorB, int meshIndex) {
    MODEL_REC* model = MV1_ModelRecGet(modelHandle);
    MODEL_PART part;
    if (!model || !PartFind(model, frameIndex, meshIndex, &part)) return -1;
    // Selectors become 0 or 1. A mesh keeps its copies by a alone and ignores selectorB. The model
    // and a frame keep four copies, at 2*a+b, so a=1 and b=0 frees copy 2.
    const int a = selectorA != 0 ? 1 : 0, b = selectorB != 0 ? 1 : 0;
    if (part.mesh)
        CopyFree(&part.mesh->meshCopies[a]);
    else
        CopyFree(part.model ? &part.model->meshCopies[2 * a + b] : &part.frame->meshCopies[2 * a + b]);
    return 0;
}

int MV1_PhysicsInfoRelease(MODEL_REC* model) {
    const MODEL_BASE_REC* base = model->base;
    MV1_PhysicsEntriesRelease(model->rigidBodies, base->rigidBodyCount, model->joints, base->jointCount,
                              &model->physicsWorld);
    return 0;
}

void MV1_ChangeBitsSet(const MODEL_CHANGE_CHECK* check) {
    const MODEL_CHANGE_INFO* info = check->baseInfo;
    uint32_t* word = check->changeWord;
    // Returns at once when the own bit is already set, so the mask words are ORed only on the
    // first change after a clear.
    if (*word & info->ownMask) return;
    // With no mask array only the own bit is set. With one, maskWordCount words from changeWord
    // onward take the array's bits; for 2 words, changeWord[0] and changeWord[1] are ORed.
    if (!info->maskArray) {
        *word |= info->ownMask;
        return;
    }
    for (int i = 0; i < info->maskWordCount; ++i) word[i] |= info->maskArray[i];
}

void MV1_ChangeBitsClear(const MODEL_CHANGE_CHECK* check) {
    const MODEL_CHANGE_INFO* info = check->baseInfo;
    uint32_t* word = check->changeWord;
    if (!info->maskArray) {
        *word &= ~info->ownMask;
        return;
    }
    // Clearing has no early return and removes the same bits that Set adds.
    for (int i = 0; i < info->maskWordCount; ++i) word[i] &= ~info->maskArray[i];
}

bool MV1_ChangeBitsTest(const MODEL_CHANGE_CHECK* check) {
    // Tests the own bit only, whatever the mask words hold.
    return (*check->changeWord & check->baseInfo->ownMask) != 0;
}

}  // namespace MxLib

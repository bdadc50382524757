// The draw of one model: inherited colours and visibility kept current, frames culled against
// the view, and the meshes handed to the back end opaque first, then semi-transparent, then
// the late semi-transparent ones.
#include <cstring>

#include "mxlib/core/memory.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_movie.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/shadow_map.h"
#include "mxlib/graphics/transform_state.h"
#include "mxlib/model/model.h"
#include "mxlib/model/model_backend.h"

namespace MxLib {

namespace {

// The frame walk's stack; a deeper tree is refused, never overrun.
constexpr int kFrameStackSize = 1024;

// Merges a child's own state with its parent's accumulated state. A colour scale is kept when
// either side has one, and when both do each of its 16 components is multiplied: own diffuse alpha
// 0.5 under a parent's 0.5 gives 0.25. Opacity always multiplies, and visibility needs both sides
// visible.
void DrawStateInherit(MODEL_DRAW_STATE* accumulated, const MODEL_DRAW_STATE& own, const MODEL_DRAW_STATE& parent) {
    if (!parent.colorScaleFlag) {
        accumulated->colorScaleFlag = own.colorScaleFlag;
        // With neither flag set the old accumulated scale is left in place; only the cleared flag
        // marks it unused.
        if (own.colorScaleFlag) accumulated->colorScale = own.colorScale;
    } else if (!own.colorScaleFlag) {
        accumulated->colorScale = parent.colorScale;
        accumulated->colorScaleFlag = 1;
    } else {
        for (int v = 0; v < 4; ++v)
            for (int c = 0; c < 4; ++c)
                accumulated->colorScale.v[v][c] = own.colorScale.v[v][c] * parent.colorScale.v[v][c];
        accumulated->colorScaleFlag = 1;
    }
    accumulated->opacity = own.opacity * parent.opacity;
    accumulated->visible = own.visible && parent.visible ? 1 : 0;
}

void MeshRefresh(MODEL_MESH* mesh, const MODEL_FRAME* frame) {
    DrawStateInherit(&mesh->drawStateAccumulated, mesh->drawState, frame->drawStateAccumulated);
    // Clearing the cached decision makes MV1_MeshSemiTransDecide work it out again from the new
    // inherited colours and opacity.
    mesh->semiTransDecided = 0;
}

const MODEL_DRAW_STATE& ParentDrawState(const MODEL_FRAME* frame) {
    // Top-level frames inherit from the model's own draw state.
    return frame->parent ? frame->parent->drawStateAccumulated : frame->container->drawState;
}

bool TextureHasAlpha(const MODEL_REC* model, int index) {
    if (!model->textures || index < 0 || index >= model->base->textureCount) return false;
    const MODEL_TEXTURE& t = model->textures[index];
    // A user graph comes before a replacement graph, which comes before the base texture's own
    // alpha flags.
    if (t.useUserGraph) return t.userGraphHasAlpha != 0;
    if (t.useReplacementGraph) return t.replacementGraphHasAlpha != 0;
    const MODEL_BASE_TEXTURE* b = t.baseData;
    if (!b) return false;
    return (b->useAlphaGraphFlag ? b->alphaGraphHasAlpha : b->graphHasAlpha) != 0;
}

// 1 when the frame's bounding box lies wholly outside the view.
int FrameCulled(const MODEL_FRAME* frame) {
    const MODEL_BASE_FRAME* b = frame->baseData;
    const bool doubles = TransformStateGet().doublePrecisionMatrix != 0;
    VECTOR3F corners[8];
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose min or max on x, y and z, so the eight values of i give the
        // eight corners; i = 5 gives (max x, min y, max z).
        const double in[3] = {(i & 1) ? b->boxMax[0] : b->boxMin[0], (i & 2) ? b->boxMax[1] : b->boxMin[1],
                              (i & 4) ? b->boxMax[2] : b->boxMin[2]};
        float out[3];
        for (int r = 0; r < 3; ++r) {
            // The same double-precision flag that decides how matrices are stored picks which
            // member of the union is read.
            if (doubles) {
                const double* m = frame->localWorldMatrix.d.m[r];
                out[r] = float(m[0] * in[0] + m[1] * in[1] + m[2] * in[2] + m[3]);
            } else {
                const float* m = frame->localWorldMatrix.f.m[r];
                out[r] = m[0] * float(in[0]) + m[1] * float(in[1]) + m[2] * float(in[2]) + m[3];
            }
        }
        corners[i] = {out[0], out[1], out[2]};
    }
    return FrustumBoxCullTest(corners);
}

int MaterialIndex(const MODEL_MESH* mesh) {
    // A pointer difference into the base's material table, used only as a sort key.
    return int(mesh->baseData->material - mesh->container->container->base->materials);
}

}  // namespace

void MV1_FrameDrawStateRefresh(MODEL_FRAME* frame, MODEL_MESH* mesh) {
    // With no frame the mesh's own frame is used, so at least one of the two arguments must be
    // non-null.
    if (!frame) frame = mesh->container;
    // When the frame has no pending change, only the given mesh is refreshed against the frame's
    // current accumulated state.
    if (!MV1_ChangeBitsTest(&frame->drawStateChange)) {
        if (mesh) {
            MeshRefresh(mesh, frame);
            MV1_ChangeBitsClear(&mesh->drawStateChange);
        }
        return;
    }
    MODEL_REC* model = frame->container;
    struct Entry {
        MODEL_FRAME* frame;
        bool siblings;
    };
    Entry stack[kFrameStackSize];
    int depth = 0;
    // Bit 0 means the whole model changed. All change bits are cleared, and the walk starts at the
    // first top-level frame and follows its siblings.
    if (model->changeBits && model->changeBitsSize > 0 && (model->changeBits[0] & 1)) {
        std::memset(model->changeBits, 0, size_t(model->changeBitsSize));
        if (model->topFrame) stack[depth++] = {model->topFrame, true};
    } else {
        // Otherwise the walk climbs while the parent also has a pending change, so it starts at
        // the highest changed frame and redoes that subtree once, without its siblings.
        MODEL_FRAME* top = frame;
        while (top->parent && MV1_ChangeBitsTest(&top->parent->drawStateChange)) top = top->parent;
        MV1_ChangeBitsClear(&top->drawStateChange);
        stack[depth++] = {top, false};
    }
    while (depth > 0) {
        const Entry entry = stack[--depth];
        MODEL_FRAME* f = entry.frame;
        // A child is pushed only after its parent has been processed, so ParentDrawState already
        // holds the parent's new values.
        DrawStateInherit(&f->drawStateAccumulated, f->drawState, ParentDrawState(f));
        f->refreshFlag = 0;
        for (int i = 0; f->meshes && i < f->baseData->meshCount; ++i) MeshRefresh(&f->meshes[i], f);
        // The sibling is pushed before the child so the child is popped first. When the stack is
        // full the entry is dropped, and that frame and what lies under it are left unrefreshed.
        if (entry.siblings && f->next && depth < kFrameStackSize) stack[depth++] = {f->next, true};
        if (f->firstChild && depth < kFrameStackSize) stack[depth++] = {f->firstChild, true};
    }
}

int MV1_MeshSemiTransDecide(MODEL_MESH* mesh) {
    // A pending change refreshes the inherited state first; that also clears semiTransDecided, so
    // the cached result is not used.
    if (MV1_ChangeBitsTest(&mesh->drawStateChange)) MV1_FrameDrawStateRefresh(nullptr, mesh);
    if (mesh->semiTransDecided) return mesh->semiTransResult;
    const MODEL_MODEL_MATERIAL* material = mesh->material;
    const MODEL_BASE_MESH* baseMesh = mesh->baseData;
    const MODEL_DRAW_STATE& accumulated = mesh->drawStateAccumulated;
    // An override of -1 means the material's value is used.
    const int blendMode = mesh->blendModeOverride != -1 ? mesh->blendModeOverride : material->blendMode;
    const int blendParam = mesh->blendParamOverride != -1 ? mesh->blendParamOverride : material->blendParam;
    // With vertex colours, the mesh's flag decides. Otherwise the material's diffuse alpha must be
    // exactly 1, and so must the diffuse alpha of the colour scale when one is inherited.
    const bool coloursOpaque =
        baseMesh->useVertexDiffuse
            ? !baseMesh->notOneDiffuseAlpha
            : material->diffuse[3] == 1.0f && (!accumulated.colorScaleFlag || accumulated.colorScale.v[0][3] == 1.0f);
    const bool textureOpaque = material->diffuseTextureCount <= 0 ||
                               !TextureHasAlpha(mesh->container->container, material->diffuseTextures[0]);
    // Opaque only with blend mode 1 at parameter 255, opaque colours, full inherited opacity and
    // no alpha in the first diffuse texture; anything else gives 1.
    const bool opaque =
        blendMode == 1 && blendParam == 255 && coloursOpaque && accumulated.opacity == 1.0f && textureOpaque;
    mesh->semiTransResult = opaque ? 0 : 1;
    mesh->semiTransDecided = 1;
    return mesh->semiTransResult;
}

int MV1_MeshSemiTransStateGet(HANDLE_ID modelHandle, int meshIndex) {
    // Returns -1 for an uninitialised module, an invalid handle or an index outside 0 to meshCount
    // - 1.
    if (!MV1_ModuleStateGet().initialised) return -1;
    MODEL_REC* model = MV1_ModelRecGet(modelHandle);
    if (!model || !model->base || meshIndex < 0 || meshIndex >= model->base->meshCount) return -1;
    return MV1_MeshSemiTransDecide(&model->meshes[meshIndex]);
}

int MV1_ModelDraw(MODEL_REC* model) {
    MV1_MODULE_STATE& s = MV1_ModuleStateGet();
    if (!s.initialised || !model->base) return -1;
    MODEL_BASE_REC* base = model->base;
    for (int i = 0; model->textures && i < base->textureCount; ++i) {
        const MODEL_TEXTURE& t = model->textures[i];
        if (!t.useUserGraph) continue;
        if (const GRAPH_RECORD* graph = GraphRecordGet(t.userGraph, 0)) GraphMovieUpdate(graph);
    }
    ShaderTextureMoviesUpdate();
    // The work area grows to three lists of meshCount entries each and never shrinks; a base with
    // 40 meshes gets 120 pointers. If allocation fails, capacity stays 0 and the draw returns -1
    // before any back-end call.
    if (base->meshCount > s.drawWorkCapacity) {
        MX_FREE(s.drawWork);
        s.drawWorkCapacity = 0;
        s.drawWork = static_cast<MODEL_MESH**>(MX_ALLOC(uint32_t(base->meshCount) * 3 * sizeof(MODEL_MESH*)));
        if (!s.drawWork) return -1;
        s.drawWorkCapacity = base->meshCount;
    }
    const int capacity = s.drawWorkCapacity;
    // Three slices of one block: opaque, semi-transparent and late semi-transparent.
    MODEL_MESH** lists[3] = {s.drawWork, s.drawWork + capacity, s.drawWork + 2 * capacity};
    int counts[3] = {0, 0, 0};
    if (base->shapeCount != 0) MV1_BackEndModelPrepare(model->header.handle);
    // Saved here and restored after DrawEnd, so the caller's add colour is the same after the draw
    // as before it.
    DrawAddColorGet(&s.addColor[0], &s.addColor[1], &s.addColor[2]);
    MV1_BackEndDrawBegin(model);
    const bool shadowMapDraw = ShadowMapDrawingRecordGet() != nullptr;
    for (int f = 0; f < base->frameCount; ++f) {
        MODEL_FRAME* frame = &model->frames[f];
        const MODEL_BASE_FRAME* baseFrame = frame->baseData;
        if (baseFrame->meshCount <= 0) continue;
        if (MV1_ChangeBitsTest(&frame->drawStateChange)) MV1_FrameDrawStateRefresh(frame, nullptr);
        if (!frame->drawStateAccumulated.visible) continue;
        // Culling is skipped for replicated bases, during a shadow-map draw and for frames marked
        // noCull.
        if (!base->replicationFlag && !shadowMapDraw && !baseFrame->noCull && FrameCulled(frame)) continue;
        for (int m = 0; m < baseFrame->meshCount; ++m) {
            MODEL_MESH* mesh = &frame->meshes[m];
            if (MV1_ChangeBitsTest(&mesh->drawStateChange)) MV1_FrameDrawStateRefresh(nullptr, mesh);
            if (!mesh->drawStateAccumulated.visible) continue;
            // With material sorting, every visible mesh goes into list 0 by insertion on material
            // index, after any equal indices, so meshes of one material keep their frame order.
            // The semi-transparency test is skipped, so all of them are drawn in the opaque pass.
            if (base->sortByMaterial) {
                // Once the list is full, further meshes are left out.
                if (counts[0] >= capacity) continue;
                const int material = MaterialIndex(mesh);
                int at = 0;
                while (at < counts[0] && MaterialIndex(lists[0][at]) <= material) ++at;
                std::memmove(lists[0] + at + 1, lists[0] + at, size_t(counts[0] - at) * sizeof(MODEL_MESH*));
                lists[0][at] = mesh;
                ++counts[0];
                continue;
            }
            // 0 means opaque. Semi-transparent meshes go to list 2 when their base mesh is marked
            // late, otherwise to list 1.
            const int list = MV1_MeshSemiTransDecide(mesh) == 0 ? 0 : mesh->baseData->semiTransLate ? 2 : 1;
            if (counts[list] < capacity) lists[list][counts[list]++] = mesh;
        }
    }
    // Mode 1 skips the opaque list and mode 2 skips both semi-transparent lists. The lists are
    // drawn in order 0, 1, 2, so late meshes come last.
    const int mode = s.semiTransDrawMode;
    if (mode == 0 || mode == 2)
        for (int i = 0; i < counts[0]; ++i) MV1_BackEndMeshDraw(lists[0][i], -1);
    if (mode == 0 || mode == 1)
        for (int list = 1; list < 3; ++list)
            for (int i = 0; i < counts[list]; ++i) MV1_BackEndMeshDraw(lists[list][i], -1);
    MV1_BackEndDrawEnd();
    DrawAddColorSet(s.addColor[0], s.addColor[1], s.addColor[2]);
    // Reset to 0 after every draw that gets this far.
    model->instanceCount = 0;
    return 0;
}

}  // namespace MxLib

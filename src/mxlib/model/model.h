#pragma once
// The model module: the model-base and model handle types, the module's start and end, the
// hooks the graphics part calls (delete all, buffers made again after a device reset and
// released at shut-down, the pending draw flushed before every state change), the draw of one
// model, and the placeholder and toon textures the back ends bind. No operation of the layer
// creates a model; a loader would fill the records of model_records.h.
#include <cstdint>

#include "mxlib/core/handle.h"
#include "mxlib/model/model_records.h"

namespace MxLib {

struct MV1_MODULE_STATE {
    uint8_t initialised;
    // Three lists of mesh pointers for one draw (opaque, semi-transparent, late), each of
    // `drawWorkCapacity` entries.
    MODEL_MESH** drawWork;
    int drawWorkCapacity;
    // The add colour saved across a model draw.
    int addColor[3];
    // The white (opaque) and black placeholder textures; -1 none.
    HANDLE_ID texNone[2];
    HANDLE_ID toonDefault;
    HANDLE_ID gradation;
    // The model whose draw is deferred; never set in this system.
    MODEL_REC* pendingModel;
    // 0: opaque and semi-transparent meshes; 1: only semi-transparent; 2: only opaque.
    int semiTransDrawMode;
    // 1: meshes are drawn with the front end's user shaders.
    int useUserShader;
    // Set by a back end when it made the device world matrix identity for vertices it
    // transformed itself.
    int worldMatrixIdentity;
};

MV1_MODULE_STATE& MV1_ModuleStateGet();

int MV1_ModuleInit();
int MV1_ModuleTerminate();
int MV1_ModelDeleteAll();
int MV1_ModelBaseDeleteAll();
int MV1_BaseBuffersCreateAll(int asyncFlag);
int MV1_BuffersReleaseAll();
int MV1_PendingDrawFlush();
int MV1_ModelDraw(MODEL_REC* model);

// The records of valid handles, their pending load finished first; null otherwise.
MODEL_REC* MV1_ModelRecGet(HANDLE_ID handle);
MODEL_BASE_REC* MV1_ModelBaseRecGet(HANDLE_ID handle);

// Handle-type callbacks.
int MV1_ModelBaseRecTerminate(HANDLE_HEADER* record);
int MV1_ModelRecTerminate(HANDLE_HEADER* record);

HANDLE_ID MV1_ToonTextureDefaultGet(int kind);
HANDLE_ID MV1_GradationImageCreate();
int MV1_TexNoneImagesCreate();

int MV1_MeshSemiTransStateGet(HANDLE_ID modelHandle, int meshIndex);
// The same on a mesh record.
int MV1_MeshSemiTransDecide(MODEL_MESH* mesh);
void MV1_FrameDrawStateRefresh(MODEL_FRAME* frame, MODEL_MESH* mesh);
int MV1_AnimDetach(HANDLE_ID modelHandle, int slot);
int MV1_ChainInfoRelease(HANDLE_ID modelHandle, int frameIndex, int meshIndex);
int MV1_MeshCopyRelease(HANDLE_ID modelHandle, int frameIndex, int selectorA, int selectorB, int meshIndex);
int MV1_PhysicsInfoRelease(MODEL_REC* model);

void MV1_ChangeBitsSet(const MODEL_CHANGE_CHECK* check);
void MV1_ChangeBitsClear(const MODEL_CHANGE_CHECK* check);
// Whether the object's own bit is set in its change word.
bool MV1_ChangeBitsTest(const MODEL_CHANGE_CHECK* check);

}  // namespace MxLib

#pragma once
// The model back-end interface: each call goes to the body of the graphics back end in use
// (Direct3D 9 or Direct3D 11); with any other back end it does nothing and returns 0. The
// back ends register their bodies when they register themselves with the graphics layer.
#include "mxlib/core/handle.h"

namespace MxLib {

struct MODEL_REC;
struct MODEL_BASE_REC;
struct MODEL_MESH;
struct MODEL_TRIANGLE_LIST;

struct MODEL_BACKEND {
    int (*DrawBegin)(MODEL_REC* model) = nullptr;
    // triangleList -1: every triangle list of the mesh.
    void (*MeshDraw)(MODEL_MESH* mesh, int triangleList) = nullptr;
    int (*DrawEnd)() = nullptr;
    int (*ModelPrepare)(HANDLE_ID model) = nullptr;
    int (*BaseBuffersCreate)(HANDLE_ID base, int keep, int async) = nullptr;
    int (*ModelBuffersCreate)(HANDLE_ID model, int async) = nullptr;
    int (*BasePrepareRelease)(MODEL_BASE_REC* base) = nullptr;
    int (*BaseRelease)(MODEL_TRIANGLE_LIST* list) = nullptr;
    int (*BaseBuffersRelease)(HANDLE_ID base) = nullptr;
    int (*ModelBuffersRelease)(HANDLE_ID model) = nullptr;
    int (*Terminate)() = nullptr;
};

// apiType: the graphics layer's kGraphicsApi* value; null removes the bodies.
void MV1_BackEndSet(int apiType, const MODEL_BACKEND* backend);
// The bodies registered for apiType, or null.
const MODEL_BACKEND* MV1_BackEndGet(int apiType);

int MV1_BackEndDrawBegin(MODEL_REC* model);
void MV1_BackEndMeshDraw(MODEL_MESH* mesh, int triangleList);
int MV1_BackEndDrawEnd();
int MV1_BackEndModelPrepare(HANDLE_ID model);
int MV1_BackEndBaseBuffersCreate(HANDLE_ID base, int keep, int async);
int MV1_BackEndModelBuffersCreate(HANDLE_ID model, int async);
int MV1_BackEndBasePrepareRelease(MODEL_BASE_REC* base);
int MV1_BackEndBaseRelease(MODEL_TRIANGLE_LIST* list);
int MV1_BackEndBaseBuffersRelease(HANDLE_ID base);
int MV1_BackEndModelBuffersRelease(HANDLE_ID model);
int MV1_BackEndTerminate();

}  // namespace MxLib

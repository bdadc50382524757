/*
 * Keeps one table of back-end bodies per graphics api type, filled by MV1_BackEndSet, and forwards
 * each MV1_BackEnd* call to the entry for the api type the graphics layer reports at the moment of
 * the call. Only the Direct3D 9 and Direct3D 11 types are looked up. Any other type, an empty slot
 * or a null function pointer turns the call into a no-op that returns 0, so callers can make these
 * calls without checking the back end first.
 */
#include "mxlib/model/model_backend.h"

#include "mxlib/graphics/graphics_platform.h"

namespace MxLib {

namespace {

// The bodies each back end registered, by api type; only the hardware back ends have any.
const MODEL_BACKEND* g_backends[kGraphicsApiD3D11 + 1] = {};

const MODEL_BACKEND* Current() {
    const int type = GraphicsApiType;
    // A type in range that is neither hardware type is refused here even if bodies were set for
    // it, so MV1_BackEndGet can return bodies that the calls never use.
    if (type != kGraphicsApiD3D9 && type != kGraphicsApiD3D11) return nullptr;
    return g_backends[type];
}

}  // namespace

void MV1_BackEndSet(int apiType, const MODEL_BACKEND* backend) {
    // Out-of-range types are dropped without notice; the table has kGraphicsApiD3D11 + 1 slots.
    if (apiType < 0 || apiType > kGraphicsApiD3D11) return;
    g_backends[apiType] = backend;
}

const MODEL_BACKEND* MV1_BackEndGet(int apiType) {
    return apiType < 0 || apiType > kGraphicsApiD3D11 ? nullptr : g_backends[apiType];
}

// Each call goes to the current back end's body when it has one; otherwise 0.
#define MV1_BACKEND_CALL(name, ...)           \
    const MODEL_BACKEND* backend = Current(); \
    if (!backend || !backend->name) return 0; \
    return backend->name(__VA_ARGS__)

int MV1_BackEndDrawBegin(MODEL_REC* model) {
    MV1_BACKEND_CALL(DrawBegin, model);
}

void MV1_BackEndMeshDraw(MODEL_MESH* mesh, int triangleList) {
    // Written out rather than through the macro, because this call returns void and the macro
    // returns 0.
    const MODEL_BACKEND* backend = Current();
    if (backend && backend->MeshDraw) backend->MeshDraw(mesh, triangleList);
}

int MV1_BackEndDrawEnd() {
    MV1_BACKEND_CALL(DrawEnd);
}

int MV1_BackEndModelPrepare(HANDLE_ID model) {
    MV1_BACKEND_CALL(ModelPrepare, model);
}

int MV1_BackEndBaseBuffersCreate(HANDLE_ID base, int keep, int async) {
    MV1_BACKEND_CALL(BaseBuffersCreate, base, keep, async);
}

int MV1_BackEndModelBuffersCreate(HANDLE_ID model, int async) {
    MV1_BACKEND_CALL(ModelBuffersCreate, model, async);
}

int MV1_BackEndBasePrepareRelease(MODEL_BASE_REC* base) {
    MV1_BACKEND_CALL(BasePrepareRelease, base);
}

int MV1_BackEndBaseRelease(MODEL_TRIANGLE_LIST* list) {
    MV1_BACKEND_CALL(BaseRelease, list);
}

int MV1_BackEndBaseBuffersRelease(HANDLE_ID base) {
    MV1_BACKEND_CALL(BaseBuffersRelease, base);
}

int MV1_BackEndModelBuffersRelease(HANDLE_ID model) {
    MV1_BACKEND_CALL(ModelBuffersRelease, model);
}

int MV1_BackEndTerminate() {
    MV1_BACKEND_CALL(Terminate);
}

#undef MV1_BACKEND_CALL

}  // namespace MxLib

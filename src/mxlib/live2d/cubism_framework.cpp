/*
 * Keeps the framework's shared objects in one global and manages a fixed-size identifier table.
 * CubismFrameworkStart only creates the JSON singletons. CubismFrameworkEnd releases the
 * render-state and framework objects but leaves those singletons to CubismJsonStaticRelease.
 * Identifier tables live in allocator blocks, with a lock set up at creation and entries deleted
 * on destroy.
 */
#include "mxlib/live2d/cubism_framework.h"

#include "mxlib/live2d/cubism_json.h"

namespace MxLib {

namespace {

CUBISM_FRAMEWORK_OBJECTS g_cubismObjects{};

}  // namespace

void CubismObjectDelete(D_CubismObject* object) {
    if (!object) return;
    // The virtual destructor releases what a derived object owns before its block goes back to the
    // allocator.
    object->~D_CubismObject();
    MX_FREE(object);
}

void CubismFree(void* block, const void*) {
    MX_FREE(block);
}

CUBISM_FRAMEWORK_OBJECTS& CubismFrameworkObjects() {
    return g_cubismObjects;
}

void CubismFrameworkStart() {
    CubismJsonStaticCreate();
}

void CubismFrameworkEnd() {
    CubismRenderStateRelease();
    CubismObjectDelete(g_cubismObjects.framework);
    // Nulling the slot makes a second end a no-op, since CubismObjectDelete ignores null.
    g_cubismObjects.framework = nullptr;
}

void CubismRenderStateRelease() {
    CubismObjectDelete(g_cubismObjects.renderState);
    g_cubismObjects.renderState = nullptr;
}

CUBISM_ID_TABLE* CubismIdTableCreate() {
    void* block = MX_ALLOC(uint32_t(sizeof(CUBISM_ID_TABLE)));
    if (!block) return nullptr;
    // Value-initialised: every id slot is null and the count is 0, so a Destroy right after
    // creation deletes nothing.
    auto* table = new (block) CUBISM_ID_TABLE{};
    // A table whose lock cannot be set up is unwound (destructor, then block), and the caller gets
    // null.
    if (LockInit(&table->lock) < 0) {
        table->~CUBISM_ID_TABLE();
        MX_FREE(block);
        return nullptr;
    }
    return table;
}

void CubismIdTableDestroy(CUBISM_ID_TABLE* table) {
    if (!table) return;
    LockDelete(&table->lock);
    // A count past the table's slots is not trusted beyond them.
    const int32_t count = table->count < kCubismIdTableSlots ? table->count : kCubismIdTableSlots;
    for (int32_t i = 0; i < count; ++i) {
        CubismObjectDelete(table->ids[i]);
        table->ids[i] = nullptr;
    }
    table->count = 0;
}

void CubismIdTableDelete(CUBISM_ID_TABLE* table) {
    if (!table) return;
    CubismIdTableDestroy(table);
    table->~CUBISM_ID_TABLE();
    MX_FREE(table);
}

}  // namespace MxLib

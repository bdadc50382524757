#pragma once
// The Live2D framework's start and end, its render-state object and its identifier table.
#include <cstdint>

#include "mxlib/core/lock.h"
#include "mxlib/live2d/cubism_object.h"
#include "mxlib/live2d/cubism_string.h"
#include "mxlib/live2d/cubism_vector.h"

namespace MxLib {

// The renderer's saved device state; nothing in the player makes one.
class D_CubismRenderState_MxLib : public D_CubismObject {
public:
    // One saved state: a plain record.
    struct Stored {
        int32_t values[8];
    };
    D_csmVector<Stored> stored;
};

// The framework's objects beyond the JSON singletons: null unless a model made them.
struct CUBISM_FRAMEWORK_OBJECTS {
    D_CubismRenderState_MxLib* renderState;
    D_CubismObject* framework;
};
CUBISM_FRAMEWORK_OBJECTS& CubismFrameworkObjects();

// Creates the JSON singletons.
void CubismFrameworkStart();
// Releases the render-state object and the framework object.
void CubismFrameworkEnd();
void CubismRenderStateRelease();

constexpr int32_t kCubismIdTableSlots = 65536;

struct CUBISM_ID_TABLE {
    D_csmString* ids[kCubismIdTableSlots];
    int32_t count;  // entries in use from the first
    TRACED_LOCK lock;
};

// Null when the table's block cannot be had.
CUBISM_ID_TABLE* CubismIdTableCreate();
// Deletes the lock and every entry in use; the count becomes 0.
void CubismIdTableDestroy(CUBISM_ID_TABLE* table);
// Destroys and frees the table; null is ignored.
void CubismIdTableDelete(CUBISM_ID_TABLE* table);

}  // namespace MxLib

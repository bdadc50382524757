#pragma once
// Objects of the Live2D framework: blocks of the layer's allocator holding classes with a
// virtual destructor. Deleting one runs the destructor (which releases what the object
// owns), then frees the block.
#include <cstdint>
#include <new>
#include <utility>

#include "mxlib/core/memory.h"

namespace MxLib {

class D_CubismObject {
public:
    virtual ~D_CubismObject() = default;
};

// A new object in a block of the layer's allocator, tagged with the caller; null when the
// block cannot be had.
template <typename T, typename... Args>
T* CubismNewAt(const char* file, int line, Args&&... args) {
    void* block = MemAllocDefault(uint32_t(sizeof(T)), file, line);
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}
#define CUBISM_NEW(T, ...) ::MxLib::CubismNewAt<T>(__FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// The virtual destructor, then the block; null is ignored.
void CubismObjectDelete(D_CubismObject* object);
// Frees a block; the second argument is not read.
void CubismFree(void* block, const void* ignored);

}  // namespace MxLib

#pragma once
// The Live2D framework's growable array: elements stored one after another in one block of
// the layer's allocator.
#include <cstddef>
#include <cstdint>
#include <new>

#include "mxlib/core/memory.h"
#include "mxlib/live2d/cubism_object.h"

namespace MxLib {

template <typename T>
class D_csmVector : public D_CubismObject {
public:
    D_csmVector() = default;
    D_csmVector(const D_csmVector&) = delete;
    D_csmVector& operator=(const D_csmVector&) = delete;
    ~D_csmVector() override { Clear(); }

    // Appends a copy of `value` (which may be an element of this vector); -1 when the array
    // would pass its limits or its block cannot be had, the vector unchanged.
    int PushBack(const T& value) {
        if (count == capacity) return GrowAndAppend(value);
        new (array + count) T(value);
        ++count;
        return 0;
    }
    // Destroys the elements in place and frees the block.
    void Clear() {
        for (int32_t i = 0; i < count; ++i) array[i].~T();
        MX_FREE(array);
        array = nullptr;
        count = 0;
        capacity = 0;
    }
    int32_t Size() const { return count; }
    T& operator[](int32_t index) { return array[index]; }
    const T& operator[](int32_t index) const { return array[index]; }

    T* array = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

private:
    // The block's size is a 32-bit byte count.
    static constexpr int64_t kMostElements =
        int64_t(UINT32_MAX / sizeof(T)) < INT32_MAX ? int64_t(UINT32_MAX / sizeof(T)) : int64_t(INT32_MAX);
    // The new element is made before the old ones move: `value` may be one of them.
    int GrowAndAppend(const T& value) {
        if (capacity >= kMostElements) return -1;
        const int64_t wanted = capacity < 4 ? 4 : int64_t(capacity) * 2;
        const int32_t grown = int32_t(wanted < kMostElements ? wanted : kMostElements);
        T* block = static_cast<T*>(MX_ALLOC(uint32_t(size_t(grown) * sizeof(T))));
        if (!block) return -1;
        new (block + count) T(value);
        for (int32_t i = 0; i < count; ++i) {
            new (block + i) T(array[i]);
            array[i].~T();
        }
        MX_FREE(array);
        array = block;
        capacity = grown;
        ++count;
        return 0;
    }
};

}  // namespace MxLib

/*
 * Keeps one growth limit for the whole program, a function-local static that starts at SIZE_MAX
 * and is returned by reference.
 */
#include "mxlib/core/container_growth.h"

#include <cstdint>

namespace MxLib {

size_t& ContainerGrowthLimit() {
    static size_t limit = SIZE_MAX;
    return limit;
}

}  // namespace MxLib

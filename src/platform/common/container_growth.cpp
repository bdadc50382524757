/*
 * Holds the growth byte limit, SIZE_MAX until lowered through the returned reference.
 */
#include "platform/container_growth.h"

#include <cstdint>

namespace Platform {

size_t& ContainerGrowthLimit() {
    static size_t limit = SIZE_MAX;
    return limit;
}

}  // namespace Platform

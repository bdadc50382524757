#pragma once
// Containers grown through MxLib::TryResize / TryAppend past `bytes` fail as memory that
// cannot be had, while the guard lives.
#include <cstddef>

#include "mxlib/core/container_growth.h"

namespace TestSupport {

class ContainerGrowthLimited {
public:
    explicit ContainerGrowthLimited(size_t bytes) : was_(MxLib::ContainerGrowthLimit()) {
        MxLib::ContainerGrowthLimit() = bytes;
    }
    ~ContainerGrowthLimited() { MxLib::ContainerGrowthLimit() = was_; }
    ContainerGrowthLimited(const ContainerGrowthLimited&) = delete;
    ContainerGrowthLimited& operator=(const ContainerGrowthLimited&) = delete;

private:
    size_t was_;
};

}  // namespace TestSupport

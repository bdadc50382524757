#pragma once
// Containers grown through MxLib::TryResize / TryAppend past the limit fail as memory that
// cannot be had, while the guard holds one. A guard made without a limit holds none until
// Limit; Lift, or the guard's end, puts back the limit found before the first.
// (A guard that holds its state itself, rather than one kept in a std::optional: at -O3, GCC
// takes the optional's destructor to read a limit never stored.)
#include <cstddef>

#include "mxlib/core/container_growth.h"

namespace TestSupport {

class ContainerGrowthLimited {
public:
    ContainerGrowthLimited() = default;
    explicit ContainerGrowthLimited(size_t bytes) { Limit(bytes); }
    ~ContainerGrowthLimited() { Lift(); }
    ContainerGrowthLimited(const ContainerGrowthLimited&) = delete;
    ContainerGrowthLimited& operator=(const ContainerGrowthLimited&) = delete;

    void Limit(size_t bytes) {
        if (!holding_) was_ = MxLib::ContainerGrowthLimit();
        holding_ = true;
        MxLib::ContainerGrowthLimit() = bytes;
    }
    void Lift() {
        if (!holding_) return;
        holding_ = false;
        MxLib::ContainerGrowthLimit() = was_;
    }
    explicit operator bool() const { return holding_; }

private:
    size_t was_ = 0;
    bool holding_ = false;
};

}  // namespace TestSupport

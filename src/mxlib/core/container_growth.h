#pragma once
// The layer's names for the growth helpers of the platform seam: growth of a standard container
// whose size comes from outside fails as memory that cannot be had, never as an exception.
#include "platform/container_growth.h"

namespace MxLib {

using Platform::ContainerGrowthLimit;
using Platform::TryAppend;
using Platform::TryGrow;
using Platform::TryReserve;
using Platform::TryResize;

}  // namespace MxLib

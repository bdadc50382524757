/*
 * Instantiates the 32-bit and 16-bit span tables once, each indexed by the kernel's loop index, so
 * that every user shares one copy.
 */
#include "mxlib/graphics/soft/memimg_texel.h"

namespace MxLib::memimg_texel {

const std::array<TexelSpanFn, memimg_kernel::kLoopCount> kTexelSpans32 =
    TexelSpanTable<true>(std::make_index_sequence<memimg_kernel::kLoopCount>());
const std::array<TexelSpanFn, memimg_kernel::kLoopCount> kTexelSpans16 =
    TexelSpanTable<false>(std::make_index_sequence<memimg_kernel::kLoopCount>());

}  // namespace MxLib::memimg_texel

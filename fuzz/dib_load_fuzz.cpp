// An image file of the window's region or tool bar, loaded as a bitmap over arbitrary bytes;
// the first byte chooses the mirror. The bitmap is read whole, so a short block shows up.
#include <cstddef>
#include <cstdint>

#include "mxlib/image/dib_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 24)) return 0;
    MxLib::DIB_GRAPH* graph = MxLib::DibLoad(nullptr, data + 1, int(size - 1), 1, data[0] & 1);
    if (graph) {
        volatile uint32_t sum = 0;
        const int height = -graph->info.header.height;
        for (int y = 0; y < height; ++y) sum = sum + graph->bits[int64_t(y) * graph->pitch + graph->pitch - 1];
        MxLib::DibGraphDelete(graph);
    }
    return 0;
}

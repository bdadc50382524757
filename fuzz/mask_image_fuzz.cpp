// A mask image file as a game names it: loaded as a Mask handle through the image loaders,
// drawn into the mask screen with the mode and position of the first two bytes, then a
// masked draw. The rest of the input is the file.
#include <cstddef>
#include <cstdint>

#include "data_fuzz_support.h"
#include "mxlib/core/library.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/mask_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        DataFuzz::Folder();
        MxLib::LibSystemStateGet().initialised = 1;
        MxLib::MainScreenSizeSet(64, 48);
        MxLib::GraphicsStateGet().colorBits = 32;
        MxLib::GraphicsInit();
        MxLib::DrawScreenSet(-2);
        MxLib::MaskScreenCreate();
        return true;
    }();
    (void)started;
    if (size < 3) return 0;
    DataFuzz::PutFile("mask.img", data + 2, size - 2);
    const MxLib::HANDLE_ID mask = MxLib::MaskLoad("mask.img");
    if (mask != -1) {
        int w = 0, h = 0;
        if (MxLib::MaskSizeGet(&w, &h, mask) != 0 || w < 0 || h < 0) __builtin_trap();
        MxLib::MaskScreenFill(data[0] & 1);
        MxLib::MaskHandleDraw(int(data[1] % 80) - 40, int(data[0] >> 2) - 30, mask, (data[0] >> 1) & 3);
        MxLib::FillBoxDraw(0, 0, 64, 48, 0x00FF00u);
        MxLib::MaskDeleteAll();
    }
    return 0;
}

// Graph creation from an image file held in memory, whole and divided into cells, then drawn:
// the first four bytes choose the division, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graphics_state.h"

// Set up once per process: the library is marked initialised, the main screen is 64 x 48 with
// 32-bit colour, graphics start, and drawing goes to screen -2.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        MxLib::LibSystemStateGet().initialised = 1;
        MxLib::MainScreenSizeSet(64, 48);
        MxLib::GraphicsStateGet().colorBits = 32;
        MxLib::GraphicsInit();
        MxLib::DrawScreenSet(-2);
        return true;
    }();
    (void)started;
    // Four control bytes and at least one file byte are needed, so shorter inputs are skipped.
    if (size < 5) return 0;
    // Each control byte gives one value by remainder, so columns and rows are 0..8 and the cell
    // size is 0..39. The high bits of the first three bytes are reused below as flags.
    const int columns = data[0] % 9, rows = data[1] % 9, cellW = data[2] % 40, cellH = data[3] % 40;
    const uint8_t* file = data + 4;
    const int fileSize = int(size - 4);
    const MxLib::HANDLE_ID whole = MxLib::GraphCreateFromFileImage(file, fileSize, nullptr, 0, 1, data[0] & 0x80);
    if (whole != -1) {
        MxLib::GraphDraw(-3, 5, whole, 1);
        MxLib::GraphExtendDraw(60, 40, 2, 3, whole, 1);
        MxLib::GraphDelete(whole);
    }
    // With the high bit of byte 1 set, one cell fewer is asked for than the grid holds. For
    // example, byte 1 = 0x81 gives 3 rows, and with 4 columns that makes 11 cells. Zero columns or
    // zero rows skip the divided load.
    const int count = columns * rows - (data[1] & 0x80 ? 1 : 0);
    if (count > 0) {
        std::vector<MxLib::HANDLE_ID> cells(size_t(count), 0);
        if (MxLib::DivGraphCreateFromFileImage(file, fileSize, count, columns, rows, cellW, cellH, cells.data(), nullptr,
                                               0, 1, data[2] & 0x80) == 0) {
            // Cells are drawn and freed only when the divided load returns 0. Each cell is drawn
            // at an offset equal to the cell size.
            for (MxLib::HANDLE_ID cell : cells) {
                MxLib::GraphDraw(cellW, cellH, cell, 1);
                MxLib::GraphDelete(cell);
            }
        }
    }
    return 0;
}

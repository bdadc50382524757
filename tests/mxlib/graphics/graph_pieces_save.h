#pragma once
// Saving a graph to a file, whole and by rectangles that cross the edges of its texture pieces,
// against the pixels it was made from: Pillow decodes the saved files.
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "mxlib/graphics/graph_save.h"
#include "support/process.h"
#include "support/source_folder.h"
#include "support/temp_folder.h"

namespace GfxTest {

// What the PNG saves of `graph`, made from `argb` (0xAARRGGBB, opaque, rows of `width`), hold
// wrong; "" when every pixel is right.
inline std::string GraphPiecesSaveCheck(MxLib::HANDLE_ID graph, const std::vector<uint32_t>& argb, int width,
                                        int height) {
    const MxLib::MX_RECT rects[] = {{0, 0, width, height}, {5, 3, width - 1, height}, {1, 1, 3, 3}};
    const std::string dir = TestSupport::MakeTempFolder("pieces_save_");
    if (dir.empty()) return "no folder";
    std::string out;
    for (size_t k = 0; k < std::size(rects); ++k) {
        const MxLib::MX_RECT& r = rects[k];
        const std::string name = "rectangle " + std::to_string(k);
        const std::string file = dir + "/" + std::to_string(k) + ".png", text = file + ".txt";
        const std::u16string path(file.begin(), file.end());
        if (MxLib::ScreenGraphSave(graph, r.left, r.top, r.right, r.bottom, path.c_str(), MxLib::kGraphSavePng, 0, 0,
                                   -1) != 0) {
            out += name + " refused\n";
            continue;
        }
        if (TestSupport::RunHostProgram("/usr/bin/python3",
                                        {TestSupport::SourceFolder() + "/tests/mxlib/graphics/saved_image_decode.py",
                                         "pillow", TestSupport::HostPath(file), TestSupport::HostPath(text)}) != 0) {
            out += name + ": Debian's /usr/bin/python3 did not decode it with Pillow\n";
            continue;
        }
        std::istringstream in(TestSupport::ReadWholeFile(text));
        int w = -1, h = -1;
        in >> w >> h;
        if (w != r.right - r.left || h != r.bottom - r.top) {
            out += name + ": " + std::to_string(w) + " x " + std::to_string(h) + "\n";
            continue;
        }
        std::string hex;
        for (int i = 0; i < w * h && in >> hex; ++i) {
            const int x = r.left + i % w, y = r.top + i / w;
            if (uint32_t(std::stoul(hex, nullptr, 16)) != (argb[size_t(y * width + x)] & 0xFFFFFFu)) {
                out += name + ": first wrong pixel at " + std::to_string(x) + ", " + std::to_string(y) + "\n";
                break;
            }
        }
    }
    TestSupport::RemoveTree(dir);
    return out;
}

}  // namespace GfxTest

// A stored message text from arbitrary bytes (spans of any code and length, cut-off spans,
// rubies and image names without their ends): measured and drawn by the text renderer at
// a fuzzed format, scale, zoom and angle, with typewriter progress between the passes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mxlib/core/library.h"
#include "mxlib/core/window_hooks.h"
#include "mxlib/file/file_access.h"
#include "mxlib/font/default_font.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "platform/headless.h"
#include "runtime/data/basic_info.h"
#include "runtime/presentation/font_icon_manager.h"
#include "runtime/presentation/text_renderer.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/global_objects.h"

// The layer, its default font and the game's faces are set up once, outside every input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static Platform::HeadlessPlatform platform;
    Platform::Install(platform.Services());
    MxLib::LibSystemStateGet().initialised = 1;
    MxLib::MainScreenSizeSet(160, 120);
    MxLib::GraphicsStateGet().colorBits = 32;
    MxLib::GraphicsInit();
    MxLib::DrawScreenSet(MxLib::kScreenBack);
    MxLib::FontSystemInit();
    MxLib::FileAccessInit();  // image names in the texts are looked up as files
    // Error boxes stay silent: the run state is not running once the game has started.
    ErrorBoxGameStarted = true;
    Runtime.runState = 0;
    DataFolderPath = "fuzz_no_such_folder/";
    ScreenWidth = 160;
    ScreenHeight = 120;
    FontManager.SetupDefaultFonts();
    // A renderer sets the default font's type and thickness: the first one makes it here.
    Game_TextRenderer settle;
    // The font part's records live in the layer's own memory, which the leak check does not
    // read: fonts still alive at exit are freed first.
    std::atexit([] { MxLib::FontSystemTerm(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t mode = data[0];
    static const int16_t kFormats[] = {150, 202, 219, 229, 230, 300};
    BasicInfo.wordSettings[15] = kFormats[data[1] % 6];
    BasicInfo.byteSettings[10] = data[2];  // letter spacing
    BasicInfo.byteSettings[11] = data[3];  // line spacing
    ScreenScale = 1 + (mode & 1);
    FontManager.textScale = (mode & 2) ? 200 : 100;
    Game_TextRenderer r;
    r.choiceMode = (mode >> 2) & 1;
    r.instant = (mode >> 3) & 1;
    r.text.assign(reinterpret_cast<const char*>(data + 4), size - 4);
    r.baseX = float(int(mode >> 4) * 8 - 40);
    r.baseY = 20.0f;
    const double angle = (mode & 0x40) ? 0.5 : 0.0;
    const double zoom = (mode & 0x80) ? 1.5 : 1.0;
    int w = 0, h = 0;
    r.Measure(&w, &h);
    for (int frame = 0; frame < 4; ++frame) {
        r.Advance();
        r.Render(true, angle, zoom, zoom);
        r.paused = 0;
    }
    r.shownUnits = 1.0e7;
    r.Render(true, angle, zoom, zoom);
    // The fonts of this input go with it; the layer's default font stays.
    for (auto& list : FontManager.handleLists)
        for (int32_t& handle : list)
            if (handle > 0) {
                MxLib::DeleteFontToHandle(handle);
                handle = 0;
            }
    FontManager.creationCount = 0;
    return 0;
}

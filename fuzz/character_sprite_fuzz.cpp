// Character graphics come with the game and a character's fields from events and saves:
// any image (damaged, tiny, oddly sized) and any direction, pattern, kind, cell override,
// tile number, opacity, blend, altitude, tint or zoom must draw inside the cache's lists
// and the screen. The first bytes choose the fields; the rest is the image file, or, when
// the first byte says so, the size of a generated BMP.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "data_fuzz_support.h"
#include "mxlib/core/library.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_state.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/database.h"
#include "runtime/events/event_host.h"
#include "runtime/map/character_sprite.h"
#include "runtime/map/game_event.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

namespace {

// A 24-bit BMP of w x h in a stripe pattern.
std::string SpriteFuzzBmp(int w, int h) {
    // Each BMP row is padded to a multiple of four bytes: w = 5 gives 15 bytes, and (15 + 3) & ~3
    // = 16.
    const int stride = (w * 3 + 3) & ~3;
    // The 54 bytes are the 14-byte file header and the 40-byte info header that come before the
    // pixels.
    const uint32_t size = uint32_t(54 + stride * h);
    std::string out(size, '\0');
    const auto put32 = [&out](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    };
    out[0] = 'B', out[1] = 'M';
    put32(2, size);
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    // Bytes 26 and 28 hold one plane and 24 bits per pixel; the height at 22 is positive, so rows
    // run bottom-up.
    out[26] = 1, out[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[size_t(54 + y * stride + x * 3)] = char(x * 7 + y * 13);
    return out;
}

// Built once and kept across inputs, because EventHost holds pointers to its map, database and
// basic info.
struct SpriteFuzzWorld {
    Game_MapState map;
    Game_Database system;
    Game_BasicInfo basic;

    SpriteFuzzWorld() {
        DataFuzz::Folder();
        MxLib::LibSystemStateGet().initialised = 1;
        MxLib::MainScreenSizeSet(96, 64);
        MxLib::GraphicsStateGet().colorBits = 32;
        MxLib::GraphicsInit();
        MxLib::DrawScreenSet(-2);
        Game_DbType type;
        // Each of the 12 types has three entries, and each entry's string is "s.bmp", the file
        // each input fills with a second generated image.
        type.fieldCodes = {2000};
        Game_DbData entry;
        entry.strings = {"s.bmp"};
        type.data.assign(3, entry);
        system.kind = 2;
        system.types.assign(12, type);
        // Keeps one type info for each type.
        system.typeInfos.resize(system.types.size());
        // Only indices 5 and 7 change from one input to the next.
        basic.byteSettings.assign(20, 0);
        EventHost.mapState = &map;
        EventHost.systemDatabase = &system;
        EventHost.basicInfo = &basic;
        EventHost.run = &Runtime;
        TileSize = 16;
        ScreenWidth = 96;
        ScreenHeight = 64;
        ScreenScale = 1;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static, so the graphics setup and the EventHost pointers are made only on the first input.
    static SpriteFuzzWorld world;
    Game_MapState& map = world.map;
    Runtime = Game_Runtime();
    Runtime.runState = 1;
    FuzzedDataProvider in(data, size);

    // The shape bits choose as follows: 1 sets byteSettings[5]; 2 fixes byteSettings[7] at 5; 4
    // fuzzes the zoom; 8 doubles ScreenScale; 16, 32 and 64 pick the graphic name, with the lowest
    // set bit winning; 128 uses the raw bytes as the image. So 0x30 gives "gT.bmp" from the
    // generated BMP.
    const uint8_t shape = in.ConsumeIntegral<uint8_t>();
    world.basic.byteSettings[5] = shape & 1;
    world.basic.byteSettings[7] = shape & 2 ? 5 : in.ConsumeIntegral<uint8_t>();
    // Every input redraws on the same 4x4 map, rebuilt here after the reset.
    map.Reset();
    map.mapNumber = 1;
    map.mapData.info.width = 4;
    map.mapData.info.height = 4;
    map.mapData.ResetTileLayers();
    map.chipFlags.assign(40, 0x40);
    // The zoom range takes in zero and negative zooms.
    map.zoom.currentZoom = shape & 4 ? in.ConsumeIntegralInRange<int32_t>(-300, 1000) : 100;
    map.zoom.currentX = in.ConsumeIntegralInRange<int32_t>(-200, 200);
    map.zoom.currentY = in.ConsumeIntegralInRange<int32_t>(-200, 200);
    map.shakeOffsetX = in.ConsumeIntegralInRange<int32_t>(-50, 50);
    ScreenScale = shape & 8 ? 2 : 1;

    Game_Event ev;
    ev.graphicName = "";
    ev.SetGraphicName(shape & 16 ? "gT.bmp" : shape & 32 ? "gTX.bmp" : shape & 64 ? "g$.bmp" : "g.bmp");
    ev.eightDirectionGraphics = in.ConsumeBool();
    ev.direction = in.ConsumeIntegral<int16_t>();
    ev.pattern = in.ConsumeIntegral<int16_t>();
    ev.cellOverride = in.ConsumeIntegral<int32_t>();
    ev.opacity = in.ConsumeIntegral<int16_t>();
    ev.blendMode = int16_t(in.ConsumeIntegralInRange<int>(-1, 5));
    ev.altitude = in.ConsumeIntegral<int32_t>();
    ev.flashColour = in.ConsumeIntegral<int32_t>();
    ev.flashDuration = in.ConsumeIntegral<int32_t>();
    ev.flashCounter = in.ConsumeIntegral<int32_t>();
    ev.pulseColour = in.ConsumeIntegral<int32_t>();
    ev.pulsePeriod = in.ConsumeIntegral<int32_t>();
    ev.pulseCounter = in.ConsumeIntegral<int32_t>();
    ev.pulseMode = in.ConsumeIntegralInRange<int32_t>(0, 2);
    ev.fadeTarget = in.ConsumeIntegralInRange<int32_t>(-255, 255);
    ev.fadeDuration = in.ConsumeIntegral<int32_t>();
    ev.fadeCounter = in.ConsumeIntegralInRange<int32_t>(0, 1000);
    ev.pageOptions = {in.ConsumeIntegral<uint8_t>()};
    ev.gridX = in.ConsumeIntegralInRange<int32_t>(-4, 12);
    ev.gridY = in.ConsumeIntegralInRange<int32_t>(-4, 12);
    // The precise position follows the grid at 32 units per cell, so a grid from -4 to 12 can put
    // the event off the 4x4 map.
    ev.preciseX = ev.gridX * 32;
    ev.preciseY = ev.gridY * 32;
    if (in.ConsumeBool()) ev.tileGraphic = in.ConsumeIntegralInRange<int32_t>(-1, 100000);
    if (in.ConsumeBool()) {
        // The empty middle name and the reuse of g.bmp test overlay slots that are blank or shared
        // with the body graphic.
        ev.overlayNames = {"o.bmp", "", "g.bmp"};
        ev.overlaysChanged = 1;
    }
    // These are taken before ConsumeRemainingBytes, which leaves nothing for later calls; on short
    // input, FuzzedDataProvider gives each ranged value its minimum.
    const int width = in.ConsumeIntegralInRange<int>(1, 80), height = in.ConsumeIntegralInRange<int>(1, 80);
    const int shadowWidth = in.ConsumeIntegralInRange<int>(1, 40), shadowHeight = in.ConsumeIntegralInRange<int>(1, 40);
    const std::vector<uint8_t> rest = in.ConsumeRemainingBytes<uint8_t>();
    const std::string generated = SpriteFuzzBmp(width, height);
    const std::string file = shape & 128 ? std::string(rest.begin(), rest.end()) : generated;
    const std::string names[] = {"g.bmp", "gT.bmp", "gTX.bmp", "g$.bmp", "o.bmp"};
    // Every name the event or its overlays may ask for gets the same file, so the chosen image is
    // what gets drawn.
    for (const std::string& name : names) DataFuzz::PutFile(name.c_str(), reinterpret_cast<const uint8_t*>(file.data()), file.size());
    const std::string shadow = SpriteFuzzBmp(shadowWidth, shadowHeight);
    DataFuzz::PutFile("s.bmp", reinterpret_cast<const uint8_t*>(shadow.data()), shadow.size());
    map.baseImageName = "g.bmp";

    {
        // Scoped so the sprite is gone before the cache drops every graphic.
        MapView_CharSprite sprite(&ev);
        for (int frame = 0; frame < 3; ++frame) {
            sprite.Draw();
            sprite.GetChipInfo(frame);
            // Each frame draws with a changed direction and with forcedWalkAnimation set to 0,
            // then 1, then 0.
            ev.direction = int16_t(ev.direction + 1);
            ev.forcedWalkAnimation = frame & 1;
        }
    }
    GraphicCache.ReleaseAllGraphics();
    // Sets blend and brightness back to fixed values, whatever the draws left, before the next
    // input.
    MxLib::BlendModeSet(0, 255);
    MxLib::DrawBrightnessSet(255, 255, 255);
    return 0;
}

/*
 * Gives picture tests a fixture built on the event host fixture that borrows the shared picture
 * globals and hands them back. SetUp starts a 160 by 120 software screen, empties the picture
 * table, swaps in a fresh picture layer and moves the map display to 0,0, saving what it replaces.
 * TearDown restores each saved value, resets the save stream and stops the screen.
 */
#pragma once
// The pictures' test fixture: a data folder with a software screen, an empty picture table
// and image cache, the error log for the boxes shown, and helpers that show pictures.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "graphic_test_support.h"
#include "runtime/data/save_stream.h"
#include "runtime/events/event_test_fixture.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/global_objects.h"

namespace PictureTestSupport {

constexpr int kKeep = Game_Picture::kKeep;
// One above the largest 24-bit RGB value 0xFFFFFF; both helpers below pass it in Show's colour
// slot.
constexpr int kKeepColour = 0x1000000;

class PictureTest : public EventTestSupport::EventHostTest {
protected:
    void SetUp() override {
        EventHostTest::SetUp();
        GraphicTestSupport::StartSoftScreen(160, 120);
        PictureTable.Clear(true);
        keptLayer = PictureLayer;
        PictureLayer = Game_PictureLayer();
        // Only the graph count carries over from the saved layer; every other field starts from
        // its default.
        PictureLayer.graphCount = keptLayer.graphCount;
        keptMapDisplay = {MapState.displayX, MapState.displayY};
        MapState.displayX = MapState.displayY = 0;
        // Saved but not changed, so a test may set it and TearDown still puts the old value back.
        keptPixelExact = SystemState.pixelExactPictures;
        TestPlayFlag = 0;
        FrameStep = 1;
        // Taken after the screen and table are reset, so the difference from a later
        // LiveGraphCount counts only graphs made during the test.
        baseGraphs = GraphicTestSupport::LiveGraphCount();
    }
    void TearDown() override {
        PictureTable.Clear(true);
        PictureLayer = keptLayer;
        MapState.displayX = keptMapDisplay[0];
        MapState.displayY = keptMapDisplay[1];
        SystemState.pixelExactPictures = keptPixelExact;
        TestPlayFlag = 0;
        SaveStream = Game_SaveStream();
        GraphicTestSupport::StopSoftScreen();
        EventHostTest::TearDown();
    }

    // An opaque image whose pixel colour follows its position.
    void WriteImage(const std::string& name, int width, int height) {
        GraphicTestSupport::WritePng("Data/" + name, width, height, [](int x, int y) {
            // Red is x and green is y, each modulo 256, blue is 0 and alpha is full: pixel (3, 2)
            // is 0xFF030200.
            return 0xFF000000u | uint32_t(x & 255) << 16 | uint32_t(y & 255) << 8;
        });
    }

    // Show of one picture with the usual arguments: no zoom or angle change, colour kept.
    static void ShowImage(Game_Picture& p, const std::string& name, int divX = 1, int divY = 1, int x = 0, int y = 0,
                          int frames = 0, int flags = 0, int kind = 0, bool relative = false) {
        p.Show(divX, divY, x, y, 1, 255, flags, frames, 100, 100, 0, 0, kKeepColour, 0, relative, kind, name);
    }
    // The same first fourteen Show arguments as ShowImage with flags fixed at 0, for tests that
    // pass the remaining ones themselves.
    static std::array<int, 14> ShowArgs(int divX = 1, int divY = 1, int x = 0, int y = 0, int frames = 0) {
        return {divX, divY, x, y, 1, 255, 0, frames, 100, 100, 0, 0, kKeepColour, 0};
    }

    static std::vector<int> Numbers() {
        std::vector<int> numbers;
        for (const auto& p : PictureTable.pictures) numbers.push_back(p.number);
        return numbers;
    }
    static std::vector<std::string> ErrorTitles() {
        std::vector<std::string> titles;
        for (const auto& e : Errors().Read()) titles.push_back(e.title);
        return titles;
    }

    int baseGraphs = 0;
    Game_PictureLayer keptLayer;
    std::array<int32_t, 2> keptMapDisplay{};
    int32_t keptPixelExact = 0;
};

}  // namespace PictureTestSupport

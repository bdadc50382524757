#pragma once
// A picture test: the shell's error box records into LastErrorText, the frame step and the
// screen scale are 1, the basic data is fresh (editor version 300), the map origin is 0,
// test play and the picture watch are off, and the picture hooks of the layer are empty.
// Every global the pictures read is put back afterwards.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "runtime/data/basic_info.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/picture.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/shell_test_fixture.h"
#include "text_renderer_fixture.h"

namespace PictureOperationTest {

class Fixture : public ShellTestSupport::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        savedStep_ = FrameStep;
        savedScale_ = ScreenScale;
        savedBasic_ = BasicInfo;
        savedTestPlay_ = TestPlayFlag;
        savedDebugOpen_ = DebugWindowOpen;
        savedWatch_ = PictureWatchList;
        savedOrigin_[0] = MapState.displayX;
        savedOrigin_[1] = MapState.displayY;
        savedMouse_[0] = InputState.mouseX;
        savedMouse_[1] = InputState.mouseY;
        savedSoft_ = IniSettings.softModeFlag;
        savedLayer_ = PictureLayer;
        savedTextSpeed_ = SystemState.defaultTextSpeed;
        savedPixelExact_ = SystemState.pixelExactPictures;
        savedBgmPercent_ = SystemState.bgmVolumePercent;
        FrameStep = 1;
        ScreenScale = 1;
        BasicInfo = Game_BasicInfo();
        SetEditorVersion(300);
        TestPlayFlag = 0;
        DebugWindowOpen = 0;
        PictureWatchList.clear();
        MapState.displayX = MapState.displayY = 0;
        InputState.mouseX = InputState.mouseY = 0;
        IniSettings.softModeFlag = 0;
        PictureLayer = Game_PictureLayer();
        DebugTextChanged = 0;
        errorBoxes_ = 0;
        ErrorBoxHooksInstalled().drawBand = [this](const ErrorBoxBand&) { ++errorBoxes_; };
    }
    void TearDown() override {
        FrameStep = savedStep_;
        ScreenScale = savedScale_;
        BasicInfo = savedBasic_;
        TestPlayFlag = savedTestPlay_;
        DebugWindowOpen = savedDebugOpen_;
        PictureWatchList = savedWatch_;
        MapState.displayX = savedOrigin_[0];
        MapState.displayY = savedOrigin_[1];
        InputState.mouseX = savedMouse_[0];
        InputState.mouseY = savedMouse_[1];
        IniSettings.softModeFlag = savedSoft_;
        PictureLayer = savedLayer_;
        SystemState.defaultTextSpeed = savedTextSpeed_;
        SystemState.pixelExactPictures = savedPixelExact_;
        SystemState.bgmVolumePercent = savedBgmPercent_;
        DebugTextChanged = 0;
        ShellTest::TearDown();
    }
    static void SetEditorVersion(int16_t version) {
        if (BasicInfo.wordSettings.size() < 16) BasicInfo.wordSettings.resize(16, 0);
        BasicInfo.wordSettings[15] = version;
    }
    // A shown image picture at (x, y) with no transition running, cells of w x h.
    static Game_Picture PlacedPicture(double x, double y, int w = 40, int h = 30) {
        Game_Picture p;
        p.number = 1;
        p.hidden = false;
        p.xTarget = p.xStart = x;
        p.yTarget = p.yStart = y;
        p.cellWidthTarget = p.cellWidthStart = w;
        p.cellHeightTarget = p.cellHeightStart = h;
        p.opacityTarget = p.opacityStart = 255;
        p.transitionLeft = -1;
        p.previousHandle = p.handle = 0;
        return p;
    }

    int errorBoxes_ = 0;

private:
    int32_t savedStep_ = 1, savedScale_ = 1, savedTestPlay_ = 0, savedSoft_ = 0;
    int savedDebugOpen_ = 0;
    Game_BasicInfo savedBasic_;
    std::set<int32_t> savedWatch_;
    int32_t savedOrigin_[2] = {0, 0};
    int32_t savedMouse_[2] = {0, 0};
    Game_PictureLayer savedLayer_;
    int32_t savedTextSpeed_ = 0, savedPixelExact_ = 0, savedBgmPercent_ = 100;
};

// Pictures that draw or measure: the layer's software screen and the headless glyphs of
// the text renderer's fixture, with the picture hooks empty and the map origin at 0.
class GraphicsFixture : public TextRenderTest::TextRendererTest {
protected:
    void SetUp() override {
        TextRendererTest::SetUp();
        savedLayer_ = PictureLayer;
        savedSoft_ = IniSettings.softModeFlag;
        savedOrigin_[0] = MapState.displayX;
        savedOrigin_[1] = MapState.displayY;
        PictureLayer = Game_PictureLayer();
        IniSettings.softModeFlag = 0;
        MapState.displayX = MapState.displayY = 0;
        PictureImageCache.Clear();
    }
    void TearDown() override {
        PictureImageCache.Clear();
        PictureLayer = savedLayer_;
        IniSettings.softModeFlag = savedSoft_;
        MapState.displayX = savedOrigin_[0];
        MapState.displayY = savedOrigin_[1];
        TextRendererTest::TearDown();
    }

private:
    Game_PictureLayer savedLayer_;
    int32_t savedSoft_ = 0;
    int32_t savedOrigin_[2] = {0, 0};
};

}  // namespace PictureOperationTest

/*
 * Tests the global ScreenMask against a fake mask layer that keeps a 16 by 8 byte screen, records
 * its calls and every path asked to load, and loads only paths in its file set. Each draw and fill
 * is logged in operationLog and logNames so RebuildScreenMask can replay the mask; image handles
 * are cached by name, with −1 for names that failed. The fixture captures the text of each error
 * box shown, resets the runtime and rebuilds the mask in place around every test. Cases cover the
 * log, draw placement, path checks under the data and documents folders, clearing, switching use
 * and rebuilding.
 */
#include "runtime/presentation/screen_mask.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/services.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/data_test_folder.h"
#include "runtime/presentation/screen_layer.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/global_objects.h"
#include "support/documents_folder_info.h"
#include "support/game_folder_names.h"

namespace {

// A fake mask screen of 16 x 8 bytes: an image is a solid rectangle of its size, drawn as
// 0xFF by mode 0 and as 0x00 by mode 1.
struct MaskFakeLayer {
    static constexpr int kW = 16, kH = 8;
    std::vector<uint8_t> screen;
    bool created = false;
    // −1 until create switches use on or maskScreenUseSet changes it, so a value of −1 shows
    // neither ever ran.
    int use = -1;
    std::vector<std::string> calls;
    std::set<std::string> files;  // paths that load
    std::vector<std::string> loadedPaths;
    // Handles count up from 500, one per file that loads.
    int nextHandle = 500;
    std::array<int, 2> size{4, 2};              // of images loaded from now on
    std::map<int, std::array<int, 2>> handleSize;
    // Keyed by the full path asked, so a file can be given its own size.
    std::map<std::string, std::array<int, 2>> pathSize;  // sizes by file, else `size`
};
MaskFakeLayer MaskFake;

void MaskInstallFakeLayer() {
    MaskFake = MaskFakeLayer();
    Game_ScreenLayer& l = ScreenLayer();
    l = Game_ScreenLayer();
    l.maskScreenCreate = [] {
        MaskFake.created = true;
        MaskFake.use = 1;
        MaskFake.screen.assign(MaskFakeLayer::kW * MaskFakeLayer::kH, 0);
        MaskFake.calls.push_back("create");
        return 0;
    };
    l.maskScreenDelete = [] {
        MaskFake.created = false;
        MaskFake.screen.clear();
        MaskFake.calls.push_back("delete");
        return 0;
    };
    l.maskScreenFill = [](int v) {
        std::fill(MaskFake.screen.begin(), MaskFake.screen.end(), uint8_t(v ? 0xFF : 0));
        MaskFake.calls.push_back("fill " + std::to_string(v));
        return 0;
    };
    l.maskScreenUseSet = [](int use) {
        MaskFake.use = use;
        return 0;
    };
    // Every path asked is recorded before the check, so loadedPaths also shows loads that failed.
    l.maskLoad = [](const char* path) {
        MaskFake.loadedPaths.push_back(path);
        if (!MaskFake.files.count(path)) return -1;
        const auto sized = MaskFake.pathSize.find(path);
        MaskFake.handleSize[MaskFake.nextHandle] = sized != MaskFake.pathSize.end() ? sized->second : MaskFake.size;
        return MaskFake.nextHandle++;
    };
    l.maskHandleDraw = [](int x, int y, int handle, int mode) {
        const std::array<int, 2> size = MaskFake.handleSize.at(handle);
        MaskFake.calls.push_back("draw " + std::to_string(x) + "," + std::to_string(y) + " mode " + std::to_string(mode));
        // Clipped in 64 bits so that x or y near INT32_MAX plus the size cannot overflow.
        const int64_t bottom = std::min<int64_t>(int64_t(y) + size[1], MaskFakeLayer::kH);
        const int64_t right = std::min<int64_t>(int64_t(x) + size[0], MaskFakeLayer::kW);
        for (int64_t yy = std::max(y, 0); yy < bottom; ++yy)
            for (int64_t xx = std::max(x, 0); xx < right; ++xx)
                MaskFake.screen[size_t(yy * MaskFakeLayer::kW + xx)] = mode == 0 ? 0xFF : 0;
        return 0;
    };
    l.maskSizeGet = [](int handle, int* w, int* h) {
        *w = MaskFake.handleSize.at(handle)[0];
        *h = MaskFake.handleSize.at(handle)[1];
        return 0;
    };
    l.maskHandlesDeleteAll = [] {
        MaskFake.calls.push_back("delete handles");
        return 0;
    };
}

using MaskRecord = std::array<int32_t, 3>;

class ScreenMaskTest : public DataTestSupport::DataFolderTest {
protected:
    void SetUp() override {
        DataTestSupport::DataFolderTest::SetUp();
        keptScale = ScreenScale;
        ScreenScale = 1;
        Runtime = Game_Runtime();
        Runtime.runState = 1;
        ErrorBoxHooksInstalled() = ErrorBoxHooks();
        ErrorBoxHooksInstalled().drawBand = [this](const ErrorBoxBand& band) {
            std::string text;
            for (const ErrorBoxLine& line : band.lines) text += line.text + "|";
            shown.push_back(text);
        };
        MaskInstallFakeLayer();
        MaskFake.files = {"Data/mask/a.png", "Data/mask/b.png"};
        ResetMask();
    }
    void TearDown() override {
        ScreenLayer() = DefaultScreenLayer();
        ResetMask();
        ErrorBoxHooksInstalled() = ErrorBoxHooks();
        Runtime = Game_Runtime();
        ScreenScale = keptScale;
        DataTestSupport::DataFolderTest::TearDown();
    }
    // Destroys and rebuilds the global in place, so every test starts from a default mask; calls
    // made meanwhile are then cleared.
    static void ResetMask() {
        ScreenMask.~Game_ScreenMask();
        new (&ScreenMask) Game_ScreenMask();
        MaskFake.calls.clear();
    }
    int32_t keptScale = 1;
    std::vector<std::string> shown;
};

TEST_F(ScreenMaskTest, TheLogKeepsTheLastFillAndTheDrawsAfterIt) {
    ScreenMask.DrawMaskImage(3, 2, 0, 0, "mask/a.png");
    EXPECT_EQ(ScreenMask.exists, 1);
    EXPECT_EQ(MaskFake.use, 1) << "creating the mask screen switches it on";
    // The log opens with a fill record of x −9999 and value 0 even though no fill was asked; its
    // name is the empty string.
    EXPECT_EQ(ScreenMask.operationLog, (std::vector<MaskRecord>{{-9999, -1, 0}, {3, 2, 0}}));
    EXPECT_EQ(ScreenMask.logNames, (std::vector<std::string>{"", "mask/a.png"}));
    ScreenMask.Fill(1);
    ScreenMask.Fill(7);
    // A fill drops every earlier record, so only the last fill is left.
    EXPECT_EQ(ScreenMask.operationLog, (std::vector<MaskRecord>{{-9999, -1, 7}}));
    EXPECT_EQ(MaskFake.screen[0], 0xFF);
    EXPECT_EQ(MaskFake.calls, (std::vector<std::string>{"create", "draw 3,2 mode 0", "fill 1", "fill 7"}));
    EXPECT_EQ(MaskFake.loadedPaths, (std::vector<std::string>{"Data/mask/a.png"})) << "loaded once by name";
}

// Where one draw lands: scale, centring and the floor of x.
TEST_F(ScreenMaskTest, DrawPositionsAreScaledCentredAndKeptAboveTheFillMark) {
    // The cases fit a position scaled by ScreenScale and then, when centred, moved back by half
    // the unscaled image size truncated: 100 − 101 ÷ 2 = 50 and 20 − 5 ÷ 2 = 18. x never goes
    // below −9998, one above the fill mark, while y may reach INT32_MAX even after scaling by 3.
    // Mode 2 loads the image but neither draws nor logs.
    struct Case {
        int scale, x, y, mode, centred, w, h;
        std::vector<std::string> calls;
        std::vector<MaskRecord> log;
    } cases[] = {
        {1, 100, 100, 0, 1, 101, 51, {"draw 50,75 mode 0"}, {{50, 75, 0}}},
        {2, 10, -5, 1, 0, 4, 2, {"draw 20,-10 mode 1"}, {{20, -10, 1}}},
        {2, 10, 10, 0, 1, 5, 5, {"draw 18,18 mode 0"}, {{18, 18, 0}}},
        {1, -20000, -20000, 0, 0, 4, 2, {"draw -9998,-20000 mode 0"}, {{-9998, -20000, 0}}},
        {3, INT32_MIN, INT32_MAX, 0, 0, 4, 2, {"draw -9998,2147483647 mode 0"}, {{-9998, INT32_MAX, 0}}},
        {1, 1, 1, 2, 0, 4, 2, {}, {}},
    };
    for (const Case& c : cases) {
        ResetMask();
        ScreenMask.Fill(0);
        MaskFake.calls.clear();
        ScreenScale = c.scale;
        MaskFake.size = {c.w, c.h};
        ScreenMask.DrawMaskImage(c.x, c.y, c.mode, c.centred, "mask/a.png");
        EXPECT_EQ(MaskFake.calls, c.calls) << c.x << "," << c.y;
        std::vector<MaskRecord> log = {{-9999, -1, 0}};
        log.insert(log.end(), c.log.begin(), c.log.end());
        EXPECT_EQ(ScreenMask.operationLog, log) << c.x << "," << c.y;
        EXPECT_EQ(ScreenMask.loadedImages.count("mask/a.png"), 1u) << "mode 2 still loads";
    }
}

TEST_F(ScreenMaskTest, AMissingOrOutsideImageIsReportedOnceAndStillLogged) {
    // An inside name whose file is missing, plus names that climb out, are absolute or start with
    // a marker that is not accepted.
    for (const char* name : {"mask/none.png", "../secret.png", "/etc/x.png", "<<other.png", "<<MYGAMES>>../x.png"}) {
        shown.clear();
        ScreenMask.DrawMaskImage(1, 1, 0, 0, name);
        // The second draw finds −1 in the cache and shows no new box.
        ScreenMask.DrawMaskImage(2, 2, 0, 0, name);
        ASSERT_EQ(shown.size(), 1u) << name;
        EXPECT_NE(shown[0].find(name), std::string::npos) << shown[0];
        EXPECT_EQ(ScreenMask.loadedImages.at(name), -1);
        // The draw is logged even though nothing was drawn, so a rebuild tries it again.
        EXPECT_EQ(ScreenMask.operationLog.back(), (MaskRecord{2, 2, 0}));
    }
    // Of the five names, only the one inside the folder reached the loader.
    EXPECT_EQ(MaskFake.loadedPaths, (std::vector<std::string>{"Data/mask/none.png"})) << "outside paths never load";
    for (const std::string& c : MaskFake.calls) EXPECT_EQ(c.find("draw"), std::string::npos) << c;
}

// A mask image loads whatever characters its name holds while it stays in the data folder;
// one that leaves it or names a device is reported and never asked for.
TEST_F(ScreenMaskTest, EveryImageNameInsideTheFolderLoadsAndNoOtherDoes) {
    for (const auto& n : TestSupport::GameFolderNames(".png")) {
        SCOPED_TRACE(n.name);
        MaskFake.files.insert("Data/" + n.name);
        MaskFake.loadedPaths.clear();
        shown.clear();
        ScreenMask.DrawMaskImage(1, 1, 0, 0, n.name);
        // Each name's file is added first, so for an inside name only the path check can stop the
        // load.
        EXPECT_EQ(ScreenMask.loadedImages.at(n.name) != -1, n.inside);
        EXPECT_EQ(shown.size(), n.inside ? 0u : 1u);
        EXPECT_EQ(MaskFake.loadedPaths.size(), n.inside ? 1u : 0u);
    }
}

// The folder that replaces "<<MYGAMES>>" ends in a separator, so a name that goes on with one
// still names a file inside it; what would leave that folder is refused as anywhere else.
TEST_F(ScreenMaskTest, DocumentsFolderImagesLoadAfterTheMarkerWithOrWithoutASeparator) {
    TestSupport::FixedDocumentsInfo info;
    info.folder = "D:/docs";
    const Platform::Services previous = Platform::Installed();
    Platform::Services services = previous;
    services.systemInfo = &info;
    Platform::Install(services);
    const std::vector<std::string> keptSettings = BasicInfo.stringSettings;
    BasicInfo.stringSettings = {"Mask Game"};
    // The documents folder, then My Games, then the game's first string setting, joined with
    // backslashes and ending in one.
    const std::string base = "D:/docs\\My Games\\Mask Game\\";
    const struct {
        const char* name;
        bool loads;
    } cases[] = {
        {"<<MYGAMES>>mask.png", true},         {"<<MYGAMES>>\\mask.png", true},
        {"<<MYGAMES>>/x.png", true},           {"<<MYGAMES>>//sub/x.png", true},
        {"<<MYGAMES>>/../x.png", false},       {"<<MYGAMES>>\\..\\x.png", false},
        {"<<MYGAMES>>/C:/x.png", false},       {"<<MYGAMES>>\\NUL.png", false},
        {"<<MYGAMES>>C:\\x.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "<<MYGAMES>>" is 11 characters, so the rest of the name is appended unchanged:
        // "<<MYGAMES>>\\mask.png" asks for the base followed by a second backslash.
        const std::string path = base + std::string(c.name).substr(11);
        MaskFake.files.insert(path);
        MaskFake.loadedPaths.clear();
        shown.clear();
        ScreenMask.DrawMaskImage(1, 1, 0, 0, c.name);
        EXPECT_EQ(ScreenMask.loadedImages.at(c.name) != -1, c.loads);
        EXPECT_EQ(shown.size(), c.loads ? 0u : 1u);
        EXPECT_EQ(MaskFake.loadedPaths, c.loads ? std::vector<std::string>{path} : std::vector<std::string>{});
    }
    // Restored only here, so an ASSERT added above would leave them changed for later tests.
    BasicInfo.stringSettings = keptSettings;
    Platform::Install(previous);
}

TEST_F(ScreenMaskTest, ClearingEmptiesTheCacheAndFillsAnExistingMask) {
    // With no mask screen yet, the clear makes no layer call at all.
    ClearScreenMask();
    EXPECT_EQ(ScreenMask.exists, 0) << "no mask screen is made by a clear";
    EXPECT_TRUE(MaskFake.calls.empty());
    ScreenMask.Fill(1);
    ScreenMask.DrawMaskImage(0, 0, 1, 0, "mask/b.png");
    ClearScreenMask();
    EXPECT_TRUE(ScreenMask.loadedImages.empty());
    // Only the opening fill record of value 0 remains.
    EXPECT_EQ(ScreenMask.operationLog, (std::vector<MaskRecord>{{-9999, -1, 0}}));
    EXPECT_EQ(MaskFake.calls.back(), "fill 0");
    ScreenMask.DrawMaskImage(0, 0, 1, 0, "mask/b.png");
    EXPECT_EQ(MaskFake.loadedPaths.size(), 2u) << "loaded again after the clear";
}

TEST_F(ScreenMaskTest, UseSwitchesOnlyWithAMaskScreen) {
    SetScreenMaskEnabled(1);
    // Before a mask screen exists, the flag reaches no layer call.
    EXPECT_EQ(MaskFake.use, -1);
    ScreenMask.Fill(0);
    const struct {
        int flag, use;
    } cases[] = {{0, 0}, {1, 1}, {-1, 0}, {2, 0}, {1, 1}, {-2, 1}};
    for (const auto& c : cases) {
        SetScreenMaskEnabled(c.flag);
        EXPECT_EQ(MaskFake.use, c.use) << c.flag;
    }
}

TEST_F(ScreenMaskTest, ARebuildReplaysTheSameMask) {
    // Sizes per file, so each image marks its own rectangle and the replay can be checked pixel by
    // pixel.
    MaskFake.pathSize = {{"Data/mask/a.png", {5, 3}}, {"Data/mask/b.png", {3, 3}}};
    ScreenMask.Fill(1);
    ScreenMask.DrawMaskImage(2, 1, 1, 0, "mask/a.png");
    ScreenMask.DrawMaskImage(6, 4, 0, 1, "mask/missing.png");
    ScreenMask.DrawMaskImage(-1, 6, 1, 0, "mask/b.png");
    ScreenMask.DrawMaskImage(9, 3, 2, 0, "mask/a.png");
    const std::vector<uint8_t> pixels = MaskFake.screen;
    const std::vector<MaskRecord> log = ScreenMask.operationLog;
    const std::vector<std::string> names = ScreenMask.logNames;
    shown.clear();
    MaskFake.calls.clear();
    RebuildScreenMask();
    // Screen and handles are deleted and made again, then the log is replayed: the missing image
    // and the mode 2 draw add no draw call.
    EXPECT_EQ(MaskFake.calls, (std::vector<std::string>{"delete", "delete handles", "create", "fill 1", "draw 2,1 mode 1",
                                                    "draw -1,6 mode 1"}));
    EXPECT_EQ(ScreenMask.operationLog, log);
    EXPECT_EQ(ScreenMask.logNames, names);
    EXPECT_EQ(ScreenMask.logging, 1);
    // The handle cache is emptied by the rebuild, so the missing image fails again and is reported
    // once more.
    EXPECT_EQ(shown.size(), 1u) << "the missing image is reported by the reload";
    // The fill of 1 sets every byte to 0xFF, mode 1 clears a's 5 by 3 rectangle at (2, 1), and b
    // at (−1, 6) is clipped to columns 0 and 1 of rows 6 and 7.
    std::vector<uint8_t> expected(pixels.size(), 0xFF);
    for (int y = 1; y < 4; ++y)
        for (int x = 2; x < 7; ++x) expected[size_t(y * 16 + x)] = 0;
    for (int y = 6; y < 8; ++y)
        for (int x = 0; x < 2; ++x) expected[size_t(y * 16 + x)] = 0;
    EXPECT_EQ(pixels, expected);
    EXPECT_EQ(MaskFake.screen, expected);
}

}  // namespace

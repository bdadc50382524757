#pragma once
// A test of the layer in a folder of its own: the folder is the current directory (where
// "Log.txt" goes), narrow texts are UTF-8 and the layer's state is as at process start.
// Leave stops the layer if it runs and puts the directory, the code page and the end
// request back: stopping the layer closes its window, which sets the end request, and a
// later test's draws would be dropped while it stays set.
// Header-only: the support library does not link the layer.
#include <gtest/gtest.h>

#include <string>

#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/file_access.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graphics_platform.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/input/char_buffer.h"
#include "mxlib/input/input_system.h"
#include "mxlib/input/key_input.h"
#include "platform/services.h"
#include "support/temp_folder.h"

namespace TestSupport {

class LayerFolder {
public:
    LayerFolder() = default;
    // A folder still entered goes with the guard.
    ~LayerFolder() { Leave(); }
    LayerFolder(const LayerFolder&) = delete;
    LayerFolder& operator=(const LayerFolder&) = delete;

    // The folder is named from the prefix and the running test; false when it cannot be made.
    // Entering again leaves the folder entered before, so the directory put back at the end
    // is the one from before the first entry.
    bool Enter(const std::string& prefix) {
        Leave();
        auto& fs = Platform::Files();
        previousDir_ = fs.CurrentDirectory();
        root_ = MakeTempFolder(prefix + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_");
        if (root_.empty() || !fs.SetCurrentDirectory(root_)) return false;
        previousNarrow_ = MxLib::DefaultNarrowCodePage();
        previousEndRequest_ = MxLib::EndRequestGet();
        MxLib::NarrowCodePageSet(MxLib::CP_UTF8);
        ResetLayerState();
        entered_ = true;
        return true;
    }
    void Leave() {
        if (!entered_) return;
        entered_ = false;
        MxLib::LibraryStop();
        // A start refused before its window keeps COM, the timer period and file access
        // until the process ends; the next test starts as a new process would.
        MxLib::ComTerm();
        MxLib::TimerPeriodRelease();
        MxLib::FileAccessTerm();
        MxLib::WindowStateReset();
        MxLib::LogStateReset();
        EndRequestPutBack(previousEndRequest_);
        MxLib::NarrowCodePageSet(previousNarrow_);
        Platform::Files().SetCurrentDirectory(previousDir_);
        RemoveTree(root_);
    }
    static void ResetLayerState() {
        MxLib::LogStateReset();
        MxLib::WindowStateReset();
        MxLib::LibSystemStateGet() = MxLib::LIB_SYSTEM_STATE{};
        MxLib::CharBufferReset();
        MxLib::InputSystemReset();
        MxLib::KeyInputReset();
        // The library starts the graphics part: each test begins from its process-start state.
        MxLib::GraphicsTerminate();
        MxLib::GraphicsStateGet() = MxLib::GRAPHICS_STATE{};
        MxLib::DrawSettingsGet() = MxLib::DRAW_SETTINGS{};
        MxLib::GraphicsPlatformReset();
    }
    // For fixtures that stop the layer themselves: the end request as the test found it.
    static void EndRequestPutBack(int found) {
        if (found)
            MxLib::EndRequestSet();
        else
            MxLib::EndRequestClear();
    }
    const std::string& Root() const { return root_; }
    std::string LogPath() const { return root_ + "/Log.txt"; }
    // The log's bytes; "<missing>" when there is no log, "<short>" when it cannot be read whole.
    std::string ReadLog() const {
        auto file = Platform::Files().Open(LogPath(), Platform::OpenMode::Read);
        if (!file) return "<missing>";
        std::string bytes(size_t(file->Size()), '\0');
        if (file->Read(bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size())) return "<short>";
        return bytes;
    }

private:
    std::string previousDir_;
    std::string root_;
    int previousNarrow_ = 0;
    int previousEndRequest_ = 0;
    bool entered_ = false;
};

}  // namespace TestSupport

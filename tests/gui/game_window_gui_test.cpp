// Starts the player on a small game in a real window and looks at what it shows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/tiny_game.h"
#include "support/window_probe.h"

namespace {

#include "program_icon_oracle.inc"

using namespace std::chrono_literals;

template <typename Condition>
bool WaitUntil(std::chrono::milliseconds timeout, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The game's data folder beside the player (the player looks for "-f <name>" there); removed
// again at the end, with the Game.ini the player writes beside itself unless one was there.
class GuiGameFolder {
public:
    GuiGameFolder() : name_("gui_game_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed())) {
        path_ = std::filesystem::u8path(TestSupport::ProgramDirectory()) / name_;
        ini_ = std::filesystem::u8path(TestSupport::ProgramDirectory()) / "Game.ini";
        iniFound_ = std::filesystem::exists(ini_);
        std::filesystem::remove_all(path_);
        written_ = TestSupport::WriteTinyGame([this](const std::string& file, const TestSupport::DataBytes& bytes) {
            const std::filesystem::path target = path_ / std::filesystem::u8path(file);
            std::filesystem::create_directories(target.parent_path());
            std::ofstream out(target, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            return bool(out);
        });
    }
    ~GuiGameFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        if (!iniFound_) std::filesystem::remove(ini_, ignored);
    }
    bool Written() const { return written_; }
    const std::string& Name() const { return name_; }
    // Cuts a file of the game short, as a damaged copy would have it.
    void Truncate(const std::string& file, std::uintmax_t size) {
        std::filesystem::resize_file(path_ / std::filesystem::u8path(file), size);
    }

private:
    std::string name_;
    std::filesystem::path path_;
    std::filesystem::path ini_;
    bool iniFound_ = false;
    bool written_ = false;
};

// A display to look at and a small game beside the player; the player runs as a child.
class GameWindowGui : public ::testing::Test {
protected:
    void SetUp() override {
        if (!probe.Connected()) {
            if (std::getenv("TARQ_REQUIRE_DISPLAY")) FAIL() << "no display although the test run requires one";
            GTEST_SKIP() << "no display";
        }
        ASSERT_TRUE(folder.Written());
        TestSupport::PlayerStartMarkClear();
    }

    TestSupport::WindowProbe probe;
    GuiGameFolder folder;
#ifndef _WIN32
    // The X input-method modules are unloaded before the player's leak check runs, so their
    // leaks cannot be told apart by name; the headless tests check our own code for leaks.
    TestSupport::ScopedEnvironment leakCheckOff_{"ASAN_OPTIONS", "detect_leaks=0"};
#endif
};

TEST_F(GameWindowGui, ShowsTheGameAtItsScreenSizeAndExitsZeroWhenClosed) {
    TestSupport::ChildProcess game(TestSupport::GamePath(), {"-f", folder.Name()});
    ASSERT_TRUE(game.Started()) << TestSupport::GamePath();

    ASSERT_TRUE(WaitUntil(30s, [&] { return probe.FindOfProcess(game.Id()) || !game.IsRunning(); }));
    ASSERT_TRUE(game.IsRunning()) << "the player ended before its window appeared";

    // The small game asks for a 320 x 240 screen at scale 1; an error box would be smaller.
    int width = 0, height = 0;
    EXPECT_TRUE(WaitUntil(10s, [&] { return probe.ClientSize(width, height) && width == 320 && height == 240; }))
        << width << " x " << height;
    uint32_t pixel = 0;
    EXPECT_TRUE(probe.ReadPixel(width / 2, height / 2, pixel));

    ASSERT_TRUE(probe.RequestClose());
    int exitCode = -1;
    ASSERT_TRUE(game.WaitForExit(20000, exitCode)) << "the player did not end after the close request";
    EXPECT_EQ(exitCode, 0);
}

// The player carries its own icon as resource 100 (on Windows in the program's file, which
// the system's own resource reader finds without starting it) and its window shows it.
TEST_F(GameWindowGui, ThePlayerShowsItsOwnIcon) {
#ifdef _WIN32
    bool found = false;
    TestSupport::IconPixels icon;
    ASSERT_TRUE(TestSupport::ModuleIcon(TestSupport::GamePath(), 100, 32, found, icon)) << TestSupport::GamePath();
    EXPECT_TRUE(found) << "no icon group 100 among the program's resources";
    EXPECT_TRUE(TestSupport::IconMatches(icon, kProgramIcon32, 32));
#endif
    TestSupport::ChildProcess game(TestSupport::GamePath(), {"-f", folder.Name()});
    ASSERT_TRUE(game.Started()) << TestSupport::GamePath();
    ASSERT_TRUE(WaitUntil(30s, [&] { return probe.FindOfProcess(game.Id()) || !game.IsRunning(); }));
    ASSERT_TRUE(game.IsRunning()) << "the player ended before its window appeared";
#ifndef _WIN32
    // Windows keeps an icon's pixels in the process that loaded it; on X11 the window
    // carries them.
    TestSupport::IconPixels shown;
    EXPECT_TRUE(WaitUntil(10s, [&] { return probe.Icon(shown); })) << "the window has no icon";
    EXPECT_TRUE(TestSupport::IconMatches(shown, kProgramIcon64, 64));
#endif
    ASSERT_TRUE(probe.RequestClose());
    int exitCode = -1;
    ASSERT_TRUE(game.WaitForExit(20000, exitCode)) << "the player did not end after the close request";
    EXPECT_EQ(exitCode, 0);
}

// The system's message box captioned in either language, found among the desktop's windows.
bool FindBox(TestSupport::WindowProbe& box, const std::vector<std::string>& captions) {
    for (const std::string& caption : captions)
        if (box.Find(caption)) return true;
    return false;
}

// A map that will not load is reported in the system's message box (not in the game's window);
// the box waits for the player, and closing it ends the player with a failure code.
TEST_F(GameWindowGui, ADamagedMapShowsTheSystemBoxAndExitsNonZero) {
    folder.Truncate("MapData/field.mps", 30);
    TestSupport::ChildProcess game(TestSupport::GamePath(), {"-f", folder.Name()});
    ASSERT_TRUE(game.Started()) << TestSupport::GamePath();
    TestSupport::WindowProbe box;
    ASSERT_TRUE(WaitUntil(30s, [&] {
        return FindBox(box, {"マップ移動エラー", "Map Transfer Error"}) || !game.IsRunning();
    }));
    ASSERT_TRUE(game.IsRunning()) << "the player ended without showing its box";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(game.IsRunning()) << "the box waits for the player";

    ASSERT_TRUE(box.RequestClose());
    int exitCode = -1;
    ASSERT_TRUE(game.WaitForExit(20000, exitCode)) << "the player did not end after the box was closed";
    EXPECT_EQ(exitCode, 1);
}

// Before the window exists a missing data folder is told in a box of its own (where the
// system's box cannot show, the player draws one), which waits for the player; closing it
// ends the player with a failure code.
TEST_F(GameWindowGui, AMissingDataFolderShowsABoxThatWaitsAndExitsNonZero) {
    TestSupport::ChildProcess game(TestSupport::GamePath(), {"-f", folder.Name() + "_missing"});
    ASSERT_TRUE(game.Started()) << TestSupport::GamePath();
    ASSERT_TRUE(WaitUntil(30s, [&] { return probe.FindOfProcess(game.Id()) || !game.IsRunning(); }));
    ASSERT_TRUE(game.IsRunning()) << "the player ended without showing its box";

    // Dark text on the box's light face. The window is looked up again each time: a toolkit
    // may replace the window it first mapped.
    const auto textShown = [&] {
        int width = 0, height = 0, dark = 0, light = 0;
        if (!probe.FindOfProcess(game.Id()) || !probe.ClientSize(width, height)) return false;
        for (int y = 0; y < height; y += 2)
            for (int x = 0; x < width; x += 2) {
                uint32_t p = 0;
                if (!probe.ReadPixel(x, y, p)) return false;
                const uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                if (r < 80 && g < 80 && b < 80) ++dark;
                if (r > 180 && g > 180 && b > 180) ++light;
            }
        return dark > 20 && light > dark;
    };
    EXPECT_TRUE(WaitUntil(20s, textShown)) << "no text in the box";
    EXPECT_TRUE(game.IsRunning()) << "the box waits for the player";

    ASSERT_TRUE(probe.FindOfProcess(game.Id()));
    ASSERT_TRUE(probe.RequestClose());
    int exitCode = -1;
    ASSERT_TRUE(game.WaitForExit(20000, exitCode)) << "the player did not end after the box was closed";
    EXPECT_EQ(exitCode, 1);
}

}  // namespace

namespace {

#ifndef _WIN32
// The player started as over ssh or in CI: no display at all. Its standard error goes to a
// file beside it; the outcome is its exit code, or none when it is still running.
struct NoDisplayRun {
    bool ended = false;
    int code = -1;
    std::string standardError;
};

NoDisplayRun RunWithoutDisplay(const std::string& folder) {
    const std::string errorPath = TestSupport::ProgramDirectory() + "/" + folder + ".stderr";
    const std::string command =
        "exec env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ASAN_OPTIONS=detect_leaks=0 '" +
        TestSupport::GamePath() + "' -f '" + folder + "' 2>'" + errorPath + "'";
    NoDisplayRun run;
    {
        TestSupport::ChildProcess game("/bin/sh", {"-c", command});
        if (!game.Started()) return run;
        run.ended = game.WaitForExit(10000, run.code);
    }
    std::ifstream in(errorPath, std::ios::binary);
    run.standardError.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(errorPath);
    return run;
}

// Without a display the player says why on standard error and ends at once with code 1: no
// box waits where nobody can see it, and no advice about Windows' Task Manager.
TEST(GameStartGui, WithoutADisplayThePlayerSaysWhyAndExitsOne) {
    GuiGameFolder folder;
    ASSERT_TRUE(folder.Written());
    const NoDisplayRun run = RunWithoutDisplay(folder.Name());
    ASSERT_TRUE(run.ended) << "still running after 10 s";
    EXPECT_EQ(run.code, 1) << run.standardError;
    EXPECT_NE(run.standardError.find("No display"), std::string::npos) << run.standardError;
    EXPECT_EQ(run.standardError.find("Task Manager"), std::string::npos) << run.standardError;
    EXPECT_EQ(run.standardError.find("Game.exe"), std::string::npos) << run.standardError;
    EXPECT_EQ(run.standardError.find("XDG_RUNTIME_DIR"), std::string::npos)
        << "no probe for a display: " << run.standardError;
}

// A damaged Game.dat ends the run with its message and code 1 before any window is tried.
TEST(GameStartGui, ADamagedGameDatEndsWithCodeOne) {
    GuiGameFolder folder;
    ASSERT_TRUE(folder.Written());
    folder.Truncate("BasicData/Game.dat", 40);
    const NoDisplayRun run = RunWithoutDisplay(folder.Name());
    ASSERT_TRUE(run.ended) << "still running after 10 s";
    EXPECT_EQ(run.code, 1) << run.standardError;
    EXPECT_NE(run.standardError.find("Game.dat"), std::string::npos) << run.standardError;
    EXPECT_EQ(run.standardError.find("No display"), std::string::npos) << "no window was tried: " << run.standardError;
}
#endif

// A database's ".project" missing is told in the system's message box, and the player then
// ends with code 1, as for its other data files.
TEST_F(GameWindowGui, AMissingProjectFileShowsItsBoxAndExitsOne) {
    std::filesystem::remove(std::filesystem::u8path(TestSupport::ProgramDirectory()) / folder.Name() / "BasicData" /
                            "SysDataBase.project");
    TestSupport::ChildProcess game(TestSupport::GamePath(), {"-f", folder.Name()});
    ASSERT_TRUE(game.Started()) << TestSupport::GamePath();
    TestSupport::WindowProbe box;
    ASSERT_TRUE(WaitUntil(30s, [&] { return FindBox(box, {"読み込みエラー", "Read Error"}) || !game.IsRunning(); }));
    ASSERT_TRUE(game.IsRunning()) << "the player ended without showing its box";
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(game.IsRunning()) << "the box waits for the player";
    ASSERT_TRUE(box.RequestClose());
    int exitCode = -1;
    ASSERT_TRUE(game.WaitForExit(20000, exitCode)) << "the player did not end after the box was closed";
    EXPECT_EQ(exitCode, 1);
}

}  // namespace

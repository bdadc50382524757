// The test programs' entry. The tests run from a folder of this process's own in the scratch
// folder, which is also where their test folders and those of the processes they start are
// made: what a test writes where it stands (the layer's "Log.txt" from a test that enters no
// folder of its own, say) and what a death test's child leaves go with that folder at the end,
// and with the scratch folder at the next run if the process dies first, never beside the
// build. A test that runs past its limit ends the process, naming the test and showing every
// thread's stack (support/test_watchdog.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/services.h"
#include "support/temp_folder.h"
#include "support/test_watchdog.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The folder is made through the system's own services; the tests start with none
    // installed, as before.
    const Platform::Services atStart = Platform::Installed();
    Platform::Install(Platform::NativeServices());
    auto& files = Platform::Files();
    const std::string previous = files.CurrentDirectory();
    std::string folder;
    // Named from the clock: two shares started in the same tick try again.
    for (int attempt = 0; attempt < 100 && folder.empty(); ++attempt) folder = TestSupport::MakeTempFolder("run_");
    if (folder.empty() || !files.SetCurrentDirectory(folder)) {
        std::fprintf(stderr, "no folder of its own in the scratch folder %s\n", TestSupport::ScratchFolder().c_str());
        return 1;
    }
    // Every test folder of this process and of the processes it starts (a death test's child
    // started again from this program makes its own folder in here) goes inside.
    TestSupport::SetProcessFolderVariable(folder);
    Platform::Install(atStart);
    int result = 0;
    {
        TestSupport::TestWatchdog watchdog(TestSupport::TestSecondsLimit());
        result = RUN_ALL_TESTS();
    }
    Platform::Install(Platform::NativeServices());
    files.SetCurrentDirectory(previous);
    TestSupport::SetProcessFolderVariable("");
    TestSupport::RemoveTree(folder);
    return result;
}

// The browser opener on Linux: the address reaches xdg-open as one argument, untouched by
// any shell, and the player does not wait for it.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/services.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

// Reads a whole file; empty when it is not there (yet).
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The native services installed for the test, as the player has them.
class XdgShell : public ::testing::Test {
protected:
    void SetUp() override { Platform::Install(Platform::NativeServices()); }
    void TearDown() override { Platform::Install(previous_); }

private:
    Platform::Services previous_ = Platform::Installed();
};

TEST_F(XdgShell, TheAddressIsOneArgumentThatNoShellReads) {
    const std::string folder = TestSupport::MakeTempFolder("xdg_shell_");
    ASSERT_FALSE(folder.empty());
    // A stand-in opener that writes its arguments, one per line, and how many there were.
    const std::string opener = folder + "/xdg-open";
    {
        std::ofstream script(opener);
        script << "#!/bin/sh\nout=\"" << folder << "/args.tmp\"\necho \"$#\" > \"$out\"\n"
               << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n/bin/mv \"$out\" \"" << folder
               << "/args\"\n";
    }
    ASSERT_EQ(chmod(opener.c_str(), 0755), 0);
    const std::string url = "https://example.com/a b?x=$(touch " + folder + "/pwned);y=`id`&z='q'";
    {
        TestSupport::ScopedEnvironment path("PATH", folder.c_str());
        EXPECT_TRUE(Platform::NativeServices().shell->OpenUrl(url));
    }
    std::string args;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((args = ReadAll(folder + "/args")).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(args, "1\n" + url + "\n");
    EXPECT_TRUE(ReadAll(folder + "/pwned").empty());
    struct stat st {};
    EXPECT_NE(stat((folder + "/pwned").c_str(), &st), 0) << "a shell ran the address";
    TestSupport::RemoveTree(folder);
}

TEST_F(XdgShell, AMissingOpenerIsReported) {
    const std::string folder = TestSupport::MakeTempFolder("xdg_shell_none_");
    TestSupport::ScopedEnvironment path("PATH", folder.c_str());
    EXPECT_FALSE(Platform::NativeServices().shell->OpenUrl("https://example.com/"));
    TestSupport::RemoveTree(folder);
}

}  // namespace
#endif

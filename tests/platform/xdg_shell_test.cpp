// The browser opener on Linux: the address reaches xdg-open as one argument, untouched by
// any shell, and the player does not wait for it.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <iconv.h>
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

// A stand-in opener in a folder of its own that writes its arguments, one per line, and how
// many there were; Arguments() waits for what it wrote.
class StandInOpener {
public:
    StandInOpener() : folder_(TestSupport::MakeTempFolder("xdg_shell_")) {
        if (folder_.empty()) return;
        const std::string opener = folder_ + "/xdg-open";
        {
            std::ofstream script(opener);
            script << "#!/bin/sh\nout=\"" << folder_ << "/args.tmp\"\necho \"$#\" > \"$out\"\n"
                   << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$out\"; done\n/bin/mv \"$out\" \"" << folder_
                   << "/args\"\n";
        }
        ready_ = chmod(opener.c_str(), 0755) == 0;
    }
    ~StandInOpener() {
        if (!folder_.empty()) TestSupport::RemoveTree(folder_);
    }
    bool Ready() const { return ready_; }
    const std::string& Folder() const { return folder_; }
    std::string Arguments() const {
        std::string args;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((args = ReadAll(folder_ + "/args")).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return args;
    }

private:
    std::string folder_;
    bool ready_ = false;
};

// `text` of UTF-8 in the page iconv names `page`, by iconv itself; empty when iconv refuses.
std::string FromUtf8(const char* page, const std::string& text) {
    iconv_t cd = iconv_open(page, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    const size_t done = iconv(cd, &in, &inLeft, &dst, &outLeft);
    iconv_close(cd);
    if (done == size_t(-1) || inLeft) return {};
    out.resize(out.size() - outLeft);
    return out;
}

TEST_F(XdgShell, TheAddressIsOneArgumentThatNoShellReads) {
    StandInOpener opener;
    ASSERT_TRUE(opener.Ready());
    const std::string folder = opener.Folder();
    const std::string url = "https://example.com/a b?x=$(touch " + folder + "/pwned);y=`id`&z='q'";
    {
        TestSupport::ScopedEnvironment path("PATH", folder.c_str());
        EXPECT_TRUE(Platform::NativeServices().shell->OpenUrl(url));
    }
    EXPECT_EQ(opener.Arguments(), "1\n" + url + "\n");
    EXPECT_TRUE(ReadAll(folder + "/pwned").empty());
    struct stat st {};
    EXPECT_NE(stat((folder + "/pwned").c_str(), &st), 0) << "a shell ran the address";
}

// The address comes in the system's code page, as Windows' shell reads it; xdg-open reads UTF-8.
TEST_F(XdgShell, TheAddressReachesTheOpenerAsTheSystemPageReadsIt) {
    const struct {
        const char* locale;
        const char* page;  // iconv's name of the page the locale gives
        std::string utf8;
    } kCases[] = {
        {"ja_JP.UTF-8", "CP932", "https://example.com/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E/\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.html?q=\xE8\xA1\xA8"},
        {"de_DE.UTF-8", "CP1252", "https://example.com/gr\xC3\xBC\xC3\x9F\xE2\x82\xAC.html"},
        {"ru_RU.UTF-8", "CP1251", "https://example.com/\xD0\xBC\xD0\xB8\xD1\x80"},
        // Plain ASCII is the same in every page.
        {"ja_JP.UTF-8", "CP932", "https://example.com/a%20b?x=1&y=~z"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.utf8);
        const std::string bytes = FromUtf8(c.page, c.utf8);
        ASSERT_FALSE(bytes.empty());
        StandInOpener opener;
        ASSERT_TRUE(opener.Ready());
        {
            TestSupport::ScopedEnvironment path("PATH", opener.Folder().c_str());
            TestSupport::ScopedEnvironment all("LC_ALL", c.locale);
            EXPECT_TRUE(Platform::NativeServices().shell->OpenUrl(bytes));
        }
        EXPECT_EQ(opener.Arguments(), "1\n" + c.utf8 + "\n");
    }
}

TEST_F(XdgShell, AMissingOpenerIsReported) {
    const std::string folder = TestSupport::MakeTempFolder("xdg_shell_none_");
    TestSupport::ScopedEnvironment path("PATH", folder.c_str());
    EXPECT_FALSE(Platform::NativeServices().shell->OpenUrl("https://example.com/"));
    TestSupport::RemoveTree(folder);
}

}  // namespace
#endif

// The fuzz programs of the game data and the events run commands whose texts may name URLs
// (the download command among them): the services their folder installs reach no network
// and open no browser. Checked in a process of its own, since the folder replaces the
// process's services and its current folder.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <cstdlib>

#include "../fuzz/data_fuzz_support.h"
#include "platform/services.h"

namespace {

TEST(FuzzServices, TheFuzzFolderHasNoHttpClientAndNoBrowser) {
    EXPECT_EXIT(
        {
            DataFuzz::Folder();
            std::exit(Platform::Http() == nullptr && Platform::Shell() == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

#endif

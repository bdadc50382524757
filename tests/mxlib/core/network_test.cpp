#include <gtest/gtest.h>

#include "mxlib/core/network.h"

namespace {

using namespace MxLib;

// Networking is never started: the called entries return at once.
TEST(Network, DormantEntries) {
    EXPECT_EQ(NetMessagePump(1), 0);
    EXPECT_EQ(NetSocketMessage(nullptr, kNetSocketMessage, 3, 1), 0);
    EXPECT_EQ(NetworkTerminate(), 0);
    EXPECT_EQ(AcceptNetWork(3), -1);
    EXPECT_EQ(RecvSocket(3), -1);
    EXPECT_EQ(SendSocket(3), -1);
}

}  // namespace

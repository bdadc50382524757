// Thread creation through the Win32 seam when memory runs out.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "mxlib/core/thread.h"
#include "platform/services.h"
#include "platform/windows/native.h"
#include "support/largest_allocation.h"
#include "support/win_api_swap.h"

namespace {

using CreateThreadFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE, LPVOID, DWORD,
                                             LPDWORD);

CreateThreadFunction g_systemCreateThread = nullptr;
int g_threadsCreated = 0;

HANDLE WINAPI CountedCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                  LPVOID parameter, DWORD flags, LPDWORD id) {
    ++g_threadsCreated;
    return g_systemCreateThread(security, stack, start, parameter, flags, id);
}

// A spawn whose blocks cannot be had gives -1 and no handle, and leaves no thread behind
// (one made before the memory ran out would stay suspended for good): with every block
// refused, and with only the blocks above the start record's size refused.
TEST(Win32Threads, ASpawnWithoutMemoryGivesMinusOneAndMakesNoThread) {
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new not seen here";
    // A spawn with the memory there works (and makes the services the later ones use).
    {
        MxLib::THREAD_RECORD record;
        ASSERT_EQ(MxLib::OsThreadSpawn(
                      &record, [](MxLib::THREAD_RECORD*, void*) {}, nullptr),
                  0);
        EXPECT_EQ(MxLib::OsThreadWake(&record), 1);
        MxLib::OsThreadClose(&record);
    }
    g_systemCreateThread = reinterpret_cast<CreateThreadFunction>(
        TestSupport::WinApiEntrySwap("CreateThread", reinterpret_cast<void*>(&CountedCreateThread)));
    ASSERT_NE(g_systemCreateThread, nullptr);
    for (const size_t refusedAbove : {size_t{0}, 2 * sizeof(void*)}) {
        SCOPED_TRACE(refusedAbove);
        g_threadsCreated = 0;
        MxLib::THREAD_RECORD record;
        int spawned = 0;
        bool threw = false;
        {
            TestSupport::AllocationsRefusedAbove refused(refusedAbove);
            try {
                spawned = MxLib::OsThreadSpawn(
                    &record, [](MxLib::THREAD_RECORD*, void*) {}, nullptr);
            } catch (...) {
                threw = true;
            }
        }
        EXPECT_FALSE(threw);
        EXPECT_EQ(spawned, -1);
        EXPECT_EQ(MxLib::OsThreadHasHandle(&record), 0);
        EXPECT_EQ(g_threadsCreated, 0);
    }
    TestSupport::WinApiEntrySwap("CreateThread", reinterpret_cast<void*>(g_systemCreateThread));
}

// An event whose record cannot be had is null, as one the system cannot make: no exception
// reaches the guards and files that ask for events.
TEST(Win32Threads, AnEventWithoutMemoryIsNull) {
    if (!TestSupport::AllocationsRefusedAbove::Refuses()) GTEST_SKIP() << "operator new not seen here";
    Platform::ThreadService& threads = *Platform::NativeServices().threads;
    EXPECT_NE(threads.NewEvent(true), nullptr);
    std::unique_ptr<Platform::Event> event;
    bool threw = false;
    {
        TestSupport::AllocationsRefusedAbove refused(0);
        try {
            event = threads.NewEvent(true);
        } catch (...) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_EQ(event, nullptr);
}

}  // namespace
#endif

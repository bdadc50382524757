/*
 * Tests ComCreateOnMainThread with a fake COM service put in place of the installed one. It is
 * first called directly on the main thread with mode 0, then from a load item run by async workers
 * with mode 1, where the call is handed over to the main thread. The fake records the thread,
 * class id, interface id and context of each creation, and returns its own address with a fixed
 * result. The test can therefore see which thread made the object and with what arguments. The
 * last test calls the native service with an unregistered class.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "mxlib/core/async_load.h"
#include "mxlib/core/thread.h"
#include "platform/services.h"

namespace {

using namespace MxLib;
using namespace std::chrono_literals;

struct FakeCom final : Platform::ComService {
    std::atomic<uint32_t> thread{0};
    std::atomic<int> calls{0};
    uint8_t classId[16] = {};
    uint8_t interfaceId[16] = {};
    uint32_t context = 0;
    int32_t CreateInstance(const void* cls, void*, uint32_t ctx, const void* iid, void** object) override {
        thread = OsThreadCurrentId();
        std::memcpy(classId, cls, 16);
        std::memcpy(interfaceId, iid, 16);
        context = ctx;
        ++calls;
        *object = this;
        return 0x1234;
    }
};

struct ComScope {
    // Keeps the installed services, falling back to the native set when they have no window
    // service, and swaps in only the COM service. The destructor puts the saved set back.
    explicit ComScope(Platform::ComService* com) : previous(Platform::Installed()) {
        Platform::Services services = previous.window ? previous : Platform::NativeServices();
        services.com = com;
        Platform::Install(services);
    }
    ~ComScope() { Platform::Install(previous); }
    Platform::Services previous;
};

// Two distinct 16-byte values, so a swapped class and interface argument would fail the memcmp
// checks.
const uint8_t kClass[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t kInterface[16] = {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// Globals, because the load item's function is a captureless lambda that cannot reach the test's
// locals.
std::atomic<int32_t> g_workerResult{0};
std::atomic<void*> g_workerObject{nullptr};

TEST(ComCreateOnMainThread, CallsDirectlyOrThroughTheMainThread) {
    FakeCom fake;
    ComScope scope(&fake);

    void* object = nullptr;
    EXPECT_EQ(ComCreateOnMainThread(kClass, nullptr, 4, kInterface, &object, 0), 0x1234);
    EXPECT_EQ(object, &fake);
    EXPECT_EQ(fake.thread, OsThreadCurrentId());
    EXPECT_EQ(std::memcmp(fake.classId, kClass, 16), 0);
    EXPECT_EQ(std::memcmp(fake.interfaceId, kInterface, 16), 0);
    EXPECT_EQ(fake.context, 4u);
    EXPECT_EQ(ComCreateOnMainThread(kClass, nullptr, 4, kInterface, &object, 1), -1)
        << "only a load thread can hand the call over";

    const uint32_t main = OsThreadCurrentId();
    // The current thread is registered as the main thread before AsyncLoadSetup starts the workers
    // that run the item.
    ASSERT_EQ(AsyncLoadInit(main), 0);
    ASSERT_EQ(AsyncLoadSetup(2), 0);
    ASYNC_LOAD_ITEM* item = AsyncLoadItemAlloc(0);
    item->function = [](ASYNC_LOAD_ITEM*) {
        void* made = nullptr;
        g_workerResult = ComCreateOnMainThread(kClass, nullptr, 1, kInterface, &made, 1);
        g_workerObject = made;
        return 0;
    };
    ASSERT_EQ(AsyncLoadAdd(item), 0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The main thread has to keep serving handed-over requests: the worker's call completes only
    // after AsyncProcessMainThreadRequests runs it. The 20 s deadline keeps a hang from stalling
    // the test run.
    while (AsyncLoadPendingCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        AsyncProcessMainThreadRequests();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(AsyncLoadPendingCount(), 0);
    EXPECT_EQ(g_workerResult, 0x1234);
    EXPECT_EQ(g_workerObject, &fake);
    EXPECT_EQ(fake.thread, main) << "the object is made on the main thread";
    EXPECT_EQ(fake.context, 1u);
    // Workers are closed before AsyncLoadTerm tears down the load state.
    AsyncWorkersClose();
    EXPECT_EQ(AsyncLoadTerm(), 0);
}

TEST(ComCreateOnMainThread, AnUnknownClassFailsWithTheSystemsCode) {
    // Seeded with a non-null value so the check below shows that a failed creation writes null.
    void* object = &object;
    const int32_t result = Platform::NativeServices().com->CreateInstance(kClass, nullptr, 1, kInterface, &object);
#ifndef _WIN32
    // Off Windows the native service answers with the library's class-not-registered code.
    EXPECT_EQ(result, Platform::kComClassNotRegistered);
#else
    EXPECT_LT(result, 0) << "a failure HRESULT (not registered, or COM not started)";
#endif
    EXPECT_EQ(object, nullptr);
}

}  // namespace

#ifdef _WIN32
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mxlib/core/async_load.h"
#include "mxlib/core/thread.h"
#include "platform/headless.h"
// After the layer's headers: <windows.h> defines some of their names as macros.
#include "mxlib/graphics/d3d9/d3d9_fixture.h"

namespace d3d9_pool_test {

using namespace MxLib;
using TestSupport::D3D9Calls;

class D3D9PoolTest : public TestSupport::D3D9NativeTest {
protected:
    void SetUp() override {
        Open(64, 48);
        if (HasFatalFailure() || IsSkipped()) return;
        Start();
        // The pool stamps with the layer's clock: a clock of the test's own.
        previous_ = Platform::Installed();
        Platform::Services services = previous_;
        services.clock = &clock_;
        Platform::Install(services);
        clockInstalled_ = true;
        clock_.SetUs(5'000'000);
        // The counter moves as it is read, so that waits timed on it end (the system's blank
        // wait returns at once).
        clock_.SetStepPerReadUs(100);
        ASSERT_EQ(AsyncLoadInit(OsThreadCurrentId()), 0);
        asyncStarted_ = true;
        D3D9Calls().calls.clear();
    }
    void TearDown() override {
        if (asyncStarted_) AsyncLoadTerm();
        if (clockInstalled_) Platform::Install(previous_);
        D3D9NativeTest::TearDown();
    }
    static D3D9SysMemPool& P() { return D3D9SysMemPoolGet(); }

    Platform::HeadlessClock clock_;
    Platform::Services previous_;
    bool clockInstalled_ = false, asyncStarted_ = false;
};

TEST_F(D3D9PoolTest, AGivenBackEntryIsHandedOutAgain) {
    const int a = D3D9Gfx_SysMemSurfaceAcquire(16, 8, D3DFMT_X8R8G8B8, 0);
    ASSERT_GE(a, 0);
    EXPECT_NE(P().surfaces[a].object, nullptr);
    EXPECT_EQ(D3D9Gfx_SysMemSurfaceRelease(a, 0), 0);
    EXPECT_EQ(D3D9Gfx_SysMemSurfaceAcquire(16, 8, D3DFMT_X8R8G8B8, 0), a);
    EXPECT_EQ(P().surfaces[a].useCount, 2u);
    // Another key is another entry.
    const int b = D3D9Gfx_SysMemSurfaceAcquire(16, 8, D3DFMT_A8R8G8B8, 0);
    EXPECT_NE(b, a);
    EXPECT_EQ(P().surfaceCount, 2);
    EXPECT_EQ(D3D9Calls().Count("CreateOffscreenPlainSurface"), 2);
    // Textures are keyed by cube flag, size, levels and format.
    const int t = D3D9Gfx_SysMemTextureAcquire(0, 32, 32, 3, D3DFMT_A8R8G8B8, 0);
    ASSERT_GE(t, 0);
    D3D9Gfx_SysMemTextureRelease(t, 0);
    EXPECT_NE(D3D9Gfx_SysMemTextureAcquire(0, 32, 32, 1, D3DFMT_A8R8G8B8, 0), t);
    EXPECT_EQ(D3D9Gfx_SysMemTextureAcquire(0, 32, 32, 3, D3DFMT_A8R8G8B8, 0), t);
    const int cube = D3D9Gfx_SysMemTextureAcquire(1, 32, 32, 1, D3DFMT_A8R8G8B8, 0);
    ASSERT_GE(cube, 0);
    EXPECT_EQ(P().textures[cube].cube, 1);
}

TEST_F(D3D9PoolTest, TheSeventeenthBusyHolderOfAKeyIsRefused) {
    std::vector<int> held;
    for (int i = 0; i < 16; ++i) held.push_back(D3D9Gfx_SysMemSurfaceAcquire(4, 4, D3DFMT_X8R8G8B8, 0));
    for (int index : held) EXPECT_GE(index, 0);
    EXPECT_EQ(D3D9Gfx_SysMemSurfaceAcquire(4, 4, D3DFMT_X8R8G8B8, 0), -1);
    EXPECT_EQ(P().surfaceCount, 16);
    EXPECT_EQ(D3D9Calls().Count("CreateOffscreenPlainSurface"), 16);
    D3D9Gfx_SysMemSurfaceRelease(held[5], 0);
    EXPECT_EQ(D3D9Gfx_SysMemSurfaceAcquire(4, 4, D3DFMT_X8R8G8B8, 0), held[5]);
    // Other keys are not held back.
    EXPECT_GE(D3D9Gfx_SysMemSurfaceAcquire(4, 8, D3DFMT_X8R8G8B8, 0), 0);
}

TEST_F(D3D9PoolTest, EntriesUnusedFor2000MsAreTrimmedOnTheMainThreadOnly) {
    const int a = D3D9Gfx_SysMemSurfaceAcquire(8, 8, D3DFMT_X8R8G8B8, 0);
    const int busy = D3D9Gfx_SysMemSurfaceAcquire(8, 8, D3DFMT_X8R8G8B8, 0);
    ASSERT_GE(a, 0);
    D3D9Gfx_SysMemSurfaceRelease(a, 0);
    clock_.AdvanceUs(1'999'000);
    EXPECT_EQ(D3D9Gfx_SysMemSurfacePoolTrim(), 0);
    EXPECT_EQ(P().surfaces[a].used, 1);
    int offMain = 0;
    std::thread([&] { offMain = D3D9Gfx_SysMemSurfacePoolTrim(); }).join();
    EXPECT_EQ(offMain, -1);
    clock_.AdvanceUs(1'000);
    EXPECT_EQ(D3D9Gfx_SysMemSurfacePoolTrim(), 0);
    EXPECT_EQ(P().surfaces[a].used, 0);
    EXPECT_EQ(P().surfaces[a].object, nullptr);
    EXPECT_EQ(P().surfaces[busy].used, 1);  // held: never trimmed
    EXPECT_EQ(P().surfaceCount, 1);
}

TEST_F(D3D9PoolTest, AFullPoolMakesRoomFromTheLeastUsedFreeEntry) {
    // Entries standing in for objects already made: one surface stands for all (an entry without
    // an object would count as empty); the one evicted gives up one reference.
    IDirect3DSurface9* stand = nullptr;
    ASSERT_EQ(D3D9Api_CreateOffscreenPlainSurface(2, 2, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &stand, nullptr), S_OK);
    stand->AddRef();
    for (int i = 0; i < kD3D9SysMemPoolSize; ++i) {
        D3D9SysMemSurfaceEntry& e = P().surfaces[i];
        e = D3D9SysMemSurfaceEntry{1, 1, 2, 2, D3DFMT_R5G6B5, 5, 0, stand};
    }
    P().surfaceCount = kD3D9SysMemPoolSize;
    EXPECT_EQ(D3D9Gfx_SysMemSurfaceAcquire(4, 4, D3DFMT_X8R8G8B8, 0), -1);
    P().surfaces[100].inUse = P().surfaces[700].inUse = P().surfaces[900].inUse = 0;
    P().surfaces[100].useCount = 2;
    P().surfaces[700].useCount = 2;
    const int index = D3D9Gfx_SysMemSurfaceAcquire(4, 4, D3DFMT_X8R8G8B8, 0);
    EXPECT_EQ(index, 700);  // the later of the two least used
    EXPECT_EQ(P().surfaces[700].width, 4);
    EXPECT_NE(P().surfaces[700].object, nullptr);
    EXPECT_EQ(P().surfaceCount, kD3D9SysMemPoolSize);
    if (P().surfaces[700].object && P().surfaces[700].object != stand) P().surfaces[700].object->Release();
    P() = D3D9SysMemPool{};
    stand->Release();
}

TEST_F(D3D9PoolTest, AFailedCreationDropsTheFreeEntriesAndTriesOnce) {
    const int kept = D3D9Gfx_SysMemSurfaceAcquire(8, 8, D3DFMT_X8R8G8B8, 0);
    const int free = D3D9Gfx_SysMemSurfaceAcquire(8, 4, D3DFMT_X8R8G8B8, 0);
    D3D9Gfx_SysMemSurfaceRelease(free, 0);
    D3D9Calls().failures["CreateOffscreenPlainSurface"] = 1;
    const int made = D3D9Gfx_SysMemSurfaceAcquire(2, 2, D3DFMT_X8R8G8B8, 0);
    EXPECT_GE(made, 0);
    EXPECT_EQ(P().surfaces[free].used, 0);
    EXPECT_EQ(P().surfaces[kept].used, 1);
    D3D9Calls().failures["CreateOffscreenPlainSurface"] = 4;
    EXPECT_EQ(D3D9Gfx_SysMemSurfaceAcquire(2, 6, D3DFMT_X8R8G8B8, 0), -1);
    EXPECT_EQ(D3D9Gfx_SysMemSurfaceAcquire(2, 6, D3DFMT_X8R8G8B8, 0), -1);
    const std::string log = folder_.ReadLog();
    EXPECT_NE(log.find("メモリサーフェスの作成に失敗しました PosNo.1"), std::string::npos);
    // The pool is listed once per run.
    size_t listings = 0;
    for (size_t at = log.find("PosNo.2"); at != std::string::npos; at = log.find("PosNo.2", at + 1)) ++listings;
    EXPECT_EQ(listings, 1u);
}

// Objects are made again textures first; an entry whose object could not be made again is empty:
// the next request of its key gets an entry with an object.
TEST_F(D3D9PoolTest, AnEntryLeftWithoutItsObjectIsEmpty) {
    const int a = D3D9Gfx_SysMemSurfaceAcquire(8, 8, D3DFMT_X8R8G8B8, 0);
    const int t = D3D9Gfx_SysMemTextureAcquire(0, 16, 16, 1, D3DFMT_A8R8G8B8, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(t, 0);
    D3D9Gfx_SysMemSurfaceRelease(a, 0);
    D3D9Gfx_SysMemTextureRelease(t, 0);
    D3D9Gfx_SysMemPoolObjectsRelease();
    D3D9Calls().calls.clear();
    D3D9Calls().failures["CreateOffscreenPlainSurface"] = 1;
    D3D9Gfx_SysMemPoolObjectsCreate();
    std::vector<std::string> made;
    for (const std::string& c : D3D9Calls().calls)
        if (c == "CreateTexture" || c == "CreateOffscreenPlainSurface") made.push_back(c);
    EXPECT_EQ(made, (std::vector<std::string>{"CreateTexture", "CreateOffscreenPlainSurface"}));
    ASSERT_EQ(P().surfaces[a].object, nullptr);
    const int again = D3D9Gfx_SysMemSurfaceAcquire(8, 8, D3DFMT_X8R8G8B8, 0);
    ASSERT_GE(again, 0);
    EXPECT_NE(P().surfaces[again].object, nullptr);
    EXPECT_EQ(P().surfaceCount, 1);
    D3D9Gfx_SysMemSurfaceRelease(again, 0);
}

// A lost device rebuilt: the entries keep their numbers and keys and get new objects.
TEST_F(D3D9PoolTest, ARestoreKeepsTheEntryNumbers) {
    const int a = D3D9Gfx_SysMemSurfaceAcquire(8, 8, D3DFMT_X8R8G8B8, 0);
    const int t = D3D9Gfx_SysMemTextureAcquire(0, 16, 16, 1, D3DFMT_A8R8G8B8, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(t, 0);
    EXPECT_EQ(D3D9Gfx_DeviceLostCheck(), 0);
    D3D9Calls().calls.clear();
    EXPECT_EQ(D3D9Gfx_GraphSystemRestore(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(D3D9Api_DeviceExists(), 1);
    EXPECT_EQ(D3D9Calls().Count("CreateDeviceEx") + D3D9Calls().Count("CreateDevice"), 1);
    EXPECT_EQ(P().surfaces[a].used, 1);
    EXPECT_EQ(P().surfaces[a].width, 8);
    EXPECT_NE(P().surfaces[a].object, nullptr);
    EXPECT_NE(P().textures[t].object, nullptr);
    EXPECT_EQ(P().surfaceCount, 1);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(P().surfaces[a].object->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    // The new objects belong to the new device.
    IDirect3DDevice9* owner = nullptr;
    ASSERT_EQ(P().surfaces[a].object->GetDevice(&owner), S_OK);
    EXPECT_EQ(owner, D3D9ApiGlobalsGet().device);
    owner->Release();
}

}  // namespace d3d9_pool_test
#endif

#pragma once
// The system-memory staging pools: offscreen surfaces and dynamic textures in system memory,
// handed out by size and format, given back with a time stamp and released after 2000 ms unused.
// All pool state lives on the main thread; loader threads go through posted requests.
#include "mxlib/core/async_load.h"
#include "mxlib/graphics/d3d9/d3d9_api.h"

namespace MxLib {

inline constexpr int kD3D9SysMemPoolSize = 2048;
inline constexpr int kD3D9SysMemBusyMatchMax = 16;
inline constexpr int kD3D9SysMemTrimMs = 2000;

struct D3D9SysMemSurfaceEntry {
    uint8_t used, inUse;
    int16_t width, height;
    D3DFORMAT format;
    uint32_t useCount;
    int releaseTime;
    IDirect3DSurface9* object;
};

struct D3D9SysMemTextureEntry {
    uint8_t used, inUse, cube, mipCount;
    int16_t width, height;
    D3DFORMAT format;
    uint32_t useCount;
    int releaseTime;
    IDirect3DBaseTexture9* object;  // IDirect3DTexture9 or IDirect3DCubeTexture9
};

struct D3D9SysMemPool {
    D3D9SysMemSurfaceEntry surfaces[kD3D9SysMemPoolSize];
    int surfaceCount;
    D3D9SysMemTextureEntry textures[kD3D9SysMemPoolSize];
    int textureCount;
    int surfaceDumped, textureDumped;  // the pool was listed in the log after a failed creation
};
D3D9SysMemPool& D3D9SysMemPoolGet();

int D3D9Gfx_SysMemSurfaceAcquire(int width, int height, D3DFORMAT format, int async);
int D3D9Gfx_SysMemSurfaceAcquireRun(MAIN_THREAD_REQUEST* request);
int D3D9Gfx_SysMemTextureAcquire(int cube, int width, int height, int mipCount, D3DFORMAT format, int async);
int D3D9Gfx_SysMemTextureAcquireRun(MAIN_THREAD_REQUEST* request);
// Acquires and, while sixteen holders of the key are busy, pumps the main thread's requests and
// sleeps 1 ms between tries; the waiting itself always runs on the main thread.
int D3D9Gfx_SysMemSurfaceAcquireWait(int width, int height, D3DFORMAT format, int async);
// The same for a plain system-memory texture of `mipCount` levels.
int D3D9Gfx_SysMemTextureAcquireWait(int width, int height, int mipCount, D3DFORMAT format, int async);
int D3D9Gfx_SysMemSurfaceRelease(int index, int async);
int D3D9Gfx_SysMemSurfaceReleaseRun(MAIN_THREAD_REQUEST* request);
int D3D9Gfx_SysMemTextureRelease(int index, int async);
int D3D9Gfx_SysMemTextureReleaseRun(MAIN_THREAD_REQUEST* request);
int D3D9Gfx_SysMemSurfacePoolClear(int onlyFree);
int D3D9Gfx_SysMemTexturePoolClear(int onlyFree);
int D3D9Gfx_SysMemPoolsClear();
// -1 off the main thread.
int D3D9Gfx_SysMemSurfacePoolTrim();
int D3D9Gfx_SysMemTexturePoolTrim();
int D3D9Gfx_SysMemSurfaceCreate(D3D9SysMemSurfaceEntry* entry);
int D3D9Gfx_SysMemTextureCreate(D3D9SysMemTextureEntry* entry);
// Device loss: the objects go, the entries stay; then made again from the stored keys.
void D3D9Gfx_SysMemPoolObjectsRelease();
void D3D9Gfx_SysMemPoolObjectsCreate();

}  // namespace MxLib

// The system-memory staging pools.
#include "mxlib/graphics/d3d9/d3d9_pool.h"

#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "mxlib/core/log.h"
#include "mxlib/core/memory.h"
#include "mxlib/graphics/d3d9/d3d9_api_posted.h"

namespace MxLib {

namespace {

// The one pool, zero-initialized, so every entry starts unused and both counts and both dump flags
// start at 0.
D3D9SysMemPool g_pool{};

// Releases what an entry holds and empties it.
template <typename Entry>
void EntryClear(Entry& e) {
    // Only the flags and the use count are reset; the key fields stay as they were. An entry
    // counts as empty solely because `used` is 0.
    D3D9Api_Drop(e.object);
    e.used = e.inUse = 0;
    e.useCount = 0;
}

// Empties every used entry, or with `onlyFree` only those not handed out, and always returns 0.
template <typename Entry>
int PoolClear(Entry* entries, int& count, int onlyFree) {
    int seen = 0, cleared = 0;
    // The scan stops once `count` used entries have been seen, so `count` must equal the number of
    // used entries. When the used entries sit low in the array, most of it is never visited.
    for (int i = 0; i < kD3D9SysMemPoolSize && seen < count; ++i) {
        Entry& e = entries[i];
        if (!e.used) continue;
        ++seen;
        if (onlyFree && e.inUse) continue;
        EntryClear(e);
        ++cleared;
    }
    // Subtracted after the loop: lowering `count` inside it would shrink the bound and end the
    // scan before later used entries were reached.
    count -= cleared;
    return 0;
}

// Empties free entries that were given back at least kD3D9SysMemTrimMs ago. The scan has the same
// `count` bound as PoolClear.
template <typename Entry>
int PoolTrim(Entry* entries, int& count) {
    if (!OsThreadIsMain()) return -1;
    const int now = ClockMs();
    int seen = 0, cleared = 0;
    for (int i = 0; i < kD3D9SysMemPoolSize && seen < count; ++i) {
        Entry& e = entries[i];
        if (!e.used) continue;
        ++seen;
        // With a release at 10000 ms, the entry is kept at 11999 ms (1999 < 2000) and emptied from
        // 12000 ms on; handed-out entries are never trimmed.
        if (e.inUse || now - e.releaseTime < kD3D9SysMemTrimMs) continue;
        EntryClear(e);
        ++cleared;
    }
    count -= cleared;
    return 0;
}

// Hands out a free entry whose key `matches`, else fills a new one with `fill` and makes its
// object with `create`; -1 when sixteen matches are busy, the pool is full of busy entries or
// the object cannot be made even after the free entries were dropped.
template <typename Entry, typename Match, typename Fill>
int PoolAcquire(Entry* entries, int& count, Match matches, Fill fill, int (*create)(Entry*)) {
    // `i` outlives the loop. When no empty entry was passed, the scan ends just past the last used
    // one; with entries 0..2 used and `count` 3, it ends at `i` = 3, which is then the new slot.
    int firstEmpty = -1, busyMatches = 0, seen = 0, i = 0;
    for (; i < kD3D9SysMemPoolSize && seen < count; ++i) {
        Entry& e = entries[i];
        // An entry whose object a new device could not make again holds nothing: it is empty.
        if (e.used && !e.object && !e.inUse) {
            // The entry leaves the count at once and is not counted as seen, so the loop bound
            // still matches the used entries left.
            e = Entry{};
            --count;
        }
        if (!e.used) {
            if (firstEmpty < 0) firstEmpty = i;
            continue;
        }
        ++seen;
        if (!matches(e)) continue;
        if (!e.inUse) {
            e.inUse = 1;
            // `useCount` counts hand-outs over the entry's life; the full-pool choice below evicts
            // by it.
            ++e.useCount;
            return i;
        }
        // On the sixteenth busy entry with this key, no new one is made; the waiting acquire turns
        // this -1 into another try.
        if (++busyMatches >= kD3D9SysMemBusyMatchMax) return -1;
    }
    int slot = firstEmpty >= 0 ? firstEmpty : i;
    // At 2048 used entries, `i` has run to 2048, outside the array, so a free entry must be
    // evicted instead.
    if (count >= kD3D9SysMemPoolSize) {
        // Full: the free entry handed out least (the later one of equals) makes room.
        slot = -1;
        for (int j = 0; j < kD3D9SysMemPoolSize; ++j) {
            const Entry& e = entries[j];
            // `<=` lets a later entry win a tie: with use counts 3 at entry 5 and 3 at entry 9,
            // entry 9 is evicted.
            if (!e.inUse && (slot < 0 || e.useCount <= entries[slot].useCount)) slot = j;
        }
        // Every entry is handed out, so nothing can be evicted.
        if (slot < 0) return -1;
        EntryClear(entries[slot]);
        --count;
    }
    Entry& e = entries[slot];
    fill(e);
    e.useCount = 1;
    // On failure, every free entry is dropped to give memory back and creation is tried once more.
    // The new slot is still unused, so PoolClear skips it. A second failure leaves it unused with
    // `count` unchanged.
    if (create(&e) != 0) {
        PoolClear(entries, count, 1);
        if (create(&e) != 0) return -1;
    }
    // Marked used and counted only once its object exists.
    e.used = e.inUse = 1;
    ++count;
    return slot;
}

// The main-thread request body for a posted surface wait. It unpacks width, height and format in
// the order they were packed and passes async 0, so it does not post again.
int AcquireWaitRun(MAIN_THREAD_REQUEST* request) {
    return D3D9Gfx_SysMemSurfaceAcquireWait(int(request->parameters[0]), int(request->parameters[1]),
                                            D3DFORMAT(request->parameters[2]), 0);
}

// The texture counterpart; its four parameters are width, height, mip count and format.
int TextureAcquireWaitRun(MAIN_THREAD_REQUEST* request) {
    const uintptr_t* p = request->parameters;
    return D3D9Gfx_SysMemTextureAcquireWait(int(p[0]), int(p[1]), int(p[2]), D3DFORMAT(p[3]), 0);
}

// Tries `acquire` until it gives an entry, pumping messages (which serves the main thread's
// requests, through which the holders give theirs back) and sleeping 1 ms between tries; -1 once
// the device is gone or the application is ending, when no holder will give its entry back.
template <typename Acquire>
int AcquireWaiting(Acquire acquire) {
    for (;;) {
        const int index = acquire();
        if (index >= 0) return index;
        if (!D3D9Api_DeviceExists() || MessagePump() != 0) return -1;
        // Without a window the pump serves no requests.
        AsyncProcessMainThreadRequests();
        Sleep(1);
    }
}

// Logs one failure line with the HRESULT as unsigned, the allocation count and the total both in
// bytes and in KB (3145728 bytes gives 3072).
void MemoryFiguresLog(const char16_t* text, HRESULT h, int width, int height, D3DFORMAT format) {
    const uint32_t total = MemTotalSize();
    LogPrintfUtf16(text, unsigned(h), width, height, int(format), MemAllocCount(), int(total), int(total / 1024));
}

}  // namespace

// Gives other parts of the layer the pool itself, not a copy.
D3D9SysMemPool& D3D9SysMemPoolGet() {
    return g_pool;
}

// The object pointer is nulled first, so a failed creation leaves null. After device loss, a used,
// free entry left null this way is emptied by the next PoolAcquire scan.
int D3D9Gfx_SysMemSurfaceCreate(D3D9SysMemSurfaceEntry* e) {
    e->object = nullptr;
    const HRESULT h = D3D9Api_CreateOffscreenPlainSurface(UINT(e->width), UINT(e->height), e->format, D3DPOOL_SYSTEMMEM,
                                                          &e->object, nullptr);
    if (SUCCEEDED(h)) return 0;
    // The `%s` field tags the report. Every failure logs it with "1"; only the first failure also
    // logs it with "2" and lists every used entry.
    static const char16_t kLine[] =
        u"メモリサーフェスの作成に失敗しました PosNo.%s  エラーコード:0x%08x SizeX:%d SizeY:%d "
        u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)";
    const uint32_t total = MemTotalSize();
    LogPrintfUtf16(kLine, u"1", unsigned(h), int(e->width), int(e->height), int(e->format), MemAllocCount(), int(total),
                   int(total / 1024));
    // The flag is never reset in this file, so the listing appears once per run.
    if (!g_pool.surfaceDumped) {
        g_pool.surfaceDumped = 1;
        LogPrintfUtf16(kLine, u"2", unsigned(h), int(e->width), int(e->height), int(e->format), MemAllocCount(),
                       int(total), int(total / 1024));
        LogPrintfUtf16(u"非管理テクスチャへのデータ転送用システムメモリ配置サーフェスの数：%d", g_pool.surfaceCount);
        for (int i = 0; i < kD3D9SysMemPoolSize; ++i) {
            const D3D9SysMemSurfaceEntry& s = g_pool.surfaces[i];
            if (s.used)
                LogPrintfUtf16(u"No%d. UseFlag:%d UseCount:%d SizeX:%d SizeY:%d Format:%d", i, int(s.inUse),
                               int(s.useCount), int(s.width), int(s.height), int(s.format));
        }
    }
    return -1;
}

// A cube texture takes `width` as its edge length and ignores `height`. Both kinds are dynamic
// system-memory textures with the entry's mip count.
int D3D9Gfx_SysMemTextureCreate(D3D9SysMemTextureEntry* e) {
    e->object = nullptr;
    HRESULT h;
    if (e->cube) {
        IDirect3DCubeTexture9* cube = nullptr;
        h = D3D9Api_CreateCubeTexture(UINT(e->width), UINT(e->mipCount), D3DUSAGE_DYNAMIC, e->format, D3DPOOL_SYSTEMMEM,
                                      &cube, nullptr);
        // Stores whatever the call left in `cube`, also on failure.
        e->object = cube;
        if (FAILED(h)) {
            MemoryFiguresLog(
                u"メモリキューブマップテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d "
                u"Format:%d 総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)",
                h, e->width, e->height, e->format);
            return -1;
        }
        return 0;
    }
    IDirect3DTexture9* texture = nullptr;
    h = D3D9Api_CreateTexture(UINT(e->width), UINT(e->height), UINT(e->mipCount), D3DUSAGE_DYNAMIC, e->format,
                              D3DPOOL_SYSTEMMEM, &texture, nullptr);
    e->object = texture;
    if (SUCCEEDED(h)) return 0;
    static const char16_t kLine[] =
        u"メモリテクスチャの作成に失敗しました  エラーコード:0x%08x SizeX:%d SizeY:%d Format:%d "
        u"総メモリ確保数:%d 総確保メモリサイズ:%dByte(%dKByte)";
    MemoryFiguresLog(kLine, h, e->width, e->height, e->format);
    // On the first texture failure, the same line is logged a second time and then the used
    // texture entries are listed.
    if (!g_pool.textureDumped) {
        g_pool.textureDumped = 1;
        MemoryFiguresLog(kLine, h, e->width, e->height, e->format);
        LogPrintfUtf16(u"非管理テクスチャへのデータ転送用システムメモリ配置テクスチャの数：%d", g_pool.textureCount);
        for (int i = 0; i < kD3D9SysMemPoolSize; ++i) {
            const D3D9SysMemTextureEntry& t = g_pool.textures[i];
            if (t.used)
                LogPrintfUtf16(u"No%d. UseFlag:%d UseCount:%d CubeMap:%d SizeX:%d SizeY:%d MipMapCount:%d Format:%d", i,
                               int(t.inUse), int(t.useCount), int(t.cube), int(t.width), int(t.height), int(t.mipCount),
                               int(t.format));
        }
    }
    return -1;
}

// With `async`, the three arguments are packed as uintptr_t in a posted request, whose body calls
// this again with async 0. Otherwise the entry index or -1 comes back directly.
int D3D9Gfx_SysMemSurfaceAcquire(int width, int height, D3DFORMAT format, int async) {
    if (async)
        return D3D9Api_MainThreadPost(&D3D9Gfx_SysMemSurfaceAcquireRun,
                                      {uintptr_t(width), uintptr_t(height), uintptr_t(format)});
    // A free entry is reused only on an exact match of width, height and format.
    return PoolAcquire(
        g_pool.surfaces, g_pool.surfaceCount,
        [&](const D3D9SysMemSurfaceEntry& e) { return e.width == width && e.height == height && e.format == format; },
        [&](D3D9SysMemSurfaceEntry& e) {
            e.width = int16_t(width), e.height = int16_t(height);
            e.format = format;
        },
        &D3D9Gfx_SysMemSurfaceCreate);
}

int D3D9Gfx_SysMemSurfaceAcquireRun(MAIN_THREAD_REQUEST* request) {
    return D3D9Gfx_SysMemSurfaceAcquire(int(request->parameters[0]), int(request->parameters[1]),
                                        D3DFORMAT(request->parameters[2]), 0);
}

// `cube` is reduced to 0 or 1 both for matching and for storing, so any nonzero value finds the
// same entries.
int D3D9Gfx_SysMemTextureAcquire(int cube, int width, int height, int mipCount, D3DFORMAT format, int async) {
    if (async)
        return D3D9Api_MainThreadPost(
            &D3D9Gfx_SysMemTextureAcquireRun,
            {uintptr_t(cube), uintptr_t(width), uintptr_t(height), uintptr_t(mipCount), uintptr_t(format)});
    return PoolAcquire(
        g_pool.textures, g_pool.textureCount,
        [&](const D3D9SysMemTextureEntry& e) {
            return e.cube == (cube ? 1 : 0) && e.width == width && e.height == height && e.mipCount == mipCount &&
                   e.format == format;
        },
        [&](D3D9SysMemTextureEntry& e) {
            e.cube = uint8_t(cube ? 1 : 0), e.mipCount = uint8_t(mipCount);
            e.width = int16_t(width), e.height = int16_t(height);
            e.format = format;
        },
        &D3D9Gfx_SysMemTextureCreate);
}

int D3D9Gfx_SysMemTextureAcquireRun(MAIN_THREAD_REQUEST* request) {
    const uintptr_t* p = request->parameters;
    return D3D9Gfx_SysMemTextureAcquire(int(p[0]), int(p[1]), int(p[2]), int(p[3]), D3DFORMAT(p[4]), 0);
}

int D3D9Gfx_SysMemSurfaceAcquireWait(int width, int height, D3DFORMAT format, int async) {
    // Off the main thread the whole wait moves there: pumping a loader thread's queue would
    // serve nothing, and the holders give their entries back through the main thread.
    if (async || !OsThreadIsMain())
        return D3D9Api_MainThreadPost(&AcquireWaitRun, {uintptr_t(width), uintptr_t(height), uintptr_t(format)});
    return AcquireWaiting([&] { return D3D9Gfx_SysMemSurfaceAcquire(width, height, format, 0); });
}

int D3D9Gfx_SysMemTextureAcquireWait(int width, int height, int mipCount, D3DFORMAT format, int async) {
    // As for surfaces: off the main thread, the whole wait is posted there.
    if (async || !OsThreadIsMain())
        return D3D9Api_MainThreadPost(&TextureAcquireWaitRun,
                                      {uintptr_t(width), uintptr_t(height), uintptr_t(mipCount), uintptr_t(format)});
    // The wait always asks for a plain texture (cube 0).
    return AcquireWaiting([&] { return D3D9Gfx_SysMemTextureAcquire(0, width, height, mipCount, format, 0); });
}

// Out-of-range indexes are ignored and 0 is returned. A second release of the same entry finds
// `inUse` already 0 and leaves the first time stamp, which PoolTrim measures from.
int D3D9Gfx_SysMemSurfaceRelease(int index, int async) {
    if (async) return D3D9Api_MainThreadPost(&D3D9Gfx_SysMemSurfaceReleaseRun, {uintptr_t(index)});
    if (index < 0 || index >= kD3D9SysMemPoolSize) return 0;
    D3D9SysMemSurfaceEntry& e = g_pool.surfaces[index];
    if (e.used && e.inUse) {
        e.inUse = 0;
        e.releaseTime = ClockMs();
    }
    return 0;
}

int D3D9Gfx_SysMemSurfaceReleaseRun(MAIN_THREAD_REQUEST* request) {
    return D3D9Gfx_SysMemSurfaceRelease(int(request->parameters[0]), 0);
}

int D3D9Gfx_SysMemTextureRelease(int index, int async) {
    if (async) return D3D9Api_MainThreadPost(&D3D9Gfx_SysMemTextureReleaseRun, {uintptr_t(index)});
    if (index < 0 || index >= kD3D9SysMemPoolSize) return 0;
    D3D9SysMemTextureEntry& e = g_pool.textures[index];
    if (e.used && e.inUse) {
        e.inUse = 0;
        e.releaseTime = ClockMs();
    }
    return 0;
}

int D3D9Gfx_SysMemTextureReleaseRun(MAIN_THREAD_REQUEST* request) {
    return D3D9Gfx_SysMemTextureRelease(int(request->parameters[0]), 0);
}

// With `onlyFree` 0, handed-out entries go too, and their holders' indexes then point at empty
// entries.
int D3D9Gfx_SysMemSurfacePoolClear(int onlyFree) {
    return PoolClear(g_pool.surfaces, g_pool.surfaceCount, onlyFree);
}

int D3D9Gfx_SysMemTexturePoolClear(int onlyFree) {
    return PoolClear(g_pool.textures, g_pool.textureCount, onlyFree);
}

// Drops every entry of both pools, textures first, and always returns 0.
int D3D9Gfx_SysMemPoolsClear() {
    D3D9Gfx_SysMemTexturePoolClear(0);
    D3D9Gfx_SysMemSurfacePoolClear(0);
    return 0;
}

int D3D9Gfx_SysMemSurfacePoolTrim() {
    return PoolTrim(g_pool.surfaces, g_pool.surfaceCount);
}

int D3D9Gfx_SysMemTexturePoolTrim() {
    return PoolTrim(g_pool.textures, g_pool.textureCount);
}

// Only the objects go. Keys, flags, use counts and pool counts stay, so holders' indexes keep
// their meaning and PoolObjectsCreate can rebuild from the stored keys.
void D3D9Gfx_SysMemPoolObjectsRelease() {
    for (D3D9SysMemSurfaceEntry& e : g_pool.surfaces)
        if (e.used) D3D9Api_Drop(e.object);
    for (D3D9SysMemTextureEntry& e : g_pool.textures)
        if (e.used) D3D9Api_Drop(e.object);
}

// Creation failures are not reported to the caller. An entry left null stays used until a
// PoolAcquire scan finds it free and empties it.
void D3D9Gfx_SysMemPoolObjectsCreate() {
    // Textures first, then surfaces.
    for (D3D9SysMemTextureEntry& e : g_pool.textures)
        if (e.used && !e.object) D3D9Gfx_SysMemTextureCreate(&e);
    for (D3D9SysMemSurfaceEntry& e : g_pool.surfaces)
        if (e.used && !e.object) D3D9Gfx_SysMemSurfaceCreate(&e);
}

}  // namespace MxLib

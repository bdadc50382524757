// Device loss, restore and the final shut-down of the Direct3D 9 back end.
#include "mxlib/graphics/d3d9/d3d9_restore.h"

#include "mxlib/graphics/d3d9/d3d9_device.h"
#include "mxlib/graphics/d3d9/d3d9_pool.h"
#include "mxlib/graphics/d3d9/d3d9_shader.h"
#include "mxlib/graphics/d3d9/d3d9_state.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg_state.h"

namespace MxLib {

int D3D9Gfx_DeviceLostCheck() {
    if (!D3D9Api_DeviceExists()) return 0;
    D3D9Gfx_SceneEnd();
    return D3D9Api_TestCooperativeLevel() == D3D_OK ? 0 : 1;
}

int D3D9Gfx_DeviceObjectsRelease() {
    D3D9Gfx_SysMemPoolObjectsRelease();
    return 0;
}

int D3D9Gfx_DeviceObjectsCreate() {
    D3D9Gfx_SysMemPoolObjectsCreate();
    return 0;
}

int D3D9Gfx_GraphSystemTeardown() {
    D3D9Gfx_DeviceObjectsRelease();
    return D3D9Gfx_Shutdown();
}

int D3D9Gfx_GraphSystemRestore(int changeSize, int width, int height, int colorBits, int refreshRate) {
    D3D9Gfx_GraphSystemTeardown();
    if (changeSize) {
        GRAPHICS_STATE& gs = GraphicsStateGet();
        MainScreenSizeSet(width, height);
        gs.refreshRate = refreshRate;
        gs.colorBits = colorBits;
        MemImgDefaultColorTypeSet(colorBits == 32 ? 1 : 0);
    }
    D3D9Gfx_Startup();
    D3D9Gfx_DeviceObjectsCreate();
    // Everything the cache holds is sent again to the new device.
    D3D9Gfx_DeviceStateInit();
    return 0;
}

int D3D9Gfx_PlatformShutdown() {
    D3D9Gfx_SysMemPoolsClear();
    D3D9Gfx_Shutdown();
    D3D9Gfx_ShaderArchiveClose();
    return 0;
}

}  // namespace MxLib

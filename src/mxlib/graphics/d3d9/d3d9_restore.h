#pragma once
// Device loss, the rebuild of the back end with the same entries, and the final shut-down.
namespace MxLib {

// 1 when the device reports itself lost (the scene is closed first), else 0; 0 without a device.
int D3D9Gfx_DeviceLostCheck();
// Releases the device objects of what outlives the device (the pool entries keep their keys).
int D3D9Gfx_DeviceObjectsRelease();
// Makes them again from what was kept.
int D3D9Gfx_DeviceObjectsCreate();
int D3D9Gfx_GraphSystemTeardown();
// Tears down and starts again; with `changeSize` the main screen takes the new size first.
int D3D9Gfx_GraphSystemRestore(int changeSize, int width, int height, int colorBits, int refreshRate);
int D3D9Gfx_PlatformShutdown();

}  // namespace MxLib

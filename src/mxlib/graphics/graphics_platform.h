#pragma once
// The front end's seam to the graphics back ends: choosing and starting one, showing a frame,
// shutting it down. The front end calls nothing else of the platform side.
namespace MxLib {

// 0 software renderer, 1 Direct3D 9, 2 Direct3D 11.
extern int GraphicsApiType;

// Chooses and starts the back end; 0, or negative when nothing could be started.
int GraphicsInitPlatform();
// Shows the back buffer, or the software main screen image, in the window.
int Gfx_FramePresent();
int Gfx_PlatformShutdown();

}  // namespace MxLib

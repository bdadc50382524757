#pragma once
// The screen colour command (tone or flash) and the transition commands: set-up, capture
// of the screen the transition starts from, and start.
#include <cstdint>

// Installs the handlers of codes 151, 160, 161 and 162.
void InstallScreenCommands();

// A percentage of a colour channel (100 unchanged) as a tone or flash value: 0 -> -255,
// 100 -> 0, 200 -> 255, truncated toward zero.
int32_t ScreenColorPercentToTone(int32_t percent);

// The capture of command 161: false while a window is open or a transition runs;
// otherwise the drawing is held and the whole screen copied into the old-screen buffer.
bool CaptureTransitionScreen();
// Starts the prepared transition from the captured screen (drawing no longer held); the
// caller has checked that no transition runs.
void StartPreparedTransition();

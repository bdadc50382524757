#pragma once
// The layer's key-input field behind the string operation's typed text: created with the
// entry's font and the input method allowed, asked for its state and text each frame,
// deleted when the entry ends. The application object installs them as the event host's
// hooks while it lives.

// Points the event host's text-entry hooks at the layer's key-input handles, or (false)
// clears them.
void InstallTextEntryHooks(bool install);

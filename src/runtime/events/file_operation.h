#pragma once
// The file operation command (1000: screenshots, folders, copies, deletions, a longer frame
// wait) and the extended operation command (10001: restart, folder, screenshot, copy, map
// image settings). Every path stays inside the game folder or the player's "My Games" folder.

// Installs the handlers of codes 1000 and 10001.
void InstallFileOperationCommands();

// Ends the process and starts the program again with its command line; the layer has
// ended already. Tests put in a recorder; null does nothing.
extern void (*RestartProgramHook)();

#pragma once
// The file operation command (1000: screenshots, folders, copies, deletions, a longer frame
// wait) and the extended operation command (10001: restart, folder, screenshot, copy, map
// image settings). Every path stays inside the game folder or the player's "My Games" folder.

#include <string>

// Installs the handlers of codes 1000 and 10001.
void InstallFileOperationCommands();

// A command wrote a file at `path` (as the game named it; `relative` below its base folder),
// maybe over another: a picture showing it loads it again, and a save cached from it is read
// again (a peek would find the old save, and a later slot write would put it back).
void ForgetReplacedGameFile(const std::string& path, const std::string& relative);

// Ends the process and starts the program again with its command line; the layer has
// ended already. Tests put in a recorder; null does nothing.
extern void (*RestartProgramHook)();

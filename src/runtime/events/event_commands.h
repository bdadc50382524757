#pragma once
// The one installer of the event-command handlers that the game starts with.

// Installs every event-command handler (flow, messages and branches, variable operation,
// input, place move, sound and pictures, screen colour and transitions) and the hook that
// prepares common events again after a ".common" file added some.
// The per-group installers stay callable on their own for tests.
void InstallEventCommands();

// Prepares the common events of the global variable store again; the hook installed above.
void PrecompileCommonEventsAgain();

#pragma once
// The save commands: 220 saves, loads or loads for replay; 221 reads one variable of a save
// into the running game; 222 writes one variable of a save.

// Installs the handlers of codes 220, 221 and 222.
void InstallSaveCommands();

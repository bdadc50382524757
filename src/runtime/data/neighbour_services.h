#pragma once
// The least the data readers need of the shell and the variable store, under the names
// those parts will have. Each stands in until its own part lands: the error box shows a
// platform message box and appends to the error log (as start-up errors must be), the
// variable read goes through an installable reader.
#include <cstdint>
#include <string>

#include "runtime/catalogue/language_slots.h"
#include "runtime/catalogue/message_catalogue.h"

// Shell globals the readers read.
extern std::string DataFolderPath;  // folder of the game data, ending in "/"
extern int RuntimeVersion;          // the player's own version, major x 100 + minor
extern int TestPlayFlag;
// printf-style formatting of a catalogue text into a string.
std::string FormatMessageText(const char* format, ...);

// The runtime's error report: title, message and location.
void ErrorBox(bool flushPendingSaves, std::string title, std::string message, std::string location);
// Appends one line to "Game_ErrorLog.txt" in the current directory.
bool AppendErrorLog(const char* line);
// The running event's location for error texts; empty while nothing runs.
std::string AppendErrorLocation();

// A platform message box for loader failures; the text also goes to the error log, so a
// failure before the game runs is never lost.
void ShowLoaderMessageBox(const std::string& caption, const std::string& text);

// Ends the process after a fatal loader failure. Tests install a hook that records the
// code and returns; the caller then gives up the load.
using FatalExitHook = void (*)(int code);
void SetFatalExitHook(FatalExitHook hook);
void FatalExit(int code);

// A variable code's value. Codes below 1000000 read as themselves; the rest go to the
// installed reader (0 while none is installed).
using IntVariableReader = int32_t (*)(int32_t code);
void SetIntVariableReader(IntVariableReader reader);
int32_t ReadIntVariable(int32_t code, void* database);

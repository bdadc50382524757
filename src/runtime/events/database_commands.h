#pragma once
// The database commands: 250 moves values between variables and database cells (and reads
// names and counts, and resets entries), 251 exports entries of a type to a CSV file or
// imports one, 252 inserts, removes and copies variable-database rows. All take the type
// and data (and 250 the field) by number or by name.
#include "runtime/events/command_runner.h"

bool CmdDatabase(Game_CommandRunner& r);
bool CmdDatabaseCsv(Game_CommandRunner& r);
bool CmdDatabaseRows(Game_CommandRunner& r);
// Installs the handlers of codes 250, 251 and 252.
void InstallDatabaseCommands();

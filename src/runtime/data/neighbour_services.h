#pragma once
// What the data readers need of the shell and the variable store. The shell's parts are
// its own headers; variable reads go to the event host's store (the global one).
#include <cstdint>
#include <string>

#include "runtime/catalogue/language_slots.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

class Game_Database;

// A variable code's value as the store reads it; `variableDb` stands in for the global
// variable database, or null. Tests of the readers alone install a reader of their own,
// which takes the place of the store while installed.
int32_t ReadIntVariable(int32_t code, Game_Database* variableDb);
using IntVariableReader = int32_t (*)(int32_t code);
void SetIntVariableReader(IntVariableReader reader);

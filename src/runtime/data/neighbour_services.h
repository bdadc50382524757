#pragma once
// What the data readers need of the shell and the variable store. The shell's parts are
// its own headers; the variable read stands in until the variable store lands.
#include <cstdint>
#include <string>

#include "runtime/catalogue/language_slots.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

// A variable code's value. Codes below 1000000 read as themselves; the rest go to the
// installed reader (0 while none is installed).
using IntVariableReader = int32_t (*)(int32_t code);
void SetIntVariableReader(IntVariableReader reader);
int32_t ReadIntVariable(int32_t code, void* database);

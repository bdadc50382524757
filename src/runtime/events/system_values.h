#pragma once
// System values (codes 9000000-9099999) and system strings (9900000-9999999). Until the
// numbered values and their side effects are built, they are plain stored values, except
// those whose home is a field of the system state (50, the immediate-route flag).
#include <cstdint>
#include <string>

class Game_VariableStore;

int32_t ReadSystemValue(Game_VariableStore& store, int32_t number);
void ApplySystemVariable(Game_VariableStore& store, int32_t number, int32_t value);
std::string ReadSystemString(int32_t number);
void WriteSystemString(int32_t number, const std::string& text);
// Empties the stored values and strings.
void ResetSystemValues();

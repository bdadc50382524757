#pragma once
// System values (codes 9000000-9099999) and system strings (9900000-9999999). A value kept
// in the system state reads and writes its field there, the one its other readers use; the
// key assignment (52 to 57, strings 1 to 6) goes through the key configuration. Numbers no
// row lists read -1 (strings: empty) and ignore writes.
#include <cstddef>
#include <cstdint>
#include <string>

class Game_VariableStore;

int32_t ReadSystemValue(Game_VariableStore& store, int32_t number);
void ApplySystemVariable(Game_VariableStore& store, int32_t number, int32_t value);
std::string ReadSystemString(int32_t number);
// Its first `bytes` bytes, without a copy of a longer text the game holds.
std::string ReadSystemStringHead(int32_t number, size_t bytes);
void WriteSystemString(int32_t number, const std::string& text);
// Empties the stored values and strings.
void ResetSystemValues();

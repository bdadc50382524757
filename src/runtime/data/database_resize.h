#pragma once
// Row operations on the variable database (they always act on the global one).
#include <cstdint>

void InitVariableDbData(int32_t type, int32_t data);
bool InsertVariableDbData(int32_t type, int32_t at, int32_t count);
bool EraseVariableDbData(int32_t type, int32_t at, int32_t count);
bool CopyVariableDbData(int32_t type, int32_t to, int32_t from);

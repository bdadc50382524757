#include "runtime/events/system_values.h"

#include <array>
#include <map>

namespace {
constexpr int32_t kSystemValueSlots = 1000;
std::array<int32_t, kSystemValueSlots> g_systemValueTable{};
std::map<int32_t, std::string> g_systemStringTable;
}  // namespace

int32_t ReadSystemValue(Game_VariableStore&, int32_t number) {
    return number >= 0 && number < kSystemValueSlots ? g_systemValueTable[size_t(number)] : 0;
}

void ApplySystemVariable(Game_VariableStore&, int32_t number, int32_t value) {
    if (number >= 0 && number < kSystemValueSlots) g_systemValueTable[size_t(number)] = value;
}

std::string ReadSystemString(int32_t number) {
    const auto it = g_systemStringTable.find(number);
    return it == g_systemStringTable.end() ? std::string() : it->second;
}

void WriteSystemString(int32_t number, const std::string& text) {
    g_systemStringTable[number] = text;
}

void ResetSystemValues() {
    g_systemValueTable.fill(0);
    g_systemStringTable.clear();
}

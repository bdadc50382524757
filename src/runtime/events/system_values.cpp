#include "runtime/events/system_values.h"

#include <array>
#include <map>

#include "runtime/events/event_host.h"
#include "runtime/map/map_panorama.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_runtime.h"

namespace {
constexpr int32_t kSystemValueSlots = 1000;
std::array<int32_t, kSystemValueSlots> g_systemValueTable{};
std::map<int32_t, std::string> g_systemStringTable;

// The values that live in the system state: their readers read the field, and the value
// reads and writes it, so that the field is their one home (and is saved with it).
int32_t* SystemValueStateField(int32_t number) {
    Game_SystemState* state = EventHost.systemState;
    if (!state) return nullptr;
    switch (number) {
    case 50:
        return &state->immediateRoute;
    case 61: return &state->fogNumber;
    case 62: return &state->fogScrollX;
    case 63: return &state->fogScrollY;
    case 64: return &state->fogBlend;
    case 65: return &state->fogOpacity;
    case 66: return &state->panoramaNumber;
    case 67: return &state->panoramaScrollX;
    case 68: return &state->panoramaScrollY;
    case 121: return &state->mapDrawMode;
    case 122: return &state->smoothZoom;
    case 127: return &state->noTilesInSave;
    case 139: return &state->mapDrawOption;
    default:
        return nullptr;
    }
}
}  // namespace

int32_t ReadSystemValue(Game_VariableStore&, int32_t number) {
    if (const int32_t* field = SystemValueStateField(number)) return *field;
    return number >= 0 && number < kSystemValueSlots ? g_systemValueTable[size_t(number)] : 0;
}

void ApplySystemVariable(Game_VariableStore&, int32_t number, int32_t value) {
    if (int32_t* field = SystemValueStateField(number))
        *field = value;
    else if (number >= 0 && number < kSystemValueSlots)
        g_systemValueTable[size_t(number)] = value;
    // A new fog or panorama number is taken into use at once while the map view exists.
    if (number == 61 && Runtime.fogLink) static_cast<MapView_Fog*>(Runtime.fogLink)->ApplySettings();
    if (number == 66 && Runtime.panoramaLink) static_cast<MapView_Panorama*>(Runtime.panoramaLink)->ApplySettings();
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

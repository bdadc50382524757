// The screen effects of the system state: colour tone, flash, screen filters, snapshots.
#include "runtime/presentation/screen_layer.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/global_objects.h"

Game_ScreenLayer& ScreenLayer() {
    static Game_ScreenLayer layer;
    return layer;
}

int32_t EffectInterpolate(int32_t target, int32_t start, int32_t remaining, int32_t total) {
    if (total == 0) return target;
    return int32_t(int64_t(target) + int64_t(start - target) * remaining / total);
}

void StartColorTone(int, int, int, int) {}
void StartFlash(int, int, int, int) {}

void Game_SystemState::UpdateEffects() {}
void Game_SystemState::DrawColorTone(int, int, int32_t*) {}
void Game_SystemState::DrawFlash() {}

void Game_SystemState::SetScreenFilter(int kind, int, int, int, int) {
    if (kind != -1) return;
    filterActive = 0;
    for (Game_ScreenFilterSlot& f : filterSlots) {
        const int32_t mode = f.hueMode;
        f = Game_ScreenFilterSlot();
        f.hueMode = mode;
    }
}

void Game_SystemState::CreateFilterScreen() {}
void Game_SystemState::ApplyScreenFilter(int) {}
int Game_SystemState::TakeSnapshot(int) { return 0; }

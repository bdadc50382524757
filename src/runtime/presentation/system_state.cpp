#include "runtime/presentation/system_state.h"

int32_t DrawQualitySetting = 0;

Game_SystemState::Game_SystemState() {
    inputActionBytes.fill(1);
    keyEnableBytes.fill(1);
    furtherInputBytes.fill(1);
}

Game_SystemState::~Game_SystemState() = default;

void Game_SystemState::Reset() {}

bool Game_SystemState::Save() { return true; }

bool Game_SystemState::Load() { return true; }

void Game_SystemState::StoreInputSettings() {}

void Game_SystemState::RestoreInputSettings() {}

void Game_SystemState::SetScreenFilter(int, int, int, int, int) {}

void Game_SystemState::CloseMessageWindows() {}

void SetDrawQuality(int) {}

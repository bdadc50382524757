#include "runtime/presentation/system_state.h"

void Game_SystemState::CloseMessageWindows() {}

#include "runtime/presentation/screen_mask.h"

Game_ScreenMask::Game_ScreenMask() = default;
Game_ScreenMask::~Game_ScreenMask() = default;
void Game_ScreenMask::DrawMaskImage(int, int, int, int, const std::string&) {}
void Game_ScreenMask::Fill(int) {}
void Game_ScreenMask::CreateMaskScreen() {}
void Game_ScreenMask::LogOperation(int, int, int, int, const std::string&) {}

void ClearScreenMask() {}
void SetScreenMaskEnabled(int) {}
void RebuildScreenMask() {}

#include "runtime/presentation/choice_window.h"

#include "runtime/events/event_host.h"
#include "runtime/shell/game_runtime.h"

void Game_ChoiceWindow::Update() {
    Game_Runtime& run = EventHost.Run();
    if (!open) {
        if (!run.choiceText.empty()) {
            open = 1;
            run.windowOpen = 1;
            selectedRow = 0;
        }
        return;
    }
    if (run.choiceFlags[1]) {
        if (run.choiceLayout[2] & 4) selectedRow = 100;
        Close();
    }
}

void Game_ChoiceWindow::Close() {
    Game_Runtime& run = EventHost.Run();
    open = 0;
    if (run.choiceWaiter) run.ReportChoice(selectedRow + 2);
    run.choiceText.clear();
    run.SetChoiceWaiter(0, Game_RunnerHandle());
    run.windowOpen = 0;
    run.choiceFlags[1] = 0;
    run.messageCloseFlag = 0;
}

void Game_ChoiceWindow::Choose(int32_t row) {
    selectedRow = row;
    Close();
}

#include "runtime/presentation/message_window.h"

#include "runtime/events/event_host.h"
#include "runtime/shell/game_runtime.h"

void Game_MessageWindow::Update() {
    Game_Runtime& run = EventHost.Run();
    if (open) {
        // A message joined to a choice closes once the choice has closed.
        if (run.windowState == 1 ? run.choiceText.empty() : run.messageCloseFlag != 0) Close();
        return;
    }
    if (!run.messageText.empty()) {
        open = 1;
        run.windowOpen = 1;
    }
}

void Game_MessageWindow::Close() {
    Game_Runtime& run = EventHost.Run();
    waitingMark = 0;
    open = 0;
    if (run.messageWaiter) run.ReleaseMessageWaiter();
    run.messageCloseFlag = 0;
    run.messageText.clear();
    run.SetMessageWaiter(0, Game_RunnerHandle());
    run.windowOpen = 0;
    run.windowState = 0;
}

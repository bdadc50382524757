/*
 * Shows the runtime's message text in a window with an animated key-wait cursor. Update runs once
 * per frame: it opens the window when the runtime holds text, waits out an opening delay before
 * placing it, advances the renderer, and closes on decide input, on auto-close or on the runtime's
 * flags. Draw paints the cursor while a wait is shown, and then the text. The window reads and
 * clears the flags of EventHost.Run(), and `live` points at the first window made.
 */
#include "runtime/presentation/message_window.h"

#include <algorithm>
#include <new>

#include "mxlib/core/container_growth.h"
#include "mxlib/graphics/draw_composite.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_platform.h"
#include "runtime/data/database.h"
#include "runtime/events/event_host.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"

namespace {

// Each frame of the key-wait cursor shows for this many updates.
constexpr int32_t kMsgCursorFrameUpdates = 5;

// The event host's own system state when it has one, otherwise the global one.
Game_SystemState& MsgSystem() {
    return EventHost.systemState ? *EventHost.systemState : SystemState;
}

bool MsgDecideInput(const Game_SystemState& sys) {
    return InputState.decidePressed || InputState.cancelPressed || (sys.mouseUse == 1 && InputState.mouseLeftPressed);
}

}  // namespace

// Set only by a constructor that finds it empty, so a second window never replaces a live first
// one.
Game_MessageWindow* Game_MessageWindow::live = nullptr;

Game_MessageWindow::Game_MessageWindow() {
    if (!live) live = this;
    LoadCursorGraphic();
}

Game_MessageWindow::~Game_MessageWindow() {
    if (live == this) live = nullptr;
    if (cursorGraphic != -1) MxLib::GraphDelete(cursorGraphic);
}

// Resets the window's state and replaces the cursor handle, which the window owns and its
// destructor deletes.
void Game_MessageWindow::LoadCursorGraphic() {
    if (cursorGraphic != -1) MxLib::GraphDelete(cursorGraphic);
    cursorGraphic = -1;
    open = waitingMark = 0;
    placed = originY = openDelay = reservedInt = 0;
    reserved[0] = reserved[1] = 0;
    // The key-wait cursor of the window images (system database type 10, data 0): its file
    // name and its frame count.
    Game_Database& db = EventHost.SystemDb();
    // alloc-ok: a graphic name from the data
    const std::string name = db.GetString(10, 0, 0);
    // At least 1 frame, so the modulo in Update and the division in Draw never divide by zero.
    cursorFrameCount = std::max(1, db.GetInt(10, 0, 1));
    cursorGraphic = LoadDividedGraphic(1, 1, nullptr, false, name);
    cursorReady = cursorGraphic != -1 ? 1 : 0;
    renderer.InvalidateColorTable();
    cursorWidth = cursorHeight = 0;
    if (cursorGraphic != -1) MxLib::GraphSizeGet(cursorGraphic, &cursorWidth, &cursorHeight);
    cursorCounter = 0;
}

// Empty runtime text keeps the renderer's previous text. Compatibility version 315 or later takes
// the delay from the message option rather than the system setting.
void Game_MessageWindow::Open() {
    Game_Runtime& run = EventHost.Run();
    // The window's own copy of the text: one the memory cannot hold fails the frame's step
    // (its net ends the game) before the window changes.
    if (run.messageText.size() > MxLib::ContainerGrowthLimit()) throw std::bad_alloc();
    const Game_SystemState& sys = MsgSystem();
    renderer.speed = double(sys.messageSpeed);
    if (!run.messageText.empty()) {
        renderer.text = run.messageText;  // alloc-ok: see above
        renderer.startedText.clear();
    }
    openDelay = EventHost.CompatibilityVersion() >= 315 ? run.messageOption : sys.messageTextSetting;
    renderer.Render(false, 0.0, 1.0, 1.0);
}

// The default x is ScreenWidth/2/20, so 640 gives 16; the default y is 9.5/15 of the height, so
// 480 gives 304. Set positions are game pixels times the scale.
void Game_MessageWindow::Place() {
    const Game_SystemState& sys = MsgSystem();
    const int32_t s = std::max(1, ScreenScale);
    const int32_t x = sys.messageWindowX == -1 ? ScreenWidth / 2 / 20 : sys.messageWindowX * s;
    const int32_t y = sys.messageWindowY == -1 ? int32_t(double(ScreenHeight) * 9.5 / 15.0) : sys.messageWindowY * s;
    renderer.baseX = float(x);
    renderer.baseY = float(y);
    originY = y;
    placed = 1;
}

void Game_MessageWindow::Update() {
    Game_Runtime& run = EventHost.Run();
    const Game_SystemState& sys = MsgSystem();
    run.messageWindowFlag = 0;
    run.messageSystemValue = open;
    // Wraps at 5 x frames, so 4 frames count 0 to 19 and Draw shows frame counter/5, from 0 to 3.
    // The 64-bit product cannot overflow.
    cursorCounter =
        int32_t((int64_t{cursorCounter} + 1) % (int64_t{kMsgCursorFrameUpdates} * std::max(1, cursorFrameCount)));
    // While the delay runs, the renderer does not advance; the update that brings it to 0
    // re-places the window.
    if (openDelay > 0) {
        if (--openDelay == 0) Place();
        return;
    }
    renderer.Advance();
    if (open) {
        // In a joined window the close flag and the decide input are ignored; windowFlag alone
        // closes it once the text is finished.
        const bool joined = run.windowState != 0;
        if (!joined && run.messageCloseFlag) {
            Close();
            return;
        }
        if (renderer.paused) {
            waitingMark = 1;
            if (MsgDecideInput(sys)) renderer.paused = 0;
            return;
        }
        // messageWindowFlag holds for this update only, since each update first resets it to 0.
        if (renderer.IsFinished()) {
            run.messageWindowFlag = 1;
            waitingMark = 1;
            if (!joined) {
                if (MsgDecideInput(sys) || renderer.autoClose) Close();
            } else {
                waitingMark = 0;
                if (run.windowFlag) Close();
            }
        }
        return;
    }
    // Once the text is gone, a placed window clears windowOpen a single time.
    if (!run.messageText.empty()) {
        open = 1;
        run.windowOpen = 1;
        Open();
        Place();
        placed = 1;
    } else if (placed) {
        placed = 0;
        run.windowOpen = 0;
    }
}

// The waiter is released before SetMessageWaiter resets it. Clearing messageText keeps the next
// Update from reopening the window.
void Game_MessageWindow::Close() {
    Game_Runtime& run = EventHost.Run();
    waitingMark = 0;
    renderer.text.clear();
    open = 0;
    if (run.messageWaiter) run.ReleaseMessageWaiter();
    run.messageCloseFlag = 0;
    run.messageText.clear();
    run.SetMessageWaiter(0, Game_RunnerHandle());
    run.windowOpen = 0;
    run.windowState = 0;
    run.windowFlag = 0;
}

void Game_MessageWindow::Draw() {
    const Game_SystemState& sys = MsgSystem();
    if (cursorReady && waitingMark && cursorGraphic != -1) {
        // Game.ini's flag, not the renderer in use: software drawing chosen for want of
        // hardware keeps the opaque cursor.
        if (IniSettings.softModeFlag != 0)
            MxLib::BlendModeSet(1, 254);
        else
            MxLib::BlendModeSet(0, 255);
        // The frames are stacked vertically: a 64-pixel-high sheet with 4 frames gives 16-pixel
        // frames, and frame 2 starts at y 32.
        const int32_t frames = std::max(1, cursorFrameCount);
        const int32_t fh = cursorHeight / frames;
        const int32_t frame = cursorCounter / kMsgCursorFrameUpdates;
        const int32_t cx = sys.keyWaitCursorX - cursorWidth / 2;
        const int32_t s = std::max(1, ScreenScale);
        const int32_t right = (cursorWidth - cursorWidth / 2 + sys.keyWaitCursorX) * s;
        // The default y is 14.2/15 of the height, so 480 gives 454. At a scale of 2 or more, a
        // derived frame is stretched and then deleted.
        if (sys.messageWindowY == -1) {
            const int32_t y = int32_t(double(ScreenHeight) * 14.2 / 15.0);
            if (s < 2) {
                MxLib::GraphRectDraw(cx, y, 0, frame * fh, cursorWidth, fh, cursorGraphic, 1, 0, 0);
            } else {
                const MxLib::HANDLE_ID d = MxLib::GraphDerive(0, frame * fh, cursorWidth, fh, cursorGraphic);
                MxLib::GraphExtendDraw(cx * s, y, right, (fh + int32_t(double(TileSize) * 14.2)) * s, d, 1);
                MxLib::GraphDelete(d);
            }
        } else {
            // The limit is in game pixels like sys 2 and 6, so it holds at every screen scale.
            const int32_t y = std::max(0, std::min(int32_t(double(ScreenHeight / s) * 14.5 / 15.0),
                                                   sys.messageWindowY + sys.keyWaitCursorOffset));
            if (s < 2) {
                MxLib::GraphRectDraw(cx, y, 0, frame * fh, cursorWidth, fh, cursorGraphic, 1, 0, 0);
            } else {
                const MxLib::HANDLE_ID d = MxLib::GraphDerive(0, frame * fh, cursorWidth, fh, cursorGraphic);
                MxLib::GraphExtendDraw(cx * s, y * s, right, cursorHeight * s / frames + y * s, d, 1);
                MxLib::GraphDelete(d);
            }
        }
    }
    // The blend mode is reset because the cursor may have left mode 1 set. No text is drawn until
    // the opening delay is over.
    if (openDelay <= 0) {
        MxLib::BlendModeSet(0, 255);
        renderer.Render(true, 0.0, 1.0, 1.0);
    }
}

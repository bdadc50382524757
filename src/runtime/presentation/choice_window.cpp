/*
 * Shows a list of choices, moves a cursor over its rows and hands the chosen row to the runner
 * waiting on it. Each frame Update opens the window once the runtime holds choice text: Open lays
 * out the text and start row, and Place positions it. After the text finishes rendering, Update
 * reads keys and the mouse and publishes the row in run.chosenIndex. Close reports selectedRow + 2
 * and clears the runtime's choice state. Draw paints nine-piece frame and cursor images cut by
 * LoadGraphics. Their geometry differs from compatibility version 230 on and, below it, by tile
 * size.
 */
#include "runtime/presentation/choice_window.h"

#include <algorithm>
#include <new>
#include <cstdint>
#include <cstdlib>

#include "mxlib/core/container_growth.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/database.h"
#include "runtime/events/event_host.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/sound_manager.h"

// alloc-ok-file: graphic names from the data and a single piece when the loader made none; no step here has a failure
// of its own

namespace {

// Each cursor animation frame lasts 5 updates. Update's counter runs 0 to 5 × frames - 1, and Draw
// divides it by 5.
constexpr int32_t kChoiceCursorFrameUpdates = 5;
constexpr int32_t kChoiceNewVersion = 230;  // frame and cursor geometry of newer games
// Rows reported by the left and right keys and by a forced close.
constexpr int32_t kChoiceLeftRow = 98;
constexpr int32_t kChoiceRightRow = 99;
constexpr int32_t kChoiceForcedRow = 100;

// Uses the event host's own system state when it has one, otherwise the global one.
Game_SystemState& ChoiceSystem() {
    return EventHost.systemState ? *EventHost.systemState : SystemState;
}

// Gives class 3, 2 and 1 for tiles of 48, 40 and 32 pixels, and 0 for any other size. It indexes
// the older geometry tables.
int32_t ChoiceTileClass() {
    switch (TileSize) {
        case 48: return 3;
        case 40: return 2;
        case 32: return 1;
        default: return 0;
    }
}

// A row out of range reads as height 0, the same as a row with no visible line, so callers skip
// both.
int32_t ChoiceLineHeight(const Game_TextRenderer& r, int32_t row) {
    return row >= 0 && size_t(row) < r.lineHeights.size() ? r.lineHeights[size_t(row)] : 0;
}

// Nine pieces (first..first + 8 of `pieces`, corner size pw x ph) over (x1, y1)-(x2, y2) in
// game pixels.
void ChoiceNinePiece(const std::vector<int32_t>& pieces, size_t first, int32_t pw, int32_t ph, int32_t x1, int32_t y1,
                     int32_t x2, int32_t y2) {
    if (pieces.size() < first + 9) return;
    const int32_t s = std::max(1, ScreenScale);
    // Corners keep their pw × ph size while edges and centre stretch between them. Game pixels are
    // scaled by ScreenScale, at least 1.
    const int32_t xs[4] = {x1, x1 + pw, x2 - pw, x2};
    const int32_t ys[4] = {y1, y1 + ph, y2 - ph, y2};
    // Row-major pieces; drawn in the order corners and edges first as the window does.
    static constexpr int kOrder[9] = {0, 2, 1, 3, 5, 4, 6, 8, 7};
    for (int k : kOrder) {
        // For example, k = 5 is column 2, row 1: the right edge from xs[2] to xs[3] and from ys[1]
        // to ys[2].
        const int cx = k % 3, cy = k / 3;
        MxLib::GraphExtendDraw(xs[cx] * s, ys[cy] * s, xs[cx + 1] * s, ys[cy + 1] * s, pieces[first + size_t(k)], 1);
    }
}

}  // namespace

// Points at the first window built while none is live. The destructor clears it only for that same
// window.
Game_ChoiceWindow* Game_ChoiceWindow::live = nullptr;

Game_ChoiceWindow::Game_ChoiceWindow() {
    if (!live) live = this;
    renderer.choiceMode = 1;
    LoadGraphics();
}

Game_ChoiceWindow::~Game_ChoiceWindow() {
    if (live == this) live = nullptr;
    ReleaseGraphics();
}

// Handles equal to cursorGraphic are skipped in the lists because LoadGraphics can store that
// graphic as the only cursor piece, and it is already deleted above.
void Game_ChoiceWindow::ReleaseGraphics() {
    if (cursorReady) {
        if (cursorGraphic != -1) MxLib::GraphDelete(cursorGraphic);
        cursorReady = 0;
    }
    for (auto* list : {&windowPieces, &cursorPieces}) {
        for (int32_t h : *list)
            if (h != -1 && h != cursorGraphic) MxLib::GraphDelete(h);
        list->clear();
    }
    cursorGraphic = -1;
}

void Game_ChoiceWindow::LoadGraphics() {
    ReleaseGraphics();
    // The frame (data 1) and the cursor (data 2) of the window images, system database type 10.
    Game_Database& db = EventHost.SystemDb();
    const std::string frameName = db.GetString(10, 1, 0);
    const std::string cursorName = db.GetString(10, 2, 0);
    // The cursor frame count (data 2, field 1) is at least 1, so later divisions and modulos have
    // a nonzero divisor.
    cursorFrameCount = cursorFrameCountCopy = std::max(1, db.GetInt(10, 2, 1));
    const int32_t frame = LoadDividedGraphic(3, 3, &windowPieces, false, frameName);
    pieceWidth = pieceHeight = 0;
    windowReady = frame != -1 ? 1 : 0;
    if (frame != -1) {
        // With no pieces from the loader, the whole graphic is the only entry, and ChoiceNinePiece
        // then draws nothing from it.
        if (windowPieces.empty()) windowPieces.push_back(frame);
        int w = 0, h = 0;
        MxLib::GraphSizeGet(windowPieces[0], &w, &h);
        // Piece size is a third of entry 0's size, while Draw reads the nine frame pieces from
        // entry 1 on.
        pieceWidth = w / 3;
        pieceHeight = h / 3;
    }
    // A damaged database can give any count; three rows a frame must not overflow.
    const int64_t cursorRows = int64_t{3} * cursorFrameCount;
    cursorGraphic =
        LoadDividedGraphic(3, int32_t(std::min<int64_t>(cursorRows, INT32_MAX)), &cursorPieces, false, cursorName);
    cursorPieceWidth = cursorPieceHeight = 0;
    cursorReady = cursorGraphic != -1 ? 1 : 0;
    if (cursorGraphic != -1) {
        if (cursorPieces.empty()) cursorPieces.push_back(cursorGraphic);
        int w = 0, h = 0;
        MxLib::GraphSizeGet(cursorPieces[0], &w, &h);
        cursorPieceWidth = w / 3;
        // Integer division gives 0 when there are more rows than the image has pixels, and that
        // raises the error box.
        cursorPieceHeight = int32_t(h / cursorRows);
        if (cursorPieceHeight == 0)
            ErrorBox(
                true, GetMessageText(u"システムデータベース タイプ10「ウィンドウ画像」、データ2の"),
                GetMessageText(u"選択肢カーソル指定の「縦分割数」が[画像サイズ/3]を超えています！"),
                GetMessageText(u"「縦分割数」を減らしてください。一部環境でゲームが強制終了する可能性があります。"));
    }
}

void Game_ChoiceWindow::Open() {
    Game_Runtime& run = EventHost.Run();
    // The window's own copy of the text: one the memory cannot hold fails the frame's step
    // (its net ends the game) before the window or the start row changes.
    if (run.choiceText.size() > MxLib::ContainerGrowthLimit()) throw std::bad_alloc();
    Game_SystemState& sys = ChoiceSystem();
    const int32_t n = run.choiceLayout[0];
    // The start row is taken once and reset to 0 in the shared state, then clamped to 0..n - 1. An
    // n of 0 or less gives row 0.
    selectedRow = sys.choiceStartRow;
    sys.choiceStartRow = 0;
    selectedRow = std::max(0, std::min(selectedRow, n - 1));
    // Only when windowState is set does the message text setting replace the delay of 4 that
    // Update sets before calling here.
    if (run.windowState) openDelay = sys.messageTextSetting;
    if (!run.choiceText.empty()) {
        renderer.text = run.choiceText;  // alloc-ok: see above
        renderer.startedText.clear();
    }
    const uint8_t keptInstant = renderer.instant;
    // Instant rendering measures every line in this one call. The saved setting is restored on
    // both paths.
    renderer.instant = 1;
    renderer.Render(false, 0.0, 1.0, 1.0);
    // With no measured lines, the window closes at once using the cancel value choiceLayout[1] as
    // its row.
    if (renderer.lineHeights.empty()) {
        renderer.instant = keptInstant;
        selectedRow = run.choiceLayout[1];
        Close();
        run.chosenIndex = selectedRow;
        return;
    }
    renderer.instant = keptInstant;
    // Moves forward past rows of height 0, at most n times. With n = 3 and row 1 hidden, a start
    // of 1 gives 2. If every row is hidden, the row comes back to the start.
    for (int32_t tries = 0; tries < n; ++tries) {
        if (ChoiceLineHeight(renderer, selectedRow) != 0) break;
        selectedRow = (selectedRow + 1) % n;
    }
    const int32_t width = renderer.lineWidths.empty() ? -1 : renderer.widestLine;
    const int32_t lastHeight = renderer.lineHeights.back();
    const int32_t lastTop = renderer.lineTops.empty() ? 0 : renderer.lineTops.back();
    // Newer versions size the window to the text alone. Older ones add 26 pixels, so a 200-pixel
    // widest line gives 226.
    if (EventHost.CompatibilityVersion() >= kChoiceNewVersion) {
        windowWidth = width;
        windowHeight = lastHeight + lastTop;
    } else {
        windowWidth = width + 26;
        windowHeight = lastHeight + 26 + lastTop;
    }
}

void Game_ChoiceWindow::Place() {
    const Game_SystemState& sys = ChoiceSystem();
    // Setting 0 starts fully transparent with fade mode 0, in which Update never raises alpha.
    // Setting 1 fades in, and any other value keeps the current mode.
    if (sys.choiceSetting == 0) {
        fadeMode = 0;
        alpha = 0;
    } else if (sys.choiceSetting == 1) {
        fadeMode = 1;
    }
    const int32_t s = std::max(1, ScreenScale);
    const int32_t t = TileSize;
    // Unset coordinates (-1) centre the window on x = 10 tiles and y = 170 / scale. With 32-pixel
    // tiles and width 226, left is 320 - 113 = 207.
    windowLeft = (sys.choiceWindowX == -1 ? t * 10 : sys.choiceWindowX) - windowWidth / 2;
    windowTop = sys.choiceWindowY == -1 ? 170 / s - windowHeight / 2 : sys.choiceWindowY;
    if (EventHost.CompatibilityVersion() >= kChoiceNewVersion) {
        renderer.baseX = float(windowLeft * s);
        renderer.baseY = float((sys.choiceSpacingY + windowTop) * s);
    } else {
        // Older versions inset the text by 4/10 of a tile plus 2, which is 14 pixels for 32-pixel
        // tiles.
        const int32_t inset = t * 4 / 10 + 2;
        renderer.baseX = float((inset + windowLeft) * s);
        renderer.baseY = float((inset + windowTop) * s);
    }
    placed = 1;
}

// Returns false when the row has no measured line. Newer versions pad the row by
// min(choiceSpacingX, 4) / scale across and by 3 / scale up and down.
bool Game_ChoiceWindow::CursorRect(int32_t row, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2) const {
    if (row < 0 || size_t(row) >= renderer.lineHeights.size() || size_t(row) >= renderer.lineTops.size()) return false;
    const Game_SystemState& sys = ChoiceSystem();
    const int32_t tr = renderer.lineTops[size_t(row)];
    const int32_t hr = renderer.lineHeights[size_t(row)];
    const int32_t s = std::max(1, ScreenScale);
    if (EventHost.CompatibilityVersion() >= kChoiceNewVersion) {
        const int32_t m = std::min(sys.choiceSpacingX, 4) / s;
        const int32_t e = 3 / s;
        x1 = windowLeft - m;
        y1 = windowTop - e + tr + sys.choiceSpacingY;
        x2 = windowLeft + windowWidth + m;
        y2 = windowTop + e + tr + hr + sys.choiceSpacingY;
        return true;
    }
    const int32_t k = ChoiceTileClass();
    const int32_t a = TileSize * 4 / 10, b = TileSize * 2 / 10;
    // With 32-pixel tiles (class 1), a = 12 and b = 6, so x1 = left + 10 and x2 = left + width -
    // 9.
    x1 = windowLeft + a + b + (k == 0 ? -4 : -9) + (k < 3 ? 1 : -4);
    x2 = windowLeft + windowWidth - a + (k == 0 ? -9 : 3) + (k >= 2 ? 10 : 0) + (k == 3 ? 8 : 0);
    y1 = windowTop + a + tr + (k == 0 ? 1 : 0);
    y2 = windowTop + a + 3 + tr + hr;
    return true;
}

void Game_ChoiceWindow::Update() {
    Game_Runtime& run = EventHost.Run();
    const Game_SystemState& sys = ChoiceSystem();
    // The phase steps by 3 through 0..139, and the cursor alpha follows a triangle from 255 down
    // to 185 and back.
    blinkPhase = (blinkPhase + 3) % 140;
    blinkAlpha = std::abs(blinkPhase - 70) + 185;
    --fadeCounter;
    cursorCounter =
        int32_t((int64_t{cursorCounter} + 1) % (int64_t{kChoiceCursorFrameUpdates} * std::max(1, cursorFrameCount)));
    // While the two window flags disagree, nothing else happens this frame and -1 is reported.
    if ((run.windowState != 0) != (run.messageWindowFlag != 0)) {
        run.chosenIndex = -1;
        return;
    }
    if (openDelay > 0) {
        openDelay -= alpha == 255 ? 3 : 1;
        return;
    }
    renderer.Advance();
    if (placed && fadeMode == 1)
        alpha = std::min(alpha + 64, 255);
    else if (fadeCounter <= 0)
        alpha = std::max(alpha - 60, 0);
    // Open can close at once when no line was measured, which is why open is checked before Place.
    if (!open) {
        if (!run.choiceText.empty()) {
            open = 1;
            run.windowOpen = 1;
            placed = 1;
            openDelay = 4;
            Open();
            if (open) Place();
            return;
        }
        if (placed) {
            placed = 0;
            run.windowOpen = 0;
        }
        run.chosenIndex = -1;
        return;
    }
    if (!renderer.IsFinished()) return;
    const int32_t flags = run.choiceLayout[2];
    // A forced close reports row 100 when bit 4 of the layout flags is set, otherwise the current
    // row.
    if (run.choiceFlags[1]) {
        if (flags & 4) selectedRow = kChoiceForcedRow;
        Close();
        return;
    }
    const int32_t n = std::max(1, run.choiceLayout[0]);
    const int32_t cancelValue = run.choiceLayout[1];
    auto stepRow = [&](int32_t delta) {
        // Adding n before the second modulo keeps the row non-negative: row 0 with delta -1 and n
        // = 3 gives 2.
        selectedRow = ((selectedRow + delta) % n + n) % n;
        for (int32_t tries = 0; tries < n && ChoiceLineHeight(renderer, selectedRow) == 0; ++tries)
            selectedRow = ((selectedRow + delta) % n + n) % n;
        PlaySystemSoundEffect(sys.choiceCursorSound);
    };
    if (InputState.dir4Repeat == 8) stepRow(-1);
    if (InputState.dir4Repeat == 2) stepRow(1);
    auto closeWith = [&](int32_t row, int32_t sound) {
        // INT32_MIN keeps the current row. Only the first close in a frame runs Close; later ones
        // still set the row and play their sound.
        if (row != INT32_MIN) selectedRow = row;
        if (open) Close();
        PlaySystemSoundEffect(sound);
    };
    if (InputState.decidePressed) closeWith(INT32_MIN, sys.choiceDecideSound);
    if (cancelValue != -1 && InputState.cancelPressed) closeWith(cancelValue, sys.choiceCancelSound);
    // Left and right close only when bits 1 and 2 of the layout flags allow them.
    if ((flags & 1) && InputState.leftPressed) closeWith(kChoiceLeftRow, sys.choiceCancelSound);
    if ((flags & 2) && InputState.rightPressed) closeWith(kChoiceRightRow, sys.choiceCancelSound);
    // The first visible row whose cursor box strictly contains the pointer is selected before the
    // clicks are read.
    if (sys.mouseUse == 1) {
        const int32_t lines = std::min<int32_t>(run.choiceLayout[0], int32_t(renderer.lineHeights.size()));
        for (int32_t row = 0; row < lines; ++row) {
            int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            if (ChoiceLineHeight(renderer, row) == 0 || !CursorRect(row, x1, y1, x2, y2)) continue;
            if (InputState.mouseX > x1 && InputState.mouseX < x2 && InputState.mouseY > y1 && InputState.mouseY < y2) {
                selectedRow = row;
                break;
            }
        }
        if (InputState.mouseLeftPressed) closeWith(INT32_MIN, sys.choiceDecideSound);
        if (cancelValue != -1 && InputState.mouseRightPressed) closeWith(cancelValue, sys.choiceCancelSound);
    }
    run.chosenIndex = selectedRow;
}

// Reports selectedRow + 2 to a waiting runner, so row 0 gives 2 and a forced close gives 102. It
// then detaches the waiter and clears the runtime's choice text and flags and the window's fade.
void Game_ChoiceWindow::Close() {
    Game_Runtime& run = EventHost.Run();
    open = 0;
    reservedBytes[0] = 0;
    renderer.text.clear();
    placed = 0;
    if (run.choiceWaiter) run.ReportChoice(selectedRow + 2);
    run.choiceText.clear();
    run.SetChoiceWaiter(0, Game_RunnerHandle());
    run.windowOpen = 0;
    run.choiceFlags[1] = 0;
    run.messageCloseFlag = 0;
    fadeCounter = 0;
    alpha = 0;
    run.windowFlag = uint8_t(run.windowState != 0 ? 1 : 0);
}

void Game_ChoiceWindow::Choose(int32_t row) {
    selectedRow = row;
    Close();
}

// Nothing is drawn before Place. Newer versions widen the frame by the choice spacing. Older ones
// use per-class offsets, adding 6 pixels at the bottom for class 2 under versions 228 and 229.
void Game_ChoiceWindow::Draw() {
    if (!placed) return;
    const Game_SystemState& sys = ChoiceSystem();
    const int32_t k = ChoiceTileClass();
    const int32_t version = EventHost.CompatibilityVersion();
    const int32_t X = windowLeft, Y = windowTop, Wd = windowWidth, Hd = windowHeight;
    if (alpha != 0 && windowReady) {
        MxLib::BlendModeSet(alpha == 255 ? 0 : 1, alpha);
        int32_t x1, y1, x2, y2;
        if (version >= kChoiceNewVersion) {
            x1 = X - sys.choiceSpacingX;
            x2 = X + Wd + sys.choiceSpacingX;
            y1 = Y;
            y2 = Y + 2 * sys.choiceSpacingY + Hd;
        } else {
            static constexpr int32_t kRight[4] = {-8, 3, 13, 16};
            static constexpr int32_t kBottom[4] = {-10, 2, 2, 12};
            x1 = k == 0 ? X - 1 : X;
            x2 = X + Wd + kRight[k];
            y1 = Y;
            y2 = Y + Hd + kBottom[k] + (k == 2 && (version == 228 || version == 229) ? 6 : 0);
        }
        ChoiceNinePiece(windowPieces, 1, pieceWidth, pieceHeight, x1, y1, x2, y2);
    }
    // The cursor appears once a fade-in reaches full alpha, or at once without fading.
    if (selectedRow >= 0 && cursorReady && (fadeMode == 0 || alpha == 255)) {
        MxLib::BlendModeSet(sys.choiceCursorBlend + 1, blinkAlpha);
        // For example, counter 12 gives frame 2, which starts at piece 19.
        const int32_t f = std::min(cursorFrameCount, cursorCounter / kChoiceCursorFrameUpdates);
        int32_t x1, y1, x2, y2;
        if (CursorRect(selectedRow, x1, y1, x2, y2))
            ChoiceNinePiece(cursorPieces, size_t(9 * f + 1), cursorPieceWidth, cursorPieceHeight, x1, y1, x2, y2);
    }
    // Restores normal blending before the text and anything drawn after the window.
    MxLib::BlendModeSet(0, 255);
    if (openDelay <= 0) renderer.Render(true, 0.0, 1.0, 1.0);
}

#include "runtime/map/game_event.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "runtime/map/game_player.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_state.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_input_colors.h"

bool MapRestoringUpdate = false;

namespace {

// While an event's own data is read outside any runner (its page conditions, its page's
// route), an error names that event, with no common event and no line, and whatever was
// being executed is the location again afterwards.
class EventErrorLocationScope {
public:
    explicit EventErrorLocationScope(int32_t eventId)
        : saved_{CurrentMapEventId, CurrentCommonEventId, CurrentLineIndex} {
        if (Game_Runtime* run = EventHost.run) {
            savedRunner_ = run->runnerBeingExecuted;
            run->runnerBeingExecuted.Reset();
        }
        CurrentMapEventId = eventId;
        CurrentCommonEventId = CurrentLineIndex = -1;
    }
    ~EventErrorLocationScope() {
        CurrentMapEventId = saved_[0];
        CurrentCommonEventId = saved_[1];
        CurrentLineIndex = saved_[2];
        if (Game_Runtime* run = EventHost.run) run->runnerBeingExecuted = savedRunner_;
    }
    EventErrorLocationScope(const EventErrorLocationScope&) = delete;
    EventErrorLocationScope& operator=(const EventErrorLocationScope&) = delete;

private:
    int32_t saved_[3];
    Game_RunnerHandle savedRunner_;
};

}  // namespace

Game_Event::Game_Event(int32_t number, Game_MapEventData eventDefinition)
    : mapNumber(number), definition(std::move(eventDefinition)) {
    id = definition.id;
    erased = false;
    startRequested = false;
    passThrough = true;
    PlaceOnMap(definition.x, definition.y, false);
    // Bits 6 and 7 of the first page's flags start the event half a tile higher or further
    // left of its defined tile, whatever the placement made of that. Positions are any int32
    // the data hold: they wrap as grid positions do, and the precise one is held in range.
    const uint8_t flags = definition.pages.empty() ? 0 : definition.pages[0].route.flags;
    const auto halfTileStart = [](int32_t tile, int32_t& grid, int32_t& precise) {
        grid = int32_t(uint32_t(2 * int64_t(tile) - 1));
        precise = int32_t(std::clamp<int64_t>(int64_t(grid) * TileSize * 2, INT32_MIN, INT32_MAX));
    };
    if (flags & 0x40) halfTileStart(definition.y, gridY, preciseY);
    if (flags & 0x80) halfTileStart(definition.x, gridX, preciseX);
    RefreshPage(false);
}

// ---- pages ------------------------------------------------------------------------------

void Game_Event::ReplaceParallelRunner(bool create) {
    if (parallelBusy_) {
        parallelPending_ = create ? 2 : 1;
        return;
    }
    parallelRunner.clear();
    if (!create) return;
    // alloc-ok: one runner per event
    Game_CommandRunner& runner = parallelRunner.emplace_back();
    runner.Setup(false);
    runner.isParallel = 1;
}

void Game_Event::ClearAppearance() {
    tileGraphic = -1;
    SetGraphicName("");
    SetOverlayGraphic("", 0);
    passThrough = true;
    moveType = 0;
}

void Game_Event::ApplyPage(int32_t s) {
    const Game_EventPage& p = definition.pages[size_t(s)];
    const uint8_t flags = p.route.flags;
    tileGraphic = p.graphicNumber;
    if (!MapRestoringUpdate) {
        SetGraphicName(p.graphicFile);
        walkAnimation = (flags & 0x02) != 0;
        stepAnimation = (flags & 0x01) != 0;
        opacity = p.opacity;
        blendMode = p.drawMode;
        moveType = p.route.option0;
        moveSpeed = p.route.speed;
        moveFrequency = p.route.option3;
        animationSpeed = p.route.option1;
    }
    if (MapContext::DataVersion() >= 317) {
        // Newer data turn the event back to the page's direction whenever it looks
        // elsewhere.
        if (direction != p.direction) {
            direction = p.direction;
            rememberedDirection = 0;
        }
        pageDirection = p.direction;
        if (pattern != p.pattern) pattern = p.pattern;
        basePattern = p.pattern;
    } else {
        if (pageDirection != p.direction) {
            direction = pageDirection = p.direction;
            rememberedDirection = 0;
        }
        if (basePattern != p.pattern) pattern = basePattern = p.pattern;
    }
    if (forcedRouteRunning) {
        // The forced route goes on; the page's route takes over when it ends.
        savedRoute = p.route;
        savedRouteIndex = 0;
    } else {
        ownRoute = p.route;
        routeIndex = 0;
        forcedRouteRunning = false;
        const EventErrorLocationScope location(id);
        ValidateRoute();
    }
    eraseCounter = eraseDuration = -1;
    tall = (flags & 0x20) != 0;
    directionFixed = (flags & 0x04) != 0;
    passThrough = (flags & 0x08) != 0;
    drawnAbove = (flags & 0x10) != 0;
    // A page without option bytes has no shadow number: the sprite then loads no shadow.
    pageOptions = p.options;
    stepWidth = MapContext::BasicByte(8) == 1 ? 2 : 1;
}

void Game_Event::RefreshPage(bool keepCurrent) {
    ++refreshCount;
    const int32_t pages = int32_t(std::min<size_t>(definition.pages.size(), INT32_MAX));
    int32_t s = -1;
    if (!erased) {
        // A failing condition names this event with no line, whoever asked for the refresh.
        const EventErrorLocationScope location(id);
        for (int32_t i = pages - 1; i >= 0; --i) {
            if (definition.pages[size_t(i)].conditions.AreMet(id)) {
                s = i;
                break;
            }
        }
    }
    // The page holds while the fade runs; once erased, no page holds.
    if (eraseCounter >= 0 && !erased && MapContext::DataVersion() >= 323) s = currentPage;
    if (s == currentPage && s == appliedPage) return;
    bool switched = false;
    // The new page's copies are made before the event changes: memory that cannot be had
    // leaves it whole on the page it had (a line's net or the frame's takes the failure).
    std::vector<Game_EventCommand> lines;
    if (!keepCurrent && s != currentPage) {
        if (s < 0) {
            // A request raised before the page went stays: the main runner takes it as an
            // empty run, which ends in the same frame.
            appliedPage = -1;
            currentPage = -1;
            ClearAppearance();
            overlayNames.clear();
            triggerKind = 0;
            commands.clear();
            ReplaceParallelRunner(false);
            return;
        }
        Game_EventPage page = definition.pages[size_t(s)];
        lines = page.commands;  // alloc-ok: a page the loaded map holds, copied before anything changes
        activePage = std::move(page);
        currentPage = s;
        ClearStartRequest();
        switched = true;
    }
    if (s != appliedPage) {
        appliedPage = s;
        if (s < 0 || s >= pages)
            ClearAppearance();
        else
            ApplyPage(s);
    }
    if (!switched) return;
    triggerKind = activePage.conditions.startKind;
    commands = std::move(lines);  // alloc-ok: a move
    ReplaceParallelRunner(triggerKind == 2);
    CheckSelfTriggers();
}

// ---- triggers ---------------------------------------------------------------------------

void Game_Event::RequestStart() {
    if (!commands.empty() && eraseDuration == -1) startRequested = true;
}

void Game_Event::BeginTemporaryErase(int32_t frames) {
    eraseStartOpacity = opacity;
    eraseCounter = eraseDuration = frames;
    opacity = frames == 0 ? 0 : int16_t(int64_t(opacity) * frames / std::max(frames, 1));
}

int32_t Game_Event::ExtraSize(bool vertical) const {
    if (currentPage < 0 || size_t(currentPage) >= definition.pages.size()) return 0;
    const std::vector<uint8_t>& options = definition.pages[size_t(currentPage)].options;
    if (options.size() < 3) return 0;
    return options[vertical ? 2 : 1];
}

bool Game_Event::IsWalkOn() const {
    if (HasGraphic() && !passThrough) return false;
    const Game_MapState* map = MapContext::Map();
    return map && map->CanPassTile(gridX, gridY, 0, MapContext::BasicByte(8) + 1, false);
}

void Game_Event::CheckSelfTriggers() {
    if (triggerKind == 4 && MapContext::MainRunnerIdle()) {
        const Game_Player* player = MapContext::Player();
        if (!player) return;
        const int64_t t = player->tall ? 1 : 0;
        const int64_t h = ExtraSize(true);
        const int64_t w = ExtraSize(false);
        const int64_t px = player->gridX;
        const int64_t py = player->gridY;
        if (py >= gridY - t - h && py - (tall ? 0 : t) <= gridY + h && px >= gridX - w - 1 && px <= gridX + w + 1 &&
            !IsJumping() && IsWalkOn())
            RequestStart();
    } else if (triggerKind == 1) {
        RequestStart();
    }
}

void Game_Event::CheckBumpTouch(int32_t x, int32_t y) {
    Game_MapState* map = MapContext::Map();
    const Game_Player* player = MapContext::Player();
    if (!map || !player || !MapContext::MainRunnerIdle() || !map->FindEvent(id)) return;
    const int64_t t = player->tall ? 1 : 0;
    const int64_t h = ExtraSize(true);
    const int64_t w = ExtraSize(false);
    const int64_t px = player->gridX;
    const int64_t py = player->gridY;
    if (py >= y - t - h && py - t <= y + h && px >= x - w - 1 && px <= x + w + 1) {
        if (triggerKind == 4 && !IsJumping() && !IsWalkOn()) RequestStart();
    }
}

// ---- the frame --------------------------------------------------------------------------

void Game_Event::FrameUpdate() {
    if (eraseDuration != -1 && !erased) {
        if (eraseCounter <= 0) {
            SetGraphicName("");
            overlayNames.clear();
            SetOverlayGraphic("", 0);
            erased = true;
            RefreshPage(false);
        }
        // Held within range: a game may start an erase with any frame count.
        eraseCounter = int32_t(std::clamp<int64_t>(int64_t(eraseCounter) - FrameStep, INT32_MIN, INT32_MAX));
        // Also in the frame the event goes: the counter is then below 0, and so is the opacity
        // kept with the erased event, which shows nothing.
        opacity = int16_t(int64_t(eraseStartOpacity) * eraseCounter / std::max(eraseDuration, 1));
    }
    UpdateMovement();
    if ((MapContext::MoveDuringEvents() || MapContext::MainRunnerIdle()) &&
        int64_t(moveCounter) > int64_t(moveFrequency) * moveFrequency * 20) {
        switch (moveType) {
            case 1: RunOwnMoveRoute(); break;
            case 2: MoveRandomly(); break;
            case 3: MoveTowardPlayer(); break;
            default: break;
        }
    }
    if (pixelRequestX != 0 && pixelRequestY != 0) {
        const int32_t ox = pixelOffsetX >= 1 ? 1 : 0;
        const int32_t oy = pixelOffsetY >= 1 ? 1 : 0;
        const int64_t tx = pixelRequestX > 0 ? int64_t(gridX) + 1 : int64_t(gridX) - 1 + ox;
        const int64_t ty = pixelRequestY > 0 ? int64_t(gridY) + 1 : int64_t(gridY) - 1 + oy;
        CheckBumpTouch(int32_t(uint32_t(tx)), int32_t(uint32_t(ty)));
    }
    // On a looping map an event that walked off one edge comes back at the other, keeping
    // the distance still to go.
    if (const Game_MapState* map = MapContext::Map()) {
        const int64_t w2 = 2 * int64_t(map->MapWidth());
        const int64_t h2 = 2 * int64_t(map->MapHeight());
        const int64_t unit = int64_t(TileSize) * 2;
        if (map->loopX && w2 > 0 &&
            ((gridX < 0 && preciseX >= gridX * unit) || (gridX >= w2 && preciseX <= gridX * unit))) {
            const int64_t shift = (gridX < 0 ? 1 : -1) * ((gridX < 0 ? -int64_t(gridX) + w2 - 1 : gridX) / w2);
            gridX = int32_t(gridX + shift * w2);
            preciseX = int32_t(preciseX + shift * w2 * unit);
        }
        if (map->loopY && h2 > 0 &&
            ((gridY < 0 && preciseY >= gridY * unit) || (gridY >= h2 && preciseY <= gridY * unit))) {
            const int64_t shift = (gridY < 0 ? 1 : -1) * ((gridY < 0 ? -int64_t(gridY) + h2 - 1 : gridY) / h2);
            gridY = int32_t(gridY + shift * h2);
            preciseY = int32_t(preciseY + shift * h2 * unit);
        }
    }
    CheckSelfTriggers();
    if (!parallelRunner.empty() && eraseDuration == -1) {
        Game_CommandRunner& runner = parallelRunner[0];
        if (!runner.IsRunning()) runner.Start(&commands, definition.id, -1);
        parallelBusy_ = true;
        runner.FrameUpdate();
        // A loaded save has replaced the map's events, this one included.
        if (SaveLoadedFlag) return;
        parallelBusy_ = false;
        if (parallelPending_ != 0) {
            const bool create = parallelPending_ == 2;
            parallelPending_ = 0;
            ReplaceParallelRunner(create);
        }
    }
    pixelMoved = pixelCrossed = 0;
    pixelRequestX = pixelRequestY = 0;
    pixelDoneX = pixelDoneY = 0;
}

void Game_Event::ApplyTextInputColors() {
    if (!parallelRunner.empty()) ::ApplyTextInputColors(parallelRunner[0]);
}

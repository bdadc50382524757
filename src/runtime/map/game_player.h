#pragma once
// The player character and its five followers: the per-frame update with input movement,
// the camera and the loop wrap (game_player.cpp), the followers' trail
// (player_followers.cpp) and the start triggers the player sets off (player_triggers.cpp).
#include <array>
#include <cstdint>
#include <vector>

#include "runtime/map/game_character.h"

// Which event trigger kinds a trigger check may start, indexed by the kind: 0 action key,
// 1 autorun, 2 parallel, 3 player touch, 4 event touch.
using Game_TriggerKinds = std::array<bool, 5>;

class Game_Player : public Game_Character {
public:
    bool positionChanged = false;
    bool formationMode = false;  // the followers copy the player's step at once
    int32_t formationDirection = 0;
    std::vector<Game_Character> followers;

    // The length the step history keeps after the followers gather: the longest trail
    // they read.
    static constexpr size_t kStepHistoryLength = 100;
    // The most entries a history holds, whatever events do in one frame.
    static constexpr size_t kStepHistoryLimit = size_t(1) << 16;
    // The pixel trail's followers read up to 15 x spacing moves back and it keeps 18 x spacing
    // (one more while a move comes in); the spacing is a 16-bit value. No pixel history
    // grows past this.
    static constexpr size_t kPixelHistoryLimit = size_t(18) * 32767 + 1;

    Game_Player();
    // The global's constructor (see Game_Character's): the game's (re)start replaces it.
    explicit Game_Player(ProgramStart);

    // The player's save record: its own, the five followers' and the step histories.
    bool SaveState() const;
    bool LoadState();

    // The per-frame update. The frame loop calls it (false, true) before the command
    // runners and (true, false) after them, or once (true, true) for older game data.
    void FrameUpdate(bool readInput, bool advance);

    // Called by every step the player takes.
    void RecordStep(int32_t direction);
    void RecordPixelMove(int32_t dx, int32_t dy);
    void UpdateFollowers();
    // Every follower stands on the player; the trail restarts as 100 steps of none.
    void GatherFollowers();

    // (x, y) in half tiles.
    void PlaceAndCenter(int32_t x, int32_t y);
    void CenterDisplayOnTile(int32_t x, int32_t y);
    // The display follows the player from the old to the new precise position.
    void FollowWithCamera(int32_t oldX, int32_t oldY);

    // Each is true when an event was started.
    bool CheckOverlapTriggers(const Game_TriggerKinds& kinds);
    bool CheckActionTriggers(const Game_TriggerKinds& kinds);
    bool CheckTouchTriggers(int32_t x, int32_t y, int32_t moveDirection);

    // A touch check at the step's target, then the step.
    void InputStepDown(bool turnFirst);
    void InputStepLeft(bool turnFirst);
    void InputStepRight(bool turnFirst);
    void InputStepUp(bool turnFirst);
    void InputStepDownLeft(bool turnFirst);
    void InputStepDownRight(bool turnFirst);
    void InputStepUpLeft(bool turnFirst);
    void InputStepUpRight(bool turnFirst);

    // Whether the player may move and start events by input this frame: standing, the
    // main runner idle, no forced route, no message or choice window, no transition that
    // holds the player.
    bool CanActOnInput() const;

private:
    // The state every new player starts from: followers copied from `follower`, the page
    // options from the party appearance value (sys 36).
    void StartFields(const Game_Character& follower, int32_t appearance);
    void UpdateFollower(Game_Character& follower, int32_t index, int64_t spacing, bool shown);
    void InputStep(int32_t direction, bool turnFirst);
    void MoveByInput();
    void WrapAroundLoop();
};

// The triggers as a table of kinds.
Game_TriggerKinds TriggerKinds(std::initializer_list<int> kinds);

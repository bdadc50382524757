#pragma once
// What the map's characters read of the rest of the runtime: the current map state and
// player (through the event host, so tests can point them at their own), the basic data's
// settings and the shell's screen and frame globals.
#include <cstddef>
#include <cstdint>

#include "runtime/data/basic_info.h"
#include "runtime/events/event_host.h"
#include "runtime/shell/global_objects.h"

namespace MapContext {

inline Game_MapState* Map() {
    return EventHost.mapState;
}

inline Game_Player* Player() {
    return EventHost.player;
}

// A byte setting of the basic data; 0 past the end of the list.
inline int32_t BasicByte(size_t index) {
    const auto& bytes = EventHost.Basic().byteSettings;
    return index < bytes.size() ? bytes[index] : 0;
}

inline int32_t BasicWord(size_t index) {
    const auto& words = EventHost.Basic().wordSettings;
    return index < words.size() ? words[index] : 0;
}

// The data version the characters compare with (word 15).
inline int32_t DataVersion() {
    return EventHost.CompatibilityVersion();
}

// The movement-direction setting: 8, 4, or anything else.
inline int32_t MoveDirections() {
    return BasicByte(2);
}

// A system value, or `fallback` without a variable store.
int32_t SystemValue(int32_t number, int32_t fallback);

// The system state's switches the characters obey; without a system state the main runner
// counts as idle and every switch as off, except the followers, which follow.
bool MainRunnerIdle();
// The map-scroll command's lock: the display no longer follows the player.
bool CameraLocked();
// The party command's following flag: the followers are shown and walk the trail.
bool FollowersShown();
// Commands 230 and 231: characters keep moving while the main runner works.
bool MoveDuringEvents();

// Division by 4 rounded toward +infinity.
inline int32_t CeilDiv4(int64_t v) {
    return int32_t(v >= 0 ? (v + 3) / 4 : -((-v) / 4));
}

// ((v mod m) + m) mod m for m > 0; v itself for m <= 0.
inline int32_t WrapInto(int64_t v, int64_t m) {
    if (m <= 0) return int32_t(v);
    return int32_t(((v % m) + m) % m);
}

}  // namespace MapContext

#pragma once
// The typed-character ring: UTF-16 units typed into the main window, read by the text
// input. It holds at most 1024 units.
#include <cstdint>

namespace MxLib {

inline constexpr int kCharBufferSlots = 1025;

int CharBufferInit();
int CharBufferTerm();
// -1 when the ring is full (the unit is dropped), else 0.
int CharBufferStock(char16_t unit);
// A unit the player typed into the main window: shown to the typed hook first, which may
// keep it out of the ring (while a recording plays back, it types instead of the player).
int CharBufferStockTyped(char16_t unit);
// Sees every typed unit before the ring takes it; false drops the unit. Null: all are kept.
using CharBufferTypedHook = bool (*)(char16_t unit);
void CharBufferTypedHookSet(CharBufferTypedHook hook);
int CharBufferIsFull();
// One character into out[0] (and out[1] for a surrogate pair); the number of units, 0 when
// empty. A high surrogate that is the last unit stays until its pair arrives. With
// consume 0 the character stays in the ring.
int CharBufferGet(char16_t out[2], int consume);
// Empties the ring without pumping messages.
int CharBufferReset();
// Empties the ring, letting the window deliver what is on its way first: one message-pump
// pass for each character taken out, until the ring is empty or the pump reports the end.
int CharBufferClear();
// How many more units the ring can take.
int CharBufferFreeUnits();

}  // namespace MxLib

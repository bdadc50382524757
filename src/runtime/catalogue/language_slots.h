#pragma once
// The languages a game's data can be stored in when it is not UTF-8: ten slots, each with the
// locale name that the runtime's text conversions take, display names and a character-set
// name. Slot 0 repeats slot 1; slots 7 to 9 are empty.
#include <cstdint>

inline constexpr int kLanguageSlotCount = 10;

extern const char* const LanguageLocaleNames[kLanguageSlotCount];
extern const char16_t* const LanguageDisplayNamesJa[kLanguageSlotCount];
extern const char16_t* const LanguageDisplayNamesEn[kLanguageSlotCount];
extern const char16_t* const LanguageCharsetNames[kLanguageSlotCount];

// The slot of the loaded game data. Starts at 1; written only by the reader of the basic
// data, through DataLanguageSlotFromValue.
extern int32_t DataLanguageSlot;

// The slot for a language value of the basic data: the value itself from 1 to 9, and 1 for
// anything else (0 or below is never chosen; 10 or more names no slot).
int32_t DataLanguageSlotFromValue(int32_t value);

// The locale name of the current slot, for the conversions of stored text; a slot outside
// the tables reads as slot 1.
const char* DataLocaleName();

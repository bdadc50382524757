/*
 * Holds the ten-slot tables of locale, display and character-set names, and the data language slot
 * that selects one of them. A stored language value is bounded by DataLanguageSlotFromValue before
 * it becomes the slot, and DataLocaleName bounds the slot again when it reads it, so no index
 * outside 0 to 9 reaches LanguageLocaleNames.
 */
#include "runtime/catalogue/language_slots.h"

const char* const LanguageLocaleNames[kLanguageSlotCount] = {
    "jpn_jpn.932", "jpn_jpn.932", "KOR_KOR.949", "cht_hkg.950", "chs_chn.936", "ENU_USA.1252", "DEU_DEU.1252", "", "", "",
};

// Japanese names written with universal character names, so no source charset can alter them.
const char16_t* const LanguageDisplayNamesJa[kLanguageSlotCount] = {
    u"\u65E5\u672C\u8A9E",                                                // Japanese
    u"\u65E5\u672C\u8A9E",                                                // Japanese
    u"\u97D3\u56FD\u8A9E/\u30CF\u30F3\u30B0\u30EB\u6587\u5B57",         // Korean/Hangul
    u"\u4E2D\u56FD\u8A9E/\u7E41\u4F53\u5B57",                            // Chinese/Traditional
    u"\u4E2D\u56FD\u8A9E/\u7C21\u4F53\u5B57",                            // Chinese/Simplified
    u"\u82F1\u8A9E",                                                      // English
    u"\u897F\u6B27\u6587\u5B57",                                          // Western European
    u"",
    u"",
    u"",
};

const char16_t* const LanguageDisplayNamesEn[kLanguageSlotCount] = {
    u"Japanese",          u"Japanese", u"Korean (Hangul)", u"Chinese (Traditional)", u"Chinese (Simplified)",
    u"English",           u"European", u"",                u"",                      u"",
};

const char16_t* const LanguageCharsetNames[kLanguageSlotCount] = {
    u"SJIS", u"SJIS", u"UHC", u"BIG5", u"GB2312", u"CP1252", u"ISO8859", u"", u"", u"",
};

int32_t DataLanguageSlot = 1;

int32_t DataLanguageSlotFromValue(int32_t value) {
    // Example: 5 stays 5, while 0, -3 and 10 each become 1.
    return value >= 1 && value < kLanguageSlotCount ? value : 1;
}

const char* DataLocaleName() {
    const int32_t slot = DataLanguageSlot;
    // Checked again because DataLanguageSlot is a plain writable global. Slot 0 passes here,
    // though DataLanguageSlotFromValue never yields it.
    return LanguageLocaleNames[slot >= 0 && slot < kLanguageSlotCount ? slot : 1];
}

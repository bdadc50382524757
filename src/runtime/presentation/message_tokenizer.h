#pragma once
// The message-text tokenizer: finds the written codes of a text (backslash codes, the
// alignment marks and carriage returns) and reports each as a kind and the byte position
// where it starts. It changes nothing and steps over escape spans.
#include <cstdint>
#include <string>
#include <vector>

// Kinds marked "always" are reported in both modes; the others only when display codes are
// wanted (variablesOnly false).
enum MsgTokenKind : int32_t {
    kTokBackslashPair = 1,     // two backslashes in a row
    kTokLoneBackslash = 2,     // a backslash before a character that starts no code
    kTokVariable = 10,         // "\v["  always
    kTokReserveVariable1 = 11, // "\v1[" to "\v9[" are 11 to 19  always
    kTokReserveVariable9 = 19,
    kTokStringVariable = 20,   // "\s["  always
    kTokSelf = 30,             // "\self["  always
    kTokCommonSelf = 31,       // "\cself["  always
    kTokSystemValue = 40,      // "\sys["  always
    kTokSystemString = 41,     // "\sysS["  always
    kTokUserDb = 50,           // "\udb["  always
    kTokVariableDb = 51,       // "\cdb["  always
    kTokSystemDb = 52,         // "\sdb["  always
    kTokCarriageReturn = 100,
    kTokColor = 101,           // "\c["
    kTokFontSlot = 102,        // "\font["
    kTokFontSize = 103,        // "\f["
    kTokLineHeight = 104,      // "\m["
    kTokEdgeOn = 105,          // "\E"
    kTokEdgeOff = 106,         // "\N"
    kTokLetterSpacing = 107,   // "\-["
    kTokRuby = 108,            // "\r["
    kTokInstantOn = 112,       // "\>"
    kTokInstantOff = 113,      // "\<"
    kTokSpeed = 114,           // "\sp["
    kTokShortWait = 116,       // "\."
    kTokKeyPause = 117,        // "\!"
    kTokAutoClose = 120,       // "\^"
    kTokLineSpacing = 122,     // "\space["
    kTokAlignLeft = 123,       // "<L>"
    kTokAlignCenter = 124,     // "<C>"
    kTokAlignRight = 125,      // "<R>"
    kTokIcon = 126,            // "\i["
    kTokImage = 127,           // "\img["
    kTokPenMoveX = 130,        // "\mx["
    kTokPenMoveY = 131,        // "\my["
    kTokAntiAliasOn = 132,     // "\A+"
    kTokAntiAliasOff = 133,    // "\A-"
    kTokPenX = 135,            // "\ax["
    kTokPenY = 136,            // "\ay["
    kTokIconNearest = 137,     // "\iS["
    kTokEdgeColor = 141,       // "\cE["
    kTokImageNearest = 142,    // "\imgS["
    kTokEdgeWidth = 143,       // "\wE["
    kTokShadowColor = 144,     // "\cS["
    kTokImageSize = 145,       // "\isize["
    kTokLineStartX = 146,      // "\bx["
    kTokFontSizeChange = 147,  // "\f+["
    kTokShadowOn = 148,        // "\sh+"
    kTokShadowOff = 149,       // "\sh-"
    kTokPicture = 150,         // "\pic["
};

// Appends the tokens of `text` to `kinds` and `positions` (parallel lists) in increasing
// position order.
void MsgTextTokenizer(const std::string& text, std::vector<int32_t>& kinds, std::vector<int32_t>& positions,
                      bool variablesOnly);

#pragma once
// The fonts and inline icons of the text renderer: the default face chosen from the game's
// language with fall-back chains, the face names of the font slots, font handles made on
// demand per (slot, edge size, anti-alias selector, size) and cached, and the icon table
// loaded from the basic-data folder.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class Game_FontManager {
public:
    static constexpr int kHandleListCount = 100;  // 5 slots x 10 edge sizes x 2 selectors
    static constexpr int kIconLimit = 10000;

    // List 20 x slot + 2 x edge size + selector, indexed by font size; 0 = not created.
    std::vector<std::vector<int32_t>> handleLists;
    int32_t plainType = 34;  // font types without and with an edge
    int32_t edgeType = 35;
    int32_t creationCount = 0;  // fonts made since the last cache clear
    int32_t unlistedSize = -1;  // the least size whose list the memory could not hold; -1: none
    std::array<int32_t, 4> charSets{7, 7, 7, 7};
    int32_t defaultAntiAlias = 1;
    std::string defaultFontName;
    std::vector<std::string> slotNames;  // slots 0 to 3
    std::vector<int32_t> iconHandles;    // by icon number
    std::vector<int32_t> iconWidths;
    std::vector<int32_t> iconHeights;
    int32_t textScale = 100;  // 200 for the anti-alias setting 2
    int32_t textCodePage = 65001;
    int32_t codePageFlag = 1;

    Game_FontManager();

    void SetupDefaultFonts();
    // Makes sure that the font of the key exists; read it with FontHandle.
    void GetFontHandle(int slot, int size, int thickness, int edgeSize, int antiAlias);
    // The cached handle of the key (0 when not created). antiAlias as for GetFontHandle.
    int32_t FontHandle(int slot, int size, int edgeSize, int antiAlias) const;
    void ClearFontCache();

    // The list number of a key; antiAlias 0 and 1 pick that selector, any other value the
    // default one.
    int ListIndex(int slot, int edgeSize, int antiAlias) const;
};

extern Game_FontManager FontManager;

// Sets the face of font slot 0 to 4 (slot 4 is the string command's), falling back to the
// game's face when the name is empty or not installed; always true.
bool SetFontSlotName(int slot, const std::string& name);
// Rebuilds the icon table from "BasicData/EncodedIconList.xxxxx" or the folder's iconNNN.png
// and iconNNNN.png files.
void LoadIconTable();

// The basic data's settings that the fonts and the text layout read.
int32_t BasicDataVersion();           // word 15
int32_t BasicFontLanguage();          // byte 17, signed
int32_t BasicAntiAliasSetting();      // byte 14
int32_t BasicLetterSpacing();         // byte 10, signed
int32_t BasicMessageLineSpacing();    // byte 11, signed
int32_t BasicChoiceLineSpacing();     // byte 12, signed
std::string BasicFontName(int slot);  // string settings 3 to 6

#pragma once
// Every picture of the game in one vector sorted by number, with a small sampled index of
// numbers that bounds each lookup to about a thirty-second of the table. Range operations
// work on first..last: the show family creates missing pictures, the others touch only the
// pictures that exist. Each frame the table updates every picture and drops the erased ones.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/presentation/picture.h"

class Game_PictureTable {
public:
    std::vector<Game_Picture> pictures;  // rising numbers, each at most once
    int32_t count = 0;                   // pictures when the index was last rebuilt
    std::array<int32_t, 32> numberIndex{};
    int32_t cursor = 0;

    Game_PictureTable() = default;

    // Removes every picture and clears the index; `images` also empties the image cache
    // and deletes its graphs.
    void Clear(bool images);
    // Position of the first picture whose number is at least `number` (size when none).
    int FindPictureIndex(int number) const;
    void RebuildPictureIndex();

    // ints: divisions X, Y, X, Y, pattern, opacity, flags, frames, zoom X, zoom Y, angle,
    // anchor, colour, delay.
    void ShowPictures(int first, int last, const std::string& name, const std::array<int, 14>& ints, bool relative,
                      bool shape);
    // ints: divisions X, Y, the four corners (x0, y0 .. x3, y3), pattern, opacity, flags,
    // frames, zoom X, zoom Y, angle, anchor, colour, delay.
    void ShowPicturesFreeTransform(int first, int last, const std::string& name, const std::array<int, 20>& ints,
                                   bool relative);
    // ints: X, Y, pattern, opacity, flags, frames, zoom X, zoom Y, angle, anchor, colour, delay.
    void ShowStringPictures(int first, int last, const std::string& text, const std::array<int, 12>& ints,
                            bool relative);
    // ints: X, Y, pattern, opacity, blend, frames, zoom X, zoom Y, angle, colour, delay.
    void MovePictures(int first, int last, const std::array<int, 11>& ints, bool relative);
    // ints: the four corners, pattern, opacity, blend, frames, zoom X, zoom Y, angle, colour,
    // delay.
    void MovePicturesFreeTransform(int first, int last, const std::array<int, 17>& ints, bool relative);
    void ErasePictures(int first, int last, int frames, int delay, int colour);
    // Kinds 15/16 copy (keeping/moving the source `a`), 1001/1002 switch the mask use on/off;
    // any other kind is the picture's own effect.
    void ApplyPictureEffect(int first, int last, int kind, int a, int b, int c, int frames);
    void ClearPictureQueues(int first, int last);
    void CopyPictures(int first, int last, int source, bool move);
    // The property of picture `number`; without it 0 for property 9 and -1 otherwise.
    int GetPicturePropertyByNumber(int number, int property);

    void UpdatePictures();
    // Class -2: numbers -100000 and below, -1: -99999..-1, 0: 0..99999, 1: 100000 and up.
    void DrawPictures(int numberClass);
    // Mode 0 after a device restore (files read again into the graphs), 1 after a window
    // mode switch (graphs made anew).
    void ReloadPictureGraphics(int mode);

    // The save section: a 16-bit count, then every picture.
    bool Save() const;
    bool Load(bool reload);

    // The picture with this number, or null.
    Game_Picture* Find(int number);
};

extern Game_PictureTable PictureTable;

// Number class of a picture number for drawing.
int PictureNumberClass(int number);

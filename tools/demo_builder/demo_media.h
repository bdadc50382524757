#pragma once
// The demo's images and sounds, made by code from a generator name and its parameters, so
// the game ships no asset made elsewhere.
#include <string>
#include <vector>

#include "support/data_file_writer.h"

namespace DemoGame {

// Image generators (sizes for 32-pixel tiles):
//   chips <style>...        a base tile set, 8 chips a row; styles: grass flowers wall tree
//                           path floor rock water blank
//   water <frames>          an autotile of that many animation frames
//   figure <RRGGBB>         a walking character, 3 patterns x 4 directions
//   door <RRGGBB>           a door in the character layout
//   panel <w> <h> <RRGGBB>  a framed panel with stripes (pictures, windows)
// The file's extension chooses PNG or BMP. False with `error` for unknown words.
bool MakeImage(const std::string& path, const std::vector<std::string>& args, TestSupport::DataBytes& out,
               std::string& error);

// Sound generators, 16-bit mono WAVE at 22,050 Hz:
//   tune <base Hz> <seconds>   a looping arpeggio over a major chord
//   chime <Hz> <seconds>       a decaying bell tone
//   noise <seconds>            a short decaying rustle
bool MakeSound(const std::vector<std::string>& args, TestSupport::DataBytes& out, std::string& error);

}  // namespace DemoGame

#pragma once
// The demo game's builder: reads the readable source in demo/ (game.txt with the settings,
// images, sounds, databases and tile set; one file per map; the common events) and turns it
// into the recipes of the game writers, with images drawn and sounds synthesised by code.
#include <string>

#include "support/game_writer.h"

namespace DemoGame {

// Reads the source folder into a game; false with `error` naming the file, line and reason.
bool ReadDemoSource(const std::string& sourceFolder, TestSupport::GameRecipe& game, std::string& error);

// The same from the text of game.txt; maps and common events are read from `sourceFolder`.
bool ReadDemoSourceText(const std::string& gameText, const std::string& sourceFolder, TestSupport::GameRecipe& game,
                        std::string& error);
// One map's source; `bgm` receives its music number.
bool ParseDemoMapText(const std::string& text, TestSupport::MapRecipe& map, int& bgm, std::string& error);
// The common events' source.
bool ParseDemoCommonText(const std::string& text, std::vector<TestSupport::CommonEventRecipe>& commons,
                         std::string& error);

// Reads the source and writes every file below `dataFolder` (made when missing); false with
// `error` set.
bool BuildDemoData(const std::string& sourceFolder, const std::string& dataFolder, std::string& error);

}  // namespace DemoGame

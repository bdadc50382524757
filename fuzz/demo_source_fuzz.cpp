// The demo builder's source forms from arbitrary text: game.txt (its map and common-event
// files left unread), a map and the common events. Nothing is read outside the text, and a
// map that parses has exactly its three layers of cells.
#include <cstdlib>
#include <string>

#include "demo_builder/demo_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    TestSupport::GameRecipe game;
    DemoGame::ReadDemoSourceText(text, "/nonexistent-demo-source", game, error);
    TestSupport::MapRecipe map;
    int bgm = 0;
    if (DemoGame::ParseDemoMapText(text, map, bgm, error) &&
        map.tiles.size() != size_t(3) * size_t(map.width) * size_t(map.height))
        std::abort();
    std::vector<TestSupport::CommonEventRecipe> commons;
    DemoGame::ParseDemoCommonText(text, commons, error);
    return 0;
}

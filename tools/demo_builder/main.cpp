// demo_builder <demo source folder> <data folder>: writes the demo game's data files.
#include <cstdio>
#include <string>

#include "demo_builder/demo_game.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: demo_builder <demo source folder> <data folder>\n");
        return 2;
    }
    std::string error;
    if (!DemoGame::BuildDemoData(argv[1], argv[2], error)) {
        std::fprintf(stderr, "demo_builder: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

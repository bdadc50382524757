// Map set-up and the map's music.
#include "runtime/map/map_state.h"

Game_MapMusicHooks& MapMusicHooks() {
    static Game_MapMusicHooks hooks;
    return hooks;
}

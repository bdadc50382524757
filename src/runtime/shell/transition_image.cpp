// The transition image that the next screen transition blends through.
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_derive.h"
#include "runtime/data/database.h"
#include "runtime/events/event_host.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"

// alloc-ok-file: an image name the database holds and its path

void Game_Runtime::LoadTransitionImage(int32_t number, int32_t length, int32_t waits) {
    if (preparedImage != runningTransitionImage && preparedImage >= 1) MxLib::GraphDelete(preparedImage);
    preparedImage = 0;
    if (number >= 0) {
        const std::string name = EventHost.SystemDb().GetString(11, number, 0);
        // A name that leaves the game folder, or an image that does not load, gives a
        // plain fade rather than a transition through nothing.
        const bool inside = IsPathInsideGameFolder(name);
        transitionImagePath = inside ? DataFolderPath + name : std::string();
        const int32_t image = inside ? MxLib::BlendGraphLoad(transitionImagePath.c_str()) : -1;
        preparedImage = image > 0 ? image : 0;
        plainFade = image > 0 ? 0 : 1;
        preparedLength = length;
        transitionWaits = waits ? 1 : 0;
    } else if (number == -2) {
        if (transitionImagePath.empty()) return;
        const int32_t image = MxLib::BlendGraphLoad(transitionImagePath.c_str());
        preparedImage = image > 0 ? image : 0;
        plainFade = image > 0 ? 0 : 1;
    } else {
        transitionImagePath.clear();
        plainFade = 1;
        preparedLength = length;
        transitionWaits = waits ? 1 : 0;
    }
}

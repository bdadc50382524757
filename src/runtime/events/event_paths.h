#pragma once
// What the event commands that touch files share: the game title that names the game's
// "My Games" folder, paths resolved with it, and the report of a path outside the game.
#include <string>

#include "runtime/data/basic_info.h"
#include "runtime/events/event_host.h"
#include "runtime/shell/game_paths.h"

inline constexpr char16_t kOutsideGameFolderTitle[] =
    u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)";

inline std::string EventGameTitle() {
    const Game_BasicInfo& basic = EventHost.Basic();
    return basic.stringSettings.empty() ? std::string() : basic.stringSettings[0];
}

inline std::string ResolveEventPath(const std::string& path, MyGamesMode mode) {
    return ResolveMyGamesPath(path, EventGameTitle(), int(mode));
}

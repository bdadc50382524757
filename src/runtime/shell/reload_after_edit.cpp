#include "runtime/shell/reload_after_edit.h"

#include "runtime/data/common_event.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/tile_set.h"
#include "runtime/events/event_commands_message.h"
#include "runtime/events/variable_store.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/clipboard_text.h"
#include "runtime/shell/game_application.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/sound_manager.h"

// alloc-ok-file: a choice or picture text the game holds, copied for the clipboard; no failure of its own

void ReloadAfterEdit() {
    const int32_t displayX = MapState.displayX;
    const int32_t displayY = MapState.displayY;
    ReloadCommonEvents(CommonFileSlotMap, CommonEventNameMap);
    SystemState.panoramaNumber = -1;
    LoadDatabases(true);
    BuildDatabaseNameMaps();
    VariableStore.PrecompileCommonEvents();
    LoadTileSetFile(LoadedTileSets);
    MapState.tileSetList = LoadedTileSets;
    SoundManager.Reset();
    // The runners of the old lists go before the map is set up again.
    if (CurrentApplication) CurrentApplication->commonEventRunners.clear();
    SystemState.mainRunner.Setup(true);
    VariableDatabase.systemLink = &SystemDatabase;
    VariableDatabase.userLink = &UserDatabase;
    VariableDatabase.variableLink = &VariableDatabase;
    MapState.SetupEvents(MapState.mapNumber);
    MapState.StartMapMusic();
    if (CurrentApplication) CurrentApplication->commonEventRunners = BuildCommonEventRunners();
    MapState.displayX = displayX;
    MapState.displayY = displayY;
}

void CopyMessageTextToClipboard() {
    if (IniSettings.selectedTextToClipBoardF2 < 1 || MessageClipboardSettings.clipBoardUse < 1) return;
    std::string text;
    if (Runtime.chosenIndex >= 0 && Runtime.chosenIndex <= 9) {
        text = EscapedToPlainText(Runtime.texts[size_t(Runtime.chosenIndex)]);
    } else {
        const std::vector<Game_Picture>& pictures = PictureTable.pictures;
        for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
            Game_Picture& picture = const_cast<Game_Picture&>(*it);
            if (picture.GetProperty(8) >= 1 && picture.isString && picture.textRenderer.shownUnits >= 1.0) {
                text = EscapedToPlainText(picture.textRenderer.text);
                break;
            }
        }
    }
    if (!text.empty()) SetClipboardText(text);
}

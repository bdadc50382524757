/*
 * Rebuilds the data-derived state after an edit during test play, and copies shown text to the
 * clipboard. ReloadAfterEdit keeps a fixed order: reload the data, reset the sound manager, drop
 * the common-event runners, set up the main runner and the map events again, restart the map
 * music, then rebuild the runners. The scroll position is saved first and put back last.
 * CopyMessageTextToClipboard picks one source string by pointer and converts it only inside a
 * memory-growth check.
 */
#include "runtime/shell/reload_after_edit.h"

#include "mxlib/core/container_growth.h"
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

void ReloadAfterEdit() {
    // The view position is kept so that it stays where it was; the map setup below runs between
    // the save and the restore.
    const int32_t displayX = MapState.displayX;
    const int32_t displayY = MapState.displayY;
    ReloadCommonEvents(CommonFileSlotMap, CommonEventNameMap);
    SystemState.panoramaNumber = -1;
    LoadDatabases(true);
    BuildDatabaseNameMaps();
    VariableStore.PrecompileCommonEvents();
    LoadTileSetFile(LoadedTileSets);
    MapState.tileSetList = LoadedTileSets;
    // The old handles and name caches go before the map music starts again below, so that music
    // loads from the new tables.
    SoundManager.Reset();
    // The runners of the old lists go before the map is set up again.
    if (CurrentApplication) CurrentApplication->commonEventRunners.clear();
    SystemState.mainRunner.Setup(true);
    // The variable database's links are pointed at the reloaded system and user databases, and
    // back at itself.
    VariableDatabase.systemLink = &SystemDatabase;
    VariableDatabase.userLink = &UserDatabase;
    VariableDatabase.variableLink = &VariableDatabase;
    MapState.SetupEvents(MapState.mapNumber);
    MapState.StartMapMusic();
    // The runners are built only after the map events exist again.
    if (CurrentApplication) CurrentApplication->commonEventRunners = BuildCommonEventRunners();
    MapState.displayX = displayX;
    MapState.displayY = displayY;
}

void CopyMessageTextToClipboard() {
    // Both settings must be at least 1; zero or a negative value in either one disables the copy.
    if (IniSettings.selectedTextToClipBoardF2 < 1 || MessageClipboardSettings.clipBoardUse < 1) return;
    const std::string* source = nullptr;
    // A chosen index from 0 to 9 takes that choice's text. Anything else, such as -1, falls
    // through to the pictures.
    if (Runtime.chosenIndex >= 0 && Runtime.chosenIndex <= 9) {
        source = &Runtime.texts[size_t(Runtime.chosenIndex)];  // alloc-ok: a pointer, no copy
    } else {
        const std::vector<Game_Picture>& pictures = PictureTable.pictures;
        // The walk runs from the back of the table, so the last qualifying picture wins.
        for (auto it = pictures.rbegin(); it != pictures.rend(); ++it) {
            Game_Picture& picture = const_cast<Game_Picture&>(*it);
            if (picture.GetProperty(8) >= 1 && picture.isString && picture.textRenderer.shownUnits >= 1.0) {
                source = &picture.textRenderer.text;  // alloc-ok: a pointer, no copy
                break;
            }
        }
    }
    if (!source) return;
    // A text the memory cannot copy copies nothing, as a clipboard that cannot be set.
    std::string text;
    // alloc-ok: inside the growth check
    if (!MxLib::TryGrow(source->size() + 1, [&] { text = EscapedToPlainText(*source); })) return;
    // A text whose plain form is empty leaves the clipboard as it was.
    if (!text.empty()) SetClipboardText(text);
}

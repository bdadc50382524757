#include "runtime/events/event_commands.h"

#include "runtime/events/database_commands.h"
#include "runtime/events/event_commands_flow.h"
#include "runtime/events/event_commands_message.h"
#include "runtime/events/event_host.h"
#include "runtime/events/file_operation.h"
#include "runtime/events/input_commands.h"
#include "runtime/events/party_effect_commands.h"
#include "runtime/events/place_sound_picture_commands.h"
#include "runtime/events/save_commands.h"
#include "runtime/events/screen_commands.h"
#include "runtime/events/string_operation.h"
#include "runtime/events/tile_commands.h"
#include "runtime/events/variable_operation.h"
#include "runtime/events/variable_operation_plus.h"
#include "runtime/events/variable_store.h"

void PrecompileCommonEventsAgain() {
    // The new common events run through the dispatcher like the others, so they need the
    // same jump targets and bound values; preparing a list again gives the same lines.
    if (Game_VariableStore* store = EventHost.store) store->PrecompileCommonEvents();
}

void InstallEventCommands() {
    InstallFlowCommands();
    InstallMessageCommands();
    InstallVariableOperationCommand();
    InstallVariableOperationPlusCommand();
    RegisterInputCommands();
    InstallPlaceSoundPictureCommands();
    InstallScreenCommands();
    InstallDatabaseCommands();
    InstallTileCommands();
    InstallPartyEffectCommands();
    InstallSaveCommands();
    InstallStringOperationCommand();
    InstallFileOperationCommands();
    CommonEventsChangedHook = PrecompileCommonEventsAgain;
}

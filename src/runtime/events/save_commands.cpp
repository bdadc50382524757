#include "runtime/events/save_commands.h"

#include "mxlib/core/container_growth.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/save_manager.h"
#include "runtime/events/command_args.h"
#include "runtime/events/event_host.h"
#include "runtime/events/variable_store.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: save names from a string variable, or the default; naming a save has no failure of its own

namespace {

const char kDefaultSaveName[] = "Save/SaveData";

// A file name from an event: escaped backslashes and doubled ones become single ones.
std::string CleanSaveName(const std::string& text) {
    return ReplaceAll(UnescapeBackslashSpans(text), "\\\\", "\\");
}

bool RefuseUnsafeName(const std::string& name) {
    if (IsSafeGamePath(name, 1)) return false;
    ErrorBox(true, GetMessageText(u"エラー：ゲームフォルダ外部にはファイル出力/読込はできません([./]も使えません)"),
             name, AppendErrorLocation());
    return true;
}

// The slot and the name that args[2] of commands 221 and 222 give.
void SlotOfValueCommand(Game_CommandRunner& runner, int32_t& slot, std::string& name) {
    const int32_t code = CommandArg(runner, 2);
    if (Game_VariableStore::IsIntegerVariable(code)) {
        slot = runner.ReadIntValue(code);
        name = kDefaultSaveName;
    } else {
        slot = 0;
        name = CleanSaveName(runner.ReadStringValue(code));
    }
}

// The variable code inside the save: args[3], or the value it names when bit 0 of args[4].
int32_t CodeInsideSave(Game_CommandRunner& runner) {
    const int32_t code = CommandArg(runner, 3);
    const bool indirect = runner.currentLine->intArgs.size() >= 5 && (CommandArg(runner, 4) & 1);
    return indirect ? runner.ReadIntValue(code) : code;
}

bool CmdSaveLoad(Game_CommandRunner& runner) {
    FlushPendingSaveWrites();
    const int32_t mode = CommandArg(runner, 1);
    const std::string text = runner.ReadStringValue(CommandArg(runner, 2));
    int32_t slot = 0;
    std::string name;
    if (text == "<<ERROR>>") {
        slot = runner.ReadIntValue(CommandArg(runner, 2));
        name = kDefaultSaveName;
    } else {
        name = CleanSaveName(text);
    }
    if (RefuseUnsafeName(name)) return true;
    switch (mode) {
        case 0:
            if (EventHost.systemState) EventHost.systemState->StoreInputSettings();
            SaveGameToSlot(slot, name);
            break;
        case 1:
            if (runner.isParallel >= 1) {
                ErrorBox(
                    true,
                    GetMessageText(u"【エラー】クラッシュの危険があるため、並列実行イベント内でのロードはできません！"),
                    AppendErrorLocation(), "");
                break;
            }
            // The live game is replaced once no runner runs (the frame's end); until then
            // every runner stops.
            if (SaveManager.LoadSaveFile(slot, true, false, name)) SaveLoadedFlag = true;
            break;
        case 2:
            if (SaveManager.LoadSaveFile(slot, false, true, name)) SaveLoadedFlag = true;
            break;
        default: break;
    }
    return true;
}

bool CmdReadSaveValue(Game_CommandRunner& runner) {
    int32_t slot = 0;
    std::string name;
    SlotOfValueCommand(runner, slot, name);
    const int32_t code = CodeInsideSave(runner);
    if (RefuseUnsafeName(name)) return true;
    const int32_t target = CommandArg(runner, 1);
    if (Game_VariableStore::IsIntegerVariable(target)) {
        runner.WriteIntValue(target, ReadSaveSlotInt(slot, code, name));
        return true;
    }
    // A save's text as large as a game made it: without the memory for its copies the
    // variable receives the empty string, as for a save that cannot be read.
    std::string text;
    const bool read = MxLib::TryGrow(0, [&] { text = ReadSaveSlotString(slot, code, name); });
    if (!read || !MxLib::TryGrow(text.size(), [&] { runner.WriteStringValue(target, text); }))
        runner.WriteStringValue(target, std::string());
    return true;
}

bool CmdWriteSaveValue(Game_CommandRunner& runner) {
    int32_t slot = 0;
    std::string name;
    SlotOfValueCommand(runner, slot, name);
    const int32_t code = CodeInsideSave(runner);
    if (RefuseUnsafeName(name)) return true;
    const int32_t source = CommandArg(runner, 1);
    if (Game_VariableStore::IsIntegerVariable(source))
        WriteSaveSlotInt(slot, code, runner.ReadIntValue(source), name);
    else
        WriteSaveSlotString(slot, code, runner.ReadStringValue(source), name);
    return true;
}

}  // namespace

void InstallSaveCommands() {
    SetCommandHandler(220, CmdSaveLoad);
    SetCommandHandler(221, CmdReadSaveValue);
    SetCommandHandler(222, CmdWriteSaveValue);
}

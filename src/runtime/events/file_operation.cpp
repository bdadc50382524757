#include "runtime/events/file_operation.h"

#include <algorithm>
#include <string>

#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_save.h"
#include "mxlib/graphics/graph_transfer.h"
#include "platform/services.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/save_manager.h"
#include "runtime/events/command_args.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_arithmetic.h"
#include "runtime/events/event_host.h"
#include "runtime/events/event_paths.h"
#include "runtime/map/map_image_settings.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: paths and box texts from the line's expanded texts; these steps have no failure of their own

void (*RestartProgramHook)() = nullptr;

namespace {

// Paths of these commands name files, so their codes are expanded plainly.
std::string PlainText(Game_CommandRunner& r, size_t i) {
    return ExpandTextCodes(r.mapEventId, r.commonEventId, r.startMapNumber, true, false, std::string(), std::string(),
                           false, CommandText(r, i));
}

void FileError(const char16_t* title, const std::string& message) {
    ErrorBox(true, GetMessageText(title), message, AppendErrorLocation());
}

// Refused paths are reported with the game-folder error; true when the path may be used.
// `checkedWrite` for a path a data-folder check judges next.
bool SafePath(const std::string& path, bool checkedWrite = false) {
    if (checkedWrite ? IsSafeGameWritePath(path) : IsSafeGamePath(path, 1)) return true;
    FileError(kOutsideGameFolderTitle, path);
    return false;
}

struct ResolvedPath {
    std::string relative;
    std::string full;
};

// The path below its base folder, with the folders of the path made there.
ResolvedPath ResolveAndMakeFolders(const std::string& path) {
    const std::string base = ResolveEventPath(path, MyGamesMode::BaseFolder);
    ResolvedPath out;
    out.relative = ResolveEventPath(path, MyGamesMode::RelativePart);
    if (path.starts_with(kMyGamesMarker)) CreateFolderChain(base);
    CreatePathFolders(out.relative, base);
    out.full = base + out.relative;
    return out;
}

// A picture showing the saved or copied file loads it again. Pictures are named relative to the data
// folder: a file inside it drops the folder, any other climbs out of it under the path as the
// game gave it, which is the name its pictures are cached under. A file written below the
// documents folder is shown by pictures under its marker, as the game gave the path.
void ReleaseSavedImage(const std::string& path, const std::string& relative) {
    const std::string name = ReplaceAll(relative, "\\", "/");
    ReleaseImageByName(name.starts_with(DataFolder) ? name.substr(DataFolder.size()) : "../" + relative);
    if (path.starts_with(kMyGamesMarker) && path != relative) ReleaseImageByName(path);
}

}  // namespace

void ForgetReplacedGameFile(const std::string& path, const std::string& relative) {
    ReleaseSavedImage(path, relative);
    ForgetReplacedSaveFile(path);
}

namespace {

void SaveScreenshot(const std::string& path, bool png) {
    if (!SafePath(path)) return;
    const ResolvedPath p = ResolveAndMakeFolders(path);
    int result = -1;
    if (png) {
        const MxLib::HANDLE_ID graph = MxLib::ScreenGraphCreate(ScreenWidth, ScreenHeight, 0);
        if (graph >= 0) {
            MxLib::DrawScreenToGraphCopy(0, 0, ScreenWidth, ScreenHeight, graph);
            result = MxLib::ScreenGraphSavePng(graph, 0, 0, ScreenWidth, ScreenHeight, p.full.c_str(), 6);
            MxLib::GraphDelete(graph);
        }
    } else {
        result = MxLib::DrawScreenSaveJpeg(0, 0, ScreenWidth, ScreenHeight, p.full.c_str(), 85, 1);
    }
    if (result == -1) {
        FileError(u"スクリーンショットの保存に失敗しました.", p.relative);
        return;
    }
    ForgetReplacedGameFile(path, p.relative);
}

// Letters compared without regard to case, and "\" and "/" as the same separator: Windows
// deletes "Data\Map001.mps" from the data folder as well.
bool StartsWithFolderIgnoringCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
        if (a == '\\') a = '/';
        if (b == '\\') b = '/';
        if (a != b) return false;
    }
    return true;
}

bool CmdFileOperation(Game_CommandRunner& r) {
    switch (CommandArg(r, 1)) {
        case 0: SaveScreenshot(PlainText(r, 0), false); break;
        case 4: SaveScreenshot(PlainText(r, 0), true); break;
        case 1: {
            const std::string path = PlainText(r, 0);
            if (SafePath(path)) ResolveAndMakeFolders(path);
            break;
        }
        case 2: {
            const std::string source = PlainText(r, 0), destination = PlainText(r, 1);
            if (!SafePath(source) || !SafePath(destination)) break;
            const std::string from = ResolveAndMakeFolders(source).full;
            const ResolvedPath to = ResolveAndMakeFolders(destination);
            int error = 0;
            if (!CopyGameFile(from, to.full, &error)) {
                FileError(u"ファイルのコピーに失敗しました。",
                          source + " => " + destination + "   / Error " + std::to_string(error));
                break;
            }
            ForgetReplacedGameFile(destination, to.relative);
            break;
        }
        case 3: {
            const std::string path = PlainText(r, 0);
            if (!SafePath(path, true)) break;
            if (StartsWithFolderIgnoringCase(path, DataFolder)) {
                FileError(u"Dataフォルダ内の操作、または上位フォルダ(../)や(./)の指定はできません。", path);
                break;
            }
            // Relative to the game folder, which the working folder always is in a game.
            Platform::Files().RemoveFile(GetExeFolder() + path);
            // A save cached before would otherwise still be peeked, or written back whole by
            // a later slot write.
            ForgetSaveSlot(path);
            break;
        }
        case 5: {
            int32_t& wait = EventHost.Run().frameWaitAdjustmentMs;
            wait = std::max(0, EventAdd(wait, r.ReadIntValue(CommandArg(r, 2))));
            break;
        }
        default: break;
    }
    return true;
}

// A path the extended operation takes without a check of its own: refused silently outside
// test play, as those sub-codes report nothing.
bool SafeExtendedPath(const std::string& path) {
    if (IsPathInsideGameFolder(path)) return true;
    if (TestPlayFlag) FileError(kOutsideGameFolderTitle, path);
    return false;
}

bool CmdExtendedOperation(Game_CommandRunner& r) {
    switch (CommandArg(r, 1)) {
        case 14:
            if (RestartProgramHook) RestartProgramHook();
            break;
        case 16: {
            const std::string& path = CommandText(r, 0);
            if (SafeExtendedPath(path)) Platform::Files().CreateDirectory(GetExeFolder() + path);
            break;
        }
        case 17: {
            const std::string path = PlainText(r, 0);
            if (SafeExtendedPath(path) && MxLib::DrawScreenSaveJpeg(0, 0, ScreenWidth, ScreenHeight,
                                                                    (GetExeFolder() + path).c_str(), 95, 1) != -1)
                ForgetReplacedGameFile(path, path);
            break;
        }
        case 18: {
            const std::string text = PlainText(r, 0);
            const size_t arrow = text.find(">>");
            if (arrow == std::string::npos) {
                ErrorBox(true, "[Copy Error] Not found \">>\"", AppendErrorLocation(), "");
                break;
            }
            const std::string source = text.substr(0, arrow), destination = text.substr(arrow + 2);
            if (SafeExtendedPath(source) && SafeExtendedPath(destination) &&
                CopyGameFile(GetExeFolder() + source, GetExeFolder() + destination))
                ForgetReplacedGameFile(destination, destination);
            break;
        }
        case 20: {
            Game_SystemState& state = EventHost.systemState ? *EventHost.systemState : SystemState;
            if (!MapImageSettings::Set(state, PlainText(r, 0)))
                ErrorBox(true, "[MapSetting Error] Not found \"=>\"", AppendErrorLocation(), "");
            break;
        }
        default: break;
    }
    return true;
}

}  // namespace

void InstallFileOperationCommands() {
    SetCommandHandler(1000, CmdFileOperation);
    SetCommandHandler(10001, CmdExtendedOperation);
}

// The screen mask with its image cache and the log that rebuilds it.
#include "runtime/presentation/screen_mask.h"

#include <algorithm>
#include <climits>

#include "mxlib/core/window_hooks.h"
#include "mxlib/graphics/graph_derive.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/presentation/screen_layer.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/global_objects.h"

// alloc-ok-file: a mask path, and one log record per mask draw a command makes while the log is on; a draw has no
// failure of its own

namespace {

// Image draws are held at or above this x, so no logged draw can carry -9999, the x that marks a
// fill record. For example, a draw at x -20000 is drawn and logged at -9998.
constexpr int32_t kLowestImageX = -9998;

// The first string setting serves as the game title when a "<<" name is resolved. With no string
// settings the title is empty.
std::string MaskGameTitle() {
    return BasicInfo.stringSettings.empty() ? std::string() : BasicInfo.stringSettings[0];
}

// The file of a mask image, or "" when the name would leave the game's folders.
std::string MaskImagePath(const std::string& name) {
    // A name starting with "<<" must begin with the whole kMyGamesMarker, and its rest must pass
    // IsMyGamesRestInsideFolder. Any other name must pass IsPathInsideGameFolder and is taken
    // relative to DataFolderPath.
    if (name.compare(0, 2, "<<") == 0) {
        if (name.compare(0, kMyGamesMarker.size(), kMyGamesMarker) != 0) return "";
        if (!IsMyGamesRestInsideFolder(std::string_view(name).substr(kMyGamesMarker.size()))) return "";
        return ResolveMyGamesPath(name, MaskGameTitle(), int(MyGamesMode::FullPath));
    }
    if (!IsPathInsideGameFolder(name)) return "";
    return DataFolderPath + name;
}

// The name's Mask handle, loaded on first use; a failure is reported once and kept as -1.
int32_t MaskImageHandle(Game_ScreenMask& mask, const std::string& name) {
    // Failed loads are cached as -1 too, so a missing file shows the error box once per name until
    // loadedImages is cleared.
    const auto found = mask.loadedImages.find(name);
    if (found != mask.loadedImages.end()) return found->second;
    const Game_ScreenLayer& layer = ScreenLayer();
    const std::string path = MaskImagePath(name);
    // An empty path or a layer without maskLoad both give -1, and both are reported like a missing
    // file.
    const int32_t handle = (!path.empty() && layer.maskLoad) ? layer.maskLoad(path.c_str()) : -1;
    mask.loadedImages[name] = handle;
    if (handle == -1)
        ErrorBox(true, GetMessageText(u"■LoadGraphic error:以下のファイルが見つかりません"), name,
                 GetMessageText(u"ファイル読み込みエラー　※このままプレイを続行すると強制終了の恐れがあります"));
    return handle;
}

// Draws a loaded image at its final position (mode 0 or 1) and logs it.
void MaskImageDraw(Game_ScreenMask& mask, int32_t handle, int32_t x, int32_t y, int mode, const std::string& name) {
    // Modes other than 0 and 1 return before logging, so the image is only loaded and leaves no
    // record.
    if (mode != 0 && mode != 1) return;
    const Game_ScreenLayer& layer = ScreenLayer();
    if (handle != -1 && layer.maskHandleDraw) layer.maskHandleDraw(x, y, handle, mode);
    // The draw is logged even when the handle is -1, so a replay tries the load again.
    mask.LogOperation(1, x, y, mode, name);
}

}  // namespace

// Any mask screen and all Mask handles the layer holds are deleted, so the object starts with
// exists 0 and no screen behind it.
Game_ScreenMask::Game_ScreenMask() {
    const Game_ScreenLayer& layer = ScreenLayer();
    if (layer.maskScreenDelete) layer.maskScreenDelete();
    if (layer.maskHandlesDeleteAll) layer.maskHandlesDeleteAll();
}

Game_ScreenMask::~Game_ScreenMask() = default;

// The fill of 0 logged here restarts the log with the blank screen just created.
void Game_ScreenMask::CreateMaskScreen() {
    const Game_ScreenLayer& layer = ScreenLayer();
    if (layer.maskScreenCreate) layer.maskScreenCreate();
    exists = 1;
    LogOperation(-1, 0, 0, 0, "");
}

void Game_ScreenMask::LogOperation(int kind, int x, int y, int value, const std::string& name) {
    if (!logging) return;
    // A fill hides everything drawn before it, so the log is cut back to this one record. logNames
    // is kept the same length with an empty name.
    if (kind == -1) {
        operationLog.assign(1, {kFillRecordX, -1, value});
        logNames.assign(1, std::string());
    } else if (kind == 1) {
        operationLog.push_back({x, y, value});
        logNames.push_back(name);
    }
}

// On first use CreateMaskScreen logs a fill of 0, and this fill's record then replaces it.
void Game_ScreenMask::Fill(int value) {
    if (!exists) CreateMaskScreen();
    const Game_ScreenLayer& layer = ScreenLayer();
    if (layer.maskScreenFill) layer.maskScreenFill(value);
    LogOperation(-1, 0, 0, value, "");
}

void Game_ScreenMask::DrawMaskImage(int x, int y, int mode, int centred, const std::string& name) {
    if (!exists) CreateMaskScreen();
    const int32_t handle = MaskImageHandle(*this, name);
    // The scale is applied in 64 bits so large coordinates cannot overflow before the clamps. For
    // example, x 100 at scale 2 gives 200; centred on an image 64 wide, it gives 168.
    const int64_t scale = ScreenScale;
    int64_t px = int64_t(x) * scale, py = int64_t(y) * scale;
    if (centred == 1) {
        int w = 0, h = 0;
        const Game_ScreenLayer& layer = ScreenLayer();
        if (handle != -1 && layer.maskSizeGet) layer.maskSizeGet(handle, &w, &h);
        px -= w / 2;
        py -= h / 2;
    }
    px = std::max<int64_t>(px, kLowestImageX);
    // The logged coordinates are these final clamped ones, so a replay draws them without scaling
    // again.
    const auto fit = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    MaskImageDraw(*this, handle, fit(px), fit(py), mode, name);
}

// Handles are deleted here with MxLib::GraphDelete, not through the layer. The log is reset only
// when a mask screen exists.
void ClearScreenMask() {
    Game_ScreenMask& mask = ScreenMask;
    for (const auto& [name, handle] : mask.loadedImages)
        if (handle != -1) MxLib::GraphDelete(handle);
    mask.loadedImages.clear();
    if (!mask.exists) return;
    const Game_ScreenLayer& layer = ScreenLayer();
    if (layer.maskScreenFill) layer.maskScreenFill(0);
    mask.LogOperation(-1, 0, 0, 0, "");
}

void SetScreenMaskEnabled(int flag) {
    if (!ScreenMask.exists) return;
    // Any flag other than 1, 0 or -1 is ignored, and -1 acts as 0. Without a layer entry, the
    // window part hooks switch the use instead.
    if (flag != 1 && flag != 0 && flag != -1) return;
    const int use = flag == 1 ? 1 : 0;
    const Game_ScreenLayer& layer = ScreenLayer();
    if (layer.maskScreenUseSet) {
        layer.maskScreenUseSet(use);
    } else if (const MxLib::WINDOW_PART_HOOKS& window = MxLib::WindowPartHooksGet(); window.MaskScreenUseSet) {
        window.MaskScreenUseSet(use);
    }
}

// Logging is off during the replay, so the fills and draws it makes leave the log untouched. The
// handle cache is emptied because the layer's handles were deleted, so every image loads again. A
// failed load shows its error box again.
void RebuildScreenMask() {
    Game_ScreenMask& mask = ScreenMask;
    const Game_ScreenLayer& layer = ScreenLayer();
    mask.logging = 0;
    mask.loadedImages.clear();
    if (layer.maskScreenDelete) layer.maskScreenDelete();
    if (layer.maskHandlesDeleteAll) layer.maskHandlesDeleteAll();
    mask.exists = 0;
    mask.CreateMaskScreen();
    const auto records = mask.operationLog;
    const auto names = mask.logNames;
    // Fill records, marked by kFillRecordX, replay as fills. All others replay as draws at their
    // logged position, mode and name. The loop stops at the shorter of the two vectors.
    for (size_t i = 0; i < records.size() && i < names.size(); ++i) {
        const auto& r = records[i];
        if (r[0] == Game_ScreenMask::kFillRecordX)
            mask.Fill(r[2]);
        else
            MaskImageDraw(mask, MaskImageHandle(mask, names[i]), r[0], r[1], r[2], names[i]);
    }
    mask.logging = 1;
}

#include "runtime/map/map_panorama.h"

#include <algorithm>
#include <string_view>

#include "mxlib/core/container_growth.h"
#include "mxlib/graphics/draw_composite.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/database.h"
#include "runtime/events/event_host.h"
#include "runtime/map/character_sprite.h"
#include "runtime/map/map_context.h"
#include "runtime/map/map_images.h"
#include "runtime/map/map_text_decimal.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: a file name of the image table (system database type 13); the custom text's file name goes through
// the growth helpers, and choosing a panorama has no failure of its own

namespace {

// Settings for a layer drawn without a system state: kept, but never shown to the game.
Game_SystemState& LayerFallbackState() {
    static Game_SystemState state;
    return state;
}

Game_SystemState& LayerState() {
    return EventHost.systemState ? *EventHost.systemState : LayerFallbackState();
}

std::string LayerTextCodes(const std::string& text) {
    return EscapeSpansToTextCodes(text);
}

// The "SoftModeFlag" of Game.ini, as the sprites read it.
int32_t LayerSoftModeFlag() {
    return CharSpriteHooks().softModeFlag ? CharSpriteHooks().softModeFlag() : 0;
}

// (v mod m) in 0 .. m - 1.
int32_t LayerWrap(int64_t v, int64_t m) {
    return m > 0 ? int32_t(((v % m) + m) % m) : 0;
}

}  // namespace

void MapView_LayerScroll::Advance(int64_t stepX, int64_t stepY, int32_t divisor, int32_t displayX, int32_t displayY,
                                  int32_t shakeX, int32_t shakeY, int32_t width, int32_t height) {
    const int64_t w8 = 8 * int64_t(std::max(1, width));
    const int64_t h8 = 8 * int64_t(std::max(1, height));
    int64_t ax = int64_t(accumX) + stepX + w8;
    int64_t ay = int64_t(accumY) + stepY + h8;
    const int64_t px = divisor != 0 ? (-2 * int64_t(displayX)) / divisor : 0;
    const int64_t py = divisor != 0 ? (-2 * int64_t(displayY)) / divisor : 0;
    const int64_t ox = ax + px + shakeX;
    const int64_t ty = py + h8 + ay + shakeY;
    if (ox > 0) ax = ax - (ox + w8) + (ox + w8) % w8;
    if (ty > h8) ay = ty % h8 - ty + ay;
    // Only an accumulator's remainder by the image's size moves the layer (each wrap above
    // keeps it): one that leaves the range of its field, after a large parallax shift or
    // speed, is reduced to that remainder, so the layer goes on where it stands.
    const auto kept = [](int64_t v, int64_t m) {
        return int32_t(v >= INT32_MIN / 2 && v <= INT32_MAX / 2 ? v : v % m);
    };
    accumX = kept(ax, w8);
    accumY = kept(ay, h8);
    offsetX = LayerWrap(ox + w8, w8);
    offsetY = LayerWrap(ty, h8);
}

void PanoramaWrapPieces(int32_t sx, int32_t sy, int32_t w, int32_t h, MapView_WrapPiece out[4]) {
    out[0] = {sx, sy, 0, 0, w - sx, h - sy};
    out[1] = {0, 0, w - sx, h - sy, sx, sy};
    out[2] = {0, sy, w - sx, 0, sx, h - sy};
    out[3] = {sx, 0, 0, h - sy, w - sx, sy};
}

MapView_CustomText ParseLayerCustomText(const std::string& text, int32_t speedX, int32_t speedY, int32_t divisor) {
    MapView_CustomText out;
    out.speedX = speedX;
    out.speedY = speedY;
    out.divisor = divisor;
    // Any event can write the text, as long as it likes: it is read in place, with its "\r"
    // counted as removed once it has lines, and only the file name is copied.
    const size_t first = text.find('\n');
    const std::string_view whole(text);
    const std::string_view line = whole.substr(0, first);
    std::string name;
    out.hasLines = first != std::string::npos;
    if (!out.hasLines) {
        out.nameCopied = MxLib::TryAppend(name, line.begin(), line.end());
    } else if (MxLib::TryReserve(name, line.size() - size_t(std::count(line.begin(), line.end(), '\r')))) {
        for (char c : line)
            // alloc-ok: within the room reserved above
            if (c != '\r') name.push_back(c);
    } else {
        out.nameCopied = false;
    }
    // The escape spans' conversion makes a working copy and its result.
    out.nameCopied = out.nameCopied && MxLib::TryGrow(3 * name.size(), [&] { out.fileName = LayerTextCodes(name); });
    if (!out.hasLines) return out;
    // Line k (1 or 2) ends at the next "\n"; the divisor is read from all that follows.
    size_t at = first;
    int32_t* values[3] = {&out.speedX, &out.speedY, &out.divisor};
    for (size_t k = 0; k < 3 && at != std::string::npos; ++k) {
        const size_t next = whole.find('\n', at + 1);
        const size_t end = k < 2 && next != std::string::npos ? next : whole.size();
        *values[k] = MapTextDecimal(whole.substr(at + 1, end - at - 1), true);
        at = next;
        if (k == 2) out.divisor = std::clamp(out.divisor, -999, 999);
    }
    return out;
}

MapView_LayerSettings LayerSettingsOf(Game_SystemState& state, bool fog) {
    MapView_LayerSettings s;
    if (fog) {
        s.setting = &state.fogNumber;
        s.speedX = &state.fogScrollX;
        s.speedY = &state.fogScrollY;
        s.divisor = &state.fogThird;
        s.customText = &state.customFog;
        s.changed = &Runtime.fogChanged;
    } else {
        s.setting = &state.panoramaNumber;
        s.speedX = &state.panoramaScrollX;
        s.speedY = &state.panoramaScrollY;
        s.divisor = &state.panoramaThird;
        s.customText = &state.customPanorama;
        s.changed = &Runtime.panoramaChanged;
    }
    return s;
}

MapView_ImageLayer::MapView_ImageLayer(bool fog, bool resetDivisor) : fog_(fog) {
    if (resetDivisor) *Settings().divisor = 0;
}

MapView_LayerSettings MapView_ImageLayer::Settings() const {
    return LayerSettingsOf(LayerState(), fog_);
}

int32_t MapView_ImageLayer::Setting() const {
    return *Settings().setting;
}

void MapView_ImageLayer::ApplySettings() {
    const MapView_LayerSettings s = Settings();
    scroll = MapView_LayerScroll();
    imageIndex = -1;
    imageWidth = imageHeight = 2;
    const int32_t setting = Setting();
    std::string name;
    bool named = true;
    if (setting == -1) {
        s.customText->clear();
    } else if (setting == -2) {
        // A text with lines still waiting for LoadImage names its file in the first line.
        MapView_CustomText parsed = ParseLayerCustomText(*s.customText, 0, 0, 0);
        named = parsed.nameCopied;
        name = std::move(parsed.fileName);
    } else if (setting >= 0) {
        Game_Database& db = EventHost.SystemDb();
        // The name is copied through the growth helpers from where it stands, as a custom text's.
        if (const std::string* held = db.StringFieldRef(13, setting, 0))
            named = MxLib::TryGrow(held->size(), [&] { name = *held; });  // alloc-ok: inside the growth check
        else
            name = db.GetString(13, setting, 0);  // alloc-ok: the stand-in text of a missing entry, with its report
        *s.speedX = db.GetInt(13, setting, 1);
        *s.speedY = db.GetInt(13, setting, 2);
        if (db.FieldCount(13) >= 4) *s.divisor = db.GetInt(13, setting, 3);
    }
    if (setting != -1 && (!name.empty() || !named)) {
        // A name the memory cannot hold names no image that can be had.
        const int32_t index = named ? MapViewImages::Load(name, 0, 0) : -1;
        if (index < 0) {
            ErrorBox(true,
                     FormatMessageText(GetMessageText(fog_ ? u"フォグ画像%d番に変更されましたが、画像がありません！"
                                                           : u"遠景画像%d番に変更されましたが、画像がありません！"),
                                       setting),
                     name, "");
            s.customText->clear();
            appliedSetting = setting;
            return;
        }
        imageIndex = index;
        MapViewImages::Size(index, &imageWidth, &imageHeight);
        // A text with lines keeps them for LoadImage, which takes the speeds from them.
        if (setting != -2 || s.customText->find('\n') == std::string::npos) *s.customText = std::move(name);
    }
    appliedSetting = setting;
    UpdateScroll();
}

void MapView_ImageLayer::LoadImage() {
    const MapView_LayerSettings s = Settings();
    *s.changed = 0;
    MapView_CustomText parsed = ParseLayerCustomText(*s.customText, *s.speedX, *s.speedY, *s.divisor);
    // Only a text of lines gives way to its file name; a bare name stays as it was written.
    // A name the memory cannot hold leaves the text as it stands and names no image that can
    // be had.
    const bool replaced = parsed.nameCopied && parsed.hasLines;
    if (replaced) *s.customText = std::move(parsed.fileName);
    const std::string& fileName = replaced ? *s.customText : parsed.fileName;
    *s.speedX = parsed.speedX;
    *s.speedY = parsed.speedY;
    *s.divisor = parsed.divisor;
    if (parsed.nameCopied && fileName.empty()) {
        *s.setting = -1;
        return;
    }
    const int32_t index = parsed.nameCopied ? MapViewImages::Load(fileName, 0, 0) : -1;
    if (index < 0) {
        ErrorBox(true,
                 GetMessageText(fog_ ? u"フォグ画像が変更されましたが、以下の画像はありません！"
                                     : u"遠景画像が変更されましたが、以下の画像はありません！"),
                 fileName, "");
        imageIndex = -1;
        return;
    }
    imageIndex = index;
    MapViewImages::Size(index, &imageWidth, &imageHeight);
    const int32_t scale = std::max(1, ScreenScale);
    if (imageWidth < ScreenWidth / scale || imageHeight < ScreenHeight / scale)
        ErrorBox(
            true,
            FormatMessageText(
                GetMessageText(
                    fog_ ? u"変更されたフォグ画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"
                         : u"変更された遠景画像が、１画面以上のサイズになっていません！ > 横%d 縦%d (必須 %dx%d以上)"),
                imageWidth, imageHeight, ScreenWidth / scale, ScreenHeight / scale),
            fileName, GetMessageText(u"このままでは正常に表示されません、画像のサイズを１画面分に増やしてください"));
    scroll = MapView_LayerScroll();
    *s.setting = -2;
    appliedSetting = -2;
}

void MapView_ImageLayer::UpdateScroll() {
    if (Setting() == -1 || imageIndex == -1) return;
    const MapView_LayerSettings s = Settings();
    const Game_MapState* map = MapContext::Map();
    // Events write the speeds: a step of the panorama's can pass 32 bits.
    const int64_t step = std::max(1, FrameStep);
    const int64_t speedX = *s.speedX;
    const int64_t speedY = *s.speedY;
    const int64_t stepX = fog_ ? speedX / step : step * speedX;
    const int64_t stepY = fog_ ? speedY / step : step * speedY;
    scroll.Advance(stepX, stepY, *s.divisor, map ? map->displayX : 0, map ? map->displayY : 0,
                   map ? map->shakeOffsetX : 0, map ? map->shakeOffsetY : 0, imageWidth, imageHeight);
}

void MapView_ImageLayer::Blend() const {
    const int32_t soft = LayerSoftModeFlag();
    if (!fog_) {
        // Only 1 is software rendering: any other flag draws as with 0.
        if (soft == 1)
            MxLib::BlendModeSet(1, 254);
        else
            MxLib::BlendModeSet(0, 255);
        return;
    }
    const Game_SystemState& state = LayerState();
    const int32_t kind = state.fogBlend;
    const int32_t mode = kind <= 0 ? 1 : kind == 1 ? 2 : kind == 2 ? 3 : 4;
    MxLib::BlendModeSet(mode, std::clamp(state.fogOpacity, 0, 255 - soft));
}

void MapView_ImageLayer::Draw() {
    if (appliedSetting != Setting()) ApplySettings();
    if (*Settings().changed) LoadImage();
    if (Setting() == -1 || imageIndex == -1) return;
    const std::vector<int32_t>& handles = MapViewImages::Handles(imageIndex);
    if (handles.empty()) return;
    Blend();
    const Game_MapState* map = MapContext::Map();
    const int32_t zoom = map ? map->zoom.currentZoom : 100;
    const int32_t trans = fog_ ? 1 : 0;
    if (int64_t(zoom) * std::max(1, ScreenScale) == 100) {
        MapView_WrapPiece pieces[4];
        PanoramaWrapPieces(scroll.offsetX / 8, scroll.offsetY / 8, imageWidth, imageHeight, pieces);
        for (const MapView_WrapPiece& p : pieces)
            if (p.width > 0 && p.height > 0)
                MxLib::GraphRectDraw(p.destX, p.destY, p.srcX, p.srcY, p.width, p.height, handles[0], trans, 0, 0);
        return;
    }
    if (scroll.offsetX >= 4 && scroll.offsetX <= 7) scroll.offsetX = 8;
    if (scroll.offsetY >= 4 && scroll.offsetY <= 7) scroll.offsetY = 8;
    DrawZoomed(handles[0], scroll.offsetX / 8, scroll.offsetY / 8);
}

void MapView_ImageLayer::DrawZoomed(int32_t handle, int32_t sx, int32_t sy) const {
    const Game_MapState* map = MapContext::Map();
    const int64_t scale = std::max(1, ScreenScale);
    const int64_t zoom = map ? map->zoom.currentZoom : 100;
    const int64_t cx = map ? map->zoom.currentX : 0;
    const int64_t cy = map ? map->zoom.currentY : 0;
    auto edge = [](int64_t p) { return int(std::clamp<int64_t>(p, -1000000000, 1000000000)); };
    auto mapX = [&](int64_t p) { return edge(p * scale + (p - cx) * (zoom - 100) * scale / 100); };
    auto mapY = [&](int64_t p) { return edge(p * scale + (p - cy) * (zoom - 100) * scale / 100); };
    MapView_WrapPiece pieces[4];
    PanoramaWrapPieces(sx, sy, imageWidth, imageHeight, pieces);
    const int32_t trans = fog_ ? 1 : 0;
    for (const MapView_WrapPiece& p : pieces) {
        if (p.width <= 0 || p.height <= 0) continue;
        const MxLib::HANDLE_ID piece = MxLib::GraphDerive(p.srcX, p.srcY, p.width, p.height, handle);
        if (piece < 0) continue;
        MxLib::GraphExtendDraw(mapX(p.destX), mapY(p.destY), mapX(p.destX + p.width), mapY(p.destY + p.height), piece,
                               trans);
        MxLib::GraphDelete(piece);
    }
}

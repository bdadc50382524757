/*
 * Builds the window title shown during start-up and the plain title shown afterwards, and draws
 * the loading screen from images named in the basic data's string settings. Titles come from
 * templates whose "<TITLE>", "<TITLE_PLUS>", "<SOFT>" and "<GUAGE>" markers are filled from string
 * settings, the rendering mode and the start-up stage. DrawLoadingScreen is driven by codes: a
 * reset seeds the screen's own random generator and drops the images, a load reads the background
 * and gauge, resolving "<RAND>" spans from that random value, and codes -100 to 199 draw one
 * frame. The handles and sizes live in the global LoadingScreen, so frames show images only after
 * a load.
 */
#include "runtime/shell/loading_screen.h"

#include <algorithm>
#include <utility>

#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/default_font.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/draw_composite.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_record.h"
#include "mxlib/graphics/graphics_state.h"
#include "platform/services.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/game_ini.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: titles from the game's settings or title text, a 4-step gauge, image paths, a line per missing image

bool WindowTitleGaugeShown = false;
Game_LoadingScreen LoadingScreen;

namespace {

// Blend-mode values passed to the layer's BlendModeSet.
constexpr int kLoadingBlendNone = 0;
constexpr int kLoadingBlendAlpha = 1;
constexpr int kLoadingBlendAdd = 2;
// How long the list of missing images stays on screen before loading goes on.
constexpr int32_t kLoadingErrorWaitMs = 1500;
constexpr int kLoadingErrorFontSize = 14;

// Out-of-range indexes read as an empty string, so missing settings mean no template or no image.
const std::string& TitleSetting(size_t index) {
    static const std::string empty;
    return index < BasicInfo.stringSettings.size() ? BasicInfo.stringSettings[index] : empty;
}

// Missing word settings read as 0, so a missing gauge position puts it at the origin and a missing
// screen size makes the fades cover no area.
int32_t TitleWord(size_t index) {
    return index < BasicInfo.wordSettings.size() ? BasicInfo.wordSettings[index] : 0;
}

uint8_t TitleByte(size_t index) {
    return index < BasicInfo.byteSettings.size() ? BasicInfo.byteSettings[index] : 0;
}

void ReplaceEvery(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes past the inserted text, so a replacement that contains `from` is not
    // replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string SoftModeTag() {
    // Any soft-mode flag of 1 or more gives the catalogue's tag; otherwise the tag is empty.
    return IniSettings.softModeFlag >= 1 ? GetMessageText(u"【ソフトウェアモード】") : "";
}

std::string TitleWithNames(std::string title) {
    // "<TITLE>" is filled first, so a title name that itself contains "<TITLE_PLUS>" is filled by
    // the second pass too.
    ReplaceEvery(title, "<TITLE>", TitleSetting(0));
    ReplaceEvery(title, "<TITLE_PLUS>", TitleSetting(8));
    return title;
}

// String setting 12 (or the catalogue's template) with the game's names; "<SOFT>" becomes
// the given tag. Without `useSetting` the catalogue's template stands whatever the setting.
std::string PlainTitle(const std::string& softTag, bool useSetting = true) {
    std::string title = useSetting ? TitleSetting(12) : std::string();
    // An empty setting, or one not asked for, falls back to the catalogue's template.
    if (title.empty()) title = GetMessageText(u"<TITLE><TITLE_PLUS>　 <SOFT>　 F4:画面変更 / F8:情報変更");
    title = TitleWithNames(title);
    // Done after the names, so a name containing "<SOFT>" also receives the tag.
    ReplaceEvery(title, "<SOFT>", softTag);
    return title;
}

}  // namespace

std::string ExpandTitleOverride(std::string text) {
    text = TitleWithNames(std::move(text));
    // Unlike the plain title, the tag appears only in test play; outside it "<SOFT>" is simply
    // removed.
    ReplaceEvery(text, "<SOFT>", TestPlayFlag != 0 ? SoftModeTag() : std::string());
    return text;
}

namespace {

// Before the layer starts, only data stored as UTF-8 has its own template read.
std::string PreLayerTitle() {
    // The software-mode tag is always empty at this stage.
    return PlainTitle("", BasicInfo.IsUtf8() == 1);
}

// Deterministic per seed; the loading screen's own, so the game's generator is untouched.
uint32_t LoadingRandomNext(uint32_t& state) {
    // A linear congruential step; bits 16 to 30 of the new state are returned, a value from 0 to
    // 32767.
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
}

uint32_t& LoadingRandomState() {
    // Starts at 1, so until the first reset the values are the same on every run.
    static uint32_t state = 1;
    return state;
}

void LoadingDrawRandom() {
    // Each draw advances the shared state and keeps the result for the next load's "<RAND>" spans.
    LoadingScreen.randomValue = LoadingRandomNext(LoadingRandomState());
    LoadingScreen.randomDrawn = true;
}

void LoadingDeleteImages() {
    // Only valid handles are deleted; the fields return to -1 and zero sizes, so later frames draw
    // no image until the next load.
    if (LoadingScreen.background != -1) MxLib::GraphDelete(LoadingScreen.background);
    if (LoadingScreen.gauge != -1) MxLib::GraphDelete(LoadingScreen.gauge);
    LoadingScreen.background = LoadingScreen.gauge = -1;
    LoadingScreen.backgroundWidth = LoadingScreen.backgroundHeight = 0;
    LoadingScreen.gaugeWidth = LoadingScreen.gaugeHeight = 0;
}

// Loads one image, `relative` below the data folder; a failure adds its line to `errors`.
// A name that would leave the folder (or names a device) is not looked for.
int32_t LoadingLoadImage(const std::string& relative, const std::string& name, int32_t& width, int32_t& height,
                         std::string& errors) {
    const std::string path = DataFolder + relative;
    // A path outside the game folder takes the same failure path as a missing file, so the player
    // sees the same not-found line.
    const int32_t handle = IsPathInsideGameFolder(relative) ? MxLib::GraphLoad(path.c_str(), 1) : -1;
    if (handle == -1) {
        // The line names the setting as written, not the expanded path.
        errors += FormatMessageText(GetMessageText(u"%s が見つかりません"), name.c_str());
        errors += "\r\n\r\n";
        return -1;
    }
    int w = 0, h = 0;
    MxLib::GraphSizeGet(handle, &w, &h);
    width = w;
    height = h;
    return handle;
}

void LoadingLoad() {
    std::string errors;
    const std::string& background = TitleSetting(9);
    if (!background.empty()) {
        // Only the background's name is expanded with the random value, so a reset before the load
        // can pick a different background file; the gauge name gets no such expansion.
        const std::string relative = ExpandLoadingImageName(background, LoadingScreen.randomValue);
        LoadingScreen.loadedBackgroundPath = DataFolder + relative;
        // The old handle is released first; if the new load fails the field becomes -1.
        if (LoadingScreen.background != -1) MxLib::GraphDelete(LoadingScreen.background);
        LoadingScreen.background = LoadingLoadImage(relative, background, LoadingScreen.backgroundWidth,
                                                    LoadingScreen.backgroundHeight, errors);
    }
    const std::string& gauge = TitleSetting(10);
    if (!gauge.empty()) {
        std::string relative = gauge;
        if (relative.find("<LIGHT>") != std::string::npos) {
            // "<LIGHT>" anywhere in the gauge name selects additive drawing and is removed from
            // the path that is loaded.
            LoadingScreen.gaugeBlend = 1;
            ReplaceEvery(relative, "<LIGHT>", "");
        }
        LoadingScreen.loadedGaugePath = DataFolder + relative;
        if (LoadingScreen.gauge != -1) MxLib::GraphDelete(LoadingScreen.gauge);
        LoadingScreen.gauge =
            LoadingLoadImage(relative, gauge, LoadingScreen.gaugeWidth, LoadingScreen.gaugeHeight, errors);
    }
    // Every collected line is drawn at once, white on black at size 14, and held for 1.5 seconds;
    // the load keeps whatever images did load.
    if (!errors.empty()) {
        MxLib::DefaultFontSizeSet(kLoadingErrorFontSize);
        MxLib::DefaultFontDrawString(10, 120, errors.c_str(), MxLib::ScreenColorFromRgb(255, 255, 255),
                                     MxLib::ScreenColorFromRgb(0, 0, 0));
        MxLib::FramePresent();
        MxLib::ClockWaitMs(kLoadingErrorWaitMs);
    }
}

void LoadingDrawFrame(int32_t code) {
    // A scale below 1 counts as 1, so images are never drawn at zero size.
    const int32_t scale = std::max<int32_t>(ScreenScale, 1);
    MxLib::DrawScreenClearAll();
    MxLib::BlendModeSet(kLoadingBlendAlpha, 255);
    // The background is stretched from the origin to its own size times the scale.
    if (LoadingScreen.background != -1)
        MxLib::GraphExtendDraw(0, 0, LoadingScreen.backgroundWidth * scale, LoadingScreen.backgroundHeight * scale,
                               LoadingScreen.background, 1);
    // Negative codes are the fade-in range and draw no gauge; codes above 100 draw it full.
    if (code >= 0 && LoadingScreen.gauge != -1) {
        MxLib::BlendModeSet(LoadingScreen.gaugeBlend == 1 ? kLoadingBlendAdd : kLoadingBlendAlpha, 255);
        // With a 200-pixel gauge, code 37 shows 37 * 200 / 100 = 74 pixels of the image's left
        // part, placed at the position in word settings 19 and 20.
        const int32_t shown = std::min<int32_t>(code, 100) * LoadingScreen.gaugeWidth / 100;
        const int32_t x = TitleWord(19) * scale;
        const int32_t y = TitleWord(20) * scale;
        if (shown > 0)
            MxLib::GraphRectExtendDraw(x, y, x + shown * scale, y + LoadingScreen.gaugeHeight * scale, 0, 0, shown,
                                       LoadingScreen.gaugeHeight, LoadingScreen.gauge, 1);
    }
    // Word settings 16 and 17 give the area the fades cover.
    const int32_t width = TitleWord(16) * scale;
    const int32_t height = TitleWord(17) * scale;
    const uint32_t black = MxLib::ScreenColorFromRgb(0, 0, 0);
    // With bit 1 of byte setting 33, codes -100 to -1 cover the frame with black at alpha 255 *
    // -code / 100: -100 is fully black and -50 draws at 127.
    if (code < 0 && (TitleByte(33) & 1)) {
        MxLib::BlendModeSet(kLoadingBlendAlpha, -255 * code / 100);
        MxLib::FillBoxDraw(0, 0, width, height, black);
    }
    // With bit 2, codes 101 to 199 fade out to black: code 150 draws at alpha 127 and code 199 at
    // 252.
    if (code > 100 && (TitleByte(33) & 2)) {
        MxLib::BlendModeSet(kLoadingBlendAlpha, std::min(255, (code - 100) * 255 / 100));
        MxLib::FillBoxDraw(0, 0, width, height, black);
    }
    // The blend mode is reset before presenting so later drawing starts unblended.
    MxLib::BlendModeSet(kLoadingBlendNone, 255);
    MxLib::FramePresent();
}

}  // namespace

std::string ComposeWindowTitle(int32_t stage) {
    std::string title;
    // Only UTF-8 data has its own start-up template read; other data always gets the catalogue's
    // starting text.
    if (BasicInfo.IsUtf8() == 1) {
        if (stage == -1) return PreLayerTitle();
        title = TitleWithNames(TitleSetting(11));
        // The tag goes before the emptiness test: a template that is only the tag in hardware
        // mode takes the starting title with its gauge.
        ReplaceEvery(title, "<SOFT>", SoftModeTag());
        // Seeing the marker once makes every later title of this run draw the gauge.
        if (title.find("<GUAGE>") != std::string::npos) WindowTitleGaugeShown = true;
    }
    // An empty result, including a template left empty once the tag is replaced, falls back to the
    // starting text, which always carries the gauge.
    if (title.empty()) {
        if (stage == -1) return PreLayerTitle();
        // The starting text alone goes through the catalogue; the gauge and the tag follow it.
        title = std::string(GetMessageText(u"起動中です、初期化処理を行っています")) + " <GUAGE>" + "  <SOFT>";
        WindowTitleGaugeShown = true;
    }
    if (WindowTitleGaugeShown) {
        // The stage is clamped to 0 to 4: stage 2 gives two of the first mark followed by two of
        // the second.
        const int32_t filled = std::clamp<int32_t>(stage, 0, 4);
        std::string gauge;
        for (int32_t i = 0; i < filled; ++i) gauge += GetMessageText(u"■ ");
        for (int32_t i = filled; i < 4; ++i) gauge += GetMessageText(u"□ ");
        ReplaceEvery(title, "<GUAGE>", gauge);
    }
    // Fills a "<SOFT>" that came in with the fallback text.
    ReplaceEvery(title, "<SOFT>", SoftModeTag());
    return title;
}

void UpdateWindowTitle(bool, int32_t stage) {
    const std::string title = ComposeWindowTitle(stage);
    MxLib::WindowTitleSet(title.c_str());
    // The pump runs only once the layer reports itself initialised, so the title can be set
    // earlier without it.
    if (MxLib::LibSystemStateGet().initialised) MxLib::MessageLoopStep();
}

std::string PlainWindowTitle() {
    return PlainTitle(SoftModeTag());
}

std::string ExpandLoadingImageName(const std::string& name, uint32_t randomValue) {
    std::string out = name;
    size_t at = 0;
    // The scan resumes after each inserted number, so a number is never read as a new span; a
    // "<RAND" with no closing '>' ends the expansion and leaves the rest as written.
    while ((at = out.find("<RAND", at)) != std::string::npos) {
        const size_t close = out.find('>', at);
        if (close == std::string::npos) break;
        uint32_t n = 0;
        // Only digits right after "<RAND" count, and reading stops once n reaches 100000000,
        // keeping n within uint32_t; "<RAND12x>" reads 12 and the whole span up to '>' is
        // replaced.
        for (size_t i = at + 5; i < close && out[i] >= '0' && out[i] <= '9' && n < 100000000u; ++i)
            n = n * 10 + uint32_t(out[i] - '0');
        if (n == 0) n = 1;  // a span of 0 would divide by zero
        // Random 37 with "<RAND5>" gives 37 % 5 + 1 = 3; the result is always 1 to n.
        const std::string value = std::to_string(randomValue % n + 1);
        out.replace(at, close + 1 - at, value);
        at += value.size();
    }
    return out;
}

void DrawLoadingScreen(int32_t code) {
    // The first call of any kind draws a value from the unseeded state, so a load before any reset
    // still has one.
    if (!LoadingScreen.randomDrawn) LoadingDrawRandom();
    if (code == kLoadingScreenReset) {
        // A reset reseeds from the platform clock's milliseconds, draws a fresh value for the next
        // load and then drops the images.
        LoadingRandomState() = Platform::Clock().TickMs();
        LoadingDrawRandom();
        LoadingDeleteImages();
        return;
    }
    if (code == kLoadingScreenLoad) {
        LoadingLoad();
        return;
    }
    // This range covers the fade-in below 0, the gauge's 0 to 100 and the fade-out above 100.
    if (code >= -100 && code <= 199) LoadingDrawFrame(code);
}

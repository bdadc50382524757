/*
 * Builds the window title and the test-play overlays once per drawn frame, and keeps the play-time
 * clock. UpdateTitleBarInfo is the entry point. It counts drawn frames into a per-second rate,
 * then chooses a title from Runtime.titleInfoCountdown: the game's own title, or an information
 * title that is the detailed one in test play and the plain one otherwise. The caller is expected
 * to run it every frame. FrameRateSampler moves SystemState's play time forward from the
 * millisecond clock and reports the measured update rate. TitleBarState holds the counters and the
 * last values shown, so the plain title is rewritten only when one of them changes.
 */
#include "runtime/shell/title_bar_info.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "mxlib/core/clock.h"
#include "mxlib/core/window_state.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_query.h"
#include "mxlib/graphics/graphics_state.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/events/event_arithmetic.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/presentation/picture_image_cache.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/frame_loop.h"
#include "runtime/shell/game_application.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_replay.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/loading_screen.h"
#include "runtime/shell/sound_manager.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: window titles, bar marks bounded by their count, runner entries bounded by the call-chain limit

Game_TitleBarState TitleBarState;
// Holds the play-time base: the clock millisecond up to which whole seconds have already been
// added to the play time.
Game_FrameRateSampler FrameRateSamplerState;

namespace {

constexpr size_t kTitleBufferBytes = 256;
// Upper limit on the bar marks LongestUpdateText appends, whatever the duration.
constexpr int kMaxBarMarks = 21;
constexpr int kTitleBlendNone = 0;
constexpr int kTitleBlendAlpha = 1;

// The catalogue's formats print 64-bit numbers the Windows way.
std::string Int64Format(std::string format) {
    // The search resumes at the replacement point, and "%lld" cannot match again. Example:
    // "%I64d.%I64dms" becomes "%lld.%lldms".
    for (size_t at = format.find("%I64d"); at != std::string::npos; at = format.find("%I64d", at))
        format.replace(at, 5, "%lld");
    return format;
}

// The first call opens the window. Each call adds one frame. Once 1000 ms have passed, the count
// becomes drawRate and a new window starts at nowMs. Example: 60 calls between 0 and 1000 ms give
// drawRate 60.
void DrawRateCount(int32_t nowMs) {
    Game_TitleBarState& s = TitleBarState;
    if (!s.drawStarted) {
        s.drawStarted = true;
        s.drawStartMs = nowMs;
    }
    ++s.drawCounter;
    if (nowMs - s.drawStartMs >= 1000) {
        s.drawRate = s.drawCounter;
        s.drawCounter = 0;
        s.drawStartMs = nowMs;
    }
}

void DrawReplayClock() {
    const int32_t frames = InputReplay.playedFrames;
    char text[32];
    // Frames are shown as hours, minutes and seconds at 60 frames a second. Example: 223500 frames
    // gives "01:02:05".
    std::snprintf(text, sizeof text, "%.2i:%.2i:%.2i", frames / 216000, frames % 216000 / 3600, frames % 3600 / 60);
    MxLib::DefaultFontDrawString(530, 460, text, MxLib::ScreenColorFromRgb(235, 235, 255),
                                 MxLib::ScreenColorFromRgb(0, 0, 0));
}

// The test-play information title is formatted into a buffer of its own; every other title
// goes to the window whole.
void SetInfoTitle(std::string title) {
    // Example: a 300-byte title is cut at byte 255. If that byte continues a multi-byte character,
    // the cut moves back to the character's first byte.
    if (title.size() >= kTitleBufferBytes) {
        // Cut at a character's start, so the title stays valid UTF-8.
        size_t end = kTitleBufferBytes - 1;
        while (end > 0 && (uint8_t(title[end]) & 0xC0) == 0x80) --end;
        title.resize(end);
    }
    MxLib::WindowTitleSet(title.c_str());
}

void TestPlayInfoTitle() {
    Game_TitleBarState& s = TitleBarState;
    // Setting the countdown to 1 makes the next UpdateTitleBarInfo take this branch again. A -11
    // state therefore turns into 1.
    Runtime.titleInfoCountdown = 1;
    // The title is rebuilt only on every fifth drawn frame, when drawCounter is a multiple of 5.
    if (s.drawCounter % 5 != 0) return;
    int64_t longest = 0;
    for (const int64_t us : Runtime.frameStampsUs) longest = std::max(longest, us);
    // The executed-line count goes into a five-slot ring, and the maximum over the ring is
    // displayed. A short dip therefore does not show until five samples have passed.
    s.executedLineRing[size_t(s.executedLineIndex)] = Runtime.executedLines;
    s.executedLineIndex = (s.executedLineIndex + 1) % 5;
    int32_t lines = 0;
    for (const int32_t n : s.executedLineRing) lines = std::max(lines, n);
    const int64_t drawUs = Runtime.drawTimesUs[0];
    // A scale of at least 1 keeps the mouse division from dividing by zero.
    const int32_t scale = std::max<int32_t>(1, ScreenScale);
    // The format is rewritten to %lld before use, which matches the long long casts in the
    // arguments below.
    const std::string format =
        Int64Format(GetMessageText(u"FPS[描画%d=%I64d.%I64dms<%s>/内部%d]ﾏｳｽX%d Y%d/ｽﾌﾟﾗｲﾄ%d枚 [(%d.%dk)Ev処理]=%s"));
    const std::string title = FormatMessageText(
        format.c_str(), int(s.drawRate), (long long)(drawUs / 1000), (long long)(drawUs % 1000 / 100),
        SkipLevelName(SystemState.drawQualityMode), int(FrameRateSampler(false)), int(InputState.mouseWindowX / scale),
        int(InputState.mouseWindowY / scale), MxLib::GraphCountGet(), int(lines / 1000), int(lines % 1000 / 100),
        LongestUpdateText(longest).c_str());
    SetInfoTitle(title);
}

void PlainInfoTitle() {
    Game_TitleBarState& s = TitleBarState;
    const int32_t rate = FrameRateSampler(false);
    const int32_t level = SystemState.drawQualityMode;
    // When the state, draw rate, update rate and quality level all match the last shown values,
    // the window title is not set again.
    if (Runtime.titleInfoCountdown == s.lastState && s.drawRate == s.shownDrawRate &&
        rate == s.shownUpdateRate && level == s.shownLevel)
        return;
    const char* levelName = level == 0   ? GetMessageText(u"高スペック用/なめらか")
                            : level == 1 ? GetMessageText(u"中スペック用/ノーマル")
                                         : GetMessageText(u"低スペック用/ガクガク");
    // The hint is added only when basic byte setting 23 is at least 1.
    const std::string hint = BasicByteSetting(23) >= 1 ? GetMessageText(u"(F5で変更)") : "";
    std::string title;
    // Only mouse confinement setting 1 uses the longer format, which reports the confinement
    // switch as ON or OFF.
    if (Runtime.mouseConfinementSetting == 1)
        title = FormatMessageText(GetMessageText(u"[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更 / F9:カーソルロック[%s]"),
                                  int(s.drawRate), int(rate), levelName, hint.c_str(),
                                  Runtime.mouseConfinementSwitch ? "ON" : "OFF");
    else
        title = FormatMessageText(GetMessageText(u"[描画FPS%d/内部FPS%d] [%s%s]　 F8:情報変更"), int(s.drawRate),
                                  int(rate), levelName, hint.c_str());
    MxLib::WindowTitleSet(title.c_str());
    s.shownDrawRate = s.drawRate;
    s.shownUpdateRate = rate;
    s.shownLevel = level;
}

void OverlayText(int x, int y, const std::string& text, int r, int g, int b) {
    MxLib::DefaultFontDrawString(x, y, text.c_str(), MxLib::ScreenColorFromRgb(r, g, b),
                                 MxLib::ScreenColorFromRgb(0, 0, 0));
}

std::string RunnerEntry(const Game_CommandRunner& runner) {
    const bool onMap = runner.mapEventId != -1;
    const bool common = runner.commonEventId != -1;
    const std::string commonLabel = common ? GetMessageText(u" ｺﾓﾝ") : "";
    const int32_t line = runner.child.empty() ? runner.lineIndex : runner.lineIndex - 1;
    return FormatMessageText(GetMessageText(u"<%s%s%s%s %d行>"), onMap ? "Ev" : "",
                             onMap ? std::to_string(runner.mapEventId).c_str() : "", commonLabel.c_str(),
                             common ? std::to_string(runner.commonEventId).c_str() : "", int(line));
}

}  // namespace

// The first call sets the base to nowMs. Whole seconds are moved from the base into
// playTimeSeconds, and the remainder is left as playTimeMs. Example: base 1000 and now 3500 add 2
// seconds, move the base to 3000 and set playTimeMs to 500.
int32_t FrameRateSampler(bool count, int32_t nowMs) {
    Game_FrameRateSampler& s = FrameRateSamplerState;
    if (!s.started) {
        s.started = true;
        s.playTimeBaseMs = nowMs;
    }
    if (count) UpdateRateSampler.CountFrame(nowMs);
    // A game may write the play time, and the millisecond clock wraps: the sums wrap as
    // 32-bit integers do.
    if (EventSub(nowMs, s.playTimeBaseMs) >= 1000) {
        const int32_t seconds = EventSub(nowMs, s.playTimeBaseMs) / 1000;
        SystemState.playTimeSeconds = EventAdd(SystemState.playTimeSeconds, seconds);
        s.playTimeBaseMs = EventAdd(s.playTimeBaseMs, seconds * 1000);
    }
    Runtime.playTimeBaseMs = s.playTimeBaseMs;
    SystemState.playTimeMs = EventSub(nowMs, s.playTimeBaseMs);
    SystemState.measuredFps = UpdateRateSampler.rate;
    return SystemState.measuredFps;
}

int32_t FrameRateSampler(bool count) {
    return FrameRateSampler(count, MxLib::ClockMs());
}

// Up to 10 ms, each millisecond adds "|". From 10 to 25 ms, every third millisecond adds a mark,
// and after that every fifth. Example: 30000 µs gives "30.0ms" with 10 bars and 5 marks (at 12,
// 15, 18, 21 and 24).
std::string LongestUpdateText(int64_t longestUs) {
    std::string text =
        FormatMessageText("%lld.%lldms", (long long)(longestUs / 1000), (long long)(longestUs % 1000 / 100));
    int marks = 0;
    for (int64_t i = 0; i < longestUs / 1000 && marks < kMaxBarMarks; ++i) {
        if (i < 10) {
            text += "|";
        } else if (i <= 25) {
            if (i % 3 != 0) continue;
            text += GetMessageText(u"■");
        } else {
            if (i % 5 != 0) continue;
            text += GetMessageText(u"★");
        }
        ++marks;
    }
    return text;
}

const char* SkipLevelName(int32_t level) {
    // Any level other than 0 and 1 is named Skipx3.
    return level == 0 ? "NoSkip" : level == 1 ? "Skipx2" : "Skipx3";
}

void UpdateTitleBarInfo() {
    DrawRateCount(MxLib::ClockMs());
    if (ReplayPlaying) DrawReplayClock();
    int32_t& state = Runtime.titleInfoCountdown;
    // A countdown that just reached 0, or one at -10, restores the game's title (or the plain
    // title when the game's title is empty) and then settles at 0. Values 1 and -11 select the
    // information title.
    if ((state == 0 && TitleBarState.lastState != 0) || state == -10) {
        // The game's own title is handed on where it stands: the game makes it as long as it likes.
        if (SystemState.windowTitle.empty())
            MxLib::WindowTitleSet(PlainWindowTitle().c_str());
        else
            MxLib::WindowTitleSet(SystemState.windowTitle.c_str());
        state = 0;
    } else if (state == 1 || state == -11) {
        if (TestPlayFlag)
            TestPlayInfoTitle();
        else
            PlainInfoTitle();
    }
    if (TestPlayFlag && InputState.f8Held) DrawDebugOverlay();
    SystemState.titleBarValue = TitleBarState.drawRate;
    // The previous state is kept here, so the restore branch runs only on the call where the
    // countdown first becomes 0.
    TitleBarState.lastState = state;
}

void DrawDebugOverlay() {
    const int32_t width = ScreenWidth;
    MxLib::DrawBrightnessSet(255, 255, 255);
    // A black veil at alpha 180 covers the whole screen before any text is drawn.
    MxLib::BlendModeSet(kTitleBlendAlpha, 180);
    MxLib::FillBoxDraw(0, 0, width, ScreenHeight, MxLib::ScreenColorFromRgb(0, 0, 0));
    MxLib::BlendModeSet(kTitleBlendNone, 255);
    SetErrorBoxFont();
    OverlayText(
        0, 0,
        FormatMessageText(
            GetMessageText(u"[デバッグデータ]　　[ピクチャ %d(画像数%d)] ｽﾌﾟﾗｲﾄ数 %d / [音声数 %d]/ 現在マップ %d"),
            int(PictureTable.pictures.size()), PictureImageCache.EntryCount(), MxLib::GraphCountGet(),
            int(SoundManager.CountLoaded()), int(MapState.mapNumber)),
        255, 255, 255);
    int y = 22;
    OverlayText(0, y, GetMessageText(u"[実行中並列コモン]"), 255, 120, 120);
    int x = MessageLanguageIndex != 0 ? 160 : 120;
    if (CurrentApplication) {
        for (const Game_CommonEventRunner& runner : CurrentApplication->commonEventRunners) {
            if (runner.runner.empty()) continue;
            OverlayText(x, y,
                        FormatMessageText("%d(%d),", int(runner.commonEventIndex), int(runner.runner[0].lineIndex)),
                        255, 255, 255);
            x += 60;
            // Running-common entries are 60 pixels apart. A new row starts once x passes the width
            // minus 50.
            if (x > width - 50) {
                x = 0;
                y += 12;
            }
        }
    }
    y += 15;
    OverlayText(0, y, GetMessageText(u"[実行中イベント]"), 255, 120, 120);
    x = 120;
    const Game_CommandRunner* runner = &SystemState.mainRunner;
    if (runner->commands.kind != Game_CommandSource::Kind::None) {
        std::string line;
        int entries = 0;
        // The chain follows child[0] from the main runner. After every fourth entry the line is
        // drawn, and the next line starts at x 10.
        for (; runner; runner = runner->child.empty() ? nullptr : &runner->child[0]) {
            line += RunnerEntry(*runner);
            if (!runner->child.empty()) line += " -> ";
            if (++entries % 4 == 0) {
                OverlayText(x, y, line, 255, 255, 255);
                line.clear();
                x = 10;
                y += 12;
            }
        }
        if (!line.empty()) OverlayText(x, y, line, 255, 255, 255);
    }
    y += 22;
    OverlayText(0, y, GetMessageText(u"[読込ピクチャ]"), 255, 120, 120);
    // y is advanced inside each call, so each name gets its own 12-pixel row below the heading.
    for (const std::string& name : PictureImageCache.names) OverlayText(0, y += 12, name, 255, 255, 255);
    y += 12;
    OverlayText(0, y, GetMessageText(u"[読込サウンド]"), 255, 120, 120);
    for (const std::string& file : SoundManager.LoadedDatabaseFiles()) OverlayText(0, y += 12, file, 255, 255, 255);
    for (const auto& entry : musicNameCache) OverlayText(0, y += 12, entry.first, 255, 255, 255);
    for (const auto& entry : effectNameCache) OverlayText(0, y += 12, entry.first, 255, 255, 255);
    // The sprite names form a separate column at x 320, starting at y 76, regardless of how far
    // the left column has run.
    OverlayText(320, 62, GetMessageText(u"[読込スプライト]"), 255, 120, 120);
    y = 76;
    for (const auto& entry : GraphicCache.nameMap) {
        OverlayText(320, y, entry.first, 255, 255, 255);
        y += 12;
    }
    // A second veil at alpha 120 darkens the band from y 300 down, where the picture numbers are
    // listed.
    MxLib::BlendModeSet(kTitleBlendAlpha, 120);
    MxLib::FillBoxDraw(0, 300, width, ScreenHeight, MxLib::ScreenColorFromRgb(0, 0, 0));
    MxLib::BlendModeSet(kTitleBlendNone, 255);
    x = 0;
    y = 322;
    // The first row holds 11 picture numbers and every later row holds 10, each 60 pixels wide.
    int inLine = 0, lineLimit = 11;
    for (const Game_Picture& picture : PictureTable.pictures) {
        OverlayText(x, y, FormatMessageText("%d,", int(picture.number)), 255, 255, 255);
        x += 60;
        if (++inLine == lineLimit) {
            inLine = 0;
            lineLimit = 10;
            x = 0;
            y += 12;
        }
    }
}

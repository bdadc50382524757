/*
 * Draws the two test-play lists over a shaded snapshot of the screen and waits between pages
 * through TestPlayInputHost, whose default reads the game's input and message pump.
 * ShowVariableList lays entries out in 320-pixel columns, counting them first and reading each
 * value only as it is drawn, and calls itself again to scroll sideways. ShowPictureDetailList
 * pages through the pictures at four lines each, optionally only those under the mouse.
 * VariableListScroll and PictureListPage keep positions between openings, and both lists set the
 * default font size back on each exit after the list font is set.
 */
#include "runtime/shell/test_play_lists.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "mxlib/core/clock.h"
#include "mxlib/core/library.h"
#include "mxlib/font/default_font.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/draw_path.h"
#include "mxlib/graphics/draw_primitive.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"
#include "mxlib/graphics/graph_transfer.h"
#include "mxlib/graphics/graphics_state.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/text_encoding.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/presentation/picture_table.h"
#include "runtime/presentation/picture_values.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/game_runtime.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/input_state.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: test-play list lines, each cut from a variable's or picture's text the game already holds

int32_t VariableListScroll = 0;
// Kept between openings, clamped to the current page count when the list opens, and set to 0 when
// the list is closed past the last page.
int32_t PictureListPage = 0;

namespace {

constexpr int kListBlendNone = 0;
constexpr int kListBlendAlpha = 1;
constexpr int kListShade = 190;
constexpr int kColumnWidth = 320;
constexpr int kVariableLine = 10;
constexpr int kVariableSets = 10;
// Polls of a held decide or left button before a variable page turns, at least 480 ms at 16 ms
// waits.
constexpr int kPageHeldPolls = 30;
// Polls of a held key before the picture list repeats a page turn.
constexpr int kPictureHeldPolls = 12;
constexpr int kListWaitMs = 16;

uint32_t Rgb(int r, int g, int b) {
    return MxLib::ScreenColorFromRgb(r, g, b);
}

void ListText(int x, int y, const std::string& text, int r, int g, int b) {
    MxLib::DefaultFontDrawString(x, y, text.c_str(), Rgb(r, g, b), Rgb(0, 0, 0));
}

void ShadeScreen(int alpha) {
    MxLib::BlendModeSet(kListBlendAlpha, alpha);
    MxLib::FillBoxDraw(0, 0, ScreenWidth, ScreenHeight, Rgb(0, 0, 0));
    MxLib::BlendModeSet(kListBlendNone, 255);
}

// A copy of what the screen shows, drawn as the background of each page.
class ListSnapshot {
public:
    ListSnapshot() {
        // A failed create leaves graph_ at -1, and Draw and the destructor then do nothing.
        graph_ = MxLib::ScreenGraphCreate(ScreenWidth, ScreenHeight, 0);
        if (graph_ != -1) MxLib::DrawScreenToGraphCopy(0, 0, ScreenWidth, ScreenHeight, graph_);
    }
    ~ListSnapshot() {
        if (graph_ != -1) MxLib::GraphDelete(graph_);
    }
    ListSnapshot(const ListSnapshot&) = delete;
    ListSnapshot& operator=(const ListSnapshot&) = delete;
    void Draw() const {
        if (graph_ != -1) MxLib::GraphDraw(0, 0, graph_, 0);
    }

private:
    MxLib::HANDLE_ID graph_ = -1;
};

void RestoreListFont() {
    MxLib::DefaultFontSizeSet(SystemState.defaultFontSize);
}

// The run ends when the pump reports the end.
bool ListPumpEnded(const TestPlayInputHost& host) {
    // Each call pumps the message loop once through the host.
    if (!host.pumpEnded()) return false;
    Runtime.runState = -1;
    return true;
}

// Presents the page and waits for decide or the left button; false when the run ends.
bool VariablePageWait(const TestPlayInputHost& host) {
    MxLib::FramePresent();
    int held = 0;
    for (;;) {
        if (ListPumpEnded(host)) return false;
        const TestPlayInput in = host.poll();
        if (in.decidePressed || in.mouseLeftPressed) return true;
        // A held decide or left button turns the page after 30 polls in a row; a release starts
        // the count again.
        if (in.decideHeld || in.mouseLeftHeld) {
            if (++held > kPageHeldPolls) return true;
        } else {
            held = 0;
        }
        host.wait(kListWaitMs);
    }
}

std::string FirstBytes(const std::string& text, size_t n) {
    return text.substr(0, std::min(n, text.size()));
}

std::string CutToWidth(const std::string& text, unsigned width) {
    return CutUtf8ToWidth(text.c_str(), width, true);
}

// The list's sections: the normal and reserve variables of every set, then the string
// variables, system values and system strings, each entry named by the system database.
constexpr int kVariableSections = 4;

int32_t SectionTypeCount(int32_t type) {
    const Game_Database& sys = SystemDatabase;
    // Types the system database lacks count as 0 entries.
    return type < sys.TypeCount() ? sys.DataCount(type) : 0;
}

// The lines the list will show, counted from the data counts without reading a value.
int32_t CountVariableLines() {
    int64_t total = 0;
    // Sets 0 to 9 use types 14 to 23 and stop at the first type the database lacks: 16 types give
    // only sets 0 and 1. Types 4, 6 and 5 follow for the string, system and system-string
    // sections; headings are not counted, and the sum is capped at INT32_MAX.
    for (int32_t s = 0; s < kVariableSets && 14 + s < SystemDatabase.TypeCount(); ++s) total += SectionTypeCount(14 + s);
    for (const int32_t type : {4, 6, 5}) total += SectionTypeCount(type);
    return int32_t(std::min<int64_t>(total, INT32_MAX));
}

const char* VariableSectionHeading(int section) {
    static const char16_t* const kHeadings[kVariableSections] = {u"■通常変数-----", u"■文字列変数---", u"■ｼｽﾃﾑ変数-----",
                                                                 u"■ｼｽﾃﾑ文字列(読み取り専用)---"};
    // section is 0 to 3 here, the range the one caller loops over.
    return GetMessageText(kHeadings[section]);
}

// One entry's line, its value read now (the live values are those at the page's drawing).
std::string NormalVariableLine(int32_t set, int32_t i) {
    Game_CommandRunner& runner = SystemState.mainRunner;
    // The code combines set and index: set 2, index 5 reads 2000000 + 200000 + 5 = 2200005.
    const int32_t value = runner.ReadIntValue(2000000 + set * 100000 + i);
    const std::string name = CutToWidth(SystemDatabase.DataName(14 + set, i, 0), 36);
    return FormatMessageText(GetMessageText(u"■V%d-%.2i:%5d(%s)"), int(set), int(i), int(value), name.c_str());
}

}  // namespace

// Section 2 reads an integer at 9000000 + i. Sections 1 and 3 read only the first 32 bytes of a
// string at 3000000 + i or 9900000 + i, add the database name in brackets, and cut the whole to
// width 40.
std::string OtherVariableLine(int section, int32_t i) {
    Game_CommandRunner& runner = SystemState.mainRunner;
    Game_Database& sys = SystemDatabase;
    if (section == 2) {
        const int32_t value = runner.ReadIntValue(9000000 + i);
        const std::string name = CutToWidth(sys.DataName(6, i, 0), 36);
        return FormatMessageText(GetMessageText(u"★Sys%.2i:%5d(%s)"), int(i), int(value), name.c_str());
    }
    const bool strings = section == 1;
    const int32_t type = strings ? 4 : 5;
    // Only the bytes shown are read: a game may hold a whole file in a string.
    const std::string shown = CutToWidth(
        runner.ReadStringValueHead((strings ? 3000000 : 9900000) + i, 32) + "(" + sys.DataName(type, i, 0) + ")", 40);
    return FormatMessageText(GetMessageText(strings ? u"●S%.2i:%s" : u"※SysS%.2i:%s"), int(i), shown.c_str());
}

TestPlayInputHost& TestPlayInputHostInstalled() {
    // Built once on first use; the lambda fills the default pump, poll and wait.
    static TestPlayInputHost host = [] {
        TestPlayInputHost h;
        h.pumpEnded = [] { return MxLib::MessageLoopStep() != 0; };
        h.poll = [] {
            PollInputFor(true);
            const Game_InputState& s = InputState;
            TestPlayInput in;
            in.decidePressed = s.decidePressed;
            in.decideHeld = s.decideHeld;
            in.mouseLeftPressed = s.mouseLeftPressed;
            in.mouseLeftHeld = s.mouseLeftHeld;
            // Direction code 2 or a negative wheel gives down; code 8 or a positive wheel gives
            // up.
            in.downPressed = s.dir4Pressed == 2 || s.mouseWheel < 0;
            in.downHeld = s.downHeld;
            in.upPressed = s.dir4Pressed == 8 || s.mouseWheel > 0;
            in.upHeld = s.upHeld;
            in.ctrlPressed = s.ctrlPressed;
            in.cancelHeld = s.cancelHeld;
            in.mouseRightHeld = s.mouseRightHeld;
            in.escapePressed = s.escapePressed;
            in.mouseRightPressed = s.mouseRightPressed;
            in.f11Held = s.f11Held;
            in.f12Held = s.f12Held;
            return in;
        };
        h.wait = [](int32_t ms) { MxLib::ClockWaitMs(ms); };
        return h;
    }();
    return host;
}

void DrawListScrollBar(int32_t first, int32_t last, int32_t total) {
    const int32_t span = ScreenWidth - 10;
    const int32_t count = std::max(total, 1);
    MxLib::BoxDraw(5, ScreenHeight - 10, ScreenWidth - 5, ScreenHeight, Rgb(225, 225, 255), 0);
    MxLib::FillBoxDraw(span * first / count + 5, ScreenHeight - 10, span * last / count + 5, ScreenHeight,
                       Rgb(125, 125, 255));
}

void ShowVariableList(bool fromHotkey) {
    if (!TestPlayFlag) return;
    // A hot-key opening starts at scroll 0; the call that scrolls on keeps the stored scroll.
    if (fromHotkey) VariableListScroll = 0;
    const TestPlayInputHost& host = TestPlayInputHostInstalled();
    const ListSnapshot snapshot;
    MxLib::DrawBrightnessSet(255, 255, 255);
    SetErrorBoxFont();
    const int32_t scale = std::max<int32_t>(ScreenScale, 1);
    // The scaled width plus 20, rounded down to whole 320-pixel columns and at least one: 640 at
    // scale 1 gives 660 / 320 = 2 columns, 640.
    const int32_t pageWidth = std::max(kColumnWidth, (ScreenWidth / scale * scale + 20) / kColumnWidth * kColumnWidth);
    const int32_t scroll = VariableListScroll;
    ShadeScreen(kListShade);
    const Game_CommandRunner& main = SystemState.mainRunner;
    ListText(0 - scroll, 0,
             FormatMessageText(GetMessageText(u"Ev%d CommonEv%d %d行"), int(main.mapEventId), int(main.commonEventId),
                               int(main.lineIndex)),
             255, 255, 255);
    // Only the count comes first: each entry is read and formatted as its page is drawn.
    const int32_t total = CountVariableLines();
    int32_t x = 0, y = kVariableLine, drawn = 0, pageFirst = 0;
    // A full page: its scroll bar, then the wait; false when the list closes.
    const auto pageEnds = [&] {
        MxLib::BlendModeSet(kListBlendAlpha, kListShade);
        // drawn counts the entries placed so far, so the bar covers pageFirst to drawn of total.
        DrawListScrollBar(pageFirst, drawn, total);
        MxLib::BlendModeSet(kListBlendNone, 255);
        if (VariablePageWait(host)) return true;
        RestoreListFont();
        return false;
    };
    // Places one entry, turning the column or the page first; false when the list closes.
    const auto entry = [&](bool normal, const auto& line) {
        // Entries turn the column 28 pixels short of the bottom, while headings in the section
        // loop turn it 8 short.
        if (y >= ScreenHeight - 28) {
            x += kColumnWidth;
            y = 0;
        }
        // Past the page width the page waits; x then starts again at 0 while y keeps its place.
        if (x >= pageWidth) {
            if (!pageEnds()) return false;
            pageFirst = drawn;
            x = 0;
            if (!normal) snapshot.Draw();
            ShadeScreen(kListShade);
        }
        ListText(x - scroll, y, line(), 255, 255, 255);
        y += kVariableLine;
        ++drawn;
        return true;
    };
    for (int section = 0; section < kVariableSections; ++section) {
        if (y >= ScreenHeight - 8) {
            x += kColumnWidth;
            y = 0;
        }
        ListText(x - scroll, y, VariableSectionHeading(section), 255, 255, 111);
        y += kVariableLine;
        if (section == 0) {
            for (int32_t s = 0; s < kVariableSets && 14 + s < SystemDatabase.TypeCount(); ++s) {
                for (int32_t i = 0; i < SectionTypeCount(14 + s); ++i)
                    if (!entry(true, [&] { return NormalVariableLine(s, i); })) return;
            }
            continue;
        }
        const int32_t type = section == 1 ? 4 : section == 2 ? 6 : 5;
        for (int32_t i = 0; i < SectionTypeCount(type); ++i)
            if (!entry(false, [&] { return OtherVariableLine(section, i); })) return;
    }
    if (!pageEnds()) return;
    // When scroll is at most x - ScreenHeight, the list shows again from a larger scroll: x plus
    // six scaled tiles, capped at pageWidth plus the old scroll. The inner call restores the font
    // before this one does so again.
    if (!(scroll > x - ScreenHeight)) {
        VariableListScroll = std::min(x + TileSize * ScreenScale * 6, pageWidth + scroll);
        ShowVariableList(false);
    }
    RestoreListFont();
}

namespace {

const char* AnchorName(int16_t code) {
    static const char16_t* const kNames[] = {u"左上", u"中心", u"左下", u"右上", u"右下", u"中央上", u"中央下"};
    // Codes outside 0 to 6 give an empty name.
    return code >= 0 && code <= 6 ? GetMessageText(kNames[code]) : "";
}

std::string EventRecord(int32_t map, int32_t event, int32_t common, int32_t line, const char* eventLabel) {
    const bool onMap = event != -1;
    const std::string mapNumber = onMap ? std::to_string(map) : "";
    const std::string eventNumber = onMap ? std::to_string(event) : "";
    const std::string commonNumber = common != -1 ? std::to_string(common) : "";
    const std::string lineNumber = line != -1 ? std::to_string(line) : "";
    return FormatMessageText("%s%s%s%s%s%s%s%s%s", onMap ? " Map" : "", mapNumber.c_str(), onMap ? eventLabel : "",
                             eventNumber.c_str(), common != -1 ? GetMessageText(u" コモン") : "", commonNumber.c_str(),
                             line != -1 ? " / " : "", lineNumber.c_str(), line != -1 ? GetMessageText(u"行 ") : "");
}

// How much of the written forms of a cut plain text the rest of the text cannot change. The
// last span may be cut (at most six bytes), and a dropped span past the cut takes the mark
// just before it: a run of marks that reaches the cut may be emptied back to its start.
size_t SettledWrittenBytes(const std::string& codes) {
    // A 20-byte code string settles 14 bytes, and fewer while bytes 13, 12 and so on are marks.
    size_t settled = codes.size() > 6 ? codes.size() - 6 : 0;
    while (settled > 0 && codes[settled - 1] == kSpanMark) --settled;
    return settled;
}

// The first `bytes` of a string picture's text as the list writes it (spans made plain, then
// the written forms), made from as little of the text as gives them: the game makes the text
// as long as it likes.
std::string ListedTextHead(const std::string& text, size_t bytes) {
    // The limit doubles from 1024 until the plain text falls short of it, the limit covers the
    // whole text, or enough bytes are settled: a 3000-byte text tries 1024, 2048, then at most
    // 4096.
    for (size_t limit = 1024;; limit *= 2) {
        const std::string plain = EscapedToPlainText(text, limit);
        const std::string codes = EscapeSpansToTextCodes(plain);
        if (plain.size() < limit || limit >= text.size() || SettledWrittenBytes(codes) >= bytes)
            return FirstBytes(codes, bytes);
    }
}

std::string PictureContent(const Game_Picture& picture) {
    if (picture.isShape) return GetMessageText(u"ウィンドウ:") + picture.fileName;
    if (!picture.isString) return GetMessageText(u"ファイル:") + picture.fileName;
    std::string text = ListedTextHead(picture.textRenderer.text, 150);
    // Each newline outside escapes becomes backslash and n; the search resumes two bytes on, past
    // the inserted pair.
    for (int at = FindSkippingEscapes(text, "\n", 0); at >= 0; at = FindSkippingEscapes(text, "\n", at + 2))
        text.replace(size_t(at), 1, "\\n");
    return GetMessageText(u"文字列:") + text;
}

// Corner i (upper-left, upper-right, lower-left, lower-right) where the running change has
// brought it: the stored corner, in the picture's own coordinates.
int32_t CornerNow(const Game_Picture& picture, size_t i, bool vertical) {
    const double target = vertical ? picture.cornerYTarget[i] : picture.cornerXTarget[i];
    const double start = vertical ? picture.cornerYStart[i] : picture.cornerXStart[i];
    // The corner moves from start to target as transitionLeft falls to 0: target 100, start 0 and
    // 30 of 60 left give 100 + (0 - 100) * 30 / 60 = 50. A negative remainder counts as 0, which
    // leaves the corner at its target, and a total of 0 counts as 1.
    return TruncEffectInt(target + (start - target) * std::max(picture.transitionLeft, 0) /
                                       std::max(picture.transitionTotal, 1));
}

void DrawPictureDiagram(Game_Picture& picture, int y) {
    // The diagram's scale-down is the height / 30 per ScreenScale, at least 1: 480 at scale 1
    // gives 16, so a picture 480 high spans 30 pixels.
    const int32_t d = std::max<int32_t>(1, ScreenHeight / 30 / std::max<int32_t>(ScreenScale, 1));
    if (!picture.freeTransform) {
        // The box starts at x 630 on screens wider than 800 and at 500 otherwise; its width is 30
        // times the aspect ratio, 40 for 640 x 480.
        const int b = ScreenWidth > 800 ? 630 : 500;
        MxLib::BoxDraw(b - 1, y - 1, b + 1 + 30 * ScreenWidth / std::max<int32_t>(ScreenHeight, 1), y + 31,
                       Rgb(155, 155, 155), 0);
        // The edges are sorted, so a flipped picture still draws an upright box.
        const double left = std::min(picture.drawnLeft, picture.drawnRight);
        const double right = std::max(picture.drawnLeft, picture.drawnRight);
        const double top = std::min(picture.drawnTop, picture.drawnBottom);
        const double bottom = std::max(picture.drawnTop, picture.drawnBottom);
        const int x1 = int(b + left / d), y1 = int(y + top / d), x2 = int(b + 1 + right / d),
                  y2 = int(y + 1 + bottom / d);
        MxLib::BlendModeSet(kListBlendAlpha, 120);
        MxLib::FillBoxDraw(x1, y1, x2, y2, Rgb(205, 105, 105));
        MxLib::BlendModeSet(kListBlendNone, 255);
        MxLib::BoxDraw(x1, y1, x2, y2, Rgb(255, 105, 105), 0);
        return;
    }
    MxLib::BoxDraw(549, y - 1, 591, y + 31, Rgb(155, 155, 155), 0);
    int cx[4], cy[4];
    for (int i = 0; i < 4; ++i) {
        cx[i] = 550 + CornerNow(picture, size_t(i), false) / d;
        cy[i] = y + CornerNow(picture, size_t(i), true) / d;
    }
    // Corners: upper-left, upper-right, lower-left, lower-right.
    const uint32_t fill = Rgb(105, 55, 55);
    // Two triangles split along the upper-right to lower-left diagonal fill the quadrilateral.
    MxLib::TriangleDraw(cx[0], cy[0], cx[1], cy[1], cx[2], cy[2], fill, 1);
    MxLib::TriangleDraw(cx[3], cy[3], cx[1], cy[1], cx[2], cy[2], fill, 1);
    const uint32_t edge = Rgb(255, 105, 105);
    MxLib::LineDraw(cx[0], cy[0], cx[1], cy[1], edge, 1);
    MxLib::LineDraw(cx[1], cy[1], cx[3], cy[3], edge, 1);
    MxLib::LineDraw(cx[3], cy[3], cx[2], cy[2], edge, 1);
    MxLib::LineDraw(cx[2], cy[2], cx[0], cy[0], edge, 1);
}

}  // namespace

// Normal pictures show properties 0 to 3 with the anchor name and the content; free-transform
// pictures show the four corners as they stand now, plus the file name.
std::string PictureEntryHeadLine(Game_Picture& picture) {
    if (!picture.freeTransform)
        return FormatMessageText(GetMessageText(u"■ID: %d / X:%d Y:%d [%s] サイズ=X:%d Y:%d / %s%s"),
                                 int(picture.number), picture.GetProperty(0), picture.GetProperty(1),
                                 AnchorName(picture.anchorTarget), picture.GetProperty(2), picture.GetProperty(3), "",
                                 PictureContent(picture).c_str());
    int32_t c[8];
    for (size_t i = 0; i < 4; ++i) {
        c[2 * i] = CornerNow(picture, i, false);
        c[2 * i + 1] = CornerNow(picture, i, true);
    }
    return FormatMessageText(GetMessageText(u"■ID: %d / 左上[%d,%d] 右上[%d,%d] 左下[%d,%d] 右下[%d,%d] / %s%s"),
                             int(picture.number), c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
                             GetMessageText(u"自由変形:"), picture.fileName.c_str());
}

namespace {

// Each entry takes four lines: the head line with its diagram, the values, the last show and move
// records, and a separator 4 px below the third line.
void DrawPictureEntry(Game_Picture& picture, int y, int line) {
    ListText(0, y, PictureEntryHeadLine(picture), 255, 255, 255);
    DrawPictureDiagram(picture, y);
    // The delay is the first value of the first delayed list, read only when at least two lists
    // exist and the first is not empty; otherwise it is 0.
    const int32_t delay =
        picture.delayedInts.size() >= 2 && !picture.delayedInts[0].empty() ? picture.delayedInts[0][0] : 0;
    ListText(0, y + line,
             FormatMessageText(
                 GetMessageText(u"　不透明度:%d / 角度:%d / 拡大率 横%d％ 縦%d％ /動作フレーム:残%d(ディレイ:%d)"),
                 picture.GetProperty(5), picture.GetProperty(6), picture.GetProperty(11), picture.GetProperty(12),
                 int(std::max(0, picture.transitionLeft)), int(delay)),
             220, 220, 220);
    const std::string shown =
        EventRecord(picture.shownByMap, picture.shownByEvent, picture.shownByCommonEvent, picture.shownByLine, " Ev");
    const std::string moved = EventRecord(picture.movedByMap, picture.movedByEvent, picture.movedByCommonEvent,
                                          picture.movedByLine, " MapEv");
    ListText(0, y + 2 * line,
             FormatMessageText(GetMessageText(u"　最後に[表示]したEv 【%s】 /  最後に[移動]したEv 【%s】"),
                               shown.c_str(), moved.c_str()),
             220, 220, 220);
    const int lineY = y + 3 * line + 4;
    MxLib::LineDraw(0, lineY, std::min<int32_t>(ScreenWidth - 30, 770), lineY, Rgb(127, 127, 255), 1);
}

// Only screens up to 640 wide or from 800 wide get a bar. The fill runs from stoppedAt - listed to
// stoppedAt, out of at least 1.
void DrawPictureScrollBar(int32_t listed, int32_t stoppedAt, int32_t entries) {
    const int32_t n = std::max(1, entries);
    MxLib::BlendModeSet(kListBlendAlpha, kListShade);
    if (ScreenWidth <= 640) {
        MxLib::BoxDraw(620, 5, 636, 475, Rgb(225, 225, 255), 0);
        MxLib::FillBoxDraw(620, 5 + 470 * (stoppedAt - listed) / n, 636, 5 + 470 * stoppedAt / n, Rgb(125, 125, 255));
    } else if (ScreenWidth >= 800) {
        const int32_t span = ScreenHeight - 10;
        MxLib::BoxDraw(780, 5, 796, ScreenHeight - 5, Rgb(225, 225, 255), 0);
        MxLib::FillBoxDraw(780, 5 + span * (stoppedAt - listed) / n, 796, 5 + span * stoppedAt / n, Rgb(125, 125, 255));
    }
    MxLib::BlendModeSet(kListBlendNone, 255);
}

}  // namespace

void ShowPictureDetailList() {
    if (!TestPlayFlag) return;
    const TestPlayInputHost& host = TestPlayInputHostInstalled();
    // Shift or the middle button held at opening keeps only pictures whose property 8 is 1, and
    // that choice holds for the whole opening.
    const bool filter = InputState.shiftHeld || InputState.mouseMiddleHeld;
    std::vector<Game_Picture>& pictures = PictureTable.pictures;
    // Which pictures lie under the mouse as it was when the list opened.
    std::vector<bool> underMouse(pictures.size());
    if (filter)
        for (size_t i = 0; i < pictures.size(); ++i) underMouse[i] = pictures[i].GetProperty(8) == 1;
    const ListSnapshot snapshot;
    MxLib::DrawBrightnessSet(255, 255, 255);
    const int line = TileSize == 16 && ScreenScale == 1 ? 9 : 10;
    SetErrorBoxFont();
    const int32_t entries =
        filter ? int32_t(std::count(underMouse.begin(), underMouse.end(), true)) : int32_t(pictures.size());
    // Four lines per entry: a height of 480 with lines of 10 gives (480 - 28) / 40 = 11 per page.
    const int32_t perPage = std::max(1, (ScreenHeight - 28) / (4 * line));
    const int32_t lastPage = std::max(0, (entries - 1) / perPage);
    // A page kept from an earlier opening is clamped into range when the count has shrunk.
    PictureListPage = std::clamp(PictureListPage, 0, lastPage);
    for (bool redraw = true;;) {
        if (redraw) {
            redraw = false;
            snapshot.Draw();
            ShadeScreen(kListShade);
            ListText(
                0, 0,
                GetMessageText(u"■ピクチャ詳細一覧 (上下キー・ホイールでページ切り替え / キャンセル･Ctrlで抜ける）"),
                255, 255, 111);
            size_t at = 0;
            // Skips page x perPage entries, counting only those the filter keeps.
            for (int32_t skip = PictureListPage * perPage; at < pictures.size() && skip > 0; ++at)
                if (!filter || underMouse[at]) --skip;
            int y = line;
            int32_t listed = 0;
            for (; at < pictures.size() && y < ScreenHeight - 28; ++at) {
                if (filter && !underMouse[at]) continue;
                DrawPictureEntry(pictures[at], y, line);
                y += 4 * line;
                ++listed;
            }
            ListText(0, y,
                     FormatMessageText(GetMessageText(u"■■■■  %d / %d ■■■■"),
                                       int(std::min((PictureListPage + 1) * perPage, entries)), int(entries)),
                     255, 255, 111);
            DrawPictureScrollBar(listed, int32_t(at), entries);
        }
        MxLib::FramePresent();
        // The hold counts start again after each turn, so a held key repeats every 13 polls.
        int downHeld = 0, upHeld = 0;
        for (bool turned = false; !turned;) {
            if (ListPumpEnded(host)) {
                RestoreListFont();
                return;
            }
            const TestPlayInput in = host.poll();
            // Down, decide and the left button share one hold count.
            downHeld = in.downHeld || in.decideHeld || in.mouseLeftHeld ? downHeld + 1 : 0;
            upHeld = in.upHeld ? upHeld + 1 : 0;
            const bool forward =
                in.downPressed || in.decidePressed || in.mouseLeftPressed || downHeld > kPictureHeldPolls;
            // Closing past the last page needs a fresh decide or click, or a long hold of decide
            // or the button without down held, so holding down alone stops at the last page.
            const bool closing =
                in.decidePressed || in.mouseLeftPressed || (downHeld > kPictureHeldPolls && !in.downHeld);
            if (forward) {
                if (PictureListPage < lastPage) {
                    ++PictureListPage;
                    turned = redraw = true;
                } else if (closing) {
                    // Closing past the end leaves the next opening at page 0.
                    PictureListPage = 0;
                    RestoreListFont();
                    return;
                }
            }
            // Up on page 0 still redraws the same page.
            if (!turned && (in.upPressed || upHeld > kPictureHeldPolls)) {
                if (PictureListPage > 0) --PictureListPage;
                turned = redraw = true;
            }
            // Ctrl, a held cancel or a held right button closes at once and keeps the page for the
            // next opening.
            if (in.ctrlPressed || in.cancelHeld || in.mouseRightHeld) {
                RestoreListFont();
                return;
            }
            // There is no wait after a turn, so the next page presents at once.
            if (!turned) host.wait(kListWaitMs);
        }
    }
}

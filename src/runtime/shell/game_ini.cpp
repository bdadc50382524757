#include "runtime/shell/game_ini.h"

#include <climits>
#include <vector>

#include "mxlib/file/file_access.h"
#include "mxlib/file/platform_file.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/data_reader.h"
#include "runtime/events/event_commands_message.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/sound_state.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: texts of the at most 5,000 bytes read from Game.ini, its key names and its fixed template
Game_IniSettings IniSettings;

namespace {

constexpr size_t kGameIniReadLimit = 5000;
constexpr const char* kGameIniName = "Game.ini";
#ifdef _WIN32
constexpr const char* kGameIniLineEnd = "\r\n";
#else
constexpr const char* kGameIniLineEnd = "\n";
#endif

// A decimal integer as the C library reads one: leading white space, a sign, digits up to
// the first non-digit; no digits give 0. Saturates instead of overflowing.
int32_t GameIniInteger(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && (text[at] == '\t' || text[at] == '\n' || text[at] == '\v' || text[at] == '\f' ||
                                text[at] == '\r' || text[at] == ' '))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > int64_t(INT32_MAX) + 1) value = int64_t(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return int32_t(value);
}

// Position just after "key=" or npos.
size_t GameIniValueAt(std::string_view text, std::string_view key) {
    std::string pattern(key);
    pattern += '=';
    const size_t at = text.find(pattern);
    return at == std::string_view::npos ? at : at + pattern.size();
}

// The integer of `width` characters after the key (0: the whole rest), or `fallback` when
// the key is absent. No range is imposed: each user of a setting compares or clamps it.
int32_t GameIniField(std::string_view text, std::string_view key, size_t width, int32_t fallback) {
    const size_t at = GameIniValueAt(text, key);
    if (at == std::string_view::npos) return fallback;
    return GameIniInteger(width == 0 ? text.substr(at) : text.substr(at, width));
}

// The text after the key up to the line's end; a carriage return before the line feed is
// not part of it.
std::string GameIniText(std::string_view text, std::string_view key) {
    const size_t at = GameIniValueAt(text, key);
    if (at == std::string_view::npos) return {};
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    if (end > at && text[end - 1] == '\r') --end;
    return std::string(text.substr(at, end - at));
}

std::string GameIniPath() {
    return ExeFolder + kGameIniName;
}

// Only the first bytes are read: a file of any size costs no more memory than they.
std::string ReadGameIniText() {
    const std::u16string wide = MxLib::Utf8PathToWide(GameIniPath());
    const MxLib::STREAM_HANDLE stream = MxLib::FileStreamOpen(wide.c_str(), 0, 1, 0);
    if (!stream) return {};
    std::string text(kGameIniReadLimit, '\0');  // alloc-ok: a fixed 5,000 bytes
    const size_t got = MxLib::FileStreamRead(text.data(), 1, text.size(), stream);
    MxLib::FileStreamClose(stream);
    text.resize(got);  // alloc-ok: shrinks
    return text;
}

}  // namespace

Game_IniValues ParseGameIniText(std::string_view raw) {
    std::string text;
    text.reserve(raw.size());
    for (const char c : raw)
        if (c != ' ') text += c;
    // A zero byte ends the text, as it would a C string.
    if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    Game_IniValues v;
    v.start = GameIniField(text, "Start", 0, 0);
    v.softModeFlag = GameIniField(text, "SoftModeFlag", 1, v.softModeFlag);
    v.windowModeFlag = GameIniField(text, "WindowModeFlag", 2, v.windowModeFlag);
    v.seAndBgm = GameIniField(text, "SEandBGM", 1, v.seAndBgm);
    v.frameSkip = GameIniField(text, "FrameSkip", 1, v.frameSkip);
    v.proxy = GameIniText(text, "Proxy");
    v.proxyPort = GameIniText(text, "ProxyPort");
    v.screenShotFlag = GameIniField(text, "ScreenShotFlag", 1, v.screenShotFlag);
    v.f12Reset = GameIniField(text, "F12_Reset", 1, v.f12Reset);
    v.displayNumber = GameIniField(text, "Display_Number", 1, v.displayNumber);
    v.oldDirectXUse = GameIniField(text, "Old_DirectX_Use", 1, v.oldDirectXUse);
    v.clipBoardUse = GameIniField(text, "ClipBoard_Use", 1, v.clipBoardUse);
    v.mainTextToClipBoard = GameIniField(text, "MainText_to_ClipBoard", 1, v.mainTextToClipBoard);
    v.selectedTextToClipBoardF2 = GameIniField(text, "SelectedText_to_ClipBoard_F2", 1, v.selectedTextToClipBoardF2);
    return v;
}

std::string FormatGameIniText(const Game_IniValues& v) {
    const std::string format = GetMessageText(
        u"[DEFAULT]\r\nStart=%d\nSoftModeFlag=%d\nWindowModeFlag=%d\nSEandBGM=%d  # 0:SE･BGMなし 1:SEのみ 2:BGMのみ "
        u"3:SE+BGMあり\nFrameSkip=%d\nProxy=%s\nProxyPort=%s\nScreenShotFlag=%d\nF12_Reset=%d\nDisplay_Number=%d\nOld_"
        u"DirectX_Use=%d\nClipBoard_Use=%d\nMainText_to_ClipBoard=%d\nSelectedText_to_ClipBoard_F2=%d\n");
    const std::string filled = FormatMessageText(
        format.c_str(), int(v.start), int(v.softModeFlag), int(v.windowModeFlag), int(v.seAndBgm), int(v.frameSkip),
        v.proxy.c_str(), v.proxyPort.c_str(), int(v.screenShotFlag), int(v.f12Reset), int(v.displayNumber),
        int(v.oldDirectXUse), int(v.clipBoardUse), int(v.mainTextToClipBoard), int(v.selectedTextToClipBoardF2));
    // The template ends its first line in CR LF and the others in LF: every line gets the
    // system's own ending, so an editor keeps the file as one kind.
    std::string text;
    text.reserve(filled.size() + 16);
    for (const char c : filled) {
        if (c == '\r') continue;
        if (c == '\n')
            text += kGameIniLineEnd;
        else
            text += c;
    }
    return text;
}

Game_IniValues CurrentGameIniValues(int32_t start, int32_t frameSkip) {
    Game_IniValues v;
    v.start = start;
    v.softModeFlag = IniSettings.softModeFlag;
    v.windowModeFlag = WindowModeFlag;
    v.seAndBgm = SoundSettings.seAndBgm;
    v.frameSkip = frameSkip;
    v.proxy = ProxyHost;
    v.proxyPort = ProxyPort;
    v.screenShotFlag = IniSettings.screenShotFlag;
    v.f12Reset = IniSettings.f12Reset;
    v.displayNumber = IniSettings.displayNumber;
    v.oldDirectXUse = IniSettings.oldDirectXUse;
    v.clipBoardUse = MessageClipboardSettings.clipBoardUse;
    v.mainTextToClipBoard = MessageClipboardSettings.mainTextToClipBoard;
    v.selectedTextToClipBoardF2 = IniSettings.selectedTextToClipBoardF2;
    return v;
}

void ApplyGameIniValues(const Game_IniValues& v) {
    IniSettings.softModeFlag = v.softModeFlag;
    WindowModeFlag = v.windowModeFlag;
    SoundSettings.seAndBgm = v.seAndBgm;
    ProxyHost = v.proxy;
    ProxyPort = v.proxyPort;
    IniSettings.screenShotFlag = v.screenShotFlag;
    IniSettings.f12Reset = v.f12Reset;
    IniSettings.displayNumber = v.displayNumber;
    IniSettings.oldDirectXUse = v.oldDirectXUse;
    MessageClipboardSettings.clipBoardUse = v.clipBoardUse;
    MessageClipboardSettings.mainTextToClipBoard = v.mainTextToClipBoard;
    IniSettings.selectedTextToClipBoardF2 = v.selectedTextToClipBoardF2;
}

int ReadGameIni(int32_t* start, int32_t* softMode, int32_t* windowMode, int32_t* sound, int32_t* frameSkip) {
    const Game_IniValues v = ParseGameIniText(ReadGameIniText());
    ApplyGameIniValues(v);
    IniSettings.readAtStartUp = true;
    if (start) *start = v.start;
    if (softMode) *softMode = v.softModeFlag;
    if (windowMode) *windowMode = v.windowModeFlag;
    if (sound) *sound = v.seAndBgm;
    if (frameSkip) *frameSkip = v.frameSkip;
    return 1;
}

bool WriteGameIni(int32_t start, int32_t frameSkip) {
    Game_IniValues v = CurrentGameIniValues(start, frameSkip);
    if (v.softModeFlag == -1) v.softModeFlag = ParseGameIniText(ReadGameIniText()).softModeFlag;
    const std::string text = FormatGameIniText(v);
    const std::u16string wide = MxLib::Utf8PathToWide(GameIniPath());
    const MxLib::STREAM_HANDLE file = MxLib::PlatformOutFileOpen(wide.c_str());
    bool written = false;
    if (file) {
        size_t count = 0;
        MxLib::PlatformOutFileWrite(file, text.data(), text.size(), &count);
        written = MxLib::PlatformOutFileClose(file) != 0 && count == text.size();
    }
    if (!written) {
        ShowLoaderMessageBox(GetMessageText(u"書き込みエラー"),
                             GetMessageText(u"Game.iniに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"));
    }
    return written;
}

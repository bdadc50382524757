#include "runtime/data/basic_info.h"

#include <algorithm>

#include "runtime/data/data_reader.h"
#include "runtime/data/neighbour_services.h"

Game_BasicInfo BasicInfo;

Game_BasicInfo::Game_BasicInfo()
    : byteSettings{32, 8, 8, 1, 60, 1, 0, 3, 0, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                   0,  1, 0, 0, 1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
      wordSettings{0, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 10000, 640, 480, 0, 0, 0, 0},
      stringSettings(13) {
    stringSettings[0] = GetMessageText(u"新規ゲーム名");
}

namespace {

const DataFileKind kGameDatKind{'M', {0, 8, 6}, 9};

// Damage found before the trailer: the box names the file that was read, and has a title like
// the other read errors.
int GameDatDamaged(const char* path) {
    ErrorBox(true, GetMessageText(u"読み込みエラー"),
             GetMessageText(u"基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません"), path);
    DataReader.buffer.clear();
    return 0;
}

std::string GameDatVersionText(int value) {
    return FormatMessageText("%d.%02d", value / 100, value % 100);
}

}  // namespace

int LoadGameDat(const char* path, bool warn, const char*) {
    Game_BasicInfo& info = BasicInfo;
    Game_DataReader& r = DataReader;
    bool missing = false;
    const bool opened = OpenDataFile(path, kGameDatKind, &missing);
    if (missing) {
        if (warn)
            ShowLoaderMessageBox(
                GetMessageText(u"読み込みエラー"),
                FormatMessageText(
                    GetMessageText(
                        u"基本情報データ %s が見つかりません。\r\n\r\n以下のどちらかの理由が考えられます。\r\n\r\n"
                        u"・ファイルが存在しない。\r\n・暗号化ファイルとGame.exeのバージョンが異なる。"),
                    path),
                Platform::MessageBoxKind::PlainOkCancel);
        return 0;
    }
    if (!opened) return GameDatDamaged(path);
    info.utf8 = r.utf8;

    const int32_t byteCount = r.Int32();
    if (!r.CheckCount(byteCount, 1)) return GameDatDamaged(path);
    if (size_t(byteCount) > info.byteSettings.size() && !r.Resize(info.byteSettings, size_t(byteCount)))
        return GameDatDamaged(path);
    for (int32_t i = 0; i < byteCount; ++i) info.byteSettings[size_t(i)] = r.Byte();

    const int8_t slot = int8_t(info.byteSettings[17]);
    DataLanguageSlot = DataLanguageSlotFromValue(slot);
    MessageLanguageIndex = BasicMessageLanguage(info);

    const int32_t stringCount = r.Int32();
    if (!r.CheckCount(stringCount, 5)) return GameDatDamaged(path);
    if (size_t(stringCount) > info.stringSettings.size() && !r.Resize(info.stringSettings, size_t(stringCount)))
        return GameDatDamaged(path);
    for (int32_t i = 0; i < stringCount; ++i) {
        // alloc-ok: a text of at most 512 bytes
        std::string text = r.String(512);
        if (r.damaged) return GameDatDamaged(path);
        info.stringSettings[size_t(i)] = std::move(text);
    }

    const int32_t trailerAt = r.Int32();
    r.Int32();
    const int32_t wordCount = r.Int32();
    if (!r.CheckCount(wordCount, 2)) return GameDatDamaged(path);
    if (size_t(wordCount) > info.wordSettings.size() && !r.Resize(info.wordSettings, size_t(wordCount)))
        return GameDatDamaged(path);
    for (int32_t i = 0; i < wordCount; ++i) info.wordSettings[size_t(i)] = r.Int16();

    if (warn && info.wordSettings[18] > RuntimeVersion) {
        // alloc-ok: a short number text
        const std::string data = GameDatVersionText(info.wordSettings[18]);
        // alloc-ok: a short number text
        const std::string runtime = GameDatVersionText(RuntimeVersion);
        ShowLoaderMessageBox(
            GetMessageText(u"エラー"),
            FormatMessageText(
                GetMessageText(u"編集されたゲームデータのバージョンよりGame."
                               u"exeのバージョンの方が\r\n古いため、クラッシュする可能性があります。\r\n"
                               u"その場合は新しいGame.exeを使用してください。\r\n\r\nゲームデータのバージョン:%"
                               u"s\r\nGame.exeのバージョン:%s"),
                data.c_str(), runtime.c_str()),
            // A notice: loading goes on, so the error log does not keep it.
            Platform::MessageBoxKind::Plain, SystemBoxLog::Never);
    }
    r.Int32();
    r.Int32();
    if (r.damaged || trailerAt < 0 || trailerAt >= r.Size()) return GameDatDamaged(path);
    const uint8_t trailer = r.buffer[size_t(trailerAt)];
    if (trailer != 0xC2 && trailer != 0xC3) {
        // A file of another editor's making: the box has no title and no place of its own.
        ErrorBox(true, "",
                 GetMessageText(u"基本情報データ Game.dat が破損しているか、この実行ファイルが古くて読み込めません"),
                 "");
        r.buffer.clear();
        return 0;
    }
    r.buffer.clear();

    auto& words = info.wordSettings;
    for (size_t i = 1; i <= 14; ++i) words[i] = std::max<int16_t>(words[i], 1);
    words[16] = std::clamp<int16_t>(words[16], 100, 1920);
    words[17] = std::clamp<int16_t>(words[17], 100, 1440);
    if (info.byteSettings[21] == 0) {
        words[16] = int16_t(info.byteSettings[0] * 20);
        words[17] = int16_t(info.byteSettings[0] * 15);
    }
    if (info.utf8 != 1 && words[15] >= 10000) words[15] = 229;
    return 1;
}

int32_t BasicMessageLanguageByte(const Game_BasicInfo& info) {
    const int32_t language = info.byteSettings.size() > 20 ? int8_t(info.byteSettings[20]) : 0;
    // The language is taken before anything can tell the file is damaged: a value the
    // catalogue has no texts for would turn even the damage report into "<ERROR STRING>".
    return language == 0 || language == 1 ? language : 0;
}

int32_t BasicMessageLanguage(const Game_BasicInfo& info) {
    // The byte as stored: a value past the language slots is still no Japanese data, so its
    // messages are English; a negative one keeps the language byte.
    const int8_t slot = info.byteSettings.size() > 17 ? int8_t(info.byteSettings[17]) : 0;
    if (slot >= 2) return 1;
    return BasicMessageLanguageByte(info);
}

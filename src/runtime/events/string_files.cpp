#include "runtime/events/string_files.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/handle.h"
#include "mxlib/file/file_access.h"
#include "mxlib/sound/sound.h"
#include "platform/file_system.h"
#include "platform/services.h"
#include "runtime/catalogue/language_slots.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/basic_info.h"
#include "runtime/data/common_event.h"
#include "runtime/data/data_reader.h"
#include "runtime/data/text_encoding.h"
#include "runtime/events/command_args.h"
#include "runtime/events/command_runner.h"
#include "runtime/events/event_host.h"
#include "runtime/events/event_paths.h"
#include "runtime/events/file_operation.h"
#include "runtime/events/string_operation.h"
#include "runtime/map/game_character.h"
#include "runtime/map/map_state.h"
#include "runtime/presentation/escape_spans.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/error_location.h"
#include "runtime/shell/game_paths.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/simple_upper_case.h"
#include "runtime/shell/text_utilities.h"

namespace {

const char16_t kAbsoluteOrParent[] = u"[文字列操作] ﾃｽﾄ専用ｴﾗｰ:絶対ｱﾄﾞﾚｽ指定か上位ﾌｫﾙﾀﾞ指定(..)が行われています。";
constexpr std::array<const char*, 8> kBase64ProtectedEnds = {
    "commonevent.dat",   "database.dat",    "database.project",    "cdatabase.dat",
    "cdatabase.project", "sysdatabase.dat", "sysdatabase.project", ".mps"};

bool IntArgumentCount5(const Game_CommandRunner& r) {
    return r.currentLine->intArgs.size() >= 5;
}

// A path that leaves the game folder: ":" or "..", or a leading separator or a device name,
// which leave it as surely. Reported in test play; the line always ends.
bool RefusedReadPath(const std::string& path) {
    if (IsSafeGameReadPath(path)) return false;
    if (TestPlayFlag)
        ErrorBox(true, GetMessageText(kAbsoluteOrParent), GetMessageText(kOutsideGameFolderTitle),
                 AppendErrorLocation());
    return true;
}

// An archive-aware search for one entry; -1 none, else its folder flag.
int FindEntry(const std::string& path) {
    MxLib::FILE_INFOA info{};
    const MxLib::FIND_HANDLE find = MxLib::FileFindFirst(path.c_str(), &info);
    if (find == MxLib::kNoFind) return -1;
    MxLib::FileFindClose(find);
    return info.directory ? 1 : 0;
}

// A path argument of a query: inside the game folder, with the documents marker resolved.
// A query that could look outside answers as for a file that is not there. It goes to the
// search, so a pattern such as "Save/*." is a pattern.
bool QueryPath(const std::string& argument, std::string& path) {
    if (!IsSafeGameSearchPath(argument)) return false;
    // alloc-ok: a path from the line's text
    path = argument.starts_with("<<") ? ResolveEventPath(argument, MyGamesMode::FullPath) : argument;
    return true;
}

std::string CharacterFileNames(const Game_Character& c) {
    std::string names = c.graphicName;                                          // alloc-ok: a character's graphic names
    for (const std::string& overlay : c.overlayNames) names += "\n" + overlay;  // alloc-ok: a character's graphic names
    return names;
}

std::string MapEventFileNames(Game_CommandRunner& r, int32_t id) {
    if (id <= -2) {
        const Game_Character* c = r.FindCharacter(id);
        return c ? CharacterFileNames(*c) : "<<NotFound>>";
    }
    if (id < 0 || !EventHost.mapState) return "<<NotFound>>";
    for (const Game_Event& event : EventHost.mapState->events) {
        if (event.id != id) continue;
        // alloc-ok: a tile graphic's number
        if (event.tileGraphic >= 0) return "<TILE>" + std::to_string(int64_t(event.tileGraphic) + 32);
        return CharacterFileNames(event);
    }
    return "<<NotFound>>";
}

#ifndef _WIN32
// A name as NTFS orders a folder's entries: its UTF-16 units, each upper-cased, so "a.png"
// comes before "B.png" and letters before "_".
std::u16string ListingKey(const std::string& name) {
    return SimpleUpperCase(Utf8ToWide(name.c_str()));
}
#endif

// n * k, or the largest size when that does not fit.
size_t Times(size_t n, size_t k) {
    return n > SIZE_MAX / k ? SIZE_MAX : n * k;
}

std::string ReplaceSpansAndBackslashes(std::string text, std::string_view by) {
    // alloc-ok: a query's text as the game writes it; a query has no failure of its own
    text = ReplaceAll(std::move(text), "\\", by);
    return ReplaceAll(std::move(text), "\x01\x02\x01", by);
}

// The answer to a query keyword; false when `s` starts with none of them.
bool AnswerQuery(Game_CommandRunner& r, const std::string& s, std::string& result) {
    auto argumentOf = [&](std::string_view keyword, std::string& argument) {
        if (!s.starts_with(keyword)) return false;
        argument = s.substr(keyword.size());  // alloc-ok: a query's argument from the line's text
        return true;
    };
    std::string a;
    std::string path;
    if (argumentOf("<<GET_SOUNDTIME>>", a)) {
        // Loaded as written: the documents marker is not resolved here. The name has no rule
        // of its own beyond staying in the game's folder.
        result = "-1";  // alloc-ok: a fixed answer
        if (!IsPathInsideGameFolder(a)) return true;
        const MxLib::HANDLE_ID sound = MxLib::SoundBgmLoadNarrow(a.c_str());
        if (sound >= 0) {
            result = std::to_string(MxLib::SoundTotalTimeGet(sound));  // alloc-ok: a number's digits
            MxLib::HandleDelete(sound, 0, 0);
        }
        return true;
    }
    if (argumentOf("<<GET_FILE_EXIST>>", a)) {
        result = QueryPath(a, path) && FindEntry(path) >= 0 ? "1" : "0";  // alloc-ok: a fixed answer
        return true;
    }
    if (argumentOf("<<GET_DIRECTORY_EXIST>>", a)) {
        if (!a.empty() && (a.back() == '\\' || a.back() == '/')) a.pop_back();
        result = QueryPath(a, path) && FindEntry(path) == 1 ? "1" : "0";  // alloc-ok: a fixed answer
        return true;
    }
    if (argumentOf("<<GET_MAPEVENT_ID_FROM_NAME>>", a)) {
        result = "-1";  // alloc-ok: a fixed answer
        if (EventHost.mapState) {
            const auto& names = EventHost.mapState->eventIdsByName;
            if (auto it = names.find(a); it != names.end()) result = IntToText(it->second);
        }
        return true;
    }
    if (argumentOf("<<GET_MAPEVENT_NAME_FROM_ID>>", a)) {
        result = "<<NotFound>>";  // alloc-ok: a fixed answer
        const int32_t id = TextLeadingInt(a);
        if (EventHost.mapState)
            for (const Game_Event& event : EventHost.mapState->events)
                if (event.definition.id == id) {
                    result = event.definition.name;  // alloc-ok: a name the map holds
                    break;
                }
        return true;
    }
    if (argumentOf("<<GET_COMMONEVENT_ID_FROM_NAME>>", a)) {
        // The name map the insert command calls by: of two events with one name, both pick the later.
        const auto found = CommonEventNameMap.find(a);
        result = found != CommonEventNameMap.end() ? IntToText(found->second) : "-1";  // alloc-ok: a number's digits
        return true;
    }
    if (argumentOf("<<GET_FILENAME_FROM_PICTURE>>", a)) {
        // alloc-ok: a name the picture holds
        result = TextCodesPictureFileName ? TextCodesPictureFileName(TextLeadingInt(a)) : "<<NotFound>>";
        return true;
    }
    if (argumentOf("<<GET_TILE_FILENAME>>", a)) {
        const int32_t n = TextLeadingInt(a);
        result = "<<NotFound>>";  // alloc-ok: a fixed answer
        if (n >= 0 && n <= 31 && EventHost.mapState) {
            const auto& files = EventHost.mapState->tileSet.imageFiles;
            if (size_t(n) < files.size()) result = files[size_t(n)];  // alloc-ok: a name the tile set holds
        }
        return true;
    }
    if (argumentOf("<<GET_MAPEV_FILENAME>>", a)) {
        result = MapEventFileNames(r, TextLeadingInt(a));  // alloc-ok: a character's graphic names
        return true;
    }
    if (argumentOf("<<GET_STRING_WIDTH_COUNT>>", a)) {
        // alloc-ok: a query's text as the game writes it; a query has no failure of its own
        std::string t = EscapedToPlainText(ExpandForRunner(r, ReplaceSpansAndBackslashes(a, "X")));
        // alloc-ok: a query's text as the game writes it; a query has no failure of its own
        t = ReplaceAll(ReplaceAll(std::move(t), "\r\n", ""), "\n", "");
        result = IntToText(Utf8DisplayWidth(t.c_str()));  // alloc-ok: a number's digits
        return true;
    }
    if (argumentOf("<<CUT_STRING_WIDTH_COUNT=", a)) {
        const size_t close = s.find(">>", 2);
        if (close == std::string::npos) {
            result = s;  // alloc-ok: a query's text as the game writes it; a query has no failure of its own
            return true;
        }
        const int32_t width = TextLeadingInt(a);
        // alloc-ok: a query's text as the game writes it; a query has no failure of its own
        std::string t = EscapedToPlainText(ExpandForRunner(r, ReplaceSpansAndBackslashes(s.substr(close + 2), "\x04")));
        std::replace(t.begin(), t.end(), '\x04', '\\');
        // The width is taken unsigned, so a negative one cuts nothing.
        // alloc-ok: a query's text as the game writes it; a query has no failure of its own
        result = CutUtf8ToWidth(t.c_str(), unsigned(width), false);
        return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> DecodeTextFileBytes(std::string_view bytes, int32_t encoding, bool dataIsUtf8,
                                               const char* locale) {
    std::string text;
    if (bytes.size() >= 2 &&
        ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
        // A UTF-16 file would otherwise end at the zero byte of its first character.
        const bool little = bytes[0] == '\xFF';
        const size_t count = (bytes.size() - 2) / 2;
        // The units, and at most three bytes of UTF-8 for each.
        const bool decoded = MxLib::TryGrow(Times(count, 8), [&] {
            std::u16string units;
            units.reserve(count);  // alloc-ok: within the TryGrow around it
            for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
                const auto a = uint8_t(bytes[at]), b = uint8_t(bytes[at + 1]);
                const char16_t unit = little ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
                if (unit == 0) break;
                units.push_back(unit);  // alloc-ok: within the TryGrow around it
            }
            text = WideToUtf8(units.c_str());  // alloc-ok: within the TryGrow around it
        });
        if (!decoded) return std::nullopt;
        return text;
    }
    const std::string_view head = bytes.substr(0, std::min(bytes.size(), bytes.find('\0')));  // alloc-ok: a view
    // alloc-ok: within the TryGrow around it
    if (!MxLib::TryGrow(head.size(), [&] { text.assign(head); })) return std::nullopt;
    const bool bom = text.starts_with("\xEF\xBB\xBF");
    const bool convert = encoding != 0 ? encoding == 2 : !IsValidUtf8(text.c_str());
    // A code-page byte becomes at most three bytes of UTF-8.
    if (((!bom && convert) || !dataIsUtf8) &&
        // alloc-ok: within the TryGrow around it
        !MxLib::TryGrow(Times(text.size(), 3), [&] { text = CodePageToUtf8(locale, text); }))
        return std::nullopt;
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    return text;
}

bool ReadFileOrQuery(Game_CommandRunner& r, std::string s, std::string& result) {
    if (s.starts_with("<<") && ResolveEventPath(s, MyGamesMode::Test) != "1" && AnswerQuery(r, s, result)) return true;
    s = EscapeSpansToTextCodes(s);  // alloc-ok: a path from the line's text
    if (RefusedReadPath(s)) return false;
    std::vector<uint8_t> bytes;
    if (!ReadWholeGameFile(ResolveEventPath(s, MyGamesMode::FullPath), bytes)) {
        result = "<NoFile>";  // alloc-ok: a fixed answer
        return true;
    }
    const int32_t encoding = IntArgumentCount5(r) ? CommandArg(r, 4) : 0;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A text too large for the memory left reads as a file that cannot be read.
    std::optional<std::string> decoded =
        DecodeTextFileBytes(text, encoding, EventHost.Basic().IsUtf8() != 0, DataLocaleName());
    // alloc-ok: the decoded text moved in, or a fixed answer
    result = decoded ? std::move(*decoded) : std::string("<NoFile>");
    return true;
}

void WriteTextFileOperation(Game_CommandRunner& r, std::string s, const std::string& text) {
    if (TestPlayFlag && s.empty()) {
        ErrorBox(true,
                 GetMessageText(u"[文字列操作] テスト専用エラー:書き込み先が空欄です。ファイル出力しませんでした。"),
                 AppendErrorLocation(), "");
        return;
    }
    if (s.find(':') != std::string::npos || s.find("..") != std::string::npos) {
        if (TestPlayFlag)
            ErrorBox(true, GetMessageText(kAbsoluteOrParent), GetMessageText(kOutsideGameFolderTitle),
                     AppendErrorLocation());
        return;
    }
    const std::string name = EscapeSpansToTextCodes(s);  // alloc-ok: a path from the line's text
    if (!IsSafeGameWritePath(name)) {
        ErrorBox(true, GetMessageText(kOutsideGameFolderTitle), s, AppendErrorLocation());
        return;
    }
    const std::string base = ResolveEventPath(name, MyGamesMode::BaseFolder);  // alloc-ok: a path from the line's text
    // alloc-ok: a path from the line's text
    const std::string relative = ResolveEventPath(name, MyGamesMode::RelativePart);
    if (name.starts_with(kMyGamesMarker)) CreateFolderChain(base);
    CreatePathFolders(relative, base);
    std::string upper = relative;  // alloc-ok: a path from the line's text
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if ((upper.find("BASICDATA\\") != std::string::npos || upper.find("BASICDATA/") != std::string::npos) &&
        (upper.find(".DAT") != std::string::npos || upper.find(".PROJECT") != std::string::npos)) {
        ErrorBox(true,
                 GetMessageText(u"【文字列操作】Basicdataと名の付くフォルダ内に.datや.projectファイルを出力することはで"
                                u"きません。"),
                 relative, AppendErrorLocation());
        return;
    }
    auto outputError = [&] {
        ErrorBox(true, GetMessageText(u"【テキスト出力】 ファイルを出力できませんでした。"),
                 GetMessageText(u"フォルダが存在しないか、アクセス制限されている可能性があります"), relative);
    };
    // Made before the file is opened: a text the memory left cannot hold in its written form
    // is not output, and the file stays as it was. Every line break may become two bytes.
    std::string body;
    const bool made = MxLib::TryGrow(Times(text.size() + 2, 2), [&] {
        body = EscapeSpansToTextCodes(text);  // alloc-ok: within the TryGrow around it
        // Through UTF-16, which leaves out a leading byte-order mark the page cannot hold.
        // alloc-ok: within the TryGrow around it
        if (!EventHost.Basic().IsUtf8()) body = WideToCodePage(DataLocaleName(), Utf8ToWide(body.c_str()));
        if (IntArgumentCount5(r) && CommandArg(r, 4) == 1 && !body.starts_with("\xEF\xBB\xBF"))
            body.insert(0, "\xEF\xBB\xBF");                // alloc-ok: within the TryGrow around it
        body = ReplaceAll(std::move(body), "\n", "\r\n");  // alloc-ok: within the TryGrow around it
    });
    if (!made) {
        outputError();
        return;
    }
    // The folders were made below the base folder, so the file goes there too.
    auto file = Platform::Files().Open(base + relative, Platform::OpenMode::Write);
    if (!file) {
        outputError();
        return;
    }
    file->Write(body.data(), int64_t(body.size()));
    file.reset();
    // What stood at the path is gone, whatever part of the text reached it.
    ForgetReplacedGameFile(name, relative);
}

bool ListFolderOperation(Game_CommandRunner&, std::string s, std::string& result) {
    s = EscapeSpansToTextCodes(s);  // alloc-ok: a path from the line's text
    if (!IsSafeGameFolderPath(s)) {
        if (TestPlayFlag) ErrorBox(true, GetMessageText(kAbsoluteOrParent), s, AppendErrorLocation());
        s = "<<ERROR>>";  // alloc-ok: a fixed answer
    }
    s = ResolveEventPath(s, MyGamesMode::FullPath);  // alloc-ok: a path from the line's text
    auto& files = Platform::Files();
    Platform::FileInfo info;
    if (!s.empty() && !files.Stat(s, info)) {
        if (TestPlayFlag)
            ErrorBox(true,
                     GetMessageText(u"[文字列操作]ﾃｽﾄ専用ｴﾗｰ:指定されたフォルダが存在しないか、暗号化データ内のファイル"
                                    u"リストは読み込めません。"),
                     s, AppendErrorLocation());
        result = "<<ERROR>>";  // alloc-ok: a fixed answer
        return true;
    }
    // Listed where it lies, in the order the system lists a folder; the current folder never
    // changes, since the download worker opens files beside the game at the same time. A
    // folder whose list the memory left cannot hold lists as one that is not there.
    std::vector<Platform::FileInfo> entries;
    bool listed = false;
    try {
        listed = files.List(s.empty() ? std::string(".") : s, entries);
    } catch (const std::bad_alloc&) {
        listed = false;
    }
    if (!listed) {
        result = "<<ERROR>>";  // alloc-ok: a fixed answer
        return true;
    }
    std::erase_if(entries, [](const Platform::FileInfo& e) { return e.name == "." || e.name == ".."; });
    size_t bytes = 0;
    for (const Platform::FileInfo& entry : entries) bytes += entry.name.size() + 1;  // alloc-ok: a count
#ifndef _WIN32
    // Other systems list in an order of their own: put the names in the order NTFS keeps them
    // (two names that differ only in case, which NTFS cannot hold, by their bytes).
    using Keyed = std::pair<std::u16string, std::string>;
    const bool sorted = MxLib::TryGrow(entries.size() * sizeof(Keyed) + Times(bytes, 2), [&] {
        std::vector<Keyed> keyed;
        keyed.reserve(entries.size());  // alloc-ok: within the TryGrow around it
        // alloc-ok: within the TryGrow around it
        for (Platform::FileInfo& entry : entries) keyed.emplace_back(ListingKey(entry.name), std::move(entry.name));
        std::sort(keyed.begin(), keyed.end());
        for (size_t i = 0; i < keyed.size(); ++i) entries[i].name = std::move(keyed[i].second);
    });
    if (!sorted) {
        result = "<<ERROR>>";  // alloc-ok: a fixed answer
        return true;
    }
#endif
    std::string list;
    if (!MxLib::TryReserve(list, bytes)) {
        result = "<<ERROR>>";  // alloc-ok: a fixed answer
        return true;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i) list += '\n';      // alloc-ok: within the room reserved above
        list += entries[i].name;  // alloc-ok: within the room reserved above
    }
    result = std::move(list);  // alloc-ok: the list moved in
    return true;
}

bool ReadFileAsBase64(Game_CommandRunner&, std::string s, std::string& result) {
    s = EscapeSpansToTextCodes(s);  // alloc-ok: a path from the line's text
    if (RefusedReadPath(s)) return false;
    std::string lower = s;  // alloc-ok: a path from the line's text
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // A final "." component, separator, dot or space names the same file to the file layer
    // and to Windows: compare what is opened, not how it is written.
    while (!lower.empty() &&
           (lower.back() == '.' || lower.back() == ' ' || lower.back() == '/' || lower.back() == '\\'))
        lower.pop_back();
    for (const char* end : kBase64ProtectedEnds) {
        if (lower.ends_with(end)) {
            ErrorBox(
                true,
                GetMessageText(u"【文字列操作】セキュリティの都合で、Base64読込では以下のファイルを読み込めません。"),
                s, AppendErrorLocation());
            return false;
        }
    }
    std::vector<uint8_t> bytes;
    if (!ReadWholeGameFile(ResolveEventPath(s, MyGamesMode::FullPath), bytes)) {
        result = "<NoFile>";  // alloc-ok: a fixed answer
        return true;
    }
    // Four characters for every three bytes begun.
    // alloc-ok: within the TryGrow around it
    if (!MxLib::TryGrow(Times((bytes.size() + 2) / 3, 4), [&] { result = EncodeBase64(bytes.data(), bytes.size()); }))
        result = "<NoFile>";  // alloc-ok: a fixed answer
    return true;
}

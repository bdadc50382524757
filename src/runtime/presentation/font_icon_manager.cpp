#include "runtime/presentation/font_icon_manager.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "mxlib/core/container_growth.h"
#include "mxlib/core/handle.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/file_access.h"
#include "mxlib/file/platform_file.h"
#include "mxlib/font/default_font.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/platform_font.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_record.h"
#include "runtime/data/basic_info.h"
#include "runtime/events/event_host.h"
#include "runtime/presentation/graphic_cache.h"
#include "runtime/presentation/system_state.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/global_objects.h"

Game_FontManager FontManager;

namespace {

int32_t FontBasicByte(size_t index, int32_t fallback) {
    const Game_BasicInfo& basic = EventHost.Basic();
    return index < basic.byteSettings.size() ? int32_t(basic.byteSettings[index]) : fallback;
}

int32_t FontBasicSignedByte(size_t index, int32_t fallback) {
    const Game_BasicInfo& basic = EventHost.Basic();
    return index < basic.byteSettings.size() ? int32_t(int8_t(basic.byteSettings[index])) : fallback;
}

}  // namespace

int32_t BasicDataVersion() {
    const Game_BasicInfo& basic = EventHost.Basic();
    return basic.wordSettings.size() > 15 ? basic.wordSettings[15] : 10000;
}
int32_t BasicFontLanguage() {
    return FontBasicSignedByte(17, 1);
}
int32_t BasicAntiAliasSetting() {
    return FontBasicByte(14, 0);
}
int32_t BasicLetterSpacing() {
    return FontBasicSignedByte(10, 0);
}
int32_t BasicMessageLineSpacing() {
    return FontBasicSignedByte(11, 6);
}
int32_t BasicChoiceLineSpacing() {
    return FontBasicSignedByte(12, 6);
}
std::string BasicFontName(int slot) {
    const Game_BasicInfo& basic = EventHost.Basic();
    const size_t index = size_t(3 + slot);
    return slot >= 0 && slot < 4 && index < basic.stringSettings.size() ? basic.stringSettings[index] : std::string();
}

Game_FontManager::Game_FontManager()
    : handleLists(kHandleListCount),
      slotNames(4),
      iconWidths(size_t(kIconLimit), 0),
      iconHeights(size_t(kIconLimit), 0) {}

int Game_FontManager::ListIndex(int slot, int edgeSize, int antiAlias) const {
    const int selector = antiAlias == 0 ? 0 : antiAlias == 1 ? 1 : defaultAntiAlias;
    return 20 * std::clamp(slot, 0, 4) + 2 * std::clamp(edgeSize, 0, 9) + (selector != 0 ? 1 : 0);
}

int32_t Game_FontManager::FontHandle(int slot, int size, int edgeSize, int antiAlias) const {
    const auto& list = handleLists[size_t(ListIndex(slot, edgeSize, antiAlias))];
    return size >= 0 && size_t(size) < list.size() ? list[size_t(size)] : 0;
}

void Game_FontManager::ClearFontCache() {
    MxLib::FontHandlesReset();
    creationCount = 0;
    unlistedSize = -1;
    for (auto& list : handleLists) list.assign(200, 0);  // alloc-ok: 200 entries in each of the 100 lists
}

namespace {

std::u16string FontFaceWide(const std::string& utf8) {
    // alloc-ok: a font name
    std::u16string wide(utf8.size() + 2, u'\0');
    MxLib::ConvertString(utf8.c_str(), -1, 65001, wide.data(), int(wide.size() * sizeof(char16_t)), 1200);
    // alloc-ok: a font name, shrinking
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    return wide;
}

// Whether a face (UTF-8) is installed for the character set.
bool FontFaceInstalled(const std::string& name, int charSet) {
    // alloc-ok: a font name
    const std::u16string wide = FontFaceWide(name);
    if (wide.empty() || wide[0] == u'@') return false;
    return MxLib::PlatformFontNameCheck(wide.c_str(), charSet) > 0;
}

struct DefaultFaceChain {
    std::vector<const char*> candidates;
    const char* fallback;
};

// The default face by the font-language setting; null for settings that keep the name.
const DefaultFaceChain* DefaultFaceChainFor(int32_t language) {
    static const DefaultFaceChain kJapanese{{"Yu Gothic UI", "Meiryo"}, "MS Gothic"};
    static const DefaultFaceChain kKorean{{"Malgun Gothic", "Batang", "Gulim"}, "Malgun Gothic"};
    static const DefaultFaceChain kTraditional{{"Microsoft JhengHei", "微軟正黑體", "PMingLiu", "新細明體"},
                                               "Microsoft JhengHei"};
    static const DefaultFaceChain kSimplified{
        {"Microsoft YaHei", "黑体", "SimHei", "KaiTi", "楷体", "SimSun", "宋体", "SimSun-ExtB", "中易宋体"},
        "Microsoft YaHei"};
    static const DefaultFaceChain kWestern{{"Tahoma", "Segoe UI", "Times New Roman", "MS Serif", "System"}, "Arial"};
    static const DefaultFaceChain kWesternShort{{"Segoe UI", "Times New Roman", "MS Serif"}, "Arial"};
    const int32_t k = language % 100;
    if (k <= 1) return &kJapanese;
    switch (k) {
        case 2: return &kKorean;
        case 3: return &kTraditional;
        case 4: return &kSimplified;
        case 5: return &kWestern;
        case 6:
        case 7: return &kWesternShort;
        default: return nullptr;
    }
}

}  // namespace

void Game_FontManager::SetupDefaultFonts() {
    // alloc-ok: four slots
    slotNames.resize(4);
    for (int i = 0; i < 4; ++i) slotNames[size_t(i)] = BasicFontName(i);
    MxLib::DefaultFontSizeSet(10);
    MxLib::DefaultFontThicknessSet(5);
    if (const DefaultFaceChain* chain = DefaultFaceChainFor(BasicFontLanguage())) {
        // alloc-ok: a font name
        defaultFontName = chain->fallback;
        for (const char* candidate : chain->candidates)
            if (FontFaceInstalled(candidate, 7)) {
                // alloc-ok: a font name
                defaultFontName = candidate;
                break;
            }
    }
    textCodePage = 65001;
    codePageFlag = 1;
    SystemState.defaultFontName = defaultFontName;
    MxLib::DefaultFontNameSetW(FontFaceWide(defaultFontName).c_str(), 7);
    for (int i = 0; i < 4; ++i) {
        if (slotNames[size_t(i)].empty()) slotNames[size_t(i)] = defaultFontName;
        charSets[size_t(i)] = 7;
    }
    ClearFontCache();
    textScale = 100;
    switch (BasicAntiAliasSetting()) {
        case 0:
            plainType = 34;
            edgeType = 35;
            defaultAntiAlias = 1;
            break;
        case 1:
            plainType = 0;
            edgeType = 1;
            defaultAntiAlias = 0;
            break;
        case 2:
            plainType = 0;
            edgeType = 1;
            textScale = 200;
            break;
        default: break;
    }
}

void Game_FontManager::GetFontHandle(int slot, int size, int thickness, int edgeSize, int antiAlias) {
    MxLib::FontCacheCharCountSet(170);
    if (size < 0) return;
    slot = std::clamp(slot, 0, 4);
    edgeSize = std::clamp(edgeSize, 0, 9);
    int32_t plain = plainType, edged = edgeType;
    if (antiAlias == 0) {
        plain = 0;
        edged = 1;
    } else if (antiAlias == 1) {
        plain = 34;
        edged = 35;
    }
    if (creationCount > 100) ClearFontCache();
    const auto faceOf = [&]() -> std::string {
        return slot < 4 ? slotNames[size_t(slot)] : SystemState.defaultFontName;
    };
    // Reported once per face: the slot falls back to the game's default face, so a later
    // glyph never meets the same failure again.
    const auto notGenerable = [&] {
        ErrorBox(true, faceOf(), "This font was not generable.", "");
        if (slot < 4)
            slotNames[size_t(slot)] = defaultFontName;
        else
            SystemState.defaultFontName = defaultFontName;
    };
    // A size whose list the memory cannot hold is a font that cannot be made; larger ones are
    // not tried again until the cache is cleared.
    const auto listed = [&](std::vector<int32_t>& list) {
        if (list.size() >= size_t(size) + 1) return true;
        if (unlistedSize >= 0 && size >= unlistedSize) return false;
        if (MxLib::TryResize(list, size_t(size) + 1)) return true;
        unlistedSize = size;
        notGenerable();
        return false;
    };
    if (!listed(handleLists[size_t(ListIndex(slot, edgeSize, antiAlias))])) return;
    if (handleLists[size_t(ListIndex(slot, edgeSize, antiAlias))][size_t(size)] != 0) return;
    const int type = edgeSize >= 1 ? edged : plain;
    const int charSet = slot < 4 ? charSets[size_t(slot)] : 7;
    const auto create = [&](const std::string& face) {
        return int32_t(
            MxLib::CreateFontToHandleW(FontFaceWide(face).c_str(), size, thickness, type, charSet, edgeSize, 0, -1));
    };
    int32_t handle = create(faceOf());
    if (handle <= 0) {
        ClearFontCache();
        handle = create(faceOf());
    }
    if (handle <= 0) {
        notGenerable();
        handle = create(defaultFontName);
    }
    ++creationCount;
    // The cache clear above may have replaced the list.
    auto& stored = handleLists[size_t(ListIndex(slot, edgeSize, antiAlias))];
    if (!listed(stored)) return;
    // A failure is kept as -1, never as 0 ("not created"), so it is not retried per glyph.
    stored[size_t(size)] = handle > 0 ? handle : -1;
}

bool SetFontSlotName(int slot, const std::string& name) {
    if (slot < 0 || slot > 4) return true;
    Game_FontManager& fm = FontManager;
    // alloc-ok: five slots at most, checked above
    if (SystemState.fontSlotNames.size() <= size_t(slot)) SystemState.fontSlotNames.resize(size_t(slot) + 1);
    // alloc-ok: five slots at most, checked above
    if (SystemState.fontSlotState.size() <= size_t(slot)) SystemState.fontSlotState.resize(size_t(slot) + 1, 0);
    // alloc-ok: four slots
    if (fm.slotNames.size() < 4) fm.slotNames.resize(4);
    SystemState.fontSlotNames[size_t(slot)] = name;
    if (!name.empty() && FontFaceInstalled(name, 7)) {
        SystemState.fontSlotState[size_t(slot)] = 1;
        if (slot < 4)
            fm.slotNames[size_t(slot)] = name;
        else
            SystemState.defaultFontName = name;
    } else {
        SystemState.fontSlotState[size_t(slot)] = -1;
        if (slot < 4) {
            // alloc-ok: a font name from the data
            const std::string basic = BasicFontName(slot);
            fm.slotNames[size_t(slot)] = basic.empty() ? fm.defaultFontName : basic;
        } else {
            SystemState.defaultFontName = fm.defaultFontName;
        }
    }
    if (name.empty()) SystemState.fontSlotState[size_t(slot)] = 0;
    fm.ClearFontCache();
    return true;
}

namespace {

struct IconFileEntry {
    std::string file;
    int32_t number;
};

int32_t IconNumberFrom(const std::string& name, size_t count) {
    // alloc-ok: four digits of a file name
    return name.size() > 4 ? std::atoi(name.substr(4, count).c_str()) : -1;
}

// The icon list file's entries; false when the file does not open.
bool IconListFromFile(std::vector<IconFileEntry>& entries) {
    // alloc-ok: a path
    const std::string path = DataFolderPath + "BasicData/EncodedIconList.xxxxx";
    const MxLib::HANDLE_ID file = MxLib::FileHandleOpen(path.c_str(), 0);
    if (file <= 0) return false;
    const int64_t size = std::max<int64_t>(MxLib::FileSizeFromPath(path.c_str()), 0);
    // A list the memory cannot hold is taken as no list: the folder is searched instead.
    std::string text;
    if (!MxLib::TryResize(text, size_t(std::min<int64_t>(size, 64 << 20)))) {
        MxLib::HandleDelete(file, 0, 0);
        return false;
    }
    const int64_t got = text.empty() ? 0 : MxLib::FileHandleRead(text.data(), int64_t(text.size()), file);
    text.resize(size_t(std::clamp<int64_t>(got, 0, int64_t(text.size()))));  // alloc-ok: shrinks
    MxLib::HandleDelete(file, 0, 0);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    // Each line of at least four bytes becomes an entry of about that many.
    const bool listed = MxLib::TryGrow(text.size() * 4, [&] {
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            // alloc-ok: grown through TryGrow above, which gives the folder search
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            if (line.size() < 4) continue;  // too short to hold an icon number
            // Characters 5 to 8 as a number; a line of four gives none, which reads as 0.
            // alloc-ok: grown through TryGrow above, which gives the folder search
            entries.push_back({"BasicData/" + line, std::atoi(line.substr(4, 4).c_str())});
        }
    });
    if (!listed) entries.clear();
    return listed;
}

// The loose files of the basic-data folder, as the system's folder search finds them: an
// icon packed in an archive is reached through the list file only. The folder is searched by
// its path instead of being made the current folder, because loads on other threads resolve
// relative names against the current folder.
std::vector<IconFileEntry> IconListFromFolder() {
    std::vector<IconFileEntry> entries;
    // In the order the search gives them: where two names give one icon, the later wins.
    auto search = [&entries](const char* pattern, size_t digits, int32_t above) {
        // alloc-ok: a folder path
        const std::u16string wide = MxLib::Utf8PathToWide(DataFolderPath + "BasicData/" + pattern);
        MxLib::FILE_INFOW info{};
        const MxLib::FIND_HANDLE find = MxLib::DirectFindFirst(wide.c_str(), &info);
        if (find == MxLib::kNoFind) return;
        do {
            // alloc-ok: a file name, at most 260 characters
            const std::string name = MxLib::WidePathToUtf8(info.name);
            const int32_t number = IconNumberFrom(name, digits);
            // alloc-ok: the icon files of one folder, named in at most 260 characters
            if (!info.directory && number > above) entries.push_back({"BasicData/" + name, number});
        } while (MxLib::DirectFindNext(find, &info) == 0);
        MxLib::DirectFindClose(find);
    };
    search("icon???.png", 3, INT32_MIN);
    search("icon????.png", 4, 999);  // names of three digits or fewer were taken above
    return entries;
}

}  // namespace

void LoadIconTable() {
    Game_FontManager& fm = FontManager;
    fm.ClearFontCache();
    for (const int32_t handle : fm.iconHandles)
        if (handle > 0) MxLib::GraphDelete(handle);
    fm.iconHandles.clear();
    // alloc-ok: the fixed 10000 icons
    fm.iconWidths.assign(size_t(Game_FontManager::kIconLimit), 0);
    // alloc-ok: the fixed 10000 icons
    fm.iconHeights.assign(size_t(Game_FontManager::kIconLimit), 0);
    std::vector<IconFileEntry> entries;
    // alloc-ok: the icon files of one folder
    if (!IconListFromFile(entries)) entries = IconListFromFolder();
    for (const IconFileEntry& entry : entries) {
        if (entry.number < 0 || entry.number >= Game_FontManager::kIconLimit) continue;
        const int32_t handle = LoadDividedGraphic(1, 1, nullptr, true, entry.file);
        if (handle <= 0) continue;
        const size_t n = size_t(entry.number);
        // alloc-ok: icon numbers stay below 10000
        if (fm.iconHandles.size() < n + 1) fm.iconHandles.resize(n + 1, 0);
        if (fm.iconHandles[n] > 0) MxLib::GraphDelete(fm.iconHandles[n]);
        fm.iconHandles[n] = handle;
        int w = 0, h = 0;
        MxLib::GraphSizeGet(handle, &w, &h);
        fm.iconWidths[n] = w;
        fm.iconHeights[n] = h;
    }
}

// The variable database's section of a save, and its fitting to the game's current layout.
#include <algorithm>
#include <cstdint>

#include "mxlib/core/container_growth.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/data_reader.h"
#include "runtime/data/database.h"
#include "runtime/data/database_startup.h"
#include "runtime/data/save_stream.h"
#include "runtime/shell/error_box.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

namespace {

constexpr uint8_t kSectionMarker = 111;

// Reads the game's ".project" of the variable database into `infos`. A missing or damaged file
// refuses the save (false) after its message: reading a save, even a peek, never ends the game.
bool ReadCurrentProject(std::vector<Game_DbTypeInfo>& infos) {
    // alloc-ok: a path
    const std::string path = DataFolderPath + "BasicData/CDataBase.project";
    Game_DataReader r;
    bool noMemory = false;
    // A file there but too large for the memory left is damaged, not missing.
    if (!ReadWholeGameFile(path, r.buffer, &noMemory) && !noMemory) {
        ShowLoaderMessageBox(GetMessageText(u"読み込みエラー"),
                             FormatMessageText(GetMessageText(u"データベースファイル読み込みに失敗、強制終了します。\n"
                                                              u"\r\n\r%s\r\nのファイルがあるか確認してください"),
                                               path.c_str()));
        return false;
    }
    // Its texts are coded as the variable database's own file says, as at start-up.
    r.utf8 = VariableDatabaseTextUtf8;
    if (DatabaseKeyByte != 0) DescrambleProjectFile(r.buffer, DatabaseKeyByte);
    const int32_t count = r.Int32();
    bool ok = !noMemory && r.CheckCount(count, 5 + 4 + 4 + 5);
    if (ok) {
        infos.clear();
        ok = r.Resize(infos, size_t(count));
        for (size_t i = 0; ok && i < infos.size(); ++i) ok = ReadDbTypeInfo(r, infos[i], VariableDatabaseFileVersion);
    }
    if (!ok)
        ShowLoaderMessageBox(
            "MsgBox", FormatMessageText(GetMessageText(u"データベースファイル\n%sが\n破損しているか、バージョンが古い"
                                                       u"可能性があります。"),
                                        "BasicData/CDataBase.project"));
    return ok;
}

}  // namespace

bool Game_Database::Save() const {
    Game_SaveStream& s = SaveStream;
    s.WriteByte(kSectionMarker);
    s.WriteInt32(TypeCount());
    for (const Game_DbType& type : types) {
        s.WriteInt32(-2);
        s.WriteInt32(type.namingMode);
        s.WriteInt32(int32_t(type.fieldCodes.size()));
        for (const int32_t code : type.fieldCodes) s.WriteInt32(code);
        s.WriteInt32(int32_t(type.data.size()));
        const size_t ints = size_t(type.IntCount());
        const size_t strings = size_t(type.StringCount());
        static const std::string kEmpty;
        for (const Game_DbData& entry : type.data) {
            // Entries short of their type's fields are written as if extended.
            for (size_t i = 0; i < ints; ++i) s.WriteInt32(i < entry.ints.size() ? entry.ints[i] : 0);
            for (size_t i = 0; i < strings; ++i) s.WriteString(i < entry.strings.size() ? entry.strings[i] : kEmpty);
        }
    }
    return true;
}

bool Game_Database::Load() {
    Game_SaveStream& s = SaveStream;
    s.ReadByte();
    const int32_t saved = s.ReadInt32();
    // The smallest type record: its field count 0 and its data count 0.
    if (!s.CheckCount(saved, 4 + 4)) return false;
    types.clear();
    Game_SaveRecordReader reader(s);
    if (!reader.Resize(types, size_t(saved))) return false;
    for (Game_DbType& type : types) {
        if (!ReadDbTypeRecord(reader, type)) return false;
        type.marker = -2;
    }
    if (!ReadCurrentProject(typeInfos)) {
        s.refused = 1;
        return false;
    }
    if (saved < 1) return true;
    const int32_t current = int32_t(typeInfos.size());
    // Fitting grows each entry by the current layout's fields: a save of many entries (types
    // without fields hold them in no bytes) may ask for more memory than there is, and is
    // then refused.
    uint64_t cells = 0;
    for (size_t k = 0; k < size_t(current) && k < VariableDbFieldKinds.size(); ++k)
        cells += uint64_t(k < types.size() ? types[k].data.size() + 1 : 1) * VariableDbFieldKinds[k].size();
    const uint64_t need = cells * sizeof(std::string) + uint64_t(current) * sizeof(Game_DbType);
    const size_t bytes = size_t(std::min<uint64_t>(need, SIZE_MAX));
    const bool fitted = MxLib::TryGrow(bytes, [&] {
        if (saved < current) SetTypeCount(current);
        for (int32_t k = 0; k < current && k < TypeCount(); ++k) {
            Game_DbType& type = types[size_t(k)];
            if (size_t(k) < VariableDbFieldKinds.size()) {
                const std::vector<uint8_t>& kinds = VariableDbFieldKinds[size_t(k)];
                if (kinds.size() > type.fieldCodes.size() && kinds.size() <= size_t(kMaxFields)) {
                    static const std::vector<int32_t> kNoDefaults;
                    const auto& defaults =
                        size_t(k) < VariableDbFieldDefaults.size() ? VariableDbFieldDefaults[size_t(k)] : kNoDefaults;
                    ExtendTypeFields(k, kinds.data(), int32_t(kinds.size()), defaults);
                    // A type the save lacked holds one entry of the placeholder layout: it is
                    // built again from the current layout and its defaults.
                    if (k >= saved)
                        for (Game_DbData& entry : type.data) {
                            entry.ints.clear();
                            for (size_t f = 0; f < kinds.size(); ++f)
                                // alloc-ok: grown under the fitting's TryGrow
                                if (kinds[f] == 1) entry.ints.push_back(f < defaults.size() ? defaults[f] : 0);
                            // alloc-ok: grown under the fitting's TryGrow
                            entry.strings.assign(size_t(type.StringCount()), std::string());
                        }
                }
            }
            for (Game_DbData& entry : type.data) {
                // alloc-ok: grown under the fitting's TryGrow
                entry.ints.resize(size_t(type.IntCount()), 0);
                // alloc-ok: grown under the fitting's TryGrow
                entry.strings.resize(size_t(type.StringCount()));
            }
        }
    });
    return fitted || s.RefuseForMemory();
}

/*
 * Builds a database fixture as two byte streams: the ".dat" body, written type by type and then
 * wrapped by WrapDataFile with the database layout, and the ".project" stream of names and
 * settings for each type, returned beside it. When the wrap asks for the protected form, the
 * ".project" bytes are XORed afterwards with the low byte of successive GuardValue draws, seeded
 * from the first key-block byte.
 */
#include "support/database_writer.h"

namespace TestSupport {

// Codes come from two counters in field order, integers from 1000 and strings from 2000, so kinds
// {1, 2, 1} give 1000, 2000, 1001; any kind other than 1 counts as a string.
DbTypeRecipe DbTypeOfKinds(const std::vector<int>& kinds) {
    DbTypeRecipe t;
    int nextInt = 1000, nextString = 2000;
    for (int k : kinds) t.codes.push_back(k == 1 ? nextInt++ : nextString++);
    return t;
}

DatabaseFiles BuildDatabase(const DatabaseRecipe& recipe, const DataWrap& wrap) {
    DataWriter dat;
    dat.U8(recipe.version).I32(int64_t(recipe.types.size()));
    for (const auto& t : recipe.types) {
        // A head of 0 or more is not written itself and the code count stands in its place; a
        // negative head is written, then the naming mode only for -2 or below, then the count.
        if (t.head >= 0) {
            dat.I32(int64_t(t.codes.size()));
        } else {
            dat.I32(t.head);
            if (t.head <= -2) dat.I32(t.namingMode);
            dat.I32(int64_t(t.codes.size()));
        }
        for (int32_t c : t.codes) dat.I32(c);
        // storedDataCount lets a fixture declare a count that differs from the entries actually
        // written after it.
        dat.I32(t.storedDataCount ? *t.storedDataCount : int64_t(t.data.size()));
        for (const auto& e : t.data) {
            // Each entry is written as all its integers and then all its strings; nothing checks
            // them against the codes.
            for (int32_t v : e.ints) dat.I32(v);
            for (const auto& s : e.strings) dat.Str(s);
        }
    }
    dat.U8(recipe.trailer);
    DataWriter project;
    project.I32(int64_t(recipe.infos.size()));
    for (const auto& info : recipe.infos) {
        project.Str(info.name).I32(int64_t(info.fieldNames.size()));
        for (const auto& s : info.fieldNames) project.Str(s);
        project.I32(int64_t(info.dataNames.size()));
        for (const auto& s : info.dataNames) project.Str(s);
        project.Str(info.memo);
        // Version 0xC0 ends each info after the memo; the setting, option and default lists are
        // written only for other versions.
        if (recipe.version == 0xC0) continue;
        project.I32(int64_t(info.settingBytes.size()));
        for (uint8_t b : info.settingBytes) project.U8(b);
        project.I32(int64_t(info.settingStrings.size()));
        for (const auto& s : info.settingStrings) project.Str(s);
        project.I32(int64_t(info.optionTexts.size()));
        for (const auto& list : info.optionTexts) {
            project.I32(int64_t(list.size()));
            for (const auto& s : list) project.Str(s);
        }
        project.I32(int64_t(info.optionValues.size()));
        for (const auto& list : info.optionValues) {
            project.I32(int64_t(list.size()));
            for (int32_t v : list) project.I32(v);
        }
        project.I32(int64_t(info.defaults.size()));
        for (int32_t v : info.defaults) project.I32(v);
    }
    DatabaseFiles files{WrapDataFile(kDatabaseLayout, wrap, dat.Bytes()), project.Bytes()};
    if (wrap.form == DataForm::Protected) {
        // An empty key block seeds with 0; the byte is read as signed, so 0x80 becomes the state
        // 0xFFFFFF80 after sign extension.
        const int8_t key = wrap.keyBlock.empty() ? 0 : int8_t(wrap.keyBlock[0]);
        uint32_t state = uint32_t(int32_t(key));
        // One draw per project byte in order, so the same key byte always yields the same stream.
        for (auto& b : files.project) b ^= uint8_t(GuardValue(state) & 0xFF);
    }
    return files;
}

}  // namespace TestSupport

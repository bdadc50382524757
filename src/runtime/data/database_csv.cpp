// CSV export and import of database types.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "mxlib/core/container_growth.h"
#include "platform/services.h"
#include "runtime/data/data_reader.h"
#include "runtime/data/database.h"
#include "runtime/data/neighbour_services.h"
#include "runtime/data/text_encoding.h"

// alloc-ok-file: the export text and the import's cells and texts are made only under ExportCsv's and ImportCsv's
// TryGrow, which fail as those steps do

namespace {

// The end of the escape span at i: byte 1, its length byte L, then L - 1 more bytes, never
// past the text.
size_t CsvSpanEnd(const char* text, size_t length, size_t i) {
    const size_t span = i + 1 < length ? 2 + size_t(uint8_t(text[i + 1]) > 0 ? uint8_t(text[i + 1]) - 1 : 0) : 1;
    return std::min(length, i + span);
}

// A quote inside a text is doubled, so that the import (and any CSV reader) reads the text
// back as it was; an escape span is copied as it stands, as the import copies it.
std::string CsvQuoted(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\1') {
            const size_t end = CsvSpanEnd(text.data(), text.size(), i);
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        if (text[i] == '"') out += '"';
        out += text[i++];
    }
    return out + '"';
}

}  // namespace

// The import's one failure: the file cannot be had, whether missing or too large for the memory left.
int32_t CsvUnreadable(const std::string& path) {
    ErrorBox(true, GetMessageText(u"読み込みエラー"),
             FormatMessageText(GetMessageText(u"データファイル %s がありません"), path.c_str()), AppendErrorLocation());
    return 0;
}

std::string Game_Database::BuildCsvText(int32_t type, int32_t first, int32_t count) {
    std::string out = "\xEF\xBB\xBF";
    const int32_t fields = FieldCount(type);
    // The header is never read back: its names stand as they are, quotes and all.
    for (int32_t f = 0; f < fields; ++f) out += "\"" + FieldName(type, f) + "\",";
    out += "\r\n";
    for (int64_t d = first; d < int64_t(first) + count; ++d) {
        for (int32_t f = 0; f < fields; ++f) {
            const int32_t kind = FieldKind(type, f);
            if (kind == 1)
                out += std::to_string(GetInt(type, int32_t(d), f)) + ",";
            else if (kind == 2)
                out += CsvQuoted(GetString(type, int32_t(d), f)) + ",";
        }
        out += "\r\n";
    }
    return out;
}

bool Game_Database::ExportCsv(const std::string& path, int32_t type, int32_t first, int32_t count) {
    // Each cell takes at least its value and a comma; a text the memory cannot hold fails as an
    // export file that cannot be made does.
    std::string text;
    const uint64_t least = uint64_t(std::max<int64_t>(count, 0) + 1) * uint64_t(FieldCount(type) + 1) * 2;
    if (!MxLib::TryGrow(size_t(std::min<uint64_t>(least, SIZE_MAX)), [&] { text = BuildCsvText(type, first, count); }))
        return false;
    auto file = Platform::Files().Open(path, Platform::OpenMode::Write);
    if (!file) return false;
    return file->Write(text.data(), int64_t(text.size())) == int64_t(text.size());
}

int32_t Game_Database::ImportCsv(const std::string& path, int32_t type, int32_t first, int32_t count, bool store,
                                 bool* noMemory) {
    bool tooLarge = false;
    const auto unreadable = [&] {
        if (noMemory) *noMemory = tooLarge;
        return CsvUnreadable(path);
    };
    std::vector<uint8_t> bytes;
    // A file too large for the memory left, its terminating zero included, cannot be read either.
    if (!ReadWholeGameFile(path, bytes, &tooLarge)) return unreadable();
    tooLarge = true;
    if (!MxLib::TryResize(bytes, bytes.size() + 1)) return unreadable();
    // A cell is collected in up to twice the text (a line break in a quoted cell stores CR LF).
    int32_t lines = 0;
    const auto parse = [&] {
        lines = ParseCsvText(reinterpret_cast<const char*>(bytes.data()), type, first, count, store);
    };
    const size_t cellRoom = size_t(std::min<uint64_t>(uint64_t(bytes.size()) * 2 + 100, SIZE_MAX));
    if (!MxLib::TryGrow(cellRoom, parse)) return unreadable();
    if (noMemory) *noMemory = false;
    return lines;
}

namespace {

enum class CsvState { Start, Quoted, Unquoted, AfterQuote };

}  // namespace

int32_t CsvCellInteger(const std::string& cell) {
    size_t i = 0;
    while (i < cell.size() && (cell[i] == ' ' || cell[i] == '\t' || cell[i] == '\n' || cell[i] == '\v' ||
                               cell[i] == '\f' || cell[i] == '\r'))
        ++i;
    bool negative = false;
    if (i < cell.size() && (cell[i] == '-' || cell[i] == '+')) negative = cell[i++] == '-';
    uint32_t value = 0;
    for (; i < cell.size() && cell[i] >= '0' && cell[i] <= '9'; ++i) value = value * 10u + uint32_t(cell[i] - '0');
    return int32_t(negative ? 0u - value : value);
}

namespace {

// Walks the data lines of a CSV text from `i` (after its header) through the cell states,
// handing each cell to `put(line, field, cell)` when `store`; the lines parsed, as
// ParseCsvText gives them. `cell` is the one buffer cells are collected in.
template <class Put>
int32_t WalkCsvCells(const char* text, size_t length, size_t i, int32_t count, bool store, std::string& cell,
                     Put&& put) {
    int32_t lines = 0;
    int32_t cellIndex = 0;
    bool sawComma = false;
    CsvState state = CsvState::Start;
    cell.clear();
    const auto storeCell = [&]() {
        if (store) put(lines, cellIndex, cell);
        cell.clear();
    };
    const auto copySpan = [&]() {
        const size_t end = CsvSpanEnd(text, length, i);
        if (store) cell.append(text + i, end - i);
        i = end;
    };
    while (i < length) {
        const char c = text[i];
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c == '\n' && state != CsvState::Quoted) {
            if (state == CsvState::Unquoted) storeCell();
            cell.clear();
            state = CsvState::Start;
            cellIndex = 0;
            sawComma = false;
            ++i;
            if (++lines >= count) return count;
            continue;
        }
        switch (state) {
            case CsvState::Start:
                if (c == '"') {
                    state = CsvState::Quoted;
                    ++i;
                } else if (c == ',') {
                    cell.clear();
                    storeCell();
                    ++cellIndex;
                    sawComma = true;
                    ++i;
                } else if (c == '\1') {
                    if (store) state = CsvState::Unquoted;
                    copySpan();
                } else {
                    if (store) {
                        state = CsvState::Unquoted;
                        cell += c;
                    }
                    ++i;
                }
                break;
            case CsvState::Quoted:
                if (c == '"') {
                    if (i + 1 < length && text[i + 1] == '"') {
                        if (store) cell += '"';
                        i += 2;
                    } else {
                        storeCell();
                        state = CsvState::AfterQuote;
                        ++i;
                    }
                } else if (c == '\n') {
                    if (store) cell += "\r\n";
                    ++i;
                } else if (c == '\1') {
                    copySpan();
                } else {
                    if (store) cell += c;
                    ++i;
                }
                break;
            case CsvState::Unquoted:
                if (c == ',') {
                    storeCell();
                    ++cellIndex;
                    sawComma = true;
                    state = CsvState::Start;
                } else if (c == '\1') {
                    copySpan();
                    break;
                } else if (c != '"') {
                    cell += c;
                }
                ++i;
                break;
            case CsvState::AfterQuote:
                if (c == ',') {
                    ++cellIndex;
                    sawComma = true;
                    state = CsvState::Start;
                }
                ++i;
                break;
        }
    }
    return lines + (sawComma || state != CsvState::Start ? 1 : 0);
}

}  // namespace

int32_t Game_Database::ParseCsvText(const char* text, int32_t type, int32_t first, int32_t count, bool store) {
    if (!text || count <= 0) return 0;
    const size_t length = std::strlen(text);
    size_t i = 0;
    bool utf8 = true;
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
        i = 3;
    else
        utf8 = IsValidUtf8(text);
    const char* header = static_cast<const char*>(std::memchr(text + i, '\n', length - i));
    if (!header) return 1;
    i = size_t(header - text) + 1;

    std::string cell;
    if (!store) return WalkCsvCells(text, length, i, count, false, cell, [](int32_t, int32_t, const std::string&) {});
    // Everything the store takes is had before the first cell is stored, so that memory that
    // runs out stores nothing: the cell buffer at its largest (a line break in a quoted cell
    // stores CR LF), and every text as it is stored. Storing then asks for nothing more.
    if (!MxLib::TryReserve(cell, length * 2 + 100)) throw std::bad_alloc();
    const char* locale = DataLocaleName();
    const int32_t fields = FieldCount(type);
    // Lines before entry 0 (a negative first entry) and past the type's count are dropped
    // without a word.
    const auto kindOf = [&](int32_t line, int32_t field) {
        const int64_t data = int64_t(first) + line;
        return field < fields && data >= 0 && data < DataCount(type) ? FieldKind(type, field) : 0;
    };
    std::vector<std::string> texts;
    WalkCsvCells(text, length, i, count, true, cell, [&](int32_t line, int32_t field, const std::string& value) {
        if (kindOf(line, field) != 2) return;
        if (texts.size() == texts.capacity() && !MxLib::TryReserve(texts, std::max<size_t>(16, texts.size() * 2)))
            throw std::bad_alloc();
        texts.push_back(utf8 ? value : EscapedCodePageToUtf8(locale, value));
    });
    size_t next = 0;
    return WalkCsvCells(text, length, i, count, true, cell, [&](int32_t line, int32_t field, const std::string& value) {
        const int32_t data = int32_t(int64_t(first) + line);
        const int32_t kind = kindOf(line, field);
        if (kind == 1) SetInt(type, data, field, CsvCellInteger(value));
        if (kind == 2) SetString(type, data, field, std::move(texts[next++]));
    });
}

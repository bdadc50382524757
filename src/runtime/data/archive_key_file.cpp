/*
 * Builds, parses and locates the key file that carries the archives' key text and an extension
 * index. BuildArchiveKeyFile and ParseArchiveKeyFile mirror each other: the 20-byte header stays
 * plain, and the 256 bytes after it go through Scramble, which undoes itself when run again with
 * the same seed. ReadArchiveKeyFile searches a folder's 40 candidate names through FindKeyFile and
 * parses the first file that exists and probes as no archive. ReadOrWriteKeyFile reads or writes
 * the fixed name GameFile.data instead.
 */
#include "runtime/data/archive_key_file.h"

#include <cstdint>

#include "mxlib/core/container_growth.h"
#include "mxlib/file/code_page.h"
#include "mxlib/file/platform_file.h"
#include "runtime/data/archive_probe.h"
#include "runtime/shell/game_paths.h"

// alloc-ok-file: paths, and the key text of at most 127 bytes in its fixed-size file form; a key file over 1 MB is
// refused before it is read

const char* const kArchiveKeyFileExtensions[8] = {".tarq",   ".data",    ".pak", ".bin",
                                                  ".assets", ".content", ".res", ".resource"};
const char* const kArchiveKeyFileStems[5] = {"Game", "List", "Data2", "GameFile", "BasicData2"};

namespace {

constexpr size_t kHeader = 20;
constexpr size_t kScrambled = 256;
constexpr char kMarker[4] = {'T', 'Q', 'K', 'Y'};

// The same stream on every target: the classic C library generator, written out.
void Scramble(std::string& bytes, uint8_t seed) {
    uint32_t x = seed;
    // Bytes past the string's end are skipped, so a short buffer is only partly scrambled.
    for (size_t i = 0; i < kScrambled && kHeader + i < bytes.size(); ++i) {
        x = x * 214013u + 2531011u;
        bytes[kHeader + i] = char(uint8_t(bytes[kHeader + i]) ^ uint8_t(x >> 16));
    }
}

uint8_t CheckByte(const std::string& text) {
    // Example: the text "AB" gives 2 + 65 + 66 = 133, and 133 XOR 0xA5 = 32. An empty text gives
    // 0xA5.
    uint32_t sum = uint32_t(text.size());
    for (unsigned char c : text) sum += c;
    return uint8_t(sum ^ 0xA5);
}

bool ReadWhole(const std::string& utf8Path, std::string& bytes) {
    const std::u16string wide = MxLib::Utf8PathToWide(utf8Path);
    const MxLib::STREAM_HANDLE file = MxLib::DirectFileOpen(wide.c_str(), 0, 1, 0);
    if (!file) return false;
    MxLib::DirectFileSeek(file, 0, MxLib::kSeekEnd);
    const int64_t size = MxLib::DirectFileTell(file);
    MxLib::DirectFileSeek(file, 0, MxLib::kSeekSet);
    // A key file is small; a larger file cannot be one.
    bool ok = size >= 0 && size <= 1 << 20;
    bytes.clear();
    if (ok) ok = MxLib::TryResize(bytes, size_t(size));
    if (ok) {
        ok = MxLib::DirectFileRead(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    // Reached after every read attempt, so a failed resize or a short read still closes the file
    // before returning false.
    MxLib::DirectFileClose(file);
    return ok;
}

std::string KeyTextToUtf8(const std::string& text) {
    // The first call, with no buffer, asks for the size, and the second call fills a buffer of
    // that size. The input is taken up to its first NUL.
    const int needed = MxLib::ConvertString(text.c_str(), -1, MxLib::CP_ASCII, nullptr, 0, MxLib::CP_UTF8);
    if (needed <= 0) return {};
    std::string out(size_t(needed), '\0');
    MxLib::ConvertString(text.c_str(), -1, MxLib::CP_ASCII, out.data(), needed, MxLib::CP_UTF8);
    // Cut at the first NUL, so no terminator the conversion wrote stays in the string.
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

struct Found {
    bool found = false;
    std::string bytes;
};

Found FindKeyFile(const std::string& folder) {
    for (const char* stem : kArchiveKeyFileStems)
        for (const char* extension : kArchiveKeyFileExtensions) {
            const std::string path = folder + stem + extension;
            // The stem loop is the outer one, so all eight extensions of Game are tried before any
            // of List. A path that probes as anything other than a non-archive file is passed
            // over.
            if (!PathExists(path) || ProbeArchive(path) != kArchiveKindNotArchive) continue;
            // The first such file is the key file even when it cannot be one (too large, or
            // cut short while read): its check fails and the search ends there.
            Found f;
            f.found = true;
            // A failed read leaves the bytes empty, which ParseArchiveKeyFile rejects as too
            // short.
            if (!ReadWhole(path, f.bytes)) f.bytes.clear();
            return f;
        }
    return {};
}

std::string WithSeparator(std::string folder) {
    // An empty folder stays empty, so the path built on it is relative.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

}  // namespace

std::string BuildArchiveKeyFile(const std::string& keyText, int extension, int seed) {
    // Longer text is cut to 127 bytes, which keeps the count in one byte and the text inside the
    // scrambled block.
    std::string text = keyText.substr(0, kArchiveKeyTextMax);
    std::string bytes(kHeader + kScrambled, '\0');
    for (int i = 0; i < 4; ++i) bytes[size_t(i)] = kMarker[i];
    bytes[4] = char(uint8_t(seed));
    bytes[5] = char(uint8_t(text.size()));
    // Only the low three bits are stored: 9, for example, becomes 1.
    bytes[6] = char(uint8_t(extension & 7));
    bytes[kHeader] = char(CheckByte(text));
    // The text starts at offset 21, right after the check byte. Everything after it stays zero
    // until scrambling.
    for (size_t i = 0; i < text.size(); ++i) bytes[kHeader + 1 + i] = text[i];
    Scramble(bytes, uint8_t(seed));
    return bytes;
}

bool ParseArchiveKeyFile(const std::string& bytes, std::string& keyText, int& extension) {
    keyText.clear();
    if (bytes.size() < kHeader + kScrambled) return false;
    // The count and the seed are read from the plain header, before anything is unscrambled.
    const size_t count = uint8_t(bytes[5]);
    if (count > size_t(kArchiveKeyTextMax)) return false;
    // Only the first 276 bytes are unscrambled. Anything after them is ignored.
    std::string plain = bytes.substr(0, kHeader + kScrambled);
    Scramble(plain, uint8_t(bytes[4]));
    const std::string text = plain.substr(kHeader + 1, count);
    if (uint8_t(plain[kHeader]) != CheckByte(text)) return false;
    keyText = text;
    extension = uint8_t(bytes[6]) & 7;
    return true;
}

std::string ReadOrWriteKeyFile(int mode, const std::string& dataFolderPath, const std::string& keyText) {
    const std::string path = WithSeparator(dataFolderPath) + "GameFile." + "data";
    if (mode == 0 || mode == 10) {
        std::string bytes, text;
        int extension = 0;
        if (!ReadWhole(path, bytes) || !ParseArchiveKeyFile(bytes, text, extension)) return {};
        return KeyTextToUtf8(text);
    }
    if (mode == 1) {
        // The seed comes from the length. A 5-byte key gives 5*31+7 = 162. A 10-byte key gives
        // 317, which is stored as 61 once cut to one byte. Extension 1 selects ".data".
        const std::string bytes = BuildArchiveKeyFile(keyText, 1, int(keyText.size() * 31 + 7));
        const std::u16string wide = MxLib::Utf8PathToWide(path);
        const MxLib::STREAM_HANDLE file = MxLib::PlatformOutFileOpen(wide.c_str());
        if (!file) return "FILE CAN'T OPEN.";
        size_t written = 0;
        MxLib::PlatformOutFileWrite(file, bytes.data(), bytes.size(), &written);
        const bool closed = MxLib::PlatformOutFileClose(file) != 0;
        // "OK" needs every byte written and a successful close.
        return written == bytes.size() && closed ? "OK" : "FILE CAN'T OPEN.";
    }
    return {};
}

std::string ReadArchiveKeyFile(int mode, std::string& archiveExtension, const std::string& exeFolder,
                               const std::string& dataFolder) {
    if (mode != -1 && mode != 0) return {};
    const std::string exe = WithSeparator(exeFolder);
    std::string data = dataFolder;
    if (!data.empty()) data.pop_back();  // the data folder without its last character
    // A data folder given by its full path stands where it says.
    const std::string dataPath = IsAbsoluteFolderPath(data) ? data : exe + data;
    // Mode -1 searches the executable's folder itself. Mode 0 searches the data folder, with a
    // separator added back.
    const std::string folder = mode == -1 ? exe : dataPath + "/";
    const Found f = FindKeyFile(folder);
    if (f.found) {
        // Byte 5 is the count, read straight from the plain header. A zero count sends mode 0 to
        // GameFile.data in the same folder, and archiveExtension is left as it was.
        if (mode == 0 && f.bytes.size() > 5 && f.bytes[5] == 0) return ReadOrWriteKeyFile(0, folder);
        std::string text;
        int extension = 0;
        if (!ParseArchiveKeyFile(f.bytes, text, extension)) return {};
        // ParseArchiveKeyFile masks the index to 0 to 7, so it always falls inside the table.
        archiveExtension = kArchiveKeyFileExtensions[extension];
        return KeyTextToUtf8(text);
    }
    if (mode == 0 && PathExists(dataPath + archiveExtension))
        return ReadArchiveKeyFile(-1, archiveExtension, exeFolder, dataFolder);
    return {};
}

#include "runtime/data/archive_probe.h"

#include <cstdint>
#include <cstring>

#include "mxlib/file/platform_file.h"

// alloc-ok-file: paths and file names only

bool PathExists(const std::string& utf8Path) {
    std::string path = utf8Path;
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    if (path.empty()) return false;
    // A search for the exact name in its folder finds files and folders alike.
    const std::u16string wide = MxLib::Utf8PathToWide(path);
    MxLib::FILE_INFOW info;
    const MxLib::FIND_HANDLE find = MxLib::DirectFindFirst(wide.c_str(), &info);
    if (find == MxLib::kNoFind) return false;
    MxLib::DirectFindClose(find);
    return true;
}

int ProbeArchive(const std::string& utf8Path) {
    const std::u16string wide = MxLib::Utf8PathToWide(utf8Path);
    const MxLib::STREAM_HANDLE file = MxLib::DirectFileOpen(wide.c_str(), 0, 1, 0);
    if (!file) {
        const size_t dot = utf8Path.find_last_of('.');
        const std::string stem = dot == std::string::npos ? utf8Path : utf8Path.substr(0, dot);
        return PathExists(stem) ? kArchiveKindFolder : kArchiveKindMissing;
    }
    uint8_t header[64] = {};
    const size_t got = MxLib::DirectFileRead(header, 1, sizeof header, file);
    MxLib::DirectFileClose(file);
    if (got < 2 || header[0] != 'D' || header[1] != 'X') return kArchiveKindNotArchive;
    // A file cut short of its header reads as zeros beyond its end.
    const uint16_t version = uint16_t(header[2] | header[3] << 8);
    if (version != 8) return kArchiveKindOtherVersion;
    const uint32_t marker = uint32_t(header[46] | header[47] << 8);
    switch (marker) {
        case 0: return 10;
        case 300: return 11;
        case 314: return 12;
        case 1000: return 1000;
        default: return kArchiveKindUnknown;
    }
}

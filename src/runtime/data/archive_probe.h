#pragma once
// Classifies the file that should hold the game's data archive by its 64-byte header.
#include <string>

// -1: no file and no folder of the name; 0: no file, but something named like the path
// without its extension (plain data); -2: not an archive; 9: an archive of another version;
// 10, 11, 12, 1000: version 8 with kind marker 0, 300, 314, 1000; -3: any other marker.
enum ArchiveKind : int {
    kArchiveKindMissing = -1,
    kArchiveKindFolder = 0,
    kArchiveKindNotArchive = -2,
    kArchiveKindOtherVersion = 9,
    kArchiveKindUnknown = -3,
};

int ProbeArchive(const std::string& utf8Path);
// Whether a file or folder of that path exists; names match without regard to case.
bool PathExists(const std::string& utf8Path);

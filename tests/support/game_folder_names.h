#pragma once
// Names a game gives to files that no check of their own governs (images, map files,
// sounds, ".common" files, downloads, zip entries): the ones that stay in the game's folder
// and the ones that leave it or name a device. Each entry point's test puts every file
// where a read without the check would find it, and expects the inside names read and the
// others refused.
#include <functional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace TestSupport {

struct GameFolderName {
    std::string name;    // as the game gives it
    std::string folder;  // made below the data folder before the file is put ("" none)
    std::string file;    // where the file is put, relative to the data folder ("" none)
    bool inside;
};

// Every name ends in `extension`.
inline std::vector<GameFolderName> GameFolderNames(const std::string& extension) {
    const std::string e = extension;
#ifdef _WIN32
    // The system opens these as devices or reads them as ".." or a drive: nothing to put.
    constexpr bool kNamesAreFiles = false;
#else
    constexpr bool kNamesAreFiles = true;
#endif
    const auto fileOnly = [&](const std::string& path) { return kNamesAreFiles ? path : std::string(); };
    return {
        {"a..b" + e, "", "a..b" + e, true},
        {"..lead" + e, "", "..lead" + e, true},
        {"50%" + e, "", "50%" + e, true},
        {"%E3%83%87" + e, "", "%E3%83%87" + e, true},
        {"./dot" + e, "", "dot" + e, true},
        {"Sub/./in" + e, "Sub", "Sub/in" + e, true},
        {"../up" + e, "", "../up" + e, false},
        {"Sub/../../up2" + e, "Sub", "../up2" + e, false},
        {"..\\up3" + e, "", fileOnly("..\\up3" + e), false},
        {".../three" + e, fileOnly("..."), fileOnly(".../three" + e), false},
        {".. /four" + e, fileOnly(".. "), fileOnly(".. /four" + e), false},
        {"/abs" + e, "", "", false},
        {"\\abs" + e, "", "", false},
        {"C:\\drive" + e, "", "", false},
        {"C:drive" + e, "", fileOnly("C:drive" + e), false},
        {"com1" + e, "", fileOnly("com1" + e), false},
        {"NUL" + e, "", fileOnly("NUL" + e), false},
        {"Sub/con" + e, "Sub", fileOnly("Sub/con" + e), false},
        {"lpt1 " + e, "", fileOnly("lpt1 " + e), false},
        {"COM\xC2\xB9" + e, "", fileOnly("COM\xC2\xB9" + e), false},
    };
}

// Puts the file of every name with `write` (given the path relative to the game folder,
// whose data folder is `dataFolder`), making its folder first.
inline void PutGameFolderNames(const std::vector<GameFolderName>& names, const std::string& dataFolder,
                               const std::function<void(const std::string&)>& write) {
    for (const GameFolderName& n : names) {
        if (!n.folder.empty()) Platform::Files().CreateDirectory(dataFolder + n.folder);
        if (!n.file.empty()) write(dataFolder + n.file);
    }
}

}  // namespace TestSupport

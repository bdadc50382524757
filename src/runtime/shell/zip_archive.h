#pragma once
// Unpacking a downloaded zip archive into a folder. Paths are UTF-8, through the installed
// file system.
#include <cstddef>
#include <cstdint>
#include <string>

// The most an unpacking writes, all entries together, unless the caller gives a bound.
inline constexpr int64_t kZipDefaultLimit = 100000000;

// Unpacks every entry into `folder` (which ends in a separator). Entry names that are not
// marked UTF-8 are in the system's ANSI page, as its own file functions read them. Entries
// whose names would leave the folder (a "..", a drive, a leading separator, a device name)
// are skipped, as are files that cannot be created. An
// entry is written beside its path and put in place once it is whole: an entry whose data
// cannot be read or whose CRC is wrong, or one that would take the total written past
// `limit`, is removed, the file that stood at its path stays, and the walk ends with false.
// A damaged directory (an entry that cannot be reached, its information read or its data
// opened) also ends the walk with false, keeping what was written before it. False also
// when the archive cannot be opened.
bool ExtractZipArchive(const std::string& archive, const std::string& folder, int64_t limit = kZipDefaultLimit);
// The same over an archive in memory.
bool ExtractZipArchiveFromMemory(const uint8_t* bytes, size_t count, const std::string& folder,
                                 int64_t limit = kZipDefaultLimit);
// Creates every missing folder named by a prefix of `path` that ends before a separator;
// false when a creation fails.
bool CreateZipFolders(const std::string& path);

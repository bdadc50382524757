#pragma once
// Unpacking a downloaded zip archive into a folder. Paths are UTF-8, through the installed
// file system.
#include <cstddef>
#include <cstdint>
#include <string>

// Unpacks every entry into `folder` (which ends in a separator). Entry names that are not
// marked UTF-8 are Shift-JIS. Entries whose names would leave the folder (a "..", a drive,
// a leading separator, a device name) are skipped, as are files that cannot be created; a
// damaged entry ends the walk, keeping what was written. False only when the archive
// cannot be opened.
bool ExtractZipArchive(const std::string& archive, const std::string& folder);
// The same over an archive in memory.
bool ExtractZipArchiveFromMemory(const uint8_t* bytes, size_t count, const std::string& folder);
// Creates every missing folder named by a prefix of `path` that ends before a separator;
// false when a creation fails.
bool CreateZipFolders(const std::string& path);

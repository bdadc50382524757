#pragma once
// Unpacking a downloaded zip archive into a folder. Paths are UTF-8, through the installed
// file system.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// No bound of the caller's on what an unpacking writes: only the disk's own room bounds it.
inline constexpr int64_t kZipNoLimit = INT64_MAX;
// Free room the unpacking leaves on the disk: an archive that would fill it (a few kilobytes
// that inflate to gigabytes) stops there, where no archive whose files fit ever comes.
inline constexpr int64_t kZipFreeReserve = int64_t(64) << 20;

// Unpacks every entry into `folder` (which ends in a separator). Entry names that are not
// marked UTF-8 are in the system's ANSI page, as its own file functions read them. Entries
// whose names would leave the folder (a "..", a drive, a leading separator, a device name)
// are skipped, as are files that cannot be created. An
// entry is written beside its path and put in place once it is whole: an entry whose data
// cannot be read or whose CRC is wrong, or one that would take the total written past
// `limit` or leave less than kZipFreeReserve free on the folder's disk, is removed, the file
// that stood at its path stays, and the walk ends with false.
// A damaged directory (an entry that cannot be reached, its information read or its data
// opened) also ends the walk with false, keeping what was written before it. False also
// when the archive cannot be opened. `written`, when given, receives the path below `folder`
// (with "/" between its parts) of each file put in place, as far as the memory holds them.
bool ExtractZipArchive(const std::string& archive, const std::string& folder, int64_t limit = kZipNoLimit,
                       std::vector<std::string>* written = nullptr);
// The same over an archive in memory.
bool ExtractZipArchiveFromMemory(const uint8_t* bytes, size_t count, const std::string& folder,
                                 int64_t limit = kZipNoLimit);
// Creates every missing folder named by a prefix of `path` that ends before a separator;
// false when a creation fails.
bool CreateZipFolders(const std::string& path);

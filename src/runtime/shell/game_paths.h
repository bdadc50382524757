#pragma once
// Paths of the game: the executable's folder, the check that keeps paths from game data
// inside the game's folders, the "<<MYGAMES>>" marker, and the file and folder helpers the
// save and file commands share.
#include <string>
#include <string_view>

// The running executable's folder, ending in a separator.
std::string GetExeFolder();
std::u16string GetExeFolderW();

// True for a path that names its place by itself: it starts with a separator or a drive.
bool IsAbsoluteFolderPath(std::string_view path);
// A path given relative to the executable's folder (`ExeFolder`), absolute ones as given.
std::string PathBesideExe(const std::string& path);

// True when a path from game data may be used: relative, without "..", ":" or "%", no
// "./" or ".\", not starting with two separators (nor one), no drive, and no component
// that is a device name (CON, NUL, COM1, ...). With `strict` at 1 or more "../" and "..\"
// are refused anywhere as well. A name ending in a dot is a name like any other.
bool IsSafeGamePath(std::string_view path, int strict);
// IsSafeGamePath with `strict` at 1 for a path written or deleted after a check of the
// folder it names (BasicData, the data folder): a folder component ending in a dot is
// refused too, since Windows opens the folder without it. The file name may end in one.
bool IsSafeGameWritePath(std::string_view path);
// IsSafeGamePath with `strict` at 1 for a folder to list, where components ending in a dot
// pass: "." and "Folder/." are the folder itself, and a list writes nothing.
bool IsSafeGameFolderPath(std::string_view path);
// True when a path from game data may be read: no ":" and no ".." anywhere, and, as above,
// nothing that starts with a separator or names a device. "%", "./", ".\" and names ending
// in a dot pass: they stay in the folder.
bool IsSafeGameReadPath(std::string_view path);
// IsSafeGameReadPath with ".." refused only where it leaves the folder, as a component
// ("..", "a/.. /b"), for a search pattern (the existence queries): "a..b*.ogg" passes, and
// "Save/*." asks for names without an extension.
bool IsSafeGameSearchPath(std::string_view path);

// True when a path that no check of its own governs (an image, a map file, a sound, a
// ".common" name, a download's or a zip entry's name) stays inside its folder: refused are
// only a leading separator, a drive, a ".." component (also "..." or ".. ", which Windows
// reads as "..") and a device name. "a..b.png", "50%.png", "./a.png" and "a." are files
// like any other.
bool IsPathInsideGameFolder(std::string_view path);
// IsPathInsideGameFolder for what follows the "<<MYGAMES>>" marker: the folder that takes
// the marker's place already ends in a separator, so separators that start the rest name
// no absolute path and are passed over ("<<MYGAMES>>/a.png" is a file in that folder).
bool IsMyGamesRestInsideFolder(std::string_view rest);
// True for a full path that "<<MYGAMES>>" resolved to for the game titled `folderName`: it
// starts with that documents-folder base and the rest stays inside it. False while no
// documents folder is known.
bool IsInsideMyGamesFolder(std::string_view path, std::string_view folderName);

// True for a name of four characters or more ending in ".avi", ".mp4", ".mpg" or ".ogv" in
// any case.
bool IsMovieFileName(std::string_view name);

// The documents-folder marker that may start a path from game data.
inline constexpr std::string_view kMyGamesMarker = "<<MYGAMES>>";

// Modes of ResolveMyGamesPath.
enum class MyGamesMode : int { FullPath = 0, BaseFolder = 1, RelativePart = 2, Test = 4 };

// With the marker at the start and a documents folder known, the base folder is the
// documents folder, "\My Games\", then `folderName` without "\" and "/" and a "\" (the
// folder name part only when not empty). Mode 0: the path with every marker replaced by
// the base folder; 1: the base folder; 2: the path without markers; 4: "1"; others: "".
// Otherwise mode 0 and 2 give the path, mode 1 the executable's folder, others "".
std::string ResolveMyGamesPath(std::string_view path, std::string_view folderName, int mode);

// Moves every file and folder below `source` (names starting with "." skipped) into
// `target`, creating it, replacing files of the same name. 1 moved, 0 failed (missing
// paths, a missing source, the same folder, or the first failed copy or nested move, after
// which what was moved stays moved). The source folder itself stays.
int MoveFolderTree(std::string_view source, std::string_view target);

// Copies a file, replacing the destination, as the system's copy does; false when either
// side cannot be opened, a read or write fails or both name the same file (which stays
// whole). `systemError`, when given, receives the system's code for a failure.
bool CopyGameFile(const std::string& from, const std::string& to, int* systemError = nullptr);

// Writes `text` to `path`, every "\n" as "\r\n", replacing the file. A file that cannot be
// written is reported in a message box and gives false.
bool WriteTextFile(std::string_view text, std::string_view path);
// The message box of a text file that could not be written.
void ShowTextFileWriteError(std::string_view path);

// Creates the folders of a relative path (separated by "/" or "\") below `baseFolder` and
// gives the path's last component. ".." is deleted from the path before it is walked, so
// nothing is made outside the base folder. A path with a drive (":\") gives "" and creates
// nothing. Afterwards the current directory is the executable's folder.
std::string CreatePathFolders(std::string relativePath, std::string baseFolder);

// Creates every folder of an absolute folder path that a separator ends (the "My Games"
// folders of a fresh player).
void CreateFolderChain(const std::string& folder);

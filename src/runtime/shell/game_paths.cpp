#include "runtime/shell/game_paths.h"

#include <array>
#include <vector>

#include "mxlib/core/container_growth.h"
#include "platform/services.h"
#include "runtime/catalogue/message_catalogue.h"
#include "runtime/data/neighbour_services.h"
#include "runtime/data/text_encoding.h"
#include "runtime/shell/global_objects.h"
#include "runtime/shell/text_utilities.h"

// alloc-ok-file: paths and their parts from the system, the game's data or its events, and box texts; no failure here

namespace {

bool GamePathIsSeparator(char c) {
    return c == '/' || c == '\\';
}

char GamePathAsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// A name Windows opens as a device whatever folder or extension it has: its text before
// the first "." or ":", its final spaces dropped ("con .txt"), names a device. The
// superscript digits (UTF-8 "¹", "²", "³") count as digits of COM and LPT names.
bool GamePathIsDeviceName(std::string_view component) {
    std::string_view stem = component.substr(0, component.find_first_of(".:"));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    std::string upper;
    for (const char c : stem) upper.push_back(GamePathAsciiUpper(c));
    static constexpr std::array<std::string_view, 6> kPlain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const auto name : kPlain)
        if (upper == name) return true;
    if (!upper.starts_with("COM") && !upper.starts_with("LPT")) return false;
    const std::string_view digit = std::string_view(upper).substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

// Whether a check lets components ending in a dot through.
enum class GamePathDots {
    // A path that is written or deleted after a check of the folder it names (a data folder,
    // BasicData): a folder Windows opens without its final dot is another folder than the one
    // that check judged. The file's own name may end in a dot: Windows writes or deletes the
    // name without it, in the folder that was judged.
    None,
    // Every other path: a final dot only leaves the name, never the folder.
    Any,
};

// "..", and what Windows reads as it once it drops a name's final dots and spaces ("...",
// ".. "); a name that merely holds two dots ("a..b.png") is a file like any other.
bool GamePathIsParentLike(std::string_view component) {
    size_t dots = 0;
    for (const char c : component) {
        if (c == '.')
            ++dots;
        else if (c != ' ')
            return false;
    }
    return dots >= 2;
}

// What the character checks let through that still leaves the game folder or names
// something else than the file: an absolute path, a bare "..", a device, and the names
// ending in a dot that `dots` does not let through.
bool GamePathStaysInFolder(std::string_view path, GamePathDots dots) {
    if (!path.empty() && GamePathIsSeparator(path.front())) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = start;
        while (end < path.size() && !GamePathIsSeparator(path[end])) ++end;
        const std::string_view component = path.substr(start, end - start);  // alloc-ok: a view, no allocation
        const bool trailingDot =
            !component.empty() && component.back() == '.' && dots != GamePathDots::Any && end < path.size();
        if (GamePathIsParentLike(component) || trailingDot) return false;
        if (!component.empty() && GamePathIsDeviceName(component)) return false;
        start = end + 1;
    }
    return true;
}

// The character tests of IsSafeGamePath.
bool GamePathCharactersPass(std::string_view path, int strict) {
    if (path.starts_with("//") || path.starts_with("\\\\")) return false;
    if (path.size() > 1 && path.find("..", 1) != std::string_view::npos) return false;
    if (path.find_first_of(":%") != std::string_view::npos) return false;
    if (path.find(".\\") != std::string_view::npos || path.find("./") != std::string_view::npos) return false;
    return strict < 1 || (path.find("../") == std::string_view::npos && path.find("..\\") == std::string_view::npos);
}

// Windows reads a path whose second character is ":" as one on a drive, whatever the first
// (a letter, a digit or any other single character).
bool GamePathHasDrive(std::string_view path) {
    if (path.empty()) return false;
    const auto lead = static_cast<unsigned char>(path[0]);
    // One UTF-16 unit: an ASCII byte or a sequence of two or three bytes; four bytes make
    // two units, so a ":" after them is not the second character.
    const size_t first = lead < 0x80 ? 1 : lead >= 0xC0 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : 0;
    return first != 0 && path.size() > first && path[first] == ':';
}

// The query checks: no ":" (a drive or a stream); ".." is refused as a component only, so a
// name that holds two dots ("a..b.png") is asked about like any other.
bool GamePathQueryCharactersPass(std::string_view path) {
    return path.find(':') == std::string_view::npos;
}

}  // namespace

std::string GetExeFolder() {
    std::string folder = Platform::Files().ExecutableDirectory();
    const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
    if (folder.empty() || !GamePathIsSeparator(folder.back())) folder.push_back(separator);
    return folder;
}

bool IsAbsoluteFolderPath(std::string_view path) {
    if (!path.empty() && GamePathIsSeparator(path.front())) return true;
    const char c = path.size() > 1 ? path[0] : '\0';
    return path.size() > 1 && path[1] == ':' && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

std::string PathBesideExe(const std::string& path) {
    return IsAbsoluteFolderPath(path) ? path : ExeFolder + path;
}

std::u16string GetExeFolderW() {
    return Utf8ToWide(GetExeFolder().c_str());
}

bool IsSafeGamePath(std::string_view path, int strict) {
    return GamePathCharactersPass(path, strict) && GamePathStaysInFolder(path, GamePathDots::Any);
}

bool IsSafeGameWritePath(std::string_view path) {
    return GamePathCharactersPass(path, 1) && GamePathStaysInFolder(path, GamePathDots::None);
}

bool IsSafeGameFolderPath(std::string_view path) {
    return GamePathCharactersPass(path, 1) && GamePathStaysInFolder(path, GamePathDots::Any);
}

bool IsSafeGameReadPath(std::string_view path) {
    return path.find("..") == std::string_view::npos && IsSafeGameSearchPath(path);
}

bool IsSafeGameSearchPath(std::string_view path) {
    return GamePathQueryCharactersPass(path) && GamePathStaysInFolder(path, GamePathDots::Any);
}

bool IsPathInsideGameFolder(std::string_view path) {
    return !GamePathHasDrive(path) && GamePathStaysInFolder(path, GamePathDots::Any);
}

bool IsMyGamesRestInsideFolder(std::string_view rest) {
    while (!rest.empty() && GamePathIsSeparator(rest.front())) rest.remove_prefix(1);
    return IsPathInsideGameFolder(rest);
}

bool IsInsideMyGamesFolder(std::string_view path, std::string_view folderName) {
    // The marker alone resolves to the base folder, or stays itself while no documents folder
    // is known.
    const std::string base = ResolveMyGamesPath(kMyGamesMarker, folderName, int(MyGamesMode::FullPath));
    return base != kMyGamesMarker && path.starts_with(base) && IsMyGamesRestInsideFolder(path.substr(base.size()));
}

bool IsMovieFileName(std::string_view name) {
    if (name.size() < 4 || name[name.size() - 4] != '.') return false;
    std::string extension;
    for (const char c : name.substr(name.size() - 3)) extension.push_back(GamePathAsciiUpper(c));
    return extension == "AVI" || extension == "MP4" || extension == "MPG" || extension == "OGV";
}

std::string ResolveMyGamesPath(std::string_view path, std::string_view folderName, int mode) {
    std::string documents;
    auto* info = Platform::Installed().systemInfo;
    if (path.starts_with(kMyGamesMarker) && info && info->DocumentsFolder(documents)) {
        std::string base = documents + "\\My Games\\";
        if (!folderName.empty()) {
            std::string folder;
            for (const char c : folderName)
                if (!GamePathIsSeparator(c)) folder.push_back(c);
            // A title of dots and spaces alone ("..", "... ") would name the folder above "My
            // Games" once Windows drops its final dots and spaces: such a title gets no folder.
            if (folder.find_first_not_of(". ") != std::string::npos || folder.empty()) {
                base += folder;
                base.push_back('\\');
            }
        }
        switch (mode) {
            case int(MyGamesMode::FullPath): return ReplaceAll(std::string(path), kMyGamesMarker, base);
            case int(MyGamesMode::BaseFolder): return base;
            case int(MyGamesMode::RelativePart): return ReplaceAll(std::string(path), kMyGamesMarker, "");
            case int(MyGamesMode::Test): return "1";
            default: return std::string();
        }
    }
    switch (mode) {
        case int(MyGamesMode::FullPath):
        case int(MyGamesMode::RelativePart): return std::string(path);
        case int(MyGamesMode::BaseFolder): return GetExeFolder();
        default: return std::string();
    }
}

namespace {

std::string GamePathWithTrailingSeparator(std::string_view folder) {
    std::string out(folder);
    if (out.empty() || !GamePathIsSeparator(out.back())) out.push_back('\\');
    return out;
}

bool GamePathSameFolderIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const char x = GamePathIsSeparator(a[i]) ? '/' : GamePathAsciiUpper(a[i]);
        const char y = GamePathIsSeparator(b[i]) ? '/' : GamePathAsciiUpper(b[i]);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

bool CopyGameFile(const std::string& from, const std::string& to, int* systemError) {
    int error = 0;
    const bool copied = Platform::Files().CopyOver(from, to, error);
    if (systemError) *systemError = error;
    return copied;
}

int MoveFolderTree(std::string_view source, std::string_view target) {
    if (source.empty() || target.empty()) return 0;
    const std::string from = GamePathWithTrailingSeparator(source);
    const std::string to = GamePathWithTrailingSeparator(target);
    auto& files = Platform::Files();
    Platform::FileInfo info;
    if (!files.Stat(from.substr(0, from.size() - 1), info) || !info.isDirectory) return 0;
    if (GamePathSameFolderIgnoringCase(from, to)) return 0;
    files.CreateDirectory(to.substr(0, to.size() - 1));
    std::vector<Platform::FileInfo> entries;
    if (!files.List(from.substr(0, from.size() - 1), entries)) return 0;
    for (const auto& entry : entries) {
        if (entry.name.empty() || entry.name.front() == '.') continue;
        const std::string inner = from + entry.name;
        const std::string outer = to + entry.name;
        if (entry.isDirectory) {
            if (!MoveFolderTree(inner, outer)) return 0;
            files.RemoveDirectory(inner);
        } else {
            if (!CopyGameFile(inner, outer)) return 0;
            files.RemoveFile(inner);
        }
    }
    return 1;
}

void ShowTextFileWriteError(std::string_view path) {
    const std::string message = FormatMessageText(
        GetMessageText(u"%sに書き込めませんでした。\r\nアクセス権限などをご確認下さい。"), std::string(path).c_str());
    const std::string caption = GetMessageText(u"書き込みエラー");
    ShowLoaderMessageBox(caption, message.substr(0, 511));
}

bool WriteTextFile(std::string_view text, std::string_view path) {
    // The line ends are made in a copy first: one the memory cannot hold writes nothing, the
    // file stays as it was, and the write is reported as failed.
    std::string bytes;
    size_t lineFeeds = 0;
    for (const char c : text) lineFeeds += c == '\n';
    if (!MxLib::TryReserve(bytes, text.size() + lineFeeds)) {
        ShowTextFileWriteError(path);
        return false;
    }
    for (const char c : text) {
        if (c == '\n') bytes.push_back('\r');  // alloc-ok: within the room reserved above
        bytes.push_back(c);                    // alloc-ok: within the room reserved above
    }
    auto file = Platform::Files().Open(path, Platform::OpenMode::Write);
    if (!file) {
        ShowTextFileWriteError(path);
        return false;
    }
    return file->Write(bytes.data(), int64_t(bytes.size())) == int64_t(bytes.size()) && file->Flush();
}

void CreateFolderChain(const std::string& folder) {
    for (size_t at = folder.find_first_of("\\/", 1); at != std::string::npos; at = folder.find_first_of("\\/", at + 1))
        Platform::Files().CreateDirectory(folder.substr(0, at));
}

std::string CreatePathFolders(std::string relativePath, std::string baseFolder) {
    if (relativePath.find(":\\") != std::string::npos) return std::string();
    relativePath = ReplaceAll(ReplaceAll(std::move(relativePath), "\\", "/"), "..", "");
    baseFolder = ReplaceAll(std::move(baseFolder), "//", "/");
    auto& files = Platform::Files();
    size_t position = 0;
    while (relativePath.size() > 1) {
        const size_t slash = relativePath.find('/', position);
        if (slash == std::string::npos) break;
        if (!baseFolder.empty() && !GamePathIsSeparator(baseFolder.back())) baseFolder.push_back('/');
        baseFolder += relativePath.substr(position, slash - position);
        baseFolder.push_back('/');
        files.CreateDirectory(baseFolder.substr(0, baseFolder.size() - 1));
        position = slash + 1;
    }
    files.SetCurrentDirectory(GetExeFolder());
    return relativePath.substr(position);
}

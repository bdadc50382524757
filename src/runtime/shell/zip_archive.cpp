#include "runtime/shell/zip_archive.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "mxlib/core/container_growth.h"
#include "mxlib/file/code_page.h"
#include "platform/services.h"
#include "runtime/data/text_encoding.h"
#include "runtime/shell/game_paths.h"

// alloc-ok-file: entry names under the 512-byte name buffer and their paths

namespace {

// Names longer than this are passed over rather than cut.
constexpr size_t kZipNameBuffer = 512;
constexpr size_t kZipCopyPiece = 81920;
// Numbered names tried for an entry being written.
constexpr int kZipPartAttempts = 100;
// Bit 11 of an entry's flags: its name is UTF-8.
constexpr uLong kZipUtf8Flag = 1u << 11;

// minizip reads through these: an open file of the file system, or bytes in memory.
struct ZipMemory {
    const uint8_t* bytes = nullptr;
    size_t count = 0;
    size_t position = 0;
};

voidpf ZipFileOpen(voidpf, const void* name, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return Platform::Files().Open(static_cast<const char*>(name), Platform::OpenMode::Read).release();
}
uLong ZipFileRead(voidpf, voidpf stream, void* buffer, uLong bytes) {
    const int64_t n = static_cast<Platform::File*>(stream)->Read(buffer, int64_t(bytes));
    return n < 0 ? 0 : uLong(n);
}
ZPOS64_T ZipFileTell(voidpf, voidpf stream) {
    const int64_t at = static_cast<Platform::File*>(stream)->Tell();
    return at < 0 ? ZPOS64_T(-1) : ZPOS64_T(at);
}
long ZipFileSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    Platform::SeekFrom from = Platform::SeekFrom::Begin;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) from = Platform::SeekFrom::Current;
    if (origin == ZLIB_FILEFUNC_SEEK_END) from = Platform::SeekFrom::End;
    return static_cast<Platform::File*>(stream)->Seek(int64_t(offset), from) < 0 ? -1 : 0;
}
int ZipFileClose(voidpf, voidpf stream) {
    delete static_cast<Platform::File*>(stream);
    return 0;
}

voidpf ZipMemoryOpen(voidpf opaque, const void*, int mode) {
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    auto* memory = static_cast<ZipMemory*>(opaque);
    memory->position = 0;
    return memory;
}
uLong ZipMemoryRead(voidpf, voidpf stream, void* buffer, uLong bytes) {
    auto* memory = static_cast<ZipMemory*>(stream);
    const size_t n = std::min<size_t>(bytes, memory->count - memory->position);
    if (n) std::memcpy(buffer, memory->bytes + memory->position, n);
    memory->position += n;
    return uLong(n);
}
ZPOS64_T ZipMemoryTell(voidpf, voidpf stream) {
    return static_cast<ZipMemory*>(stream)->position;
}
long ZipMemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* memory = static_cast<ZipMemory*>(stream);
    ZPOS64_T base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = memory->position;
    if (origin == ZLIB_FILEFUNC_SEEK_END) base = memory->count;
    if (offset > memory->count || base > memory->count - offset) return -1;
    memory->position = size_t(base + offset);
    return 0;
}
int ZipMemoryClose(voidpf, voidpf) {
    return 0;
}

uLong ZipWrite(voidpf, voidpf, const void*, uLong) {
    return 0;
}
int ZipError(voidpf, voidpf) {
    return 0;
}

bool ZipIsSeparator(char c) {
    return c == '/' || c == '\\';
}

// The system's ANSI page: the page in which its own file functions read the bytes of a name.
int ZipSystemPage() {
    Platform::CodePageService* service = Platform::Installed().codePages;
    return (service ? *service : *Platform::NativeServices().codePages).AnsiCodePage();
}

// A byte that starts a two-byte character of the page, whose second byte may be 0x5C, a "\".
bool ZipIsLeadByte(int codePage, unsigned char b) {
    switch (codePage) {
        case MxLib::CP_SHIFT_JIS: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        case MxLib::CP_GBK:
        case MxLib::CP_UHC:
        case MxLib::CP_BIG5: return b >= 0x81 && b <= 0xFE;
        default: return false;
    }
}

// The entry's name as a path below the folder with "/" between its parts, or "" when it
// must not be written: not valid text, a path that would leave the folder, or a file name
// ending in a separator, which no file can have. A name without the UTF-8 flag is in the
// system's page (`page`). Whether it names a folder is read from its bytes: a last "/" or
// "\" that is the second byte of a two-byte character of that page does not end it.
std::string ZipEntryPath(const char* raw, size_t length, bool utf8, int page, bool& isFolder) {
    const std::string_view bytes(raw, length);
    isFolder = bytes.size() >= 2 && ZipIsSeparator(bytes.back()) &&
               (utf8 || !ZipIsLeadByte(page, static_cast<unsigned char>(bytes[bytes.size() - 2])));
    const std::string_view stem = isFolder ? bytes.substr(0, bytes.size() - 1) : bytes;
    std::string name = utf8 ? std::string(stem) : CodePageToUtf8(std::to_string(page).c_str(), stem);
    if (name.empty() || name.find('\0') != std::string::npos || !IsValidUtf8(name.c_str())) return std::string();
    std::replace(name.begin(), name.end(), '\\', '/');
    if ((!isFolder && name.back() == '/') || !IsPathInsideGameFolder(name)) return std::string();
    return name;
}

// Where an entry is written until it is whole: a name beside it that nothing uses yet, so
// a file that stood at the entry's path stays as it was until the entry replaces it.
std::string ZipPartPath(const std::string& path) {
    Platform::FileInfo info;
    for (int attempt = 0; attempt < kZipPartAttempts; ++attempt) {
        std::string part = path + "_part" + (attempt ? std::to_string(attempt) : std::string());
        if (!Platform::Files().Stat(part, info)) return part;
    }
    return std::string();
}

enum class ZipCopy { Done, Skipped, Failed };

// Copies the open entry to `path`, counting what it writes into `written`. A read or write
// error, a wrong CRC, data that end before the entry's declared size, the total passing
// `limit` or a piece that would leave less than the reserve free on the disk of `folder`
// removes what was written of the entry.
ZipCopy ZipCopyEntry(unzFile zip, const std::string& folder, const std::string& path, uint64_t declared,
                     int64_t limit, int64_t& written) {
    // The piece is had before the file is made: without it the unpacking fails, leaving
    // nothing of the entry.
    std::vector<char> piece;
    if (!MxLib::TryResize(piece, kZipCopyPiece)) {
        unzCloseCurrentFile(zip);
        return ZipCopy::Failed;
    }
    const std::string part = ZipPartPath(path);
    auto out = part.empty() ? nullptr : Platform::Files().Open(part, Platform::OpenMode::Write);
    // A file that cannot be created is passed over.
    if (!out) return unzCloseCurrentFile(zip) == UNZ_CRCERROR ? ZipCopy::Failed : ZipCopy::Skipped;
    bool whole = true;
    uint64_t copied = 0;
    for (;;) {
        const int n = unzReadCurrentFile(zip, piece.data(), unsigned(piece.size()));
        if (n == 0) break;
        if (n < 0 || n > limit - written) {
            whole = false;
            break;
        }
        const int64_t room = Platform::Files().FreeBytes(folder);
        if ((room >= 0 && room - n < kZipFreeReserve) || out->Write(piece.data(), n) != n) {
            whole = false;
            break;
        }
        written += n;
        copied += uint64_t(n);
    }
    // A read of nothing also comes when the entry's data or its deflate stream end early,
    // and minizip compares the CRC only once the declared size has been read: the count
    // is what tells a cut entry from a whole one.
    whole = copied == declared && whole;
    whole = out->Flush() && whole;
    out.reset();
    whole = unzCloseCurrentFile(zip) == UNZ_OK && whole;
    if (whole && Platform::Files().Replace(part, path)) return ZipCopy::Done;
    Platform::Files().RemoveFile(part);
    return whole ? ZipCopy::Skipped : ZipCopy::Failed;
}

bool ZipExtract(zlib_filefunc64_def& functions, const char* name, const std::string& folder, int64_t limit,
                std::vector<std::string>* writtenFiles) {
    unzFile zip = unzOpen2_64(name, &functions);
    if (!zip) return false;
    unz_global_info64 global{};
    const int page = ZipSystemPage();
    // An archive without entries unpacks to nothing; any other step that cannot be taken
    // (to the first or the next entry, its information, its data) is damage: the walk ends
    // there, keeping what was written before, and the unpacking has failed.
    bool whole = unzGetGlobalInfo64(zip, &global) == UNZ_OK;
    int64_t written = 0;
    int step = whole && global.number_entry > 0 ? unzGoToFirstFile(zip) : UNZ_END_OF_LIST_OF_FILE;
    for (; whole && step == UNZ_OK; step = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char raw[kZipNameBuffer] = {};
        if (unzGetCurrentFileInfo64(zip, &info, raw, sizeof raw, nullptr, 0, nullptr, 0) != UNZ_OK) {
            whole = false;
            break;
        }
        if (info.size_filename >= sizeof raw) continue;
        bool isFolder = false;
        const std::string entry =
            ZipEntryPath(raw, info.size_filename, (info.flag & kZipUtf8Flag) != 0, page, isFolder);
        if (entry.empty()) continue;
        if (isFolder) {
            CreateZipFolders(folder + entry + "/");
            continue;
        }
        if (unzOpenCurrentFile(zip) != UNZ_OK) {
            whole = false;
            break;
        }
        CreateZipFolders(folder + entry);
        const ZipCopy copy = ZipCopyEntry(zip, folder, folder + entry, info.uncompressed_size, limit, written);
        if (copy == ZipCopy::Failed) {
            whole = false;
            break;
        }
        // A name the list cannot take is only left out of it.
        if (copy == ZipCopy::Done && writtenFiles) MxLib::TryAppend(*writtenFiles, &entry, &entry + 1);
    }
    if (whole && step != UNZ_END_OF_LIST_OF_FILE) whole = false;
    unzClose(zip);
    return whole;
}

}  // namespace

bool CreateZipFolders(const std::string& path) {
    Platform::FileSystemService& files = Platform::Files();
    for (size_t i = 1; i < path.size(); ++i) {
        if (!ZipIsSeparator(path[i]) || ZipIsSeparator(path[i - 1])) continue;
        const std::string prefix = path.substr(0, i);
        Platform::FileInfo info;
        if (!files.Stat(prefix, info) && !files.CreateDirectory(prefix)) return false;
    }
    return true;
}

bool ExtractZipArchive(const std::string& archive, const std::string& folder, int64_t limit,
                       std::vector<std::string>* written) {
    zlib_filefunc64_def functions{ZipFileOpen, ZipFileRead,  ZipWrite, ZipFileTell,
                                  ZipFileSeek, ZipFileClose, ZipError, nullptr};
    return ZipExtract(functions, archive.c_str(), folder, limit, written);
}

bool ExtractZipArchiveFromMemory(const uint8_t* bytes, size_t count, const std::string& folder, int64_t limit) {
    ZipMemory memory{bytes, count, 0};
    zlib_filefunc64_def functions{ZipMemoryOpen, ZipMemoryRead,  ZipWrite, ZipMemoryTell,
                                  ZipMemorySeek, ZipMemoryClose, ZipError, &memory};
    return ZipExtract(functions, "", folder, limit, nullptr);
}

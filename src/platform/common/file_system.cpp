#include "platform/file_system.h"

namespace Platform {

int64_t File::ReadAt(void* buffer, int64_t bytes, int64_t offset) {
    return Seek(offset, SeekFrom::Begin) == offset ? Read(buffer, bytes) : -1;
}

bool FileSystemService::ListNames(std::string_view folder, std::vector<std::string>& names) {
    std::vector<FileInfo> entries;
    if (!List(folder, entries)) return false;
    for (FileInfo& e : entries) names.push_back(std::move(e.name));
    return true;
}

bool FileSystemService::CopyOver(std::string_view from, std::string_view to, int& systemError) {
    systemError = 0;
    auto in = Open(from, OpenMode::Read);
    if (!in) return false;
    auto out = Open(to, OpenMode::Write);
    if (!out) return false;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const int64_t n = in->Read(buffer.data(), int64_t(buffer.size()));
        if (n < 0) return false;
        if (n == 0) return out->Flush();
        if (out->Write(buffer.data(), n) != n) return false;
    }
}

std::string FileSystemService::MatchCase(std::string_view path) {
    std::string result;
    size_t start = 0;
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) result = "/", start = 1;
    // A folder that stands as given needs no walk: only the last component may differ.
    const size_t lastSeparator = path.find_last_of("/\\");
    if (lastSeparator != std::string_view::npos && lastSeparator > start) {
        FileInfo info;
        std::string folder(path.substr(0, lastSeparator));
        if (Stat(folder, info) && info.isDirectory) {
            for (char& c : folder)
                if (c == '\\') c = '/';
            result = std::move(folder);
            start = lastSeparator + 1;
        }
    }
    auto same = [](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'a' && x <= 'z') x = char(x - 32);
            if (y >= 'a' && y <= 'z') y = char(y - 32);
            if (x != y) return false;
        }
        return true;
    };
    std::vector<std::string> names;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        std::string next =
            result.empty() || result.back() == '/' ? result + std::string(part) : result + "/" + std::string(part);
        FileInfo info;
        if (part != "." && part != ".." && !Stat(next, info)) {
            names.clear();
            if (ListNames(result.empty() ? std::string(".") : result, names)) {
                for (const std::string& name : names)
                    if (same(name, part)) {
                        next = result.empty() || result.back() == '/' ? result + name : result + "/" + name;
                        break;
                    }
            }
        }
        result = std::move(next);
    }
    return result.empty() ? std::string(path) : result;
}

}  // namespace Platform

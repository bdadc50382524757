#include "platform/file_system.h"

namespace Platform {

std::string FileSystemService::MatchCase(std::string_view path) {
    std::string result;
    size_t start = 0;
    if (!path.empty() && (path[0] == '/' || path[0] == '\\')) result = "/", start = 1;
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
    std::vector<FileInfo> entries;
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
            entries.clear();
            if (List(result.empty() ? std::string(".") : result, entries)) {
                for (const FileInfo& e : entries)
                    if (same(e.name, part)) {
                        next = result.empty() || result.back() == '/' ? result + e.name : result + "/" + e.name;
                        break;
                    }
            }
        }
        result = std::move(next);
    }
    return result.empty() ? std::string(path) : result;
}

}  // namespace Platform

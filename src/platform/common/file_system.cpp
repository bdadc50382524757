#include "platform/file_system.h"

#include <algorithm>
#include <new>

// alloc-ok-file: names of one folder entry (a pattern is matched inside the search's handler), a fixed piece for copies, and the name on disk, which the layer asks for inside TryGrow

namespace Platform {

namespace {

// Code points of a UTF-8 text; a byte that starts no sequence stands for itself.
std::u32string CodePoints(std::string_view text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        const int extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        char32_t c = extra == 3 ? lead & 7u : extra == 2 ? lead & 15u : extra == 1 ? lead & 31u : lead;
        size_t n = 1;
        while (n <= size_t(extra) && i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80)
            c = c << 6 | (static_cast<unsigned char>(text[i + n++]) & 0x3Fu);
        if (n != size_t(extra) + 1) c = lead, n = 1;
        out.push_back(c);
        i += n;
    }
    return out;
}

// The pattern's DOS forms, as the system turns them before it matches.
constexpr char32_t kDosStar = U'<', kDosQm = U'>', kDosDot = U'"';

// One match of a pattern against a name. A run that a star takes is tried at every length,
// so each (star, place in the name) is tried once: a place from which a star's rest failed
// fails again, and a pattern of many stars costs no more than their count times the name's
// length squared, where trying every way again would take longer than any search may.
class Matcher {
public:
    Matcher(const std::u32string& p, const std::u32string& n) : p_(p), n_(n), lastDot_(n.rfind(U'.')) {
        for (size_t i = 0; i < p.size(); ++i)
            if (p[i] == U'*' || p[i] == kDosStar) star_.push_back(i);
        failed_.assign(star_.size() * (n.size() + 1), 0);
    }
    bool From(size_t pi, size_t ni);

private:
    // Whether the star at `pi` is known to fail from `ni`, or marks it so.
    uint8_t& Failed(size_t pi, size_t ni) {
        const size_t star = size_t(std::lower_bound(star_.begin(), star_.end(), pi) - star_.begin());
        return failed_[star * (n_.size() + 1) + ni];
    }

    const std::u32string& p_;
    const std::u32string& n_;
    const size_t lastDot_;
    std::vector<size_t> star_;     // the places of the pattern's stars, in order
    std::vector<uint8_t> failed_;  // by star and place in the name
};

bool Matcher::From(size_t pi, size_t ni) {
    const std::u32string& p = p_;
    const std::u32string& n = n_;
    auto upper = [](char32_t c) { return c >= U'a' && c <= U'z' ? c - 32 : c; };
    while (pi < p.size()) {
        const char32_t c = p[pi];
        if (c == U'*' || c == kDosStar) {
            uint8_t& failed = Failed(pi, ni);
            if (failed) return false;
            // A DOS star takes any run that does not take the name's last ".".
            const size_t limit = c == U'*' || lastDot_ == std::u32string::npos || ni > lastDot_ ? n.size() : lastDot_;
            for (size_t k = ni; k <= limit; ++k)
                if (From(pi + 1, k)) return true;
            failed = 1;
            return false;
        }
        if (c == kDosQm) {
            if (ni == n.size() || n[ni] == U'.') {
                while (pi < p.size() && p[pi] == kDosQm) ++pi;
                continue;
            }
            ++pi, ++ni;
            continue;
        }
        if (c == kDosDot) {
            if (ni == n.size()) {
                ++pi;
                continue;
            }
            if (n[ni] != U'.') return false;
            ++pi, ++ni;
            continue;
        }
        if (ni == n.size() || upper(c) != upper(n[ni])) return false;
        ++pi, ++ni;
    }
    return ni == n.size();
}

FileInfo DotEntry(FileSystemService& files, std::string_view folder, const char* name) {
    FileInfo info;
    const std::string base = folder.empty() ? std::string(".") : std::string(folder);
    files.Stat(std::string(name) == "." ? base : base + "/..", info);
    info.name = name;
    info.isDirectory = true;
    info.size = 0;
    return info;
}

}  // namespace

bool WindowsNameMatches(std::string_view pattern, std::string_view name) {
    std::u32string p = CodePoints(pattern);
    for (size_t i = 0; i < p.size(); ++i) {
        const bool last = i + 1 == p.size();
        if (p[i] == U'?')
            p[i] = kDosQm;
        else if (p[i] == U'*' && !last && p[i + 1] == U'.')
            p[i] = kDosStar;
        else if (p[i] == U'.' && (last || p[i + 1] == U'?' || p[i + 1] == U'*'))
            p[i] = kDosDot;
    }
    const std::u32string n = CodePoints(name);
    return Matcher(p, n).From(0, 0);
}

// The matches are as many as the folder holds: a list that cannot be had fails the search.
bool FileSystemService::Find(std::string_view folder, std::string_view pattern, std::vector<FileInfo>& matches) {
    std::vector<FileInfo> entries;
    if (!List(folder.empty() ? std::string_view(".") : folder, entries)) return false;
    try {
        entries.insert(entries.begin(), {DotEntry(*this, folder, "."), DotEntry(*this, folder, "..")});
        for (FileInfo& e : entries)
            if (WindowsNameMatches(pattern, e.name)) matches.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
        matches.clear();
        return false;
    }
    return !matches.empty();
}

int64_t File::ReadAt(void* buffer, int64_t bytes, int64_t offset) {
    return Seek(offset, SeekFrom::Begin) == offset ? Read(buffer, bytes) : -1;
}

bool FileSystemService::ListNames(std::string_view folder, std::vector<std::string>& names) {
    std::vector<FileInfo> entries;
    if (!List(folder, entries)) return false;
    try {
        for (FileInfo& e : entries) names.push_back(std::move(e.name));
    } catch (const std::bad_alloc&) {
        return false;
    }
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

#pragma once
// The layer's log as its reader sees it: one entry per CR LF, each without its time stamp and
// indent. A text written without its line end runs on into the next text's line; a doubled line
// end leaves an empty line; a last text without an end is marked.
#include <algorithm>
#include <string>
#include <vector>

namespace TestSupport {

inline std::vector<std::string> LogLines(const std::string& log) {
    std::vector<std::string> lines;
    size_t at = log.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < log.size()) {
        const size_t end = log.find("\r\n", at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
        if (digits > 0 && digits < line.size() && line[digits] == ':') {
            size_t text = digits + 1;
            while (text < line.size() && line[text] == '\t') ++text;
            line.erase(0, text);
        }
        if (end == std::string::npos) {
            lines.push_back(line + "<no line end>");
            break;
        }
        lines.push_back(line);
        at = end + 2;
    }
    return lines;
}

// How often `line` stands in the log as a whole line of its own.
inline int LogLineCount(const std::string& log, const std::string& line) {
    const std::vector<std::string> lines = LogLines(log);
    return int(std::count(lines.begin(), lines.end(), line));
}

// The line that follows the first whole line `line` in the log: "<absent>" when `line` is
// not there, "<last>" when nothing follows it. A doubled line end shows as "".
inline std::string LogLineAfter(const std::string& log, const std::string& line) {
    const std::vector<std::string> lines = LogLines(log);
    const auto found = std::find(lines.begin(), lines.end(), line);
    if (found == lines.end()) return "<absent>";
    return found + 1 == lines.end() ? "<last>" : *(found + 1);
}

}  // namespace TestSupport

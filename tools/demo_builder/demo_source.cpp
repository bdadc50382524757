/*
 * Splits demo source text into numbered SourceLine records and turns single words into integers,
 * reals and colours. SplitSourceLines reads each line's leading spaces as its indent, then
 * collects blank-separated words and quoted texts until a "#" that starts a word. Lines without
 * words are dropped but still counted, so numbers match the file. Each Parse function accepts only
 * a whole word, such as one entry of SourceLine::words.
 */
#include "demo_builder/demo_source.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace DemoGame {

bool SplitSourceLines(const std::string& text, std::vector<SourceLine>& lines, std::string& error) {
    lines.clear();
    size_t at = 0;
    int number = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(at, end - at);
        // Stepping past the newline means a final newline adds no empty line; at the last line
        // without one, this runs past the end and stops the loop.
        at = end + 1;
        ++number;
        // Dropping the carriage return lets CRLF files split like LF files.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        SourceLine line;
        line.number = number;
        while (size_t(line.indent) < raw.size() && raw[size_t(line.indent)] == ' ') ++line.indent;
        size_t i = size_t(line.indent);
        while (i < raw.size()) {
            const char c = raw[i];
            if (c == ' ' || c == '\t') {
                ++i;
                continue;
            }
            // "#" is only checked where a word begins, so in "a#b" it stays inside the word.
            if (c == '#') break;
            std::string word;
            if (c == '"') {
                ++i;
                bool closed = false;
                while (i < raw.size()) {
                    const char d = raw[i++];
                    if (d == '"') {
                        closed = true;
                        break;
                    }
                    if (d == '\\' && i < raw.size()) {
                        const char e = raw[i++];
                        // "\n" becomes a newline and any other escaped character is kept as is,
                        // giving the quote and the backslash.
                        word += e == 'n' ? '\n' : e;
                    } else {
                        word += d;
                    }
                }
                if (!closed) {
                    error = "line " + std::to_string(number) + ": a text without its closing quote";
                    return false;
                }
                line.words.push_back(word);
                line.quoted.push_back(true);
            } else {
                while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t') word += raw[i++];
                line.words.push_back(word);
                line.quoted.push_back(false);
            }
        }
        if (!line.words.empty()) lines.push_back(line);
    }
    return true;
}

bool ParseInt(const std::string& word, int& value) {
    if (word.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // "0x1F" reads base 16 as 31; "-0x1F" falls to base 10, stops at "x" and fails.
    const bool hex = word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
    const long long v = std::strtoll(word.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || end != word.c_str() + word.size() || v < INT32_MIN || v > INT32_MAX) return false;
    value = int(v);
    return true;
}

bool ParseReal(const std::string& word, double& value) {
    if (word.empty()) return false;
    char* end = nullptr;
    value = std::strtod(word.c_str(), &end);
    // The whole word must be read, so "1.5s" is false.
    return end == word.c_str() + word.size();
}

bool ParseColour(const std::string& word, uint32_t& argb) {
    if (word.size() != 6) return false;
    uint32_t v = 0;
    for (const char c : word) {
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) return false;
        v = v * 16 + uint32_t(d);
    }
    // "FF8000" gives 0xFFFF8000.
    argb = 0xFF000000u | v;
    return true;
}

}  // namespace DemoGame

#pragma once
// The line form the demo's source files share: words separated by blanks, texts in double
// quotes (with \" \\ and \n), "#" to the end of a line outside quotes a comment, and the
// indentation of each line kept for command lists.
#include <string>
#include <vector>

namespace DemoGame {

struct SourceLine {
    int number = 0;  // 1-based
    int indent = 0;  // leading blanks
    std::vector<std::string> words;
    std::vector<bool> quoted;  // per word: written as a text in quotes
};

// False with `error` for an unterminated text.
bool SplitSourceLines(const std::string& text, std::vector<SourceLine>& lines, std::string& error);

// A whole number in decimal (with an optional sign) or hexadecimal after "0x"; false for
// anything else or a value outside int32.
bool ParseInt(const std::string& word, int& value);
// A number with an optional fraction.
bool ParseReal(const std::string& word, double& value);
// Six hexadecimal digits RRGGBB, as opaque 0xFFRRGGBB.
bool ParseColour(const std::string& word, uint32_t& argb);

}  // namespace DemoGame

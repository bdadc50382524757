/*
 * Reads a demo game's text sources (game.txt plus the map and common-event files it names) into a
 * GameRecipe, then writes that game's files. ReadDemoSource reads game.txt and ReadDemoSourceText
 * splits it into lines for ParseGame. ParseGame reads each named map file through ParseMap and the
 * commons file through ParseCommons; both read event bodies with ParseCommandList, which turns
 * each line into a command record through ParseCommand. Every parser stops at the first failure
 * and leaves an error of the form "file:line: why" in a Reader. BuildDemoData chains the reading
 * to WriteGameFiles, handing it a callback that writes each path below the data folder.
 */
#include "demo_builder/demo_game.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "demo_builder/demo_media.h"
#include "demo_builder/demo_source.h"

namespace DemoGame {

namespace {

using namespace TestSupport;

// Reference codes are a base plus a number, and Variable and StringTarget keep numbers below
// 100000. The ranges therefore cannot meet: normal variables are 2000000 to 2099999, strings
// 3000000 to 3099999 and system variables 9000000 to 9099999. For example, "V12" becomes 2000012.
constexpr int kVariableBase = 2000000;  // normal variable 0
constexpr int kSystemVariableBase = 9000000;
constexpr int kStringBase = 3000000;         // string variable 0
// StringTarget maps the word "title" here. The name command refuses it as a target, and text
// refuses it as a source.
constexpr int kWindowTitleString = 9900060;  // the system string that overrides the window title
constexpr int kCommonCallBase = 500000;
// An effect target is ORed with the effect kind shifted four bits. The screen's hsb filter, for
// example, is 2 | (11 << 4) = 178.
constexpr int kEffectScreen = 2;  // targets of the effect command
constexpr int kEffectMask = 3;
// A tile value divided by this gives its kind: 0 a plain chip, 1 the empty cell, 2 and up an
// autotile. "legend x auto 1" stores 200000, kind 2.
constexpr int kEmptyCell = 100000;       // no chip on an upper layer
// SystemTables gives each sound table this many blank entries. ParseGame puts the listed sounds in
// front of them, so the by-name slots start right after the last listed sound.
constexpr int kReservedSoundSlots = 10;  // by-name sounds after the listed ones
// SystemTables writes tables up to index 14, so this count must stay above 14.
constexpr size_t kSystemTypes = 24;
constexpr size_t kNormalVariables = 100;

// Each source file gets its own Reader, so an error names the file it came from. Fail returns
// false so that callers can write "return r.Fail(...)".
struct Reader {
    std::string file;
    std::string error;
    bool Fail(const SourceLine& line, const std::string& why) {
        error = file + ":" + std::to_string(line.number) + ": " + why;
        return false;
    }
};

// Reads the bytes unchanged; returns false only when the file cannot be opened.
bool ReadText(const std::filesystem::path& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

// Words after from + count are not checked, so callers also compare w.size(). On failure, out may
// hold the values parsed before the bad word.
bool Ints(const SourceLine& line, size_t from, size_t count, std::vector<int>& out) {
    out.clear();
    if (line.words.size() < from + count) return false;
    for (size_t i = 0; i < count; ++i) {
        int v = 0;
        if (!ParseInt(line.words[from + i], v)) return false;
        out.push_back(v);
    }
    return true;
}

// A path below its folder: relative, without "..", a drive or backslashes.
bool SafeRelativePath(const std::string& path) {
    // Rejects an empty path, a leading slash, any backslash and any colon, which covers drive
    // letters.
    if (path.empty() || path[0] == '/' || path.find('\\') != std::string::npos || path.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    // Each slash-separated part must be non-empty and not "." or "..". So "img/a.png" passes,
    // while "img/../x", "a//b" and "a/" all fail.
    for (;;) {
        const size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

// "V12" names normal variable 12, "SV40" system variable 40.
bool Variable(const std::string& word, int& code) {
    // "SV" is tested before "V", so "SV40" never reads as a normal variable. A bare "SV" or "V"
    // fails on length, and "V-3" fails on n < 0.
    const bool system = word.compare(0, 2, "SV") == 0;
    const size_t digits = system ? 2 : 1;
    int n = 0;
    if (word.size() <= digits || (!system && word[0] != 'V') || !ParseInt(word.substr(digits), n) || n < 0 ||
        n >= 100000)
        return false;
    code = (system ? kSystemVariableBase : kVariableBase) + n;
    return true;
}

// "S3" names string variable 3, "title" the window title.
bool StringTarget(const std::string& word, int& code) {
    int n = 0;
    if (word == "title") {
        code = kWindowTitleString;
        return true;
    }
    // "S" alone fails on length; "S3" gives 3000003.
    if (word.size() < 2 || word[0] != 'S' || !ParseInt(word.substr(1), n) || n < 0 || n >= 100000) return false;
    code = kStringBase + n;
    return true;
}

// An operand of "set": a literal or a variable; `literal` tells which.
bool Operand(const std::string& word, int& value, bool& literal) {
    // A variable is tried first, so "V5" is always a variable and never a literal. "7" gives value
    // 7 with literal true, and "X" fails both ways.
    literal = !Variable(word, value);
    return !literal || ParseInt(word, value);
}

CommandRecipe Command(std::vector<int32_t> ints, int indent, std::vector<std::string> strings = {}) {
    CommandRecipe c;
    c.ints = std::move(ints);
    c.indent = indent;
    c.strings = std::move(strings);
    return c;
}

// One command line of an event or common event; see demo/README.md for the forms.
bool ParseCommand(Reader& r, const SourceLine& line, int indent, std::vector<CommandRecipe>& out) {
    // Relies on every line having a first word. The first int of each record is its command code;
    // quoted texts and file names travel in strings.
    const std::vector<std::string>& w = line.words;
    const std::string& op = w[0];
    std::vector<int> n;
    if (op == "message" && w.size() == 2 && line.quoted[1]) {
        out.push_back(Command({101}, indent, {w[1]}));
    } else if (op == "choice" && w.size() >= 2 && w.size() <= 11) {
        // Up to ten options; the second int is their count. For example, choice "Yes" "No" gives
        // {102, 2} with both words as strings.
        out.push_back(Command({102, int(w.size() - 1)}, indent, std::vector<std::string>(w.begin() + 1, w.end())));
    } else if (op == "case" && Ints(line, 1, 1, n) && w.size() == 2) {
        out.push_back(Command({401, n[0]}, indent));
    } else if (op == "end-branch" && w.size() == 1) {
        out.push_back(Command({499}, indent));
    } else if (op == "if" && w.size() == 4) {
        // The comparison's code goes in the low bits and 16 marks the right side as a literal. So
        // "if V3 >= 10" gives {111, 1, 2000003, 10, 17}.
        static const std::map<std::string, int> ops = {{">", 0}, {">=", 1}, {"==", 2}, {"<=", 3}, {"<", 4}, {"!=", 5}};
        int left = 0, right = 0;
        bool literal = false;
        const auto found = ops.find(w[2]);
        if (!Variable(w[1], left) || found == ops.end() || !Operand(w[3], right, literal))
            return r.Fail(line, "if needs a variable, a comparison and a value");
        out.push_back(Command({111, 1, left, right, found->second | (literal ? 16 : 0)}, indent));
    } else if (op == "set" && (w.size() == 4 || w.size() == 6)) {
        // set V<n> (=|+=|-=) <a> [(+|-|*|/|%) <b>]
        static const std::map<std::string, int> assign = {{"=", 0}, {"+=", 1}, {"-=", 2}, {"*=", 3}};
        // The flags pack bit 4 for a literal a, bit 8 for a literal b, the assignment from bit 8
        // and the calculation from bit 12. So "set V1 += V2 * 3" gives flags 8 + 256 + 8192 =
        // 8456.
        static const std::map<std::string, int> calc = {{"+", 0}, {"-", 1}, {"*", 2}, {"/", 3}, {"%", 4}};
        int target = 0, a = 0, b = 0;
        // bLiteral starts true, so a four-word set records b as the literal 0.
        bool aLiteral = false, bLiteral = true;
        const auto kind = assign.find(w[2]);
        if (!Variable(w[1], target) || kind == assign.end() || !Operand(w[3], a, aLiteral))
            return r.Fail(line, "set needs a variable, an assignment and a value");
        int calcKind = 0;
        if (w.size() == 6) {
            const auto c = calc.find(w[4]);
            if (c == calc.end() || !Operand(w[5], b, bLiteral)) return r.Fail(line, "unknown calculation");
            calcKind = c->second;
        }
        const int flags = (aLiteral ? 4 : 0) | (bLiteral ? 8 : 0) | (kind->second << 8) | (calcKind << 12);
        out.push_back(Command({121, target, a, b, flags}, indent));
    } else if (op == "teleport" && Ints(line, 1, 3, n) && w.size() == 4) {
        // The first of the three numbers moves to the end of the record, after the other two.
        out.push_back(Command({130, -1, n[1], n[2], n[0]}, indent));
    } else if ((op == "bgm" || op == "se") && Ints(line, 1, 1, n) && w.size() == 2 && n[0] >= 0 && n[0] < 0xFFFF) {
        // The sound number sits above bit 8 and the kind in bits 4 to 7, so bgm 5 packs to 1280
        // and se 5 to 1312. Only bgm carries the third value 30.
        const int kind = op == "bgm" ? 0 : 2;
        out.push_back(Command({140, (n[0] << 8) | (kind << 4), op == "bgm" ? 30 : 0}, indent));
    } else if (op == "picture" && w.size() >= 3) {
        // Colour 0x646464 is each channel at 100 percent.
        constexpr int kPlainColour = 0x646464;
        // Cells count from 1: cell 0 draws nothing.
        constexpr int kFirstCell = 1;
        // Ints runs first because it clears n; only then does the ParseInt append the picture
        // number. That makes n[4] the number, after x, y, frames and opacity. Swapping the two
        // conditions would lose the number.
        if (w[1] == "show" && w.size() == 8 && line.quoted[3] && Ints(line, 4, 4, n) &&
            ParseInt(w[2], n.emplace_back())) {
            // picture show <number> "<file>" <x> <y> <frames> <opacity>
            out.push_back(Command({150, 0, n[4], n[2], 1, 1, kFirstCell, n[3], n[0], n[1], 100, 0, 0, kPlainColour, 0},
                                  indent, {w[3]}));
        } else if (w[1] == "text" && w.size() == 8 && line.quoted[3] && Ints(line, 4, 4, n) &&
                   ParseInt(w[2], n.emplace_back())) {
            // picture text <number> "<text>" <x> <y> <frames> <opacity>: a string picture
            constexpr int kStringPicture = 2 << 4;
            // Same record layout as "show", but the second int marks a string picture. In that
            // case the quoted word is the text to show.
            out.push_back(Command(
                {150, kStringPicture, n[4], n[2], 1, 1, kFirstCell, n[3], n[0], n[1], 100, 0, 0, kPlainColour, 0},
                indent, {w[3]}));
        } else if (w[1] == "move" && Ints(line, 2, 5, n) && w.size() == 7) {
            // picture move <number> <x> <y> <frames> <opacity>
            out.push_back(
                Command({150, 1, n[0], n[3], 0, 0, kFirstCell, n[4], n[1], n[2], 100, 0, 0, kPlainColour, 0}, indent));
        } else if (w[1] == "erase" && Ints(line, 2, 2, n) && w.size() == 4) {
            // Erase keeps only the picture number and the second value.
            out.push_back(Command({150, 2, n[0], n[1]}, indent));
        } else {
            // Any picture line that fits none of the four forms, including one with a wrong word
            // count, ends here.
            return r.Fail(line, "picture show|text|move|erase with its values");
        }
    } else if (op == "call" && Ints(line, 1, 1, n) && w.size() == 2 && n[0] >= 0 && n[0] < 100000) {
        // Common event numbers are offset by kCommonCallBase, so "call 3" records 500003.
        out.push_back(Command({210, kCommonCallBase + n[0], 0}, indent));
    } else if (op == "key" && w.size() == 3 && (w[2] == "cancel" || w[2] == "decide")) {
        // key V<n> cancel|decide: the action pressed this frame (11 cancel, 10 decide), else 0
        int target = 0;
        if (!Variable(w[1], target)) return r.Fail(line, "key needs a variable");
        // The record holds the target variable and the key mask, 0x20 for cancel and 0x10 for
        // decide.
        out.push_back(Command({123, target, w[2] == "cancel" ? 0x20 : 0x10}, indent));
    } else if ((op == "save" || op == "load") && Ints(line, 1, 1, n) && w.size() == 2 && n[0] >= 0 && n[0] < 1000000) {
        // The second int is 0 for save and 1 for load, followed by the slot number (0 to 999999).
        out.push_back(Command({220, op == "save" ? 0 : 1, n[0]}, indent));
    } else if (op == "name" && w.size() == 3) {
        // name S<n> <bytes>: the player types a text of at most that many bytes
        int target = 0, bytes = 0;
        // The window title cannot be a name target, and the length must be 1 to 5000 bytes.
        if (!StringTarget(w[1], target) || target == kWindowTitleString || !ParseInt(w[2], bytes) || bytes < 1 ||
            bytes > 5000)
            return r.Fail(line, "name needs a string variable and a length");
        out.push_back(Command({122, target, 3, bytes}, indent));
    } else if (op == "text" && w.size() == 4 && (w[2] == "=" || w[2] == "+=")) {
        // text S<n>|title =|+= "<text>"|S<m>
        constexpr int kAppend = 0x100;
        // The operation is 0 to set or 0x100 to append, with the low bit set when the source is a
        // string variable. So "text S2 += S5" gives {122, 3000002, 0x101, 3000005}.
        int target = 0, source = 0;
        if (!StringTarget(w[1], target)) return r.Fail(line, "text needs a string variable or title");
        const int operation = w[2] == "+=" ? kAppend : 0;
        // A quoted word is stored as the literal text and the record's last int is 0.
        if (line.quoted[3]) {
            out.push_back(Command({122, target, operation, 0}, indent, {w[3]}));
        } else if (StringTarget(w[3], source) && source != kWindowTitleString) {
            out.push_back(Command({122, target, operation | 1, source}, indent));
        } else {
            return r.Fail(line, "text takes a quoted text or a string variable");
        }
    } else if (op == "filter" && w.size() == 6 && w[1] == "hsb" && Ints(line, 2, 4, n)) {
        // filter hsb <hue> <saturation> <brightness> <frames>: the screen's first filter
        out.push_back(Command({290, kEffectScreen | (11 << 4), n[3], 0, 0, n[0], n[1], n[2]}, indent));
    } else if (op == "filter" && w.size() == 2 && w[1] == "clear") {
        // Kind 10 on the screen target, with every value zero.
        out.push_back(Command({290, kEffectScreen | (10 << 4), 0, 0, 0, 0, 0, 0}, indent));
    } else if (op == "mask" && w.size() >= 2) {
        // Fill kind 3 makes every pixel drawn, and kind 4 makes every pixel kept.
        if (w[1] == "fill" && w.size() == 3 && (w[2] == "0" || w[2] == "1")) {
            // mask fill 0|1: every pixel drawn (0) or kept (1)
            out.push_back(Command({290, kEffectMask | ((w[2] == "0" ? 3 : 4) << 4), 0, 0, 0, 0, 0, 0}, indent));
        } else if (w[1] == "image" && w.size() == 6 && line.quoted[2] && Ints(line, 3, 2, n) &&
                   (w[5] == "and" || w[5] == "or")) {
            // mask image "<file>" <x> <y> and|or: the image's grey levels combined into the mask
            out.push_back(
                Command({290, kEffectMask | ((w[5] == "and" ? 5 : 6) << 4), 0, 0, 0, n[0], n[1], 0}, indent, {w[2]}));
        } else if (w[1] == "pictures" && w.size() == 5 && Ints(line, 2, 2, n) && (w[4] == "on" || w[4] == "off")) {
            // mask pictures <first> <last> on|off: those pictures drawn through the mask
            out.push_back(Command({290, kEffectMask | ((w[4] == "on" ? 1 : 2) << 4), 0, n[0], n[1], 0, 0, 0}, indent));
        } else if (w[1] == "clear" && w.size() == 2) {
            // every picture unmasked and the mask cleared
            out.push_back(Command({290, kEffectMask, 0, 0, 0, 0, 0, 0}, indent));
        } else {
            // Any mask line that fits none of the four forms fails here.
            return r.Fail(line, "mask fill|image|pictures|clear with its values");
        }
    } else if (op == "quit" && w.size() == 1) {
        out.push_back(Command({175}, indent));
    } else if (op == "wait" && Ints(line, 1, 1, n) && w.size() == 2) {
        out.push_back(Command({180, n[0]}, indent));
    } else {
        // The message quotes the first word. A known word given the wrong number of values also
        // lands here, unless its own branch reports it.
        return r.Fail(line, "unknown command \"" + op + "\"");
    }
    return true;
}

// Lines after `at` indented deeper than `baseIndent`, up to "end" at `baseIndent`; each
// two blanks more than the first command line are one indent level deeper.
bool ParseCommandList(Reader& r, const std::vector<SourceLine>& lines, size_t& at, int baseIndent,
                      std::vector<CommandRecipe>& out) {
    // The first command line's indent becomes level 0 for the whole list.
    int first = -1;
    for (; at < lines.size(); ++at) {
        const SourceLine& line = lines[at];
        // A line at or below the base indent must be exactly "end". It closes the list with a {0}
        // record at level 0 and leaves at on that line, so the caller's loop increment steps past
        // it.
        if (line.indent <= baseIndent) {
            if (line.words[0] != "end" || line.words.size() != 1) return r.Fail(line, "a list ends with \"end\"");
            out.push_back(Command({0}, 0));
            return true;
        }
        if (first < 0) first = line.indent;
        // With the first line at indent 4, a line at 6 is level 1, while lines at 5, or at 2 when
        // the base indent is 0, are uneven.
        if (line.indent < first || (line.indent - first) % 2 != 0) return r.Fail(line, "uneven indentation");
        if (!ParseCommand(r, line, (line.indent - first) / 2, out)) return false;
    }
    // Running out of lines has no line to point at, so the error names only the file.
    r.error = r.file + ": a list runs to the end of the file without \"end\"";
    return false;
}

bool ParseCommons(Reader& r, const std::vector<SourceLine>& lines, std::vector<CommonEventRecipe>& commons) {
    for (size_t at = 0; at < lines.size(); ++at) {
        const SourceLine& line = lines[at];
        std::vector<int> n;
        // Commons must be numbered on from commons.size(). That makes the numbering start at 0,
        // and lets a second commons file continue where the first stopped. Only common lines and
        // their lists may appear.
        if (line.words[0] != "common" || line.words.size() != 3 || !Ints(line, 1, 1, n) || !line.quoted[2] ||
            n[0] != int(commons.size()))
            return r.Fail(line, "common <next number> \"<name>\"");
        CommonEventRecipe common;
        common.id = n[0];
        common.name = line.words[2];
        common.commands.clear();
        // Moves to the first body line. ParseCommandList returns on the "end" line, which the loop
        // increment then skips.
        ++at;
        if (!ParseCommandList(r, lines, at, line.indent, common.commands)) return false;
        commons.push_back(common);
    }
    return true;
}

// Each autotile cell takes the shape its neighbours give it, as the editor stores it: per
// quarter 0 an outer corner, 1 the vertical neighbour the same, 2 the horizontal one, 3 both
// but not the diagonal, 4 all three; a neighbour outside the map counts as the same.
void ShapeAutotiles(MapRecipe& map) {
    // Neighbours are read from the unshaped copy while map.tiles is written.
    const int w = map.width, h = map.height;
    const std::vector<int32_t> plain = map.tiles;
    for (size_t layer = 0; layer < 3; ++layer) {
        // Tiles are stored layer-major, then column, then row: index = (layer * w + x) * h + y.
        // With w = 3 and h = 2, layer 1, x 2, y 1 is (3 + 2) * 2 + 1 = 11.
        const auto at = [&](int x, int y) { return plain[(layer * size_t(w) + size_t(x)) * size_t(h) + size_t(y)]; };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int32_t kind = at(x, y) / kEmptyCell;
                if (kind < 2) continue;  // a plain chip or the empty cell
                const auto same = [&](int dx, int dy) {
                    const int nx = x + dx, ny = y + dy;
                    // A neighbour past the edge counts as the same kind, so autotiles run on at
                    // the map border.
                    return nx < 0 || ny < 0 || nx >= w || ny >= h || at(nx, ny) / kEmptyCell == kind;
                };
                int code = 0;
                // The quarters go top-left, top-right, bottom-left, bottom-right, one decimal
                // digit each. A kind-2 cell with every neighbour the same becomes 204444; one with
                // none the same becomes 200000.
                for (const auto& [dx, dy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
                    const bool v = same(0, dy), hz = same(dx, 0), d = same(dx, dy);
                    code = code * 10 + (!v && !hz ? 0 : !v ? 2 : !hz ? 1 : !d ? 3 : 4);
                }
                map.tiles[(layer * size_t(w) + size_t(x)) * size_t(h) + size_t(y)] = kind * kEmptyCell + code;
            }
    }
}

bool ParseMap(Reader& r, const std::vector<SourceLine>& lines, MapRecipe& map, int& bgm) {
    // Maps one legend character to its tile value: a chip, or an autotile's kind times kEmptyCell.
    std::map<std::string, int> legend;
    std::vector<std::vector<std::string>> layers(3);
    bool sized = false;
    size_t at = 0;
    for (; at < lines.size(); ++at) {
        const SourceLine& line = lines[at];
        const std::vector<std::string>& w = line.words;
        std::vector<int> n;
        // The size comes first, once: the layers are read against it.
        if (sized == (w[0] == "map"))
            return r.Fail(line, sized ? "a second map line" : "a map starts with its map line");
        // Seven words: quoted name, width, height, the word tileset, tileset number, bgm number.
        // Both numbers are written straight into map and bgm as they parse.
        if (w[0] == "map" && w.size() == 7 && line.quoted[1] && Ints(line, 2, 2, n) && w[4] == "tileset" &&
            ParseInt(w[5], map.tileSet) && ParseInt(w[6], bgm)) {
            // map "<name>" <width> <height> tileset <n> <bgm number>
            map.name = w[1];
            map.width = n[0];
            map.height = n[1];
            if (map.width < 1 || map.height < 1 || map.width > 500 || map.height > 500)
                return r.Fail(line, "a map is 1 to 500 tiles a side");
            sized = true;
        } else if (w[0] == "legend" && (w.size() == 3 || w.size() == 4) && w[1].size() == 1) {
            // legend <char> <chip>  |  legend <char> auto <autotile number>
            int v = 0;
            // Plain chips stay below kEmptyCell so that their kind is 0.
            if (w.size() == 3 && ParseInt(w[2], v) && v >= 0 && v < kEmptyCell) {
                legend[w[1]] = v;
            } else if (w.size() == 4 && w[2] == "auto" && ParseInt(w[3], v) && v >= 1 && v <= 31) {
                // Autotile v is stored as (v + 1) * kEmptyCell, so 1 gives 200000 and 31 gives
                // 3200000.
                legend[w[1]] = (v + 1) * kEmptyCell;
            } else {
                return r.Fail(line, "legend <char> <chip> or legend <char> auto <1-31>");
            }
        } else if (w[0] == "layer" && Ints(line, 1, 1, n) && n[0] >= 0 && n[0] <= 2) {
            // The rows follow the layer line directly, one word of exactly map.width characters
            // each. A layer can only come after the map line, since the row count is map.height.
            std::vector<std::string>& rows = layers[size_t(n[0])];
            if (!rows.empty()) return r.Fail(line, "a layer given twice");
            for (int y = 0; y < map.height; ++y) {
                // at is advanced here, so the outer loop's increment moves past the last row. A
                // short row reports the layer line.
                if (++at >= lines.size() || lines[at].words.size() != 1 || int(lines[at].words[0].size()) != map.width)
                    return r.Fail(line, "a layer has one row of width characters per map row");
                rows.push_back(lines[at].words[0]);
            }
        } else if (w[0] == "event" && w.size() == 9 && line.quoted[2] && line.quoted[6] && Ints(line, 3, 2, n) &&
                   w[5] == "graphic" && w[7] == "trigger") {
            // event <id> "<name>" <x> <y> graphic "<file>" trigger <action|auto|parallel|touch>
            static const std::map<std::string, int> triggers = {
                {"action", 0}, {"auto", 1}, {"parallel", 2}, {"touch", 3}};
            EventRecipe event;
            // Event ids must run 0, 1, 2 in file order.
            if (!ParseInt(w[1], event.id) || event.id != int(map.events.size()))
                return r.Fail(line, "events are numbered from 0 in order");
            const auto trigger = triggers.find(w[8]);
            if (trigger == triggers.end()) return r.Fail(line, "unknown trigger");
            event.name = w[2];
            event.x = n[0];
            event.y = n[1];
            // Each event gets a single page. Its graphic and trigger come from the event line, and
            // its commands from the indented list that follows.
            PageRecipe page;
            page.graphicFile = w[6];
            page.startKind = uint8_t(trigger->second);
            page.commands.clear();
            ++at;
            if (!ParseCommandList(r, lines, at, line.indent, page.commands)) return false;
            event.pages = {page};
            map.events.push_back(event);
        } else {
            return r.Fail(line, "unknown map line \"" + w[0] + "\"");
        }
    }
    // An empty file never reaches a map line and fails here.
    if (!sized) {
        r.error = r.file + ": no map line";
        return false;
    }
    // The file stores layer by layer, each column by column.
    map.tiles.assign(size_t(3) * size_t(map.width) * size_t(map.height), kEmptyCell);
    // A layer that was never given keeps every cell empty.
    for (size_t layer = 0; layer < 3; ++layer) {
        if (layers[layer].empty()) continue;
        for (int y = 0; y < map.height; ++y)
            for (int x = 0; x < map.width; ++x) {
                const std::string key(1, layers[layer][size_t(y)][size_t(x)]);
                const auto found = legend.find(key);
                // A character with no legend fails. The error names no line, since layers are
                // filled after all lines are read.
                if (found == legend.end()) {
                    r.error = r.file + ": no legend for \"" + key + "\"";
                    return false;
                }
                map.tiles[(layer * size_t(map.width) + size_t(x)) * size_t(map.height) + size_t(y)] = found->second;
            }
    }
    // Runs only after all three layers are filled, because each cell's shape depends on its
    // neighbours.
    ShapeAutotiles(map);
    return true;
}

// The system database's tables the player reads, sized for the demo.
DatabaseRecipe SystemTables() {
    DatabaseRecipe sys = UniformDatabase(kSystemTypes, {1}, 1);
    sys.types[0] = DbTypeOfKinds({2, 1, 1, 1, 1, 2, 2, 2});                                  // maps
    for (size_t kind = 1; kind <= 3; ++kind) sys.types[kind] = DbTypeOfKinds({2, 1, 1, 1});  // BGM, BGS, SE
    sys.types[7] = DbTypeOfKinds({1, 1, 1});                                                 // start position
    sys.types[10] = DbTypeOfKinds({2, 1});                                                   // window images
    sys.types[12] = DbTypeOfKinds({1, 1, 1});                                                // colours
    // The colour table holds 20 entries, each 255, 255, 255.
    sys.types[12].data.assign(20, DbEntryRecipe{{255, 255, 255}, {}});
    sys.types[13] = DbTypeOfKinds({2, 1, 1, 1});  // panorama and fog images: 0 is none
    // Entry 0 of the panorama and fog table is the blank one.
    sys.types[13].data = {DbEntryRecipe{{0, 0, 0}, {""}}};
    // Grows the normal variable table to kNormalVariables entries, copying its first entry.
    sys.types[14].data.resize(kNormalVariables, sys.types[14].data[0]);  // normal variables
    // The three sound tables start with only the reserved slots; ParseGame puts listed sounds in
    // front later.
    for (size_t kind = 1; kind <= 3; ++kind)
        sys.types[kind].data.assign(kReservedSoundSlots, DbEntryRecipe{{100, 100, 0}, {""}});
    return sys;
}

bool ParseGame(Reader& r, const std::vector<SourceLine>& lines, const std::filesystem::path& folder, GameRecipe& game) {
    game.game = BasicGameDat("", 320, 240);
    // The editor's defaults, but four-direction graphics and movement, whole-tile steps, no
    // MIDI, no shadows, English system texts (byte 20) and the game's own screen size.
    game.game.bytes = {32, 4, 4, 0, 60, 0, 0, 3, 1, 0, 0, 6, 6, 0, 0, 4, 4, 1,
                       0,  1, 1, 1, 1,  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0};
    // The editor's movement steps by speed, the data version and the screen.
    game.game.words = {0, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64, 300, 320, 240, 0, 0, 0, 0};
    // strings[0] takes the title line and strings[7] the player line.
    game.game.strings.resize(13);
    game.userDatabase = UniformDatabase(8, {1}, 4);
    game.variableDatabase = UniformDatabase(8, {1}, 4);
    game.systemDatabase = SystemTables();
    DatabaseRecipe& sys = game.systemDatabase;
    std::vector<std::vector<DbEntryRecipe>> sounds(4);
    for (const SourceLine& line : lines) {
        const std::vector<std::string>& w = line.words;
        std::vector<int> n;
        if (w[0] == "title" && w.size() == 2 && line.quoted[1]) {
            game.game.strings[0] = w[1];
        } else if (w[0] == "screen" && Ints(line, 1, 2, n) && w.size() == 3 && n[0] >= 160 && n[1] >= 120 &&
                   n[0] <= 1920 && n[1] <= 1080) {
            // words[16] and words[17] hold the screen width and height, accepted from 160 x 120 up
            // to 1920 x 1080.
            game.game.words[16] = int16_t(n[0]);
            game.game.words[17] = int16_t(n[1]);
        } else if (w[0] == "start" && Ints(line, 1, 3, n) && w.size() == 4) {
            // A later start line replaces an earlier one; the table keeps a single entry.
            sys.types[7].data = {{{n[0], n[1], n[2]}, {}}};
        } else if (w[0] == "player" && w.size() == 2 && line.quoted[1]) {
            game.game.strings[7] = w[1];
        } else if ((w[0] == "image" || w[0] == "sound") && w.size() >= 3 && line.quoted[1]) {
            // The path is checked before anything is generated; the file is later written at that
            // path below the data folder.
            if (!SafeRelativePath(w[1])) return r.Fail(line, "a path below the data folder, without \"..\"");
            DataBytes bytes;
            const std::vector<std::string> args(w.begin() + 2, w.end());
            std::string why;
            // MakeImage takes the path and the words after it; MakeSound takes only the words.
            if (w[0] == "image" ? !MakeImage(w[1], args, bytes, why) : !MakeSound(args, bytes, why))
                return r.Fail(line, why);
            game.files.emplace_back(w[1], bytes);
        } else if ((w[0] == "bgm" || w[0] == "se") && w.size() == 4 && Ints(line, 1, 1, n) && line.quoted[2] &&
                   ParseInt(w[3], n.emplace_back())) {
            // bgm|se <number> "<file>" <volume>
            auto& list = sounds[w[0] == "bgm" ? 1 : 3];
            if (n[0] != int(list.size())) return r.Fail(line, "sounds are numbered from 0 in order");
            list.push_back(DbEntryRecipe{{n[1], 100, 0}, {w[2]}});
        } else if (w[0] == "tileset" && w.size() >= 3 && line.quoted[1]) {
            // tileset "<name>" "<base image>" ["<autotile image>"...] [block <chip>...] [blockauto <n>...]
            TileSetRecipe set;
            // There are 32 image slots. flags holds 32 autotile entries followed by 128 chip
            // entries, so "block 5" sets flags[37] and "blockauto 5" sets flags[5].
            set.name = w[1];
            set.images.assign(32, "");
            set.flags.assign(32 + 8 * 16, 0);
            size_t i = 2, image = 0;
            for (; i < w.size() && line.quoted[i] && image < 32; ++i) set.images[image++] = w[i];
            std::string mode;
            // After the quoted images, "block" or "blockauto" sets which list the following
            // numbers go to. A number before either word fails.
            for (; i < w.size(); ++i) {
                int v = 0;
                if (w[i] == "block" || w[i] == "blockauto") {
                    mode = w[i];
                } else if (!mode.empty() && ParseInt(w[i], v) && v >= 0 && v < 128) {
                    const size_t chip = mode == "block" ? size_t(32 + v) : size_t(v);
                    if (chip >= set.flags.size()) return r.Fail(line, "chip out of range");
                    set.flags[chip] = 0xF;  // closed on every side
                } else {
                    return r.Fail(line, "tileset \"<name>\" \"<images>\"... block <chips> blockauto <autotiles>");
                }
            }
            set.tags.assign(set.flags.size(), 0);
            game.tileSets.push_back(set);
        } else if (w[0] == "windowimage" && Ints(line, 1, 1, n) && w.size() == 4 && line.quoted[2] &&
                   ParseInt(w[3], n.emplace_back()) && n[0] >= 0 && n[0] < 16) {
            // windowimage <slot> "<file>" <frames>
            auto& data = sys.types[10].data;
            // Window image slots run 0 to 15. Skipped slots are filled with {1} and an empty file
            // name.
            if (data.size() <= size_t(n[0])) data.resize(size_t(n[0]) + 1, DbEntryRecipe{{1}, {""}});
            data[size_t(n[0])] = DbEntryRecipe{{n[1]}, {w[2]}};
        } else if (w[0] == "map" && w.size() == 3 && Ints(line, 1, 1, n) && line.quoted[2]) {
            // map <number> "<source file>"
            if (n[0] != int(game.maps.size())) return r.Fail(line, "maps are numbered from 0 in order");
            if (!SafeRelativePath(w[2])) return r.Fail(line, "a path below the source folder, without \"..\"");
            std::string text;
            // A reader of its own, so that errors name the map file and its line.
            Reader mapReader{w[2], ""};
            std::vector<SourceLine> mapLines;
            if (!ReadText(folder / w[2], text)) return r.Fail(line, "cannot read " + w[2]);
            if (!SplitSourceLines(text, mapLines, mapReader.error)) return r.Fail(line, w[2] + ": " + mapReader.error);
            MapRecipe map;
            int bgm = -1;
            if (!ParseMap(mapReader, mapLines, map, bgm)) {
                r.error = mapReader.error;
                return false;
            }
            // The stored path keeps only the source file's stem, so "maps/town.txt" becomes
            // "MapData/town.mps". Two map sources with one stem would share a path.
            const std::string path = "MapData/" + std::filesystem::path(w[2]).stem().string() + ".mps";
            game.maps.emplace_back(path, map);
            // No background sound, no loop, no panorama.
            sys.types[0].data.push_back(DbEntryRecipe{{bgm, -1, 0, -1}, {path, "", "", ""}});
        } else if (w[0] == "commons" && w.size() == 2 && line.quoted[1]) {
            if (!SafeRelativePath(w[1])) return r.Fail(line, "a path below the source folder, without \"..\"");
            std::string text;
            Reader commonReader{w[1], ""};
            std::vector<SourceLine> commonLines;
            if (!ReadText(folder / w[1], text)) return r.Fail(line, "cannot read " + w[1]);
            if (!SplitSourceLines(text, commonLines, commonReader.error) ||
                !ParseCommons(commonReader, commonLines, game.commonEvents)) {
                r.error = commonReader.error;
                return false;
            }
        } else {
            return r.Fail(line, "unknown line \"" + w[0] + "\"");
        }
    }
    // The listed sounds, then the reserved slots of sounds played by name.
    for (size_t kind = 1; kind <= 3; ++kind) {
        std::vector<DbEntryRecipe> all = sounds[kind];
        all.insert(all.end(), sys.types[kind].data.begin(), sys.types[kind].data.end());
        sys.types[kind].data = all;
    }
    // The game always gets at least one tileset and one common event, blank if none were given.
    if (game.tileSets.empty()) game.tileSets.push_back(TileSetRecipe{});
    if (game.commonEvents.empty()) game.commonEvents.push_back(CommonEventRecipe{});
    // The project file names every type and entry of each table.
    for (size_t t = 0; t < sys.types.size(); ++t) {
        sys.infos[t].fieldNames.resize(sys.types[t].codes.size(), "f");
        sys.infos[t].dataNames.assign(sys.types[t].data.size(), "d");
    }
    return true;
}

}  // namespace

bool ReadDemoSourceText(const std::string& gameText, const std::string& sourceFolder, GameRecipe& game,
                        std::string& error) {
    // Errors from the top level name "game.txt".
    Reader r{"game.txt", ""};
    std::vector<SourceLine> lines;
    if (!SplitSourceLines(gameText, lines, r.error) ||
        !ParseGame(r, lines, std::filesystem::path(sourceFolder), game)) {
        error = r.error;
        return false;
    }
    return true;
}

bool ReadDemoSource(const std::string& sourceFolder, GameRecipe& game, std::string& error) {
    const std::filesystem::path folder(sourceFolder);
    std::string text;
    // The error holds the full path that could not be read.
    if (!ReadText(folder / "game.txt", text)) {
        error = "cannot read " + (folder / "game.txt").string();
        return false;
    }
    return ReadDemoSourceText(text, sourceFolder, game, error);
}

// Reads map text alone, without a game.txt, filling map and bgm; errors name "map".
bool ParseDemoMapText(const std::string& text, MapRecipe& map, int& bgm, std::string& error) {
    Reader r{"map", ""};
    std::vector<SourceLine> lines;
    if (!SplitSourceLines(text, lines, r.error) || !ParseMap(r, lines, map, bgm)) {
        error = r.error;
        return false;
    }
    return true;
}

// Reads commons text alone, appending to commons; the numbering starts at commons.size().
bool ParseDemoCommonText(const std::string& text, std::vector<CommonEventRecipe>& commons, std::string& error) {
    Reader r{"commons", ""};
    std::vector<SourceLine> lines;
    if (!SplitSourceLines(text, lines, r.error) || !ParseCommons(r, lines, commons)) {
        error = r.error;
        return false;
    }
    return true;
}

bool BuildDemoData(const std::string& sourceFolder, const std::string& dataFolder, std::string& error) {
    GameRecipe game;
    if (!ReadDemoSource(sourceFolder, game, error)) return false;
    const std::filesystem::path root(dataFolder);
    std::string failed;
    const bool written = WriteGameFiles(
        [&](const std::string& path, const DataBytes& bytes) {
            const std::filesystem::path target = root / path;
            std::error_code ec;
            std::filesystem::create_directories(target.parent_path(), ec);
            std::ofstream out(target, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            if (!out) failed = target.string();
            return bool(out);
        },
        game);
    // failed names the last path whose write failed.
    if (!written) error = "cannot write " + failed;
    return written;
}

}  // namespace DemoGame

// The layout of the player's own message box on Linux, with the system's fonts: long lines
// break between words, and the usage text's descriptions line up in one column.
#ifndef _WIN32
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/native.h"
#include "runtime/shell/game_main.h"

namespace Platform::Native {
namespace {

class MessageBoxLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        font_ = NativeGlyphs()->Open(FontRequest{{}, 16, 400, false, kCharSetDefault});
        if (!font_ || font_->BitmapOnly()) GTEST_SKIP() << "no scalable system font";
        ASSERT_TRUE(font_->BeginRender());
    }
    void TearDown() override {
        if (font_ && !font_->BitmapOnly()) font_->EndRender();
    }

    struct Laid {
        std::vector<std::u32string> lines;  // each line's text, a blank where the pen jumped
        std::vector<MessageBoxGlyph> glyphs;
        int widest = 0;
    };
    Laid Lay(const std::string& text) {
        Laid out;
        int lines = 0;
        out.widest = MessageBoxLayout(*font_, text, out.glyphs, lines);
        out.lines.resize(size_t(lines));
        int lastLine = -1, lastEnd = 0;
        GlyphImage glyph;
        for (const MessageBoxGlyph& g : out.glyphs) {
            std::u32string& line = out.lines.at(size_t(g.line));
            if (g.line == lastLine && g.x > lastEnd) line += U' ';
            line += g.code;
            lastLine = g.line;
            lastEnd = g.x + (font_->Render(g.code, 0, GlyphFormat::Gray65, glyph) ? glyph.advance : 0);
        }
        return out;
    }

    std::unique_ptr<GlyphFont> font_;
};

std::vector<std::u32string> Words(const std::u32string& text) {
    std::vector<std::u32string> words(1);
    for (const char32_t c : text) {
        if (c == U' ' || c == U'\n') {
            if (!words.back().empty()) words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

// A message far wider than the box goes on several lines, each no wider than the box, every
// word of it whole on one of them, in order.
TEST_F(MessageBoxLayoutTest, LongLinesBreakBetweenWords) {
    const std::string text =
        "The following game data folder could not be found, abort startup. The folder is given as an "
        "absolute path or relative to the player's folder; check it and start the game again, as it "
        "says in the README beside the player.";
    const Laid laid = Lay(text);
    ASSERT_GE(laid.lines.size(), 2u);
    EXPECT_LE(laid.widest, kMessageBoxTextWidth);
    std::vector<std::u32string> seen;
    for (const std::u32string& line : laid.lines)
        for (const std::u32string& w : Words(line)) seen.push_back(w);
    const std::u32string all(text.begin(), text.end());
    EXPECT_EQ(seen, Words(all)) << "a word was cut across two lines";
}

// The usage text: the description after each option starts at one x, whatever the option's
// width in a proportional font, and so do its continuation lines and any line a wrap makes.
TEST_F(MessageBoxLayoutTest, TheUsageTextLinesUp) {
    const std::string text = std::string("-f needs a data folder after it.\n\n") + kCommandLineUsage;
    const Laid laid = Lay(text);
    // Glyphs stand for the characters other than blanks and line feeds, in order.
    std::vector<size_t> glyphOf(text.size(), SIZE_MAX);
    size_t glyphs = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != ' ' && text[i] != '\n') glyphOf[i] = glyphs++;
    ASSERT_EQ(glyphs, laid.glyphs.size());
    std::set<int> columns;
    int described = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string row = text.substr(start, end - start);
        const size_t gap = row.find("  ", 2);
        const size_t at = gap == std::string::npos ? std::string::npos : row.find_first_not_of(' ', gap);
        if (at != std::string::npos) {
            ++described;
            columns.insert(laid.glyphs[glyphOf[start + at]].x);
            // A wrap inside the description goes on under its first letter.
            for (size_t i = start + at + 1; i < end; ++i)
                if (glyphOf[i] != SIZE_MAX && laid.glyphs[glyphOf[i]].line != laid.glyphs[glyphOf[start + at]].line &&
                    laid.glyphs[glyphOf[i] - 1].line != laid.glyphs[glyphOf[i]].line)
                    columns.insert(laid.glyphs[glyphOf[i]].x);
        }
        start = end + 1;
    }
    EXPECT_GE(described, 5) << "four options and a continuation line";
    EXPECT_EQ(columns.size(), 1u) << "descriptions start at " << columns.size() << " different x";
    EXPECT_LE(laid.widest, kMessageBoxTextWidth);
}

}  // namespace
}  // namespace Platform::Native
#endif

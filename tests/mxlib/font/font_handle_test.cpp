#include <gtest/gtest.h>

#include <new>
#include <string>

#include "font_fixture.h"
#include "mxlib/core/handle.h"
#include "mxlib/font/default_font.h"
#include "mxlib/font/font_data.h"
#include "mxlib/font/platform_font.h"
#include "mxlib/graphics/draw_settings.h"
#include "mxlib/graphics/graph_derive.h"
#include "mxlib/graphics/graph_load.h"

namespace {

using namespace MxLib;
using FontTest::FontFixture;

class FontHandleTest : public FontFixture {
protected:
    // Starts graphics and the glyph source; `before` runs while the font part is not started.
    template <typename Before>
    void StartWith(Before before) {
        Start(320, 240, 32);
        saved_ = Platform::Installed();
        Platform::Services services = saved_;
        services.glyphs = withGlyphs_ ? &glyphs_ : nullptr;
        Platform::Install(services);
        installed_ = true;
        // Graphics started the fonts over the glyph source it found; they start again over this one.
        FontSystemTerm();
        FontSystemGet() = FONT_SYSTEM{};
        before();
        ASSERT_EQ(FontSystemInit(), 0);
    }
    bool withGlyphs_ = true;
};

TEST_F(FontHandleTest, TypeNames) {
    EXPECT_EQ(std::u16string(FontTypeName(MX_FONTTYPE_ANTIALIASING_EDGE_16X16)), u"MX_FONTTYPE_ANTIALIASING_EDGE_16X16");
    EXPECT_EQ(std::u16string(FontTypeName(MX_FONTTYPE_EDGE)), u"MX_FONTTYPE_EDGE");
    EXPECT_EQ(std::u16string(FontTypeName(16)), u"Null");
    EXPECT_EQ(FontTypeValid(17), 0);
}

TEST_F(FontHandleTest, DefaultFontStartsFromStartValues) {
    StartWith([] {});
    char16_t name[256];
    int size, thickness, type, charSet, edge, italic;
    ASSERT_EQ(FontStateGetW(name, &size, &thickness, kFontDefaultHandle, &type, &charSet, &edge, &italic), 0);
    EXPECT_EQ(size, 16);
    EXPECT_EQ(thickness, 6);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(edge, 0);
    EXPECT_EQ(italic, 0);
    EXPECT_EQ(FontHandleCheck(kFontDefaultHandle), 1);
    EXPECT_EQ(FontSystemGet().fallback, 0);
}

TEST_F(FontHandleTest, SettingsMadeBeforeTheStartArePending) {
    StartWith([] {
        DefaultFontSizeSet(20);
        DefaultFontThicknessSet(-1);
        DefaultFontStateSet(u"Scripted Gothic", 20, -1, 0, 1, 2, 0);
        DefaultFontSpaceSet(3);
    });
    EXPECT_EQ(FontSizeGet(kFontDefaultHandle), 20);
    EXPECT_EQ(FontSpaceGet(kFontDefaultHandle), 0);  // a reset does not apply the spacing
    int type = -1, edge = -1;
    FontStateGetW(nullptr, nullptr, nullptr, kFontDefaultHandle, &type, nullptr, &edge, nullptr);
    EXPECT_EQ(type, 1);  // edge size 2 makes the type an edge type
    EXPECT_EQ(edge, 2);
}

TEST_F(FontHandleTest, SettersRebuildOnlyWhenTheFontNoLongerMatches) {
    StartWith([] {});
    // Right after the start the character set counts as changed: the first setter rebuilds.
    DefaultFontSizeSet(16);
    const HANDLE_ID first = DefaultFontHandleGet();
    const int opens = glyphs_.face.opens;
    DefaultFontSizeSet(16);
    DefaultFontThicknessSet(6);
    EXPECT_EQ(DefaultFontHandleGet(), first);
    EXPECT_EQ(glyphs_.face.opens, opens);
    DefaultFontNameSetW(u"", 2);
    EXPECT_GT(glyphs_.face.opens, opens);
    EXPECT_EQ(FontHandleCheck(first), 0);
    DefaultFontSpaceSet(4);
    EXPECT_EQ(FontSpaceGet(kFontDefaultHandle), 4);
}

// The game asks for its face on every setter; a face the system lacks comes back as another
// and must not make the default font again each time.
TEST_F(FontHandleTest, AMissingFaceIsMadeOnceForTheSameRequest) {
    glyphs_.face.substitutesMissing = true;
    StartWith([] {});
    DefaultFontNameSetW(u"Missing Mincho", 1);
    const HANDLE_ID made = DefaultFontHandleGet();
    char16_t face[256] = {};
    FontStateGetW(face, nullptr, nullptr, kFontDefaultHandle, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::u16string(face), u"Scripted Gothic");
    const int opens = glyphs_.face.opens;
    DefaultFontNameSetW(u"Missing Mincho", 1);
    DefaultFontSizeSet(16);
    EXPECT_EQ(DefaultFontHandleGet(), made);
    EXPECT_EQ(glyphs_.face.opens, opens);
    DefaultFontNameSetW(u"Missing Gothic", 1);
    EXPECT_GT(glyphs_.face.opens, opens);
    EXPECT_EQ(FontHandleCheck(made), 0);
    EXPECT_EQ(glyphs_.face.live, 1);
    FontSystemTerm();
    EXPECT_EQ(glyphs_.face.live, 0);
}

TEST_F(FontHandleTest, WithoutSystemFontsTheBitmapFallbackDraws) {
    withGlyphs_ = false;
    StartWith([] {});
    EXPECT_EQ(FontHandleCheck(kFontDefaultHandle), 1);
    EXPECT_EQ(FontSystemGet().fallback, 1);
    EXPECT_EQ(FontStringWidthW(u"AB", 0, -1, kFontDefaultHandle, 0), 16);
    ASSERT_EQ(DefaultFontDrawString(40, 50, "A", 0xFFFFFF, 0), 0);
    int ink = 0;
    for (int y = 50; y < 58; ++y)
        for (int x = 40; x < 48; ++x) {
            const uint32_t p = ScreenPixel(x, y) & 0xFFFFFF;
            EXPECT_TRUE(p == 0 || p == 0xFFFFFF) << x << "," << y << " " << std::hex << p;
            ink += p != 0;
        }
    EXPECT_GT(ink, 8);
    EXPECT_EQ(ScreenPixel(48, 50) & 0xFFFFFF, 0u);
    // Its white glyphs take the text colour, and the draw colour is put back afterwards.
    ASSERT_EQ(DefaultFontDrawString(60, 50, "A", 0x20C040, 0), 0);
    int coloured = 0;
    for (int y = 50; y < 58; ++y)
        for (int x = 60; x < 68; ++x) {
            const uint32_t p = ScreenPixel(x, y) & 0xFFFFFF;
            EXPECT_TRUE(p == 0 || p == 0x20C040) << x << "," << y << " " << std::hex << p;
            coloured += p != 0;
        }
    EXPECT_EQ(coloured, ink);
    EXPECT_EQ(DrawSettingsGet().brightR, 255);
    EXPECT_EQ(DrawSettingsGet().brightG, 255);
    EXPECT_EQ(DrawSettingsGet().brightB, 255);
    // While its glyph graphs exist, setting changes leave it alone.
    const HANDLE_ID fallback = DefaultFontHandleGet();
    DefaultFontSizeSet(30);
    EXPECT_EQ(DefaultFontHandleGet(), fallback);
    int size = 0;
    const uint8_t* image = DefaultFontFallbackImage(&size);
    EXPECT_EQ(size, 78);
    EXPECT_EQ(image[0], 'F');
}

TEST_F(FontHandleTest, UserImagesReplaceByCodeAndStopAt256) {
    StartWith([] {});
    const HANDLE_ID font = CreateFontToHandleW(u"Scripted Gothic", 16, 6, 0, 1, -1, 0, -1);
    ASSERT_NE(font, -1);
    const HANDLE_ID graph = GraphCreateBlank(5, 7, 1);
    ASSERT_NE(graph, -1);
    for (int i = 0; i < 256; ++i) {
        const char16_t text[2] = {char16_t(0x4E00 + i), 0};
        ASSERT_EQ(FontImageAddW(font, text, graph, 0, 0, 9), 0) << i;
    }
    EXPECT_EQ(FontImageAddW(font, u"\u9000", graph, 0, 0, 9), -1);
    EXPECT_EQ(FontImageAddW(font, u"\u4E00", graph, 1, 2, 11), 0);
    FONT_HANDLE* record = FontHandleRecordGet(font);
    EXPECT_EQ(record->userImageCount, 256);
    EXPECT_EQ(record->userImages[0].advance, 11);
    EXPECT_EQ(record->userImages[0].width, 5);
    EXPECT_EQ(FontStringWidthW(u"\u4E00\u4E01", 0, -1, font, 0), 20);
}

TEST_F(FontHandleTest, RebuildKeepsValuesAndSettings) {
    StartWith([] {});
    const HANDLE_ID a = CreateFontToHandleW(u"Scripted Gothic", 20, 6, 1, 1, 2, 0, -1);
    int size = 0;
    const uint8_t* image = DefaultFontFallbackImage(&size);
    FONT_CREATE_PARAMS params;
    FontCreateParamsInit(&params);
    const HANDLE_ID b = FontDataLoadFromMemory(&params, image, size, 0, -1, 0);
    ASSERT_NE(a, -1);
    ASSERT_NE(b, -1);
    FontSpaceSet(3, a);
    FontLineSpaceSet(25, a);
    FontCharCodeFormatSet(65001, b);
    int32_t lost = -5;
    FontLostFlagSet(a, &lost);
    EXPECT_EQ(lost, 0);
    ASSERT_EQ(FontCachesRebuild(), 0);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(FontSpaceGet(a), 3);
    EXPECT_EQ(FontLineSpaceGet(a), 25);
    EXPECT_EQ(FontSizeGet(a), 20);
    EXPECT_EQ(FontHandleCodePageGet(b), 65001);
    EXPECT_EQ(FontHandleRecordGet(b)->fontData, 1);
    EXPECT_LT(FontSystemGet().defaultHandle, 0);
    EXPECT_EQ(FontHandleCheck(kFontDefaultHandle), 1);
}

TEST_F(FontHandleTest, DeviceRestoreRemakesFontsAndLeavesNoExtraDefault) {
    StartWith([] {});
    const HANDLE_ID a = CreateFontToHandleW(u"Scripted Gothic", 20, 6, 1, 1, 2, 0, -1);
    ASSERT_NE(a, -1);
    FontSpaceSet(3, a);
    ASSERT_EQ(FontHandleCheck(kFontDefaultHandle), 1);
    int32_t lost = 0;
    FontLostFlagSet(a, &lost);
    const int fonts = g_HandleManageArray[kHandleTypeFont].count;
    for (int restore = 0; restore < 3; ++restore) {
        ASSERT_EQ(GraphsRestore(), 0);
        EXPECT_EQ(lost, 1) << restore;
        lost = 0;
        FontLostFlagSet(a, &lost);
        EXPECT_EQ(FontSpaceGet(a), 3);
        EXPECT_EQ(FontHandleCheck(kFontDefaultHandle), 1);
        EXPECT_EQ(g_HandleManageArray[kHandleTypeFont].count, fonts) << restore;
    }
}

TEST_F(FontHandleTest, LeadingIsCompensatedAndKerningSorted) {
    // 2 pixels of leading at height 16 make the font 18 high.
    glyphs_.face.leading = 2;
    glyphs_.face.kerning = {{u'B', u'A', 3}, {u'A', u'V', -2}, {u'A', u'T', -1}};
    StartWith([] {});
    const HANDLE_ID h = CreateFontToHandleW(u"Scripted Gothic", 16, 6, 0, 1, -1, 0, -1);
    FONT_HANDLE* font = FontHandleRecordGet(h);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->metrics.heightAdjust, 2);
    EXPECT_EQ(font->metrics.height, 20);
    ASSERT_EQ(font->metrics.kerningCount, 3u);
    EXPECT_EQ(font->kerning[0].second, uint32_t(u'T'));
    EXPECT_EQ(font->kerning[1].second, uint32_t(u'V'));
    EXPECT_EQ(font->kerning[2].first, uint32_t(u'B'));
    EXPECT_EQ(FontNameCheck("Scripted Gothic", -1), 1);
    EXPECT_EQ(FontNameCheck("Nothing Such", -1), 0);
    EXPECT_EQ(FontNameCheck("@Scripted Gothic", -1), 0);
}

TEST_F(FontHandleTest, NameCheckTakesWhatTheSystemsFaceMatchingTakes) {
    // The system's matching also takes another case and the face's name in another language,
    // and lists what it found under the face's own spelling.
    glyphs_.face.families = {u"Scripted Gothic", u"MS Gothic"};
    glyphs_.face.matchedAs = {{u"scripted GOTHIC", u"Scripted Gothic"},
                              {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", u"MS Gothic"}};
    StartWith([] {});
    struct Row {
        const char16_t* name;
        int charSet;
        int installed;
    };
    const Row rows[] = {
        {u"Scripted Gothic", -1, 1}, {u"scripted GOTHIC", -1, 1},
        {u"scripted GOTHIC", 1, 1},  {u"\uFF2D\uFF33 \u30B4\u30B7\u30C3\u30AF", 7, 1},
        {u"Nothing Such", -1, 0},    {u"", -1, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
        EXPECT_EQ(PlatformFontNameCheck(row.name, row.charSet), row.installed);
    }
    EXPECT_EQ(FontNameCheck("scripted GOTHIC", -1), 1);
    EXPECT_EQ(FontNameCheck("@scripted GOTHIC", -1), 0);
}

// The hooks carry the default font across the fonts' end and start, as a screen-mode change
// makes them: kept while started, handed back while stopped and built by the next start, the
// spacing put on once started. A font the game holds goes with the fonts' end.
TEST_F(FontHandleTest, ScreenModeHooksCarryTheDefaultFont) {
    StartWith([] {
        DefaultFontSizeSet(24);
        DefaultFontSpaceSet(2);
    });
    DefaultFontSpaceSet(2);
    const HANDLE_ID other = CreateFontToHandleW(u"Scripted Gothic", 16, 6, 0, 1, -1, 0, -1);
    ASSERT_GT(other, 0);
    ASSERT_EQ(DefaultFontRemember(), 1);
    ASSERT_EQ(FontSystemTerm(), 0);
    DefaultFontRestore();
    EXPECT_EQ(FontSystemGet().started, 0);
    ASSERT_EQ(FontSystemInit(), 0);
    DefaultFontRestore();
    EXPECT_EQ(FontSizeGet(kFontDefaultHandle), 24);
    EXPECT_EQ(FontSpaceGet(kFontDefaultHandle), 2);
    EXPECT_EQ(FontHandleCheck(other), 0);
}

// A face name longer than the conversion's buffer can be sized fails the creation with -1, as
// a buffer the memory cannot give does; a long name that fits takes a heap buffer and makes its
// font.
TEST_F(FontHandleTest, AFaceNamePastTheConversionsSizeFailsTheCreation) {
    StartWith([] {});
    const std::string longName(300, 'A');
    const HANDLE_ID made = CreateFontToHandle(longName.c_str(), 16, 6, 0, 1, -1, 0, -1);
    EXPECT_GT(made, 0);
    EXPECT_EQ(FontHandleCheck(made), 1);
    // Twice its length and the terminator's room pass what an int holds.
    std::string huge;
    try {
        huge.assign(size_t(1) << 30, 'A');
    } catch (const std::bad_alloc&) {
        GTEST_SKIP() << "this program cannot hold a name that long (nor can a game give it one)";
    }
    EXPECT_EQ(CreateFontToHandle(huge.c_str(), 16, 6, 0, 1, -1, 0, -1), -1);
}

}  // namespace

// The framework's strings and vectors: hashes and code-page copies against Python's own
// computation and codecs, the inline/heap boundaries, and copies that own their blocks.
#include "mxlib/live2d/cubism_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cubism_hash_oracle.inc"
#include "mxlib/file/code_page.h"
#include "mxlib/live2d/cubism_vector.h"

namespace {

using namespace MxLib;

std::string OracleText(const cubism_oracle::Text& t) {
    return std::string(reinterpret_cast<const char*>(t.bytes), size_t(t.length));
}

// Puts the default code pages back as they were.
class CubismStringTest : public ::testing::Test {
protected:
    void SetUp() override {
        narrow_ = DefaultNarrowCodePage();
        wide_ = DefaultWideCodePage();
    }
    void TearDown() override {
        NarrowCodePageSet(narrow_);
        WideCodePageSet(wide_);
    }
    int narrow_ = 0, wide_ = 0;
};

TEST_F(CubismStringTest, TextsKeepTheirBytesAndHashByEveryRoute) {
    for (const cubism_oracle::Text& t : cubism_oracle::kTexts) {
        const std::string text = OracleText(t);
        SCOPED_TRACE(t.length);
        const D_csmString made(text.c_str());
        D_csmString assigned("something else entirely, long enough to sit in a block of its own...");
        assigned.CsmStringAssignText(text.c_str());
        D_csmString copied;
        copied = made;
        for (const D_csmString* s :
             {&made, static_cast<const D_csmString*>(&assigned), static_cast<const D_csmString*>(&copied)}) {
            EXPECT_EQ(s->length, t.length);
            EXPECT_EQ(s->hash, t.hash);
            EXPECT_EQ(std::string(s->RawGet()), text);
            EXPECT_TRUE(s->CsmStringEqualsText(text.c_str()));
            // Below 63 bytes inline; from 63 on in a block of its own.
            EXPECT_EQ(s->heapText != nullptr, t.length >= 63);
        }
        EXPECT_NE(copied.RawGet(), made.RawGet()) << "a copy has bytes of its own";
        EXPECT_EQ(D_csmString::HashOf(text.data(), int32_t(text.size())), t.hash);
    }
}

TEST_F(CubismStringTest, EmptyFormsAgree) {
    const D_csmString none, empty(""), null(nullptr);
    for (const D_csmString* s : {&none, &empty, &null}) {
        EXPECT_EQ(s->length, 0);
        EXPECT_EQ(s->hash, 0);
        EXPECT_EQ(s->heapText, nullptr);
        EXPECT_STREQ(s->RawGet(), "");
        EXPECT_EQ(s->narrowMade, 0);
        EXPECT_EQ(s->wideMade, 0);
        EXPECT_TRUE(s->CsmStringEqualsText(nullptr));
        EXPECT_TRUE(s->CsmStringEqualsText(""));
    }
    D_csmString s("abc");
    EXPECT_FALSE(s.CsmStringEqualsText("ab"));
    EXPECT_FALSE(s.CsmStringEqualsText("abd"));
    EXPECT_EQ(s.CsmStringSetBytes("zz", 0), 0);
    EXPECT_STREQ(s.RawGet(), "abc") << "no bytes change nothing";
    s.CsmStringAssignText("");
    EXPECT_EQ(s.length, 0);
    EXPECT_EQ(s.hash, 0);
}

// The wide and narrow copies against Python's UTF-16 and cp932: made once, inline below 127
// units (wide) and 63 bytes (narrow), and dropped by a change of the text.
TEST_F(CubismStringTest, CopiesMatchTheCodecsAndFollowTheText) {
    NarrowCodePageSet(CP_SHIFT_JIS);
    WideCodePageSet(CP_UTF16LE);
    for (const cubism_oracle::Text& t : cubism_oracle::kTexts) {
        SCOPED_TRACE(t.length);
        D_csmString s(OracleText(t).c_str());
        if (t.wideUnits >= 0) {
            const char16_t* wide = s.CsmStringWideGet();
            ASSERT_NE(wide, nullptr);
            EXPECT_EQ(s.wideLength, t.wideUnits);
            EXPECT_EQ(std::u16string(wide), std::u16string(t.wide));
            EXPECT_EQ(wide == s.wideInline, t.wideUnits < 127);
            EXPECT_EQ(s.CsmStringWideGet(), wide) << "made once";
        }
        if (t.sjisLength >= 0) {
            const char* narrow = s.CsmStringNarrowGet();
            ASSERT_NE(narrow, nullptr);
            EXPECT_EQ(s.narrowLength, t.sjisLength);
            EXPECT_EQ(std::string(narrow), std::string(reinterpret_cast<const char*>(t.sjis)));
            EXPECT_EQ(narrow == s.narrowInline, t.sjisLength < 63);
        }
        s.CsmStringAssignText("new");
        EXPECT_EQ(s.narrowMade, 0);
        EXPECT_EQ(s.wideMade, 0);
        EXPECT_EQ(s.narrowHeap, nullptr);
        EXPECT_EQ(s.wideHeap, nullptr);
        EXPECT_EQ(std::u16string(s.CsmStringWideGet()), u"new");
    }
}

// Long texts replaced, copied over each other and given their own bytes: every block has
// one owner (the sanitizers see a double free or a leak).
TEST_F(CubismStringTest, LongTextsHaveOneOwner) {
    const std::string a(100, 'a'), b(200, 'b');
    D_csmString s(a.c_str());
    s.CsmStringWideGet();
    s.CsmStringNarrowGet();
    s.CsmStringAssignText(b.c_str());
    EXPECT_EQ(s.hash, D_csmString(b.c_str()).hash);
    {
        D_csmString copy(s);
        D_csmString other(a.c_str());
        other = copy;
        EXPECT_EQ(std::string(other.RawGet()), b);
        copy.CsmStringAssignText("short");
        EXPECT_EQ(std::string(s.RawGet()), b) << "the source keeps its text";
    }
    D_csmString& alias = s;
    s = alias;
    EXPECT_EQ(std::string(s.RawGet()), b);
    // Its own bytes, long and short.
    s.CsmStringAssignText(s.RawGet() + 1);
    EXPECT_EQ(std::string(s.RawGet()), b.substr(1));
    s.CsmStringAssignText("0123456789");
    s.CsmStringAssignText(s.RawGet() + 4);
    EXPECT_STREQ(s.RawGet(), "456789");
    EXPECT_EQ(s.hash, D_csmString("456789").hash);
    s.CsmStringClear();
    EXPECT_EQ(s.length, 0);
    EXPECT_EQ(s.heapText, nullptr);
}

TEST_F(CubismStringTest, VectorsGrowCopyAndClear) {
    D_csmVector<D_csmString> v;
    const std::string long_text(80, 'q');
    for (int i = 0; i < 32; ++i) ASSERT_EQ(v.PushBack(D_csmString((long_text + std::to_string(i)).c_str())), 0);
    // An element of the vector itself, appended while the array moves.
    ASSERT_EQ(v.count, v.capacity);
    ASSERT_EQ(v.PushBack(v[3]), 0);
    EXPECT_EQ(v.Size(), 33);
    EXPECT_EQ(std::string(v[32].RawGet()), long_text + "3");
    EXPECT_EQ(std::string(v[31].RawGet()), long_text + "31");
    v.Clear();
    EXPECT_EQ(v.array, nullptr);
    EXPECT_EQ(v.count, 0);
    EXPECT_EQ(v.capacity, 0);
    ASSERT_EQ(v.PushBack(D_csmString("again")), 0);
    EXPECT_STREQ(v[0].RawGet(), "again");
}

}  // namespace

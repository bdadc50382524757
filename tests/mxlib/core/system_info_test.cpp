/*
 * Checks how OsVersionDescribe turns raw version readings into a display text and a numeric code.
 * Helpers build an OsVersionRaw from the first reported numbers, an optional second Rtl reading
 * and optional version-test answers. A case table covers each system from 3.1 on and the rules for
 * when the later readings are used. Further tests cover the cut to a short buffer and the native
 * service's reading on and off Windows.
 */
#include "mxlib/core/system_info.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/services.h"

namespace {

using MxLib::OsVersionDescribe;
using Platform::OsVersionRaw;

// Copies at most 127 units of the pack text, stopping at its terminator; the default empty pack
// copies nothing.
OsVersionRaw Reported(uint32_t platform, uint32_t major, uint32_t minor, uint32_t build, const char16_t* pack = u"") {
    OsVersionRaw raw;
    raw.platformId = platform;
    raw.major = major;
    raw.minor = minor;
    raw.build = build;
    for (int i = 0; pack[i] != 0 && i < 127; ++i) raw.servicePack[i] = pack[i];
    return raw;
}

// Sets rtlAvailable and the second numbers. The table expects them to be used when the first
// reading is 6.2 and ignored when it is 6.1.
OsVersionRaw WithRtl(OsVersionRaw raw, uint32_t major, uint32_t minor, uint32_t build, const char16_t* pack = u"") {
    raw.rtlAvailable = true;
    raw.rtlMajor = major;
    raw.rtlMinor = minor;
    raw.rtlBuild = build;
    for (int i = 0; pack[i] != 0 && i < 127; ++i) raw.rtlServicePack[i] = pack[i];
    return raw;
}

// Sets the four version-test answers. Per the table they are read from the highest down: above
// 10.0 gives "Windows 10 After", at least 10.0 or 6.4 gives "Windows 10", at least 6.3 gives
// "Windows 8.1", and none leaves "Windows 8".
OsVersionRaw WithVerify(OsVersionRaw raw, bool above10, bool atLeast10, bool atLeast64, bool atLeast63) {
    raw.verifyAvailable = true;
    raw.verifyAbove10_0 = above10;
    raw.verifyAtLeast10_0 = atLeast10;
    raw.verifyAtLeast6_4 = atLeast64;
    raw.verifyAtLeast6_3 = atLeast63;
    return raw;
}

// One table row: a label for failure messages, the input, and the expected text and code.
struct Case {
    const char* what;
    OsVersionRaw raw;
    std::u16string text;
    int code;
};

// In the expected codes, 3.1 gives 0 and the 9x line counts 1 to 3 from 95. The NT line counts
// from 260 for 3.51 up to 269 for 11. Build 22000 is the first named Windows 11, and 21999 is
// still Windows 10.
TEST(OsVersionDescribe, VersionTable) {
    const Case cases[] = {
        {"3.1", Reported(0, 3, 10, 0), u"Windows 3.1", 0},
        {"95", Reported(1, 4, 0, 950), u"Windows 95 ( Build 950  )", 1},
        {"95 OSR2", Reported(1, 4, 0, 1111, u"C"), u"Windows OSR2 ( Build 1111 C )", 1},
        {"98", Reported(1, 4, 10, 0), u"Windows 98", 2},
        {"98 SE", Reported(1, 4, 10, 0, u"A"), u"Windows SE", 2},
        {"Me", Reported(1, 4, 90, 3000), u"Windows Me ( Build 3000  )", 3},
        {"NT", Reported(2, 3, 51, 1057), u"Windows NT 3.51 ( Build 1057  )", 260},
        {"NT 4", Reported(2, 4, 0, 1381, u"Service Pack 6"), u"Windows 4.0 ( Build 1381 Service Pack 6 )", 261},
        {"2000", Reported(2, 5, 0, 2195), u"Windows 2000 ( Build 2195  )", 262},
        {"XP", Reported(2, 5, 1, 2600, u"Service Pack 3"), u"Windows XP ( Build 2600 Service Pack 3 )", 263},
        {"Vista", Reported(2, 6, 0, 6002), u"Windows Vista ( Build 6002  )", 264},
        {"7", Reported(2, 6, 1, 7601, u"Service Pack 1"), u"Windows 7 ( Build 7601 Service Pack 1 )", 265},
        // 6.2 without a second reading keeps what was reported.
        {"8 plain", Reported(2, 6, 2, 9200), u"Windows 8 ( Build 9200  )", 266},
        {"8.1 plain", Reported(2, 6, 3, 9600), u"Windows 8.1 ( Build 9600  )", 267},
        {"10 as 6.4", Reported(2, 6, 4, 9841), u"Windows 10 ( Build 9841  )", 268},
        {"10 plain", Reported(2, 10, 0, 19045), u"Windows 10 ( Build 19045  )", 268},
        // The manifest-less answer 6.2 is read again.
        {"10 by Rtl", WithRtl(Reported(2, 6, 2, 9200), 10, 0, 19045), u"Windows 10 ( Build 19045  )", 268},
        {"11 by Rtl", WithRtl(Reported(2, 6, 2, 9200), 10, 0, 22631), u"Windows 11 ( Build 22631  )", 269},
        {"11 edge", WithRtl(Reported(2, 6, 2, 9200), 10, 0, 22000), u"Windows 11 ( Build 22000  )", 269},
        {"10 edge", WithRtl(Reported(2, 6, 2, 9200), 10, 0, 21999), u"Windows 10 ( Build 21999  )", 268},
        {"8.1 by Rtl", WithRtl(Reported(2, 6, 2, 9200), 6, 3, 9600, u"SP"), u"Windows 8.1 ( Build 9600 SP )", 267},
        // Rtl wins over the version tests.
        {"Rtl first", WithVerify(WithRtl(Reported(2, 6, 2, 9200), 6, 3, 9600), true, true, true, true),
         u"Windows 8.1 ( Build 9600  )", 267},
        {"verify above 10", WithVerify(Reported(2, 6, 2, 9200), true, true, true, true), u"Windows 10 After", 268},
        {"verify 10", WithVerify(Reported(2, 6, 2, 9200), false, true, true, true), u"Windows 10", 268},
        {"verify 6.4", WithVerify(Reported(2, 6, 2, 9200), false, false, true, true), u"Windows 10", 268},
        {"verify 8.1", WithVerify(Reported(2, 6, 2, 9200), false, false, false, true), u"Windows 8.1", 267},
        {"verify 8", WithVerify(Reported(2, 6, 2, 9200), false, false, false, false), u"Windows 8", 266},
        // Minor 1 or below is never read again.
        {"7 not re-read", WithRtl(Reported(2, 6, 1, 7601), 10, 0, 19045), u"Windows 7 ( Build 7601  )", 265},
    };
    for (const Case& c : cases) {
        char16_t text[256];
        // A 256-unit buffer holds every expected text here.
        const int code = OsVersionDescribe(c.raw, text, 256);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(std::u16string(text), c.text) << c.what;
    }
}

// Filling with '#' first shows whether a terminator is written. With room for 8 units the text is
// cut to its first 7, "Windows", and the last unit holds the terminator.
TEST(OsVersionDescribe, CutsToTheBufferAndTerminates) {
    char16_t text[8];
    for (auto& unit : text) unit = u'#';
    OsVersionDescribe(Reported(2, 10, 0, 19045), text, 8);
    EXPECT_EQ(std::u16string(text), u"Windows");
}

}  // namespace

namespace {

// The native service's raw numbers go through the table: on Windows they name a system of
// this century, elsewhere there are none.
TEST(SystemInfoService, NativeReadingDescribesTheSystem) {
    // Static, so NativeServices runs once per process and the reference taken from it stays valid.
    static const Platform::Services native = Platform::NativeServices();
    Platform::SystemInfoService& info = *native.systemInfo;
    EXPECT_GE(info.LogicalProcessorCount(), 1);
    OsVersionRaw raw;
    const bool got = info.OsVersion(raw);
#ifdef _WIN32
    ASSERT_TRUE(got);
    char16_t text[256];
    const int code = OsVersionDescribe(raw, text, 256);
    // On Windows the code must be 263 or more (XP or later in the table's numbering). rfind with
    // position 0 checks that the text begins with "Windows ".
    EXPECT_GE(code, 263);
    EXPECT_EQ(std::u16string(text).rfind(u"Windows ", 0), 0u);
#else
    // Elsewhere the service reports no reading, so nothing is described.
    EXPECT_FALSE(got);
#endif
}

}  // namespace

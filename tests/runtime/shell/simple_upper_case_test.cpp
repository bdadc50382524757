#include "runtime/shell/simple_upper_case.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/headless.h"
#include "support/process.h"
#include "support/required_tool.h"
#include "support/temp_folder.h"

namespace {

// The C library's towupper in its UTF-8 locale: the simple mapping of the same Unicode
// version, one little-endian unit per unit of the plane (surrogates as they are).
const char kOracleScript[] = R"(
import ctypes, ctypes.util, struct, sys
libc = ctypes.CDLL(ctypes.util.find_library('c'))
libc.setlocale.restype = ctypes.c_char_p
libc.setlocale.argtypes = [ctypes.c_int, ctypes.c_char_p]
if not libc.setlocale(0, b'C.UTF-8'):
    sys.exit(2)
libc.towupper.restype = ctypes.c_uint32
libc.towupper.argtypes = [ctypes.c_uint32]
out = bytearray()
for c in range(0x10000):
    u = c if 0xD800 <= c <= 0xDFFF else libc.towupper(c)
    out += struct.pack('<H', u)
open(sys.argv[1], 'wb').write(out)
)";

TEST(SimpleUpperCase, EveryUnitMapsAsTheCLibrarysTowupper) {
    Platform::HeadlessPlatform platform;
    const Platform::HeadlessPlatform::Scope scope(platform);
    const std::string root = TestSupport::MakeTempFolder("simple_upper");
    const std::string script = root + "/oracle.py", table = root + "/upper.bin";
    ASSERT_TRUE(TestSupport::WriteWholeFile(script, kOracleScript));
    const int exitCode =
        TestSupport::RunHostProgram("/usr/bin/python3", {TestSupport::HostPath(script), TestSupport::HostPath(table)});
    const std::string bytes = TestSupport::ReadWholeFile(table);
    TestSupport::RemoveTree(root);
    TARQ_REQUIRE_TOOL(exitCode == 0 && bytes.size() == 0x20000, "Debian's /usr/bin/python3 with the C.UTF-8 locale");
    int differences = 0;
    for (uint32_t c = 0; c < 0x10000; ++c) {
        const auto expect = char16_t(uint8_t(bytes[2 * c]) | uint8_t(bytes[2 * c + 1]) << 8);
        if (SimpleUpperCase(char16_t(c)) != expect && ++differences <= 10)
            ADD_FAILURE() << std::hex << "U+" << c << " gives " << int(SimpleUpperCase(char16_t(c))) << ", not "
                          << int(expect);
    }
    EXPECT_EQ(differences, 0);
}

// One unit to one unit, as NTFS folds a name: nothing grows, title case goes up, a
// character without a single upper-case one stays.
TEST(SimpleUpperCase, ScriptsFoldUnitByUnit) {
    EXPECT_EQ(SimpleUpperCase(u"abz\u00E9\u00FF\u0101\u0131\u00B5\u00DF\u01C5\u01C6\u1FB3"),
              u"ABZ\u00C9\u0178\u0100I\u039C\u00DF\u01C4\u01C4\u1FBC");
    EXPECT_EQ(SimpleUpperCase(u"\u03B1\u03C9\u03C2\u03AC\u0390"), u"\u0391\u03A9\u03A3\u0386\u0390");
    EXPECT_EQ(SimpleUpperCase(u"\u0430\u044F\u0451\u045F\u0463\u04CF"), u"\u0410\u042F\u0401\u040F\u0462\u04C0");
    EXPECT_EQ(SimpleUpperCase(u"\uFF41\uFF5A\uFF21\uFF3F"), u"\uFF21\uFF3A\uFF21\uFF3F");
    // Units of a pair stay as they are; so do a name's digits and marks.
    EXPECT_EQ(SimpleUpperCase(u"\U00010428_9.txt"), u"\U00010428_9.TXT");
}

}  // namespace

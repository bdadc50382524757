/*
 * Builds the Windows name and version code from raw readings and logs the system information at
 * start-up. A first reading maps the platform id, major and minor versions to a name and code. For
 * versions above 6.1 that reading is replaced by the rtl readings when present, or else guessed
 * from the verify flags. The result is "Windows", the name, then build and service pack, truncated
 * into the caller's buffer. The logging entry stores the processor count, code and name in the
 * window state.
 */
#include "mxlib/core/system_info.h"

#include <algorithm>
#include <string>

#include "mxlib/core/clock.h"
#include "mxlib/core/log.h"
#include "mxlib/core/window_state.h"
#include "platform/services.h"

// alloc-ok-file: the system's name: fixed words, a build number and a service pack cut at 128 units

namespace MxLib {

namespace {

struct Named {
    const char16_t* text;
    int code;
};

// The by-minor row of major 6; null text outside it.
Named Major6(uint32_t minor) {
    switch (minor) {
        case 0: return {u"Vista", 264};
        case 1: return {u"7", 265};
        case 2: return {u"8", 266};
        case 3: return {u"8.1", 267};
        case 4: return {u"10", 268};
        default: return {nullptr, 0};
    }
}

// Only minor 0 is named, and the build splits it: 19045 gives "10" with code 268, while 22631
// gives "11" with code 269.
Named Major10(uint32_t minor, uint32_t build) {
    if (minor != 0) return {nullptr, 0};
    return build < 22000 ? Named{u"10", 268} : Named{u"11", 269};
}

Named FirstReading(const Platform::OsVersionRaw& raw) {
    // Platform id 0 gives "3.1" with code 0, the same code as an unknown system.
    if (raw.platformId == 0) return {u"3.1", 0};
    if (raw.platformId == 1) {
        switch (raw.minor) {
            // The first service-pack unit only changes the name; the code stays the same for both
            // variants.
            case 0: return {raw.servicePack[0] == u'C' ? u"OSR2" : u"95", 1};
            case 10: return {raw.servicePack[0] == u'A' ? u"SE" : u"98", 2};
            case 90: return {u"Me", 3};
            default: return {nullptr, 0};
        }
    }
    switch (raw.major) {
        case 3: return {u"NT 3.51", 260};
        case 4: return {u"4.0", 261};
        case 5:
            if (raw.minor == 0) return {u"2000", 262};
            if (raw.minor == 1) return {u"XP", 263};
            return {nullptr, 0};
        case 6: return Major6(raw.minor);
        // The first reading never looks at the build, so only the rtl path can name 11.
        case 10: return raw.minor == 0 ? Named{u"10", 268} : Named{nullptr, 0};
        default: return {nullptr, 0};
    }
}

// Prepends one digit at a time. The do-while runs at least once, so 0 gives "0", and 19045 gives
// "19045".
std::u16string Decimal(uint32_t value) {
    std::u16string digits;
    do {
        digits.insert(digits.begin(), char16_t(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return digits;
}

}  // namespace

int OsVersionDescribe(const Platform::OsVersionRaw& raw, char16_t* text, int textUnits) {
    Named named = FirstReading(raw);
    uint32_t build = raw.build;
    const char16_t* servicePack = raw.servicePack;

    // Systems newer than the program answer the first call with an older version.
    if (raw.major > 5 && raw.minor > 1 && (raw.rtlAvailable || raw.verifyAvailable)) {
        if (raw.rtlAvailable) {
            build = raw.rtlBuild;
            servicePack = raw.rtlServicePack;
            // If the rtl numbers map to no name, the first reading's name stays, but the build and
            // service pack still come from the rtl readings.
            Named again{nullptr, 0};
            if (raw.rtlMajor == 6) again = Major6(raw.rtlMinor);
            if (raw.rtlMajor == 10) again = Major10(raw.rtlMinor, raw.rtlBuild);
            if (again.text) named = again;
        } else {
            // The verify flags carry no build, so a name taken from them has no build part.
            build = 0;
            servicePack = u"";
            if (raw.verifyAbove10_0)
                named = {u"10 After", 268};
            else if (raw.verifyAtLeast10_0 || raw.verifyAtLeast6_4)
                named = {u"10", 268};
            else if (raw.verifyAtLeast6_3)
                named = {u"8.1", 267};
            else
                named = {u"8", 266};
        }
    }

    std::u16string name = u"Windows";
    if (named.text) name += std::u16string(u" ") + named.text;
    // A build of 0 leaves out the whole parenthesised part. Only the first 128 units of the
    // service pack are used, and an empty one leaves two spaces before the closing parenthesis.
    if (build != 0) {
        std::u16string pack;
        for (int i = 0; i < 128 && servicePack[i] != 0; ++i) pack += servicePack[i];
        name += u" ( Build " + Decimal(build) + u" " + pack + u" )";
    }
    // A size of 0 or less writes nothing, though the code is still returned. With 8 units, the
    // caller gets "Windows" and a terminator.
    if (textUnits > 0) {
        const size_t n = std::min(name.size(), size_t(textUnits - 1));
        name.copy(text, n);
        text[n] = 0;
    }
    return named.code;
}

int SystemInfoLog() {
    WINDOW_STATE& w = WindowStateGet();
    LogPutUtf16(u"システムの情報を出力します\n");
    LogIndentIn();
    LogPutFormatUtf16(u"DAroriz Ver%s\n", kLibraryVersionText);
    Platform::SystemInfoService& info = Platform::SystemInfo();
    // The count goes into the window state before it is logged, so other parts can read it
    // afterwards.
    w.logicalProcessors = info.LogicalProcessorCount();
    LogPrintfUtf16(u"論理プロセッサの数 : %d", w.logicalProcessors);
    LogPutUtf16(u"ＯＳ  ");
    Platform::OsVersionRaw raw;
    if (info.OsVersion(raw)) {
        w.osVersionCode = OsVersionDescribe(raw, w.osName, kWindowTextUnits);
    } else {
        // Not Windows: no version code; the name says what the system is.
        w.osVersionCode = 0;
        // Six units including the terminator, all copied into osName.
        const char16_t kOther[] = u"Other";
        std::copy(std::begin(kOther), std::end(kOther), w.osName);
    }
    LogPrintfUtf16(u"%s", w.osName);
    TimerPeriodHold();
    LogIndentOut();
    return 0;
}

}  // namespace MxLib

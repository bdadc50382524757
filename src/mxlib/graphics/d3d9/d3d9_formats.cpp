// The Direct3D 9 texture-format table and depth formats, with their log lines.
#include <string>

#include "mxlib/core/log.h"
#include "mxlib/graphics/d3d9/d3d9_device.h"

// alloc-ok-file: a log line of fixed words and a format name

namespace MxLib {

namespace {

// One entry for each format the log can name, with its bytes per pixel; the DXT block formats
// carry 0 because they have no whole-byte pixel size.
struct FormatName {
    D3DFORMAT format;
    const char16_t* name;
    int bytes;
};
// NameOf and D3D9Gfx_FormatBytesPerPixel both search this linearly, so a format missing here gets
// an empty name and 0 bytes.
const FormatName kNames[] = {
    {D3DFMT_X8R8G8B8, u"D3DFMT_X8R8G8B8", 4},
    {D3DFMT_A8R8G8B8, u"D3DFMT_A8R8G8B8", 4},
    {D3DFMT_R5G6B5, u"D3DFMT_R5G6B5", 2},
    {D3DFMT_X1R5G5B5, u"D3DFMT_X1R5G5B5", 2},
    {D3DFMT_A1R5G5B5, u"D3DFMT_A1R5G5B5", 2},
    {D3DFMT_A4R4G4B4, u"D3DFMT_A4R4G4B4", 2},
    {D3DFMT_DXT1, u"D3DFMT_DXT1", 0},
    {D3DFMT_DXT2, u"D3DFMT_DXT2", 0},
    {D3DFMT_DXT3, u"D3DFMT_DXT3", 0},
    {D3DFMT_DXT4, u"D3DFMT_DXT4", 0},
    {D3DFMT_DXT5, u"D3DFMT_DXT5", 0},
    {D3DFMT_A16B16G16R16, u"D3DFMT_A16B16G16R16", 8},
    {D3DFMT_A16B16G16R16F, u"D3DFMT_A16B16G16R16F", 8},
    {D3DFMT_A32B32G32R32F, u"D3DFMT_A32B32G32R32F", 16},
    {D3DFMT_G16R16, u"D3DFMT_G16R16", 4},
    {D3DFMT_G16R16F, u"D3DFMT_G16R16F", 4},
    {D3DFMT_G32R32F, u"D3DFMT_G32R32F", 8},
    {D3DFMT_R16F, u"D3DFMT_R16F", 2},
    {D3DFMT_R32F, u"D3DFMT_R32F", 4},
    {D3DFMT_L8, u"D3DFMT_L8", 1},
    {D3DFMT_A8L8, u"D3DFMT_A8L8", 2},
    {D3DFMT_L16, u"D3DFMT_L16", 2},
    {D3DFMT_D16, u"D3DFMT_D16", 2},
    {D3DFMT_D24X8, u"D3DFMT_D24X8", 4},
    {D3DFMT_D32, u"D3DFMT_D32", 4},
};

// Used only for log lines; D3DFMT_UNKNOWN is not listed, so a slot left unfilled is logged with an
// empty name.
const char16_t* NameOf(D3DFORMAT format) {
    for (const FormatName& n : kNames)
        if (n.format == format) return n.name;
    return u"";
}

// One row of the table: candidates in order, what to take when none passes (another index, or
// -1 for 0, or -2 when the set-up cannot go on), and its two log lines (null: not logged).
struct Row {
    // The slot of the table t that this row fills.
    int index;
    // Entries left out are zero-initialised to D3DFMT_UNKNOWN, which FirstAccepted reads as the
    // end of the list.
    D3DFORMAT candidates[4];
    // The colour rows hold kFatal or an earlier slot: row 7 takes slot 6, which is already filled
    // because kColourRows runs in order. The extra rows' loop never reads this field and leaves a
    // failed slot as D3DFMT_UNKNOWN.
    int fallback;
    const char16_t* found;
    const char16_t* none;
};

constexpr int kNone = -1;
// kFatal makes D3D9Gfx_FormatTablesBuild log the row's none line and return -1, with t only partly
// filled.
constexpr int kFatal = -2;

// Indexes 6 to 11 and 24 to 48 in the order the table is built (35 is built apart: its first
// candidate follows the screen).
const Row kColourRows[] = {
    {6,
     {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5},
     kFatal,
     u"16bit カラーフォーマットは %s です",
     u"使用できる 16bit カラーフォーマットが見つかりませんでした\n"},
    {7, {D3DFMT_X8R8G8B8}, 6, u"32bit カラーフォーマットは %s です", nullptr},
    {8,
     {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8},
     kFatal,
     u"アルファ付き 16bit カラーフォーマットは %s です",
     u"使用できるアルファ付き 16bit カラーフォーマットが見つかりませんでした\n"},
    {9,
     {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
     kFatal,
     u"アルファ付き 32bit カラーフォーマットは %s です",
     u"使用できるアルファ付き 32bit カラーフォーマットが見つかりませんでした\n"},
    {10,
     {D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
     kFatal,
     u"アルファテスト用 16bit カラーフォーマットは %s です",
     u"使用できるアルファテスト用 16bit カラーフォーマットが見つかりませんでした\n"},
    {11,
     {D3DFMT_A8R8G8B8, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4},
     kFatal,
     u"アルファテスト用 32bit カラーフォーマットは %s です",
     u"使用できるアルファテスト用 32bit カラーフォーマットが見つかりませんでした\n"},
};

// These rows are checked after slots 0-18 are set. Rows 35 to 48 are checked with
// D3DUSAGE_RENDERTARGET and the others with no usage. Row 35's empty list is replaced by
// candidates chosen from the screen format.
const Row kExtraRows[] = {
    {24,
     {D3DFMT_A16B16G16R16},
     kNone,
     u"ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できるABGR整数16ビット型カラーフォーマットがありませんでした\n"},
    {25,
     {D3DFMT_A16B16G16R16F},
     kNone,
     u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できるABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {26,
     {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     kNone,
     u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できるABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {27,
     {D3DFMT_A8R8G8B8},
     kNone,
     u"１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
    {28,
     {D3DFMT_G16R16, D3DFMT_A16B16G16R16},
     kNone,
     u"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
    {29,
     {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
     kNone,
     u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {30,
     {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     kNone,
     u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {31,
     {D3DFMT_A8R8G8B8},
     kNone,
     u"２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
    {32,
     {D3DFMT_G16R16, D3DFMT_A16B16G16R16},
     kNone,
     u"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
    {33,
     {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
     kNone,
     u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {34,
     {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     kNone,
     u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {35,
     {},
     kNone,
     u"描画用 16bit カラーフォーマットは %s です",
     u"使用できる描画用 16bit カラーフォーマットがありませんでした\n"},
    {36,
     {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5},
     kNone,
     u"描画用 32bit カラーフォーマットは %s です",
     u"使用できる描画用 32bit カラーフォーマットがありませんでした\n"},
    {37,
     {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4},
     kNone,
     u"描画用アルファ付き 32bit カラーフォーマットは %s です",
     u"使用できる描画用アルファ付き 32bit カラーフォーマットがありませんでした\n"},
    {38,
     {D3DFMT_A16B16G16R16},
     kNone,
     u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用ABGR整数16ビット型カラーフォーマットがありませんでした\n"},
    {39,
     {D3DFMT_A16B16G16R16F},
     kNone,
     u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用ABGR浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {40,
     {D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     kNone,
     u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用ABGR浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {41,
     {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_A8R8G8B8},
     kNone,
     u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
    {42,
     {D3DFMT_L16, D3DFMT_G16R16, D3DFMT_A16B16G16R16},
     kNone,
     u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
    {43,
     {D3DFMT_R16F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
     kNone,
     u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {44,
     {D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     kNone,
     u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
    {45,
     {D3DFMT_A8L8, D3DFMT_A8R8G8B8},
     kNone,
     u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数8ビット型カラーフォーマットがありませんでした\n"},
    {46,
     {D3DFMT_G16R16, D3DFMT_A16B16G16R16},
     kNone,
     u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数16ビット型カラーフォーマットがありませんでした\n"},
    {47,
     {D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_A32B32G32R32F},
     kNone,
     u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点16ビット型カラーフォーマットがありませんでした\n"},
    {48,
     {D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_A16B16G16R16F},
     kNone,
     u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点32ビット型カラーフォーマットがありませんでした\n"},
};

// The first candidate of `row` that `check` accepts with `usage`, or D3DFMT_UNKNOWN.
D3DFORMAT FirstAccepted(D3D9FormatCheck check, DWORD usage, const D3DFORMAT* candidates, int count) {
    // Stops at count or at the first D3DFMT_UNKNOWN, whichever comes first. For example, row 6 on
    // a device that refuses R5G6B5 but accepts X1R5G5B5 returns X1R5G5B5 after two checks, and a
    // device refusing both gets D3DFMT_UNKNOWN.
    for (int i = 0; i < count && candidates[i] != D3DFMT_UNKNOWN; ++i)
        if (SUCCEEDED(check(usage, D3DRTYPE_TEXTURE, candidates[i]))) return candidates[i];
    return D3DFMT_UNKNOWN;
}

void LogFound(const Row& row, D3DFORMAT format) {
    // The render-target lines name X1R5G5B5 as the screen does.
    const char16_t* name =
        (row.index == 35 || row.index == 36) && format == D3DFMT_X1R5G5B5 ? u"D3DFMT_R5G5B5" : NameOf(format);
    LogPrintfUtf16(row.found, name);
}

}  // namespace

// Uses the same linear search as NameOf, so it gives 0 both for the DXT formats and for any format
// the table lacks; callers cannot tell those apart by this value.
int D3D9Gfx_FormatBytesPerPixel(D3DFORMAT format) {
    for (const FormatName& n : kNames)
        if (n.format == format) return n.bytes;
    return 0;
}

// Fills the depth formats, then the texture-format slots in a fixed order, because later slots
// copy earlier ones. Returns -1 only when a colour row marked kFatal finds no format.
int D3D9Gfx_FormatTablesBuild(D3D9FormatCheck check, D3D9DepthCheck depthCheck, D3DFORMAT screenFormat, int screenBits,
                              D3DFORMAT t[kD3D9TextureFormatCount], D3DFORMAT depth[3]) {
    // Depth: 16 unchecked; 24 falls back to 16; 32 has no candidate left when none passes.
    depth[0] = D3DFMT_D16;
    // depthCheck answers 0 for a usable format. The 24-bit slot prefers D24X8, then D32, and
    // otherwise falls back to D16 unchecked; a device accepting only D16 and D32 gets D32 here.
    depth[1] = depthCheck(D3DFMT_D24X8) == 0 ? D3DFMT_D24X8 : depthCheck(D3DFMT_D32) == 0 ? D3DFMT_D32 : D3DFMT_D16;
    // Unlike the other two, the 32-bit slot stays D3DFMT_UNKNOWN when D32, D24X8 and D16 all fail,
    // and is then logged with an empty name.
    depth[2] = D3DFMT_UNKNOWN;
    for (D3DFORMAT f : {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16})
        if (depthCheck(f) == 0) {
            depth[2] = f;
            break;
        }
    LogPrintfUtf16(u"16bit Zバッファフォーマットは %s です", NameOf(depth[0]));
    LogPrintfUtf16(u"24bit Zバッファフォーマットは %s です", NameOf(depth[1]));
    LogPrintfUtf16(u"32bit Zバッファフォーマットは %s です", NameOf(depth[2]));

    // Slots that no step below writes (19 to 23, and any past 50) stay D3DFMT_UNKNOWN.
    for (int i = 0; i < kD3D9TextureFormatCount; ++i) t[i] = D3DFMT_UNKNOWN;
    for (const Row& row : kColourRows) {
        D3DFORMAT f = FirstAccepted(check, 0, row.candidates, 4);
        if (f == D3DFMT_UNKNOWN) {
            if (row.fallback == kFatal) {
                LogPutUtf16(row.none);
                return -1;
            }
            // Only row 7 comes here: without X8R8G8B8 the 32-bit slot repeats what slot 6 chose,
            // and its found line is logged with that 16-bit name.
            f = t[row.fallback];
        }
        t[row.index] = f;
        LogFound(row, f);
    }
    // Slots 0-5 follow the screen: a 16-bit screen takes the 16-bit choices and any other depth
    // takes the 32-bit ones. For example, screenBits 16 gives t[0] = t[1] = t[6].
    const bool bits16 = screenBits == 16;
    t[0] = t[1] = bits16 ? t[6] : t[7];
    t[2] = t[3] = bits16 ? t[8] : t[9];
    t[4] = t[5] = bits16 ? t[10] : t[11];
    static const char16_t* const kDxtDigits = u"１２３４５";
    for (int i = 0; i < 5; ++i) {
        // MAKEFOURCC yields the same codes as D3DFMT_DXT1 to D3DFMT_DXT5, so i = 0 to 4 checks
        // DXT1 to DXT5 in turn.
        const D3DFORMAT dxt = D3DFORMAT(MAKEFOURCC('D', 'X', 'T', '1' + i));
        const bool passed = SUCCEEDED(check(0, D3DRTYPE_TEXTURE, dxt));
        // A refused DXT1 falls back to slot 10 (alpha-test 16-bit), and a refused DXT2 to DXT5
        // falls back to slot 9 (alpha 32-bit).
        t[12 + i] = passed ? dxt : t[i == 0 ? 10 : 9];
        // The log digit is the full-width character from kDxtDigits, while the format name uses
        // the plain ASCII digit.
        const char16_t digit[2] = {kDxtDigits[i], 0};
        std::u16string line = u"ＤＸＴ";
        line += digit;
        line += u"テクスチャフォーマットは";
        if (passed) {
            line += u"D3DFMT_DXT";
            line += char16_t(u'1' + i);
            line += u" です";
        } else {
            line += u"使えません";
        }
        line += u"\n";
        LogPutUtf16(line.c_str());
    }
    // Slots 17 and 18 copy the alpha 32-bit choice without a check of their own.
    t[17] = t[18] = t[9];
    // These are row 35's render-target candidates: the screen's own 16-bit format first, then the
    // other 16-bit one, then X8R8G8B8, ended by D3DFMT_UNKNOWN. An X8R8G8B8 screen tries X1R5G5B5,
    // R5G6B5, X8R8G8B8.
    const D3DFORMAT own16 = screenFormat == D3DFMT_R5G6B5 ? D3DFMT_R5G6B5 : D3DFMT_X1R5G5B5;
    const D3DFORMAT target16[] = {own16, own16 == D3DFMT_R5G6B5 ? D3DFMT_X1R5G5B5 : D3DFMT_R5G6B5, D3DFMT_X8R8G8B8,
                                  D3DFMT_UNKNOWN};
    for (const Row& row : kExtraRows) {
        const DWORD usage = row.index >= 35 ? D3DUSAGE_RENDERTARGET : 0;
        const D3DFORMAT f = FirstAccepted(check, usage, row.index == 35 ? target16 : row.candidates, 4);
        // A failed extra row is not fatal: the slot keeps D3DFMT_UNKNOWN and the none line is
        // logged.
        t[row.index] = f;
        if (f == D3DFMT_UNKNOWN) {
            LogPutUtf16(row.none);
        } else {
            LogFound(row, f);
        }
    }
    // Slots 49 and 50 test for a 32-bit screen: 32 takes slots 36 and 11, and any other depth
    // takes slots 35 and 10.
    t[49] = screenBits == 32 ? t[36] : t[35];
    t[50] = screenBits == 32 ? t[11] : t[10];
    return 0;
}

}  // namespace MxLib

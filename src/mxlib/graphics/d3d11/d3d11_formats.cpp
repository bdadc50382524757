// The device formats of the Direct3D 11 back end: the texture format table by
// TextureFormatIndex, the depth formats, their log lines and the colour descriptors.
#include <iterator>
#include <string>

#include "mxlib/image/color_format_table.h"
#include "mxlib/core/log.h"
#include "mxlib/graphics/d3d11/d3d11_device.h"
#include "mxlib/image/base_image.h"

// alloc-ok-file: a log line of fixed words and a format name

namespace MxLib {

namespace {

// A candidate passes only when the check succeeds and reports every bit of this mask. Rows 0 to 34
// use it, so they need only 2D texture support.
constexpr UINT kNeedTexture = D3D11_FORMAT_SUPPORT_TEXTURE2D;
// Both 2D texture and render-target support are needed at once. Rows 38 to 48 use it; a format
// that reports only one of the two bits fails.
constexpr UINT kNeedTarget = D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET;
// Rows 35 to 37 use this. It is the only mask under which a failed check can still pass.
constexpr UINT kNeedLoose = 0;  // any success, or a failure that reports either bit

// Pairs a device format with the text the build log prints for it.
struct FormatName {
    DXGI_FORMAT format;
    const char16_t* name;
};

// Searched front to back by D3D11Gfx_FormatName; each format appears once, so the order of the
// entries does not matter. A format missing here is logged under the UNKNOWN name even when the
// table chose it.
const FormatName kFormatNames[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, u"DXGI_FORMAT_R32G32B32A32_FLOAT"},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, u"DXGI_FORMAT_R16G16B16A16_FLOAT"},
    {DXGI_FORMAT_R16G16B16A16_UNORM, u"DXGI_FORMAT_R16G16B16A16_UNORM"},
    {DXGI_FORMAT_R32G32_FLOAT, u"DXGI_FORMAT_R32G32_FLOAT"},
    {DXGI_FORMAT_R8G8B8A8_UNORM, u"DXGI_FORMAT_R8G8B8A8_UNORM"},
    {DXGI_FORMAT_R16G16_FLOAT, u"DXGI_FORMAT_R16G16_FLOAT"},
    {DXGI_FORMAT_R16G16_UNORM, u"DXGI_FORMAT_R16G16_UNORM"},
    {DXGI_FORMAT_R32_TYPELESS, u"DXGI_FORMAT_R32_TYPELESS"},
    {DXGI_FORMAT_D32_FLOAT, u"DXGI_FORMAT_D32_FLOAT"},
    {DXGI_FORMAT_R32_FLOAT, u"DXGI_FORMAT_R32_FLOAT"},
    {DXGI_FORMAT_R24G8_TYPELESS, u"DXGI_FORMAT_R24G8_TYPELESS"},
    {DXGI_FORMAT_D24_UNORM_S8_UINT, u"DXGI_FORMAT_D24_UNORM_S8_UINT"},
    {DXGI_FORMAT_R24_UNORM_X8_TYPELESS, u"DXGI_FORMAT_R24_UNORM_X8_TYPELESS"},
    {DXGI_FORMAT_R8G8_UNORM, u"DXGI_FORMAT_R8G8_UNORM"},
    {DXGI_FORMAT_R16_FLOAT, u"DXGI_FORMAT_R16_FLOAT"},
    {DXGI_FORMAT_D16_UNORM, u"DXGI_FORMAT_D16_UNORM"},
    {DXGI_FORMAT_R16_UNORM, u"DXGI_FORMAT_R16_UNORM"},
    {DXGI_FORMAT_R8_UNORM, u"DXGI_FORMAT_R8_UNORM"},
    {DXGI_FORMAT_BC1_UNORM, u"DXGI_FORMAT_BC1_UNORM"},
    {DXGI_FORMAT_BC2_UNORM, u"DXGI_FORMAT_BC2_UNORM"},
    {DXGI_FORMAT_BC3_UNORM, u"DXGI_FORMAT_BC3_UNORM"},
    {DXGI_FORMAT_B5G6R5_UNORM, u"DXGI_FORMAT_B5G6R5_UNORM"},
    {DXGI_FORMAT_B5G5R5A1_UNORM, u"DXGI_FORMAT_B5G5R5A1_UNORM"},
    {DXGI_FORMAT_B8G8R8A8_UNORM, u"DXGI_FORMAT_B8G8R8A8_UNORM"},
    {DXGI_FORMAT_B8G8R8X8_UNORM, u"DXGI_FORMAT_B8G8R8X8_UNORM"},
    {DXGI_FORMAT_BC7_UNORM, u"DXGI_FORMAT_BC7_UNORM"},
    {DXGI_FORMAT_BC7_UNORM_SRGB, u"DXGI_FORMAT_BC7_UNORM_SRGB"},
    {DXGI_FORMAT_B4G4R4A4_UNORM, u"DXGI_FORMAT_B4G4R4A4_UNORM"},
};

// One row of the texture table: candidates tried in order with the support they need; when
// none passes, `fallback` or, when `fallbackIndex` is not -1, the value that index chose.
struct FormatRow {
    // The slot of textureFormats this row writes.
    int index;
    // The support mask handed to FormatPasses for every candidate of the row.
    UINT need;
    // Unlisted trailing elements are zero, which is DXGI_FORMAT_UNKNOWN, and the search stops at
    // the first of them. An empty list, as in rows 13 and 15, tries nothing and goes straight to
    // the fallback.
    DXGI_FORMAT candidates[4];
    // Read only when fallbackIndex is negative. For rows 24 to 48 it is UNKNOWN, so their slot
    // stays UNKNOWN when every candidate fails.
    DXGI_FORMAT fallback;
    // Must name a slot that an earlier row of kFormatRows has already filled, because the slot is
    // read while the table is being built. For example, row 7 falls back to row 6's choice and row
    // 12 to row 10's.
    int fallbackIndex;
    // Rows 0 to 5 have neither string and log nothing.
    const char16_t* found;  // logged with the chosen format's name
    const char16_t* none;   // logged as it stands when nothing passed (rows 24-48)
};

// Short aliases that keep the table rows compact.
constexpr DXGI_FORMAT U = DXGI_FORMAT_UNKNOWN;
constexpr DXGI_FORMAT RGBA8 = DXGI_FORMAT_R8G8B8A8_UNORM;

// In the order the table is filled: 6 to 18, 0 to 5, 24 to 48 (49 and 50 follow in code).
const FormatRow kFormatRows[] = {
    {6,
     kNeedTexture,
     {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B5G5R5A1_UNORM},
     RGBA8,
     -1,
     u"16bit カラーフォーマットは %s です",
     nullptr},
    {7, kNeedTexture, {DXGI_FORMAT_B8G8R8X8_UNORM}, U, 6, u"32bit カラーフォーマットは %s です", nullptr},
    {8,
     kNeedTexture,
     {DXGI_FORMAT_B4G4R4A4_UNORM},
     RGBA8,
     -1,
     u"アルファ付き 16bit カラーフォーマットは %s です",
     nullptr},
    {9, kNeedTexture, {RGBA8}, RGBA8, -1, u"アルファ付き 32bit カラーフォーマットは %s です", nullptr},
    {10,
     kNeedTexture,
     {DXGI_FORMAT_B5G5R5A1_UNORM},
     RGBA8,
     -1,
     u"アルファテスト用 16bit カラーフォーマットは %s です",
     nullptr},
    {11, kNeedTexture, {RGBA8}, RGBA8, -1, u"アルファテスト用 32bit カラーフォーマットは %s です", nullptr},
    {12, kNeedTexture, {DXGI_FORMAT_BC1_UNORM}, U, 10, u"ＤＸＴ１テクスチャフォーマットは%s", nullptr},
    {13, kNeedTexture, {}, U, 9, nullptr, u"ＤＸＴ２テクスチャフォーマットは使えません"},
    {14, kNeedTexture, {DXGI_FORMAT_BC2_UNORM}, U, 9, u"ＤＸＴ３テクスチャフォーマットは%s", nullptr},
    {15, kNeedTexture, {}, U, 9, nullptr, u"ＤＸＴ４テクスチャフォーマットは使えません"},
    {16, kNeedTexture, {DXGI_FORMAT_BC3_UNORM}, U, 9, u"ＤＸＴ５テクスチャフォーマットは%s", nullptr},
    {17, kNeedTexture, {DXGI_FORMAT_BC7_UNORM}, U, 9, u"BC7_UNORM テクスチャフォーマットは%s", nullptr},
    {18, kNeedTexture, {DXGI_FORMAT_BC7_UNORM_SRGB}, U, 9, u"BC7_UNORM_SRGB テクスチャフォーマットは%s", nullptr},
    {0, kNeedTexture, {RGBA8}, RGBA8, -1, nullptr, nullptr},
    {1, kNeedTexture, {RGBA8}, RGBA8, -1, nullptr, nullptr},
    {2, kNeedTexture, {RGBA8}, RGBA8, -1, nullptr, nullptr},
    {3, kNeedTexture, {RGBA8}, RGBA8, -1, nullptr, nullptr},
    {4, kNeedTexture, {RGBA8}, RGBA8, -1, nullptr, nullptr},
    {5, kNeedTexture, {RGBA8}, RGBA8, -1, nullptr, nullptr},
    {24,
     kNeedTexture,
     {DXGI_FORMAT_R16G16B16A16_UNORM},
     U,
     -1,
     u"ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {25,
     kNeedTexture,
     {DXGI_FORMAT_R16G16B16A16_FLOAT},
     U,
     -1,
     u"ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できるABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {26,
     kNeedTexture,
     {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     U,
     -1,
     u"ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できるABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {27,
     kNeedTexture,
     {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, RGBA8},
     U,
     -1,
     u"１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {28,
     kNeedTexture,
     {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     U,
     -1,
     u"１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {29,
     kNeedTexture,
     {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     U,
     -1,
     u"１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {30,
     kNeedTexture,
     {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     U,
     -1,
     u"１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {31,
     kNeedTexture,
     {DXGI_FORMAT_R8G8_UNORM, RGBA8},
     U,
     -1,
     u"２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {32,
     kNeedTexture,
     {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     U,
     -1,
     u"２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {33,
     kNeedTexture,
     {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     U,
     -1,
     u"２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {34,
     kNeedTexture,
     {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     U,
     -1,
     u"２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {35,
     kNeedLoose,
     {DXGI_FORMAT_B5G6R5_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM, RGBA8},
     U,
     -1,
     u"描画用 16bit カラーフォーマットは %s です",
     u"使用できる 16bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {36,
     kNeedLoose,
     {DXGI_FORMAT_B8G8R8X8_UNORM, RGBA8},
     U,
     -1,
     u"描画用 32bit カラーフォーマットは %s です",
     u"使用できる 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {37,
     kNeedLoose,
     {RGBA8},
     U,
     -1,
     u"描画用アルファ付き 32bit カラーフォーマットは %s です",
     u"使用できるアルファ付き 32bit 描画可能カラーフォーマットが見つかりませんでした\n"},
    {38,
     kNeedTarget,
     {DXGI_FORMAT_R16G16B16A16_UNORM},
     U,
     -1,
     u"描画用 ABGR 整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用 ABGR 整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {39,
     kNeedTarget,
     {DXGI_FORMAT_R16G16B16A16_FLOAT},
     U,
     -1,
     u"描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用 ABGR 浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {40,
     kNeedTarget,
     {DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     U,
     -1,
     u"描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用 ABGR 浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {41,
     kNeedTarget,
     {DXGI_FORMAT_R8_UNORM, DXGI_FORMAT_R8G8_UNORM, RGBA8},
     U,
     -1,
     u"描画用１チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {42,
     kNeedTarget,
     {DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     U,
     -1,
     u"描画用１チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {43,
     kNeedTarget,
     {DXGI_FORMAT_R16_FLOAT, DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     U,
     -1,
     u"描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {44,
     kNeedTarget,
     {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     U,
     -1,
     u"描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用１チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
    {45,
     kNeedTarget,
     {DXGI_FORMAT_R8G8_UNORM, RGBA8},
     U,
     -1,
     u"描画用２チャンネル整数 8 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数 8 ビット型カラーフォーマットがありませんでした\n"},
    {46,
     kNeedTarget,
     {DXGI_FORMAT_R16G16_UNORM, DXGI_FORMAT_R16G16B16A16_UNORM},
     U,
     -1,
     u"描画用２チャンネル整数 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル整数 16 ビット型カラーフォーマットがありませんでした\n"},
    {47,
     kNeedTarget,
     {DXGI_FORMAT_R16G16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT},
     U,
     -1,
     u"描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点 16 ビット型カラーフォーマットがありませんでした\n"},
    {48,
     kNeedTarget,
     {DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32A32_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
     U,
     -1,
     u"描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットは %s です",
     u"使用できる描画用２チャンネル浮動小数点 32 ビット型カラーフォーマットがありませんでした\n"},
};

// The flags word is cleared before every check, so a failing check never passes on the bits
// an earlier one left.
bool FormatPasses(D3D11FormatCheck check, DXGI_FORMAT format, UINT need) {
    UINT support = 0;
    const HRESULT result = check(format, &support);
    // Loose rule: any successful check passes, even one that reports no bits. A failed check still
    // passes if it set the 2D texture or render-target bit.
    if (need == kNeedLoose)
        return SUCCEEDED(result) || (support & (D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_RENDER_TARGET));
    // Strict rule: success and all bits of need. For example, with kNeedTarget a result reporting
    // only TEXTURE2D fails.
    return SUCCEEDED(result) && (support & need) == need;
}

// A file-local shorthand for D3D11Gfx_FormatName, used by every log line of the build.
const char16_t* NameOf(DXGI_FORMAT format) {
    return D3D11Gfx_FormatName(format);
}

}  // namespace

// Linear search. It never returns null: an unlisted format gives the UNKNOWN name.
const char16_t* D3D11Gfx_FormatName(DXGI_FORMAT format) {
    for (const FormatName& n : kFormatNames)
        if (n.format == format) return n.name;
    return u"DXGI_FORMAT_UNKNOWN";
}

// Fills the three depth entries, then every texture slot. Slots no row names (19 to 23) keep the
// UNKNOWN that the clearing loop writes. Slots 49 and 50 are written last, from earlier results.
void D3D11Gfx_FormatTablesBuild(D3D11FormatCheck check, int screenBits, DXGI_FORMAT textureFormats[51],
                                D3D11DepthFormats depthFormats[3]) {
    // The 16-bit depth entry is stored without a check and is the end of the depth fallback chain.
    depthFormats[0] = {DXGI_FORMAT_D16_UNORM, DXGI_FORMAT_R16_UNORM, DXGI_FORMAT_D16_UNORM};
    LogPrintfUtf16(u"16bit Zバッファフォーマットは %s です", NameOf(depthFormats[0].depthStencil));
    // D24S8 is used only with depth-stencil support; otherwise the whole 16-bit entry is copied,
    // and the log line then names D16.
    depthFormats[1] = FormatPasses(check, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)
                          ? D3D11DepthFormats{DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_R24_UNORM_X8_TYPELESS,
                                              DXGI_FORMAT_D24_UNORM_S8_UINT}
                          : depthFormats[0];
    LogPrintfUtf16(u"24bit Zバッファフォーマットは %s です", NameOf(depthFormats[1].depthStencil));
    // Falls back to the 24-bit entry, which may itself be the 16-bit one: when both D32 and D24S8
    // fail, all three entries hold D16.
    depthFormats[2] = FormatPasses(check, DXGI_FORMAT_D32_FLOAT, D3D11_FORMAT_SUPPORT_DEPTH_STENCIL)
                          ? D3D11DepthFormats{DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_D32_FLOAT}
                          : depthFormats[1];
    LogPrintfUtf16(u"32bit Zバッファフォーマットは %s です", NameOf(depthFormats[2].depthStencil));

    // Cleared first, so a slot that no row writes, or a row that finds nothing and has an UNKNOWN
    // fallback, reads as UNKNOWN.
    for (int i = 0; i < kD3D11TextureFormatCount; ++i) textureFormats[i] = DXGI_FORMAT_UNKNOWN;
    // Rows run in table order, which is what lets a fallbackIndex read a slot already chosen by an
    // earlier row.
    for (const FormatRow& row : kFormatRows) {
        DXGI_FORMAT chosen = DXGI_FORMAT_UNKNOWN;
        // The first passing candidate wins. In row 27, if R8 fails and R8G8 passes, R8G8 is chosen
        // and RGBA8 is never checked.
        for (DXGI_FORMAT candidate : row.candidates) {
            if (candidate == DXGI_FORMAT_UNKNOWN) break;
            if (FormatPasses(check, candidate, row.need)) {
                chosen = candidate;
                break;
            }
        }
        const bool passed = chosen != DXGI_FORMAT_UNKNOWN;
        // A fallbackIndex copies that slot's final value, which may itself be a fallback. If row
        // 6's two candidates fail it holds RGBA8, so a failing row 7 gets RGBA8 too.
        if (!passed) chosen = row.fallbackIndex >= 0 ? textureFormats[row.fallbackIndex] : row.fallback;
        textureFormats[row.index] = chosen;
        // Rows 12 to 18 have no space before %s, so the argument carries its own leading space and
        // suffix, or a fixed replacement when nothing passed.
        if (row.index >= 12 && row.index <= 18) {
            // The compressed kinds name their own format or say that it cannot be used.
            if (!row.found) {
                // Rows 13 and 15 have no candidates and no found string. Their text goes in as the
                // %s argument, so nothing in it is read as a format directive.
                LogPrintfUtf16(u"%s", row.none);
            } else if (passed) {
                // Built because the found string has a single %s that must take the space, the
                // name and the suffix together.
                const std::u16string tail = std::u16string(u" ") + NameOf(chosen) + u" です";
                LogPrintfUtf16(row.found, tail.c_str());
            } else {
                LogPrintfUtf16(row.found, u"使えません");
            }
        } else if (row.index >= 24) {
            // Rows 24 to 48. On failure, the none text, which ends in its own newline, is put out
            // unformatted.
            if (passed)
                LogPrintfUtf16(row.found, NameOf(chosen));
            else
                LogPutUtf16(row.none);
        } else if (row.found) {
            LogPrintfUtf16(row.found, NameOf(chosen));
        }
    }
    // Slot 49 copies the drawable 32-bit choice when screenBits is 32. Any other value, 16 or not,
    // takes the 16-bit drawable row 35.
    textureFormats[49] = screenBits == 32 ? textureFormats[36] : textureFormats[35];
    textureFormats[50] = DXGI_FORMAT_R8_UNORM;  // stored without a check
}

// Rows keyed by device format. Formats with no row here, such as the block-compressed and depth
// ones, are left to what Find does with an unlisted key.
const COLOR_FORMAT* D3D11Gfx_FormatToColorData(DXGI_FORMAT format) {
    static const ColorFormatRow<DXGI_FORMAT> kEntries[] = {
        {DXGI_FORMAT_B5G6R5_UNORM, 16, 0xF800, 0x07E0, 0x001F, 0, 0, 0, 0},
        {DXGI_FORMAT_B5G5R5A1_UNORM, 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 0, 0, 0},
        {DXGI_FORMAT_B4G4R4A4_UNORM, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, 0, 0, 0},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, 0, 0, 0},
        {DXGI_FORMAT_B8G8R8X8_UNORM, 32, 0xFF0000, 0xFF00, 0xFF, 0, 0, 0, 0},
        {DXGI_FORMAT_B8G8R8A8_UNORM, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0, 0, 0},
        {DXGI_FORMAT_R16G16B16A16_UNORM, 64, 0, 0, 0, 0, 4, 16, 0},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, 64, 0, 0, 0, 0, 4, 16, 1},
        {DXGI_FORMAT_R32G32B32A32_FLOAT, 128, 0, 0, 0, 0, 4, 32, 1},
        {DXGI_FORMAT_R8_UNORM, 8, 0, 0, 0, 0, 1, 8, 0},
        {DXGI_FORMAT_R16_UNORM, 16, 0, 0, 0, 0, 1, 16, 0},
        {DXGI_FORMAT_R16_FLOAT, 16, 0, 0, 0, 0, 1, 16, 1},
        {DXGI_FORMAT_R32_FLOAT, 32, 0, 0, 0, 0, 1, 32, 1},
        {DXGI_FORMAT_R8G8_UNORM, 16, 0, 0, 0, 0, 2, 8, 0},
        {DXGI_FORMAT_R16G16_UNORM, 32, 0, 0, 0, 0, 2, 16, 0},
        {DXGI_FORMAT_R16G16_FLOAT, 32, 0, 0, 0, 0, 2, 16, 1},
        {DXGI_FORMAT_R32G32_FLOAT, 64, 0, 0, 0, 0, 2, 32, 1},
    };
    // A function-local static, so the table is built once, on the first call, and shared by every
    // later lookup.
    static const ColorFormatTable table(kEntries);
    return table.Find(format);
}

}  // namespace MxLib

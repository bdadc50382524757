// A font-data image ("FNTF") from arbitrary bytes: loaded into a font handle, every character
// it names measured and drawn into a small image, then deleted.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/font/font_data.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/graphics_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One 64 by 48 image, kept across runs, matching the screen size and the clip rectangle below.
    static MxLib::MEMIMG image{};
    // The library, graphics and font systems are set up once per process, before any font handle
    // is made.
    static const bool started = [] {
        MxLib::LibSystemStateGet().initialised = 1;
        MxLib::MainScreenSizeSet(64, 48);
        MxLib::GraphicsStateGet().colorBits = 32;
        MxLib::GraphicsInit();
        MxLib::FontSystemInit();
        MxLib::MemImgInit(&image, 64, 48, -1, 0, 1, 0, 1, 0, nullptr);
        return true;
    }();
    (void)started;
    // Some inputs become a valid header with the fuzzed rest behind it.
    std::vector<uint8_t> bytes(data, data + size);
    MxLib::FONT_CREATE_PARAMS params;
    MxLib::FontCreateParamsInit(&params);
    // The edge comes from the first byte: data[0] % 7 - 1 gives -1 to 5, so byte 9 gives 1; empty
    // input uses 0.
    const int edge = size > 0 ? int(data[0] % 7) - 1 : 0;
    const MxLib::HANDLE_ID handle =
        MxLib::FontDataLoadFromMemory(&params, bytes.data(), int(bytes.size()), edge, -1, 0);
    // A refused image yields -1, so there is no handle to delete.
    if (handle == -1) return 0;
    MxLib::FONT_HANDLE* font = MxLib::FontHandleRecordGet(handle);
    std::u16string text;
    // At most 64 glyph records are read, each kFontDataRecordSize bytes apart.
    for (uint32_t i = 0; i < font->dataGlyphCount && i < 64; ++i) {
        const uint32_t code = MxLib::FontDataGlyphRead(font->dataGlyphRecords + i * MxLib::kFontDataRecordSize).code;
        if (code == 0) continue;
        // Codes above 0xFFFF become a surrogate pair: 0x1F600 gives 0xD83D then 0xDE00; codes from
        // 0x110000 are dropped.
        if (code >= 0x10000 && code < 0x110000) {
            text += char16_t(0xD800 + ((code - 0x10000) >> 10));
            text += char16_t(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else if (code < 0x10000) {
            text += char16_t(code);
        }
    }
    // A newline is drawn even when the font names no glyphs.
    text += u"A\nB";
    MxLib::FontStringWidthW(text.c_str(), 0, -1, handle, 0);
    const MxLib::MX_RECT clip{0, 0, 64, 48};
    MxLib::FontCacheStringDraw(1, 2, 2, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text.c_str(), -1, 0xFFFFFF, 0xFF, 0, &image,
                               &clip, font, nullptr);
    MxLib::FontCacheStringDraw(1, 40, 2, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, text.c_str(), -1, 0xFFFFFF, 0xFF, 1, &image,
                               &clip, font, nullptr);
    // Deleting the handle each run keeps handles from piling up across runs.
    MxLib::DeleteFontToHandle(handle);
    return 0;
}

#include "mxlib/font/private_font.h"

#include "mxlib/core/log.h"
#include "mxlib/file/platform_file.h"
#include "platform/services.h"

namespace MxLib {

int PrivateFontAdd(const char* path) {
    Platform::GlyphService* glyphs = Platform::Glyphs();
    if (path == nullptr || glyphs == nullptr) return -1;
    if (!glyphs->AddPrivateFont(path)) {
        LogPutFormatUtf16(u"フォントファイル %s を追加できませんでした\n", Utf8PathToWide(path).c_str());
        return -1;
    }
    return 0;
}

int PrivateFontRemove(const char* path) {
    Platform::GlyphService* glyphs = Platform::Glyphs();
    if (path == nullptr || glyphs == nullptr) return -1;
    return glyphs->RemovePrivateFont(path) ? 0 : -1;
}

}  // namespace MxLib

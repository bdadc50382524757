#include "mxlib/font/private_font.h"

#include "platform/services.h"

namespace MxLib {

int PrivateFontAdd(const char* path) {
    Platform::GlyphService* glyphs = Platform::Glyphs();
    if (path == nullptr || glyphs == nullptr) return -1;
    // A font the system refuses is left out in silence; the game goes on with the fonts it has.
    return glyphs->AddPrivateFont(path) ? 0 : -1;
}

int PrivateFontRemove(const char* path) {
    Platform::GlyphService* glyphs = Platform::Glyphs();
    if (path == nullptr || glyphs == nullptr) return -1;
    return glyphs->RemovePrivateFont(path) ? 0 : -1;
}

}  // namespace MxLib

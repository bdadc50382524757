#pragma once
// A glyph source without a font engine: synthetic, deterministic glyphs and metrics that
// follow the system's contract (guard rows, raster forms, spaces without ink, kerning in
// the font's own order), so the font layer can be tested the same on every target.
//
// Faces: "Headless Gothic" and "Headless Mincho" (Japanese, outline), their vertical
// "@" forms, "Headless Sans" (Western sets only) and "Headless Bitmap" (no outlines: it
// draws onto a surface). An unknown face opens as "Headless Gothic", as systems fall back,
// and (unlike GDI, which repeats the asked name) says so in FaceName, for tests to see.
//
// Metrics for a request of height h: ascent = h - h / 8, descent = h / 8, internal leading
// = h / 8, no external leading, average width h / 2, maximum width h. A character below
// U+0080 advances h / 2, any other h. Its ink is a box from (1, 1) to (advance - 1,
// ascent) relative to the pen and the line top; the box's border is full ink, inside it
// the pixels with (x + y + code + v) % 3 == 0 are half ink, v being 1 with a variation
// selector as second code and 0 without. U+0020 and U+3000
// have no ink, the private-use area U+E000-U+F8FF has no glyphs at all (Render fails).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/glyphs.h"

namespace Platform {

class HeadlessGlyphs final : public GlyphService {
public:
    std::unique_ptr<GlyphFont> Open(const FontRequest& request) override;
    bool Enumerate(const std::u16string& face, int32_t charSet, std::vector<InstalledFont>& out) override;
    // Only recorded: the faces stay the synthetic ones.
    bool AddPrivateFont(const std::string& path) override;
    bool RemovePrivateFont(const std::string& path) override;

    // --- Set by the test.
    void RefuseOpen(bool refuse) { refuseOpen_ = refuse; }
    void RefuseEnumerate(bool refuse) { refuseEnumerate_ = refuse; }
    void RefusePrivateFonts(bool refuse) { refusePrivateFonts_ = refuse; }

    // --- Read by the test.
    int Opens() const { return opens_; }
    // Characters rasterised by every font of this source so far.
    int Renders() const { return renders_; }
    // Renders asked for outside BeginRender/EndRender (always 0 for a correct caller).
    int RendersOutsideContext() const { return rendersOutside_; }
    const FontRequest& LastRequest() const { return lastRequest_; }
    // The files added and not removed, in the order of adding.
    const std::vector<std::string>& PrivateFonts() const { return privateFonts_; }
    // Every add asked for, refused ones included.
    int PrivateFontAdds() const { return privateFontAdds_; }

    // The kerning pairs every outline font reports (amounts for a height of 16 pixels,
    // scaled to the font's height), deliberately not sorted.
    static std::vector<KerningPair> KerningFor(int32_t height);

private:
    friend class HeadlessGlyphFont;
    bool refuseOpen_ = false;
    bool refuseEnumerate_ = false;
    bool refusePrivateFonts_ = false;
    std::vector<std::string> privateFonts_;
    int privateFontAdds_ = 0;
    int opens_ = 0;
    int renders_ = 0;
    int rendersOutside_ = 0;
    FontRequest lastRequest_;
};

}  // namespace Platform

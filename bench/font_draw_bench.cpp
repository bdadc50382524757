// A 40-character Japanese line drawn from a warm glyph cache into a software image, beside
// FreeType rendering the same glyphs straight into a buffer. Both take their glyphs from the
// same face (IPAGothic at 16 pixels, grey levels).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mxlib/core/library.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg.h"
#include "platform/headless.h"
#include "platform/services.h"

namespace {

const char* const kFacePath = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char16_t kLine[] = u"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめし";
constexpr int kLength = 40;
constexpr int kPasses = 1000;

// The glyph source over FreeType that warms the cache: grey glyphs quantised to 17 levels.
class BenchFont final : public Platform::GlyphFont {
public:
    BenchFont(FT_Face face, int height) : face_(face), height_(height) {
        FT_Set_Pixel_Sizes(face_, 0, FT_UInt(height));
    }
    std::u16string FaceName() const override { return u"IPAGothic"; }
    Platform::FontMetrics Metrics() const override {
        Platform::FontMetrics m;
        m.height = height_;
        m.ascent = int(face_->size->metrics.ascender >> 6);
        m.descent = height_ - m.ascent;
        m.maxCharWidth = height_;
        return m;
    }
    bool BitmapOnly() const override { return false; }
    std::vector<Platform::KerningPair> KerningPairs() const override { return {}; }
    std::vector<Platform::UnicodeRange> UnicodeRanges() const override { return {}; }
    bool PrepareSurface(int32_t) override { return true; }
    bool BeginRender() override { return true; }
    void EndRender() override {}
    bool Render(char32_t code, char32_t, Platform::GlyphFormat, Platform::GlyphImage& out) override {
        if (FT_Load_Char(face_, code, FT_LOAD_RENDER) != 0) return false;
        const FT_Bitmap& b = face_->glyph->bitmap;
        out = Platform::GlyphImage{};
        out.advance = int(face_->glyph->advance.x >> 6);
        if (b.width == 0 || b.rows == 0) return true;
        const int pitch = (int(b.width) + 3) & ~3;
        // Guard rows above and below, as the glyph contract has them.
        buffer_.assign(size_t(pitch) * (2 * b.rows + 2), 0);
        uint8_t* image = buffer_.data() + size_t(pitch) * (b.rows + 1);
        for (unsigned y = 0; y < b.rows; ++y)
            for (unsigned x = 0; x < b.width; ++x)
                image[y * unsigned(pitch) + x] = uint8_t((b.buffer[int(y) * b.pitch + int(x)] * 16 + 127) / 255);
        out.raster = Platform::GlyphRaster::Gray17;
        out.pixels = image;
        out.width = int(b.width);
        out.height = int(b.rows);
        out.pitch = pitch;
        out.originX = face_->glyph->bitmap_left;
        out.topOffset = Metrics().ascent - face_->glyph->bitmap_top;
        return true;
    }

private:
    FT_Face face_;
    int height_;
    std::vector<uint8_t> buffer_;
};

class BenchGlyphs final : public Platform::GlyphService {
public:
    explicit BenchGlyphs(FT_Face face) : face_(face) {}
    std::unique_ptr<Platform::GlyphFont> Open(const Platform::FontRequest& request) override {
        return std::make_unique<BenchFont>(face_, request.height);
    }
    bool Enumerate(const std::u16string&, int32_t, std::vector<Platform::InstalledFont>&) override { return true; }

private:
    FT_Face face_;
};

struct BenchSetup {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::unique_ptr<BenchGlyphs> glyphs;
    MxLib::MEMIMG target{};
    MxLib::HANDLE_ID font = -1;
    bool ready = false;

    BenchSetup() {
        if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFacePath, 0, &face) != 0) return;
        glyphs = std::make_unique<BenchGlyphs>(face);
        static Platform::HeadlessPlatform platform;
        Platform::Services services = platform.Services();
        services.glyphs = glyphs.get();
        Platform::Install(services);
        MxLib::LibSystemStateGet().initialised = 1;
        MxLib::MainScreenSizeSet(640, 480);
        MxLib::GraphicsStateGet().colorBits = 32;
        if (MxLib::GraphicsInit() != 0) return;
        MxLib::FontSystemInit();
        font = MxLib::CreateFontToHandleW(u"IPAGothic", 16, 6, MxLib::MX_FONTTYPE_ANTIALIASING, 1, -1, 0, -1);
        MxLib::MemImgInit(&target, 640, 32, -1, 0, 1, 0, 1, 0, nullptr);
        ready = font != -1;
    }
};

BenchSetup& Setup() {
    static BenchSetup setup;
    return setup;
}

void BM_CachedLine(benchmark::State& state) {
    BenchSetup& s = Setup();
    if (!s.ready) {
        state.SkipWithError("IPAGothic or the font part is not available");
        return;
    }
    MxLib::FONT_HANDLE* font = MxLib::FontHandleRecordGet(s.font);
    const MxLib::MX_RECT clip{0, 0, 640, 32};
    MxLib::FontCacheStringDraw(1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, kLine, kLength, 0xFFFFFF, 0, 0, &s.target, &clip,
                               font, nullptr);
    for (auto _ : state) {
        for (int pass = 0; pass < kPasses; ++pass)
            MxLib::FontCacheStringDraw(1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, kLine, kLength, 0xFFFFFF, 0, 0, &s.target,
                                       &clip, font, nullptr);
        benchmark::DoNotOptimize(s.target.pixels[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPasses * kLength);
}
BENCHMARK(BM_CachedLine)->Unit(benchmark::kMillisecond);

void BM_FreeTypeLine(benchmark::State& state) {
    BenchSetup& s = Setup();
    if (!s.face) {
        state.SkipWithError("IPAGothic is not available");
        return;
    }
    FT_Set_Pixel_Sizes(s.face, 0, 16);
    std::vector<uint32_t> buffer(640 * 32, 0);
    const int ascent = int(s.face->size->metrics.ascender >> 6);
    for (auto _ : state) {
        for (int pass = 0; pass < kPasses; ++pass) {
            int pen = 0;
            for (int i = 0; i < kLength; ++i) {
                if (FT_Load_Char(s.face, kLine[i], FT_LOAD_RENDER) != 0) continue;
                const FT_GlyphSlot g = s.face->glyph;
                const int left = pen + g->bitmap_left, top = ascent - g->bitmap_top;
                for (unsigned y = 0; y < g->bitmap.rows; ++y) {
                    const int row = top + int(y);
                    if (row < 0 || row >= 32) continue;
                    for (unsigned x = 0; x < g->bitmap.width; ++x) {
                        const int col = left + int(x);
                        const uint8_t a = g->bitmap.buffer[int(y) * g->bitmap.pitch + int(x)];
                        if (a && col >= 0 && col < 640)
                            buffer[size_t(row) * 640 + size_t(col)] = 0xFFFFFFu | (uint32_t(a) << 24);
                    }
                }
                pen += int(g->advance.x >> 6);
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPasses * kLength);
}
BENCHMARK(BM_FreeTypeLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// A 40-character Japanese line drawn from a warm glyph cache into a software image, beside
// FreeType drawing the same glyphs into a buffer: from its glyph images rendered once and kept
// (the fair peer of a warm cache), and rendering each glyph afresh. All take their glyphs from
// the same face (IPAGothic at 16 pixels, grey levels). Before the timing, each side draws the
// line once and the pictures are compared.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench_check.h"
#include "soft_front_end.h"

#include "mxlib/core/library.h"
#include "mxlib/font/font_handle.h"
#include "mxlib/font/string_draw.h"
#include "mxlib/graphics/graphics_state.h"
#include "mxlib/graphics/soft/memimg.h"
#include "platform/headless.h"
#include "platform/services.h"

namespace {

// The face is read from this fixed path. When it cannot be opened, the setup is not ready and
// every check and benchmark here reports that and skips.
const char* const kFacePath = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const char16_t kLine[] = u"吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめし";
// Only the first kLength characters of kLine are drawn, by our side and by both FreeType peers
// alike.
constexpr int kLength = 40;
constexpr int kPasses = 1000;
// The target is one line tall and as wide as the clip. The peers' buffers share these sizes, so
// pixels can be compared index by index.
constexpr int kTargetWidth = 640, kTargetHeight = 32;

// The glyph source over FreeType that warms the cache: grey glyphs quantised to 17 levels.
class BenchFont final : public Platform::GlyphFont {
public:
    BenchFont(FT_Face face, int height) : face_(face), height_(height) {
        // The face is shared with the peers and the other fonts, so its pixel size is whatever the
        // last caller set. PeerAscent and FreeTypeGlyphs set 16 again before they use it.
        FT_Set_Pixel_Sizes(face_, 0, FT_UInt(height));
    }
    std::u16string FaceName() const override { return u"IPAGothic"; }
    Platform::FontMetrics Metrics() const override {
        Platform::FontMetrics m;
        m.height = height_;
        // The ascender is in 26.6 fixed point, so shifting by 6 gives whole pixels. Descent is the
        // rest of the height.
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
        // Rows are padded to a multiple of four bytes: a width of 13 gives a pitch of 16, and a
        // width of 16 stays 16.
        const int pitch = (int(b.width) + 3) & ~3;
        // Guard rows above and below, as the glyph contract has them.
        buffer_.assign(size_t(pitch) * (2 * b.rows + 2), 0);
        // The image starts after rows + 1 guard rows, leaving one zero row below it. A 16-row
        // glyph uses 34 rows and starts at row 17.
        uint8_t* image = buffer_.data() + size_t(pitch) * (b.rows + 1);
        for (unsigned y = 0; y < b.rows; ++y)
            for (unsigned x = 0; x < b.width; ++x)
                image[y * unsigned(pitch) + x] = uint8_t((b.buffer[int(y) * b.pitch + int(x)] * 16 + 127) / 255);
        out.raster = Platform::GlyphRaster::Gray17;
        // The pixels point into buffer_, which the next Render on this font reassigns, so they
        // hold only until then.
        out.pixels = image;
        out.width = int(b.width);
        out.height = int(b.rows);
        out.pitch = pitch;
        out.originX = face_->glyph->bitmap_left;
        // This is the distance from the line's top to the glyph's top: with an ascent of 14 and a
        // bitmap_top of 12 the glyph starts 2 rows down.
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
        // Each request gets its own BenchFont over the one shared face, sized to the requested
        // height.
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

    // ready stays false if FreeType, the face, the software front end or the font handle fails.
    // The FreeType-only benchmarks check face alone, since they need none of the rest.
    BenchSetup() {
        if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFacePath, 0, &face) != 0) return;
        glyphs = std::make_unique<BenchGlyphs>(face);
        static Platform::HeadlessPlatform platform;
        Platform::Services services = platform.Services();
        services.glyphs = glyphs.get();
        // The services installed are the headless ones with glyphs swapped in, so the font system
        // renders through BenchFont.
        Platform::Install(services);
        if (SoftFrontEndStart(640, 480) != 0) return;
        MxLib::FontSystemInit();
        font = MxLib::CreateFontToHandleW(u"IPAGothic", 16, 6, MxLib::MX_FONTTYPE_ANTIALIASING, 1, -1, 0, -1);
        MxLib::MemImgInit(&target, kTargetWidth, kTargetHeight, -1, 0, 1, 0, 1, 0, nullptr);
        ready = font != -1;
    }
};

// A single setup per process serves both checks and all the benchmarks, so the glyph cache warmed
// by one is still warm for the next.
BenchSetup& Setup() {
    static BenchSetup setup;
    return setup;
}

// Ours: the line drawn once into the target.
void OursLine(BenchSetup& s) {
    const MxLib::MX_RECT clip{0, 0, kTargetWidth, kTargetHeight};
    // The colour passed is 0xFFFFFF, white, clipped to the whole target, which is what the peers
    // write and what CompareLine expects.
    MxLib::FontCacheStringDraw(1, 0, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0, kLine, kLength, 0xFFFFFF, 0, 0, &s.target, &clip,
                               MxLib::FontHandleRecordGet(s.font), nullptr);
}

void BM_CachedLine(benchmark::State& state) {
    BenchSetup& s = Setup();
    if (!s.ready) {
        state.SkipWithError("IPAGothic or the font part is not available");
        return;
    }
    // One untimed draw fills the glyph cache, so the timed passes measure only warm look-ups and
    // drawing.
    OursLine(s);
    for (auto _ : state) {
        for (int pass = 0; pass < kPasses; ++pass) OursLine(s);
        benchmark::DoNotOptimize(s.target.pixels[0]);
    }
    // Items are glyphs: each iteration draws kPasses lines of kLength characters, or 40,000
    // glyphs.
    state.SetItemsProcessed(int64_t(state.iterations()) * kPasses * kLength);
}
BENCHMARK(BM_CachedLine)->Unit(benchmark::kMillisecond);

// The peers write white with FreeType's coverage as the alpha wherever a glyph has ink.
void PeerGlyph(std::vector<uint32_t>& buffer, int left, int top, const uint8_t* bits, int width, int rows, int pitch) {
    for (int y = 0; y < rows; ++y) {
        const int row = top + y;
        if (row < 0 || row >= kTargetHeight) continue;
        for (int x = 0; x < width; ++x) {
            const int col = left + x;
            // Zero coverage writes nothing, so a pixel keeps what an earlier glyph put there.
            // Coverage 128 is written as 0x80FFFFFF.
            const uint8_t a = bits[y * pitch + x];
            if (a && col >= 0 && col < kTargetWidth)
                buffer[size_t(row) * kTargetWidth + size_t(col)] = 0xFFFFFFu | (uint32_t(a) << 24);
        }
    }
}

int PeerAscent(BenchSetup& s) {
    // The size is set again because the shared face may have been left at another height.
    FT_Set_Pixel_Sizes(s.face, 0, 16);
    return int(s.face->size->metrics.ascender >> 6);
}

// FreeType rendering every glyph afresh.
void FreeTypeLine(BenchSetup& s, int ascent, std::vector<uint32_t>& buffer) {
    int pen = 0;
    for (int i = 0; i < kLength; ++i) {
        // A glyph that fails to load is skipped without moving the pen, so the glyphs after it
        // shift left.
        if (FT_Load_Char(s.face, kLine[i], FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot g = s.face->glyph;
        PeerGlyph(buffer, pen + g->bitmap_left, ascent - g->bitmap_top, g->bitmap.buffer, int(g->bitmap.width),
                  int(g->bitmap.rows), g->bitmap.pitch);
        // The advance is in 26.6 fixed point, and the shift keeps whole pixels only.
        pen += int(g->advance.x >> 6);
    }
}

// FreeType's glyph images of the line, each rendered once and kept by character: the peer of a
// warm glyph cache, paying only the look-up and the drawing. (FreeType's own cache subsystem
// was not used: in this program its small-bitmap look-ups kept reloading the glyphs.)
class FreeTypeGlyphs {
public:
    explicit FreeTypeGlyphs(FT_Face face) {
        FT_Set_Pixel_Sizes(face, 0, 16);
        for (int i = 0; i < kLength; ++i) {
            // A repeated character is loaded only once, and a failed load leaves it out, so Line
            // skips it.
            if (glyphs_.count(kLine[i]) != 0 || FT_Load_Char(face, kLine[i], FT_LOAD_RENDER) != 0) continue;
            FT_Glyph glyph = nullptr;
            if (FT_Get_Glyph(face->glyph, &glyph) != 0) continue;
            if (glyph->format != FT_GLYPH_FORMAT_BITMAP) {
                FT_Done_Glyph(glyph);
                continue;
            }
            // The map owns each glyph from here on, and the destructor frees it.
            glyphs_[kLine[i]] = {reinterpret_cast<FT_BitmapGlyph>(glyph), int(face->glyph->advance.x >> 6)};
        }
    }
    ~FreeTypeGlyphs() {
        for (auto& [code, entry] : glyphs_) FT_Done_Glyph(reinterpret_cast<FT_Glyph>(entry.glyph));
    }
    // Copying is deleted because two copies would each free the same glyphs.
    FreeTypeGlyphs(const FreeTypeGlyphs&) = delete;
    FreeTypeGlyphs& operator=(const FreeTypeGlyphs&) = delete;
    void Line(int ascent, std::vector<uint32_t>& buffer) const {
        int pen = 0;
        for (int i = 0; i < kLength; ++i) {
            const auto found = glyphs_.find(kLine[i]);
            if (found == glyphs_.end()) continue;
            const FT_BitmapGlyph g = found->second.glyph;
            // A bitmap glyph's left and top hold the same offsets as the slot's bitmap_left and
            // bitmap_top, so this draws the same picture as FreeTypeLine.
            PeerGlyph(buffer, pen + g->left, ascent - g->top, g->bitmap.buffer, int(g->bitmap.width),
                      int(g->bitmap.rows), g->bitmap.pitch);
            pen += found->second.advance;
        }
    }

private:
    struct Entry {
        FT_BitmapGlyph glyph;
        int advance;
    };
    std::unordered_map<char16_t, Entry> glyphs_;
};

// Ours keeps 16 grey levels: FreeType's coverage a becomes level L = round(16a / 255), kept as
// L - 1 and drawn as alpha 16(L - 1), 255 at L = 16 (a lone level 1 is not drawn). The colour
// bytes are white on both sides wherever a pixel is drawn.
uint32_t OurAlphaOf(uint32_t coverage) {
    const uint32_t level = (coverage * 16 + 127) / 255;
    // For example, coverage 200 gives level (3200 + 127) / 255 = 13 and alpha 192. Coverage 255
    // gives level 16 and alpha 255. Coverage 8 gives level 1 and alpha 0.
    return level >= 16 ? 255u : level >= 2 ? 16 * (level - 1) : 0u;
}

BenchCheck::Outcome CompareLine(const char* peerName, const std::vector<uint32_t>& peer) {
    BenchSetup& s = Setup();
    // Clearing first leaves only this draw in the target, so earlier draws cannot mask a
    // difference.
    MxLib::MemImgClear(&s.target, nullptr, 0);
    OursLine(s);
    std::vector<uint32_t> ours(peer.size()), expected(peer.size());
    const MxLib::MEMIMG_PIXELS& store = *s.target.store;
    for (int y = 0; y < kTargetHeight; ++y)
        std::memcpy(&ours[size_t(y) * kTargetWidth], store.pixels + size_t(y) * size_t(store.pitch), kTargetWidth * 4);
    size_t drawn = 0;
    int rawWorst = 0;
    for (size_t i = 0; i < peer.size(); ++i) {
        // The expected picture is the peer's coverage mapped into our levels, and the comparison
        // with it is exact. rawWorst is only reported.
        const uint32_t alpha = OurAlphaOf(peer[i] >> 24);
        expected[i] = alpha ? (alpha << 24 | 0xFFFFFFu) : 0u;
        drawn += alpha != 0;
        rawWorst = std::max(rawWorst, std::abs(int(ours[i] >> 24) - int(peer[i] >> 24)));
    }
    const BenchCheck::Outcome same = BenchCheck::Bytes(ours.data(), expected.data(), ours.size() * 4, "the line");
    return {same.same, same.how + " against the coverage of " + peerName + " in our 16 levels (" +
                           std::to_string(drawn) +
                           " pixels drawn; alpha a as 16(round(16a/255) - 1), 255 at full: the raw alphas differ by "
                           "at most " +
                           std::to_string(rawWorst) + ")"};
}

TARQ_BENCH_CHECK(LineAgainstFreeType) {
    BenchSetup& s = Setup();
    if (!s.ready) return {false, "IPAGothic or the font part is not available"};
    std::vector<uint32_t> peer(size_t(kTargetWidth) * kTargetHeight, 0);
    // PeerAscent resets the face to 16 pixels before the peer draws, since the shared face may
    // have been left at another size.
    FreeTypeLine(s, PeerAscent(s), peer);
    return CompareLine("FreeType rendering each glyph", peer);
}

TARQ_BENCH_CHECK(LineAgainstFreeTypeKeptGlyphs) {
    BenchSetup& s = Setup();
    if (!s.ready) return {false, "IPAGothic or the font part is not available"};
    const FreeTypeGlyphs glyphs(s.face);
    std::vector<uint32_t> peer(size_t(kTargetWidth) * kTargetHeight, 0);
    glyphs.Line(PeerAscent(s), peer);
    return CompareLine("FreeType's kept glyphs", peer);
}

void BM_FreeTypeKeptGlyphsLine(benchmark::State& state) {
    BenchSetup& s = Setup();
    if (!s.face) {
        state.SkipWithError("IPAGothic is not available");
        return;
    }
    const FreeTypeGlyphs glyphs(s.face);
    std::vector<uint32_t> buffer(size_t(kTargetWidth) * kTargetHeight, 0);
    const int ascent = PeerAscent(s);
    for (auto _ : state) {
        // The buffer is not cleared between passes, so each pass redraws the same pixels and the
        // cost stays per glyph.
        for (int pass = 0; pass < kPasses; ++pass) glyphs.Line(ascent, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPasses * kLength);
}
BENCHMARK(BM_FreeTypeKeptGlyphsLine)->Unit(benchmark::kMillisecond);

void BM_FreeTypeLine(benchmark::State& state) {
    BenchSetup& s = Setup();
    if (!s.face) {
        state.SkipWithError("IPAGothic is not available");
        return;
    }
    std::vector<uint32_t> buffer(size_t(kTargetWidth) * kTargetHeight, 0);
    const int ascent = PeerAscent(s);
    for (auto _ : state) {
        // Each pass calls FT_Load_Char with rendering for every character, so this measures
        // FreeType with no glyph kept between passes.
        for (int pass = 0; pass < kPasses; ++pass) FreeTypeLine(s, ascent, buffer);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPasses * kLength);
}
BENCHMARK(BM_FreeTypeLine)->Unit(benchmark::kMillisecond);

}  // namespace

TARQ_BENCH_MAIN();

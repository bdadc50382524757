/*
 * Generates the demo's images and sounds from short argument lists whose first word names a
 * generator. MakeImage checks that generator's arguments and sizes, then draws into an RgbaImage
 * with the local helpers: tile chips, a water autotile, walking figures, doors, panels, window
 * backgrounds or a plain fill. It then encodes the image for the file named by the path. MakeSound
 * likewise synthesises 16-bit mono samples at 22050 Hz for a tune, chime or noise and encodes them
 * as wave data. Both return false with `error` naming the generator when it is unknown or
 * malformed. Textures come from a fixed hash and noise from a fixed seed, so the output repeats
 * exactly.
 */
#include "demo_builder/demo_media.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "demo_builder/demo_source.h"
#include "support/image_writer.h"
#include "support/sound_writer.h"

namespace DemoGame {

namespace {

using TestSupport::RgbaImage;

// Side of one grid cell in pixels; chips, autotile frames, figure and door cells all use it.
constexpr int kTile = 32;
constexpr uint32_t kClear = 0x00000000u;
constexpr uint32_t kOutline = 0xFF202028u;

// A fixed hash, so textures are the same on every build.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t salt) {
    // Unsigned arithmetic wraps modulo 2^32, so the result depends only on x, y and salt.
    uint32_t h = x * 374761393u + y * 668265263u + salt * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Adds `delta` to each colour channel, clamped to 0..255, and keeps alpha; for example 0xFF4C9A3C
// with -10 gives 0xFF429032.
uint32_t Shade(uint32_t argb, int delta) {
    auto channel = [&](int shift) {
        const int v = int((argb >> shift) & 0xFF) + delta;
        return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v) << shift;
    };
    return (argb & 0xFF000000u) | channel(16) | channel(8) | channel(0);
}

// Sets every pixel whose distance from the centre is at most r, scanning the (2r+1)-square around
// it.
void Disc(RgbaImage& img, int cx, int cy, int r, uint32_t argb) {
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) img.Set(x, y, argb);
}

// Fills one 32-pixel cell with `base` shifted per pixel by h % (2*spread+1) - spread; spread 10
// gives shifts -10..10. The hash uses cell-local coordinates, so the same salt yields the same
// pattern wherever the chip sits.
void Speckle(RgbaImage& img, int ox, int oy, uint32_t base, uint32_t salt, int spread) {
    for (int y = 0; y < kTile; ++y)
        for (int x = 0; x < kTile; ++x) {
            const uint32_t h = Hash(uint32_t(x), uint32_t(y), salt);
            img.Set(ox + x, oy + y, Shade(base, int(h % uint32_t(2 * spread + 1)) - spread));
        }
}

// Draws one chip at (ox, oy) by style name; false on an unknown style so the caller can report it.
bool DrawChip(RgbaImage& img, int ox, int oy, const std::string& style) {
    if (style == "grass" || style == "flowers") {
        Speckle(img, ox, oy, 0xFF4C9A3Cu, 1, 10);
        if (style == "flowers")
            for (int k = 0; k < 5; ++k) {
                const uint32_t h = Hash(uint32_t(k), 7, 2);
                const uint32_t petal = k % 2 ? 0xFFF4E04Au : 0xFFE86A9Au;
                // Offsets 4..27 with radius 2 keep each petal between pixels 2 and 29, inside the
                // tile.
                Disc(img, ox + 4 + int(h % 24), oy + 4 + int((h >> 8) % 24), 2, petal);
            }
    } else if (style == "wall") {
        img.FillRect(ox, oy, kTile, kTile, 0xFF7A7068u);
        // Four brick courses 8 pixels high, each topped by a mortar line, with joints every 16
        // pixels; odd rows start at 8, so the bricks are staggered.
        for (int row = 0; row < 4; ++row) {
            img.FillRect(ox, oy + row * 8, kTile, 1, 0xFF4A423Cu);
            const int shift = row % 2 ? 8 : 0;
            for (int x = shift; x < kTile; x += 16) img.FillRect(ox + x, oy + row * 8, 1, 8, 0xFF4A423Cu);
        }
    } else if (style == "tree") {
        Speckle(img, ox, oy, 0xFF4C9A3Cu, 1, 10);
        img.FillRect(ox + 13, oy + 20, 6, 12, 0xFF6A4424u);
        Disc(img, ox + 16, oy + 13, 12, 0xFF2E6E2Au);
        Disc(img, ox + 12, oy + 10, 4, 0xFF3E8A36u);
    } else if (style == "path") {
        Speckle(img, ox, oy, 0xFFC8A870u, 3, 12);
    } else if (style == "floor") {
        img.FillRect(ox, oy, kTile, kTile, 0xFF5A5060u);
        img.FillRect(ox, oy, kTile, 1, 0xFF403848u);
        img.FillRect(ox, oy, 1, kTile, 0xFF403848u);
    } else if (style == "rock") {
        Speckle(img, ox, oy, 0xFF5A5060u, 4, 6);
        Disc(img, ox + 16, oy + 18, 11, 0xFF8C8A90u);
        Disc(img, ox + 13, oy + 14, 4, 0xFFB0AEB4u);
    } else if (style == "water") {
        Speckle(img, ox, oy, 0xFF2A5CB0u, 5, 8);
    } else if (style == "blank") {
        img.FillRect(ox, oy, kTile, kTile, kClear);
    } else {
        return false;
    }
    return true;
}

// A water autotile: one 32-pixel column per frame, five 32-pixel rows by the shape digit a
// quarter takes from (0 an outer corner, 1 a left or right shore, 2 a top or bottom shore,
// 3 an inner corner, 4 open water); each quarter reads the matching quarter of its row.
// The waves move a quarter of their period a frame, so the four frames all differ.
RgbaImage WaterAutotile(int frames) {
    // Width in pixels of the sand band drawn on shore edges.
    constexpr int kShore = 3;
    constexpr uint32_t kSand = 0xFFC8A870u;
    RgbaImage img(kTile * frames, kTile * 5);
    for (int f = 0; f < frames; ++f)
        for (int row = 0; row < 5; ++row)
            for (int y = 0; y < kTile; ++y)
                for (int x = 0; x < kTile; ++x) {
                    // Diagonal stripes with a period of 16 and a 2-pixel crest; 4*f moves them a
                    // quarter period per frame. Pixel (0,0) is a crest in frame 0 (wave 0) but not
                    // in frame 1 (wave 4).
                    const int wave = (x + 2 * y + 4 * f) % 16;
                    uint32_t c = wave < 2 ? 0xFF7AB4F0u : 0xFF2A5CB0u;
                    const bool sideX = x < kShore || x >= kTile - kShore;
                    const bool sideY = y < kShore || y >= kTile - kShore;
                    // Row 4 falls through to false, which leaves open water with no sand.
                    const bool shore = row == 0   ? sideX || sideY
                                       : row == 1 ? sideX
                                       : row == 2 ? sideY
                                       : row == 3 ? sideX && sideY
                                                  : false;
                    if (shore) c = kSand;
                    img.Set(f * kTile + x, row * kTile + y, c);
                }
    return img;
}

// Three walking patterns by four directions (down, left, right, up) of 32 x 32 cells.
RgbaImage Figure(uint32_t body) {
    // Each cell is drawn on a clear background, so only the legs, body and head are opaque.
    RgbaImage img(kTile * 3, kTile * 4, kClear);
    for (int row = 0; row < 4; ++row)
        for (int p = 0; p < 3; ++p) {
            const int ox = p * kTile, oy = row * kTile;
            // Patterns 0 and 2 move the legs 2 pixels apart in opposite directions; pattern 1 is
            // the standing pose.
            const int step = p == 0 ? -2 : p == 2 ? 2 : 0;
            img.FillRect(ox + 11 + step, oy + 25, 4, 6, kOutline);  // legs
            img.FillRect(ox + 17 - step, oy + 25, 4, 6, kOutline);
            img.FillRect(ox + 9, oy + 13, 14, 13, body);  // body
            Disc(img, ox + 16, oy + 9, 7, 0xFFF0C8A0u);   // head
            const int eyeY = oy + 9;
            if (row == 0) {
                // Facing down shows both eyes, left shows one at the left, right one at the right;
                // facing up shows darker hair over the head instead.
                img.Set(ox + 13, eyeY, kOutline), img.Set(ox + 19, eyeY, kOutline);
            } else if (row == 1) {
                img.Set(ox + 11, eyeY, kOutline);
            } else if (row == 2) {
                img.Set(ox + 21, eyeY, kOutline);
            } else {
                img.FillRect(ox + 10, oy + 3, 13, 6, Shade(body, -60));  // hair from behind
            }
        }
    return img;
}

RgbaImage Door(uint32_t wood) {
    RgbaImage img(kTile * 3, kTile * 4, kClear);
    // All twelve cells get the same drawing: outline, wood, a darker centre seam and a knob.
    for (int cell = 0; cell < 12; ++cell) {
        const int ox = (cell % 3) * kTile, oy = (cell / 3) * kTile;
        img.FillRect(ox + 4, oy + 2, 24, 30, kOutline);
        img.FillRect(ox + 6, oy + 4, 20, 28, wood);
        img.FillRect(ox + 15, oy + 4, 2, 28, Shade(wood, -40));
        Disc(img, ox + 22, oy + 18, 1, 0xFFF4E04Au);
    }
    return img;
}

// A striped panel in a rim of `rim` pixels: a dark outline and a light line inside it, half
// each (a rim of 1 is the light line alone). A choice cursor's rim must stay within the 3
// pixels its box reaches past the text row, clear of descenders that hang below the row.
RgbaImage Panel(int w, int h, uint32_t colour, int rim) {
    const int outline = rim / 2;
    RgbaImage img(w, h, kOutline);
    img.FillRect(outline, outline, w - 2 * outline, h - 2 * outline, 0xFFF8F0E0u);
    img.FillRect(rim, rim, w - 2 * rim, h - 2 * rim, colour);
    // Lighter stripes 4 pixels wide every 12 pixels; min clips the last one at the rim, e.g. w 46,
    // rim 4 gives x 40 a width of 2.
    for (int x = rim; x < w - rim; x += 12)
        img.FillRect(x, rim, std::min(4, w - rim - x), h - 2 * rim, Shade(colour, 24));
    return img;
}

// A message window's background: a light rim round a colour that darkens towards the
// bottom, without the panel's stripes so text stays readable on it.
RgbaImage WindowBackground(int w, int h, uint32_t colour) {
    RgbaImage img(w, h, kOutline);
    img.FillRect(2, 2, w - 4, h - 4, 0xFFF8F0E0u);
    // Rows 4..h-5 darken by (y*40)/h with integer division; with h 100, row 50 is 20 darker.
    for (int y = 4; y < h - 4; ++y) img.FillRect(4, y, w - 8, 1, Shade(colour, -(y * 40) / h));
    return img;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The path only chooses the encoding; every shape comes from `args`.
bool MakeImage(const std::string& path, const std::vector<std::string>& args, TestSupport::DataBytes& out,
               std::string& error) {
    if (args.empty()) {
        error = "an image needs a generator";
        return false;
    }
    const std::string& kind = args[0];
    RgbaImage img;
    int a = 0, b = 0, rim = 4;
    uint32_t colour = 0;
    if (kind == "chips") {
        const int count = int(args.size()) - 1;
        // Eight chips per row, rounded up, with at least one row: 9 chips give 2 rows, and no
        // chips still give a blank 256 x 32 image.
        const int rows = std::max(1, (count + 7) / 8);
        img = RgbaImage(kTile * 8, kTile * rows, kClear);
        for (int i = 0; i < count; ++i)
            if (!DrawChip(img, (i % 8) * kTile, (i / 8) * kTile, args[size_t(i) + 1])) {
                error = "unknown chip style \"" + args[size_t(i) + 1] + "\"";
                return false;
            }
    } else if (kind == "water" && args.size() == 2 && ParseInt(args[1], a) && a >= 1 && a <= 16) {
        img = WaterAutotile(a);
    } else if (kind == "figure" && args.size() == 2 && ParseColour(args[1], colour)) {
        img = Figure(colour);
    } else if (kind == "door" && args.size() == 2 && ParseColour(args[1], colour)) {
        img = Door(colour);
    } else if (kind == "panel" && (args.size() == 4 || args.size() == 5) && ParseInt(args[1], a) &&
               ParseInt(args[2], b) && ParseColour(args[3], colour) && a >= 12 && b >= 12 && a <= 2048 && b <= 2048 &&
               (args.size() == 4 || (ParseInt(args[4], rim) && rim >= 1 && rim * 3 <= std::min(a, b)))) {
        img = Panel(a, b, colour, rim);
    } else if (kind == "window" && args.size() == 4 && ParseInt(args[1], a) && ParseInt(args[2], b) &&
               ParseColour(args[3], colour) && a >= 12 && b >= 12 && a <= 2048 && b <= 2048) {
        img = WindowBackground(a, b, colour);
    } else if (kind == "plain" && args.size() == 4 && ParseInt(args[1], a) && ParseInt(args[2], b) &&
               ParseColour(args[3], colour) && a >= 1 && b >= 1 && a <= 2048 && b <= 2048) {
        img = RgbaImage(a, b, colour);
    } else {
        error = "unknown or malformed image generator \"" + kind + "\"";
        return false;
    }
    // The suffix test is case-sensitive, so a path ending ".BMP" is written as PNG.
    out = EndsWith(path, ".bmp") ? TestSupport::EncodeBmp24(img) : TestSupport::EncodePng(img);
    return true;
}

bool MakeSound(const std::vector<std::string>& args, TestSupport::DataBytes& out, std::string& error) {
    constexpr uint32_t kRate = 22050;
    constexpr double kPi = 3.14159265358979323846;
    double freq = 0, seconds = 0;
    std::vector<int16_t> samples;
    const std::string kind = args.empty() ? std::string() : args[0];
    // Truncates toward zero: 0.5 seconds gives 11025 samples.
    auto samplesFor = [&](double s) { return size_t(s * kRate); };
    if (kind == "tune" && args.size() == 3 && ParseReal(args[1], freq) && ParseReal(args[2], seconds) && freq > 0 &&
        seconds > 0 && seconds <= 30) {
        // Root, third, fifth, octave, an eighth of a second each, soft square waves.
        const double steps[4] = {1.0, 1.25, 1.5, 2.0};
        // kRate / 8 is 2756 samples, about an eighth of a second; the four steps repeat every four
        // notes.
        const size_t n = samplesFor(seconds), note = kRate / 8;
        samples.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const double f = freq * steps[(i / note) % 4];
            // The fraction of the current cycle; the square wave is high in its first half.
            const double phase = std::fmod(double(i) * f / kRate, 1.0);
            // Each note fades linearly from full to 0.4 before the next starts, so amplitude runs
            // 3000 down to about 1200.
            const double envelope = 1.0 - double(i % note) / double(note) * 0.6;
            samples[i] = int16_t((phase < 0.5 ? 1 : -1) * 3000 * envelope);
        }
    } else if (kind == "chime" && args.size() == 3 && ParseReal(args[1], freq) && ParseReal(args[2], seconds) &&
               freq > 0 && seconds > 0 && seconds <= 10) {
        const size_t n = samplesFor(seconds);
        samples.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            // A fundamental plus a half-strength, slightly sharp octave peaks at 1.5, i.e. 12000,
            // which fits in int16. The decay ends at e^-6 of the start, whatever the length.
            const double v = std::sin(2 * kPi * freq * t) + 0.5 * std::sin(2 * kPi * freq * 2.01 * t);
            samples[i] = int16_t(v * 8000 * std::exp(-t * 6 / seconds));
        }
    } else if (kind == "noise" && args.size() == 2 && ParseReal(args[1], seconds) && seconds > 0 && seconds <= 10) {
        const size_t n = samplesFor(seconds);
        samples.resize(n);
        // A fixed seed, so the noise is the same on every build; the update wraps modulo 2^32.
        uint32_t x = 12345;
        for (size_t i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            // Bits 16..30 give 0..32767, centred and scaled to roughly -1..1; the amplitude then
            // fades linearly to zero at the end.
            const double v = double(int((x >> 16) & 0x7FFF) - 0x4000) / 0x4000;
            samples[i] = int16_t(v * 6000 * (1.0 - double(i) / double(n)));
        }
    } else {
        error = "unknown or malformed sound generator \"" + kind + "\"";
        return false;
    }
    // One channel at 22050 Hz, matching how the samples were made.
    out = TestSupport::EncodeWave16(1, kRate, samples);
    return true;
}

}  // namespace DemoGame

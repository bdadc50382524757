// What the software blits write into one destination pixel, under every blend mode, parameter
// case, blend-image weight, tint, source kind and transparency setting, held to the pixel
// formulas written out here on their own terms: the tinted source, the weighted step, the
// per-channel results of the packed saturating add and subtract, and the tests that leave a
// pixel as it was. Both depths, both blits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_blit.h"
#include "mxlib/graphics/soft/memimg_state.h"
#include "mxlib/graphics/soft/memimg_test_image.h"

namespace MxLib {
namespace {

enum Kind { kDirect, kAlpha, kPalette };

struct Setting {
    int mode = 0, p = 255;
    uint32_t bright = 0xFFFFFFFFu;
    bool blend = false;
    int64_t t = 0;  // the blend image's weight
    Kind kind = kDirect;
    bool trans = false;
    bool stretch = false;
};

// One source pixel: the raw value of a direct source, or an index and its palette entry.
struct Source {
    uint32_t raw = 0;
    uint8_t index = 0;
    uint32_t entry = 0;
    uint32_t transparent = 0;
};

bool ModeDraws(int mode) {
    return mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 10 || mode == 11;
}

// The weights of one pixel: W the product of all, n eight per weight; G and gn the same for the
// blend-image and alpha weights only (the multiply and the add/subtract values).
struct Weights {
    int64_t W = 1, G = 1;
    int n = 0, gn = 0;
    bool alpha = false;
};

// Shared by both depths: the per-call cases that draw nothing, then the per-pixel tests. False
// leaves the destination as it was. `clearSkips10`: a clear pixel under the transparency flag
// leaves the destination in mode 10 as well (16-bit destinations).
bool Drawn(const Setting& s, int* mode, const Source& src, uint32_t word, int a, Weights* w, bool clearSkips10) {
    *mode = s.mode;
    if (!ModeDraws(*mode)) return false;
    if (*mode == 1 && s.p == 255) *mode = 0;
    if (*mode == 1 && s.p == 0) return false;
    if (*mode == 2 && s.p == 0) return false;
    if (*mode == 3 && s.p == 0 && s.kind != kPalette) return false;
    if (s.trans) {
        if (s.kind == kDirect && word == src.transparent) return false;
        if (s.kind == kPalette && uint32_t(src.index) == src.transparent) return false;
        if (s.kind == kAlpha) {
            if (a == 0 && (s.stretch || *mode <= 3 || (clearSkips10 && *mode == 10))) return false;
            w->alpha = a != 255;
        }
    } else if (s.kind == kAlpha) {
        w->alpha = true;
    }
    return true;
}

void WeightsFill(const Setting& s, int mode, int a, Weights* w) {
    if (mode == 1 || mode == 10 || mode == 11) w->W *= s.p, w->n += 8;
    if (s.blend) w->W *= s.t, w->n += 8, w->G *= s.t, w->gn += 8;
    if (w->alpha) w->W *= a, w->n += 8, w->G *= a, w->gn += 8;
}

int64_t Step(const Weights& w, int64_t d, int64_t x) {
    const int64_t numerator = (d << w.n) + (x - d) * w.W;
    EXPECT_GE(numerator, 0);
    return numerator >> w.n;
}

uint32_t Tint(uint32_t bright, int channel, int64_t value) {
    if ((bright & 0xFFFFFFu) == 0xFFFFFFu) return uint32_t(value);
    const int64_t k = (bright >> (8 * channel)) & 0xFF;
    return uint32_t(k * value / 255);
}

// A 32-bit destination (channels blue, green, red in bytes 0-2).
uint32_t Expect32(const Setting& s, const Source& src, uint32_t d) {
    const uint32_t value = s.kind == kPalette ? src.entry : src.raw;
    const int a = int(value >> 24);
    int mode = 0;
    Weights w;
    if (!Drawn(s, &mode, src, src.raw, a, &w, false)) return d;
    WeightsFill(s, mode, a, &w);
    const bool white = (s.bright & 0xFFFFFFu) == 0xFFFFFFu;
    if (mode == 0 && w.n == 0 && white) return value;
    int64_t out[3], v[3], dc[3];
    for (int c = 0; c < 3; ++c) {
        const int64_t sc = (value >> (8 * c)) & 0xFF;
        dc[c] = (d >> (8 * c)) & 0xFF;
        const int64_t st = Tint(s.bright, c, mode == 10 ? 255 - sc : sc);
        switch (mode) {
            case 0:
            case 1:
            case 10: out[c] = Step(w, dc[c], st); break;
            case 11: out[c] = Step(w, dc[c], st * dc[c] / 256); break;
            case 4: out[c] = (st * dc[c] * w.G) >> (8 + w.gn); break;
            default: v[c] = w.gn == 0 ? s.p * st / 255 : (st * s.p * w.G) >> (8 + w.gn); break;
        }
    }
    if (mode == 2) {
        out[0] = std::min<int64_t>(255, v[0] + dc[0]);
        const int64_t hG = (v[1] & 0xFE) + (dc[1] & 0xFE), hR = (v[2] & 0xFE) + (dc[2] & 0xFE);
        out[1] = hG > 255 ? 255 : hG | ((v[1] | dc[1]) & 1) | (v[0] + dc[0] > 255 ? 1 : 0);
        out[2] = hR > 255 ? 255 : hR | ((v[2] | dc[2]) & 1) | (hG > 255 ? 1 : 0);
        return uint32_t(out[0] | out[1] << 8 | out[2] << 16 | int64_t(hR > 255 ? 1 : 0) << 24);
    }
    if (mode == 3) {
        out[0] = std::max<int64_t>(0, dc[0] - v[0]);
        out[1] = dc[1] / 2 < v[1] / 2 ? 0 : 2 * (dc[1] / 2 - v[1] / 2) + (dc[0] >= v[0] ? 1 : 0);
        out[2] = dc[2] / 2 < v[2] / 2 ? 0 : 2 * (dc[2] / 2 - v[2] / 2) + (dc[1] / 2 >= v[1] / 2 ? 1 : 0);
        return uint32_t(out[0] | out[1] << 8 | out[2] << 16);
    }
    return (d & 0xFF000000u) | uint32_t(out[0] | out[1] << 8 | out[2] << 16);
}

// A 16-bit RGB565 destination; channel 0 blue (5 bits), 1 green (6), 2 red (5).
constexpr int kShift[3] = {0, 5, 11}, kWidth[3] = {5, 6, 5};

int64_t Chan(uint32_t word, int c) {
    return (word >> kShift[c]) & ((1 << kWidth[c]) - 1);
}

uint32_t Expect16(const Setting& s, const Source& src, uint32_t d) {
    const uint32_t word = s.kind == kPalette ? src.entry & 0xFFFF : src.raw & 0xFFFF;
    const int a = s.kind == kAlpha ? int((src.raw >> 16) & 0xFF) : 255;
    int mode = 0;
    Weights w;
    if (!Drawn(s, &mode, src, s.kind == kDirect ? word : src.raw, a, &w, true)) return d;
    WeightsFill(s, mode, a, &w);
    const bool white = (s.bright & 0xFFFFFFu) == 0xFFFFFFu;
    const bool pOnly = (mode == 1 || mode == 10 || mode == 11) && !s.blend && !w.alpha;
    const auto step = [&](int64_t dv, int64_t x) { return pOnly ? dv + s.p * (x - dv) / 255 : Step(w, dv, x); };
    int64_t out[3], v[3], dc[3];
    for (int c = 0; c < 3; ++c) {
        const int64_t sc = Chan(word, c), top = (1 << kWidth[c]) - 1;
        dc[c] = Chan(d, c);
        const int64_t st = Tint(s.bright, c, mode == 10 ? top - sc : sc);
        switch (mode) {
            case 0:
            case 1:
            case 10: out[c] = step(dc[c], st); break;
            case 11:
                out[c] = step(dc[c], (st * dc[c]) >> kWidth[c]);
                if (c == 1 && !s.blend && white && w.alpha)
                    out[c] = ((sc * dc[c] / 2) * w.W + 32 * dc[c] * ((int64_t(1) << 16) - w.W)) >> 21;
                break;
            case 4: out[c] = (st * dc[c] * w.G) >> (kWidth[c] + w.gn); break;
            default: {
                int64_t u = (st * w.G) >> w.gn;
                if (w.alpha && !s.blend && !white) u = Tint(s.bright, c, sc * a / 256);
                v[c] = s.p * u / 255;
                break;
            }
        }
    }
    if (mode == 2) {
        out[0] = std::min<int64_t>(31, v[0] + dc[0]);
        const int64_t hG = v[1] / 2 + dc[1] / 2, hR = v[2] / 2 + dc[2] / 2;
        out[1] = std::min<int64_t>(31, hG) << 1 | ((v[1] | dc[1]) & 1) | (v[0] + dc[0] > 31 ? 1 : 0);
        out[2] = hR > 15 ? 31 : hR << 1 | ((v[2] | dc[2]) & 1) | (hG > 31 ? 1 : 0);
    } else if (mode == 3) {
        out[0] = std::max<int64_t>(0, dc[0] - v[0]);
        out[1] = dc[1] / 2 < v[1] / 2 ? 0 : 2 * (dc[1] / 2 - v[1] / 2);
        out[2] = dc[2] / 2 < v[2] / 2 ? 0 : 2 * (dc[2] / 2 - v[2] / 2) + (dc[1] / 2 >= v[1] / 2 ? 1 : 0);
    }
    return uint32_t(out[0] | out[1] << 5 | out[2] << 11);
}

class MemImgPixelFormulas : public testing::Test {
protected:
    void SetUp() override {
        MemImgTablesInit();
        saved_ = MemImgState;
        const MX_RECT area{0, 0, 1000, 1000};
        MemImgDrawAreaSet(&area);
    }
    void TearDown() override { MemImgState = saved_; }

    // One blit of one pixel against the formulas; false after a report (one report for each
    // group of settings that differs). `stretch` 0 is the unscaled blit; 1 the stretched blit at
    // the source's own size, which hands over to the unscaled one; 2 the stretched blit mirrored,
    // which walks.
    bool One(int colorType, const Setting& s, int stretch, const Source& src, uint32_t d, MemImgTestImage& source,
             MemImgTestImage& dest, MemImgTestImage& blend) {
        dest.Set(0, 0, d);
        MemImgBlendModeSet(s.mode, s.p);
        MemImgDrawBrightSet(s.bright);
        MemImgState.blendGraphTable[7] = uint8_t(s.t);
        const MEMIMG* b = s.blend ? &blend.image : nullptr;
        const int trans = s.trans ? 1 : 0;
        if (stretch) {
            const int rect[4] = {stretch == 1 ? 0 : 1, 0, stretch == 1 ? 1 : 0, 1};
            MemImgStretchBlit(&dest.image, &source.image, rect, trans, b);
        } else {
            MemImgBlit(&dest.image, &source.image, 0, 0, trans, b);
        }
        const uint32_t want = colorType == 1 ? Expect32(s, src, d) : Expect16(s, src, d);
        const uint32_t got = dest.Get(0, 0);
        if (got == want) return true;
        std::ostringstream group;
        group << colorType << "/" << s.kind << "/" << s.mode << "/" << s.blend << "/"
              << ((s.bright & 0xFFFFFFu) == 0xFFFFFFu) << "/" << trans << "/" << stretch;
        if (!reported_.insert(group.str()).second) return true;
        ADD_FAILURE() << std::hex << "kind " << s.kind << std::dec << " mode " << s.mode << " p " << s.p << std::hex
                      << " bright " << s.bright << std::dec << " t " << (s.blend ? int(s.t) : -1) << " trans " << trans
                      << " stretch " << stretch << std::hex << " source " << src.raw << " index " << int(src.index)
                      << " entry " << src.entry << " key " << src.transparent << " dest " << d << ": got " << got
                      << ", the formulas give " << want;
        return false;
    }

    // Every setting over a few pixels, through both blits; `colorType` 1 is 32-bit, 0 16-bit.
    void Run(int colorType) {
        std::mt19937 rng(20261215u + uint32_t(colorType));
        const auto R = [&rng] { return uint32_t(rng()); };
        const int modes[] = {0, 1, 2, 3, 4, 10, 11, 5, 9, 12, -1};
        const uint32_t brights[] = {0xFFFFFFFFu, 0x00FFFFFFu, 0x00FFFFFEu, 0x80C04080u, 0x00000000u};
        const int64_t weights[] = {-1, 0, 1, 128, 255};
        int failures = 0;
        for (int kind = kDirect; kind <= kPalette; ++kind) {
            MemImgTestImage source(1, 1, colorType, kind == kPalette, kind == kAlpha), dest(1, 1, colorType),
                blend(1, 1, 2);
            blend.Set(0, 0, 7);
            std::vector<Source> sources;
            for (int i = 0; i < 6; ++i) {
                Source src;
                src.raw = i == 0 ? 0u : i == 1 ? 0xFFFFFFFFu : R();
                if (kind == kAlpha) {
                    const uint32_t alphas[] = {0, 255, 1, 128, 200, R() & 0xFF};
                    src.raw = colorType == 1 ? (src.raw & 0xFFFFFFu) | alphas[i] << 24
                                             : (src.raw & 0xFF00FFFFu) | alphas[i] << 16;
                } else if (colorType == 0 && kind == kDirect) {
                    src.raw &= 0xFFFF;
                }
                src.index = uint8_t(3 + i);
                src.entry = colorType == 1 ? R() & 0xFFFFFFu : R() & 0xFFFF;
                sources.push_back(src);
            }
            const uint32_t dests[] = {0u, 0xFFFFFFFFu, R(), R()};
            for (const Source& base : sources)
                for (int keyed = 0; keyed < 2; ++keyed) {
                    Source src = base;
                    // Matching, or a near miss: the fourth byte (above the word), or the entry's
                    // colour in place of the index.
                    if (kind == kPalette)
                        src.transparent = keyed ? src.index : src.entry;
                    else if (colorType == 1)
                        src.transparent = keyed ? src.raw : src.raw ^ 0xFF000000u;
                    else
                        src.transparent = keyed ? (src.raw & 0xFFFF) : (src.raw & 0xFFFF) | 0x10000u;
                    source.image.store->transparentFlag = 1;
                    source.image.store->transparentColor = src.transparent;
                    if (kind == kPalette) {
                        source.Set(0, 0, src.index);
                        uint8_t* palette = static_cast<uint8_t*>(source.image.store->palette);
                        const int entryBytes = colorType == 1 ? 4 : 2;
                        std::memcpy(palette + src.index * entryBytes, &src.entry, size_t(entryBytes));
                    } else {
                        source.Set(0, 0, src.raw);
                    }
                    for (uint32_t d0 : dests)
                        for (int mode : modes)
                            for (int p : {0, 1, 128, 254, 255})
                                for (uint32_t bright : brights)
                                    for (int64_t t : weights)
                                        for (int trans = 0; trans < 2; ++trans)
                                            for (int stretch = 0; stretch < 3; ++stretch) {
                                                Setting s;
                                                s.mode = mode, s.p = p, s.bright = bright;
                                                s.blend = t >= 0, s.t = t < 0 ? 0 : t;
                                                s.kind = Kind(kind), s.trans = trans != 0, s.stretch = stretch == 2;
                                                const uint32_t d = colorType == 1 ? d0 : d0 & 0xFFFF;
                                                if (!One(colorType, s, stretch, src, d, source, dest, blend) &&
                                                    ++failures == 40)
                                                    return;
                                            }
                }
        }
    }

    MEMIMG_STATE saved_{};
    std::set<std::string> reported_;
};

TEST_F(MemImgPixelFormulas, ThirtyTwoBitDestinations) {
    MemImgForEachRowForm([&] { Run(1); });
}

TEST_F(MemImgPixelFormulas, SixteenBitDestinations) {
    MemImgForEachRowForm([&] { Run(0); });
}

}  // namespace
}  // namespace MxLib

/*
 * Copies a rectangle of pixels from one colour format into another, optionally taking destination
 * alpha from a colour key, a separate mask image or the source's red channel. ConvertBlitImage
 * tries special cases in a fixed order: same-shape copies of float or 16-bit-channel data, packing
 * 8-bit indices into 4 bits, palette remapping, nearest-colour indexing of packed colour, index
 * copies, plain row copies, colour-key alpha on equal layouts, and ConvertBlitPairLoop. Whatever
 * none of them takes goes to CbGeneral, which splits each pixel into four channels through a
 * CbFormat built by CbDescribe and packs them again in the destination's layout.
 */
#include "mxlib/image/convert_blit.h"

#include <cstring>

namespace MxLib {

namespace {

// None marks a format the general path cannot read or write; CbGeneral then returns without
// touching the destination.
enum class CbKind { None, Float, Half, Ch16, Index8, Packed };

// A format as the general path reads it: kind, bytes and four channels (red, green, blue,
// alpha). Channel formats of 8-bit channels read as packed bytes, red first.
struct CbFormat {
    CbKind kind = CbKind::None;
    int bytes = 0;
    int channels = 0;
    // Per channel in the order red, green, blue, alpha; a width of 0 means the format lacks that
    // channel.
    uint32_t mask[4] = {};
    int shift[4] = {};
    int width[4] = {};
    // Bits OR'd into every 2- or 4-byte pixel written, such as an unused top bit.
    uint32_t spare = 0;
    // Set only for Index8: a pixel's byte picks an entry whose packed value the masks then split.
    const COLOR_PALETTE_ENTRY* palette = nullptr;
};

// Checks run in order: float formats first (32-bit channels Float, 16-bit Half, other widths
// None), then 16-bit integer channels, then 8-bit channels as packed bytes with channel c at bits
// 8c, so red is the lowest byte. Other channel formats are None. Formats without channels are
// Index8 at 8 bits and Packed at 16, 24 or 32, both keeping the descriptor's own masks; a null
// format is None.
CbFormat CbDescribe(const COLOR_FORMAT* f) {
    CbFormat d;
    if (!f) return d;
    d.bytes = f->bytesPerPixel;
    d.channels = f->channelCount;
    if (f->floatFlag) {
        d.kind = f->channelBits == 32 ? CbKind::Float : f->channelBits == 16 ? CbKind::Half : CbKind::None;
        return d;
    }
    if (f->channelCount != 0 && f->channelBits == 16) {
        d.kind = CbKind::Ch16;
        return d;
    }
    if (f->channelCount != 0 && f->channelBits == 8) {
        d.kind = CbKind::Packed;
        for (int c = 0; c < f->channelCount && c < 4; ++c) {
            d.mask[c] = 0xFFu << (8 * c);
            d.shift[c] = 8 * c;
            d.width[c] = 8;
        }
        return d;
    }
    if (f->channelCount != 0) return d;
    if (f->colorBits == 8) {
        d.kind = CbKind::Index8;
        d.palette = f->palette;
    } else if (f->colorBits == 16 || f->colorBits == 24 || f->colorBits == 32) {
        d.kind = CbKind::Packed;
    } else {
        return d;
    }
    const uint32_t masks[4] = {f->redMask, f->greenMask, f->blueMask, f->alphaMask};
    const int shifts[4] = {f->redShift, f->greenShift, f->blueShift, f->alphaShift};
    const int widths[4] = {f->redWidth, f->greenWidth, f->blueWidth, f->alphaWidth};
    for (int c = 0; c < 4; ++c) {
        d.mask[c] = masks[c];
        d.shift[c] = shifts[c];
        d.width[c] = widths[c];
    }
    d.spare = f->spareMask;
    return d;
}

// Little-endian read of up to 4 bytes: the 3 bytes 0x11 0x22 0x33 give 0x332211.
uint32_t CbRead(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes && i < 4; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

void CbWrite(uint8_t* p, int bytes, uint32_t v) {
    for (int i = 0; i < bytes && i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Packs an entry with blue in the low byte, then green, red and alpha: red 0x12 alone gives
// 0x00120000.
uint32_t CbEntry(const COLOR_PALETTE_ENTRY& e) {
    return uint32_t(e.blue) | uint32_t(e.green) << 8 | uint32_t(e.red) << 16 | uint32_t(e.alpha) << 24;
}

// Largest value of a width; widths of 32 and more avoid a 32-bit shift, which is undefined. Width
// 5 gives 31.
uint32_t CbMax(int width) {
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

// Proportional scaling between channel widths, truncating; narrowing drops low bits.
uint32_t CbScale(uint32_t v, int s, int d) {
    if (s == 0 || d == 0 || s == d) return v;
    if (s > d) return v >> (s - d);
    const int k = d - s;
    if (d >= 32) return uint32_t(uint64_t(v) * CbMax(d) / CbMax(s));
    // Widening shifts left and adds a proportional share of the new low bits, so full stays full:
    // 5 to 8 bits maps 31 to 248 + 7 = 255 and 16 to 128 + 3 = 131.
    return (v << k) + uint32_t(uint64_t(v) * ((1u << k) - 1u) / CbMax(s));
}

float CbHalf(const uint8_t* p) {
    uint16_t h;
    std::memcpy(&h, p, 2);
    return HalfToFloat(h);
}

// Clamps to 0..max and truncates: 0.5 with max 255 gives 127; NaN fails both tests and gives 0.
uint32_t CbFloatTo(float v, uint32_t max) {
    if (v > 1.0f) return max;
    if (v > 0.0f) return uint32_t(v * float(max));
    return 0;
}

struct CbGeneralArgs {
    const CbFormat* dst;
    const CbFormat* src;
    // Read only when maskInUse; srcFormat below only serves to turn the key colour into a source
    // pixel.
    const CbFormat* mask;
    const COLOR_FORMAT* srcFormat;
    bool trans;
    uint32_t transColor;
    bool alphaOnly;
    bool redIsAlpha;
    bool maskInUse;
};

// dstRow points at the first destination pixel, while srcRow and maskBase are image bases indexed
// by rect's coordinates, so source and mask are read at the same position.
void CbGeneral(uint8_t* dstRow, int destPitch, const uint8_t* srcRow, int srcPitch, const uint8_t* maskBase,
               int maskPitch, const IMAGE_RECT& rect, const CbGeneralArgs& a) {
    const CbFormat& D = *a.dst;
    const CbFormat& S = *a.src;
    const bool srcWide = S.kind == CbKind::Float || S.kind == CbKind::Half || S.kind == CbKind::Ch16;
    const bool dstWide = D.kind == CbKind::Float || D.kind == CbKind::Half || D.kind == CbKind::Ch16;
    if (D.kind == CbKind::None || S.kind == CbKind::None) return;
    // Colour keys apply only when neither side is float or 16-bit channels.
    const bool trans = a.trans && !srcWide && !dstWide;
    uint32_t key[3] = {};
    if (trans) {
        // transColor holds red, green and blue as 0xRRGGBB; it is made a source pixel and, for an
        // index source, replaced by that index's palette entry, so key[] holds three channels at
        // source widths, ready to compare with cv[].
        uint32_t kv = PixelFromRgba(a.srcFormat, int(a.transColor >> 16 & 0xFF), int(a.transColor >> 8 & 0xFF),
                                    int(a.transColor & 0xFF), 255);
        if (S.kind == CbKind::Index8) kv = CbEntry(S.palette[kv & 0xFF]);
        for (int c = 0; c < 3; ++c) key[c] = (kv & S.mask[c]) >> S.shift[c];
    }
    const int width = rect.right - rect.left;
    for (int y = rect.top; y < rect.bottom; ++y, dstRow += destPitch) {
        const uint8_t* s = srcRow + intptr_t(y) * srcPitch + intptr_t(rect.left) * S.bytes;
        uint8_t* d = dstRow;
        for (int i = 0; i < width; ++i, s += S.bytes, d += D.bytes) {
            // Source channels: floats, 16-bit values, or integers at their own widths.
            float fv[4] = {1.0f, 1.0f, 1.0f, 1.0f};
            uint32_t cv[4] = {};
            int cw[4] = {};
            if (S.kind == CbKind::Float || S.kind == CbKind::Half) {
                for (int c = 0; c < S.channels && c < 4; ++c) {
                    if (S.kind == CbKind::Float)
                        std::memcpy(&fv[c], s + 4 * c, 4);
                    else
                        fv[c] = CbHalf(s + 2 * c);
                }
            } else if (S.kind == CbKind::Ch16) {
                // Channels the source lacks read as full, here as in fv above.
                uint16_t hv[4] = {65535, 65535, 65535, 65535};
                for (int c = 0; c < S.channels && c < 4; ++c) std::memcpy(&hv[c], s + 2 * c, 2);
                for (int c = 0; c < 4; ++c) fv[c] = float(hv[c]) / 65535.0f, cv[c] = hv[c], cw[c] = 16;
            } else {
                const uint32_t v = S.kind == CbKind::Index8 ? CbEntry(S.palette[s[0]]) : CbRead(s, S.bytes);
                for (int c = 0; c < 4; ++c) {
                    cv[c] = (v & S.mask[c]) >> S.shift[c];
                    cw[c] = S.width[c];
                }
            }
            // Wide destinations take normalised channels: integer sources are divided by their
            // width's maximum, and a missing channel reads as 1.0 or 65535.
            if (D.kind == CbKind::Float || D.kind == CbKind::Half || D.kind == CbKind::Ch16) {
                float out[4];
                uint16_t out16[4];
                for (int c = 0; c < 4; ++c) {
                    if (S.kind == CbKind::Float || S.kind == CbKind::Half) {
                        out[c] = fv[c];
                        out16[c] = uint16_t(CbFloatTo(fv[c], 65535));
                    } else if (S.kind == CbKind::Ch16) {
                        out[c] = fv[c];
                        out16[c] = uint16_t(cv[c]);
                    } else if (cw[c] == 0) {
                        out[c] = 1.0f;
                        out16[c] = 65535;
                    } else {
                        out[c] = float(cv[c]) / float(CbMax(cw[c]));
                        // A 5-bit value of 16 becomes 16 * 65535 / 31 = 33824.
                        out16[c] = uint16_t(uint64_t(cv[c]) * 65535u / CbMax(cw[c]));
                    }
                }
                for (int c = 0; c < D.channels && c < 4; ++c) {
                    if (D.kind == CbKind::Float) {
                        std::memcpy(d + 4 * c, &out[c], 4);
                    } else if (D.kind == CbKind::Half) {
                        const uint16_t h = FloatToHalf(out[c]);
                        std::memcpy(d + 2 * c, &h, 2);
                    } else {
                        std::memcpy(d + 2 * c, &out16[c], 2);
                    }
                }
                // The key, mask and alpha rules below do not apply to wide destinations.
                continue;
            }
            // Wide sources are brought to 8-bit integer channels; 16-bit channels keep their high
            // byte, 0x1234 becoming 0x12.
            if (S.kind == CbKind::Float || S.kind == CbKind::Half) {
                for (int c = 0; c < 4; ++c) cv[c] = CbFloatTo(fv[c], 255), cw[c] = 8;
            } else if (S.kind == CbKind::Ch16) {
                for (int c = 0; c < 4; ++c) cv[c] >>= 8, cw[c] = 8;
            }
            uint32_t alpha = 0;
            int alphaWidth = D.width[3];
            // Alpha is made only when the destination has an alpha channel: full by default, 0 on
            // a key match, else the mask's first channel, else the source's alpha; redIsAlpha
            // replaces any of these with red.
            if (D.width[3] != 0) {
                alpha = CbMax(D.width[3]);
                if (trans) {
                    if (cv[0] == key[0] && cv[1] == key[1] && cv[2] == key[2]) alpha = 0;
                } else if (a.maskInUse) {
                    const CbFormat& M = *a.mask;
                    const uint8_t* m = maskBase + intptr_t(y) * maskPitch + intptr_t(rect.left + i) * M.bytes;
                    const uint32_t mv = M.kind == CbKind::Index8 ? CbEntry(M.palette[m[0]]) : CbRead(m, M.bytes);
                    // The mask pixel is read at the source pixel's image position, in the mask's
                    // own format.
                    alpha = (mv & M.mask[0]) >> M.shift[0];
                    alphaWidth = M.width[0];
                } else if (cw[3] != 0) {
                    alpha = cv[3];
                    alphaWidth = cw[3];
                }
                // The red value is scaled from its width like any channel: a blend image's
                // levels are compared with thresholds of 0-255, so a 5-bit red left as 0-31
                // would finish a transition an eighth of the way through, where the hardware
                // back ends read the same image normalised.
                if (a.redIsAlpha) {
                    alpha = cv[0];
                    alphaWidth = cw[0];
                }
            }
            uint32_t out = 0;
            // alphaOnly leaves the colour channels 0, so only alpha and spare bits are written.
            if (!a.alphaOnly) {
                // Each colour channel is rescaled to its destination width and shifted into place.
                for (int c = 0; c < 3; ++c) out |= CbScale(cv[c], cw[c], D.width[c]) << D.shift[c];
            }
            if (D.width[3] != 0) out |= CbScale(alpha, alphaWidth, D.width[3]) << D.shift[3];
            if (D.bytes == 2 || D.bytes == 4) out |= D.spare;
            CbWrite(d, D.bytes, out);
        }
    }
}

bool CbIsIndex8(const COLOR_FORMAT& f) {
    return f.channelCount == 0 && f.colorBits == 8;
}

// Copies height rows of rowBytes each, stepping each side by its own pitch.
void CbRowCopy(uint8_t* dst, int destPitch, const uint8_t* src, int srcPitch, int rowBytes, int height) {
    for (int y = 0; y < height; ++y, dst += destPitch, src += srcPitch) std::memcpy(dst, src, size_t(rowBytes));
}

}  // namespace

// Returns -1 for an empty rectangle or a 4-bit destination it cannot fill, the largest index
// copied on the index-copy path, and 0 otherwise, including a packed-to-index request from a
// source layout it does not read, which writes nothing.
int ConvertBlitImage(void* destPixels, int destPitch, const COLOR_FORMAT* destFormat, const void* srcPixels,
                     int srcPitch, const COLOR_FORMAT* srcFormat, const void* maskPixels, int maskPitch,
                     const COLOR_FORMAT* maskFormat, int destX, int destY, const IMAGE_RECT* srcRect,
                     int transAlphaTest, uint32_t transColor, int alphaOnly, int redIsAlpha, int matchPalette) {
    const int width = srcRect->right - srcRect->left;
    const int height = srcRect->bottom - srcRect->top;
    if (width <= 0 || height <= 0) return -1;
    // A null format reads as an all-zero descriptor, which CbDescribe turns into None, so the
    // general path skips it.
    static const COLOR_FORMAT kNoFormat{};
    const COLOR_FORMAT& D = destFormat ? *destFormat : kNoFormat;
    const COLOR_FORMAT& S = srcFormat ? *srcFormat : kNoFormat;
    const bool maskGiven = maskPixels != nullptr && maskFormat != nullptr;
    const bool destAlpha = D.alphaWidth != 0;
    // Alpha comes from the source side when the destination has alpha and either a mask is given
    // or the source has alpha; a colour key is then dropped, as it is for destinations without
    // alpha and under redIsAlpha.
    const bool alphaFromSrc = destAlpha && (maskGiven || S.alphaWidth != 0);
    // The mask is used only when the source has no alpha of its own.
    const bool maskInUse = destAlpha && maskGiven && S.alphaWidth == 0;
    bool trans = transAlphaTest != 0;
    if (alphaFromSrc || !destAlpha || redIsAlpha) trans = false;

    const auto* src = static_cast<const uint8_t*>(srcPixels);
    auto* dst = static_cast<uint8_t*>(destPixels);
    const uint8_t* srcFirst = src + intptr_t(srcRect->top) * srcPitch + intptr_t(srcRect->left) * S.bytesPerPixel;
    uint8_t* dstFirst = dst + intptr_t(destY) * destPitch + intptr_t(destX) * D.bytesPerPixel;
    // With no alpha rule, only channel values need carrying over, so equal layouts can copy bytes.
    const bool plainCopyOk = !trans && !maskInUse && !alphaOnly && !redIsAlpha;
    const bool sameShape = S.floatFlag == D.floatFlag && S.channelBits == D.channelBits &&
                           S.channelCount == D.channelCount && S.bytesPerPixel == D.bytesPerPixel;

    CbFormat dFmt = CbDescribe(&D), sFmt = CbDescribe(&S), mFmt = CbDescribe(maskGiven ? maskFormat : nullptr);
    const CbGeneralArgs general{&dFmt, &sFmt, &mFmt, &S, trans, transColor, alphaOnly != 0, redIsAlpha != 0, maskInUse};
    // Hands CbGeneral the source base rather than srcFirst, since it applies the rectangle itself.
    auto runGeneral = [&]() {
        CbGeneral(dstFirst, destPitch, src, srcPitch, static_cast<const uint8_t*>(maskPixels), maskPitch, *srcRect,
                  general);
        return 0;
    };

    const bool srcCh16 = !S.floatFlag && S.channelCount != 0 && S.channelBits == 16;
    const bool dstCh16 = !D.floatFlag && D.channelCount != 0 && D.channelBits == 16;
    // Float or 16-bit-channel formats on either side copy rows directly only when shapes match and
    // no alpha rule is asked for; everything else goes to the general path.
    if (srcCh16 || dstCh16 || S.floatFlag || D.floatFlag) {
        if (plainCopyOk && sameShape) {
            CbRowCopy(dstFirst, destPitch, srcFirst, srcPitch, width * S.bytesPerPixel, height);
            return 0;
        }
        return runGeneral();
    }

    // Packs two 8-bit indices a byte with the first pixel in the low nibble: indices 3 and 10 give
    // 0xA3. The source must be 8-bit indices and destX even; an odd last pixel writes its whole
    // index byte.
    if (D.channelCount == 0 && D.colorBits == 4) {
        if (!CbIsIndex8(S) || (destX & 1)) return -1;
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = srcFirst + intptr_t(y) * srcPitch;
            uint8_t* d = dst + intptr_t(destY + y) * destPitch + destX / 2;
            int x = 0;
            for (; x + 1 < width; x += 2) *d++ = uint8_t(s[x + 1] << 4 | s[x]);
            if (x < width) *d = s[x];
        }
        return 0;
    }

    // Different palettes: each source entry is mapped once to the destination index PixelFromRgba
    // picks for its colour, and pixels then go through the table. Equal palettes fall through to a
    // copy.
    if (matchPalette && CbIsIndex8(S) && CbIsIndex8(D) && std::memcmp(S.palette, D.palette, sizeof S.palette) != 0) {
        uint8_t map[256];
        for (int i = 0; i < 256; ++i) {
            const COLOR_PALETTE_ENTRY& e = S.palette[i];
            map[i] = uint8_t(PixelFromRgba(&D, e.red, e.green, e.blue, 0));
        }
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = srcFirst + intptr_t(y) * srcPitch;
            uint8_t* d = dstFirst + intptr_t(y) * destPitch;
            for (int x = 0; x < width; ++x) d[x] = map[s[x]];
        }
        return 0;
    }

    // Packed colour to index: the last pixel value and its index are cached, so a run of one
    // colour costs a single PixelFromRgba call.
    if (CbIsIndex8(D) && !CbIsIndex8(S) && !redIsAlpha) {
        if (S.channelCount != 0 || (S.colorBits != 16 && S.colorBits != 24 && S.colorBits != 32)) return 0;
        bool cached = false;
        uint32_t lastValue = 0;
        uint8_t lastIndex = 0;
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = srcFirst + intptr_t(y) * srcPitch;
            uint8_t* d = dstFirst + intptr_t(y) * destPitch;
            for (int x = 0; x < width; ++x, s += S.bytesPerPixel) {
                const uint32_t v = CbRead(s, S.bytesPerPixel);
                if (!cached || v != lastValue) {
                    // Channels reach the nearest-colour search scaled to 8 bits.
                    auto ch = [&](uint32_t mask, int shift, int w) { return int(CbScale((v & mask) >> shift, w, 8)); };
                    lastIndex = uint8_t(PixelFromRgba(
                        &D, ch(S.redMask, S.redShift, S.redWidth), ch(S.greenMask, S.greenShift, S.greenWidth),
                        ch(S.blueMask, S.blueShift, S.blueWidth), ch(S.alphaMask, S.alphaShift, S.alphaWidth)));
                    lastValue = v;
                    cached = true;
                }
                d[x] = lastIndex;
            }
        }
        return 0;
    }

    // The source is 8-bit indices here too, since other sources were taken above when redIsAlpha
    // is off; bytes are copied unchanged and the largest index seen is returned, 0 for an all-zero
    // rectangle.
    if (CbIsIndex8(D) && !alphaOnly && !redIsAlpha) {
        int largest = 0;
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = srcFirst + intptr_t(y) * srcPitch;
            std::memcpy(dstFirst + intptr_t(y) * destPitch, s, size_t(width));
            for (int x = 0; x < width; ++x)
                if (s[x] > largest) largest = s[x];
        }
        return largest;
    }

    // Identical packed layouts with no alpha rule are copied row by row.
    if (plainCopyOk && S.channelCount == 0 && D.channelCount == 0 && S.colorBits == D.colorBits &&
        S.redMask == D.redMask && S.greenMask == D.greenMask && S.blueMask == D.blueMask &&
        S.alphaMask == D.alphaMask) {
        CbRowCopy(dstFirst, destPitch, srcFirst, srcPitch, width * S.bytesPerPixel, height);
        return 0;
    }

    // Colour key between equal colour layouts: a pixel whose colour bits equal the key loses its
    // alpha bits, any other gains them all. For 4-byte pixels the bits outside the colour masks
    // are set first, so a matching pixel keeps its spare bits set while alpha is cleared.
    if (destAlpha && trans && !alphaOnly && !redIsAlpha && S.redMask == D.redMask && S.greenMask == D.greenMask &&
        S.blueMask == D.blueMask && S.colorBits == D.colorBits && S.channelCount == 0 && D.channelCount == 0) {
        const uint32_t rgb = D.redMask | D.greenMask | D.blueMask;
        const uint32_t key =
            PixelFromRgba(&D, int(transColor >> 16 & 0xFF), int(transColor >> 8 & 0xFF), int(transColor & 0xFF), 255) &
            rgb;
        const int bytes = D.bytesPerPixel;
        for (int y = 0; y < height; ++y) {
            const uint8_t* s = srcFirst + intptr_t(y) * srcPitch;
            uint8_t* d = dstFirst + intptr_t(y) * destPitch;
            for (int x = 0; x < width; ++x, s += bytes, d += bytes) {
                uint32_t p = CbRead(s, bytes);
                if (bytes == 4) p |= ~rgb;
                p = (p & rgb) == key ? p & ~D.alphaMask : p | D.alphaMask;
                CbWrite(d, bytes, p);
            }
        }
        return 0;
    }

    // Remaining unmasked conversions without alphaOnly or redIsAlpha go to ConvertBlitPairLoop
    // first; when it returns false the general path takes them.
    if (!alphaOnly && !redIsAlpha && maskPixels == nullptr &&
        ConvertBlitPairLoop(destPixels, destPitch, &D, srcPixels, srcPitch, &S, destX, destY, srcRect, trans,
                            transColor))
        return 0;

    return runGeneral();
}

}  // namespace MxLib

#pragma once
// A software image owned by a test: zeroed pixels, raw pixel access, released at scope end.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "mxlib/graphics/soft/memimg.h"
#include "mxlib/graphics/soft/memimg_rows.h"

namespace MxLib {

// Runs body once with each form of the row kernels this processor has in use (the per-pixel
// operations, SSE2, AVX2), then puts back the form that was in use.
template <class Body>
void MemImgForEachRowForm(Body body) {
    using memimg_rows::RowForm;
    const RowForm was = memimg_rows::RowFormInUse();
    for (RowForm form : {RowForm::PerPixel, RowForm::Sse2, RowForm::Avx2}) {
        if (!memimg_rows::RowFormUse(form)) continue;
        SCOPED_TRACE(testing::Message() << "row form " << int(form));
        body();
    }
    memimg_rows::RowFormUse(was);
}

struct MemImgTestImage {
    MEMIMG image{};
    MemImgTestImage(int width, int height, int colorType, int palette = 0, int alpha = 0) {
        EXPECT_EQ(MemImgInit(&image, width, height, -1, 0, colorType, palette, alpha, 0, nullptr), 0);
        std::memset(image.store->pixels, 0, size_t(image.store->pitch) * size_t(height));
    }
    ~MemImgTestImage() { MemImgTerminate(&image); }
    MemImgTestImage(const MemImgTestImage&) = delete;
    MemImgTestImage& operator=(const MemImgTestImage&) = delete;
    int Bpp() const { return MemImgBytesPerPixel(image.store); }
    uint32_t Get(int x, int y) const {
        uint32_t v = 0;
        std::memcpy(&v, image.pixels + y * image.store->pitch + x * Bpp(), size_t(Bpp()));
        return v;
    }
    void Set(int x, int y, uint32_t v) {
        std::memcpy(image.pixels + y * image.store->pitch + x * Bpp(), &v, size_t(Bpp()));
    }
    // The whole store, row padding included.
    std::vector<uint8_t> Bytes() const {
        const uint8_t* p = image.store->pixels;
        return std::vector<uint8_t>(p, p + size_t(image.store->pitch) * size_t(image.store->height));
    }
    // The pixels that are no longer zero.
    std::set<std::pair<int, int>> Drawn() const {
        std::set<std::pair<int, int>> out;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x)
                if (Get(x, y) != 0) out.insert({x, y});
        return out;
    }
};

// Random images for the differential tests: kind 0 direct colour, 1 with alpha (mostly the
// edge values 0, 1, 128, 255), 2 palette indices; a palette gets random entries too.
class MemImgRandomImages {
protected:
    explicit MemImgRandomImages(uint32_t seed) : rng(seed) {}
    std::mt19937 rng;
    uint32_t R() { return uint32_t(rng()); }
    int Range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    uint32_t Pick(std::initializer_list<uint32_t> v) { return *(v.begin() + Range(0, int(v.size()) - 1)); }

    void Fill(MemImgTestImage& img, int kind, int colorType) {
        MEMIMG_PIXELS* s = img.image.store;
        for (int y = 0; y < s->height; ++y)
            for (int x = 0; x < s->width; ++x) {
                uint32_t v = R();
                if (kind == 2)
                    v &= Pick({3, 255});
                else if (kind == 1) {
                    uint32_t a = Pick({0, 255, 1, 128, R() & 0xFF});
                    v = colorType == 1 ? (v & 0xFFFFFF) | a << 24 : (v & 0xFF00FFFF) | a << 16;
                }
                img.Set(x, y, v);
            }
        if (s->palette) {
            uint8_t* p = static_cast<uint8_t*>(s->palette);
            for (int i = 0; i < 1024; ++i) p[i] = uint8_t(R());
        }
    }
};

}  // namespace MxLib

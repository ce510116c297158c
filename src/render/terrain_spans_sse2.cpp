// SSE2 twins of the composition spans. They give the plain spans' bytes
// exactly: every product fits 16 bits, a sum of 8-bit weighted products is
// split into its high and low bytes before the final shift, and x / 255 of
// a 16-bit x is (x * 0x8081) >> 23.
#include "render/terrain_local.h"

#if defined(KR_HAVE_SSE2_SPANS)

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

namespace {

inline __m128i load_rgb(const uint8_t *p)
{
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(p[0] | p[1] << 8 | p[2] << 16), _mm_setzero_si128());
}

inline void store_rgb(uint8_t *p, __m128i words)
{
    uint32_t v = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
}

// Two RGBA texels as eight 16-bit lanes (first in lanes 0..3).
inline __m128i load_texel_pair(const uint8_t *a, const uint8_t *b)
{
    uint32_t first, second;
    memcpy(&first, a, 4);
    memcpy(&second, b, 4);
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)first), _mm_cvtsi32_si128((int)second)),
                             _mm_setzero_si128());
}

inline __m128i divide_255(__m128i x)
{
    return _mm_srli_epi16(_mm_mulhi_epu16(x, _mm_set1_epi16((short)0x8081)), 7);
}

// texel (16-bit lanes 0..3, alpha in lane 3) over the pixel.
inline void blend_pixel(uint8_t *p, __m128i texel, int32_t a)
{
    if (a == 0)
        return;
    if (a == 255) {
        store_rgb(p, texel);
        return;
    }
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(texel, _mm_set1_epi16((short)a)),
                                _mm_mullo_epi16(load_rgb(p), _mm_set1_epi16((short)(255 - a))));
    store_rgb(p, divide_255(sum));
}

// (w0 a + w1 b) >> 16 per lane of two weighted sums held as lanes 0..3
// (weight w0) and 4..7 (weight w1), each value below 65536 and each weight
// at most 256: high and low bytes are weighed apart so that nothing
// overflows 16 bits.
inline __m128i weigh_halves(__m128i values, __m128i weights)
{
    __m128i high = _mm_mullo_epi16(_mm_srli_epi16(values, 8), weights);
    __m128i low = _mm_mullo_epi16(_mm_and_si128(values, _mm_set1_epi16(0xff)), weights);
    high = _mm_add_epi16(high, _mm_srli_si128(high, 8));
    low = _mm_add_epi16(low, _mm_srli_si128(low, 8));
    return _mm_srli_epi16(_mm_add_epi16(high, _mm_srli_epi16(low, 8)), 8);
}

} // namespace

void blend_span_nearest(uint8_t *dest, int32_t count, const uint8_t *image, int32_t width, int32_t height,
                        int32_t u, int32_t v, int32_t du, int32_t dv)
{
    for (int32_t k = 0; k < count; k++, u += du, v += dv, dest += 3) {
        const int32_t x = std::clamp(u >> 16, 0, width - 1), y = std::clamp(v >> 16, 0, height - 1);
        const uint8_t *p = image + 4 * ((size_t)y * width + x);
        blend_pixel(dest, load_texel_pair(p, p), p[3]);
    }
}

void blend_span_bilinear(uint8_t *dest, int32_t count, const uint8_t *image, int32_t width, int32_t height,
                         int32_t u, int32_t v, int32_t du, int32_t dv)
{
    const int32_t max_u = (width - 1) << 16, max_v = (height - 1) << 16;
    for (int32_t k = 0; k < count; k++, u += du, v += dv, dest += 3) {
        const int32_t uu = std::clamp(u - 0x8000, 0, max_u), vv = std::clamp(v - 0x8000, 0, max_v);
        const int32_t x = uu >> 16, y = vv >> 16, fx = (uu >> 8) & 255, fy = (vv >> 8) & 255;
        const int32_t x1 = x < width - 1 ? x + 1 : x, y1 = y < height - 1 ? y + 1 : y;
        const uint8_t *row0 = image + 4 * (size_t)y * width, *row1 = image + 4 * (size_t)y1 * width;
        // Down first: each lane (256 - fy) top + fy bottom, below 65536.
        __m128i top = load_texel_pair(row0 + 4 * x, row0 + 4 * x1);
        __m128i bottom = load_texel_pair(row1 + 4 * x, row1 + 4 * x1);
        __m128i down = _mm_add_epi16(_mm_mullo_epi16(top, _mm_set1_epi16((short)(256 - fy))),
                                     _mm_mullo_epi16(bottom, _mm_set1_epi16((short)fy)));
        __m128i across = _mm_set_epi16((short)fx, (short)fx, (short)fx, (short)fx, (short)(256 - fx),
                                       (short)(256 - fx), (short)(256 - fx), (short)(256 - fx));
        __m128i texel = weigh_halves(down, across);
        blend_pixel(dest, texel, _mm_extract_epi16(texel, 3));
    }
}

namespace {

// The shading of both rows at samples xi and xi + 1, blended down the rows
// and split into high and low bytes: lanes 0..2 sample xi, 4..6 xi + 1.
struct shading_column {
    int32_t xi = -1;
    __m128i high, low;
};

inline void load_column(shading_column &c, const uint8_t *row0, const uint8_t *row1, int32_t xi, __m128i up,
                        __m128i down)
{
    const uint8_t *a = row0 + 3 * xi, *b = row1 + 3 * xi;
    uint32_t top_pair[2] = {(uint32_t)(a[0] | a[1] << 8 | a[2] << 16), (uint32_t)(a[3] | a[4] << 8 | a[5] << 16)};
    uint32_t bottom_pair[2] = {(uint32_t)(b[0] | b[1] << 8 | b[2] << 16),
                               (uint32_t)(b[3] | b[4] << 8 | b[5] << 16)};
    const __m128i zero = _mm_setzero_si128();
    __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)top_pair), zero);
    __m128i bottom = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)bottom_pair), zero);
    __m128i vertical = _mm_add_epi16(_mm_mullo_epi16(top, up), _mm_mullo_epi16(bottom, down));
    c.high = _mm_srli_epi16(vertical, 8);
    c.low = _mm_and_si128(vertical, _mm_set1_epi16(0xff));
    c.xi = xi;
}

} // namespace

void shade_span_bilinear(uint8_t *dest, int32_t count, const uint8_t *shading, int32_t samples, int32_t x,
                         int32_t z, int32_t step)
{
    const int32_t limit = ((samples - 1) << 16) - 1;
    const int32_t zz = std::clamp(z, 0, limit), zi = zz >> 16, fz = (zz >> 8) & 255;
    const uint8_t *row0 = shading + (size_t)zi * samples * 3, *row1 = row0 + (size_t)samples * 3;
    const __m128i up = _mm_set1_epi16((short)(256 - fz)), down = _mm_set1_epi16((short)fz);
    const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16(256);
    // Lane 3 (and 7) of the shading times 128 >> 7 keeps the byte after a pixel.
    const __m128i keep = _mm_set_epi16(128, 0, 0, 0, 128, 0, 0, 0);
    shading_column columns[2];
    int32_t k = 0;
    // Two pixels a step while a byte follows the second: pixel a in lanes
    // 0..3, pixel b in lanes 4..7.
    for (; k + 2 < count; k += 2, x += 2 * step, dest += 6) {
        const int32_t xa = std::clamp(x, 0, limit), xb = std::clamp(x + step, 0, limit);
        const int32_t ia = xa >> 16, ib = xb >> 16;
        shading_column &a = columns[0].xi == ia ? columns[0] : columns[1];
        if (a.xi != ia)
            load_column(a, row0, row1, ia, up, down);
        shading_column &other = &a == &columns[0] ? columns[1] : columns[0];
        shading_column &b = a.xi == ib ? a : other;
        if (b.xi != ib)
            load_column(b, row0, row1, ib, up, down);
        const __m128i fx = _mm_unpacklo_epi64(_mm_set1_epi16((short)((xa >> 8) & 255)),
                                              _mm_set1_epi16((short)((xb >> 8) & 255)));
        const __m128i rest = _mm_sub_epi16(full, fx);
        __m128i high = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi64(a.high, b.high), rest),
                                     _mm_mullo_epi16(_mm_unpackhi_epi64(a.high, b.high), fx));
        __m128i low = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi64(a.low, b.low), rest),
                                    _mm_mullo_epi16(_mm_unpackhi_epi64(a.low, b.low), fx));
        const __m128i shade = _mm_or_si128(_mm_srli_epi16(_mm_add_epi16(high, _mm_srli_epi16(low, 8)), 8), keep);
        uint32_t first, second;
        memcpy(&first, dest, 4);
        memcpy(&second, dest + 3, 4);
        __m128i colour = _mm_unpacklo_epi8(
            _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)first), _mm_cvtsi32_si128((int)second)), zero);
        __m128i lit = _mm_srli_epi16(_mm_mullo_epi16(colour, shade), 7);
        __m128i packed = _mm_packus_epi16(lit, lit);
        first = (uint32_t)_mm_cvtsi128_si32(packed);
        second = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(packed, 4));
        memcpy(dest, &first, 4);
        memcpy(dest + 3, &second, 4);
    }
    for (; k < count; k++, x += step, dest += 3) {
        const int32_t xx = std::clamp(x, 0, limit), xi = xx >> 16, fx = (xx >> 8) & 255;
        if (columns[0].xi != xi)
            load_column(columns[0], row0, row1, xi, up, down);
        const __m128i across = _mm_set_epi16((short)fx, (short)fx, (short)fx, (short)fx, (short)(256 - fx),
                                             (short)(256 - fx), (short)(256 - fx), (short)(256 - fx));
        __m128i high = _mm_mullo_epi16(columns[0].high, across), low = _mm_mullo_epi16(columns[0].low, across);
        high = _mm_add_epi16(high, _mm_srli_si128(high, 8));
        low = _mm_add_epi16(low, _mm_srli_si128(low, 8));
        const __m128i shade = _mm_srli_epi16(_mm_add_epi16(high, _mm_srli_epi16(low, 8)), 8);
        store_rgb(dest, _mm_srli_epi16(_mm_mullo_epi16(load_rgb(dest), shade), 7));
    }
}

#endif

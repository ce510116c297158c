// Texture method 1: an area's colour texture composed on the CPU from the
// tile images, the decals over them and the baked shading, then uploaded
// with its mips. The decal and shading spans have SSE2 twins
// (terrain_spans_sse2.cpp) that give the same bytes.
#include "render/terrain_local.h"

#include "core/image.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(KR_HAVE_SSE2_SPANS)
#include <cpuid.h>
#endif

// Builds the colour texture of a square terrain area in memory and uploads it. compose_tile_pixels
// clears an RGB buffer and runs three steps over it: tile images, decals, then shading, which
// multiplies whatever the first two left. The inner loops work on spans of pixels in 16.16 fixed
// point, and this flag picks which version of each span runs. It starts at 0, the plain versions,
// until detect_mmx sets it.
int32_t has_mmx;

namespace {

// Fixed-point 16.16 of a texel coordinate or step, limited so that a span
// of any length stays inside int32 (such values only arise for decals far
// smaller than a pixel, whose texels clamp to the edge anyway).
int32_t to_fixed(float value, float limit)
{
    float v = value * 65536.0f;
    // Written as a negated comparison so that NaN also lands on the lower limit instead of
    // reaching the integer conversion.
    if (!(v > -limit))
        return (int32_t)-limit;
    return v < limit ? (int32_t)std::floor(v) : (int32_t)limit;
}

// Together the two limits bound a span: 2048 pixels at the largest step add 2^30 to a start of at
// most 2^29, which still fits in int32.
constexpr float coordinate_limit = 536870912.0f; // 2^29
constexpr float step_limit = 524288.0f;          // 2^19: 8 texels a pixel

blend_span_function nearest_span()
{
#if defined(KR_HAVE_SSE2_SPANS)
    if (has_mmx)
        return blend_span_nearest;
#endif
    return blend_span_nearest_plain;
}

blend_span_function bilinear_span()
{
#if defined(KR_HAVE_SSE2_SPANS)
    if (has_mmx)
        return blend_span_bilinear;
#endif
    return blend_span_bilinear_plain;
}

shade_span_function shading_span()
{
#if defined(KR_HAVE_SSE2_SPANS)
    if (has_mmx)
        return shade_span_bilinear;
#endif
    return shade_span_bilinear_plain;
}

// Mixes an RGBA texel into an RGB pixel by its alpha. Texel 200 over 100 with alpha 128 gives (200
// * 128 + 100 * 127) / 255 = 150. Alpha 255 copies and 0 leaves the pixel alone, which skips the
// divisions.
inline void blend_pixel(uint8_t *p, const int32_t texel[4])
{
    const int32_t a = texel[3];
    if (a == 255) {
        p[0] = (uint8_t)texel[0];
        p[1] = (uint8_t)texel[1];
        p[2] = (uint8_t)texel[2];
    } else if (a != 0) {
        for (int c = 0; c < 3; c++)
            p[c] = (uint8_t)((texel[c] * a + p[c] * (255 - a)) / 255);
    }
}

// The tile images of the area, nearest-sampled from the mip level nearest
// one texel a pixel.
void draw_tiles(terrain *t, uint8_t *buffer, int32_t R, int32_t x0, int32_t z0, int32_t d)
{
    const int32_t T = 1 << t->size_exponent;
    const float pixels_per_tile = (float)R / (float)d;
    for (int32_t j = 0; j < d; j++)
        for (int32_t i = 0; i < d; i++) {
            const int32_t entry = t->tile_map[(size_t)(z0 + j) * T + x0 + i];
            const uint8_t *level = t->tile_images[entry];
            int32_t w = t->tile_image_widths[entry], h = t->tile_image_heights[entry];
            // A tile without an image keeps the black that compose_tile_pixels cleared the buffer
            // to.
            if (!level || w < 1 || h < 1)
                continue;
            const float xa = (float)i * pixels_per_tile, xb = (float)(i + 1) * pixels_per_tile;
            const float ya = (float)j * pixels_per_tile, yb = (float)(j + 1) * pixels_per_tile;
            // A tile takes the pixels whose centres fall inside it, so neighbours neither overlap
            // nor leave gaps when the size does not divide evenly. With R = 128 and d = 3 a tile
            // is 42.67 pixels wide: the first covers 0 to 42, the second starts at 43.
            const int32_t px0 = std::max((int32_t)std::floor(xa - 0.5f) + 1, 0);
            const int32_t px1 = std::min((int32_t)std::floor(xb - 0.5f), R - 1);
            const int32_t py0 = std::max((int32_t)std::floor(ya - 0.5f) + 1, 0);
            const int32_t py1 = std::min((int32_t)std::floor(yb - 0.5f), R - 1);
            // Texels per pixel over the middle 7/8 of the image; a sixteenth is left out at each
            // side, which is the offset added to the start and row below.
            float su = (float)w * 0.875f / (xb - xa), sv = (float)h * 0.875f / (yb - ya);
            // Mip levels lie one after another in memory, so the pointer moves by the current size
            // before that size is halved. A 64 texel image on 16 pixels starts at 3.5 texels a
            // pixel and goes to 1.75, then 0.875, ending on the 16 texel level.
            while (su > 1.0f && sv > 1.0f && w >= 2 && h >= 2) {
                level += (size_t)w * h * 4;
                su *= 0.5f;
                sv *= 0.5f;
                w /= 2;
                h /= 2;
            }
            // Sampling starts at the centre of the first pixel, with the border taken from the
            // chosen level's width.
            const int32_t start = to_fixed(((float)px0 + 0.5f - xa) * su + (float)w * 0.0625f, coordinate_limit);
            const int32_t step = to_fixed(su, step_limit);
            for (int32_t py = py0; py <= py1; py++) {
                int32_t row = (int32_t)(((float)py + 0.5f - ya) * sv + (float)h * 0.0625f);
                // Keeps rounding at the tile's edge from reading outside the image.
                row = std::clamp(row, 0, h - 1);
                const uint8_t *source = level + (size_t)row * w * 4;
                uint8_t *p = buffer + ((size_t)py * R + px0) * 3;
                int32_t u = start;
                for (int32_t px = px0; px <= px1; px++, u += step, p += 3) {
                    const uint8_t *texel = source + 4 * std::clamp(u >> 16, 0, w - 1);
                    p[0] = texel[0];
                    p[1] = texel[1];
                    p[2] = texel[2];
                }
            }
        }
    t->tile_draw_count += d * d;
}

void draw_decals(terrain *t, uint8_t *buffer, int32_t R, int32_t x0, int32_t z0, int32_t d)
{
    const float c = t->cell_size;
    // A tile spans two terrain cells, so tile indices become world coordinates by a factor of 2 *
    // cell_size.
    const float ax0 = 2.0f * (float)x0 * c, az0 = 2.0f * (float)z0 * c, width = 2.0f * (float)d * c;
    int32_t count = 0;
    const int32_t *list = query_decals(t, ax0, az0, ax0 + width, az0 + width, &count);
    t->tile_draw_count += count;
    const decal *decals = (const decal *)t->decals.data;
    // Pixels per world unit: 256 pixels over an area 8 units wide give 32.
    const float f = (float)R / width;
    for (int32_t k = 0; k < count; k++) {
        const decal &e = decals[list[k]];
        if (!e.image || e.image_width < 1 || e.image_height < 1 || !decal_is_drawable(&e))
            continue;
        const float centre[2] = {(e.x - ax0) * f, (e.z - az0) * f};
        // E and G are half the decal's width and height as rotated pixel vectors. The corners are
        // the centre plus or minus both, starting with the one where the image's first texel lies.
        const float E[2] = {e.cos_angle * e.aspect * e.size * f * 0.5f, -e.sin_angle * e.aspect * e.size * f * 0.5f};
        const float G[2] = {e.sin_angle * e.size * f * 0.5f, e.cos_angle * e.size * f * 0.5f};
        const float corners[4][2] = {{centre[0] - E[0] - G[0], centre[1] - E[1] - G[1]},
                                     {centre[0] + E[0] - G[0], centre[1] + E[1] - G[1]},
                                     {centre[0] + E[0] + G[0], centre[1] + E[1] + G[1]},
                                     {centre[0] - E[0] + G[0], centre[1] - E[1] + G[1]}};
        int32_t w = e.image_width, h = e.image_height;
        const float across = e.aspect * e.size * f, along = e.size * f;
        // How far the texel coordinate moves for one pixel to the right, and in step_y for one
        // pixel down. This is the inverse of the rotation used for E and G.
        float step_x[2] = {e.cos_angle * (float)w / across, e.sin_angle * (float)h / along};
        float step_y[2] = {-e.sin_angle * (float)w / across, e.cos_angle * (float)h / along};
        const uint8_t *level = e.image;
        // Goes down a level while either step covers two texels or more. A step of 8 becomes 4, 2
        // and then 1, so the larger step ends below 2 unless the image runs down to a single texel
        // first.
        while ((step_x[0] * step_x[0] + step_x[1] * step_x[1] >= 4.0f ||
                step_y[0] * step_y[0] + step_y[1] * step_y[1] >= 4.0f) &&
               w > 1 && h > 1) {
            level += (size_t)w * h * 4;
            for (float *s : {step_x, step_y}) {
                s[0] *= 0.5f;
                s[1] *= 0.5f;
            }
            w /= 2;
            h /= 2;
        }
        // Start corner 0 matches the corner order above; another one would turn the image on the
        // decal.
        rasterize_decal(buffer, R, level, w, h, corners, 0, step_x, step_y);
    }
}

// Multiplies the buffer by the shading map, which has two sample intervals per tile.
void draw_shading(const terrain *t, uint8_t *buffer, int32_t R, int32_t x0, int32_t z0, int32_t d)
{
    const shade_span_function span = shading_span();
    // Samples per pixel in 16.16: 4 tiles over 256 pixels give 8 * 65536 / 256 = 2048, a
    // thirty-second of a sample. The 64-bit product keeps the shift from overflowing.
    const int32_t step = (int32_t)(((int64_t)2 * d << 16) / R);
    const int32_t x = 2 * x0 << 16;
    for (int32_t py = 0; py < R; py++) {
        const int32_t z = (2 * z0 << 16) + py * step;
        span(buffer + (size_t)py * R * 3, R, t->shading, t->samples, x, z, step);
    }
}

} // namespace

// Fills a convex quad given in pixels, row by row, finding the left and right ends and handing the
// pixels between to a blend span. Texel coordinates are measured from corner start, with step_x
// and step_y as the change per pixel across and down.
void rasterize_decal(uint8_t *buffer, int32_t buffer_size, const uint8_t *image, int32_t width, int32_t height,
                     const float corners[4][2], int32_t start, const float step_x[2], const float step_y[2])
{
    const int32_t R = buffer_size;
    float top = corners[0][1], bottom = corners[0][1];
    for (int k = 1; k < 4; k++) {
        top = std::fmin(top, corners[k][1]);
        bottom = std::fmax(bottom, corners[k][1]);
    }
    if (!(top <= bottom) || !(bottom > 0.0f) || !(top < (float)R))
        return;
    // One direction with less than a texel per pixel is enough to need bilinear sampling, even if
    // the other is shrunk.
    const bool magnified = step_x[0] * step_x[0] + step_x[1] * step_x[1] < 1.0f ||
                           step_y[0] * step_y[0] + step_y[1] * step_y[1] < 1.0f;
    const blend_span_function span = magnified ? bilinear_span() : nearest_span();
    const int32_t du = to_fixed(step_x[0], step_limit), dv = to_fixed(step_x[1], step_limit);
    const float xs = corners[start & 3][0], ys = corners[start & 3][1];
    // A row counts if its centre is at or below top and strictly above bottom: 2.5 to 5.5 gives
    // rows 2 to 4. Quads sharing a straight horizontal side therefore never blend the same row
    // twice.
    const int32_t py0 = std::max((int32_t)std::ceil(top - 0.5f), 0);
    const int32_t py1 = std::min((int32_t)std::ceil(bottom - 0.5f) - 1, R - 1);
    for (int32_t py = py0; py <= py1; py++) {
        const float yc = (float)py + 0.5f;
        // The quad is convex: its left and right edges at the row centre
        // are the least and greatest crossings of its four sides.
        float left = INFINITY, right = -INFINITY;
        for (int k = 0; k < 4; k++) {
            const float *a = corners[k], *b = corners[(k + 1) & 3];
            // Horizontal sides are skipped, as they would divide by zero; the sides next to them
            // supply the same end points.
            if (a[1] == b[1] || yc < std::fmin(a[1], b[1]) || yc > std::fmax(a[1], b[1]))
                continue;
            const float x = a[0] + (yc - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
            left = std::fmin(left, x);
            right = std::fmax(right, x);
        }
        // A row that no side crosses still has left at +infinity and right at -infinity, and is
        // dropped here.
        if (!(left <= right) || !(right > 0.0f) || !(left < (float)R))
            continue;
        const int32_t px0 = std::max((int32_t)std::ceil(left - 0.5f), 0);
        const int32_t px1 = std::min((int32_t)std::ceil(right - 0.5f) - 1, R - 1);
        if (px0 > px1)
            continue;
        const float ox = (float)px0 + 0.5f - xs, oy = yc - ys;
        // Worked out anew for every row from float values, so rounding in du and dv builds up
        // along a single span at most.
        const int32_t u = to_fixed(step_x[0] * ox + step_y[0] * oy, coordinate_limit);
        const int32_t v = to_fixed(step_x[1] * ox + step_y[1] * oy, coordinate_limit);
        span(buffer + ((size_t)py * R + px0) * 3, px1 - px0 + 1, image, width, height, u, v, du, dv);
    }
}

// Coordinates outside the image repeat its edge texels. The shift rounds down, so negative
// coordinates clamp to texel 0.
void blend_span_nearest_plain(uint8_t *dest, int32_t count, const uint8_t *image, int32_t width, int32_t height,
                              int32_t u, int32_t v, int32_t du, int32_t dv)
{
    for (int32_t k = 0; k < count; k++, u += du, v += dv, dest += 3) {
        const int32_t x = std::clamp(u >> 16, 0, width - 1), y = std::clamp(v >> 16, 0, height - 1);
        const uint8_t *p = image + 4 * ((size_t)y * width + x);
        const int32_t texel[4] = {p[0], p[1], p[2], p[3]};
        blend_pixel(dest, texel);
    }
}

void blend_span_bilinear_plain(uint8_t *dest, int32_t count, const uint8_t *image, int32_t width, int32_t height,
                               int32_t u, int32_t v, int32_t du, int32_t dv)
{
    const int32_t max_u = (width - 1) << 16, max_v = (height - 1) << 16;
    for (int32_t k = 0; k < count; k++, u += du, v += dv, dest += 3) {
        // Texel centres lie at half coordinates, so half a texel is taken off first. Coordinate
        // 1.75 becomes 1.25: texel 1 with fraction 64, blended three quarters to one quarter with
        // texel 2.
        const int32_t uu = std::clamp(u - 0x8000, 0, max_u), vv = std::clamp(v - 0x8000, 0, max_v);
        const int32_t x = uu >> 16, y = vv >> 16, fx = (uu >> 8) & 255, fy = (vv >> 8) & 255;
        const int32_t x1 = x < width - 1 ? x + 1 : x, y1 = y < height - 1 ? y + 1 : y;
        const uint8_t *t00 = image + 4 * ((size_t)y * width + x), *t10 = image + 4 * ((size_t)y * width + x1);
        const uint8_t *t01 = image + 4 * ((size_t)y1 * width + x), *t11 = image + 4 * ((size_t)y1 * width + x1);
        // The four weights add up to 65536, so the shift by 16 below brings the sum back to the
        // range of a byte.
        const int32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
        int32_t texel[4];
        for (int c = 0; c < 4; c++)
            texel[c] = (t00[c] * w00 + t10[c] * w10 + t01[c] * w01 + t11[c] * w11) >> 16;
        blend_pixel(dest, texel);
    }
}

// Multiplies a row of pixels by bilinearly sampled shading, three channels each. Samples sit on
// whole coordinates, so no half is taken off as in the decal span.
void shade_span_bilinear_plain(uint8_t *dest, int32_t count, const uint8_t *shading, int32_t samples, int32_t x,
                               int32_t z, int32_t step)
{
    // Stops just short of the last sample so that the next column and row can be read without a
    // check; samples must be at least 2.
    const int32_t limit = ((samples - 1) << 16) - 1;
    const int32_t zz = std::clamp(z, 0, limit), zi = zz >> 16, fz = (zz >> 8) & 255;
    const uint8_t *row0 = shading + (size_t)zi * samples * 3, *row1 = row0 + (size_t)samples * 3;
    for (int32_t k = 0; k < count; k++, x += step, dest += 3) {
        const int32_t xx = std::clamp(x, 0, limit), xi = xx >> 16, fx = (xx >> 8) & 255;
        const uint8_t *s00 = row0 + 3 * xi, *s01 = row1 + 3 * xi;
        const int32_t w00 = (256 - fx) * (256 - fz), w10 = fx * (256 - fz), w01 = (256 - fx) * fz, w11 = fx * fz;
        for (int c = 0; c < 3; c++) {
            const int32_t s = (s00[c] * w00 + s00[3 + c] * w10 + s01[c] * w01 + s01[3 + c] * w11) >> 16;
            // Shading 128 leaves a colour unchanged. A colour of 200 under 64 becomes 100; under
            // 192 it would be 300 and is cut to 255.
            const int32_t v = (dest[c] * s) >> 7;
            dest[c] = (uint8_t)(v < 255 ? v : 255);
        }
    }
}

// The buffer must hold buffer_size squared times 3 bytes. Shading goes last so that it darkens or
// brightens decals along with the ground beneath them.
void compose_tile_pixels(terrain *t, uint8_t *buffer, int32_t buffer_size, int32_t x0, int32_t z0, int32_t size)
{
    const int32_t R = buffer_size;
    memset(buffer, 0, (size_t)R * R * 3);
    draw_tiles(t, buffer, R, x0, z0, size);
    draw_decals(t, buffer, R, x0, z0, size);
    draw_shading(t, buffer, R, x0, z0, size);
}

void compose_tile_cpu(terrain *t, int32_t target, int32_t x0, int32_t z0, int32_t size)
{
    const int32_t R = t->texture_size;
    uint8_t *buffer = t->composition_buffer;
    // sizeof names the array member, not the pointer taken from it, so this compares with the
    // buffer's real capacity.
    if (R < 1 || (size_t)R * R * 3 > sizeof t->composition_buffer)
        return;
    compose_tile_pixels(t, buffer, R, x0, z0, size);
    glBindTexture(GL_TEXTURE_2D, (GLuint)target);
    // Rows of 3-byte pixels are packed without padding, while GL by default expects rows aligned
    // to 4 bytes; small mips such as 2 pixels (6 bytes) would be read skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Replaces contents without allocating, so the target texture must already have storage of
    // this size, and likewise for the mip levels below.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, R, R, GL_RGB, GL_UNSIGNED_BYTE, buffer);
    if (!ground_mipmaps || mip_chain_bytes(R, R, 3) > sizeof t->composition_buffer)
        return;
    build_mips_rgb(buffer, R, R);
    const uint8_t *level = buffer;
    // Steps over the current level before halving. For R = 4, level 1 (2 by 2) starts at byte 48
    // and level 2 (1 by 1) at byte 60.
    for (int32_t k = 0, w = R, h = R; w > 1 || h > 1;) {
        level += (size_t)w * h * 3;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        glTexSubImage2D(GL_TEXTURE_2D, ++k, 0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, level);
    }
}

// Must run before composing for the flag to have an effect. If the CPU does not offer cpuid leaf
// 1, or the build has no alternative spans, the flag stays 0.
void detect_mmx()
{
    has_mmx = 0;
#if defined(KR_HAVE_SSE2_SPANS)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d))
        has_mmx = (d >> 23) & 1;
#endif
}

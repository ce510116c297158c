// Re-shading the terrain from the sun, raising and lowering it, and the
// upload of changed shading blocks in the GPU texture methods.
#include "track/track.h"
#include "track/track_local.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Maps -1..1 to the bytes 1..255 with 0 at 128. The negated comparison also catches NaN, which
// becomes 1 instead of reaching the integer conversion.
uint8_t normal_byte(float component)
{
    float v = std::rint(127.0f * component);
    if (!(v >= -127.0f))
        v = -127.0f;
    if (v > 127.0f)
        v = 127.0f;
    return (uint8_t)((int32_t)v + 128);
}

// As in normal_byte, the negated test sends NaN to the lower limit, here 0.
uint8_t shading_byte(float value)
{
    float v = std::rint(value * 255.0f);
    if (!(v >= 0.0f))
        return 0;
    return v > 255.0f ? 255 : (uint8_t)v;
}

int32_t clamp_sample(const terrain *t, int32_t v)
{
    return v < 0 ? 0 : (v > t->samples - 1 ? t->samples - 1 : v);
}

} // namespace

// Packs the normal's x and z with the inverted shadow between them, so 255 means unshadowed. The y
// component can be left out because terrain_vertex_normal gives a unit vector that points up. The
// indices are not clamped here and must lie inside the field.
void update_normal_shadow(terrain *t, int32_t i, int32_t j)
{
    float normal[3];
    terrain_vertex_normal(t, i, j, normal);
    size_t k = (size_t)j * t->samples + i;
    uint8_t *p = t->normal_shadow + 3 * k;
    p[0] = normal_byte(normal[0]);
    p[1] = (uint8_t)(255 - t->shadows[k]);
    p[2] = normal_byte(normal[2]);
}

// Smallest power of two that holds the cells left from the block's start plus a margin of 64 on
// both sides, capped at 512 = 384 + 128. With 513 samples, block 1 has 128 cells left and needs
// 256.
int32_t shading_block_texture_size(const terrain *t, int32_t b)
{
    const int32_t remaining = t->samples - 1 - 384 * b;
    int32_t size = 1;
    while (size < remaining + 128 && size < 512)
        size <<= 1;
    return size;
}

// Copies one block with its margin, so texel 0 is sample 384 * bx - 64 and neighbouring textures
// overlap. Positions off the terrain repeat the border. pixels must hold up to 512 * 512 * 3
// bytes, written without row padding.
void shading_block_pixels(const terrain *t, int32_t bx, int32_t bz, uint8_t *pixels, int32_t *width,
                          int32_t *height)
{
    const int32_t C = t->samples - 1;
    const int32_t w = shading_block_texture_size(t, bx), h = shading_block_texture_size(t, bz);
    const uint8_t *source = t->normal_maps ? t->normal_shadow : t->shading;
    auto clamp_cell = [C](int32_t v) { return v < 0 ? 0 : (v > C ? C : v); };
    for (int32_t v = 0; v < h; v++) {
        const int32_t j = clamp_cell(384 * bz - 64 + v);
        const uint8_t *row = source + 3 * (size_t)j * t->samples;
        uint8_t *to = pixels + 3 * (size_t)v * w;
        for (int32_t u = 0; u < w; u++) {
            const uint8_t *from = row + 3 * clamp_cell(384 * bx - 64 + u);
            to[3 * u] = from[0];
            to[3 * u + 1] = from[1];
            to[3 * u + 2] = from[2];
        }
    }
    *width = w;
    *height = h;
}

// Recomputes the colours of an inclusive rectangle from the current heights and shadows, so both
// must be up to date before the call. Corners are clamped, and a rectangle wholly outside falls on
// the nearest border samples.
void shade_terrain_rect(terrain *t, int32_t i0, int32_t j0, int32_t i1, int32_t j1)
{
    if (!t->heights || !t->shading)
        return;
    i0 = clamp_sample(t, i0);
    j0 = clamp_sample(t, j0);
    i1 = clamp_sample(t, i1);
    j1 = clamp_sample(t, j1);
    const lighting &l = track_lighting;
    for (int32_t j = j0; j <= j1; j++)
        for (int32_t i = i0; i <= i1; i++) {
            size_t k = (size_t)j * t->samples + i;
            float n[3];
            terrain_vertex_normal(t, i, j, n);
            float light = n[0] * l.sun_vector[0] + n[1] * l.sun_vector[1] + n[2] * l.sun_vector[2];
            light = light > 0.0f ? (light < 1.0f ? light : 1.0f) : 0.0f;
            light *= 1.0f - (float)t->shadows[k] / 255.0f;
            // Halving leaves headroom for sun plus ambient up to 2.0. Sun colour 1.2, light 0.5
            // and ambient 0.3 sum to 0.9, which is stored as 0.45 * 255, rounded to 115.
            for (int c = 0; c < 3; c++)
                t->shading[3 * k + c] = shading_byte((l.sun_color[c] * light + l.ambient[c]) * 0.5f);
            if (t->normal_maps && t->normal_shadow)
                update_normal_shadow(t, i, j);
        }
    // Comes after the loops, so that the textures are marked only once the new colours are in
    // place.
    if (i0 <= i1 && j0 <= j1)
        invalidate_terrain_textures(t, i0, j0, i1, j1);
}

// Raises the ground around a point, or lowers it for a negative amount, then reshades it and
// reports the change. The effect fades smoothly from the full amount at the centre through half at
// radius / 2 to nothing at the radius.
void deform_terrain(terrain *t, float x, float z, float radius, float amount)
{
    if (!t->heights || amount == 0.0f)
        return;
    // Erosion hands in whatever the physics produced: a point or an amount
    // that is not finite would spread NaN through the heights.
    if (!std::isfinite(x) || !std::isfinite(z) || !std::isfinite(radius) || !std::isfinite(amount))
        return;
    const int32_t S = t->samples;
    const float c = t->cell_size;
    const float r = radius / c;
    const float limit = (float)(2 * S);
    // Capping the radius and the cell index at twice the field size keeps the integer conversions
    // and the sums below in range.
    const int32_t k = (int32_t)std::ceil(r < limit ? r : limit);
    auto cell_of = [limit](float v) {
        float f = std::floor(v);
        return (int32_t)(f < -limit ? -limit : (f > limit ? limit : f));
    };
    const float fx = x / c, fz = z / c;
    const int32_t i0 = cell_of(fx), j0 = cell_of(fz);
    // Samples outside the terrain are never stored: the loops stay inside.
    const int32_t first_i = std::max(i0 - k + 1, 0), last_i = std::min(i0 + k, S - 1);
    // With fx = 10.5 and r = 2.5, k is 3 and columns 8 to 13 are visited, which are all those in
    // reach. A radius of 0 makes the range empty, so d / r never divides by zero.
    const int32_t first_j = std::max(j0 - k + 1, 0), last_j = std::min(j0 + k, S - 1);
    for (int32_t j = first_j; j <= last_j; j++)
        for (int32_t i = first_i; i <= last_i; i++) {
            float dx = fx - (float)i, dz = fz - (float)j;
            float d = std::sqrt(dx * dx + dz * dz);
            float w = 0.0f;
            if (d <= r) {
                float u = d / r;
                w = 1.0f - 3.0f * u * u + 2.0f * u * u * u;
            }
            size_t index = (size_t)j * S + i;
            store_terrain_height(t, index, t->heights[index] + amount * w);
        }
    if (k >= 0)
        shade_terrain_rect(t, i0 - k, j0 - k, i0 + k, j0 + k);
    note_terrain_height_change(t);
}

// Uploads at most n dirty blocks, or all of them when n is 0. The cursor persists between calls,
// so with a small n the blocks take turns and the low-numbered ones cannot crowd out the rest.
// Needs a current GL context and leaves the last texture bound.
void upload_shading_blocks(terrain *t, int32_t n)
{
    if (t->texture_mode < 2 || !t->shading_block_dirty || !t->shading_block_textures)
        return;
    const int32_t B = t->shading_blocks, blocks = B * B;
    if (blocks <= 0)
        return;
    int32_t handled = 0;
    for (int32_t examined = 0; examined < blocks && (n == 0 || handled < n); examined++) {
        int32_t k = t->shading_upload_cursor;
        if (k < 0 || k >= blocks)
            k = 0;
        t->shading_upload_cursor = (k + 1) % blocks;
        uint8_t &bits = t->shading_block_dirty[k >> 3];
        if (!(bits & (1 << (k & 7))))
            continue;
        // Cleared before the pixels are read, so a later change sets the bit again and gets its
        // own upload.
        bits = (uint8_t)(bits & ~(1 << (k & 7)));
        handled++;
        const int32_t bx = k % B, bz = k / B;
        // Far tiles and ring blocks over this ground are marked out of date here rather than when
        // the bit was set, as their source only changes with this upload.
        stamp_terrain_areas(t, 384 * bx, 384 * bz, 384 * bx + 384, 384 * bz + 384);
        // The composition buffer belongs to method 1 and is free here.
        int32_t width = 0, height = 0;
        shading_block_pixels(t, bx, bz, t->composition_buffer, &width, &height);
        glBindTexture(GL_TEXTURE_2D, (GLuint)t->shading_block_textures[k]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Replaces texels in existing storage, so the texture must already have been created at
        // least as large as shading_block_texture_size gives for this block.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, t->composition_buffer);
    }
}

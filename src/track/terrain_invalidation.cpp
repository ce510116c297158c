// Which terrain texture areas show which part of the ground, and marking
// them out of date when the ground under them changes.
#include "track/track.h"

#include <algorithm>

// Tracks which ground textures no longer match the terrain, as frame stamps for the far tiles and
// the rings around the camera and as dirty bits for the shading blocks. In texture mode 1 a
// changed rectangle is stamped at once; in higher modes it only sets bits, and
// upload_shading_blocks stamps the areas when it takes up each block. A stamp is written only over
// 0, so the frame of the earliest unhandled change survives later ones.
int32_t ground_texture_detail = 1;

// Picks the first of four consecutive blocks of 2^(shift + 1) samples so that the camera lies
// within half a block of the window's centre, unless the border clamps it. With camera 100, shift
// 2 and count 64, (96 >> 3) - 1 = 11: blocks 11 to 14 cover samples 88 to 119.
int32_t terrain_window_origin(int32_t camera_sample, int32_t shift, int32_t count)
{
    int32_t v = ((camera_sample - (1 << shift)) >> (shift + 1)) - 1;
    // With fewer than four blocks a side the upper bound falls below 0.
    return std::max(0, std::min(v, count - 4));
}

int32_t ring_blocks(const terrain *t, int32_t level)
{
    return 1 << (t->size_exponent - level);
}

void ring_window(const terrain *t, int32_t level, int32_t *wx, int32_t *wz)
{
    *wx = terrain_window_origin(t->camera_column, level, ring_blocks(t, level));
    *wz = terrain_window_origin(t->camera_row, level, ring_blocks(t, level));
}

int32_t terrain_frame_stamp(const terrain *t)
{
    // 0 means current: a change before the first frame still counts.
    return t->frame_counter > 0 ? t->frame_counter : 1;
}

void stamp_terrain_areas(terrain *t, int32_t x0, int32_t z0, int32_t x1, int32_t z1)
{
    if (!t->far_tile_states || x1 < x0 || z1 < z0)
        return;
    const int32_t stamp = terrain_frame_stamp(t);
    // Far tiles are 128 samples wide. size_exponent must be at least 6, or F is 0 and the clamps
    // below get crossed bounds.
    const int32_t F = (1 << t->size_exponent) / 64;
    const int32_t fx0 = std::clamp(x0 >> 7, 0, F - 1), fx1 = std::clamp(x1 >> 7, 0, F - 1);
    const int32_t fz0 = std::clamp(z0 >> 7, 0, F - 1), fz1 = std::clamp(z1 >> 7, 0, F - 1);
    for (int32_t fz = fz0; fz <= fz1; fz++)
        for (int32_t fx = fx0; fx <= fx1; fx++)
            if (t->far_tile_states[fz * F + fx] == 0)
                t->far_tile_states[fz * F + fx] = stamp;
    // Levels below ground_texture_detail are left unstamped. A block spans 2^(level + 1) samples.
    for (int32_t level = std::max(ground_texture_detail, 0); level < ring_levels; level++) {
        const int32_t shift = level + 1, blocks = ring_blocks(t, level);
        int32_t wx, wz;
        ring_window(t, level, &wx, &wz);
        for (int32_t j = 0; j < 4; j++)
            for (int32_t i = 0; i < 4; i++) {
                const int32_t bx = wx + i, bz = wz + j;
                if (bx >= blocks || bz >= blocks)
                    continue;
                if (bx < (x0 >> shift) || bx > (x1 >> shift) || bz < (z0 >> shift) || bz > (z1 >> shift))
                    continue;
                // Slots are indexed by place in the current window, not by a fixed block of
                // ground.
                int32_t &slot = t->ring_stamps[level][j * 4 + i];
                if (slot == 0)
                    slot = stamp;
            }
    }
}

void invalidate_terrain_textures(terrain *t, int32_t x0, int32_t z0, int32_t x1, int32_t z1)
{
    if (t->texture_mode == 1) {
        stamp_terrain_areas(t, x0, z0, x1, z1);
        return;
    }
    if (t->texture_mode < 2 || !t->shading_block_dirty || x1 < x0 || z1 < z0)
        return;
    const int32_t B = t->shading_blocks;
    const int32_t bx0 = std::clamp(x0 / 384, 0, B - 1), bx1 = std::clamp(x1 / 384, 0, B - 1);
    const int32_t bz0 = std::clamp(z0 / 384, 0, B - 1), bz1 = std::clamp(z1 / 384, 0, B - 1);
    for (int32_t bz = bz0; bz <= bz1; bz++)
        for (int32_t bx = bx0; bx <= bx1; bx++) {
            // One bit per block: with B = 6, block (3, 2) has k = 15, which is bit 7 of byte 1.
            int32_t k = bz * B + bx;
            t->shading_block_dirty[k >> 3] = (uint8_t)(t->shading_block_dirty[k >> 3] | 1 << (k & 7));
        }
}

// Per-node errors of the terrain's level-of-detail quadtree: how far each
// node's two triangles stray from the samples they cover, raised so that
// neighbouring nodes never differ by more than one level. Computed in
// budgeted slices while the previous complete array stays in use.
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

int32_t level_base(int32_t level)
{
    return (int32_t)(((int64_t)1 << (2 * level)) / 3);
}

// The node's error from its deviation: the deviation over the error scale
// plus half the node's diagonal.
float node_error(const terrain *t, int32_t level, float deviation)
{
    float term = 0.0f;
    if (deviation > 0.0f) {
        term = deviation / t->lod_error_scale;
        // A scale of 0 asks for full detail everywhere.
        if (!(term <= 1e30f))
            term = 1e30f;
    }
    return term + t->world_width * 0.70710678f * std::ldexp(1.0f, -level);
}

// Deviation of one row of a triangle with its right angle at (cx, cz), legs
// of `side` samples stepping by (sx, sz).
float row_deviation(const terrain *t, int32_t cx, int32_t cz, int32_t sx, int32_t sz, int32_t side, int32_t row)
{
    const int32_t S = t->samples;
    const float *h = t->heights;
    const float base = h[(size_t)cz * S + cx];
    const float along_x = (h[(size_t)cz * S + cx + sx * side] - base) / (float)side;
    const float along_z = (h[(size_t)(cz + sz * side) * S + cx] - base) / (float)side;
    const int32_t z = cz + sz * row;
    const float row_base = base + along_z * (float)row;
    const float *samples = h + (size_t)z * S;
    float worst = 0.0f;
    for (int32_t m = 0; m <= side - row; m++) {
        float d = std::fabs(samples[cx + sx * m] - (row_base + along_x * (float)m));
        if (d > worst)
            worst = d;
    }
    return worst;
}

} // namespace

void note_terrain_height_change(terrain *t)
{
    t->lod.change_counter = t->lod.change_counter == INT32_MAX ? 1 : t->lod.change_counter + 1;
}

int update_lod_errors(terrain *t, int32_t budget)
{
    terrain_lod_state &s = t->lod;
    if (!t->heights || !t->lod_errors[0] || !t->lod_errors[1])
        return 1;
    if (s.finished_counter == s.change_counter)
        return 1;
    const int32_t n = t->size_exponent;
    if (s.finished_counter >= 0) {
        // A new pass; it finishes as the state of the counter now.
        s.finished_counter = -s.change_counter;
        s.level = n;
        s.node_x = s.node_z = s.triangle = s.row = 0;
        s.running_max = 0.0f;
    }
    int64_t remaining = budget;
    float *next = t->lod_errors[1];
    const float W = t->world_width;
    while (s.level >= 0) {
        const int32_t l = s.level, count = 1 << l, side = (t->samples - 1) >> l;
        const int32_t base = level_base(l);
        for (; s.node_z < count; s.node_z++, s.node_x = 0)
            for (; s.node_x < count; s.node_x++) {
                const int32_t x = s.node_x, z = s.node_z;
                const int32_t x0 = x * side, x1 = x0 + side, z0 = z * side, z1 = z0 + side;
                const bool same_parity = ((x ^ z) & 1) == 0;
                for (; s.triangle < 2; s.triangle++, s.row = 0) {
                    // Same parity: the diagonal runs (x1, z0)-(x0, z1), right
                    // angles at (x0, z0) and (x1, z1); else (x1, z0) and (x0, z1).
                    int32_t cx, cz = s.triangle == 0 ? z0 : z1;
                    if (same_parity)
                        cx = s.triangle == 0 ? x0 : x1;
                    else
                        cx = s.triangle == 0 ? x1 : x0;
                    const int32_t sx = cx == x0 ? 1 : -1, sz = cz == z0 ? 1 : -1;
                    if (s.row == 0)
                        remaining -= 10;
                    while (s.row <= side) {
                        float d = row_deviation(t, cx, cz, sx, sz, side, s.row);
                        if (d > s.running_max)
                            s.running_max = d;
                        remaining -= side - s.row - 1;
                        s.row++;
                        if (remaining < 0) {
                            s.budget = 0;
                            return 0;
                        }
                    }
                }
                const float e = node_error(t, l, s.running_max);
                float value = e * e;
                if (l < n) {
                    static const int32_t neighbours[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1},
                                                             {1, 2},  {0, 2},  {-1, 1}, {-1, 0}};
                    const int32_t fine = count * 2, fine_base = level_base(l + 1);
                    float m = 0.0f;
                    for (const auto &o : neighbours) {
                        int32_t nx = 2 * x + o[0], nz = 2 * z + o[1];
                        if (nx >= 0 && nz >= 0 && nx < fine && nz < fine)
                            m = std::max(m, next[fine_base + nz * fine + nx]);
                    }
                    float r = std::ldexp(1.0f, -(l + 1)) * W * 3.1622777f * 0.5004883f + std::sqrt(m);
                    value = std::max(value, r * r);
                    for (int32_t c = 0; c < 4; c++)
                        value = std::max(value, next[fine_base + (2 * z + (c >> 1)) * fine + 2 * x + (c & 1)]);
                }
                next[base + z * count + x] = value;
                s.triangle = 0;
                s.running_max = 0.0f;
            }
        s.node_z = 0;
        s.level--;
    }
    std::swap(t->lod_errors[0], t->lod_errors[1]);
    s.finished_counter = -s.finished_counter;
    s.level = n;
    s.node_x = s.node_z = s.triangle = s.row = 0;
    s.running_max = 0.0f;
    s.budget = remaining > INT32_MAX ? INT32_MAX : (int32_t)std::max<int64_t>(remaining, 0);
    return 1;
}

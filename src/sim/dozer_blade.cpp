// The bulldozer's blade against the terrain: it digs to a cylinder under
// its edge and pushes the soil downhill ahead, fills up to the edge, or
// smooths, and paints what it touches with the first tile.
#include "sim/sim.h"
#include "sim/contact_math.h"
#include "sim/dozer_local.h"

#include <algorithm>
#include <cmath>

using namespace contact_math;

namespace {

constexpr float blade_reach = 7.0f;      // from the hanging point to the blade's middle
constexpr float blade_half_width = 6.0f;
// Filling and smoothing act within 0.5 ft of the blade's edge.
constexpr float edge_reach2 = 0.25f;
constexpr int32_t smooth_half = 10;      // the mean of 21 x 21 samples
// The tile that digging and filling leave behind: the first of the table.
constexpr int32_t dug_material = 0;

bool inside(const terrain *t, int32_t i, int32_t j)
{
    return i >= 0 && j >= 0 && i < t->samples && j < t->samples;
}

float height_at(const terrain *t, int32_t i, int32_t j)
{
    const int32_t last = t->samples - 1;
    i = std::clamp(i, 0, last);
    j = std::clamp(j, 0, last);
    return t->heights[(size_t)j * (size_t)t->samples + (size_t)i];
}

// Heights outside the terrain, and all of a locked terrain, stay as they are.
void set_height(terrain *t, int32_t i, int32_t j, float h)
{
    if (inside(t, i, j))
        store_terrain_height(t, (size_t)j * (size_t)t->samples + (size_t)i, h);
}

float neighbourhood_mean(const terrain *t, int32_t i, int32_t j)
{
    double sum = 0.0;
    for (int32_t b = j - smooth_half; b <= j + smooth_half; b++)
        for (int32_t a = i - smooth_half; a <= i + smooth_half; a++)
            sum += height_at(t, a, b);
    const int32_t side = 2 * smooth_half + 1;
    return (float)(sum / (side * side));
}

bool within_reach(const terrain *t, vec3 p)
{
    const float w = t->world_width;
    return finite(p) && p.x >= -w && p.x <= 2.0f * w && p.z >= -w && p.z <= 2.0f * w;
}

// Tile of a sample: integer division truncating toward zero, as the tile map's
// own clamping then expects.
int32_t tile_of(int32_t sample) { return sample / 2; }

} // namespace

int dozer_blade_geometry(const terrain *t, const float forward[3], const float hang[3], float tilt,
                         dozer_blade *out)
{
    // An upright chassis has no heading to reach along.
    const float level = std::sqrt(forward[0] * forward[0] + forward[2] * forward[2]);
    if (!(level > 0.0f) || !std::isfinite(level) || !std::isfinite(tilt))
        return 0;
    const float fx = forward[0] / level, fz = forward[2] / level;
    const float s = 1.0f / std::sqrt(fx * fx + fz * fz + tilt * tilt);
    const vec3 centre = load(hang) + vec3{fx, tilt, fz} * (blade_reach * s);
    const vec3 side = vec3{fz, 0.0f, -fx} * (blade_half_width * s);
    const vec3 e1 = centre + side, e2 = centre - side;
    const float r = t->tile_size, c = t->cell_size;
    if (!within_reach(t, e1) || !within_reach(t, e2) || !(r > 0.0f) || !std::isfinite(r) || !(c > 0.0f))
        return 0;
    store(out->e1, e1);
    store(out->e2, e2);
    out->radius = r;
    return 1;
}

int work_dozer_blade(terrain *t, const dozer_blade *blade, int32_t mode)
{
    if (!t->heights || t->samples <= 0)
        return 0;
    const float c = t->cell_size, r = blade->radius;
    const vec3 e1 = load(blade->e1), e2 = load(blade->e2), edge = e2 - e1;
    const float edge2 = length2(edge);
    const int32_t i0 = (int32_t)std::floor((std::min(e1.x, e2.x) - r) / c);
    const int32_t i1 = (int32_t)std::ceil((std::max(e1.x, e2.x) + r) / c);
    const int32_t j0 = (int32_t)std::floor((std::min(e1.z, e2.z) - r) / c);
    const int32_t j1 = (int32_t)std::ceil((std::max(e1.z, e2.z) + r) / c);
    int touched = 0;
    for (int32_t j = j0; j <= j1; j++)
        for (int32_t i = i0; i <= i1; i++) {
            const float h = height_at(t, i, j);
            const vec3 sample = {(float)i * c, h - r, (float)j * c};
            float along = edge2 > 0.0f ? dot(sample - e1, edge) / edge2 : 0.0f;
            along = std::clamp(along, 0.0f, 1.0f);
            const vec3 p = e1 + edge * along;
            const vec3 d = p - sample;
            const float q = d.x * d.x + d.z * d.z;
            if (mode == blade_fill) {
                const float v = p.y - h;
                if (q <= edge_reach2 && v >= 0.0f) {
                    touched = 1;
                    push_soil(t, i, j, d.x, d.z, v, 0);
                    paint_dozer_tile(t, tile_of(i), tile_of(j), dug_material);
                }
            } else if (mode == blade_smooth) {
                if (q <= edge_reach2) {
                    touched = 1;
                    set_height(t, i, j, neighbourhood_mean(t, i, j));
                }
            } else if (mode == blade_dig_and_push || mode == blade_dig) {
                const float e = r * r - q;
                if (!(e > 0.0f))
                    continue;
                const float depth = std::sqrt(e) - d.y;
                if (!(depth > 0.0f))
                    continue;
                touched = 1;
                set_height(t, i, j, h - depth);
                paint_dozer_tile(t, tile_of(i), tile_of(j), dug_material);
                if (mode == blade_dig_and_push)
                    push_soil(t, i, j, -d.x, -d.z, depth, 1);
            }
        }
    if (touched) {
        shade_terrain_rect(t, i0, j0, i1, j1);
        note_terrain_height_change(t);
    }
    return touched;
}

void push_soil(terrain *t, int32_t i, int32_t j, float dx, float dz, float amount, int skip_first)
{
    // Nothing was taken out of the terrain there, and nothing can be put.
    if (!inside(t, i, j))
        return;
    const float c = t->cell_size;
    // Each step goes one sample on in a fixed direction along x or z, so the
    // walk leaves the terrain after at most 2 S steps.
    for (int first = 1;; first = 0) {
        const int32_t xi = dx < 0.0f ? i - 1 : i + 1, zj = dz < 0.0f ? j - 1 : j + 1;
        const float hx = height_at(t, xi, j), hz = height_at(t, i, zj);
        const bool along_x = hx < hz;
        const float low = along_x ? hx : hz;
        if (!(first && skip_first)) {
            const float g = height_at(t, i, j);
            if ((g + amount - low) / c <= 0.5f) {
                set_height(t, i, j, g + amount);
                return;
            }
            const float raised = std::max(low + c / 2.0f, g);
            set_height(t, i, j, raised);
            amount -= raised - g;
        }
        const int32_t ni = along_x ? xi : i, nj = along_x ? j : zj;
        if (!inside(t, ni, nj))
            return;  // the rest goes over the edge
        i = ni;
        j = nj;
    }
}

void dozer_tile_corners(terrain *t, int32_t tx, int32_t tz, int32_t material, int32_t mask)
{
    const int32_t index = tile_meeting_corners(t, tx, tz, material, mask, false);
    if (index >= 0)
        t->tile_map[(size_t)tz * ((size_t)1 << t->size_exponent) + (size_t)tx] = (uint8_t)index;
}

void paint_dozer_tile(terrain *t, int32_t tx, int32_t tz, int32_t material)
{
    if (!t->tile_map)
        return;
    const int32_t T = 1 << t->size_exponent;
    const int32_t cx = std::clamp(tx, 0, T - 1), cz = std::clamp(tz, 0, T - 1);
    if (t->tile_map[(size_t)cz * (size_t)T + (size_t)cx] == material)
        return;
    if (tx >= 0 && tz >= 0 && tx < T && tz < T)
        t->tile_map[(size_t)tz * (size_t)T + (size_t)tx] = (uint8_t)material;
    for (const tile_neighbour &n : tile_neighbours)
        dozer_tile_corners(t, tx + n.dx, tz + n.dz, material, n.mask);
}

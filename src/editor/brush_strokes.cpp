// Brush strokes: the height tools, Snap, tile painting and the simplified
// surface they measure, applied once per tick while the primary button is
// held, and the pan and widget drags of the same tick.
#include "editor/editor_local.h"
#include "core/hash.h"
#include "track/track.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Sample indices from world coordinates that may lie far outside the grid,
// or be no number at all, without overflowing an int.
int32_t floor_index(float v)
{
    // Written as a negated test so that NaN enters this branch too and becomes 0. The limits are
    // plus and minus 2^30, which leaves room to add small offsets to the result without overflow.
    if (!(v > -1073741824.0f))
        return std::isnan(v) ? 0 : -1073741824;
    if (v > 1073741824.0f)
        return 1073741824;
    return (int32_t)std::floor(v);
}

int32_t ceil_index(float v)
{
    if (!(v > -1073741824.0f))
        return std::isnan(v) ? 0 : -1073741824;
    if (v > 1073741824.0f)
        return 1073741824;
    return (int32_t)std::ceil(v);
}

// Indices outside the grid take the nearest border sample. They are 64-bit so that callers can add
// a block size of up to 2^30 without overflow. Rows run along i.
float base_height(const terrain *t, int64_t j, int64_t i)
{
    const int64_t last = t->samples - 1;
    j = std::clamp<int64_t>(j, 0, last);
    i = std::clamp<int64_t>(i, 0, last);
    return editor_base_heights[(size_t)i * (size_t)t->samples + (size_t)j];
}

// The base surface over blocks of 2^shift samples at sample coordinates
// (u, v): the block's two triangles, split as the terrain splits its cells.
float block_surface(const terrain *t, int32_t shift, float u, float v)
{
    // With d = 4, the point (5, 2) lies in the block at j0 = 4, i0 = 0, with fx = 0.25 and fz =
    // 0.5. Bit d is set in j0 but not in i0, so the second diagonal applies, and as fx + fz is
    // 0.75 the height is h00 + 0.25 (h10 - h00) + 0.5 (h01 - h00).
    const int32_t d = 1 << shift;
    const float reach = (float)d + (float)t->samples;
    // Blocks beyond the grid see only its border samples: farther points
    // give the same heights.
    u = std::clamp(u, -(float)d, reach);
    v = std::clamp(v, -(float)d, reach);
    // Masking the low bits rounds down to a multiple of d for negative values too: with d = 4, -1
    // becomes -4.
    const int32_t j0 = (int32_t)std::floor(u) & ~(d - 1), i0 = (int32_t)std::floor(v) & ~(d - 1);
    const float fx = (u - (float)j0) / (float)d, fz = (v - (float)i0) / (float)d;
    const float h00 = base_height(t, j0, i0), h10 = base_height(t, (int64_t)j0 + d, i0);
    const float h01 = base_height(t, j0, (int64_t)i0 + d), h11 = base_height(t, (int64_t)j0 + d, (int64_t)i0 + d);
    // Comparing bit d of both coordinates alternates the diagonal like a chessboard, so that
    // adjacent blocks split opposite ways.
    if ((j0 & d) == (i0 & d)) {
        // Diagonal from (j0, i0) to (j0 + d, i0 + d).
        if (fx >= fz)
            return h00 + fx * (h10 - h00) + fz * (h11 - h10);
        return h00 + fz * (h01 - h00) + fx * (h11 - h01);
    }
    // Diagonal from (j0 + d, i0) to (j0, i0 + d).
    if (fx + fz <= 1.0f)
        return h00 + fx * (h10 - h00) + fz * (h01 - h00);
    return h11 + (1.0f - fx) * (h01 - h11) + (1.0f - fz) * (h10 - h11);
}

// A higher level means smaller blocks: with a size exponent of 10, level 7 gives shift 3, or
// blocks of 8 samples. The clamp keeps 1 << shift within an int.
int32_t level_shift(const terrain *t, int32_t level)
{
    return std::clamp(t->size_exponent - level, 0, 30);
}

// To be called after the heights of the rectangle are stored, since the shading is made from them
// here. The bounds are inclusive sample indices and may lie just outside the grid, as snap_brush
// passes them.
void mark_height_edit(terrain *t, int32_t j0, int32_t i0, int32_t j1, int32_t i1)
{
    undo_snapshot_pending = 1;
    set_editor_status("Update needed!");
    shade_terrain_rect(t, j0, i0, j1, i1);
    note_terrain_height_change(t);
}

// Relies on the four gradient tools being adjacent in the enumeration, from linear paint to radial
// add.
bool is_gradient_brush(int32_t mode)
{
    return mode >= tool_linear_paint && mode <= tool_radial_add;
}

// The sum of the base heights over a disc of rows around a sample, kept
// while the disc slides along a row: each row of the disc gives up its
// leftmost column and takes one on the right.
struct disc_sum {
    std::vector<int32_t> widths; // half-width of row k, at k + I - 1
    int32_t radius = 1;
    double count = 0, total = 0;

    void set_radius(int32_t I)
    {
        radius = I;
        widths.resize((size_t)(2 * I - 1));
        count = 0;
        for (int32_t k = -(I - 1); k <= I - 1; k++) {
            const int32_t w = (int32_t)std::sqrt((double)(I * I - k * k));
            widths[(size_t)(k + I - 1)] = w;
            count += 2 * w + 1;
        }
    }
    // Sums the whole disc afresh, so rounding errors from sliding do not carry over from one row
    // to the next.
    void start_row(const terrain *t, int32_t i, int32_t j)
    {
        total = 0;
        for (int32_t k = -(radius - 1); k <= radius - 1; k++) {
            const int32_t w = widths[(size_t)(k + radius - 1)];
            for (int32_t m = j - w; m <= j + w; m++)
                total += base_height(t, m, (int64_t)i + k);
        }
    }
    // From the disc around column j to the one around j + 1.
    void slide(const terrain *t, int32_t i, int32_t j)
    {
        // A row of half-width w covers j - w to j + w before the move and j + 1 - w to j + 1 + w
        // after it, so just two samples per row change.
        for (int32_t k = -(radius - 1); k <= radius - 1; k++) {
            const int32_t w = widths[(size_t)(k + radius - 1)];
            total += base_height(t, (int64_t)j + 1 + w, (int64_t)i + k) - base_height(t, (int64_t)j - w, (int64_t)i + k);
        }
    }
    float mean() const { return (float)(total / count); }
};

// The mean of the surface along the Smudge direction from a sample.
float smudge_target(const terrain *t, float x, float z, const float v[2], float A)
{
    const float c = t->cell_size, reach = c * A;
    double sum = 0;
    int32_t count = 0;
    for (int32_t m = 0;; m++) {
        const float s = (float)m * c * 0.5f;
        // The negated test also stops on NaN, and the cap limits a sample to 4097 points however
        // large the amount is.
        if (!(s < reach) || m > 4096)
            break;
        sum += editor_mesh_height_at(t, t->size_exponent, x + s * v[0], z + s * v[1]);
        count++;
    }
    return count ? (float)(sum / count) : editor_mesh_height_at(t, t->size_exponent, x, z);
}

// Targets are computed from the base heights, not from what the stroke has already changed, so
// holding the button does not pile up raise upon raise: a base of 10 and an amount of 3 aim at 13
// on each pass.
void height_brush(terrain *t, const float P[2])
{
    const int32_t mode = editor_tool;
    if (is_gradient_brush(mode) && !selected_gradient_record())
        return;
    float v[2] = {0.0f, 0.0f};
    if (mode == tool_smudge) {
        const float dx = smudge_point[0] - P[0], dz = smudge_point[1] - P[1];
        const float length_squared = dx * dx + dz * dz;
        // The pointer must be at least one world unit from the trailing point, or the direction
        // would be unreliable; this also avoids dividing by zero.
        if (!(length_squared >= 1.0f))
            return;
        const float length = std::sqrt(length_squared);
        v[0] = dx / length;
        v[1] = dz / length;
        // The trailing point is put one unit behind the pointer, on the side it came from. The
        // smudge therefore samples the surface the pointer has just left.
        smudge_point[0] = P[0] + v[0];
        smudge_point[1] = P[1] + v[1];
    }
    const int32_t S = t->samples, last = S - 1;
    const float c = t->cell_size;
    const float R = editor_brush_radius(), Ri = editor_inner_radius(), A = editor_amount();
    // Floor and ceiling make the window enclose the whole disc, and clamping keeps it inside the
    // grid. A brush wholly off the grid still gives a strip of border samples, which the distance
    // test below rejects.
    const int32_t j0 = std::clamp(floor_index((P[0] - R) / c), 0, last);
    const int32_t j1 = std::clamp(ceil_index((P[0] + R) / c), 0, last);
    const int32_t i0 = std::clamp(floor_index((P[1] - R) / c), 0, last);
    const int32_t i1 = std::clamp(ceil_index((P[1] + R) / c), 0, last);
    const int32_t submode = (int32_t)editor_submode.value;
    // A share of the full change per pass, used by the gradient brushes alone; the other tools use
    // the amount itself.
    const float approach = std::clamp(A, 0.0f, 1.0f);

    disc_sum disc;
    if (mode == tool_smooth)
        disc.set_radius(std::clamp((int32_t)A, 1, 1024));
    for (int32_t i = i0; i <= i1; i++) {
        if (mode == tool_smooth)
            disc.start_row(t, i, j0);
        for (int32_t j = j0; j <= j1; j++) {
            const float x = (float)j * c, z = (float)i * c;
            const float dx = x - P[0], dz = z - P[1];
            const float d = std::sqrt(dx * dx + dz * dz);
            if (d < R) {
                float weight = 1.0f;
                if (!(d < Ri)) {
                    // The weight falls smoothly from 1 at the inner radius to 0 at the outer one;
                    // halfway, f = 0.5 gives 1 - 0.75 + 0.25 = 0.5. With equal radii this branch
                    // is not reached, so R - Ri is not zero here.
                    const float f = (d - Ri) / (R - Ri);
                    weight = 1.0f - 3.0f * f * f + 2.0f * f * f * f;
                }
                const size_t index = (size_t)i * (size_t)S + (size_t)j;
                const float b = editor_base_heights[index];
                float K = b;
                switch (mode) {
                case tool_raise:
                    K = b + A;
                    break;
                case tool_lower:
                    K = b - A;
                    break;
                case tool_smooth:
                    K = disc.mean();
                    break;
                case tool_smudge:
                    K = smudge_target(t, x, z, v, A);
                    break;
                case tool_linear_paint:
                    K = linear_gradient_value(x, z);
                    break;
                case tool_linear_add:
                    K = b + linear_gradient_value(x, z);
                    break;
                case tool_radial_paint:
                    K = radial_gradient_value(x, z);
                    break;
                case tool_radial_add:
                    K = b + radial_gradient_value(x, z);
                    break;
                default:
                    break;
                }
                // With a base of 10, a target of 14 and a weight of 0.5, M is 12. A current height
                // of 11 gives way to it, but one of 13 stays, being farther from the base.
                float M = b + (K - b) * weight;
                const float h = t->heights[index];
                // A stroke never undoes part of its own effect.
                if (std::fabs(M - b) > std::fabs(h - b)) {
                    if (is_gradient_brush(mode)) {
                        // Gradient tools approach their result over several passes: from a base of
                        // 10 towards 18 with approach 0.25, each pass adds 2. The min and max stop
                        // the last step at M.
                        const float step = (M - b) * approach;
                        M = step >= 0.0f ? std::min(M, h + step) : std::max(M, h + step);
                    }
                    // The limit is the base height, not the current one: a raise-only stroke whose
                    // target lies below the base stores the base.
                    if (submode == submode_raise_only)
                        M = std::max(M, b);
                    else if (submode == submode_lower_only)
                        M = std::min(M, b);
                    store_terrain_height(t, index, M);
                }
            }
            // Slides even for samples outside the brush, so that the sum stays centred on column
            // j; skipping one would shift all later means in the row.
            if (mode == tool_smooth && j < j1)
                disc.slide(t, i, j);
        }
    }
    mark_height_edit(t, j0, i0, j1, i1);
}

// Replaces the block under the pointer by the two flat triangles through its corner heights.
// Passing the size exponent minus the shift as the level makes level_shift return that same shift.
// The far edges belong to the next blocks, but both sides interpolate the same two corners there,
// so the heights agree.
void snap_brush(terrain *t, const float P[2])
{
    int32_t block[4];
    const int32_t level = t->size_exponent - snap_block(t, P, block);
    const int32_t j0 = block[0], i0 = block[1], j1 = block[2], i1 = block[3];
    for (int32_t i = i0; i <= i1; i++)
        for (int32_t j = j0; j <= j1; j++)
            store_terrain_height(t, (size_t)i * (size_t)t->samples + (size_t)j, editor_mesh_height(t, level, j, i));
    // Reaches one sample past the block on each side, so that the samples bordering it are shaded
    // again too.
    mark_height_edit(t, j0 - 1, i0 - 1, j1 + 1, i1 + 1);
}

void paint_tiles(terrain *t, const float P[2])
{
    const int32_t last = t->samples - 2;
    const float c = t->cell_size, R = editor_brush_radius();
    const int32_t j0 = std::clamp(floor_index((P[0] - R) / c), 0, last);
    const int32_t j1 = std::clamp(ceil_index((P[0] + R) / c), 0, last);
    const int32_t i0 = std::clamp(floor_index((P[1] - R) / c), 0, last);
    const int32_t i1 = std::clamp(ceil_index((P[1] + R) / c), 0, last);
    // Tiles leave the heights and so the shading as they are: only the
    // textures are out of date, over the tiles centred in the window and
    // the neighbours whose corners follow them, up to 3 samples beyond it.
    invalidate_terrain_textures(t, j0 - 3, i0 - 3, j1 + 3, i1 + 3);

    // The slider value must be a tile of this terrain and within the fixed table, since it indexes
    // tile_codes below.
    const int32_t m = (int32_t)tile_slider.value;
    if (m < 0 || m >= t->tile_count || m >= tile_table_size)
        return;
    int32_t variants[tile_table_size];
    int32_t variant_count = 0;
    // Tiles with the same code count as variants of one another. The chosen tile matches itself,
    // so the list holds at least one entry.
    for (int32_t k = 0; k < t->tile_count && k < tile_table_size; k++)
        if (t->tile_codes[k] == t->tile_codes[m])
            variants[variant_count++] = k;

    const int32_t T = 1 << t->size_exponent;
    // Tile centres lie at odd sample indices, two samples apart. Setting the low bit moves an even
    // start up to the first centre: 4 becomes 5, and 5 stays. Halving then gives the tile, so
    // centre 5 is tile 2.
    for (int32_t i = i0 | 1; i <= i1; i += 2)
        for (int32_t j = j0 | 1; j <= j1; j += 2) {
            const float dx = (float)j * c - P[0], dz = (float)i * c - P[1];
            if (!(std::sqrt(dx * dx + dz * dz) <= R))
                continue;
            const int32_t tx = j / 2, tz = i / 2;
            const int32_t chosen = variant_count >= 2 ? variants[random15() % (uint32_t)variant_count] : m;
            if (!t->locked && tx >= 0 && tx < T && tz >= 0 && tz < T) {
                t->modified = 1;
                t->tile_map[(size_t)tz * (size_t)T + (size_t)tx] = (uint8_t)chosen;
            }
            // The neighbours are matched to the selected tile m rather than to the variant drawn.
            // Each entry's mask is handed on to select the corners to match.
            for (const tile_neighbour &n : tile_neighbours)
                match_tile_corners(t, tx + n.dx, tz + n.dz, m, n.mask);
        }
}

void stroke_step(terrain *t)
{
    const int32_t tick = editor_tick_count;
    // Wrapping to 0 avoids signed overflow and keeps the rhythm: INT32_MAX leaves 31 modulo 32, so
    // the next count would be a multiple of 32 anyway.
    editor_tick_count = tick == INT32_MAX ? 0 : tick + 1;
    float P[2];
    pointer_world(P);
    switch (editor_tool) {
    case tool_raise:
    case tool_lower:
    case tool_smooth:
    case tool_smudge:
    case tool_linear_paint:
    case tool_linear_add:
    case tool_radial_paint:
    case tool_radial_add:
        // The terrain brushes act on ticks 0, 32, 64 and so on, and Snap on every 16th, because
        // they work through whole areas. The drags below run on each tick to follow the pointer.
        if (tick % 32 == 0)
            height_brush(t, P);
        break;
    case tool_snap:
        if (tick % 16 == 0)
            snap_brush(t, P);
        break;
    case tool_tilemap:
        if (tick % 32 == 0)
            paint_tiles(t, P);
        break;
    case tool_gradient_placement:
        gradient_placement_drag();
        break;
    case tool_gradient_edit:
        gradient_edit_drag();
        break;
    case tool_timing_gate:
        gate_drag();
        break;
    case tool_billboards:
        billboard_drag();
        break;
    case tool_statues:
        statue_drag();
        break;
    case tool_decals:
        decal_drag();
        break;
    default:
        break;
    }
}

} // namespace

// Finds the smallest block of 2^k cells at least as wide as the amount and returns k; block
// receives j0, i0, j1, i1, inclusive. With cells of 8 and an amount of 20, k is 2 (32 >= 20); a
// pointer at 50 is in cell 6, so the block runs from 4 to 8.
int32_t snap_block(const terrain *t, const float P[2], int32_t block[4])
{
    const int32_t last = t->samples - 1;
    const float c = t->cell_size, A = editor_amount();
    int32_t k = 0;
    while (k < 30 && !(c * std::exp2((float)k) >= A))
        k++;
    const int32_t d = 1 << k;
    auto block_start = [&](float w) {
        const int32_t cell = floor_index(w / c);
        // Positions before the grid use the first block, and those beyond it are held at the last
        // sample, where the block may shrink to a single row or column.
        return cell < 0 ? 0 : std::min(last, cell & ~(d - 1));
    };
    block[0] = block_start(P[0]);
    block[1] = block_start(P[1]);
    block[2] = (int32_t)std::clamp<int64_t>((int64_t)block[0] + d, 0, last);
    block[3] = (int32_t)std::clamp<int64_t>((int64_t)block[1] + d, 0, last);
    return k;
}

float editor_mesh_height(const terrain *t, int32_t level, int32_t j, int32_t i)
{
    return block_surface(t, level_shift(t, level), (float)j, (float)i);
}

// Takes world coordinates, where editor_mesh_height takes sample indices. At a level equal to the
// size exponent the blocks are single cells, which gives the base surface in full detail.
float editor_mesh_height_at(const terrain *t, int32_t level, float x, float z)
{
    float u = x / t->cell_size, v = z / t->cell_size;
    // The clamp in block_surface would let NaN through, and converting that to an integer is
    // undefined, so coordinates that are not finite become 0.
    if (!std::isfinite(u))
        u = 0.0f;
    if (!std::isfinite(v))
        v = 0.0f;
    return block_surface(t, level_shift(t, level), u, v);
}

void match_tile_corners(terrain *t, int32_t tx, int32_t tz, int32_t m, int32_t mask)
{
    // A negative index leaves the tile as it is. The tile coordinates are not checked again before
    // the write, so those outside the map must yield a negative index here.
    const int32_t index = tile_meeting_corners(t, tx, tz, m, mask, true);
    if (index < 0 || t->locked)
        return;
    t->modified = 1;
    t->tile_map[(size_t)tz * ((size_t)1 << t->size_exponent) + (size_t)tx] = (uint8_t)index;
}

// Runs once per tick. Without a terrain or its base heights nothing happens, since the brushes
// read both unchecked. The pan is applied before the stroke, so the stroke works with the view
// already moved.
void update_editor()
{
    terrain *t = editor_terrain;
    if (!t || !editor_base_heights)
        return;
    update_editor_focus();
    if (editor_panning) {
        const float p = editor_pixel_size();
        // The centre moves against the mouse, so the ground follows the pointer: from anchor 100
        // to mouse 110 at 2 units per pixel, it shifts by -20. Resetting the anchor leaves just
        // the new movement for the next tick.
        editor_view_centre[0] += (editor_pan_anchor[0] - (float)mouse_x) * p;
        editor_view_centre[1] += (editor_pan_anchor[1] - (float)mouse_y) * p;
        editor_pan_anchor[0] = (float)mouse_x;
        editor_pan_anchor[1] = (float)mouse_y;
    }
    if (editor_drag >= drag_widget)
        activate_held_widget();
    if (editor_drag == 1)
        stroke_step(t);
}

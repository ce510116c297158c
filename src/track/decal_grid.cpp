// The 8 x 8 grid of decal indices over the terrain, for finding the decals
// that touch a texture area.
#include "track/track.h"
#include "track/track_local.h"

#include <cmath>
#include <cstring>

namespace {

// Files decals by bounding box into grid cells, so that a query reads only the cells its rectangle
// touches. Each cell lists decal indices in ascending order, and a query over several cells merges
// those lists. Adding and removing also invalidate the terrain textures under the decal as it
// stands at that moment, so a decal that moves has to be removed before the change and added after
// it for both places to be covered.
const decal *decal_at(const terrain *t, int32_t index)
{
    if (!t->decals.data || index < 0 || index >= t->decals.count)
        return nullptr;
    return (const decal *)t->decals.data + index;
}

// Half extents of the decal's bounding box along x and z.
void decal_half_extents(const decal &d, float *ex, float *ez)
{
    *ex = std::fabs(d.cos_angle * d.aspect * d.size * 0.5f) + std::fabs(d.sin_angle * d.size * 0.5f);
    *ez = std::fabs(d.cos_angle * d.size * 0.5f) + std::fabs(d.sin_angle * d.aspect * d.size * 0.5f);
}

// An element size of 0 marks a cell not used yet; it is set up at first access, even by a query.
growable_array &grid_cell(terrain *t, int32_t cx, int32_t cz)
{
    growable_array &cell = t->decal_grid[cz * 8 + cx];
    if (!cell.element_size)
        growable_init(&cell, sizeof(int32_t));
    return cell;
}

void insert_sorted(growable_array &cell, int32_t index)
{
    int32_t *entries = (int32_t *)cell.data;
    int32_t at = 0;
    while (at < cell.count && entries[at] <= index)
        at++;
    // The append makes room and may move the storage, so entries is fetched again below. Putting 7
    // into 2, 5, 9: at is 2, one entry (9) moves up and 7 takes its slot.
    if (!growable_append(&cell, &index))
        return;
    entries = (int32_t *)cell.data;
    memmove(entries + at + 1, entries + at, sizeof(int32_t) * (size_t)(cell.count - 1 - at));
    entries[at] = index;
}

} // namespace

int32_t decal_grid_cell(const terrain *t, float v)
{
    // Clamped as a float: a huge coordinate would not convert to an int.
    float f = std::floor(v / t->world_width * 8.0f);
    // Negated so that NaN also gives 0. In a world 800 wide, 250 falls in cell 2; 800 would be
    // cell 8 and is held to 7, so anything past the edge lands in a border cell.
    if (!(f >= 0.0f))
        return 0;
    return f > 7.0f ? 7 : (int32_t)f;
}

int decal_is_drawable(const decal *d)
{
    const float values[] = {d->x, d->z, d->angle, d->size, d->aspect, d->sin_angle, d->cos_angle};
    for (float v : values)
        if (!std::isfinite(v))
            return 0;
    return d->size != 0.0f && d->aspect != 0.0f;
}

void invalidate_textures_under_decal(terrain *t, int32_t decal_index)
{
    const decal *d = decal_at(t, decal_index);
    if (!d || !decal_is_drawable(d))
        return;
    float ex, ez;
    decal_half_extents(*d, &ex, &ez);
    // In samples, limited to a range that converts to int; the stamps clamp.
    const float limit = (float)(4 * t->samples);
    auto sample = [t, limit](float feet) {
        float v = std::rint(feet / t->cell_size);
        return (int32_t)(v < -limit ? -limit : (v > limit ? limit : v));
    };
    stamp_terrain_areas(t, sample(d->x - ex), sample(d->z - ez), sample(d->x + ex), sample(d->z + ez));
}

void add_decal_to_grid(terrain *t, int32_t decal_index)
{
    const decal *d = decal_at(t, decal_index);
    if (!d || !decal_is_drawable(d))
        return;
    invalidate_textures_under_decal(t, decal_index);
    float ex, ez;
    decal_half_extents(*d, &ex, &ez);
    const int32_t cx0 = decal_grid_cell(t, d->x - ex), cx1 = decal_grid_cell(t, d->x + ex);
    const int32_t cz0 = decal_grid_cell(t, d->z - ez), cz1 = decal_grid_cell(t, d->z + ez);
    for (int32_t cz = cz0; cz <= cz1; cz++)
        for (int32_t cx = cx0; cx <= cx1; cx++)
            insert_sorted(grid_cell(t, cx, cz), decal_index);
}

void remove_decal_from_grid(terrain *t, int32_t decal_index)
{
    invalidate_textures_under_decal(t, decal_index);
    // Every cell: the decal may have moved or changed since it was added.
    for (growable_array &cell : t->decal_grid) {
        int32_t *entries = (int32_t *)cell.data;
        int32_t kept = 0;
        // Closes the gaps in place, keeping the order and dropping every copy of the index. Higher
        // indices are not renumbered.
        for (int32_t k = 0; k < cell.count; k++)
            if (entries[k] != decal_index)
                entries[kept++] = entries[k];
        cell.count = kept;
    }
}

void rebuild_decal_grid(terrain *t)
{
    for (growable_array &cell : t->decal_grid)
        cell.count = 0;
    for (int32_t k = 0; k < t->decals.count; k++)
        add_decal_to_grid(t, k);
}

const int32_t *query_decals(terrain *t, float x0, float z0, float x1, float z1, int32_t *count)
{
    *count = 0;
    if (!t->decals.data)
        return nullptr;
    const int32_t cx0 = decal_grid_cell(t, x0), cx1 = decal_grid_cell(t, x1);
    const int32_t cz0 = decal_grid_cell(t, z0), cz1 = decal_grid_cell(t, z1);
    if (cx0 == cx1 && cz0 == cz1) {
        const growable_array &cell = grid_cell(t, cx0, cz0);
        *count = cell.count;
        // This is the terrain's own storage: the caller must not free it, nor keep it across a
        // grid change.
        return (const int32_t *)cell.data;
    }
    for (growable_array &list : t->decal_merge_lists)
        if (!list.element_size)
            growable_init(&list, sizeof(int32_t));
    // The two lists take turns as input and output, and after the last flip current names the
    // finished one: three cells end in list 1, four in list 0. The next such query overwrites the
    // result.
    int current = 0;
    t->decal_merge_lists[0].count = 0;
    for (int32_t cz = cz0; cz <= cz1; cz++)
        for (int32_t cx = cx0; cx <= cx1; cx++) {
            merge_index_lists(&t->decal_merge_lists[current], &grid_cell(t, cx, cz),
                              &t->decal_merge_lists[1 - current]);
            current = 1 - current;
        }
    *count = t->decal_merge_lists[current].count;
    return (const int32_t *)t->decal_merge_lists[current].data;
}

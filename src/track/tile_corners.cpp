// What the tools that reshape the ground share: the corner materials a tile
// code stands for, the search for a tile with given corners (how painted
// ground meets its neighbours), and the store of a reshaped height.
#include "track/track.h"

#include <algorithm>

const tile_neighbour tile_neighbours[8] = {{-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5},
                                           {1, 0, 10},  {-1, 1, 4}, {0, 1, 12}, {1, 1, 8}};

void tile_corner_materials(int32_t code, int32_t materials[tile_corners])
{
    const uint32_t bits = (uint32_t)code;
    const int32_t flagged = (int32_t)((bits >> 8) & 0xff), other = (int32_t)((bits >> 16) & 0xff);
    for (int32_t k = 0; k < tile_corners; k++)
        materials[k] = (bits >> k) & 1 ? flagged : other;
}

int32_t find_tile_with_corners(const terrain *t, const int32_t materials[tile_corners])
{
    for (int32_t index = 0; index < t->tile_count && index < tile_table_size; index++) {
        int32_t corners[tile_corners];
        tile_corner_materials(t->tile_codes[index], corners);
        bool same = true;
        for (int32_t k = 0; k < tile_corners && same; k++)
            same = corners[k] == materials[k];
        if (same)
            return index;
    }
    return -1;
}

int32_t tile_meeting_corners(const terrain *t, int32_t tx, int32_t tz, int32_t material, int32_t mask,
                             bool unless_matching)
{
    // A tile outside the map never changes, so it needs no search.
    const int32_t T = 1 << t->size_exponent;
    if (!t->tile_map || tx < 0 || tz < 0 || tx >= T || tz >= T)
        return -1;
    int32_t corners[tile_corners];
    tile_corner_materials(t->tile_codes[t->tile_map[(size_t)tz * (size_t)T + (size_t)tx]], corners);
    bool matching = true;
    for (int32_t k = 0; k < tile_corners; k++)
        if (mask & (1 << k)) {
            matching = matching && corners[k] == material;
            corners[k] = material;
        }
    if (matching && unless_matching)
        return -1;
    return find_tile_with_corners(t, corners);
}

void store_terrain_height(terrain *t, size_t index, float h)
{
    if (t->locked)
        return;
    t->modified = 1;
    t->max_height = std::max(t->max_height, h);
    t->min_height = std::min(t->min_height, h);
    t->heights[index] = h;
}

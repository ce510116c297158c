// The corner materials a tile code stands for, and the search for a tile with
// given corners: how painted ground meets its neighbours.
#include "track/track.h"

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

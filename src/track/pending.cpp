// Stand-ins until the terrain renderer's data lands.
#include "track/track.h"

int32_t ground_texture_detail = 1;
int update_lod_errors(terrain *, int32_t) { return 1; }
void upload_shading_blocks(terrain *, int32_t) {}
void add_decal_to_grid(terrain *, int32_t) {}

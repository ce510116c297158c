// Stand-ins until the renderer lands.
#include "render/render.h"

int32_t fugly;
int32_t has_mmx;
int32_t ground_texture_detail = 1;
int32_t print_orientation;

float fov = 90.0f;
void set_projection(float, float, float) {}
void draw_loading_screen(const char *) {}
int update_lod_errors(terrain *, int32_t) { return 1; }
void upload_shading_blocks(terrain *, int32_t) {}
void add_decal_to_grid(terrain *, int32_t) {}

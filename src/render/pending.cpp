// Stand-ins until the renderer lands.
#include "render/render.h"

int32_t fugly;
int32_t has_mmx;
int32_t ground_texture_detail = 1;
int32_t print_orientation;

float fov = 110.0f;
void set_projection(float, float, float) {}
void draw_loading_screen(const char *) {}
int update_lod_errors(terrain *, int32_t) { return 1; }
void upload_shading_blocks(terrain *, int32_t) {}
void add_decal_to_grid(terrain *, int32_t) {}
void draw_first_person_view(dxBody *, int32_t) {}
void draw_keyframe_camera() {}
void draw_chase_camera(rider *, const float *) {}
void draw_orbit_camera(rider *, const float *) {}
void control_orbit_camera(const controls *) {}
void control_free_camera(const controls *) {}
growable_array camera_keys;
uint32_t splash_texture;
void detect_mmx() { has_mmx = 1; }
float camera_position[3];
int32_t drawn_vertex_count;
int32_t drawn_triangle_count;

// Stand-ins until the renderer lands.
#include "render/render.h"

int32_t fugly;
int32_t has_mmx;
int32_t print_orientation;

float fov = 110.0f;
void set_projection(float, float, float) {}
void draw_loading_screen(const char *) {}
void draw_first_person_view(dxBody *, int32_t) {}
void draw_keyframe_camera() {}
void draw_chase_camera(rider *, const float *) {}
void draw_orbit_camera(rider *, const float *) {}
void control_orbit_camera(const controls *) {}
void control_free_camera(const controls *) {}
growable_array camera_keys;
uint32_t splash_texture;
void detect_mmx() { has_mmx = 1; }

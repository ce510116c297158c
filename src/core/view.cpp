/*
 * Holds the shared view state, starting as an unrotated camera at the origin.
 */
#include "core/view.h"

float camera_position[3];
float camera_rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
float camera_velocity[3];
float screen_half_width = 1.0f;
float screen_half_height = 0.75f;
int32_t drawn_vertex_count;
int32_t drawn_triangle_count;

#include "core/view.h"

float camera_position[3];
int32_t drawn_vertex_count;
int32_t drawn_triangle_count;

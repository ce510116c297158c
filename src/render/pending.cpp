// Stand-ins until the renderer lands.
#include "render/render.h"

int32_t fugly;
int32_t has_mmx;
int32_t ground_texture_detail = 1;
int32_t print_orientation;

// Stand-ins until the file, stream, texture and model modules land.
#include "core/core.h"

int32_t texture_detail = 1;
int32_t texture_compress;
int32_t use_shader;
int32_t no_vertex_arrays;
float lod_scale = 1.0f;
float lod_bias;
int32_t reflections = 1;

// Stand-ins until the model module lands.
#include "core/core.h"

int32_t use_shader;
int32_t no_vertex_arrays;
float lod_scale = 1.0f;
float lod_bias;
int32_t reflections = 1;

model *load_model(const char *) { return nullptr; }
const char *get_model_name(const model *) { return nullptr; }

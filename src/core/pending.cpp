// Stand-ins until the file, stream, texture and model modules land.
#include "core/core.h"

int32_t texture_detail = 1;
int32_t texture_compress;
int32_t use_shader;
int32_t no_vertex_arrays;
float lod_scale = 1.0f;
float lod_bias;
int32_t reflections = 1;

uint32_t texture_memory;
uint32_t load_texture(const char *) { return 0; }
const char *get_texture_name(uint32_t) { return nullptr; }
const char *get_texture_text(uint32_t) { return nullptr; }
uint32_t make_number_texture(const char *, int32_t, int32_t, const uint8_t *, const uint8_t *)
{
    return 0;
}
model *load_model(const char *) { return nullptr; }
int load_image(const char *, uint8_t **, int32_t *, int32_t *) { return 0; }
uint32_t create_texture_default(uint8_t *, int32_t, int32_t, int32_t) { return 0; }
uint32_t create_texture_single(uint8_t *, int32_t, int32_t, int32_t) { return 0; }
const char *get_image_name(const uint8_t *) { return nullptr; }
const char *get_model_name(const model *) { return nullptr; }

// Stand-ins until the track module lands.
#include "track/track.h"

const char *track_dir;
const char *track_title;
float ground_detail_scale = 0.125f / 70.0f;
int32_t ground_texture_size = 64;
int32_t ground_mipmaps = 1;
int32_t terrain_shaders;
int32_t editor_mode;
int32_t first_lap_length, normal_lap_length;

// Track and terrain: the track folder's files, the terrain record and its queries, statues.
#pragma once

#include "core/core.h"

// The loaded track and settings read here, set by the start-up and the command line.
/// Folder name of the loaded (or the next) track; NULL when none.
extern const char *track_dir;
/// Long name of the loaded track; NULL when none.
extern const char *track_title;
/// Terrain level-of-detail error factor (0.125 / ground detail, or --detail).
extern float ground_detail_scale;
/// Edge of a terrain texture in pixels (32..1024).
extern int32_t ground_texture_size;
/// Terrain textures get mip maps.
extern int32_t ground_mipmaps;
/// Terrain drawn with shader programs (normal maps).
extern int32_t terrain_shaders;
/// Tracks load their editor information (--editor).
extern int32_t editor_mode;

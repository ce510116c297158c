// The texture manager: caching, generations, animations and links.
#pragma once

#include "core/core.h"

// Settings read here, set by the start-up and the command line.
/// Top mip levels dropped from every texture (0..10; --texture-detail 0..4).
extern int32_t texture_detail;
/// Texture compression: 0 never, 1 when the options ask, 2 always.
extern int32_t texture_compress;

/// The GL name of the texture file `name` (cached), or 0.
uint32_t load_texture(const char *name);
/// The file name the cache holds for a GL texture, or NULL.
const char *get_texture_name(uint32_t texture);
/// The options text the cache holds for a GL texture, or NULL.
const char *get_texture_text(uint32_t texture);
/// A number plate: `text` in `ink` on `background` (RGB bytes), width x height.
uint32_t make_number_texture(const char *text, int32_t width, int32_t height,
                             const uint8_t ink[3], const uint8_t background[3]);
/// Bytes of texture memory uploaded and still counted.
extern uint32_t texture_memory;

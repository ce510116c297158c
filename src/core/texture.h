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
/// An RGBA image with its mip chain, cached; 1 or 0. The caller must not free it.
int load_image(const char *name, uint8_t **pixels, int32_t *width, int32_t *height);
/// Upload level 0 and its mip chain (flags 0) or level 0 only (flags 8).
uint32_t create_texture_default(uint8_t *pixels, int32_t width, int32_t height, int32_t channels);
uint32_t create_texture_single(uint8_t *pixels, int32_t width, int32_t height, int32_t channels);
/// The cached file name of a texture or image, or NULL.
const char *get_image_name(const uint8_t *pixels);

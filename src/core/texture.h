// The texture manager: caching, generations, detail reduction, animations
// and links. Textures are named by their OpenGL texture names (0 = failure).
#pragma once

#include "core/core.h"

struct stream;

// Settings read here, set by the start-up and the command line.
/// Top mip levels dropped from every texture (0..10; --texture-detail 0..4).
extern int32_t texture_detail;
/// Texture compression: 0 never, 1 when the options ask, 2 always.
extern int32_t texture_compress;

/// Upload flags.
constexpr int32_t texture_repeat_x = 1;
constexpr int32_t texture_repeat_y = 2;
constexpr int32_t texture_compressed = 4;
constexpr int32_t texture_single_level = 8;

/// One loaded texture; heap, the name stored in the same block.
struct texture_entry {
    uint32_t gl_name;
    int32_t generation;
    /// Texture memory its upload took.
    int32_t bytes;
    /// PNG text and ".info" contents, or NULL; owned.
    char *text;
    /// The file name as asked.
    char *name;
};

/// One loaded CPU image: RGBA with its mip chain; name in the same block.
struct image_entry {
    int32_t width, height, channels;
    uint8_t *pixels;
    int32_t generation;
    int32_t bytes;
    char *name;
};

/// One picture of an animation, with its mip chain.
struct animation_image {
    int32_t width, height, channels;
    uint8_t *pixels;
};

/// An animated texture (.seq): one block holding the record, the images and
/// the sequence; the pixels are separate blocks.
struct texture_animation {
    uint32_t gl_name;
    int32_t sequence_length;
    /// Image uploaded now.
    int32_t current_image;
    /// Ticks per step (at least 1).
    int32_t frame_time;
    int32_t loop;
    int32_t start_tick;
    int32_t stopped;
    int32_t image_count;
    animation_image *images;
    int32_t *sequence;
};

/// A link file's name and the texture it stands for (both interned).
struct texture_link {
    const char *link_name;
    const char *target;
};

/// Caches, created at the first load: entry pointers, animation pointers
/// and link records.
extern growable_array textures;
extern growable_array image_cache;
extern growable_array texture_animations;
extern growable_array texture_links;

/// The current generation: 0 at start-up, advanced by each race restart.
extern int32_t texture_generation;
/// Texture memory uploaded and still counted (bytes); race restart zeroes it.
extern uint32_t texture_memory;

/// The texture of `name` ('!' first: no detail reduction), cached; 0 on failure.
uint32_t load_texture(const char *name);

/// An RGBA image with its mip chain, cached; the caller must not free it.
int load_image(const char *name, uint8_t **pixels, int32_t *width, int32_t *height);

/// Upload level 0 and its chain (channels 1..4, flags above).
uint32_t create_texture(const uint8_t *pixels, int32_t width, int32_t height, int32_t channels, int32_t flags);
uint32_t create_texture_default(const uint8_t *pixels, int32_t width, int32_t height, int32_t channels);
uint32_t create_texture_single(const uint8_t *pixels, int32_t width, int32_t height, int32_t channels);

/// Drop up to `levels` top levels (never below 128 on either side) and
/// resample non-power-of-two images before `create_texture`.
uint32_t create_texture_fit(const uint8_t *pixels, int32_t width, int32_t height, int32_t channels, int32_t levels,
                            int32_t flags);

/// The same reduction for a CPU image: a new chain (the old one freed) or
/// the same pixels when nothing changed.
uint8_t *fit_image(uint8_t *pixels, int32_t *width, int32_t *height, int32_t channels, int32_t levels);

/// A number plate: `text` in the digit fonts, ink on background, with
/// transparent edges on every level.
uint32_t make_number_texture(const char *text, int32_t width, int32_t height, const uint8_t ink[3],
                             const uint8_t background[3]);

/// The cached file name / options text of a texture, or NULL.
const char *get_texture_name(uint32_t gl_name);
const char *get_texture_text(uint32_t gl_name);
/// The name of a cached image, or NULL.
const char *get_image_name(const uint8_t *pixels);

/// Once per drawn frame: show each running animation's image for `time` (ticks).
void update_animations(int32_t time);
/// Restart the animation of a texture at `start_tick` / stop it where it is.
void start_animation(uint32_t gl_name, int32_t start_tick);
void stop_animation(uint32_t gl_name);

/// Free the textures, images and animations of older race generations.
void purge_textures();

/// Read the rest of a .seq file after its "ANIM1" token: the images and the
/// sequence, no upload. NULL after logging what was wrong.
texture_animation *read_texture_animation(stream *s);

/// Free an animation block and its pictures.
void free_texture_animation(texture_animation *animation);

/// The target name of a link file after its "LINK" token: the rest of the
/// file (at most 1023 bytes) trimmed of white space.
void read_link_target(stream *s, char *target, size_t size);

/// Nearest-sample resampling of one level to a new size (new buffer with
/// room for the chain, which is built).
uint8_t *resample_image(const uint8_t *pixels, int32_t width, int32_t height, int32_t channels, int32_t new_width,
                        int32_t new_height);

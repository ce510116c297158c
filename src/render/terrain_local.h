// The terrain renderer's own steps: the level-of-detail selection and fans,
// the texture areas made on the GPU, and the CPU composition with its spans.
#pragma once

#include "render/render.h"
#include "track/track.h"

// ---------------------------------------------------------------------------
// Level of detail.

/// The sample column or row of a camera coordinate (feet), limited to +-2^24.
int32_t terrain_camera_sample(float feet, float cell);
/// Split-bit index of node (x, z) of a level: (4^level - 1) / 3 + z 2^level + x.
int32_t terrain_node_index(int32_t level, int32_t x, int32_t z);
/// 1 when the node is marked split in this frame's bitmap.
int32_t terrain_node_split(const terrain *t, int32_t level, int32_t x, int32_t z);
/// The frame's split set for the view in the record: the camera sample,
/// the view sign bits, the top levels, the windows around the camera and
/// the error-driven selection.
void select_terrain_split_set(terrain *t);
/// Marks the node split when the camera is within its error, then its
/// children, recursively.
void select_terrain_lod(terrain *t, int32_t level, int32_t x, int32_t z);
/// Draws a split node: its own fans and its split children, far first.
void draw_terrain_node(terrain *t, int32_t level, int32_t x, int32_t z);
/// One fan from the node's centre through `count` perimeter points from
/// `first` (0..7), edge midpoints only where the node across is split.
void draw_fan_immediate(terrain *t, int32_t level, int32_t x, int32_t z, int32_t first, int32_t count,
                        int32_t texture_level);
void draw_fan_arrays(terrain *t, int32_t level, int32_t x, int32_t z, int32_t first, int32_t count,
                     int32_t texture_level);
/// Binds the textures of the node's area at a texture level (6 = far
/// tiles), unless they are bound already.
void bind_terrain_block_textures(terrain *t, int32_t level, int32_t x, int32_t z, int32_t texture_level);
/// The texture level that shows a node: the finest ready ring at or above
/// its size, else 6 (far tiles).
int32_t terrain_node_texture_level(const terrain *t, int32_t level, int32_t x, int32_t z);
/// 1 when an unsplit node has a split neighbour one level finer (a crack);
/// the first crack ever found logs "Found a crack!".
int32_t check_terrain_cracks(const terrain *t);

// ---------------------------------------------------------------------------
// Texture areas made on the GPU (methods 2 and 3).

/// -1 until tested, then 1 when the renderer is an "ATI Radeon X1270".
extern int32_t x1270_workaround;

/// Makes the textures of one area: first tile (x0, z0), size in tiles.
void make_terrain_area(terrain *t, int32_t x0, int32_t z0, int32_t size, int32_t colour, int32_t normal,
                       int32_t specular);
/// Viewport and matrices that map the area onto the target texture; in
/// method 3 the framebuffer object draws into it. 0 when the framebuffer
/// is not complete ("Framebuffer error %x" printed).
int32_t begin_tile_render(terrain *t, int32_t x0, int32_t z0, int32_t size, int32_t target);
/// Tiles, decals and (without normal maps) the shading at double strength.
void render_tile_colour(terrain *t, int32_t x0, int32_t z0, int32_t size);
/// The area's normals and light, with the decals' normal maps turned onto them.
void render_tile_normals(terrain *t, int32_t x0, int32_t z0, int32_t size);
/// Constant (0, 1, 1) with the decals' specular maps over it.
void render_tile_specular(terrain *t, int32_t x0, int32_t z0, int32_t size);
/// Method 3: the framebuffer unbound and mips made; method 2: the frame
/// buffer copied into the target. Depth writes back on.
void finish_tile_render(terrain *t, int32_t target);
/// Binds the shading-block texture of the area (cells) on the active unit
/// and sets its texture matrix so that coordinates -1 .. 1 cover the area.
void draw_shading_blocks(terrain *t, int32_t x0, int32_t z0, int32_t size);
/// The decals over the area: variant 0 colour, 1 normal map, 2 specular.
void draw_decals_gpu(terrain *t, int32_t x0, int32_t z0, int32_t size, int32_t variant);
/// Pieces per side of a decal: 1, or with the X1270 workaround and a size
/// above 256 the smallest power of two k >= 2 with size / k <= 256.
int32_t decal_pieces(float size);

// ---------------------------------------------------------------------------
// CPU composition (method 1).

/// Composes the colour texture of an area and uploads it with its mips.
void compose_tile_cpu(terrain *t, int32_t target, int32_t x0, int32_t z0, int32_t size);
/// The composition without the upload: the area into `buffer` (size x size RGB).
void compose_tile_pixels(terrain *t, uint8_t *buffer, int32_t buffer_size, int32_t x0, int32_t z0, int32_t size);
/// One decal quad into the buffer: corners in pixels, `start` the corner
/// of texture (0, 0), texture steps (texels) per pixel along x and y.
void rasterize_decal(uint8_t *buffer, int32_t buffer_size, const uint8_t *image, int32_t width, int32_t height,
                     const float corners[4][2], int32_t start, const float step_x[2], const float step_y[2]);

/// Decal spans: `count` RGB pixels blended with an RGBA image sampled at
/// (u, v) (16.16 texels) stepping by (du, dv); nearest or bilinear.
using blend_span_function = void (*)(uint8_t *dest, int32_t count, const uint8_t *image, int32_t width,
                                     int32_t height, int32_t u, int32_t v, int32_t du, int32_t dv);
/// The shading span: `count` RGB pixels times the half-scale shading
/// interpolated at (x, z) (16.16 samples), x stepping by `step`.
using shade_span_function = void (*)(uint8_t *dest, int32_t count, const uint8_t *shading, int32_t samples,
                                     int32_t x, int32_t z, int32_t step);

void blend_span_nearest_plain(uint8_t *dest, int32_t count, const uint8_t *image, int32_t width, int32_t height,
                              int32_t u, int32_t v, int32_t du, int32_t dv);
void blend_span_bilinear_plain(uint8_t *dest, int32_t count, const uint8_t *image, int32_t width, int32_t height,
                               int32_t u, int32_t v, int32_t du, int32_t dv);
void shade_span_bilinear_plain(uint8_t *dest, int32_t count, const uint8_t *shading, int32_t samples, int32_t x,
                               int32_t z, int32_t step);
#if defined(__x86_64__)
#define KR_HAVE_SSE2_SPANS 1
/// The same spans in SSE2, byte for byte.
void blend_span_nearest(uint8_t *dest, int32_t count, const uint8_t *image, int32_t width, int32_t height,
                        int32_t u, int32_t v, int32_t du, int32_t dv);
void blend_span_bilinear(uint8_t *dest, int32_t count, const uint8_t *image, int32_t width, int32_t height,
                         int32_t u, int32_t v, int32_t du, int32_t dv);
void shade_span_bilinear(uint8_t *dest, int32_t count, const uint8_t *shading, int32_t samples, int32_t x,
                         int32_t z, int32_t step);
#endif

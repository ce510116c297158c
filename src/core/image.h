// Image codecs: PNG, PPM, PGM, Q6 and Q7, and the mip chain.
//
// A mip chain is level 0 (rows from the first stored row, channels
// interleaved, one byte each) followed directly by level 1, 2, ... down to
// 1 x 1, each side halved (at least 1); the buffer has one spare pixel.
// Readers allocate with xmalloc; the caller frees.
#pragma once

#include "core/core.h"

struct stream;

/// Last PPM or PGM header error ("Can't parse PPM header", ...).
extern char image_error[1024];

/// Largest side and pixel count accepted from a file; larger images are
/// refused before anything is allocated.
constexpr int32_t max_image_side = 16384;
/// 64 Mi pixels; the fuzz targets lower it to keep each run short.
extern int64_t max_image_pixels;

/// Flag of `downsample_image`: the largest alpha of a block instead of the mean.
constexpr int mip_max_alpha = 1;

/// True when width x height is a size the readers accept (both sides > 0).
bool image_size_ok(int64_t width, int64_t height);

/// Bytes of a whole chain of width x height with the spare pixel.
size_t mip_chain_bytes(int32_t width, int32_t height, int channels);

/// Bytes of level 0 alone.
size_t image_level_bytes(int32_t width, int32_t height, int channels);

/// First token "P3"/"P6" -> PPM, "Q6"/"Q7" -> Q image as RGB; RGB with mips.
int read_rgb_image(stream *s, uint8_t **pixels, int32_t *width, int32_t *height);

/// The rest of a PPM after its magic token: RGB with mips.
int read_ppm(const char *magic, stream *s, uint8_t **pixels, int32_t *width, int32_t *height);

/// The rest of a Q6/Q7 image after its magic token, as 3 or 4 channels with mips.
int read_q_image(const char *magic, stream *s, uint8_t **pixels, int32_t *width, int32_t *height, int channels);

/// A whole PGM ("P5" or "P2"): one byte per pixel, no mips.
int read_pgm(stream *s, uint8_t **pixels, int32_t *width, int32_t *height);

/// A PNG as RGB or RGBA with mips, and its options text (PNG text chunks
/// then the companion ".info" file; NULL when neither exists; caller frees).
int read_png_texture(const char *name, uint8_t **pixels, int32_t *width, int32_t *height, int32_t *channels,
                     char **text);

/// Any PNG as 16-bit grey samples, little-endian, top row first, no mips.
int read_png_gray16(const char *name, uint16_t **samples, int32_t *width, int32_t *height);

/// A PNG (RGBA with mips; RGB widened to RGBA, level 0 only, room for the
/// chain) or a Q6/Q7 file read with 4 channels (with mips).
int load_image_rgba(const char *name, uint8_t **pixels, int32_t *width, int32_t *height);

/// Write 16-bit grey samples (host order, top row first). 1 on success.
int write_png_gray16(const char *name, const uint16_t *samples, int32_t width, int32_t height);

/// The same PNG written into an open stream (left open). 1 on success.
int write_png_gray16_stream(stream *s, const uint16_t *samples, int32_t width, int32_t height);

/// Write 8-bit RGB pixels given bottom row first. 1 on success.
int write_png_rgb(const char *name, const uint8_t *pixels, int32_t width, int32_t height);

/// Build the chain after level 0 in a buffer with room for it.
void build_mips_rgb(uint8_t *pixels, int32_t width, int32_t height);
void build_mips_rgba(uint8_t *pixels, int32_t width, int32_t height);

/// Write the level after the given one right behind it (flags: mip_max_alpha).
void downsample_image(uint8_t *pixels, int32_t width, int32_t height, int channels, int flags);

/// RGBA pairs: `count` output pixels from 2 x count source pixels.
void downsample_row(const uint8_t *source, uint8_t *dest, int32_t count, int flags);

/// Build the chain after level 0 for any channel count (flags as above).
void build_mip_chain(uint8_t *pixels, int32_t width, int32_t height, int channels, int flags);

// Fonts and text drawing: one bitmap font for all text on screen, two digit
// fonts kept as CPU images for number plates, ANSI-style colour escapes.
#pragma once

#include "core/core.h"

/// A font read from an image whose glyph cells are delimited by marker pixels.
struct font {
    /// GL texture name; 0 when not uploaded.
    uint32_t texture;
    /// RGBA with mip chain, or NULL.
    uint8_t *pixels;
    int32_t width, height;
    /// Per character {u0, v0, u1, v1} as fractions of the image; 0 when absent.
    float glyphs[256][4];
    /// Per character advance in line heights (2/3 when absent).
    float advances[256];
};

/// All text on screen ("@font.png", '!' to '~'; uploaded, pixels freed).
extern font main_font;
/// Digits for number plates ("@numbers.png", "@numbers-condensed.png"; pixels kept).
extern font numbers_font;
extern font numbers_condensed_font;

/// 16 colours chosen by escape codes: 0-7 at intensity 0.75, 8-15 at 1.
extern const float text_palette[16][4];

/// Style flags: bits 0-3 palette index.
constexpr int32_t text_bold = 8;
constexpr int32_t text_caller_colour = 16;
constexpr int32_t text_shadow_pass = 32;
constexpr int32_t text_no_escapes = 64;

/// Most numbers one escape sequence may carry.
constexpr int32_t max_escape_numbers = 64;

/// Load the three fonts (start-up).
void load_fonts();

/// Read `image_name` and assign its cells to `characters` in order; the font
/// stays empty when the image cannot be read.
void load_font(font *f, const char *image_name, const char *characters);

/// Cut the cells of an RGBA image (level 0, room for the chain) into `f`,
/// clear the markers and build the chain. Keeps the pixels in `f`.
void parse_font_image(font *f, uint8_t *pixels, int32_t width, int32_t height, const char *characters);

/// Length of the escape sequence at `text` (which starts with code 27),
/// ending inside the text when the text ends first.
size_t escape_length(const char *text);

/// Width in line heights of the last line of `text` in `main_font`.
float get_text_width(const char *text);
/// The same in any font.
float get_font_text_width(const font *f, const char *text);

/// Draw at the modelview origin, one line height = 1 unit, the first line
/// from y 0 to 1, further lines below.
void draw_text_styled(float red, float green, float blue, float alpha, const char *text, int32_t flags);
void draw_text_colored(float red, float green, float blue, float alpha, const char *text);
void draw_text_white(const char *text);
/// The text with a black shadow of half the alpha, 1/16 right and down.
void draw_text_shadowed(float red, float green, float blue, float alpha, const char *text);
void draw_text_grey(const char *text);
/// Centred between x0 and x1 / right-aligned at x; the modelview is kept.
void draw_text_centered(float red, float green, float blue, float alpha, float x0, float x1, const char *text);
void draw_text_centered_shadowed(float red, float green, float blue, float alpha, float x0, float x1,
                                 const char *text);
void draw_text_right_shadowed(float red, float green, float blue, float alpha, float x, const char *text);

/// One batch of quads: positions 3 floats, texture coordinates 2, colours 4
/// per corner, 6 indices per quad.
void draw_glyph_quads(int32_t quad_count, const float *positions, const float *texture_coordinates,
                      const uint32_t *indices, const float *colours);

/// Paint `text` with the digit fonts centred into an RGBA image.
void render_text_to_image(uint8_t *pixels, int32_t width, int32_t height, float red, float green, float blue,
                          float alpha, const char *text);

// Fonts from marker-delimited glyph images, text measuring and drawing with
// colour escapes, and painting digits into number-plate images.
#include "core/core.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Turns images of marked-out glyph cells into fonts, then draws text from them with OpenGL or
// paints it straight into an RGBA image. load_fonts must run first: it fills the three fonts that
// the rest of the code shares, and while one is not loaded, drawing or painting with it does
// nothing. Screen text uses main_font in units of line height, so callers scale and place it
// through the current matrix. The shadowed, centred and right-aligned variants only shift that
// matrix and end in draw_text_styled, which walks the string, follows colour escapes and sends
// quads in batches. Painting into images works in whole pixels and reads the number fonts from
// memory.
font main_font;
// The two number fonts keep their pixels in memory and get no texture, because
// render_text_to_image reads them on the CPU.
font numbers_font;
font numbers_condensed_font;

// Indexed by the low four bits of a style: bit 0 is red, bit 1 green, bit 2 blue, and rows 8 to 15
// are the brighter set. Row 8 is still black. The alpha column is not used for drawing, as
// draw_text_styled puts the caller's alpha in its place.
const float text_palette[16][4] = {
    {0, 0, 0, 1},          {0.75f, 0, 0, 1},     {0, 0.75f, 0, 1},     {0.75f, 0.75f, 0, 1},
    {0, 0, 0.75f, 1},      {0.75f, 0, 0.75f, 1}, {0, 0.75f, 0.75f, 1}, {0.75f, 0.75f, 0.75f, 1},
    {0, 0, 0, 1},          {1, 0, 0, 1},         {0, 1, 0, 1},         {1, 1, 0, 1},
    {0, 0, 1, 1},          {1, 0, 1, 1},         {0, 1, 1, 1},         {1, 1, 1, 1},
};

namespace {

constexpr unsigned char escape = 27;
constexpr int32_t quads_per_batch = 256;

// Forgets the texture and pixels without releasing them, so a font that still owns either must be
// released before it is loaded again. Characters that never get a glyph keep an empty cell and an
// advance of 2/3 of a line.
void clear_font(font *f)
{
    f->texture = 0;
    f->pixels = nullptr;
    f->width = f->height = 0;
    memset(f->glyphs, 0, sizeof f->glyphs);
    for (float &advance : f->advances)
        advance = 2.0f / 3.0f;
}

bool is_white_space(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The next tab stop: a multiple of 8 space advances strictly beyond x.
float tab_stop(const font *f, float x)
{
    // With a space advance of 0.5 the stops are 4 apart: x = 3 goes to 4, and x = 4 goes on to 8.
    // A zero advance would divide by zero below, so x is then returned unchanged.
    float tab = 8.0f * f->advances[(unsigned char)' '];
    if (!(tab > 0.0f))
        return x;
    return (std::floor(x / tab) + 1.0f) * tab;
}

} // namespace

// Expects text[0] to be the escape byte and counts it. An unfinished sequence ends at the
// terminator, so adding the result to the pointer never steps past the string. For ESC [ 3 1 m the
// result is 5.
size_t escape_length(const char *text)
{
    size_t n = 1;
    // '[' itself lies in the 0x40 to 0x7e range that ends a sequence, so it has to be stepped over
    // before the search.
    if (text[n] == '[')
        n++;
    while (text[n]) {
        unsigned char c = (unsigned char)text[n++];
        if (c >= 0x40 && c <= 0x7e)
            break;
    }
    return n;
}

// The top-left pixel sets the marker colour. Markers in column 0 start the rows, and markers along
// a row's top line start its cells, which are handed out in the order of `characters`. The font
// keeps `pixels` afterwards, so the caller must not free them while the font still points there.
void parse_font_image(font *f, uint8_t *pixels, int32_t width, int32_t height, const char *characters)
{
    clear_font(f);
    uint8_t marker[4];
    // A copy is needed because the clean-up loop below overwrites this very pixel first.
    memcpy(marker, pixels, 4);
    auto is_marker = [&](int32_t x, int32_t y) {
        return memcmp(pixels + ((size_t)y * width + x) * 4, marker, 4) == 0;
    };
    auto marker_x = [&](int32_t y, int32_t from) {
        for (int32_t x = from; x < width; x++)
            if (is_marker(x, y))
                return x;
        return width;
    };
    auto marker_y = [&](int32_t from) {
        for (int32_t y = from; y < height; y++)
            if (is_marker(0, y))
                return y;
        return height;
    };

    int32_t y_top = 0, y_bottom = marker_y(1), x_left = 0, x_right = marker_x(0, 1);
    for (const unsigned char *c = (const unsigned char *)characters; *c; c++) {
        // A row is used up once its last cell, which ends at the image's edge, is taken.
        if (x_left >= width) {
            // y_top has to change first, since both marker searches below start from it. If the
            // image has no further row, the cells are taken again from the top.
            y_top = y_bottom < height ? y_bottom : 0;
            x_left = 0;
            x_right = marker_x(y_top, 1);
            y_bottom = marker_y(y_top + 1);
        }
        f->glyphs[*c][0] = (float)x_left / width;
        f->glyphs[*c][1] = (float)y_top / height;
        f->glyphs[*c][2] = (float)x_right / width;
        f->glyphs[*c][3] = (float)y_bottom / height;
        // Width over height makes the advance a fraction of the line height: a cell 20 pixels wide
        // and 40 high advances by 0.5.
        f->advances[*c] = (float)(x_right - x_left) / (float)(y_bottom - y_top);
        x_left = x_right;
        x_right = marker_x(y_top, x_left + 1);
    }
    // Space has no cell of its own, so it borrows the width of '-'. This must follow the loop,
    // which sets that width. A font without '-' leaves space at the default 2/3.
    f->advances[(unsigned char)' '] = f->advances[(unsigned char)'-'];

    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            uint8_t *p = pixels + ((size_t)y * width + x) * 4;
            // Markers and the whole first column become transparent white, so the guide lines do
            // not show and filtering cannot pull their colour into the glyph edges. It has to
            // happen before the mipmaps are built from these pixels.
            if (x == 0 || memcmp(p, marker, 4) == 0) {
                p[0] = p[1] = p[2] = 255;
                p[3] = 0;
            }
        }
    build_mips_rgba(pixels, width, height);
    f->pixels = pixels;
    f->width = width;
    f->height = height;
}

void load_font(font *f, const char *image_name, const char *characters)
{
    // Clearing before the load leaves a font with no texture and no pixels when the image is
    // missing, which is what the drawing code tests for.
    clear_font(f);
    uint8_t *pixels;
    int32_t width, height;
    if (!load_image_rgba(image_name, &pixels, &width, &height))
        return;
    parse_font_image(f, pixels, width, height, characters);
}

void load_fonts()
{
    // '!' to '~' is 94 characters, so with the terminator 95 of the 96 places are used. The glyphs
    // in the image must follow this same order.
    char characters[96];
    int n = 0;
    for (int c = '!'; c <= '~'; c++)
        characters[n++] = (char)c;
    characters[n] = 0;
    load_font(&main_font, "@font.png", characters);
    if (main_font.pixels) {
        main_font.texture = create_texture_default(main_font.pixels, main_font.width, main_font.height, 4);
        // Only the texture is needed to draw, and the null pointer keeps the freed memory from
        // being used again.
        free(main_font.pixels);
        main_font.pixels = nullptr;
    }
    load_font(&numbers_font, "@numbers.png", "0123456789");
    load_font(&numbers_condensed_font, "@numbers-condensed.png", "0123456789");
}

// Follows the same pen movement as draw_text_styled, so the two must change together. A line break
// resets the sum, so text of several lines gives the width of its last line, not of its widest.
float get_font_text_width(const font *f, const char *text)
{
    float width = 0.0f;
    for (const char *p = text; *p;) {
        unsigned char c = (unsigned char)*p;
        if (c == escape) {
            p += escape_length(p);
            continue;
        }
        if (c == '\t')
            width = tab_stop(f, width);
        else if (c == '\r' || c == '\n')
            width = 0.0f;
        else
            width += f->advances[c];
        p++;
    }
    return width;
}

float get_text_width(const char *text)
{
    return get_font_text_width(&main_font, text);
}

// Positions hold three floats per vertex, coordinates two and colours four, tightly packed, with
// six indices per quad. The arrays are read from client memory during the draw call, so the caller
// may refill them as soon as this returns.
void draw_glyph_quads(int32_t quad_count, const float *positions, const float *texture_coordinates,
                      const uint32_t *indices, const float *colours)
{
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions);
    glTexCoordPointer(2, GL_FLOAT, 0, texture_coordinates);
    glColorPointer(4, GL_FLOAT, 0, colours);
    glDrawElements(GL_TRIANGLES, quad_count * 6, GL_UNSIGNED_INT, indices);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

namespace {

// Apply one escape sequence to the style: only "ESC [ n ; n ... m" counts.
int32_t apply_escape(const char *sequence, size_t length, int32_t style, int32_t flags)
{
    // The shortest valid form is ESC [ m, three bytes. Sequences with another final letter leave
    // the style alone.
    if (length < 3 || sequence[1] != '[' || sequence[length - 1] != 'm')
        return style;
    int32_t numbers[max_escape_numbers];
    int32_t count = 0, value = 0;
    bool digits = false;
    for (size_t i = 2; i < length - 1; i++) {
        char c = sequence[i];
        if (c >= '0' && c <= '9') {
            // Growth stops once the value has six digits, so a long run of digits cannot overflow.
            value = value < 100000 ? value * 10 + (c - '0') : value;
            digits = true;
        } else if (c == ';') {
            // An empty number before ';' is stored as 0 and so resets the style, while an empty
            // one at the end is dropped. Numbers beyond the array's size are ignored.
            if (count < max_escape_numbers)
                numbers[count++] = value;
            value = 0;
            digits = false;
        } else {
            // One unexpected character discards the whole sequence, including numbers already
            // read.
            return style;
        }
    }
    if (digits && count < max_escape_numbers)
        numbers[count++] = value;
    bool shadow = flags & text_shadow_pass;
    if (count == 0)
        return text_caller_colour | (flags & text_shadow_pass);
    // Numbers apply from left to right: "1;31" sets bold, then swaps the caller's colour for
    // palette entry 1. Codes 30 to 37 colour the text pass and 40 to 47 the shadow pass, so one
    // string can set both.
    for (int32_t i = 0; i < count; i++) {
        int32_t n = numbers[i];
        if (n == 0)
            style = text_caller_colour | (flags & text_shadow_pass);
        else if (n == 1)
            style |= text_bold;
        else if (n == 22)
            style &= ~text_bold;
        else if (n >= 30 && n <= 37 && !shadow)
            style = (style & ~(text_caller_colour | 7)) | (n - 30);
        else if (n >= 40 && n <= 47 && shadow)
            style = (style & ~(text_caller_colour | 7)) | (n - 40);
    }
    return style;
}

} // namespace

// The first line covers y = 0 to 1 from x = 0, and later lines go down by 1. Blending, texturing
// and the bound font texture are left switched on for the caller.
void draw_text_styled(float red, float green, float blue, float alpha, const char *text, int32_t flags)
{
    const font *f = &main_font;
    if (!f->texture)
        return;
    // Blank text returns before any OpenGL state is touched.
    bool visible = false;
    for (const char *p = text; *p; p++)
        if (!is_white_space((unsigned char)*p))
            visible = true;
    if (!visible)
        return;

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, f->texture);

    // Static buffers are shared by every call, so this must not run on two threads at once.
    static float positions[quads_per_batch * 4 * 3];
    static float coordinates[quads_per_batch * 4 * 2];
    static float colours[quads_per_batch * 4 * 4];
    static uint32_t indices[quads_per_batch * 6];
    int32_t quads = 0;
    float x = 0.0f, y = 0.0f;
    int32_t style = flags;

    for (const char *p = text; *p;) {
        unsigned char c = (unsigned char)*p;
        if (c == escape) {
            size_t length = escape_length(p);
            // With text_no_escapes the sequence is still skipped, but its colours are not applied.
            if (!(flags & text_no_escapes))
                style = apply_escape(p, length, style, flags);
            p += length;
            continue;
        }
        p++;
        if (c == ' ') {
            x += f->advances[c];
            continue;
        }
        if (c == '\r') {
            x = 0.0f;
            continue;
        }
        if (c == '\n') {
            y -= 1.0f;
            x = 0.0f;
            continue;
        }
        if (c == '\t') {
            x = tab_stop(f, x);
            continue;
        }
        float colour[4];
        if (style & text_caller_colour) {
            // Bold lightens the caller's colour by 0.25, capped at 1: grey 0.75 becomes white.
            float lift = (style & text_bold) ? 0.25f : 0.0f;
            colour[0] = std::fmin(red + lift, 1.0f);
            colour[1] = std::fmin(green + lift, 1.0f);
            colour[2] = std::fmin(blue + lift, 1.0f);
        } else {
            memcpy(colour, text_palette[style & 15], sizeof colour);
        }
        colour[3] = alpha;
        float advance = f->advances[c];
        const float *g = f->glyphs[c];
        // Corners: top-left, top-right, bottom-left, bottom-right.
        const float corners[4][5] = {{x, y + 1, g[0], g[1]},
                                     {x + advance, y + 1, g[2], g[1]},
                                     {x, y, g[0], g[3]},
                                     {x + advance, y, g[2], g[3]}};
        for (int k = 0; k < 4; k++) {
            int32_t v = quads * 4 + k;
            positions[v * 3] = corners[k][0];
            positions[v * 3 + 1] = corners[k][1];
            positions[v * 3 + 2] = 0.0f;
            coordinates[v * 2] = corners[k][2];
            coordinates[v * 2 + 1] = corners[k][3];
            memcpy(&colours[v * 4], colour, sizeof colour);
        }
        // Both triangles run counter-clockwise, OpenGL's default front face, and share the
        // diagonal from bottom-left to top-right.
        static const uint32_t order[6] = {2, 1, 0, 2, 3, 1};
        for (int k = 0; k < 6; k++)
            indices[quads * 6 + k] = (uint32_t)quads * 4 + order[k];
        x += advance;
        // A full batch has to be sent here, because the next glyph would write past the arrays.
        if (++quads == quads_per_batch) {
            draw_glyph_quads(quads, positions, coordinates, indices, colours);
            quads = 0;
        }
    }
    if (quads)
        draw_glyph_quads(quads, positions, coordinates, indices, colours);
}

void draw_text_colored(float red, float green, float blue, float alpha, const char *text)
{
    draw_text_styled(red, green, blue, alpha, text, text_caller_colour);
}

void draw_text_white(const char *text)
{
    draw_text_styled(1.0f, 1.0f, 1.0f, 1.0f, text, text_caller_colour);
}

// The shadow goes first, so that the text blends over it. It lies 1/16 of a line to the right and
// below, at half the alpha.
void draw_text_shadowed(float red, float green, float blue, float alpha, const char *text)
{
    glPushMatrix();
    glTranslatef(1.0f / 16.0f, -1.0f / 16.0f, 0.0f);
    draw_text_styled(0.0f, 0.0f, 0.0f, alpha / 2.0f, text, text_caller_colour | text_shadow_pass);
    glPopMatrix();
    draw_text_styled(red, green, blue, alpha, text, text_caller_colour);
}

void draw_text_grey(const char *text)
{
    draw_text_shadowed(0.75f, 0.75f, 0.75f, 1.0f, text);
}

void draw_text_centered(float red, float green, float blue, float alpha, float x0, float x1, const char *text)
{
    glPushMatrix();
    // A text 4 wide between 0 and 10 starts at 3. Text wider than the span sticks out equally on
    // both sides.
    glTranslatef(x0 + (x1 - x0 - get_text_width(text)) / 2.0f, 0.0f, 0.0f);
    draw_text_colored(red, green, blue, alpha, text);
    glPopMatrix();
}

void draw_text_centered_shadowed(float red, float green, float blue, float alpha, float x0, float x1,
                                 const char *text)
{
    glPushMatrix();
    glTranslatef(x0 + (x1 - x0 - get_text_width(text)) / 2.0f, 0.0f, 0.0f);
    draw_text_shadowed(red, green, blue, alpha, text);
    glPopMatrix();
}

void draw_text_right_shadowed(float red, float green, float blue, float alpha, float x, const char *text)
{
    glPushMatrix();
    glTranslatef(x - get_text_width(text), 0.0f, 0.0f);
    draw_text_shadowed(red, green, blue, alpha, text);
    glPopMatrix();
}

namespace {

struct pixel_rect {
    int32_t x0, y0, x1, y1;
};

// Turns texture coordinates back into pixels. Rounding matters: a fraction times the width can
// land just below the whole number, and cutting it off would lose a column.
pixel_rect glyph_pixels(const font *f, unsigned char c)
{
    const float *g = f->glyphs[c];
    return {(int32_t)std::lround(g[0] * f->width), (int32_t)std::lround(g[1] * f->height),
            (int32_t)std::lround(g[2] * f->width), (int32_t)std::lround(g[3] * f->height)};
}

void measure_pixels(const font *f, const char *text, int32_t *width, int32_t *height)
{
    *width = *height = 0;
    for (const char *p = text; *p;) {
        if ((unsigned char)*p == escape) {
            p += escape_length(p);
            continue;
        }
        pixel_rect r = glyph_pixels(f, (unsigned char)*p++);
        *width += r.x1 - r.x0;
        if (r.y1 - r.y0 > *height)
            *height = r.y1 - r.y0;
    }
}

} // namespace

// `pixels` is a width by height RGBA image, changed in place. Colours and alpha must lie in 0 to
// 1, or the blended results no longer fit a byte.
void render_text_to_image(uint8_t *pixels, int32_t width, int32_t height, float red, float green, float blue,
                          float alpha, const char *text)
{
    const font *f = &numbers_font;
    if (!f->pixels)
        return;
    int32_t text_width, text_height;
    measure_pixels(f, text, &text_width, &text_height);
    // The condensed font takes over only when the text is more than an eighth too wide: for a
    // 64-pixel image, above 72. It must then be measured again, as the centring below uses the new
    // size.
    if (text_width > width * 9 / 8 && numbers_condensed_font.pixels) {
        f = &numbers_condensed_font;
        measure_pixels(f, text, &text_width, &text_height);
    }
    // The start may be negative. A 70-pixel text in a 64-pixel image starts at -3, and the bounds
    // checks below cut three columns from each side.
    int32_t x = width / 2 - text_width / 2;
    int32_t y = height / 2 - text_height / 2;
    const float colour[3] = {red, green, blue};
    for (const char *p = text; *p; p++) {
        pixel_rect r = glyph_pixels(f, (unsigned char)*p);
        for (int32_t gy = r.y0; gy < r.y1; gy++) {
            int32_t dy = y + gy - r.y0;
            if (gy < 0 || gy >= f->height || dy < 0 || dy >= height)
                continue;
            for (int32_t gx = r.x0; gx < r.x1; gx++) {
                int32_t dx = x + gx - r.x0;
                if (gx < 0 || gx >= f->width || dx < 0 || dx >= width)
                    continue;
                const uint8_t *s = f->pixels + ((size_t)gy * f->width + gx) * 4;
                uint8_t *d = pixels + ((size_t)dy * width + dx) * 4;
                // The glyph's own alpha scales the paint, so cleared marker pixels leave the image
                // as it was.
                float a = s[3] / 255.0f * alpha;
                for (int c = 0; c < 3; c++)
                    d[c] = (uint8_t)std::lround((d[c] / 255.0f * (1.0f - a) + s[c] / 255.0f * colour[c] * a) * 255.0f);
                // Alpha is blended with the same weights as the colours, as the blend function in
                // draw_text_styled does. Half-strength paint over an opaque pixel gives 0.25 + 0.5
                // = 0.75, stored as 191.
                d[3] = (uint8_t)std::lround((a * a + d[3] / 255.0f * (1.0f - a)) * 255.0f);
            }
        }
        x += r.x1 - r.x0;
    }
}

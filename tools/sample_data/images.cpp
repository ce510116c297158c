// Fonts, HUD images, sky faces, the environment map, roost, lens flares,
// flaggers, trees, decals and the loading-screen picture.
#include "sample_data/glyphs.h"
#include "sample_data/sample_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Paints the game's 2D sample art in memory and writes it to PNG or PPM files. Painters work on a
// canvas of RGBA bytes: shapes and text are blended on with soft or hard edges, while procedural
// images compute each pixel and store it outright. Text goes through one glyph table, which also
// fills the font sheets. Writers return nonzero on success, and write_interface_images chains them
// so that the first failure skips the rest. Opaque pictures drop their alpha before saving; the
// others keep it.
constexpr float pi = 3.14159265f;

// The field order is the byte order of the pixel buffer: set and the canvas constructor copy all
// four bytes at once, and blend indexes the channels from r, so the fields must stay adjacent and
// in this order.
struct rgba {
    uint8_t r, g, b, a;
};

// y grows downwards, and pixel (x, y) starts at byte (y * width + x) * 4. Alpha is straight, not
// premultiplied.
struct canvas {
    int32_t width, height;
    std::vector<uint8_t> pixels; // RGBA, top row first
    canvas(int32_t w, int32_t h, rgba fill = {0, 0, 0, 0}) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4)
    {
        for (int32_t i = 0; i < w * h; i++)
            std::memcpy(&pixels[static_cast<size_t>(i) * 4], &fill, 4);
    }
    // Does no bounds check; set and blend test the coordinates before calling it.
    uint8_t *at(int32_t x, int32_t y) { return &pixels[(static_cast<size_t>(y) * width + x) * 4]; }
    void set(int32_t x, int32_t y, rgba c)
    {
        // Replaces the pixel, alpha included, and ignores points outside the canvas.
        if (x >= 0 && y >= 0 && x < width && y < height)
            std::memcpy(at(x, y), &c, 4);
    }
    // Source-over blend of c with coverage k (0..1).
    void blend(int32_t x, int32_t y, rgba c, float k)
    {
        // Clipping here lets the shape painters pass boxes that hang over the edge.
        if (x < 0 || y < 0 || x >= width || y >= height || k <= 0)
            return;
        uint8_t *p = at(x, y);
        // a is the source's real opacity, coverage times its own alpha: alpha 160 at half coverage
        // gives about 0.31. keep is the share of the old pixel that still shows.
        float a = std::min(1.0f, k) * c.a / 255.0f, keep = 1 - a;
        float out_a = a + p[3] / 255.0f * keep;
        for (int ch = 0; ch < 3; ch++) {
            float src = (&c.r)[ch], dst = p[ch];
            // Dividing by out_a returns the sum to straight alpha. White at half coverage over a
            // clear pixel gives 255 * 0.5 / 0.5 = 255 with alpha 128, so soft edges stay white
            // instead of darkening. When both alphas are zero the test avoids dividing by zero.
            p[ch] = static_cast<uint8_t>(out_a > 0 ? (src * a + dst * p[3] / 255.0f * keep) / out_a + 0.5f : 0);
        }
        // Alpha is stored last because the loop above still needs the old value in p[3].
        p[3] = static_cast<uint8_t>(out_a * 255.0f + 0.5f);
    }
    void disc(float cx, float cy, float r, rgba c)
    {
        // The box is a pixel larger on each side to hold the soft rim.
        for (int32_t y = static_cast<int32_t>(cy - r - 1); y <= static_cast<int32_t>(cy + r + 1); y++)
            for (int32_t x = static_cast<int32_t>(cx - r - 1); x <= static_cast<int32_t>(cx + r + 1); x++) {
                float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
                // Coverage falls from 1 to 0 over one pixel across the rim: 1 at r - 0.5, 0.5 at
                // r, and 0 at r + 0.5, measured from pixel centres.
                blend(x, y, c, std::clamp(r - d + 0.5f, 0.0f, 1.0f));
            }
    }
    void rect(float x0, float y0, float x1, float y1, rgba c)
    {
        // Edges are hard: the start is truncated and the end rounded up, so a partly covered pixel
        // is painted in full. From 36 to 40.5 this fills columns 36 to 40.
        for (int32_t y = static_cast<int32_t>(y0); y < static_cast<int32_t>(std::ceil(y1)); y++)
            for (int32_t x = static_cast<int32_t>(x0); x < static_cast<int32_t>(std::ceil(x1)); x++)
                blend(x, y, c, 1);
    }
    void line(float x0, float y0, float x1, float y1, float half_width, rgba c)
    {
        float len = std::hypot(x1 - x0, y1 - y0);
        // Discs sit at most half a pixel apart, which gives a solid stroke with round ends. The
        // added 1 keeps steps above zero for a line of no length. Overlapping discs blend
        // repeatedly, so a translucent colour would build up; the strokes in this file are opaque.
        int steps = static_cast<int>(len * 2) + 1;
        for (int i = 0; i <= steps; i++) {
            float t = static_cast<float>(i) / steps;
            disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, half_width, c);
        }
    }
    int save_png(const std::string &path) const { return write_png_rgba_top(path, pixels.data(), width, height); }
    std::vector<uint8_t> rgb() const
    {
        // Alpha is dropped without compositing, so this suits canvases whose pixels are all
        // opaque.
        std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
        for (size_t i = 0; i < static_cast<size_t>(width) * height; i++)
            std::memcpy(&out[i * 3], &pixels[i * 4], 3);
        return out;
    }
};

// The table starts at '!', so space and anything outside '!' to '~' give nullptr, which callers
// must handle before reading rows.
const char *const *glyph_of(char c) { return c > ' ' && c <= '~' ? glyph_bitmaps[c - '!'] : nullptr; }

// Used columns of a glyph.
void glyph_span(const char *const *g, int *first, int *last)
{
    *first = glyph_columns, *last = -1;
    // The starting values are beyond either end, so the first '#' found sets both bounds.
    for (int row = 0; row < glyph_rows; row++)
        for (int col = 0; col < glyph_columns; col++)
            if (g[row][col] == '#')
                *first = std::min(*first, col), *last = std::max(*last, col);
    // A glyph without any '#' counts as one column wide rather than leaving last below first.
    if (*last < 0)
        *first = 0, *last = 0;
}

// Paint a glyph with its pixels as sx x sy blocks, rounded a little at the corners.
void paint_glyph(canvas &c, const char *const *g, int first_column, int32_t x, int32_t y, int sx, int sy, rgba colour)
{
    // Subtracting first_column puts the glyph's first used column at x, so blank columns on its
    // left take no space.
    for (int row = 0; row < glyph_rows; row++)
        for (int col = 0; col < glyph_columns; col++)
            if (g[row][col] == '#')
                c.rect(static_cast<float>(x + (col - first_column) * sx), static_cast<float>(y + row * sy),
                       static_cast<float>(x + (col - first_column + 1) * sx), static_cast<float>(y + (row + 1) * sy),
                       colour);
}

// Text in the 5 x 7 alphabet, left edge x, top y, pixel blocks of s.
float paint_text(canvas &c, const char *text, float x, float y, int s, rgba colour)
{
    for (const char *p = text; *p; p++) {
        const char *const *g = glyph_of(*p);
        if (!g) {
            // A character without a glyph advances four blocks; text_width must use the same
            // amount.
            x += 4.0f * s;
            continue;
        }
        int first, last;
        glyph_span(g, &first, &last);
        paint_glyph(c, g, first, static_cast<int32_t>(x), static_cast<int32_t>(y), s, s, colour);
        // The advance is the used columns plus one blank: columns 1 to 3 take 4 blocks, or 12
        // pixels at s = 3.
        x += static_cast<float>(last - first + 2) * s;
    }
    // The returned position lies after the last character's gap, ready for more text.
    return x;
}

// Adds up the same advances as paint_text without painting, so that callers can centre a label.
// The two must change together.
float text_width(const char *text, int s)
{
    float w = 0;
    for (const char *p = text; *p; p++) {
        const char *const *g = glyph_of(*p);
        // The default span 0 to 2 yields 2 - 0 + 2 = 4 blocks, matching paint_text's step for a
        // space.
        int first = 0, last = 2;
        if (g)
            glyph_span(g, &first, &last);
        w += static_cast<float>(last - first + 2) * s;
    }
    // Takes off the gap after the last character so that centring uses visible ink only. Empty
    // text therefore gives -s.
    return w - static_cast<float>(s);
}

// A font image: cells marked by marker pixels in the first row of each cell
// row and in the first column, the glyphs white on transparent. The cells of
// a row fill it to the image's right edge (the last cell ends there), the
// spare width shared out between them; the last row just ends.
int write_font(const std::string &path, const char *characters, int32_t width, int32_t height, int sx, int sy,
               int proportional)
{
    const rgba marker{255, 0, 255, 255};
    canvas c(width, height);
    // Two blocks more than the glyph: one above, which keeps ink off the marker row, and one
    // below.
    int32_t cell_height = (glyph_rows + 2) * sy;
    struct cell {
        char character;
        int first, width;
    };
    // Layout comes first and painting second, because the spare width of a row is known only once
    // the row is full.
    std::vector<std::vector<cell>> rows(1);
    int32_t used = 0;
    for (const char *p = characters; *p; p++) {
        // Characters must lie in '!' to '~', since the glyph is used below without a null test.
        const char *const *g = glyph_of(*p);
        int first = 0, last = glyph_columns - 1;
        // Without this every cell spans the full glyph width, so digits line up in columns.
        if (proportional)
            glyph_span(g, &first, &last);
        // The first cell of a row is two pixels wider to keep its glyph clear of the markers in
        // the image's first column.
        int32_t w = (last - first + 2) * sx + (rows.back().empty() ? 2 : 0);
        // The width was worked out for a cell inside a row, so a cell that wraps gains the two
        // pixels of a first cell here.
        if (used + w > width) {
            rows.emplace_back();
            used = 0;
            w += 2;
        }
        rows.back().push_back({*p, first, w});
        used += w;
    }
    // Too many rows for the image returns 0, meaning failure, before anything is painted or saved.
    if (static_cast<int32_t>(rows.size()) * cell_height > height)
        return 0;
    for (size_t r = 0; r < rows.size(); r++) {
        int32_t y = static_cast<int32_t>(r) * cell_height, spare = width, x = 0;
        for (const cell &k : rows[r])
            spare -= k.width;
        bool last_row = r + 1 == rows.size();
        if (last_row)
            spare = 0; // the characters run out before the edge
        c.set(0, y, marker);
        for (size_t i = 0; i < rows[r].size(); i++) {
            const cell &k = rows[r][i];
            // The remainder goes one pixel at a time to the leftmost cells: 17 spare pixels over 5
            // cells give 4, 4, 3, 3, 3, so the row ends exactly at the right edge.
            int32_t extra = spare / static_cast<int32_t>(rows[r].size()) +
                            (static_cast<int32_t>(i) < spare % static_cast<int32_t>(rows[r].size()) ? 1 : 0);
            c.set(x, y, marker);
            // The glyph is shifted by half of the extra width to stay centred in its widened cell.
            paint_glyph(c, glyph_of(k.character), k.first, x + (x == 0 ? 2 : 0) + sx / 2 + extra / 2, y + sy, sx, sy,
                        {255, 255, 255, 255});
            x += k.width + extra;
        }
        // The last row isn't stretched, so a closing marker shows where its final cell ends.
        if (last_row && x < width)
            c.set(x, y, marker);
    }
    int32_t end = static_cast<int32_t>(rows.size()) * cell_height;
    // A marker below the last row closes it in the same way, if the image has room.
    if (end < height)
        c.set(0, end, marker);
    return c.save_png(path);
}

rgba mix(rgba a, rgba b, float t)
{
    // Clamping lets callers pass a ramp that overshoots, such as r * 1.4, and hold the end colour.
    // Alpha is mixed as well.
    t = std::clamp(t, 0.0f, 1.0f);
    return {static_cast<uint8_t>(a.r + (b.r - a.r) * t), static_cast<uint8_t>(a.g + (b.g - a.g) * t),
            static_cast<uint8_t>(a.b + (b.b - a.b) * t), static_cast<uint8_t>(a.a + (b.a - a.a) * t)};
}

// Corners of the sky box's faces (north, east, south, west, up) as the
// scene draws them: texture s runs from corner 1 to corner 4, t from
// corner 1 to corner 2, image rows top first along t.
const float sky_corners[5][3][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, 1, -1}}, {{1, 1, -1}, {1, -1, -1}, {1, 1, 1}},
    {{1, 1, 1}, {1, -1, 1}, {-1, 1, 1}},     {{-1, 1, 1}, {-1, -1, 1}, {-1, 1, -1}},
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, 1}},
};

// The direction from the box's centre through pixel (x, y) of a face.
void sky_direction(int face, int x, int y, int size, float out[3])
{
    // Texture coordinates run from 1/128 to 127/128 over the face.
    float s = ((static_cast<float>(x) + 0.5f) / size - 1.0f / 128) * 128 / 126;
    // For a 256-pixel face, pixel 0 gives about -0.006, so the outermost pixels look slightly past
    // the edge of the box into the neighbouring face's directions.
    float t = ((static_cast<float>(y) + 0.5f) / size - 1.0f / 128) * 128 / 126;
    const float(*c)[3] = sky_corners[face];
    float length = 0;
    for (int k = 0; k < 3; k++) {
        // Starts at corner 1 and moves along the two edges. On the north face s = t = 0.5 gives
        // (0, 0, -1), its centre.
        out[k] = c[0][k] + (c[2][k] - c[0][k]) * s + (c[1][k] - c[0][k]) * t;
        length += out[k] * out[k];
    }
    // Unit length is needed by write_sky_face, which reads the y part as height and a dot product
    // as a cosine. The point lies on a face of the box, so the length is at least 1.
    length = std::sqrt(length);
    for (int k = 0; k < 3; k++)
        out[k] /= length;
}

// A sky face. Every pixel is coloured by its direction, so the faces meet
// without a seam: haze at the horizon, deep blue overhead, soft clouds on a
// dome, and the sun where the light comes from: a disc brighter than 223 in
// every channel (bright enough for the lens flare) in a soft glow.
int write_sky_face(const std::string &path, int face)
{
    const int size = 256;
    canvas c(size, size, {0, 0, 0, 255});
    const rgba horizon{200, 218, 235, 255}, zenith{70, 120, 200, 255}, cloud{250, 250, 252, 255};
    const rgba sun_colour{255, 250, 236, 255};
    // sample_sun need not have unit length; dividing by this makes the dot product below a true
    // cosine.
    float sun_length = std::sqrt(sample_sun[0] * sample_sun[0] + sample_sun[1] * sample_sun[1] + sample_sun[2] * sample_sun[2]);
    // These are cosines of angles from the sun's centre, so the smaller angle has the larger value
    // and disc exceeds glow.
    const float disc = std::cos(2.5f * pi / 180), glow = std::cos(9.0f * pi / 180);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float d[3];
            sky_direction(face, x, y, size, d);
            // Directions below the horizon count as height 0 and take the plain horizon colour.
            float up = std::max(d[1], 0.0f);
            // The square root makes the blue come in quickly: a height of 0.25 is already halfway
            // to the zenith colour.
            rgba colour = mix(horizon, zenith, std::pow(up, 0.5f));
            // Clouds on a dome over the track, thinning towards the horizon.
            float u = d[0] / (up + 0.2f) * 2.0f + 8, v = d[2] / (up + 0.2f) * 2.0f + 8;
            float n = value_noise(u, v, 80) * 0.6f + value_noise(u * 2.3f, v * 2.3f, 81) * 0.4f;
            // Noise up to 0.55 leaves clear sky, and cover is full from about 0.88. The second
            // factor removes clouds at the horizon and stops limiting them from height 0.25.
            float cover = std::clamp((n - 0.55f) * 3.0f, 0.0f, 1.0f) * std::clamp(up * 4.0f, 0.0f, 1.0f);
            colour = mix(colour, cloud, cover * 0.8f);
            float cosine = (d[0] * sample_sun[0] + d[1] * sample_sun[1] + d[2] * sample_sun[2]) / sun_length;
            // The sun is applied after the clouds so that they can't dim its disc. The cubed glow
            // stays faint until near the disc: halfway in, its weight is 0.125 * 0.8 = 0.1.
            if (cosine >= disc)
                colour = sun_colour;
            else if (cosine > glow)
                colour = mix(colour, sun_colour, std::pow((cosine - glow) / (disc - glow), 3.0f) * 0.8f);
            c.set(x, y, colour);
        }
    std::vector<uint8_t> rgb = c.rgb();
    return write_ppm(path, rgb.data(), size, size);
}

// The reflection map: the sky above a bright horizon and dark ground, as
// seen in a mirror ball.
int write_sky_env(const std::string &path)
{
    const int size = 128;
    canvas c(size, size, {0, 0, 0, 255});
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float dx = (static_cast<float>(x) + 0.5f) / size * 2 - 1, dy = (static_cast<float>(y) + 0.5f) / size * 2 - 1;
            // The image's corners lie outside the ball and take the colour of its rim.
            float r = std::min(1.0f, std::hypot(dx, dy));
            // The sky reaches its pale end at r = 1 / 1.4, about 0.714, just before the ground
            // starts at 0.72 from that same colour, so no step shows. The ground is fully dark
            // from about 0.887.
            rgba sky = mix({90, 140, 210, 255}, {225, 235, 245, 255}, r * 1.4f);
            c.set(x, y, r > 0.72f ? mix({225, 235, 245, 255}, {80, 90, 60, 255}, (r - 0.72f) * 6) : sky);
        }
    std::vector<uint8_t> rgb = c.rgb();
    return write_ppm(path, rgb.data(), size, size);
}

// Transparency alone forms the blob; the colour is constant and its alpha is ignored. A higher
// hardness gathers the blob towards the centre: halfway out, 1.5 leaves about 0.35 and 2.5 about
// 0.18, before grain.
int write_soft_blob(const std::string &path, int size, float hardness, rgba colour)
{
    canvas c(size, size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float d = std::hypot((static_cast<float>(x) + 0.5f) / size * 2 - 1, (static_cast<float>(y) + 0.5f) / size * 2 - 1);
            float k = std::clamp(1 - d, 0.0f, 1.0f);
            float grain = 0.75f + 0.25f * hash_noise(x, y, static_cast<uint32_t>(size));
            c.set(x, y, {colour.r, colour.g, colour.b, static_cast<uint8_t>(255 * std::pow(k, hardness) * grain)});
        }
    return c.save_png(path);
}

int write_flare_ring(const std::string &path)
{
    const int size = 128;
    canvas c(size, size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            float d = std::hypot((static_cast<float>(x) + 0.5f) / size * 2 - 1, (static_cast<float>(y) + 0.5f) / size * 2 - 1);
            // A narrow bell curve at 0.8 of the radius plus a faint glow in the middle. On the
            // ring the sum is 1.05, so it must be clamped before it is turned into a byte.
            float ring = std::exp(-(d - 0.8f) * (d - 0.8f) / 0.004f) + 0.25f * std::clamp(1 - d, 0.0f, 1.0f);
            c.set(x, y, {255, 255, 255, static_cast<uint8_t>(std::clamp(ring, 0.0f, 1.0f) * 255)});
        }
    return c.save_png(path);
}

// A trackside marshal, 64 x 128, holding a board or a flag.
canvas marshal(rgba shirt)
{
    // Each call returns a fresh figure, and callers paint arms, poles and boards over it.
    canvas c(64, 128);
    const rgba skin{230, 190, 160, 255}, trousers{50, 50, 70, 255}, shoes{30, 30, 30, 255};
    c.disc(32, 24, 9, skin);
    c.rect(21, 33, 43, 72, shirt);
    c.rect(23, 72, 31, 118, trousers);
    c.rect(33, 72, 41, 118, trousers);
    c.rect(21, 118, 32, 124, shoes);
    c.rect(32, 118, 43, 124, shoes);
    return c;
}

int write_flaggers(const std::string &folder)
{
    // Once a save fails, ok stays 0 and later saves are skipped.
    int ok = 1;
    const rgba white{245, 245, 245, 255}, black{20, 20, 20, 255}, orange{240, 120, 20, 255};
    // The starter: board down, "30" board up, "SIDEWAYS" board, gate drops, walking off.
    for (int k = 1; k <= 5; k++) {
        canvas c = marshal(orange);
        if (k <= 3) {
            float top = k == 1 ? 60.0f : 4.0f;
            // The arm is painted before the board so that the board covers the hand.
            c.line(40, 40, 52, top + 16, 3, {230, 190, 160, 255});
            c.rect(40, top, 64, top + 22, white);
            paint_text(c, k == 1 ? "" : k == 2 ? "30" : "SW", 43, top + 4, 2, black);
        } else if (k == 4) {
            c.line(40, 40, 56, 60, 3, {230, 190, 160, 255});
        } else {
            c.rect(0, 0, 1, 1, {0, 0, 0, 0});
        }
        ok = ok && c.save_png(folder + format_text("flagger/start-%d.png", k));
    }
    // The lap board: laps to go, white flag, chequered flag, and nothing shown.
    for (int k = 1; k <= 4; k++) {
        canvas c = marshal({30, 90, 200, 255});
        c.line(42, 40, 50, 10, 2, {120, 90, 60, 255});
        if (k == 1) {
            c.rect(34, 0, 64, 22, white);
            paint_text(c, "2", 45, 4, 2, black);
        } else if (k == 2) {
            c.rect(36, 0, 62, 18, white);
        } else if (k == 3) {
            // Squares are 4.5 pixels wide but rect fills whole pixels, so neighbours can share a
            // column or row, and the later square wins: column 40 belongs to the second square,
            // not the first.
            for (int i = 0; i < 6; i++)
                for (int j = 0; j < 4; j++)
                    c.rect(36 + i * 4.5f, static_cast<float>(j) * 4.5f, 40.5f + i * 4.5f, 4.5f + j * 4.5f,
                           (i + j) % 2 ? black : white);
        }
        ok = ok && c.save_png(folder + format_text("flagger/lap-%d.png", k));
    }
    canvas still = marshal({220, 200, 30, 255});
    still.line(40, 44, 44, 90, 2, {120, 90, 60, 255});
    ok = ok && still.save_png(folder + "flagger/flag-yellow.png");
    canvas waving = marshal({220, 200, 30, 255});
    waving.line(42, 40, 50, 4, 2, {120, 90, 60, 255});
    waving.rect(50, 4, 64, 20, {250, 220, 0, 255});
    ok = ok && waving.save_png(folder + "flagger/flag-waving.png");
    return ok;
}

int write_trees(const std::string &folder)
{
    canvas pine(128, 256);
    pine.rect(58, 200, 70, 256, {90, 60, 35, 255});
    // Tiers run from the top down and each starts 30 pixels above the end of the one before, so
    // lower branches overlap upper ones. The last would end at 240 but is cut at 230, leaving the
    // trunk visible.
    for (int tier = 0; tier < 5; tier++) {
        float top = 10.0f + tier * 40.0f, bottom = top + 70.0f, half = 18.0f + tier * 10.0f;
        for (int y = static_cast<int>(top); y < static_cast<int>(std::min(bottom, 230.0f)); y++) {
            float w = half * (static_cast<float>(y) - top) / (bottom - top);
            for (int x = static_cast<int>(64 - w); x < static_cast<int>(64 + w); x++) {
                // The right half is darkened by 0.15, as if lit from the left.
                float shade = 0.75f + 0.35f * hash_noise(x, y, 61) - 0.15f * (x > 64 ? 1.0f : 0.0f);
                pine.blend(x, y, {static_cast<uint8_t>(30 * shade), static_cast<uint8_t>(85 * shade),
                                  static_cast<uint8_t>(40 * shade), 255}, 1);
            }
        }
    }
    canvas oak(128, 256);
    oak.rect(56, 150, 72, 256, {100, 70, 40, 255});
    for (int k = 0; k < 60; k++) {
        // A hash value of 0.5 puts the leaf disc at the crown's centre, (64, 90). The second
        // argument differs for x, y, brightness and radius so that they don't share one value.
        float x = 64 + 44 * (hash_noise(k, 0, 62) - 0.5f) * 2, y = 90 + 55 * (hash_noise(k, 1, 62) - 0.5f) * 2;
        float g = 0.7f + 0.4f * hash_noise(k, 2, 62);
        oak.disc(x, y, 14 + 8 * hash_noise(k, 3, 62),
                 {static_cast<uint8_t>(55 * g), static_cast<uint8_t>(110 * g), static_cast<uint8_t>(40 * g), 255});
    }
    return pine.save_png(folder + "trees/pine.png") && oak.save_png(folder + "trees/oak.png");
}

int write_hud(const std::string &folder)
{
    int ok = 1;
    // The tachometer dial: 0 rpm 135 degrees left of up, 16000 rpm 135 right.
    canvas tach(256, 256);
    tach.disc(128, 128, 124, {20, 20, 24, 200});
    tach.disc(128, 128, 116, {35, 35, 40, 220});
    for (int k = 0; k <= 32; k++) {
        // There are 33 ticks, 500 rpm apart. The angle is measured clockwise from straight up,
        // hence sine for x and minus cosine for y; k = 16 points up.
        float a = (-135.0f + 270.0f * static_cast<float>(k) / 32.0f) * pi / 180.0f;
        float inner = k % 2 ? 100.0f : 90.0f;
        // Red starts at tick 26, which is 13000 rpm.
        rgba colour = k >= 26 ? rgba{230, 40, 30, 255} : rgba{240, 240, 240, 255};
        tach.line(128 + inner * std::sin(a), 128 - inner * std::cos(a), 128 + 112 * std::sin(a), 128 - 112 * std::cos(a),
                  k % 2 ? 1.0f : 2.0f, colour);
        // Every fourth tick has a label in thousands, so k = 24 reads 12. The text is centred on a
        // circle inside the ticks.
        if (k % 4 == 0) {
            std::string label = format_text("%d", k / 2);
            float w = text_width(label.c_str(), 3);
            paint_text(tach, label.c_str(), 128 + 72 * std::sin(a) - w / 2, 128 - 72 * std::cos(a) - 10, 3,
                       {240, 240, 240, 255});
        }
    }
    paint_text(tach, "x1000", 128 - text_width("x1000", 2) / 2, 190, 2, {200, 200, 200, 255});
    ok = ok && tach.save_png(folder + "tach.png");

    // Gear symbols in a 3 x 3 atlas by gear index, row by row from the top:
    // index 0 is the first gear (the bikes have no neutral).
    canvas shifter(256, 256);
    const char *const gears[9] = {"1", "2", "3", "4", "5", "6", "-", "-", "-"};
    for (int k = 0; k < 9; k++) {
        // k / 3 must stay an integer division to give the row. Index 4 lands at (128, 128), the
        // middle cell.
        float cx = (static_cast<float>(k % 3) + 0.5f) * 256.0f / 3, cy = (static_cast<float>(k / 3) + 0.5f) * 256.0f / 3;
        shifter.disc(cx, cy, 34, {20, 20, 24, 210});
        float w = text_width(gears[k], 7);
        paint_text(shifter, gears[k], cx - w / 2, cy - 24, 7, rgba{255, 255, 255, 255});
    }
    ok = ok && shifter.save_png(folder + "shifter.png");

    // The pit board: a black board with a white writing panel.
    canvas board(256, 256);
    board.rect(0, 48, 256, 224, {25, 25, 25, 235});
    board.rect(8, 56, 248, 216, {240, 240, 230, 255});
    // Painted last, this stripe covers the top 8 rows of the panel.
    board.rect(8, 56, 248, 64, {240, 180, 0, 255});
    ok = ok && board.save_png(folder + "pitboard.png");
    return ok;
}

// The loading-screen picture: a dusk sky over hills and the game's name.
int write_title(const std::string &path)
{
    const int w = 512, h = 512;
    canvas c(w, h, {0, 0, 0, 255});
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            float fy = static_cast<float>(y) / h;
            // The dusk colour is complete at about y = 366.
            rgba sky = mix({40, 60, 130, 255}, {250, 170, 90, 255}, fy * 1.4f);
            float hill1 = 300 + 40 * std::sin(static_cast<float>(x) * 0.012f) + 20 * value_noise(static_cast<float>(x) / 40, 0, 71);
            float hill2 = 360 + 30 * std::sin(static_cast<float>(x) * 0.02f + 1) + 15 * value_noise(static_cast<float>(x) / 25, 3, 72);
            rgba colour = sky;
            if (static_cast<float>(y) > hill1)
                colour = mix({70, 90, 60, 255}, {40, 55, 35, 255}, (static_cast<float>(y) - hill1) / 200);
            // Tested after the far hill so that the near hill covers it.
            if (static_cast<float>(y) > hill2)
                colour = mix({120, 85, 55, 255}, {70, 50, 35, 255}, (static_cast<float>(y) - hill2) / 150);
            c.set(x, y, colour);
        }
    c.disc(380, 250, 40, {255, 230, 160, 255});
    // A rider in the air over the far hill: wheels, frame and body in silhouette.
    const rgba ink{25, 20, 25, 255};
    c.disc(190, 230, 22, ink);
    // Blending can't take ink away, so the wheel's opening is painted over in a dusk colour.
    c.disc(190, 230, 14, {250, 180, 110, 255});
    c.disc(290, 215, 22, ink);
    c.disc(290, 215, 14, {250, 180, 110, 255});
    c.line(190, 230, 240, 200, 5, ink);
    c.line(240, 200, 290, 215, 6, ink);
    c.line(230, 195, 280, 180, 8, ink);
    c.line(250, 185, 262, 150, 9, ink);
    c.disc(266, 138, 11, ink);
    c.line(262, 150, 288, 172, 4, ink);
    float tw = text_width("KESTRUN", 9);
    // The translucent shadow goes first, 4 pixels right and down, so that the white name covers
    // most of it.
    paint_text(c, "KESTRUN", (w - tw) / 2 + 4, 64, 9, {0, 0, 0, 160});
    paint_text(c, "KESTRUN", (w - tw) / 2, 60, 9, {255, 255, 255, 255});
    std::vector<uint8_t> rgb = c.rgb();
    return write_png_rgb_top(path, rgb.data(), w, h);
}

} // namespace

// Returns 1 when every image was written and 0 otherwise. File names are appended directly, so
// folder must end with a separator.
int write_interface_images(const std::string &folder)
{
    int ok = 1;
    std::string all;
    for (char ch = '!'; ch <= '~'; ch++)
        all += ch;
    ok = ok && write_font(folder + "font.png", all.c_str(), 512, 256, 4, 4, 1);
    // Fixed-width digits: ten cells of 72 pixels plus 2 make 722 of the 1024, so they fit in one
    // row.
    ok = ok && write_font(folder + "numbers.png", "0123456789", 1024, 128, 12, 12, 0);
    ok = ok && write_font(folder + "numbers-condensed.png", "0123456789", 512, 128, 7, 12, 0);
    canvas white(4, 4, {255, 255, 255, 255});
    std::vector<uint8_t> rgb = white.rgb();
    ok = ok && write_png_rgb_top(folder + "colors/white.png", rgb.data(), 4, 4);
    ok = ok && write_hud(folder);
    ok = ok && write_title(folder + "title.png");
    // The order must match sky_corners, since k selects both the name and the face.
    const char *faces[] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
    for (int k = 0; k < 5; k++)
        ok = ok && write_sky_face(folder + faces[k], k);
    ok = ok && write_sky_env(folder + "sky-env.ppm");
    ok = ok && write_soft_blob(folder + "roost.png", 64, 1.5f, {255, 255, 255, 255});
    ok = ok && write_soft_blob(folder + "flare/sun.png", 128, 2.5f, {255, 250, 235, 255});
    ok = ok && write_flare_ring(folder + "flare/ring.png");
    ok = ok && write_flaggers(folder);
    ok = ok && write_trees(folder);
    canvas line(64, 64);
    // The paint's alpha varies with the noise, from 140 at a hash of 0 to 200 at 1, so the ground
    // shows through unevenly.
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            line.set(x, y, {250, 250, 250, static_cast<uint8_t>(200 * (0.7f + 0.3f * hash_noise(x, y, 90)))});
    ok = ok && line.save_png(folder + "decals/startline.png");
    return ok;
}

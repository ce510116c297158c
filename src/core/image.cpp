// Mip chains and the PPM, PGM, Q6 and Q7 readers.
#include "core/core.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Decodes PPM, PGM and Q6/Q7 pictures from an open stream and builds mip chains by repeated 2 x 2
// averaging. A reader takes its header numbers, has the size checked before it allocates, fills
// level 0 and, except for PGM, appends the smaller levels in the same buffer. Reader and chain
// builder therefore have to agree on one layout: the allocation comes from mip_chain_bytes, and
// each level starts where image_level_bytes says the previous one ends. On success the buffer
// passes to the caller; on failure the output pointers stay untouched. Only the PPM and PGM
// readers leave a text in the shared image_error.
char image_error[1024];
int64_t max_image_pixels = 64 * 1024 * 1024;

namespace {

// Rounds down but never below 1, so 5 gives 2 and 1 stays 1. Every level size here comes from this
// rule, so changing it moves all later levels.
int32_t half_side(int32_t side)
{
    return side > 1 ? side / 2 : 1;
}

void set_image_error(const char *text)
{
    snprintf(image_error, sizeof image_error, "%s", text);
}

// A header number after optional white space and '#' comment lines; -1
// when there is none.
int32_t read_header_number(stream *s)
{
    // One '#' plus its terminating zero.
    char mark[2];
    while (stream_scanf(s, " %1[#]%*[^\n]", mark) == 1) {
    }
    int32_t value;
    if (stream_scanf(s, "%d", &value) != 1)
        return -1;
    // A negative number in the file comes back as it is; the callers' range checks refuse it
    // together with the -1 for a missing one.
    return value;
}

// Read up to `count` bytes; what the file lacks is filled with `fill`.
void read_or_fill(stream *s, uint8_t *buffer, size_t count, uint8_t fill)
{
    size_t got = stream_read(s, buffer, count);
    if (got < count)
        memset(buffer + got, fill, count - got);
}

// Width, height and maximum value of a PPM or PGM; 0 after setting the error.
int read_netpbm_header(stream *s, int32_t *width, int32_t *height, int32_t *maximum, const char *error)
{
    *width = read_header_number(s);
    *height = read_header_number(s);
    *maximum = read_header_number(s);
    // A maximum of at least 1 is also what keeps the later scaling from dividing by zero.
    if (*maximum < 1 || !image_size_ok(*width, *height)) {
        set_image_error(error);
        return 0;
    }
    return 1;
}

// Samples of a netpbm body: binary bytes or text numbers, scaled to 0..255.
void read_netpbm_samples(stream *s, bool binary, uint8_t *out, size_t count, int32_t maximum)
{
    if (binary) {
        // Consumes the one separator byte after the maximum; otherwise every sample would shift by
        // one.
        stream_getc(s);
        // Missing bytes read as 0 rather than leaving the buffer undefined.
        read_or_fill(s, out, count, 0);
        // With maximum 15 a byte of 7 becomes 7 * 255 / 15 = 119, and 15 becomes 255.
        if (maximum != 255)
            for (size_t i = 0; i < count; i++)
                out[i] = (uint8_t)((int64_t)out[i] * 255 / maximum);
        return;
    }
    for (size_t i = 0; i < count; i++) {
        // 64 bits, because a large text number times 255 would overflow 32.
        int64_t sample = read_header_number(s);
        out[i] = (uint8_t)(sample * 255 / maximum);
        if (sample == -1 && stream_peekc(s) < 0) {
            // At the end every further sample is missing too (-1).
            memset(out + i, out[i], count - i);
            break;
        }
    }
}

} // namespace

// The 64-bit parameters let unsigned PNG sizes arrive without turning negative. Both limits count:
// 16384 x 4096 is exactly 64 Mi pixels and passes by default, 16384 x 16384 does not.
bool image_size_ok(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= max_image_side && height <= max_image_side &&
           width * height <= max_image_pixels;
}

size_t image_level_bytes(int32_t width, int32_t height, int channels)
{
    return (size_t)width * (size_t)height * (size_t)channels;
}

// For 4 x 2 in RGB: 24 + 6 + 3 bytes for the three levels, plus 3 spare, gives 36.
size_t mip_chain_bytes(int32_t width, int32_t height, int channels)
{
    size_t total = 0;
    for (;;) {
        total += image_level_bytes(width, height, channels);
        if (width == 1 && height == 1)
            break;
        width = half_side(width);
        height = half_side(height);
    }
    return total + (size_t)channels;
}

// Colours are weighted by alpha so that transparent pixels do not bleed in: 200 at alpha 255
// beside 0 at alpha 0 gives 200, not 100. The new alpha is 127, or 255 with mip_max_alpha.
void downsample_row(const uint8_t *source, uint8_t *dest, int32_t count, int flags)
{
    for (int32_t i = 0; i < count; i++, source += 8, dest += 4) {
        int a0 = source[3], a1 = source[7];
        int t = a0 + a1;
        dest[3] = (uint8_t)((flags & mip_max_alpha) ? (a0 > a1 ? a0 : a1) : t / 2);
        for (int c = 0; c < 3; c++) {
            // A sum of 0 would divide by zero, and 510 means both are opaque, where the plain mean
            // gives the same result.
            if (t == 0 || t == 510)
                dest[c] = (uint8_t)((source[c] + source[4 + c]) / 2);
            else
                dest[c] = (uint8_t)((source[c] * a0 + source[4 + c] * a1) / t);
        }
    }
}

// The result is written right behind the source level, so the buffer must already have room for
// it. An odd last row or column is dropped: width 5 gives 2 pixels made from columns 0 to 3.
void downsample_image(uint8_t *pixels, int32_t width, int32_t height, int channels, int flags)
{
    int32_t new_width = half_side(width), new_height = half_side(height);
    uint8_t *out = pixels + image_level_bytes(width, height, channels);
    // The full source width, so that an odd last column is stepped over.
    size_t row = (size_t)width * channels;

    if (width == 1 || height == 1) {
        // One row or one column: pairs of neighbours in memory order.
        int32_t count = width == 1 ? new_height : new_width;
        if (channels == 4) {
            downsample_row(pixels, out, count, flags);
            return;
        }
        for (int32_t i = 0; i < count; i++)
            for (int c = 0; c < channels; c++)
                out[i * channels + c] =
                    (uint8_t)((pixels[2 * i * channels + c] + pixels[(2 * i + 1) * channels + c]) / 2);
        return;
    }

    for (int32_t y = 0; y < new_height; y++) {
        const uint8_t *top = pixels + (size_t)(2 * y) * row;
        const uint8_t *bottom = top + row;
        for (int32_t x = 0; x < new_width; x++, out += channels) {
            const uint8_t *p[4] = {top + 2 * x * channels, top + (2 * x + 1) * channels,
                                   bottom + 2 * x * channels, bottom + (2 * x + 1) * channels};
            if (channels != 4) {
                for (int c = 0; c < channels; c++)
                    out[c] = (uint8_t)((p[0][c] + p[1][c] + p[2][c] + p[3][c]) / 4);
                continue;
            }
            int t = p[0][3] + p[1][3] + p[2][3] + p[3][3];
            int largest = 0;
            for (const uint8_t *q : p)
                largest = q[3] > largest ? q[3] : largest;
            out[3] = (uint8_t)((flags & mip_max_alpha) ? largest : t / 4);
            for (int c = 0; c < 3; c++) {
                // The four-pixel form of the rule in downsample_row; 1020 is 4 * 255, all opaque.
                if (t == 0 || t == 1020)
                    out[c] = (uint8_t)((p[0][c] + p[1][c] + p[2][c] + p[3][c]) / 4);
                else
                    out[c] = (uint8_t)((p[0][c] * p[0][3] + p[1][c] * p[1][3] + p[2][c] * p[2][3] +
                                        p[3][c] * p[3][3]) /
                                       t);
            }
        }
    }
}

// Each pass reads the level the pass before has written, so level 0 must be complete first. A 4 x
// 2 picture takes two passes, 2 x 1 and 1 x 1; a 1 x 1 picture takes none.
void build_mip_chain(uint8_t *pixels, int32_t width, int32_t height, int channels, int flags)
{
    while (width > 1 || height > 1) {
        downsample_image(pixels, width, height, channels, flags);
        pixels += image_level_bytes(width, height, channels);
        width = half_side(width);
        height = half_side(height);
    }
}

void build_mips_rgb(uint8_t *pixels, int32_t width, int32_t height)
{
    build_mip_chain(pixels, width, height, 3, 0);
}

void build_mips_rgba(uint8_t *pixels, int32_t width, int32_t height)
{
    build_mip_chain(pixels, width, height, 4, 0);
}

// The caller has already taken the magic token from the stream, which now stands before the width.
int read_ppm(const char *magic, stream *s, uint8_t **pixels, int32_t *width, int32_t *height)
{
    bool binary = strcmp(magic, "P6") == 0;
    if (!binary && strcmp(magic, "P3") != 0) {
        set_image_error("Can't parse PPM header");
        return 0;
    }
    int32_t w, h, maximum;
    if (!read_netpbm_header(s, &w, &h, &maximum, "Can't get PPM dimensions"))
        return 0;
    uint8_t *buffer = (uint8_t *)xmalloc(mip_chain_bytes(w, h, 3));
    read_netpbm_samples(s, binary, buffer, image_level_bytes(w, h, 3), maximum);
    build_mips_rgb(buffer, w, h);
    *pixels = buffer;
    *width = w;
    *height = h;
    return 1;
}

int read_pgm(stream *s, uint8_t **pixels, int32_t *width, int32_t *height)
{
    char magic[16];
    if (stream_scanf(s, "%15s", magic) != 1)
        return 0;
    bool binary = strcmp(magic, "P5") == 0;
    if (!binary && strcmp(magic, "P2") != 0) {
        set_image_error("Can't parse PGM header");
        return 0;
    }
    int32_t w, h, maximum;
    if (!read_netpbm_header(s, &w, &h, &maximum, "Can't get PGM dimensions"))
        return 0;
    // One byte per pixel plus one spare; no room for mips, so build_mip_chain must not be run on
    // this buffer.
    uint8_t *buffer = (uint8_t *)xmalloc(image_level_bytes(w, h, 1) + 1);
    read_netpbm_samples(s, binary, buffer, image_level_bytes(w, h, 1), maximum);
    *pixels = buffer;
    *width = w;
    *height = h;
    return 1;
}

// Each byte is stored as its difference from a prediction made from the pixels above and to the
// left. Rows and pixels must be rebuilt in file order, since later predictions use finished
// values. Failures leave image_error unchanged.
int read_q_image(const char *magic, stream *s, uint8_t **pixels, int32_t *width, int32_t *height, int channels)
{
    if (magic[0] != 'Q' || (magic[1] != '6' && magic[1] != '7') || (channels != 3 && channels != 4))
        return 0;
    int file_channels = magic[1] == '7' ? 4 : 3;
    int32_t w = read_header_number(s);
    int32_t h = read_header_number(s);
    if (!image_size_ok(w, h))
        return 0;
    // The single byte between the height and the residuals.
    stream_getc(s);

    uint8_t *buffer = (uint8_t *)xmalloc(mip_chain_bytes(w, h, channels));
    // Sized by the channels in the file, which may differ from those asked for: a Q7 row read as
    // RGB still has its alpha residuals consumed here, then ignored.
    size_t residual_row = (size_t)w * file_channels;
    uint8_t *residuals = (uint8_t *)xmalloc(residual_row);
    size_t row = (size_t)w * channels;
    for (int32_t y = 0; y < h; y++) {
        // The end of the file reads as residuals of 255.
        read_or_fill(s, residuals, residual_row, 255);
        uint8_t *out = buffer + (size_t)y * row;
        // Row 0 has no row above; pointing at itself avoids an address before the buffer, and the
        // y == 0 branches never read it.
        const uint8_t *above = y > 0 ? out - row : out;
        for (int32_t x = 0; x < w; x++) {
            for (int c = 0; c < 3 || (c < 4 && channels == 4); c++) {
                size_t at = (size_t)x * channels + c;
                // Q6 stores no alpha, so it is set opaque without touching the residuals.
                if (c == 3 && file_channels == 3) {
                    out[at] = 255;
                    continue;
                }
                int p;
                if (x == 0 && y == 0)
                    p = 0;
                else if (y == 0)
                    p = out[at - channels];
                else if (x == 0)
                    p = above[at];
                else {
                    // Left plus above minus the diagonal follows a smooth gradient: above 100,
                    // left 120 and diagonal 90 predict 130. Clamping keeps the prediction within a
                    // byte.
                    p = above[at] + out[at - channels] - above[at - channels];
                    p = p < 0 ? 0 : p > 255 ? 255 : p;
                }
                // The sum wraps at 256, which is how residuals express negative steps: 130 + 250 =
                // 380 is stored as 124, six below the prediction.
                out[at] = (uint8_t)(p + residuals[(size_t)x * file_channels + c]);
            }
        }
    }
    free(residuals);
    build_mip_chain(buffer, w, h, channels, 0);
    *pixels = buffer;
    *width = w;
    *height = h;
    return 1;
}

// Reads the magic token and passes it on, because the stream cannot supply it a second time. An
// unknown token returns 0 without setting image_error.
int read_rgb_image(stream *s, uint8_t **pixels, int32_t *width, int32_t *height)
{
    char magic[16];
    if (stream_scanf(s, "%15s", magic) != 1)
        return 0;
    if (strcmp(magic, "P3") == 0 || strcmp(magic, "P6") == 0)
        return read_ppm(magic, s, pixels, width, height);
    if (magic[0] == 'Q' && (magic[1] == '6' || magic[1] == '7'))
        return read_q_image(magic, s, pixels, width, height, 3);
    return 0;
}

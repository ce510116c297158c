// PNG reading and writing through the program's streams with libpng.
//
// libpng reports errors by longjmp back into the function that set up the
// jump buffer: these functions hold no object with a destructor across
// setjmp, and every local changed after it is volatile.
#include "core/core.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// libpng's error handler must not return, so it jumps to the setjmp of the reading or writing
// function in progress. That setjmp then yields 1 and its cleanup branch runs. The message is
// dropped; callers learn only that the call failed.
void png_fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Without a handler libpng would print its warnings to stderr.
void png_ignore_warning(png_structp, png_const_charp) {}

// A short read is an error: libpng must not decode what the file lacks.
void png_stream_read(png_structp png, png_bytep data, size_t length)
{
    stream *s = (stream *)png_get_io_ptr(png);
    if (stream_read(s, data, length) != length)
        png_error(png, "short read");
}

// A short write becomes a libpng error, so write_png ends with 0 instead of going on with a broken
// file.
void png_stream_write(png_structp png, png_bytep data, size_t length)
{
    stream *s = (stream *)png_get_io_ptr(png);
    if (stream_write(s, data, length) != length)
        png_error(png, "short write");
}

// Passed explicitly because libpng's default flush would treat the stream pointer as a C FILE.
void png_stream_flush(png_structp png)
{
    stream_flush((stream *)png_get_io_ptr(png));
}

// libpng's own buffers (rows, zlib, chunk data) never need much; a chunk
// that claims a gigabyte is refused instead of allocated and cleared.
constexpr size_t png_internal_limit = 16 * 1024 * 1024;

// A null result is what libpng takes as out of memory. The limit leaves pictures alone, since
// their pixels and row pointers come from xmalloc; the widest accepted row, 16384 pixels of 16-bit
// RGBA, needs only 128 KiB.
png_voidp png_bounded_malloc(png_structp, png_alloc_size_t size)
{
    return size <= png_internal_limit ? malloc(size) : nullptr;
}

// Partner of png_bounded_malloc, so blocks return to the allocator they came from.
void png_bounded_free(png_structp, png_voidp block)
{
    free(block);
}

// Open `name` and check the signature. NULL when it is not a PNG.
stream *open_png(const char *name)
{
    stream *s = open_file(name, "rb");
    if (!s)
        return nullptr;
    uint8_t signature[8];
    // These 8 bytes stay consumed; create_reader tells libpng not to expect them again.
    if (stream_read(s, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        close_file(s);
        return nullptr;
    }
    return s;
}

// Expects a stream standing just behind the signature, as open_png leaves it. The caller must set
// its jump buffer before reading anything, since from then on errors arrive by longjmp.
png_structp create_reader(stream *s)
{
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_ignore_warning,
                                               nullptr, png_bounded_malloc, png_bounded_free);
    if (!png)
        return nullptr;
    png_set_read_fn(png, s, png_stream_read);
    png_set_sig_bytes(png, 8);
    // Limits the sides only; the pixel count is left to image_size_ok once the header is known.
    png_set_user_limits(png, max_image_side, max_image_side);
    return png;
}

// Append the texts of every text chunk in `info` to the growing text.
void append_png_texts(png_structp png, png_infop info, char **text, size_t *length)
{
    png_textp chunks = nullptr;
    // With no text chunks the count is 0 and *text keeps its value, possibly NULL.
    int count = png_get_text(png, info, &chunks, nullptr);
    for (int i = 0; i < count; i++) {
        size_t add = chunks[i].text ? strlen(chunks[i].text) : 0;
        // The first call has *text NULL, where realloc acts as malloc. Chunks are joined without a
        // separator: "ab" and "cd" become "abcd" with length 4 in 5 bytes.
        char *grown = (char *)realloc(*text, *length + add + 1);
        if (!grown)
            fatal_out_of_memory();
        memcpy(grown + *length, chunks[i].text ? chunks[i].text : "", add);
        *length += add;
        grown[*length] = 0;
        *text = grown;
    }
}

// Append the whole companion file name + ".info", when there is one.
void append_info_file(const char *name, char **text, size_t *length)
{
    size_t name_length = strlen(name);
    // Five characters of ".info" and the terminating zero, which the second memcpy brings along.
    char *info_name = (char *)xmalloc(name_length + 6);
    memcpy(info_name, name, name_length);
    memcpy(info_name + name_length, ".info", 6);
    stream *s = open_file(info_name, "rb");
    free(info_name);
    if (!s)
        return;
    char chunk[4096];
    size_t n;
    while ((n = stream_read(s, chunk, sizeof chunk)) > 0) {
        char *grown = (char *)realloc(*text, *length + (size_t)n + 1);
        if (!grown)
            fatal_out_of_memory();
        memcpy(grown + *length, chunk, (size_t)n);
        *length += (size_t)n;
        grown[*length] = 0;
        *text = grown;
    }
    close_file(s);
}

// Cut the levels of a custom mip picture (W x 1.5H) into a new chain of
// W x H. NULL when a level would fall outside the picture.
uint8_t *cut_custom_mips(const uint8_t *picture, int32_t width, int32_t picture_height, int32_t height, int channels)
{
    // The picture holds level 0 on top and the smaller levels in the strip below. An 8 x 12
    // picture gives an 8 x 8 level at row 0, 4 x 4 at row 8, column 0, 2 x 2 at row 8, column 4,
    // and 1 x 1 at row 10, column 4.
    uint8_t *chain = (uint8_t *)xmalloc(mip_chain_bytes(width, height, channels));
    uint8_t *out = chain;
    int32_t r = 0, c = 0, lw = width, lh = height;
    for (;;) {
        // Checked before each copy, so nothing outside the picture is read. A 1 x 6 picture fails
        // here: after 1 x 4 and 1 x 2 the next level would start in column 1.
        if (r + lh > picture_height || c + lw > width) {
            free(chain);
            return nullptr;
        }
        for (int32_t y = 0; y < lh; y++) {
            // Source rows are a full picture width apart, while the chain packs each level without
            // gaps.
            memcpy(out, picture + ((size_t)(r + y) * width + c) * channels, (size_t)lw * channels);
            out += (size_t)lw * channels;
        }
        // Moves down while rows remain below this level; a level touching the bottom edge sends
        // the next one to its right instead.
        if (r + lh < picture_height)
            r += lh;
        else
            c += lw;
        if (lw == 1 && lh == 1)
            break;
        // Must halve exactly as mip_chain_bytes does, or the copies would no longer fit the
        // allocation.
        lw = lw > 1 ? lw / 2 : 1;
        lh = lh > 1 ? lh / 2 : 1;
    }
    return chain;
}

} // namespace

// Decodes to 8-bit RGB or RGBA, collects the options text, then uses that text to choose how the
// mips are made. Once libpng is torn down no error can jump back, so the mip work afterwards needs
// no cleanup path. On success the caller owns both the pixels and the text.
int read_png_texture(const char *name, uint8_t **pixels, int32_t *width, int32_t *height, int32_t *channels,
                     char **text)
{
    stream *s = open_png(name);
    if (!s)
        return 0;
    png_structp volatile png = create_reader(s);
    png_infop volatile info = png ? png_create_info_struct(png) : nullptr;
    png_infop volatile end_info = png ? png_create_info_struct(png) : nullptr;
    // Starting at null lets the cleanup branch free all three wherever an error strikes, as
    // free(NULL) does nothing.
    uint8_t *volatile buffer = nullptr;
    png_bytep *volatile rows = nullptr;
    char *volatile options = nullptr;
    volatile size_t options_length = 0;
    volatile int32_t w = 0, h = 0;
    volatile int ch = 3;

    // The null tests must come first, since png_jmpbuf needs a valid png. setjmp gives 0 on the
    // direct call and 1 when png_fail jumps back.
    if (!png || !info || !end_info || setjmp(png_jmpbuf(png))) {
        png_structp p = png;
        png_infop i = info, e = end_info;
        png_destroy_read_struct(p ? &p : nullptr, i ? &i : nullptr, e ? &e : nullptr);
        free(buffer);
        free(rows);
        free(options);
        close_file(s);
        return 0;
    }

    png_read_info(png, info);
    png_uint_32 pw, ph;
    int depth, colour, interlace;
    png_get_IHDR(png, info, &pw, &ph, &depth, &colour, &interlace, nullptr, nullptr);
    // Must precede the allocation below, whose size comes straight from the file.
    if (!image_size_ok(pw, ph))
        png_error(png, "bad size");
    w = (int32_t)pw;
    h = (int32_t)ph;
    ch = (colour & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
    // tRNS carries transparency outside the pixel data; turning it into alpha means a fourth
    // channel even for palette, grey or RGB files.
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        ch = 4;
    }
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // Keeps the high byte of each 16-bit sample.
    if (depth == 16)
        png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    // Has to follow all the png_set calls: it applies them to info, and the row size asked for
    // next depends on that.
    png_read_update_info(png, info);
    // Confirms that the conversions gave w * ch bytes, for example 400 for 100 RGBA pixels, before
    // libpng writes rows into a buffer laid out that way.
    if (png_get_rowbytes(png, info) != (size_t)w * ch)
        png_error(png, "unexpected row size");

    // Sized for the whole chain at once, so build_mip_chain can later append the levels in place.
    buffer = (uint8_t *)xmalloc(mip_chain_bytes(w, h, ch));
    rows = (png_bytep *)xmalloc(sizeof(png_bytep) * (size_t)h);
    for (int32_t y = 0; y < h; y++)
        rows[y] = buffer + (size_t)y * w * ch;

    {
        // The helper needs plain pointers, so it works on copies of the volatile variables. They
        // are stored back at once because realloc may have moved the text, and an error in
        // png_read_image must free the current block.
        char *t = options;
        size_t n = options_length;
        append_png_texts(png, info, &t, &n);
        options = t;
        options_length = n;
    }
    png_read_image(png, rows);
    // Reads the chunks behind the pixels, so texts stored there land in end_info. The options text
    // is thus ordered: early chunks, late chunks, companion file.
    png_read_end(png, end_info);
    {
        char *t = options;
        size_t n = options_length;
        append_png_texts(png, end_info, &t, &n);
        append_info_file(name, &t, &n);
        options = t;
        options_length = n;
    }

    png_structp p = png;
    png_infop i = info, e = end_info;
    // Also frees the text chunks held by libpng; options is a separate copy and survives.
    png_destroy_read_struct(&p, &i, &e);
    free(rows);
    close_file(s);

    int flags = options && strstr(options, "[mip_max_alpha]") ? mip_max_alpha : 0;
    uint8_t *chain = buffer;
    int32_t out_height = h;
    bool custom = options && strstr(options, "[mip_custom]");
    if (custom) {
        // The picture is one and a half times as high as level 0, so its height must divide by 3:
        // 12 rows give a level 0 of 8, while 13 fail and lead to the warning.
        uint8_t *cut = (2 * h) % 3 == 0 ? cut_custom_mips(buffer, w, h, 2 * h / 3, ch) : nullptr;
        if (cut) {
            free(buffer);
            chain = cut;
            out_height = 2 * h / 3;
        } else {
            char message[1024];
            // The precision cuts long names so that the whole message fits.
            snprintf(message, sizeof message, "Warning: Invalid height for custom MIP map in '%.950s'", name);
            console_print(message);
            custom = false;
        }
    }
    // An invalid custom picture still gets a normal chain, never undefined levels.
    if (!custom)
        build_mip_chain(chain, w, out_height, ch, flags);

    *pixels = chain;
    *width = w;
    *height = out_height;
    *channels = ch;
    *text = options;
    return 1;
}

// Follows the same setjmp pattern as read_png_texture but brings every colour type down to one
// grey channel. Alpha is dropped, not blended in. The caller frees the samples.
int read_png_gray16(const char *name, uint16_t **samples, int32_t *width, int32_t *height)
{
    stream *s = open_png(name);
    if (!s)
        return 0;
    png_structp volatile png = create_reader(s);
    png_infop volatile info = png ? png_create_info_struct(png) : nullptr;
    png_infop volatile end_info = png ? png_create_info_struct(png) : nullptr;
    uint8_t *volatile buffer = nullptr;
    png_bytep *volatile rows = nullptr;

    if (!png || !info || !end_info || setjmp(png_jmpbuf(png))) {
        png_structp p = png;
        png_infop i = info, e = end_info;
        png_destroy_read_struct(p ? &p : nullptr, i ? &i : nullptr, e ? &e : nullptr);
        free(buffer);
        free(rows);
        close_file(s);
        return 0;
    }

    png_read_info(png, info);
    png_uint_32 pw, ph;
    int depth, colour, interlace;
    png_get_IHDR(png, info, &pw, &ph, &depth, &colour, &interlace, nullptr, nullptr);
    if (!image_size_ok(pw, ph))
        png_error(png, "bad size");
    int32_t w = (int32_t)pw, h = (int32_t)ph;
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // PNG stores 16-bit samples high byte first; swapping gives the little-endian order promised
    // to callers.
    if (depth == 16)
        png_set_swap(png);
    // The palette expansion turns a tRNS chunk into alpha: dropped like any alpha.
    if ((colour & PNG_COLOR_MASK_ALPHA) ||
        (colour == PNG_COLOR_TYPE_PALETTE && png_get_valid(png, info, PNG_INFO_tRNS)))
        png_set_strip_alpha(png);
    // Palette images carry the colour bit too, so they pass through here after their expansion to
    // RGB. The 1 means no complaint about coloured pixels, and the negative weights select
    // libpng's defaults.
    if (colour & PNG_COLOR_MASK_COLOR)
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Depths below 8 have been expanded by now, so a sample has either one byte or two.
    size_t sample_bytes = depth == 16 ? 2 : 1;
    if (png_get_rowbytes(png, info) != (size_t)w * sample_bytes)
        png_error(png, "unexpected row size");

    // Two bytes per sample even for 8-bit files, whose rows then fill only the first half of their
    // slot and leave room for widening.
    size_t row = (size_t)w * 2;
    buffer = (uint8_t *)xmalloc(row * (size_t)h);
    rows = (png_bytep *)xmalloc(sizeof(png_bytep) * (size_t)h);
    for (int32_t y = 0; y < h; y++)
        rows[y] = buffer + (size_t)y * row;
    png_read_image(png, rows);
    png_read_end(png, end_info);

    png_structp p = png;
    png_infop i = info, e = end_info;
    png_destroy_read_struct(&p, &i, &e);
    free(rows);
    close_file(s);

    uint16_t *out = (uint16_t *)buffer;
    if (sample_bytes == 1) {
        // Widen each row in place from its end: v becomes v * 257.
        for (int32_t y = 0; y < h; y++) {
            uint8_t *bytes = buffer + (size_t)y * row;
            uint16_t *wide = out + (size_t)y * w;
            // Going from the end, sample x lands on bytes 2x and 2x + 1, which are never below x,
            // so unread bytes survive. 255 becomes 65535 and 128 becomes 32896; both bytes are
            // equal, so byte order does not matter.
            for (int32_t x = w - 1; x >= 0; x--)
                wide[x] = (uint16_t)(bytes[x] * 257);
        }
    }
    *samples = out;
    *width = w;
    *height = h;
    return 1;
}

// Tries PNG first; after any PNG failure the file is opened again and read from the start as a Q
// image.
int load_image_rgba(const char *name, uint8_t **pixels, int32_t *width, int32_t *height)
{
    uint8_t *image;
    int32_t w, h, channels;
    char *text;
    if (read_png_texture(name, &image, &w, &h, &channels, &text)) {
        free(text);
        if (channels == 3) {
            // Only level 0 is copied across; the RGB mips are freed with the old image, and no
            // lower level of the new chain is written here.
            uint8_t *wide = (uint8_t *)xmalloc(mip_chain_bytes(w, h, 4));
            size_t count = (size_t)w * h;
            for (size_t i = 0; i < count; i++) {
                memcpy(wide + 4 * i, image + 3 * i, 3);
                wide[4 * i + 3] = 255;
            }
            free(image);
            image = wide;
        }
        *pixels = image;
        *width = w;
        *height = h;
        return 1;
    }
    stream *s = open_file(name, "rb");
    if (!s)
        return 0;
    char magic[16];
    // The order matters: magic holds a token only after the scan succeeded. Tokens other than Q6
    // and Q7 are refused by read_q_image.
    int ok = stream_scanf(s, "%15s", magic) == 1 && read_q_image(magic, s, pixels, width, height, 4);
    close_file(s);
    return ok;
}

namespace {

// Shared by all the writers. It leaves the stream open on every path, so the caller closes it.
int write_png(stream *s, const uint8_t *pixels, int32_t width, int32_t height, bool gray16)
{
    if (width <= 0 || height <= 0)
        return 0;
    png_structp volatile png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_ignore_warning);
    png_infop volatile info = png ? png_create_info_struct(png) : nullptr;
    png_bytep *volatile rows = nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_structp p = png;
        png_infop i = info;
        png_destroy_write_struct(p ? &p : nullptr, i ? &i : nullptr);
        free(rows);
        return 0;
    }
    png_set_write_fn(png, s, png_stream_write, png_stream_flush);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, gray16 ? 16 : 8,
                 gray16 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Source rows are taken as tightly packed, two bytes per grey sample or three per RGB pixel.
    size_t row = (size_t)width * (gray16 ? 2 : 3);
    rows = (png_bytep *)xmalloc(sizeof(png_bytep) * (size_t)height);
    for (int32_t y = 0; y < height; y++) {
        // Screenshots come bottom row first; height maps top row first.
        int32_t source = gray16 ? y : height - 1 - y;
        // Three RGB rows are handed over in the order 2, 1, 0. Only pointers are flipped, so no
        // pixel is moved; the cast is there because libpng's row type is not const.
        rows[y] = (png_bytep)pixels + (size_t)source * row;
    }
    // png_write_png takes its rows from info, so they must be attached before that call.
    png_set_rows(png, info, rows);
    // Grey samples are swapped to the high-byte-first order of PNG; 8-bit RGB needs no change.
    png_write_png(png, info, gray16 ? PNG_TRANSFORM_SWAP_ENDIAN : PNG_TRANSFORM_IDENTITY, nullptr);
    png_structp p = png;
    png_infop i = info;
    png_destroy_write_struct(&p, &i);
    // The row array is ours, not libpng's, so destroying the structs does not release it.
    free(rows);
    return 1;
}

int write_png_file(const char *name, const uint8_t *pixels, int32_t width, int32_t height, bool gray16)
{
    // Tested before opening, because "wb" would already empty an existing file.
    if (width <= 0 || height <= 0)
        return 0;
    stream *s = open_file(name, "wb");
    if (!s)
        return 0;
    int ok = write_png(s, pixels, width, height, gray16);
    // What is still buffered can fail too (a full disk).
    if (!close_file(s))
        ok = 0;
    return ok;
}

} // namespace

int write_png_gray16(const char *name, const uint16_t *samples, int32_t width, int32_t height)
{
    return write_png_file(name, (const uint8_t *)samples, width, height, true);
}

// Data may still be buffered when this returns 1, so a failure on closing is for the caller to
// notice.
int write_png_gray16_stream(stream *s, const uint16_t *samples, int32_t width, int32_t height)
{
    return write_png(s, (const uint8_t *)samples, width, height, true);
}

int write_png_rgb(const char *name, const uint8_t *pixels, int32_t width, int32_t height)
{
    return write_png_file(name, pixels, width, height, false);
}

// The texture manager: the caches, loading by name, detail reduction,
// animations (.seq), link files, number plates and generations.
#include "core/core.h"
#include "gl/gl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Turns image files into GL textures and cached CPU images, looked up by name. load_texture
// resolves links first, then searches the cache, and otherwise reads the file by its leading token
// and uploads it through create_texture_fit; load_image does the same for pixels that stay in
// memory. Records carry a generation stamp: a lookup refreshes it, and purge_textures frees what
// still has an older one. Animations hang on a texture's GL name and so must be purged after the
// textures. The caches are plain globals without locking.
growable_array textures;
// Pointers to image_entry records, which own their pixel buffers until purge_textures frees them.
growable_array image_cache;
// Pointers to animation blocks, matched to a texture through gl_name; update_animations walks this
// array.
growable_array texture_animations;
// Holds the link records themselves, not pointers, so an append may move them. Keep an index, not
// an address, across anything that can load a texture.
growable_array texture_links;
// The stamp given to records when they are loaded or found again. A record stamped 0 is permanent:
// lookups do not restamp it and the purge passes it by.
int32_t texture_generation;
// Number of top mip levels to leave out on loading; a leading '!' in the name overrides it with 0.
int32_t texture_detail = 1;
// For PNG textures, 0 turns compression off, 2 turns it on, and other values leave the choice to a
// "[compress]" mark in the image's text.
int32_t texture_compress;
// Running total of uploaded bytes. load_texture takes the difference before and after an upload as
// the size of the entry.
uint32_t texture_memory;

namespace {

// The format must contain exactly one string conversion. Callers cap it with a precision such as
// %.900s so that the words around a long name still fit in the buffer.
void print_message(const char *format, const char *text)
{
    char message[1024];
    snprintf(message, sizeof message, format, text);
    console_print(message);
}

// Creates the array on first use, so code that reads a cache has to cope with null data and a
// count of 0.
void ensure_array(growable_array *array, int32_t element_size)
{
    if (!array->data && !growable_init(array, element_size))
        fatal_out_of_memory();
}

void append(growable_array *array, const void *element)
{
    if (!growable_append(array, element))
        fatal_out_of_memory();
}

// Clearing the lowest set bit leaves 0 only for a power of two: 64 & 63 is 0, while 96 & 95 is 64.
// Zero and negative sizes are rejected first.
bool is_power_of_two(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// Rounds up and keeps exact powers: 300 gives 512, 256 gives 256, and anything below 2 gives 1.
// The argument must not exceed 2^30, the largest power an int32_t can hold.
int32_t next_power_of_two(int32_t n)
{
    int32_t p = 1;
    while (p < n)
        p *= 2;
    return p;
}

// Side of the next mip level, rounded down but never below 1, so a 4x1 level is followed by 2x1
// and then 1x1.
int32_t half(int32_t side)
{
    return side > 1 ? side / 2 : 1;
}

// A zeroed record of type T with a copy of `name` at the end of its block.
template <typename T> T *record_with_name(const char *name)
{
    // Record and name share one allocation, so a single free releases both and the name pointer
    // dies with the record. Zeroing by memset requires T to be a plain struct.
    size_t length = strlen(name);
    char *block = (char *)xmalloc(sizeof(T) + length + 1);
    memset(block, 0, sizeof(T));
    memcpy(block + sizeof(T), name, length + 1);
    T *record = (T *)block;
    record->name = block + sizeof(T);
    return record;
}

// Index in a cache of entries whose first member after the payload is a
// name: exact match first, then ignoring case with a warning.
template <typename Entry> int32_t find_cached(growable_array *cache, const char *name)
{
    if (!cache->data)
        return -1;
    Entry **entries = (Entry **)cache->data;
    for (int32_t i = 0; i < cache->count; i++)
        if (strcmp(entries[i]->name, name) == 0)
            return i;
    // A second pass, so that an exact match later in the cache wins over an earlier entry
    // differing in case. The entry keeps its own spelling, so each lookup with the other one warns
    // again.
    for (int32_t i = 0; i < cache->count; i++)
        if (strcasecmp(entries[i]->name, name) == 0) {
            print_message("Warning: case mismatch on '%.900s'", name);
            return i;
        }
    return -1;
}

// The most frequent colour of the outermost pixels, quantised to 8 levels per
// channel: the border of clamped RGB textures where edge clamping is missing.
void edge_colour(const uint8_t *pixels, int32_t width, int32_t height, int32_t channels, float colour[4])
{
    // Static storage keeps the table off the stack but makes the function non-reentrant; it must
    // be cleared on each call.
    static int32_t counts[512];
    memset(counts, 0, sizeof counts);
    int best = 0;
    auto count = [&](int32_t x, int32_t y) {
        const uint8_t *p = pixels + ((size_t)y * width + x) * channels;
        // The top three bits of a channel give its level from 0 to 7, and the three levels pack
        // into a 9-bit key. Pure red (255, 0, 0) becomes 7, 0, 0 and key 448.
        int r = p[0] >> 5, g = p[channels > 1 ? 1 : 0] >> 5, b = p[channels > 2 ? 2 : 0] >> 5;
        int key = r << 6 | g << 3 | b;
        // Tracking the best key while counting saves a second pass over the table; on a tie the
        // key that reached the count first stays.
        if (++counts[key] > counts[best])
            best = key;
    };
    // Corner pixels are counted by both loops, which weights them slightly but never reads outside
    // the image.
    for (int32_t x = 0; x < width; x++) {
        count(x, 0);
        count(x, height - 1);
    }
    for (int32_t y = 0; y < height; y++) {
        count(0, y);
        count(width - 1, y);
    }
    // Unpacks the key and spreads levels 0 to 7 over 0 to 255 in steps of about 255 / 7: level 3
    // gives 109.29, or roughly 0.43 as a colour component.
    colour[0] = ((best >> 6) * 36.43f) / 255.0f;
    colour[1] = (((best >> 3) & 7) * 36.43f) / 255.0f;
    colour[2] = ((best & 7) * 36.43f) / 255.0f;
    colour[3] = 1.0f;
}

// The tag must stand directly before a dot, as in "grass-hrepeat.png". "-repeat." does not match
// inside "-hrepeat." because the dash has to touch the r. load_texture passes the name after link
// resolution, so the target's name decides the wrapping.
int32_t name_flags(const char *name)
{
    int32_t flags = 0;
    if (strstr(name, "-hrepeat."))
        flags |= texture_repeat_x;
    if (strstr(name, "-vrepeat."))
        flags |= texture_repeat_y;
    if (strstr(name, "-repeat."))
        flags |= texture_repeat_x | texture_repeat_y;
    return flags;
}

// Matches the exact spelling, unlike the texture cache, which falls back to ignoring case.
texture_link *find_link(const char *name)
{
    if (!texture_links.data)
        return nullptr;
    texture_link *links = (texture_link *)texture_links.data;
    for (int32_t i = 0; i < texture_links.count; i++)
        if (strcmp(links[i].link_name, name) == 0)
            return &links[i];
    return nullptr;
}

// The first record of a cache of pointers whose GL name is `gl_name`.
template <typename T> T *find_by_gl_name(const growable_array *cache, uint32_t gl_name)
{
    T **records = (T **)cache->data;
    for (int32_t i = 0; records && i < cache->count; i++)
        if (records[i]->gl_name == gl_name)
            return records[i];
    return nullptr;
}

texture_entry *entry_for(uint32_t gl_name)
{
    return find_by_gl_name<texture_entry>(&textures, gl_name);
}

texture_animation *animation_for(uint32_t gl_name)
{
    return find_by_gl_name<texture_animation>(&texture_animations, gl_name);
}

// The rest of a file after its "LINK" token leads to another texture.
uint32_t load_link(stream *s, const char *name)
{
    ensure_array(&texture_links, sizeof(texture_link));
    // The link is recorded with a white target before the real one is loaded. If files link in a
    // circle, the nested load finds this record and ends at white instead of recursing forever.
    texture_link link = {intern_string(name), intern_string("@colors/white.png")};
    append(&texture_links, &link);
    // Loading the target can append further links and move the array, so the record is reached
    // again by index.
    int32_t index = texture_links.count - 1;
    char target[1024];
    read_link_target(s, target, sizeof target);
    close_file(s);
    uint32_t gl_name = load_texture(target);
    // Stores the name of the texture finally reached, so a chain of links takes one hop next time.
    // If the target fails to load, the white placeholder stays.
    if (texture_entry *entry = entry_for(gl_name))
        ((texture_link *)texture_links.data)[index].target = intern_string(entry->name);
    return gl_name;
}

// Takes ownership of the animation: on success it goes into the global list, on failure it is
// freed here, and the caller must not touch it afterwards.
uint32_t upload_animation(texture_animation *animation, int32_t flags)
{
    // The sequence need not begin with image 0, so the first upload uses the image that its first
    // step names.
    animation->current_image = animation->sequence[0];
    const animation_image &image = animation->images[animation->current_image];
    animation->gl_name = create_texture(image.pixels, image.width, image.height, image.channels, flags);
    if (!animation->gl_name) {
        free_texture_animation(animation);
        return 0;
    }
    ensure_array(&texture_animations, sizeof(texture_animation *));
    append(&texture_animations, &animation);
    return animation->gl_name;
}

} // namespace

// Trims white space at both ends, including the line break after the file name. At most 1023 bytes
// are read and the result is cut to fit `size`, always terminated.
void read_link_target(stream *s, char *target, size_t size)
{
    char text[1024];
    size_t n = stream_read(s, text, sizeof text - 1);
    text[n] = 0;
    // Stop at an embedded zero like any text would.
    n = strlen(text);
    while (n > 0 && isspace((unsigned char)text[n - 1]))
        text[--n] = 0;
    const char *start = text;
    while (*start && isspace((unsigned char)*start))
        start++;
    snprintf(target, size, "%s", start);
}

// The image table and the sequence lie inside the animation's own block, so just the pixel buffers
// need freeing separately. Null is accepted.
void free_texture_animation(texture_animation *animation)
{
    if (!animation)
        return;
    for (int32_t i = 0; i < animation->image_count; i++)
        free(animation->images[i].pixels);
    free(animation);
}

// Parses the header, the sequence of image indices and then the images. Returns null after
// releasing whatever was read so far; the caller keeps the stream and closes it.
texture_animation *read_texture_animation(stream *s)
{
    int32_t length, count, frame_time, loop;
    // The limits reject nonsense headers before their numbers size the allocation and bound the
    // loops.
    if (stream_scanf(s, "%d %d %d %d", &length, &count, &frame_time, &loop) != 4 || length <= 0 || count <= 0 ||
        length > 65536 || count > 4096)
        return nullptr;
    // One block holds the struct, then `count` images, then `length` four-byte indices. The zeroed
    // memory leaves unread images with null pixels and image_count at 0.
    size_t block = sizeof(texture_animation) + (size_t)count * sizeof(animation_image) + (size_t)length * 4;
    texture_animation *animation = (texture_animation *)xmalloc(block);
    memset((void *)animation, 0, block);
    animation->images = (animation_image *)(animation + 1);
    animation->sequence = (int32_t *)(animation->images + count);
    animation->sequence_length = length;
    // A frame time below one tick would divide by zero.
    animation->frame_time = frame_time < 1 ? 1 : frame_time;
    animation->loop = loop != 0;

    for (int32_t i = 0; i < length; i++) {
        int32_t index;
        // Checking the index here lets update_animations use sequence values without a range
        // check. The trailing space in the format also skips the white space before the first
        // image token.
        if (stream_scanf(s, "%d ", &index) != 1 || index < 0 || index >= count) {
            free_texture_animation(animation);
            return nullptr;
        }
        animation->sequence[i] = index;
    }

    for (int32_t i = 0; i < count; i++) {
        char token[16];
        animation_image &image = animation->images[i];
        bool ok = false;
        if (stream_scanf(s, "%15s", token) == 1 && strcmp(token, "Q7") == 0) {
            ok = read_q_image(token, s, &image.pixels, &image.width, &image.height, 4);
            image.channels = 4;
        } else if (strcmp(token, "PNG") == 0) {
            // The rest of the line after the token is the path of a separate PNG file, which may
            // contain spaces inside but is trimmed at both ends.
            char line[1024];
            if (!stream_gets(s, line, sizeof line)) {
                console_print("EOF while reading .seq");
                free_texture_animation(animation);
                return nullptr;
            }
            size_t n = strlen(line);
            while (n > 0 && isspace((unsigned char)line[n - 1]))
                line[--n] = 0;
            const char *file = line;
            while (*file && isspace((unsigned char)*file))
                file++;
            char *text = nullptr;
            ok = read_png_texture(file, &image.pixels, &image.width, &image.height, &image.channels, &text);
            free(text);
            if (!ok) {
                print_message("Can't read %.900s", file);
                free_texture_animation(animation);
                return nullptr;
            }
        }
        if (!ok) {
            char message[64];
            snprintf(message, sizeof message, "Error reading .seq frame %d", i);
            console_print(message);
            free_texture_animation(animation);
            return nullptr;
        }
        // Raised before the checks below, so that a frame that was read but does not match is
        // freed along with the earlier ones.
        animation->image_count = i + 1;
        // Frames must agree in size and channels with the first, because they are later written
        // into the storage that was allocated for one of them.
        if (image.width != animation->images[0].width || image.height != animation->images[0].height) {
            console_print("Width/height mismatch reading .seq");
            free_texture_animation(animation);
            return nullptr;
        }
        if (image.channels != animation->images[0].channels) {
            console_print("Depth mismatch reading .seq");
            free_texture_animation(animation);
            return nullptr;
        }
    }
    return animation;
}

uint8_t *resample_image(const uint8_t *pixels, int32_t width, int32_t height, int32_t channels, int32_t new_width,
                        int32_t new_height)
{
    // Allocates room for the whole chain, not just the top level. The caller owns the result.
    uint8_t *out = (uint8_t *)xmalloc(mip_chain_bytes(new_width, new_height, channels));
    for (int32_t y = 0; y < new_height; y++) {
        // Picks the nearest source row at or before the exact position, in 64 bits so the product
        // cannot overflow. Going from 100 to 128 rows, y = 127 gives 12700 / 128 = 99, so the last
        // source row is never passed.
        int32_t sy = (int32_t)((int64_t)y * height / new_height);
        for (int32_t x = 0; x < new_width; x++) {
            int32_t sx = (int32_t)((int64_t)x * width / new_width);
            memcpy(out + ((size_t)y * new_width + x) * channels, pixels + ((size_t)sy * width + sx) * channels,
                   (size_t)channels);
        }
    }
    // The source's lower levels do not fit the new size, so they are built afresh from the
    // resampled top level.
    build_mip_chain(out, new_width, new_height, channels, 0);
    return out;
}

// Uploads a buffer holding the full mip chain, levels packed one after another, or just the top
// level with texture_single_level. The pixels stay the caller's. Returns 0 for bad arguments or
// when GL gives no name, and leaves no 2D texture bound.
uint32_t create_texture(const uint8_t *pixels, int32_t width, int32_t height, int32_t channels, int32_t flags)
{
    if (!pixels || width <= 0 || height <= 0 || channels < 1 || channels > 4)
        return 0;
    bool compress = (flags & texture_compressed) && gl_major_version >= 2;
    GLint internal = channels == 4 ? (compress ? GL_COMPRESSED_RGBA_ARB : GL_RGBA)
                                   : (compress ? GL_COMPRESSED_RGB_ARB : GL_RGB);
    // One- and two-channel buffers are read as what they hold, never past
    // their end; they are stored as RGB like the rest.
    static const GLenum formats[5] = {0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    GLenum format = formats[channels];

    GLuint name = 0;
    glGenTextures(1, &name);
    if (!name)
        return 0;
    glBindTexture(GL_TEXTURE_2D, name);
    // Plain GL_CLAMP goes in first as a fallback: if edge clamping is refused below, this setting
    // remains in force.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & texture_repeat_x) ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & texture_repeat_y) ? GL_REPEAT : GL_CLAMP);
    // Drains older errors, so that the check after the edge clamping calls sees just what those
    // calls raised.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!(flags & texture_repeat_x))
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!(flags & texture_repeat_y))
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    bool single = flags & texture_single_level;
    // An error here means edge clamping is unavailable. Linear filtering under GL_CLAMP would
    // blend in the border colour, so the minifying filter then falls back to nearest.
    if (glGetError() != GL_NO_ERROR)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, single ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
    else
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, single ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);

    float border[4] = {0, 0, 0, 0};
    // RGBA textures get a transparent border; the others get their commonest edge colour, so a
    // border that shows blends with the picture.
    if (channels != 4)
        edge_colour(pixels, width, height, channels, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    // Rows are tightly packed. With GL's default alignment of 4, a 2-pixel RGB row of 6 bytes
    // would be read as 8 and skew the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t *level_pixels = pixels;
    for (int32_t level = 0, w = width, h = height;; level++) {
        glTexImage2D(GL_TEXTURE_2D, level, internal, w, h, 0, format, GL_UNSIGNED_BYTE, level_pixels);
        if (compress) {
            // The driver picks the compressed size, so it is queried rather than computed.
            GLint size = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
            texture_memory += (uint32_t)size;
        } else {
            texture_memory += (uint32_t)image_level_bytes(w, h, channels);
        }
        if (single) {
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            break;
        }
        // The chain runs down to 1x1, which GL needs for a mipmapped texture to be complete. A
        // 256x64 image has 9 levels, the last two being 2x1 and 1x1.
        if (w == 1 && h == 1)
            break;
        level_pixels += image_level_bytes(w, h, channels);
        w = half(w);
        h = half(h);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

uint32_t create_texture_default(const uint8_t *pixels, int32_t width, int32_t height, int32_t channels)
{
    return create_texture(pixels, width, height, channels, 0);
}

uint32_t create_texture_single(const uint8_t *pixels, int32_t width, int32_t height, int32_t channels)
{
    return create_texture(pixels, width, height, channels, texture_single_level);
}

namespace {

// Skip up to `levels` top levels while both sides stay above 128.
const uint8_t *drop_levels(const uint8_t *pixels, int32_t *width, int32_t *height, int32_t channels, int32_t levels)
{
    // Returns a pointer into the same chain, so it must not be freed. A 1024x256 image with 3
    // levels to drop stops after one, at 512x128, because both sides must exceed 128 to go on.
    while (levels-- > 0 && *width > 128 && *height > 128) {
        pixels += image_level_bytes(*width, *height, channels);
        *width = half(*width);
        *height = half(*height);
    }
    return pixels;
}

} // namespace

// Never frees `pixels`. Other sizes are first resampled up to powers of two and reduced
// afterwards: 300x300 with one level dropped goes to 512x512 and is uploaded as 256x256.
uint32_t create_texture_fit(const uint8_t *pixels, int32_t width, int32_t height, int32_t channels, int32_t levels,
                            int32_t flags)
{
    if (is_power_of_two(width) && is_power_of_two(height)) {
        pixels = drop_levels(pixels, &width, &height, channels, levels);
        return create_texture(pixels, width, height, channels, flags);
    }
    int32_t w = next_power_of_two(width), h = next_power_of_two(height);
    uint8_t *resampled = resample_image(pixels, width, height, channels, w, h);
    const uint8_t *top = drop_levels(resampled, &w, &h, channels, levels);
    uint32_t name = create_texture(top, w, h, channels, flags);
    free(resampled);
    return name;
}

// Consumes its input: the result is either the same buffer or a new one with the old freed, so
// callers must go on with the returned pointer. Here levels are dropped before resampling: 300x300
// with one level goes to 150x150 and then 256x256.
uint8_t *fit_image(uint8_t *pixels, int32_t *width, int32_t *height, int32_t channels, int32_t levels)
{
    int32_t w = *width, h = *height;
    const uint8_t *top = drop_levels(pixels, &w, &h, channels, levels);
    uint8_t *result;
    if (is_power_of_two(w) && is_power_of_two(h)) {
        // Nothing was dropped, so the buffer can be handed back without a copy.
        if (top == pixels)
            return pixels;
        size_t bytes = mip_chain_bytes(w, h, channels);
        result = (uint8_t *)xmalloc(bytes);
        // `top` points into the middle of the old block and could not be freed by itself, so the
        // remaining chain moves to its own allocation.
        memcpy(result, top, bytes - (size_t)channels);
    } else {
        int32_t pw = next_power_of_two(w), ph = next_power_of_two(h);
        result = resample_image(top, w, h, channels, pw, ph);
        w = pw;
        h = ph;
    }
    free(pixels);
    *width = w;
    *height = h;
    return result;
}

// A leading '!' asks for full detail: no levels dropped whatever the setting.
static const char *strip_detail_prefix(const char *name, int32_t *levels)
{
    *levels = *name == '!' ? 0 : texture_detail;
    // The result points into the given string. Callers keep the full name as cache key, so
    // "!a.png" and "a.png" are separate entries with their own detail.
    return *name == '!' ? name + 1 : name;
}

// Returns the GL name, or 0 when nothing could be loaded. Failures are not cached, so the next
// call tries the file again.
uint32_t load_texture(const char *name)
{
    if (texture_link *link = find_link(name))
        name = link->target;
    int32_t levels;
    const char *file = strip_detail_prefix(name, &levels);

    int32_t hit = find_cached<texture_entry>(&textures, name);
    if (hit >= 0) {
        texture_entry *entry = ((texture_entry **)textures.data)[hit];
        // The first use in a new generation restamps the entry, which saves it from the purge, and
        // adds its bytes to the total once; later hits in that generation find the stamp equal.
        if (entry->generation != 0 && entry->generation != texture_generation) {
            entry->generation = texture_generation;
            texture_memory += (uint32_t)entry->bytes;
        }
        return entry->gl_name;
    }

    stream *s = open_file(file, "rb");
    if (!s) {
        if (verbose)
            print_message("Can't open texture \"%.900s\"", name);
        return 0;
    }
    // Starts out empty so that a file without a token matches no format and goes on to the PNG
    // reader.
    char token[16] = "";
    stream_scanf(s, "%15s", token);
    int32_t flags = name_flags(name);
    uint32_t memory_before = texture_memory;
    uint32_t gl_name = 0;
    int32_t width = 0, height = 0;
    char *text = nullptr;
    uint8_t *pixels = nullptr;
    int read = 0, channels = 3;

    if (strcmp(token, "Q7") == 0 || strcmp(token, "Q6") == 0) {
        channels = token[1] == '7' ? 4 : 3;
        read = read_q_image(token, s, &pixels, &width, &height, channels);
    } else if (strcmp(token, "P3") == 0 || strcmp(token, "P6") == 0) {
        read = read_ppm(token, s, &pixels, &width, &height);
    } else if (strcmp(token, "ANIM1") == 0) {
        // The animation reader finishes with the stream here. Clearing `s` and setting `read` to
        // -1 keeps both upload branches below from running.
        texture_animation *animation = read_texture_animation(s);
        close_file(s);
        if (!animation)
            return 0;
        // The size is copied first because upload_animation frees the animation when it fails.
        width = animation->images[0].width;
        height = animation->images[0].height;
        gl_name = upload_animation(animation, flags);
        s = nullptr;
        read = -1;
    } else if (strcmp(token, "LINK") == 0) {
        // load_link closes the stream, and the target has its own cache entry, so no texture entry
        // is made under the link's name.
        return load_link(s, name);
    }

    if (read == 1) {
        close_file(s);
        gl_name = create_texture_fit(pixels, width, height, channels, levels, flags);
        free(pixels);
    } else if (read == 0) {
        // Reached for unknown tokens and also when a recognised format failed to read. The PNG
        // reader opens the file by name, so this stream is done with.
        close_file(s);
        int32_t png_channels;
        if (read_png_texture(file, &pixels, &width, &height, &png_channels, &text)) {
            if (text && strstr(text, "[compress]"))
                flags |= texture_compressed;
            // Applied after the image's own wish, so the global setting has the last word.
            if (texture_compress == 0)
                flags &= ~texture_compressed;
            else if (texture_compress == 2)
                flags |= texture_compressed;
            gl_name = create_texture_fit(pixels, width, height, png_channels, levels, flags);
            free(pixels);
        }
    }

    if (!gl_name) {
        free(text);
        return 0;
    }
    if (!is_power_of_two(width) || !is_power_of_two(height))
        print_message("Warning: Non power of 2 texture '%.950s'", name);
    // Stored under the name after link resolution, with any '!' kept. The entry takes over `text`,
    // which purge_textures frees.
    texture_entry *entry = record_with_name<texture_entry>(name);
    entry->gl_name = gl_name;
    entry->generation = texture_generation;
    entry->bytes = (int32_t)(texture_memory - memory_before);
    entry->text = text;
    ensure_array(&textures, sizeof(texture_entry *));
    append(&textures, &entry);
    return gl_name;
}

// The pixels handed out belong to the cache: callers must not free them, and they are gone once
// purge_textures drops the entry. Returns 1 on success, 0 on failure with the outputs untouched.
// Link records are not consulted.
int load_image(const char *name, uint8_t **pixels, int32_t *width, int32_t *height)
{
    int32_t levels;
    const char *file = strip_detail_prefix(name, &levels);
    int32_t hit = find_cached<image_entry>(&image_cache, name);
    if (hit >= 0) {
        image_entry *entry = ((image_entry **)image_cache.data)[hit];
        if (entry->generation != 0)
            entry->generation = texture_generation;
        *pixels = entry->pixels;
        *width = entry->width;
        *height = entry->height;
        return 1;
    }

    stream *s = open_file(file, "rb");
    if (!s) {
        if (verbose)
            print_message("Can't open texture \"%.900s\"", name);
        return 0;
    }
    char token[16] = "";
    stream_scanf(s, "%15s", token);
    uint8_t *image = nullptr;
    int32_t w = 0, h = 0, channels = 3;
    int read = 0;
    if (strcmp(token, "Q7") == 0 || strcmp(token, "Q6") == 0) {
        channels = token[1] == '7' ? 4 : 3;
        read = read_q_image(token, s, &image, &w, &h, channels);
    } else if (strcmp(token, "P3") == 0 || strcmp(token, "P6") == 0) {
        read = read_ppm(token, s, &image, &w, &h);
    }
    close_file(s);
    if (!read) {
        char *text = nullptr;
        channels = 0;
        read = read_png_texture(file, &image, &w, &h, &channels, &text);
        free(text);
        if (!read)
            return 0;
    }
    image = fit_image(image, &w, &h, channels, levels);
    if (channels == 3) {
        // Widens the lower mip levels along with the top one, as they are packed in the same
        // buffer. Each pixel gains an opaque alpha: (10, 20, 30) becomes (10, 20, 30, 255).
        size_t count = (mip_chain_bytes(w, h, 3) - 3) / 3;
        uint8_t *wide = (uint8_t *)xmalloc(mip_chain_bytes(w, h, 4));
        for (size_t i = 0; i < count; i++) {
            memcpy(wide + 4 * i, image + 3 * i, 3);
            wide[4 * i + 3] = 255;
        }
        free(image);
        image = wide;
    }
    image_entry *entry = record_with_name<image_entry>(name);
    entry->width = w;
    entry->height = h;
    entry->channels = 4;
    entry->pixels = image;
    entry->generation = texture_generation;
    entry->bytes = (int32_t)image_level_bytes(w, h, 4);
    ensure_array(&image_cache, sizeof(image_entry *));
    append(&image_cache, &entry);
    *pixels = image;
    *width = w;
    *height = h;
    return 1;
}

// The string belongs to the entry and is valid until that entry is purged; an unknown GL name
// gives null.
const char *get_texture_name(uint32_t gl_name)
{
    texture_entry *entry = entry_for(gl_name);
    return entry ? entry->name : nullptr;
}

const char *get_texture_text(uint32_t gl_name)
{
    texture_entry *entry = entry_for(gl_name);
    return entry ? entry->text : nullptr;
}

// Compares addresses, not contents, so it must be given the very pointer that load_image returned.
const char *get_image_name(const uint8_t *pixels)
{
    image_entry **entries = (image_entry **)image_cache.data;
    for (int32_t i = 0; i < image_cache.count; i++)
        if (entries[i]->pixels == pixels)
            return entries[i]->name;
    return nullptr;
}

// Works out each animation's step from the time since its start rather than counting calls, so
// irregular calls do not make it drift.
void update_animations(int32_t time)
{
    if (time < 0)
        return;
    texture_animation **animations = (texture_animation **)texture_animations.data;
    for (int32_t i = 0; i < texture_animations.count; i++) {
        texture_animation *a = animations[i];
        if (a->stopped)
            continue;
        int32_t elapsed = time - a->start_tick;
        // A start tick still ahead counts as 0 elapsed, so the first step shows until then.
        int32_t step = (elapsed > 0 ? elapsed : 0) / a->frame_time;
        // With 4 steps of 5 ticks, 23 elapsed ticks give step 4: a loop wraps to step 0, while a
        // single run stays on step 3, the last.
        step = a->loop ? step % a->sequence_length
                       : (step < a->sequence_length - 1 ? step : a->sequence_length - 1);
        int32_t image_index = a->sequence[step];
        // Successive steps may name the same image, and most calls fall within one step; skipping
        // them avoids a needless upload.
        if (image_index == a->current_image)
            continue;
        const animation_image &image = a->images[image_index];
        glBindTexture(GL_TEXTURE_2D, a->gl_name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        GLenum format = image.channels == 4 ? GL_RGBA : GL_RGB;
        const uint8_t *level_pixels = image.pixels;
        for (int32_t level = 0, w = image.width, h = image.height;; level++) {
            // Replaces the contents of the existing texture, so its GL name stays valid for those
            // who hold it. The lower levels are rewritten too, or a distant surface would keep
            // showing the old frame.
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE, level_pixels);
            if (w == 1 && h == 1)
                break;
            level_pixels += image_level_bytes(w, h, image.channels);
            w = half(w);
            h = half(h);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        a->current_image = image_index;
    }
}

// Also resumes a stopped animation. The picture changes at the next update_animations, and a GL
// name without an animation is ignored.
void start_animation(uint32_t gl_name, int32_t start_tick)
{
    if (texture_animation *a = animation_for(gl_name)) {
        a->start_tick = start_tick;
        a->stopped = 0;
    }
}

// The frame shown last stays on the texture, since later updates pass over it.
void stop_animation(uint32_t gl_name)
{
    if (texture_animation *a = animation_for(gl_name))
        a->stopped = 1;
}

// Call it once the current generation's names have been requested again, because those lookups are
// what mark entries as in use.
void purge_textures()
{
    auto stale = [](int32_t generation) { return generation != 0 && generation != texture_generation; };
    texture_entry **entries = (texture_entry **)textures.data;
    // Runs from the end so that removing an element does not disturb the indices still to be
    // visited.
    for (int32_t i = textures.count - 1; i >= 0; i--) {
        texture_entry *entry = entries[i];
        if (!stale(entry->generation))
            continue;
        if (verbose) {
            char message[1024];
            snprintf(message, sizeof message, "deleting tid %d (%.900s)", (int)entry->gl_name, entry->name);
            console_print(message);
        }
        GLuint name = entry->gl_name;
        glDeleteTextures(1, &name);
        free(entry->text);
        // Frees the name as well, since it lies in the same block; the message above therefore has
        // to come first.
        free(entry);
        growable_remove(&textures, i);
    }
    image_entry **images = (image_entry **)image_cache.data;
    for (int32_t i = image_cache.count - 1; i >= 0; i--) {
        image_entry *entry = images[i];
        if (!stale(entry->generation))
            continue;
        if (verbose)
            print_message("deleting image %.900s", entry->name);
        free(entry->pixels);
        free(entry);
        growable_remove(&image_cache, i);
    }
    texture_animation **animations = (texture_animation **)texture_animations.data;
    for (int32_t i = texture_animations.count - 1; i >= 0; i--) {
        texture_animation *a = animations[i];
        // An animation lives as long as a texture entry has its GL name. Left behind, it would
        // keep writing frames to a deleted name, which GL may since have given to another texture.
        if (entry_for(a->gl_name))
            continue;
        if (verbose) {
            char message[128];
            snprintf(message, sizeof message, "deleting anim %d for tid %d", (int)i, (int)a->gl_name);
            console_print(message);
        }
        free_texture_animation(a);
        growable_remove(&texture_animations, i);
    }
}

// Draws the text, recolours it between `background` and `ink`, and uploads it with transparent
// edges. The result is not entered in the cache, so purge_textures will not delete it and the
// caller has to keep the name.
uint32_t make_number_texture(const char *text, int32_t width, int32_t height, const uint8_t ink[3],
                             const uint8_t background[3])
{
    if (!image_size_ok(width, height))
        return 0;
    size_t bytes = mip_chain_bytes(width, height, 4);
    uint8_t *chain = (uint8_t *)xmalloc(bytes);
    // Fills the whole chain with transparent white, so pixels the text does not touch keep alpha
    // 0.
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        chain[i] = chain[i + 1] = chain[i + 2] = 255;
        chain[i + 3] = 0;
    }
    render_text_to_image(chain, width, height, 1.0f, 1.0f, 1.0f, 1.0f, text);
    for (size_t i = 0; i < (size_t)width * height; i++) {
        uint8_t *p = chain + 4 * i;
        // Red is saved first because the loop overwrites p[0]. It serves as the mix: 255 gives the
        // ink and 0 the background, so ink 0 on background 200 with red 51 gives 160. Alpha is
        // left alone.
        int red = p[0];
        for (int c = 0; c < 3; c++)
            p[c] = (uint8_t)(background[c] + (ink[c] - background[c]) * red / 255.0);
    }
    // Built after recolouring, so the smaller levels average the final colours.
    build_mips_rgba(chain, width, height);
    // Clear the outermost frame of every level so clamped edges stay transparent.
    uint8_t *level = chain;
    // Clearing the top level alone would not do, as averaging leaves the edges of smaller levels
    // partly opaque. Levels with a side of 1 or 2 consist of nothing but frame and become fully
    // transparent.
    for (int32_t w = width, h = height;;) {
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++)
                if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                    uint8_t *p = level + ((size_t)y * w + x) * 4;
                    p[0] = p[1] = p[2] = 255;
                    p[3] = 0;
                }
        if (w == 1 && h == 1)
            break;
        level += image_level_bytes(w, h, 4);
        w = half(w);
        h = half(h);
    }
    uint32_t name = create_texture(chain, width, height, 4, 0);
    free(chain);
    return name;
}

// The terrain record and the track-folder files it is loaded from and saved to.
#include "track/track.h"
#include "track/track_local.h"
#include "gl/gl.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

// Loads a track's terrain from its folder, owns its memory and textures, and saves it back.
// load_terrain runs the steps of load_all in a fixed order, because the height file sets the
// dimensions that all later files are checked against, and on failure frees what was made so far.
// A zeroed record means "nothing loaded", which is what lets free_terrain work on a half-loaded
// one. save_terrain writes a set of replacement files and commits them together. The refresh
// functions keep the level-of-detail errors and shading textures up to date after edits.
terrain terrain_storage;
terrain *track_terrain = &terrain_storage;
// Copied into the terrain's lod_error_scale while the heights load; a later change does not reach
// a terrain already loaded.
float ground_detail_scale = 0.125f / 70.0f;
int32_t ground_texture_size = 64;
int32_t ground_mipmaps = 1;
int32_t terrain_shaders;

namespace {

// Sizes the loader accepts: the renderer needs 64 x 64 tiles at least, and
// 4096 x 4096 tiles already take well over a gigabyte.
constexpr int32_t min_size_exponent = 6;
constexpr int32_t max_size_exponent = 12;
// Camera position meaning "not placed yet"; refresh_terrain_lod_full puts the column back to it.
constexpr int32_t unset_camera = -1000000;

// One checker image with its mip chain, together with the three values it was made from, which act
// as the key for reuse.
struct checker_pixels {
    uint8_t *pixels;
    int32_t size, square_size, brightness;
};
checker_pixels last_checker;

// Overwrites pointers without freeing them, so a loaded terrain has to go through free_terrain
// instead.
void reset_terrain(terrain *t)
{
    memset(t, 0, sizeof *t);
    t->camera_column = unset_camera;
    t->camera_row = unset_camera;
    t->texture_size = 128;
    reset_tile_table(t);
}

size_t sample_count(const terrain *t)
{
    // Multiplied as size_t, since callers go on to form byte counts from it: 8193 samples a side
    // make 67,125,249 samples.
    return (size_t)t->samples * (size_t)t->samples;
}

int32_t tiles_per_side(const terrain *t)
{
    return 1 << t->size_exponent;
}

// Nodes of a full quadtree from one root down to one node per tile. The integer division yields
// the exact sum: 64 tiles a side give 4 * 4096 / 3 = 5461, which is 1 + 4 + 16 + ... + 4096.
size_t lod_node_count(const terrain *t)
{
    size_t tiles = (size_t)tiles_per_side(t);
    return 4 * tiles * tiles / 3;
}

int32_t far_tiles_per_side(const terrain *t)
{
    // One far tile covers 64 x 64 tiles; the smallest accepted exponent, 6, still gives one.
    return tiles_per_side(t) / 64;
}

void *zeroed(size_t bytes)
{
    // Asks for at least one byte, so an empty request does not depend on how a zero-sized
    // allocation behaves.
    void *block = xmalloc(bytes ? bytes : 1);
    memset(block, 0, bytes);
    return block;
}

// 0 stands for "no texture". The handle is cleared afterwards, so a second call does nothing.
void delete_texture(int32_t *texture)
{
    if (*texture) {
        GLuint name = (GLuint)*texture;
        glDeleteTextures(1, &name);
    }
    *texture = 0;
}

// Returns false so that a caller can report and fail in one statement.
bool load_failed(const char *first, const char *second = NULL)
{
    console_print(first);
    if (second)
        console_print(second);
    return false;
}

// Step 2 to 4: terrain.hf and the heights.
bool load_heights(terrain *t, const char *folder)
{
    stream *s = open_track_file(folder, "terrain.hf", "rb", 1);
    if (!s)
        return false;
    int32_t n = 0;
    float c = 0.0f, low = 0.0f, high = 0.0f;
    int got = stream_scanf(s, "%d %f %f %f ", &n, &c, &low, &high);
    // The exponent is checked before it is used in shifts and allocation sizes. The negated test
    // on c also refuses NaN.
    if (got < 4 || n < min_size_exponent || n > max_size_exponent || !std::isfinite(c) || !(c > 0.0f) ||
        !std::isfinite(low) || !std::isfinite(high)) {
        close_file(s);
        return load_failed("Bad height field parameters", "Error reading heights");
    }
    t->size_exponent = n;
    // Each tile spans two cells, and samples sit on cell corners: exponent 6 means 64 tiles, 128
    // cells and 129 samples a side.
    t->samples = (1 << (n + 1)) + 1;
    t->cell_size = c;
    t->tile_size = 2.0f * c;
    t->world_width = (float)(1 << (n + 1)) * c;
    t->lod_error_scale = ground_detail_scale;
    t->max_height = high;
    t->min_height = low;
    t->lod = terrain_lod_state{};
    // Starts at 1 so that it differs from the cleared finished_counter; otherwise
    // update_lod_errors would see nothing to do.
    t->lod.change_counter = 1;
    t->lod.level = n;
    // One bit per node, rounded up to whole bytes: 5461 nodes take 683.
    t->split_bits = (uint8_t *)zeroed((lod_node_count(t) + 7) / 8);
    t->heights = (float *)xmalloc(sizeof(float) * sample_count(t));

    ripemd160_state digest;
    ripemd160_init(&digest);
    const int32_t S = t->samples;
    // The factor is 1 / 65535, so stored 0 gives low and stored 65535 gives high.
    const float scale = (high - low) * 1.5259022e-05f;
    bool hashed = false;
    // A colon after the four numbers means that the heights follow in this same file as raw 16-bit
    // values; anything else sends the loader to terrain.png.
    if (stream_getc(s) == ':') {
        size_t bytes = 2 * sample_count(t);
        uint8_t *raw = (uint8_t *)xmalloc(bytes);
        size_t read = stream_read(s, raw, bytes);
        // A short read is an error here, unlike a missing picture, which gives flat ground. The
        // buffers in t are left for free_terrain.
        if (read != bytes) {
            free(raw);
            close_file(s);
            return load_failed("Error reading heights");
        }
        for (size_t k = 0; k < sample_count(t); k++) {
            // Low byte first: 0x34 0x12 is 0x1234. Assembling it by hand makes the result
            // independent of the machine's byte order.
            uint16_t v = (uint16_t)(raw[2 * k] | raw[2 * k + 1] << 8);
            t->heights[k] = low + (float)v * scale;
        }
        ripemd160_update(&digest, raw, bytes);
        hashed = true;
        free(raw);
    } else {
        size_t length = strlen(folder) + 16;
        char *name = (char *)xmalloc(length);
        snprintf(name, length, "%s/terrain.png", folder);
        uint16_t *image = NULL;
        int32_t width = 0, height = 0;
        if (read_png_gray16(name, &image, &width, &height) && image && width > 0 && height > 0) {
            for (int32_t j = 0; j < S; j++)
                for (int32_t i = 0; i < S; i++) {
                    // A picture smaller than the terrain has its last column and row repeated; a
                    // larger one is cropped.
                    int32_t x = i < width - 1 ? i : width - 1;
                    int32_t y = j < height - 1 ? j : height - 1;
                    uint16_t v = image[(size_t)y * width + x];
                    t->heights[(size_t)j * S + i] = low + (float)v * scale;
                    // Fed low byte first, so the same heights give the same digest from either
                    // source.
                    uint8_t bytes[2] = {(uint8_t)(v & 0xff), (uint8_t)(v >> 8)};
                    ripemd160_update(&digest, bytes, 2);
                }
            hashed = true;
        } else {
            // No usable picture: the ground is flat at the lowest height and loading goes on.
            for (size_t k = 0; k < sample_count(t); k++)
                t->heights[k] = low;
        }
        free(image);
        free(name);
    }
    if (hashed && verbose >= 2) {
        ripemd160_final(&digest);
        // 20 digest bytes make 40 digits, plus the terminator.
        char hex[41];
        for (int k = 0; k < 20; k++)
            snprintf(hex + 2 * k, 3, "%02x", digest.digest[k]);
        log_printf("%s\n", hex);
    }

    size_t nodes = lod_node_count(t);
    // Both arrays must exist before the update: it builds in the second one and swaps them when
    // the pass is complete.
    t->lod_errors[0] = (float *)zeroed(sizeof(float) * nodes);
    t->lod_errors[1] = (float *)zeroed(sizeof(float) * nodes);
    // The largest budget, so that loading is not cut into slices.
    update_lod_errors(t, INT32_MAX);
    close_file(s);
    return true;
}

// Settles texture_mode, texture_size and normal_maps, which the tile, decal and placeholder steps
// depend on. Method 3 falls back to 1, not 2, when framebuffers are unavailable or none can be
// created.
void choose_texture_method(terrain *t, int32_t requested)
{
    int32_t mode = 1;
    if (requested == 3 && has_framebuffer_object) {
        t->framebuffer = gl_gen_framebuffer();
        if (t->framebuffer)
            mode = 3;
    } else if (requested == 2) {
        mode = 2;
    }
    t->texture_mode = mode;
    // Only method 3 may exceed 256: a setting of 512 stays 512 there and becomes 256 in the
    // others.
    t->texture_size = mode == 3 ? ground_texture_size : (ground_texture_size < 256 ? ground_texture_size : 256);
    static const char *const messages[4] = {NULL, "Terrain texture rendering with TexSubImage",
                                            "Terrain texture rendering with CopyTexSubImage",
                                            "Terrain texture rendering with framebuffer objects"};
    console_print(messages[mode]);
    // Reads track_lighting, so the lighting file has to be read before the terrain is loaded.
    t->normal_maps = terrain_shaders && track_lighting.dynamic_lighting && mode >= 2;
}

// Step 8: shadingx2.ppm as it is, else shading.ppm at half scale.
bool load_shading(terrain *t, const char *folder)
{
    bool doubled = true;
    // The preferred file is optional and its absence goes unreported; only shading.ppm is
    // required.
    stream *s = open_track_file(folder, "shadingx2.ppm", "rb", 0);
    if (!s) {
        doubled = false;
        s = open_track_file(folder, "shading.ppm", "rb", 1);
        if (!s)
            return false;
    }
    uint8_t *pixels = NULL;
    int32_t width = 0, height = 0;
    int ok = read_rgb_image(s, &pixels, &width, &height);
    close_file(s);
    if (!ok || !pixels) {
        free(pixels);
        return load_failed("Error reading shading");
    }
    // One pixel per sample is needed, since the bytes are copied by index without scaling.
    if (width != t->samples || height != t->samples) {
        free(pixels);
        char message[80];
        snprintf(message, sizeof message, "Bad shading dimensions (%dx%d)", width, height);
        return load_failed(message);
    }
    size_t bytes = 3 * sample_count(t);
    t->shading = (uint8_t *)xmalloc(bytes);
    // Memory holds the half scale of shadingx2.ppm, so a shading.ppm value of 200 is stored as
    // 100.
    for (size_t k = 0; k < bytes; k++)
        t->shading[k] = doubled ? pixels[k] : (uint8_t)(pixels[k] >> 1);
    free(pixels);
    return true;
}

// Step 9: shadows.pgm, stored inverted (in the file 255 is lit).
bool load_shadows(terrain *t, const char *folder)
{
    // Zero means lit in the inverted form, so a track without a shadow file is fully lit and still
    // loads.
    t->shadows = (uint8_t *)zeroed(sample_count(t));
    stream *s = open_track_file(folder, "shadows.pgm", "rb", 0);
    if (!s)
        return true;
    uint8_t *pixels = NULL;
    int32_t width = 0, height = 0;
    int ok = read_pgm(s, &pixels, &width, &height);
    close_file(s);
    if (!ok || !pixels) {
        free(pixels);
        return load_failed("Error reading shadows");
    }
    if (width != t->samples || height != t->samples) {
        free(pixels);
        log_printf("Bad shadow dimensions (%dx%d)\n", width, height);
        return false;
    }
    // File value 255 becomes 0 and file value 0 becomes 255.
    for (size_t k = 0; k < sample_count(t); k++)
        t->shadows[k] = (uint8_t)(255 - pixels[k]);
    free(pixels);
    return true;
}

// Steps 11 and 12: the tile table and the tile map.
bool load_tiles(terrain *t, const char *folder)
{
    if (verbose >= 1)
        log_printf("%lu bytes texture memory used before ground tiles loaded\n", (unsigned long)texture_memory);
    // tileinfo takes precedence; texturelist is opened only without it, and then it is required.
    stream *s = open_track_file(folder, "tileinfo", "rb", 0);
    if (s) {
        parse_tileinfo(t, s);
    } else {
        s = open_track_file(folder, "texturelist", "rb", 1);
        if (!s)
            return false;
        parse_texturelist(t, s);
    }
    close_file(s);
    if (verbose >= 1)
        log_printf("%lu bytes texture memory used after ground tiles loaded\n", (unsigned long)texture_memory);
    // With no tile, the last index computed below would wrap round to 255.
    if (t->tile_count < 1)
        return load_failed("Error reading tiles: the track defines no tile");

    s = open_track_file(folder, "tilemap", "rb", 1);
    if (!s)
        return false;
    size_t tiles = (size_t)tiles_per_side(t) * (size_t)tiles_per_side(t);
    // Zeroed first, so that a short file leaves the remaining tiles at 0, as the warning says.
    t->tile_map = (uint8_t *)zeroed(tiles);
    size_t read = stream_read(s, t->tile_map, tiles);
    close_file(s);
    if (read < tiles) {
        char message[120];
        snprintf(message, sizeof message, "Warning: tilemap holds %zu of %zu tiles, the rest are tile 0", read,
                 tiles);
        console_print(message);
    }
    // Indexes beyond the table are pulled down to the last tile, so drawing can index the table
    // directly: with 12 tiles, 200 becomes 11.
    uint8_t last = (uint8_t)(t->tile_count - 1);
    for (size_t k = 0; k < tiles; k++)
        if (t->tile_map[k] > last)
            t->tile_map[k] = last;
    return true;
}

// Builds the three bytes per sample one sample at a time through update_normal_shadow. load_all
// calls it only when normal maps are on, once heights and shadows are in place.
void fill_normal_shadow(terrain *t)
{
    const int32_t S = t->samples;
    t->normal_shadow = (uint8_t *)xmalloc(3 * sample_count(t));
    for (int32_t j = 0; j < S; j++)
        for (int32_t i = 0; i < S; i++)
            update_normal_shadow(t, i, j);
}

// Step 14: the low-detail shading textures of methods 2 and 3.
void make_shading_blocks(terrain *t)
{
    const int32_t C = t->samples - 1;
    const int32_t B = t->shading_blocks;
    if (verbose >= 1)
        log_printf("%dx%d low detail textures needed for %dx%d field\n", B, B, C, C);
    // One buffer serves all blocks in turn.
    uint8_t *pixels = (uint8_t *)xmalloc((size_t)512 * 512 * 3 * 2);
    for (int32_t bz = 0; bz < B; bz++)
        for (int32_t bx = 0; bx < B; bx++) {
            int32_t width = 0, height = 0;
            shading_block_pixels(t, bx, bz, pixels, &width, &height);
            t->shading_block_textures[bz * B + bx] = (int32_t)create_texture_single(pixels, width, height, 3);
            // Blocks at the far edge can be narrower than the others, so the width of the last
            // column is kept separately, as its inverse.
            if (bx == B - 1)
                t->last_block_inverse_width = 1.0f / (float)width;
        }
    free(pixels);
    // Each texture was just made from the current shading, so no block is waiting for an upload.
    memset(t->shading_block_dirty, 0, ((size_t)B * B + 7) / 8);
    if (verbose >= 1)
        log_printf("%lu bytes texture memory used after low detail ground textures\n",
                   (unsigned long)texture_memory);
}

// Step 15: checker placeholders until the texture generator has made each area.
void make_placeholders(terrain *t)
{
    for (int32_t level = 0; level < ring_levels; level++) {
        // Squares halve and darken with each level: level 0 has squares of 64 at brightness 255,
        // level 1 squares of 32 at 1275 / 6 = 212.
        int32_t square = 64 >> level;
        int32_t brightness = (1530 - 255 * level) / 6;
        for (int32_t k = 0; k < ring_slots; k++) {
            t->ring_textures[level][k] = make_checker_texture(t, square, brightness);
            if (t->normal_maps) {
                t->ring_normal_textures[level][k] = make_checker_texture(t, square, brightness);
                t->ring_specular_textures[level][k] = make_checker_texture(t, square, brightness);
            }
        }
    }
    int32_t F = far_tiles_per_side(t);
    for (int32_t k = 0; k < F * F; k++) {
        // Brightness 0 makes both colours of the checker black.
        t->far_textures[k] = make_checker_texture(t, 16, 0);
        if (t->normal_maps) {
            t->far_normal_textures[k] = make_checker_texture(t, 16, 0);
            t->far_specular_textures[k] = make_checker_texture(t, 16, 0);
        }
        // -1 on every far tile, as only a placeholder is there so far.
        t->far_tile_states[k] = -1;
    }
}

// A decal's normal or specular map: the name with its extension replaced.
int32_t load_decal_map(const char *name, const char *png, const char *ppm)
{
    const char *dot = strrchr(name, '.');
    if (!dot)
        return 0;
    int32_t texture = 0;
    // Tries the png before the ppm and keeps the first that loads; the loop goes on in order to
    // free each built name.
    for (const char *ending : {png, ppm}) {
        char *variant = replace_name_suffix(name, dot, ending);
        if (variant && !texture)
            texture = load_track_texture(variant);
        free(variant);
    }
    return texture;
}

// Step 16: the decals file (optional).
void load_decals(terrain *t, const char *folder)
{
    stream *s = open_track_file(folder, "decals", "rb", 0);
    if (!s)
        return;
    growable_init(&t->decals, sizeof(decal));
    for (growable_array &list : t->decal_merge_lists)
        growable_init(&list, sizeof(int32_t));
    for (growable_array &cell : t->decal_grid)
        growable_init(&cell, sizeof(int32_t));
    decal d;
    char name[1024];
    // Reading ends at the first entry that does not give all six fields; the decals before it are
    // kept.
    while (stream_scanf(s, "[ %f %f ] %f %f %f %1023s ", &d.x, &d.z, &d.angle, &d.size, &d.aspect, name) == 6) {
        // The same record is reused for each entry, so handles from the previous decal have to be
        // cleared.
        d.image = NULL;
        d.image_width = d.image_height = 0;
        d.texture = d.normal_texture = d.specular_texture = 0;
        if (!is_game_data_name(name))
            continue;
        // Method 1 keeps the decal's pixels in memory, the other methods a texture; save_terrain
        // makes the same choice when it looks up names.
        if (t->texture_mode == 1) {
            if (!load_image(name, &d.image, &d.image_width, &d.image_height)) {
                d.image = NULL;
                d.image_width = d.image_height = 0;
            }
        } else {
            d.texture = (int32_t)load_texture(name);
        }
        if (t->normal_maps) {
            d.normal_texture = load_decal_map(name, "_tnorm.png", "_tnorm.ppm");
            d.specular_texture = load_decal_map(name, "_tspec.png", "_tspec.ppm");
        }
        d.sin_angle = std::sin(d.angle);
        d.cos_angle = std::cos(d.angle);
        // A decal with neither image nor texture has nothing to draw and is left out.
        if (!d.texture && !d.image)
            continue;
        growable_append(&t->decals, &d);
    }
    close_file(s);
    // The grid is built once, after the whole list is in place.
    rebuild_decal_grid(t);
}

// The order matters: heights set the sizes, the texture method decides how tiles and decals are
// loaded, and the placeholders need the far arrays allocated just before them. Any false leaves
// cleanup to load_terrain.
bool load_all(terrain *t, const char *folder, int32_t requested_method)
{
    if (!load_heights(t, folder))
        return false;
    choose_texture_method(t, requested_method);
    if (!load_shading(t, folder) || !load_shadows(t, folder))
        return false;
    if (!load_tiles(t, folder))
        return false;
    if (t->normal_maps)
        fill_normal_shadow(t);

    const int32_t C = t->samples - 1;
    // Blocks per side, each covering up to 384 cells, rounded up: 128 cells give (1 + 2) / 3 = 1
    // and 1024 cells give (8 + 2) / 3 = 3.
    const int32_t B = (C / 128 + 2) / 3;
    t->shading_blocks = B;
    // Allocated for method 1 too, where the handles simply stay 0.
    t->shading_block_textures = (int32_t *)zeroed(sizeof(int32_t) * (size_t)B * B);
    t->shading_block_dirty = (uint8_t *)zeroed(((size_t)B * B + 7) / 8);
    if (t->texture_mode >= 2)
        make_shading_blocks(t);

    int32_t F = far_tiles_per_side(t);
    t->far_textures = (int32_t *)zeroed(sizeof(int32_t) * (size_t)F * F);
    t->far_normal_textures = (int32_t *)zeroed(sizeof(int32_t) * (size_t)F * F);
    t->far_specular_textures = (int32_t *)zeroed(sizeof(int32_t) * (size_t)F * F);
    t->far_tile_states = (int32_t *)zeroed(sizeof(int32_t) * (size_t)F * F);
    make_placeholders(t);
    load_decals(t, folder);
    return true;
}

// ---------------------------------------------------------------------------
// Saving: every file goes to a temporary name first and replaces the old
// one only when all of them were written.

struct save_file {
    const char *name;
    // NULL until opened, which tells the failure path which streams to close.
    stream *s;
};

// Only ever lowers ok, so one short write is remembered through later good ones.
bool write_ok(bool &ok, size_t wanted, size_t written)
{
    if (written != wanted)
        ok = false;
    return ok;
}

// terrain.png: 16-bit grey from the lowest height (0) to the highest (65535).
bool write_heights_png(const terrain *t, stream *out)
{
    const int32_t S = t->samples;
    uint16_t *samples = (uint16_t *)xmalloc(sizeof(uint16_t) * sample_count(t));
    float range = t->max_height - t->min_height;
    for (size_t k = 0; k < sample_count(t); k++) {
        if (range > 0.0f) {
            // Reverses the scaling of load_heights, with 0.5 added for rounding: height 15 in a
            // range of 10 to 30 gives 0.25 * 65535 + 0.5, stored as 16384.
            float v = (t->heights[k] - t->min_height) / range * 65535.0f + 0.5f;
            // Clamped while still a float, because converting an out-of-range float to an integer
            // is undefined in C++.
            samples[k] = (uint16_t)(v < 0.0f ? 0.0f : (v > 65535.0f ? 65535.0f : v));
        } else {
            // Flat ground has no range to divide by; 0 loads again as the lowest height.
            samples[k] = 0;
        }
    }
    bool ok = write_png_gray16_stream(out, samples, S, S) == 1;
    free(samples);
    return ok;
}

} // namespace

stream *open_track_file(const char *folder, const char *name, const char *mode, int required)
{
    // Two extra bytes, for the slash and the terminator.
    size_t length = strlen(folder) + strlen(name) + 2;
    char *path = (char *)xmalloc(length);
    snprintf(path, length, "%s/%s", folder, name);
    stream *s = open_file(path, mode);
    // required only decides whether a failure is reported; the caller gets NULL either way and
    // must decide whether to go on.
    if (!s && required) {
        char message[1024];
        snprintf(message, sizeof message, "Can't open '%.950s'", path);
        console_print(message);
    }
    free(path);
    return s;
}

int32_t make_checker_texture(terrain *t, int32_t square_size, int32_t brightness)
{
    const int32_t size = t->texture_size;
    checker_pixels &c = last_checker;
    // Loading asks for the same placeholder up to 16 times in a row: its
    // pixels and mip chain are made once.
    if (!c.pixels || c.size != size || c.square_size != square_size || c.brightness != brightness) {
        free(c.pixels);
        const size_t row = (size_t)size * 3;
        // Twice the base image leaves room for the smaller mip levels, which add about a third.
        c.pixels = (uint8_t *)xmalloc(row * size * 2);
        c.size = size;
        c.square_size = square_size;
        c.brightness = brightness;
        // Rows repeat with the parity of y / square size: make both, copy the rest.
        const uint8_t white = (uint8_t)(255 * brightness / 255);
        // Makes just the first row of each band: for size 128 and squares of 64, rows 0 and 64. A
        // second band that would start below the image is skipped.
        for (int32_t band = 0; band < 2 && band * square_size < size; band++) {
            uint8_t *p = c.pixels + row * (size_t)(band * square_size);
            for (int32_t x = 0; x < size; x++) {
                uint8_t v = (((x / square_size) ^ band) & 1) ? white : 0;
                p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = v;
            }
        }
        for (int32_t y = 0; y < size; y++) {
            int32_t band = (y / square_size) & 1;
            // The two source rows are skipped, since memcpy must not be given overlapping regions.
            if (y != band * square_size)
                memcpy(c.pixels + row * (size_t)y, c.pixels + row * (size_t)(band * square_size), row);
        }
        build_mips_rgb(c.pixels, size, size);
    }
    uint8_t *pixels = c.pixels;
    int32_t texture = (int32_t)create_texture_default(pixels, size, size, 3);
    if (!texture)
        return 0;
    // The mipmap and parameter calls below act on the bound texture, so it has to be bound first;
    // it stays bound on return.
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    // Stays without mipmaps unless a branch below provides for them, since a mipmapped filter on
    // an incomplete chain makes the texture unusable.
    GLint filter = GL_NEAREST;
    if (ground_mipmaps) {
        if (t->texture_mode == 1) {
            filter = GL_LINEAR_MIPMAP_NEAREST;
        } else if (t->texture_mode == 3) {
            filter = GL_LINEAR_MIPMAP_NEAREST;
            gl_generate_mipmap(GL_TEXTURE_2D);
        } else if (t->texture_mode == 2 && has_generate_mipmap) {
            filter = GL_LINEAR_MIPMAP_NEAREST;
            // Has the driver rebuild the smaller levels whenever the base level changes, so later
            // copies into the texture need no extra call.
            glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP_SGIS, 1);
        }
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    return texture;
}

int load_terrain(terrain *t, const char *folder, int32_t requested_method)
{
    // Does not release a terrain already held in t; free that one first.
    reset_terrain(t);
    if (!load_all(t, folder, requested_method)) {
        free_terrain(t);
        return 0;
    }
    return 1;
}

// Works after a partial load as well: handles of 0 are skipped and free accepts NULL.
void free_terrain(terrain *t)
{
    // The cached checker is shared by the placeholders and outlives each call that makes one, so
    // it is released here.
    free(last_checker.pixels);
    last_checker = checker_pixels{};
    if (t->framebuffer)
        gl_delete_framebuffer(t->framebuffer);
    growable_free(&t->decals);
    for (growable_array &list : t->decal_merge_lists)
        growable_free(&list);
    for (growable_array &cell : t->decal_grid)
        growable_free(&cell);
    for (int32_t level = 0; level < ring_levels; level++)
        for (int32_t k = 0; k < ring_slots; k++) {
            delete_texture(&t->ring_textures[level][k]);
            delete_texture(&t->ring_normal_textures[level][k]);
            delete_texture(&t->ring_specular_textures[level][k]);
        }
    // The three far texture arrays are allocated together, so testing one covers them all; before
    // that point there is nothing to walk.
    if (t->far_textures) {
        int32_t F = far_tiles_per_side(t);
        for (int32_t k = 0; k < F * F; k++) {
            delete_texture(&t->far_textures[k]);
            delete_texture(&t->far_normal_textures[k]);
            delete_texture(&t->far_specular_textures[k]);
        }
    }
    if (t->shading_block_textures)
        for (int32_t k = 0; k < t->shading_blocks * t->shading_blocks; k++)
            delete_texture(&t->shading_block_textures[k]);
    free(t->heights);
    free(t->lod_errors[0]);
    free(t->lod_errors[1]);
    free(t->shading_block_textures);
    free(t->shading);
    free(t->normal_shadow);
    free(t->shadows);
    free(t->tile_map);
    free(t->split_bits);
    free(t->shading_block_dirty);
    free(t->far_tile_states);
    free(t->far_textures);
    free(t->far_normal_textures);
    free(t->far_specular_textures);
    // Must come last, because the loops above need the sizes, and it clears the pointers so that a
    // second call frees nothing twice.
    reset_terrain(t);
}

int save_terrain(terrain *t)
{
    if (!t->heights)
        return 0;
    const bool method_one = t->texture_mode == 1;
    const decal *decals = (const decal *)t->decals.data;
    // Names are checked before any file is opened, so a refusal leaves the folder untouched.
    if (decals)
        for (int32_t k = 0; k < t->decals.count; k++) {
            const char *name = method_one ? get_image_name(decals[k].image)
                                          : get_texture_name((uint32_t)decals[k].texture);
            if (name && !is_savable_name("decals", name))
                return 0;
        }

    // Edits may have moved the extremes, and terrain.png is scaled between them, so both are
    // measured again and also written to terrain.hf.
    float low = t->heights[0], high = t->heights[0];
    for (size_t k = 1; k < sample_count(t); k++) {
        if (t->heights[k] < low)
            low = t->heights[k];
        if (t->heights[k] > high)
            high = t->heights[k];
    }
    t->min_height = low;
    t->max_height = high;

    // The writing code below uses these positions directly, and decals has to stay last so that a
    // count of 5 leaves it out.
    save_file files[] = {{"terrain.hf", NULL}, {"terrain.png", NULL}, {"shading.ppm", NULL},
                         {"shadingx2.ppm", NULL}, {"tilemap", NULL}, {"decals", NULL}};
    const int count = decals ? 6 : 5;
    bool ok = true;
    for (int k = 0; k < count && ok; k++) {
        char *name = track_file_name(files[k].name);
        files[k].s = open_user_replacing_file(name, "wb");
        free(name);
        if (!files[k].s) {
            char message[64];
            snprintf(message, sizeof message, "Can't open '%s'", files[k].name);
            console_print(message);
            ok = false;
        }
    }

    const int32_t S = t->samples;
    // No colon follows the numbers, so the next load takes its heights from terrain.png.
    if (ok && stream_printf(files[0].s, "%d %f %f %f\n", t->size_exponent, t->cell_size, low, high) < 0)
        ok = false;
    if (ok && !write_heights_png(t, files[1].s))
        ok = false;
    if (ok) {
        size_t bytes = 3 * sample_count(t);
        uint8_t *doubled = (uint8_t *)xmalloc(bytes);
        // Back to full scale for shading.ppm, capped at 255: 100 becomes 200, and from 128 up the
        // value saturates. shadingx2.ppm keeps the stored bytes exactly.
        for (size_t k = 0; k < bytes; k++)
            doubled[k] = (uint8_t)(t->shading[k] >= 128 ? 255 : 2 * t->shading[k]);
        for (int k = 2; k <= 3 && ok; k++)
            if (stream_printf(files[k].s, "P6\n%d %d\n255\n", S, S) < 0)
                ok = false;
        // After an earlier failure 0 is passed as written, so nothing more goes out and ok stays
        // false.
        write_ok(ok, bytes, ok ? stream_write(files[2].s, doubled, bytes) : 0);
        write_ok(ok, bytes, ok ? stream_write(files[3].s, t->shading, bytes) : 0);
        free(doubled);
    }
    if (ok) {
        size_t tiles = (size_t)tiles_per_side(t) * (size_t)tiles_per_side(t);
        write_ok(ok, tiles, stream_write(files[4].s, t->tile_map, tiles));
    }
    if (ok && decals)
        for (int32_t k = 0; k < t->decals.count && ok; k++) {
            const decal &d = decals[k];
            const char *name = method_one ? get_image_name(d.image) : get_texture_name((uint32_t)d.texture);
            if (name && stream_printf(files[5].s, "[%f %f] %f %f %f %s\n", d.x, d.z, d.angle, d.size,
                                      d.aspect, name) < 0)
                ok = false;
        }
    // Buffered data may fail only when it reaches the disk; flushing brings that out while the old
    // files are still in place.
    for (int k = 0; k < count && ok; k++)
        if (stream_flush(files[k].s) != 0)
            ok = false;
    // A folder in the way of a file would only fail at its move, after the
    // files before it were replaced.
    for (int k = 0; k < count && ok; k++) {
        struct stat status;
        if (stat(files[k].s->target_path, &status) == 0 && S_ISDIR(status.st_mode)) {
            char message[64];
            snprintf(message, sizeof message, "Can't write '%s'", files[k].name);
            console_print(message);
            ok = false;
        }
    }

    if (!ok) {
        // Closes what was opened without committing it.
        for (int k = 0; k < count; k++)
            if (files[k].s)
                close_file(files[k].s);
        console_print("Error saving the terrain: the old files are kept");
        return 0;
    }
    // The files are replaced as one set: a move that fails puts back every
    // old file, so that the track is never left half saved.
    stream *streams[6];
    for (int k = 0; k < count; k++)
        streams[k] = files[k].s;
    // Receives the position of the file that could not be moved; the range check below falls back
    // to a general name if it was not set.
    int32_t failed = -1;
    if (commit_files(streams, count, &failed))
        return 1;
    char message[64];
    const char *name = failed >= 0 && failed < count ? files[failed].name : "terrain";
    snprintf(message, sizeof message, "Can't write '%s'", name);
    console_print(message);
    console_print("Error saving the terrain: the old files are kept");
    return 0;
}

// The cheap form: each call spends a budget of 8000 on the errors and resumes where the last one
// stopped, while the old array stays in use. There is work only after note_terrain_height_change
// has moved the counter.
void refresh_terrain_lod(terrain *t)
{
    update_lod_errors(t, 8000);
    upload_shading_blocks(t, 1);
}

// The same update with the largest budget, for when the errors must be current at once rather than
// after several calls.
void refresh_terrain_lod_full(terrain *t)
{
    update_lod_errors(t, INT32_MAX);
    upload_shading_blocks(t, 1);
    // Back to the value a fresh terrain starts with, so the stored column no longer matches a real
    // camera position.
    t->camera_column = unset_camera;
}

// Loading and freeing a whole track folder, the track hash, and the flaggers.
#include "track/track.h"
#include "track/track_local.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Loads one track folder into the shared global arrays and tears it down again, while feeding
// chosen files into a running RIPEMD-160 state. load_track drives the work: it sets up the arrays,
// reads each file of the folder in a fixed order, and copies the digest to track_hash at the end.
// The small readers parse text records and add billboards, statues and flaggers as they go,
// stopping at the first record that doesn't match. The name helpers build and check paths, and a
// pair of save helpers opens and finishes output files. track_dir must be set before load_track
// runs.
const char *track_dir;
const char *track_title;
// Written only at the end of a successful load_track, so a failed load leaves the previous value
// here.
uint8_t track_hash[20];
int32_t track_map_texture;
growable_array flaggers;
start_flagger_record start_flagger;
lap_flagger_record lap_flagger;
int32_t terrain_render_method;
int32_t editor_mode;
track_load_hooks track_hooks;
char **track_dirs;
// Parallel to track_dirs: one index selects both the folder and its title.
char **track_titles;
int32_t track_count;

// ---------------------------------------------------------------------------
// Names.

int32_t find_track_index(const char *dir)
{
    // A null dir or an absent list ends the loop at once and gives -1; null entries in the list
    // are skipped.
    for (int32_t k = 0; dir && track_dirs && k < track_count; k++)
        if (track_dirs[k] && strcmp(track_dirs[k], dir) == 0)
            return k;
    return -1;
}

// The caller owns the result and must free it. With track_dir "hills", the name "lighting" gives
// "@hills/lighting"; the 3 extra bytes are '@', '/' and the terminator.
char *track_file_name(const char *name)
{
    const char *dir = track_dir ? track_dir : "";
    size_t length = strlen(dir) + strlen(name) + 3;
    char *text = (char *)xmalloc(length);
    snprintf(text, length, "@%s/%s", dir, name);
    return text;
}

// Walks the path one component at a time, taking both slash kinds as separators. Only a component
// that is exactly ".." is refused, so "a/../b" fails while "a..b" passes. A leading slash fails
// too, even after the optional '@'.
int is_game_data_name(const char *name)
{
    const char *path = name[0] == '@' ? name + 1 : name;
    bool bad = path[0] == '/' || path[0] == '\\';
    for (const char *part = path; !bad && *part;) {
        size_t length = strcspn(part, "/\\");
        if (length == 2 && part[0] == '.' && part[1] == '.')
            bad = true;
        part += length;
        if (*part)
            part++;
    }
    if (bad) {
        // The fixed text takes 46 bytes and the name at most 900, so the message fits with its
        // terminator.
        char message[960];
        snprintf(message, sizeof message, "Warning: refusing name outside the game data: %.900s", name);
        console_print(message);
        return 0;
    }
    return 1;
}

// The readers here take names with %s, which stops at white space; a name containing a blank would
// come back as two fields and shift the rest of the record.
int is_savable_name(const char *file, const char *name)
{
    for (const char *c = name; *c; c++)
        if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\v' || *c == '\f') {
            char message[1024];
            snprintf(message, sizeof message, "Can't save '%s': the name '%.900s' contains white space", file,
                     name);
            console_print(message);
            return 0;
        }
    return 1;
}

// A refused name yields texture 0 without reaching load_texture.
int32_t load_track_texture(const char *name)
{
    return is_game_data_name(name) ? (int32_t)load_texture(name) : 0;
}

// Only the bytes enter the hash, not the name or length. A file that can't be opened adds nothing,
// and hashing goes on.
void hash_whole_file(ripemd160_state *state, const char *name)
{
    stream *s = open_file(name, "rb");
    if (!s)
        return;
    uint8_t buffer[65536];
    size_t got;
    while ((got = stream_read(s, buffer, sizeof buffer)) > 0)
        ripemd160_update(state, buffer, got);
    close_file(s);
}

stream *open_track_save(const char *name)
{
    char *file = track_file_name(name);
    stream *s = open_user_replacing_file(file, "wb");
    free(file);
    if (!s) {
        char message[128];
        snprintf(message, sizeof message, "Can't open '%s'\n", name);
        console_print(message);
    }
    return s;
}

// Call with the stream from open_track_save and whether all writes succeeded. If written is false,
// the comma expression closes the stream without committing and yields 0, so both kinds of failure
// reach the message.
int finish_track_save(stream *s, bool written, const char *name)
{
    if (written ? commit_file(s) : (close_file(s), 0))
        return 1;
    char message[128];
    snprintf(message, sizeof message, "Can't write '%s'\n", name);
    console_print(message);
    return 0;
}

static void hash_track_file(ripemd160_state *state, const char *name)
{
    char *file = track_file_name(name);
    hash_whole_file(state, file);
    free(file);
}

static void log_texture_memory(const char *when)
{
    if (verbose >= 1)
        log_printf("%lu bytes texture memory used after %s\n", (unsigned long)texture_memory, when);
}

// ---------------------------------------------------------------------------
// Flaggers.

// A flagger's names: the first makes its billboard at p and is texture 0,
// the others are the further textures. False when a name is missing.
static bool read_flagger_names(stream *s, const float p[3], float height, float width, int32_t *index,
                               int32_t *textures, int count)
{
    char name[1024];
    for (int k = 0; k < count; k++) {
        if (stream_scanf(s, " %1023s ", name) != 1)
            return false;
        if (k == 0) {
            *index = add_billboard(p[0], p[1], p[2], height, width, name);
            // The texture is taken from the billboard just added, so texture 0 is the one its
            // billboard starts with.
            textures[0] = ((const billboard *)billboards.data)[*index].texture;
        } else {
            textures[k] = load_track_texture(name);
        }
    }
    return true;
}

// Defaults are set before the file is opened, so a missing or short file leaves billboard at -1
// for a flagger that was never made.
void read_flaggers(const char *file_name)
{
    start_flagger = start_flagger_record{};
    start_flagger.billboard = -1;
    start_flagger.walk_time = 1.0f;
    lap_flagger = lap_flagger_record{};
    lap_flagger.billboard = -1;

    stream *s = open_file(file_name, "rb");
    if (!s)
        return;
    float p[3], q[3], height, width, walk;
    if (stream_scanf(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &p[0], &p[1], &p[2], &q[0], &q[1], &q[2], &height,
                     &width, &walk) != 9)
        goto done;
    for (int k = 0; k < 3; k++) {
        start_flagger.start[k] = p[k];
        start_flagger.walk_off[k] = q[k];
    }
    start_flagger.walk_time = walk;
    if (!read_flagger_names(s, p, height, width, &start_flagger.billboard, start_flagger.textures, 5))
        goto done;
    if (stream_scanf(s, " [ %f %f %f ] %f %f ", &p[0], &p[1], &p[2], &height, &width) != 5 ||
        !read_flagger_names(s, p, height, width, &lap_flagger.billboard, lap_flagger.textures, 4))
        goto done;

    for (;;) {
        flagger f{};
        if (stream_scanf(s, " [ %f %f %f ] %f %f %d %d %d %d", &p[0], &p[1], &p[2], &height, &width,
                         &f.checkpoints[0], &f.checkpoints[1], &f.checkpoints[2], &f.checkpoints[3]) != 9)
            break;
        // Clamps to -1 through checkpoint_count - 1. With 4 checkpoints, 9 becomes 3 and -7
        // becomes -1; with none, every value ends as -1. The count must be settled before this
        // runs.
        for (int32_t &c : f.checkpoints) {
            if (c > checkpoint_count - 1)
                c = checkpoint_count - 1;
            if (c < -1)
                c = -1;
        }
        int32_t textures[2];
        if (!read_flagger_names(s, p, height, width, &f.billboard, textures, 2))
            break;
        f.normal_texture = textures[0];
        f.warning_texture = textures[1];
        growable_append(&flaggers, &f);
    }
done:
    close_file(s);
}

// ---------------------------------------------------------------------------
// The track.

static void read_billboards_file(const char *file_name)
{
    stream *s = open_file(file_name, "rb");
    if (!s)
        return;
    float x, y, z, height, width;
    char name[1024];
    // The blank ending the format eats the newline; without it the next record's '[' would not
    // match, since a literal skips no white space.
    while (stream_scanf(s, "[ %f %f %f ] %f %f %1023s ", &x, &y, &z, &height, &width, name) == 6)
        add_billboard(x, y, z, height, width, name);
    close_file(s);
}

static void read_statues_file(ripemd160_state *hash, const char *file_name)
{
    // The raw bytes are hashed in a separate pass, so the parser below can stop early without
    // changing the digest.
    hash_whole_file(hash, file_name);
    stream *s = open_file(file_name, "rb");
    if (!s)
        return;
    float x, y, z, angle;
    char mesh[1024], texture[1024], shape[1024];
    while (stream_scanf(s, "[ %f %f %f ] %f %1023s %1023s %1023s ", &x, &y, &z, &angle, mesh, texture, shape) ==
           7) {
        // The word "null" stands for an absent name, because %s can't read an empty field.
        auto named = [](const char *name) { return strcmp(name, "null") == 0 ? NULL : name; };
        add_statue(x, y, z, angle, named(mesh), named(texture), named(shape));
    }
    close_file(s);
}

// Every distinct shape file of the statues, in statue order.
static void hash_statue_shapes(ripemd160_state *hash)
{
    const statue *list = (const statue *)statues.data;
    for (int32_t k = 0; k < statues.count; k++) {
        if (!list[k].shape)
            continue;
        const char *name = get_shape_name(list[k].shape);
        bool seen = false;
        // Looks back over the earlier statues: shapes a, b, a hash a and b once each. Reordering
        // statues can therefore change the digest.
        for (int32_t e = 0; e < k && !seen; e++)
            seen = list[e].shape && strcmp(get_shape_name(list[e].shape), name) == 0;
        if (!seen)
            hash_whole_file(hash, name);
    }
}

// Choices 3 and 4 reuse methods 2 and 3; anything out of range falls back to 1.
int32_t terrain_method_for_choice(int32_t choice)
{
    static const int32_t methods[5] = {1, 2, 3, 2, 3};
    return choice >= 0 && choice < 5 ? methods[choice] : 1;
}

void init_object_arrays()
{
    growable_init(&billboard_order, sizeof(int32_t));
    growable_init(&billboards, sizeof(billboard));
    growable_init(&statues, sizeof(statue));
    growable_init(&flaggers, sizeof(flagger));
    for (growable_array &cell : statue_grid)
        growable_init(&cell, sizeof(int32_t));
}

void free_object_arrays()
{
    for (growable_array &cell : statue_grid)
        growable_free(&cell);
    // The shapes are reachable only through this array, so they must be freed before it.
    statue *list = (statue *)statues.data;
    for (int32_t k = 0; k < statues.count; k++) {
        free(list[k].shape);
        list[k].shape = NULL;
    }
    growable_free(&statues);
    growable_free(&billboards);
    growable_free(&billboard_order);
    growable_free(&flaggers);
}

// Returns 1 on success. If the terrain fails, it returns 0 and clears track_dir and track_title.
int load_track()
{
    int32_t listed = find_track_index(track_dir);
    // The title is borrowed from the list or from track_dir, not copied, so that string must
    // outlive its use.
    track_title = listed >= 0 ? track_titles[listed] : track_dir;

    ripemd160_state hash;
    ripemd160_init(&hash);
    init_object_arrays();

    if (track_hooks.draw_loading_screen)
        track_hooks.draw_loading_screen("Loading track...");

    // The digest depends on this order as well as on the contents. The lighting, flaggers,
    // billboards and map.png files are loaded below but never hashed.
    for (const char *name : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"})
        hash_track_file(&hash, name);

    size_t folder_length = strlen(track_dir) + 2;
    char *folder = (char *)xmalloc(folder_length);
    snprintf(folder, folder_length, "@%s", track_dir);
    if (verbose >= 1)
        log_printf("Loading '%s'\n", folder);

    char *file = track_file_name("lighting");
    read_lighting(file);
    free(file);

    if (!load_terrain(track_terrain, folder, terrain_method_for_choice(terrain_render_method))) {
        free(folder);
        track_dir = NULL;
        track_title = NULL;
        return 0;
    }
    log_texture_memory("hf creation");

    file = track_file_name("timing_gates");
    hash_whole_file(&hash, file);
    read_timing_gates(file);
    free(file);

    // These placeholders are added before the flagger and file billboards, and have no texture
    // name.
    for (int32_t k = 0; k < particle_billboards; k++)
        add_billboard(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, NULL);

    file = track_file_name("flaggers");
    read_flaggers(file);
    free(file);
    log_texture_memory("flagger creation");

    // Marks where the entries from the statues and billboards files begin; what was added earlier
    // lies below these indexes. Both must be taken before those files are read.
    first_file_statue = statues.count;
    first_file_billboard = billboards.count;

    file = track_file_name("billboards");
    read_billboards_file(file);
    free(file);
    log_texture_memory("billboard creation");

    file = track_file_name("statues");
    read_statues_file(&hash, file);
    free(file);
    log_texture_memory("statue creation");

    file = track_file_name("map.png");
    track_map_texture = (int32_t)load_texture(file);
    free(file);

    rebuild_statue_grid();

    if (editor_mode && track_hooks.read_editor_data)
        track_hooks.read_editor_data(track_terrain);

    // Waits until the statues are loaded, because their shape names come from the statue array.
    hash_statue_shapes(&hash);
    ripemd160_final(&hash);
    memcpy(track_hash, hash.digest, sizeof track_hash);
    free(folder);
    return 1;
}

// Editor data goes first, while the track's arrays and terrain still exist. The flares array is
// freed separately because free_object_arrays doesn't cover it.
void free_track()
{
    log_printf("Deallocating track\n");
    if (editor_mode && track_hooks.free_editor_data)
        track_hooks.free_editor_data();
    free_timing_gates();
    free_object_arrays();
    growable_free(&flares);
    free_terrain(track_terrain);
    log_printf("Finished deallocating track\n");
}

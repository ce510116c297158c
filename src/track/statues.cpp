// Statues: placed models with an optional collision shape, the statues file,
// and the 8 x 8 statue grid through which riders find the statues near them.
#include "track/track.h"
#include "track/track_local.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Keeps the placed statues in one array and finds those near a point through a coarse grid. Grid
// cells hold indexes into that array, in ascending order after a rebuild, and an area lookup
// merges the cells it touches into one sorted list without duplicates. Adding a statue does not
// enter it in the grid; add_statue_to_grid or rebuild_statue_grid must follow before lookups can
// return it. Saving writes the statues from first_file_statue on.
growable_array statues;
growable_array statue_grid[statue_grid_size * statue_grid_size];
// Scratch for statues_in_area: one list is the merged result so far, the other receives the next
// merge, then they swap roles.
growable_array statue_merge_lists[2];

namespace {

// Takes head_length bytes of head, which need not end there, and copies tail with its terminator.
// The caller frees the result.
char *joined(const char *head, size_t head_length, const char *tail)
{
    size_t tail_length = strlen(tail);
    char *text = (char *)xmalloc(head_length + tail_length + 1);
    memcpy(text, head, head_length);
    memcpy(text + head_length, tail, tail_length + 1);
    return text;
}

int32_t load_statue_map(const char *texture_name, const char *model_name, const char *kind)
{
    char *names[6];
    int32_t count = statue_map_names(texture_name, model_name, kind, names);
    int32_t texture = 0;
    // The first name that loads wins; the loop still runs to the end because each name has to be
    // freed.
    for (int32_t k = 0; k < count; k++) {
        if (!texture)
            texture = load_track_texture(names[k]);
        free(names[k]);
    }
    return texture;
}

} // namespace

// Fills names with allocated candidates in order of preference, the texture's before the model's,
// and returns how many; the caller frees them. For kind "_norm", "wall.png" gives "wall_norm.seq",
// "wall_norm.png" and "wall_norm.ppm". A texture name without a dot gives none, whatever the model
// is called.
int32_t statue_map_names(const char *texture_name, const char *model_name, const char *kind,
                         char *names[6])
{
    int32_t count = 0;
    const char *endings[3] = {".seq", ".png", ".ppm"};
    char ending[32];
    if (name_ends_with(texture_name, "-repeat.png") || name_ends_with(texture_name, "-repeat.ppm") ||
        name_ends_with(texture_name, "-repeat.seq")) {
        // The kind goes in front of the repeat marker: "wall-repeat.png" becomes
        // "wall_norm-repeat.png". The last dash is the marker's own, as the ending was just
        // checked.
        const char *dash = strrchr(texture_name, '-');
        for (const char *e : endings) {
            snprintf(ending, sizeof ending, "%s-repeat%s", kind, e);
            names[count++] = joined(texture_name, (size_t)(dash - texture_name), ending);
        }
    } else {
        const char *dot = strrchr(texture_name, '.');
        if (!dot)
            return 0;
        for (const char *e : endings) {
            snprintf(ending, sizeof ending, "%s%s", kind, e);
            names[count++] = joined(texture_name, (size_t)(dot - texture_name), ending);
        }
    }
    const char *dot = model_name ? strrchr(model_name, '.') : NULL;
    if (dot)
        for (const char *e : endings) {
            snprintf(ending, sizeof ending, "%s%s", kind, e);
            names[count++] = joined(model_name, (size_t)(dot - model_name), ending);
        }
    return count;
}

// Swaps suffix for replacement and loads the result: "a.png" with ".png" and "_x.png" asks for
// "a_x.png". A name without the suffix gives 0 and no load.
int32_t load_texture_variant(const char *name, const char *suffix, const char *replacement)
{
    if (!name_ends_with(name, suffix))
        return 0;
    char *variant = joined(name, strlen(name) - strlen(suffix), replacement);
    int32_t texture = load_track_texture(variant);
    free(variant);
    return texture;
}

int32_t add_statue(float x, float height_offset, float z, float angle, const char *model_name,
                   const char *texture_name, const char *shape_name)
{
    statue s{};
    // From 3.25 upwards the angle is also turned into a power of two, so 4 gives 16; below that
    // the value is 0.
    s.face_value = angle >= 3.25f ? std::pow(2.0f, angle) : 0.0f;
    if (model_name && is_game_data_name(model_name))
        s.mesh = load_model(model_name);
    // Without a mesh no texture is loaded, and the two extra maps are wanted only by the shader
    // path.
    if (s.mesh && texture_name) {
        s.texture = load_track_texture(texture_name);
        if (use_shader) {
            s.normal_texture = load_statue_map(texture_name, model_name, "_norm");
            s.specular_texture = load_statue_map(texture_name, model_name, "_spec");
        }
    }
    // The shape does not depend on the mesh. A refused name and a failed load give the same
    // warning, and the statue is still added, without collision.
    if (shape_name) {
        if (is_game_data_name(shape_name))
            s.shape = load_shape(shape_name);
        if (!s.shape) {
            char message[960];
            snprintf(message, sizeof message, "Warning: missing shape file %.900s", shape_name);
            console_print(message);
        }
    }
    s.x = x;
    s.z = z;
    s.height_offset = height_offset;
    s.angle = angle;
    // Reads x, z, height_offset and angle, so it has to follow their assignment.
    snap_statue_to_terrain(&s);
    s.last_hit_tick = 0;
    growable_append(&statues, &s);
    return statues.count - 1;
}

void snap_statue_to_terrain(statue *s)
{
    // The height is kept relative to the ground, so calling this again after a terrain edit moves
    // the statue along with it.
    s->y = terrain_height(track_terrain, s->x, s->z) + s->height_offset;
    terrain_orientation(s->rotation, s->x, s->z, s->angle);
}

int save_statues()
{
    const statue *list = (const statue *)statues.data;
    struct names {
        const char *mesh, *texture, *shape;
    };
    auto names_of = [](const statue &s) {
        names n;
        n.mesh = s.mesh ? get_model_name(s.mesh) : NULL;
        n.texture = s.texture ? get_texture_name((uint32_t)s.texture) : NULL;
        n.shape = s.shape ? get_shape_name(s.shape) : NULL;
        return n;
    };
    // All names are checked before the save is opened, so a refused name stops it before anything
    // is written.
    for (int32_t k = first_file_statue; k < statues.count; k++) {
        names n = names_of(list[k]);
        for (const char *name : {n.mesh, n.texture, n.shape})
            if (name && !is_savable_name("statues", name))
                return 0;
    }
    stream *s = open_track_save("statues");
    if (!s)
        return 0;
    bool ok = true;
    for (int32_t k = first_file_statue; k < statues.count; k++) {
        const statue &st = list[k];
        names n = names_of(st);
        // The stored offset is written, not y. Absent parts become "null" to keep the number of
        // fields constant.
        if (stream_printf(s, "[%f %f %f] %f %s %s %s\n", st.x, st.height_offset, st.z, st.angle,
                          n.mesh ? n.mesh : "null", n.texture ? n.texture : "null",
                          n.shape ? n.shape : "null") < 0)
            ok = false;
    }
    return finish_track_save(s, ok, "statues");
}

// ---------------------------------------------------------------------------
// The statue grid.

int32_t statue_grid_cell(float v)
{
    // The eight cells cover the middle three quarters of the terrain, from 0.125 to 0.875 of its
    // width. With a width of 1024, v = 560 gives (0.547 - 0.125) * 4/3 * 8 = 4.5, cell 4.
    // Positions outside fall into the edge cells.
    float f = std::floor((v / track_terrain->world_width - 0.125f) * (4.0f / 3.0f) * 8.0f);
    // Also catches NaN, which must not reach the integer conversion.
    if (!(f >= 0.0f))
        return 0;
    if (f > 7.0f)
        return 7;
    return (int32_t)f;
}

void add_statue_to_grid(int32_t index)
{
    const statue &s = ((const statue *)statues.data)[index];
    if (!s.shape)
        return;
    // Enters the index in each cell that the square around the shape's radius touches, so a lookup
    // need not widen its area by the statue's size.
    float r = get_shape_radius(s.shape);
    int32_t x0 = statue_grid_cell(s.x - r), x1 = statue_grid_cell(s.x + r);
    int32_t z0 = statue_grid_cell(s.z - r), z1 = statue_grid_cell(s.z + r);
    for (int32_t cz = z0; cz <= z1; cz++)
        for (int32_t cx = x0; cx <= x1; cx++)
            growable_append(&statue_grid[cz * statue_grid_size + cx], &index);
}

void rebuild_statue_grid()
{
    for (growable_array &cell : statue_grid)
        cell.count = 0;
    // Ascending order here is what keeps each cell sorted, as merge_index_lists requires.
    for (int32_t k = 0; k < statues.count; k++)
        add_statue_to_grid(k);
}

// Both inputs must be sorted, and out must be neither of them because it is emptied first. {1, 4}
// and {2, 4} give 1, 2, 4.
void merge_index_lists(const growable_array *a, const growable_array *b, growable_array *out)
{
    const int32_t *pa = (const int32_t *)a->data, *pb = (const int32_t *)b->data;
    int32_t i = 0, j = 0;
    out->count = 0;
    while (i < a->count || j < b->count) {
        int32_t next;
        if (j >= b->count || (i < a->count && pa[i] < pb[j])) {
            next = pa[i++];
        } else if (i >= a->count || pb[j] < pa[i]) {
            next = pb[j++];
        } else {
            // Equal heads: take one and step past both, so a statue that spans cells appears once.
            next = pa[i++];
            j++;
        }
        growable_append(out, &next);
    }
}

// The result belongs to the grid or to the scratch lists: read it before the next lookup or grid
// change, and do not free it.
const int32_t *statues_in_area(float x0, float z0, float x1, float z1, int32_t *count)
{
    int32_t cx0 = statue_grid_cell(x0), cx1 = statue_grid_cell(x1);
    int32_t cz0 = statue_grid_cell(z0), cz1 = statue_grid_cell(z1);
    // Inside one cell the list is already sorted and free of duplicates, so no merge is needed.
    if (cx0 == cx1 && cz0 == cz1) {
        const growable_array &cell = statue_grid[cz0 * statue_grid_size + cx0];
        *count = cell.count;
        return (const int32_t *)cell.data;
    }
    for (growable_array &list : statue_merge_lists)
        if (!list.data)
            growable_init(&list, sizeof(int32_t));
    int current = 0;
    statue_merge_lists[0].count = 0;
    for (int32_t cz = cz0; cz <= cz1; cz++)
        for (int32_t cx = cx0; cx <= cx1; cx++) {
            merge_index_lists(&statue_merge_lists[current], &statue_grid[cz * statue_grid_size + cx],
                              &statue_merge_lists[1 - current]);
            current = 1 - current;
        }
    *count = statue_merge_lists[current].count;
    return (const int32_t *)statue_merge_lists[current].data;
}

const int32_t *statues_near(float x, float z, int32_t *count)
{
    // A square of 12 by 12 units around the point. Whole cells are returned, so statues farther
    // away can be in the list.
    return statues_in_area(x - 6.0f, z - 6.0f, x + 6.0f, z + 6.0f, count);
}

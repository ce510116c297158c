// .qm mesh models: reading, tangents, the cache with generations and levels
// of detail, CPU skinning, reflection coordinates, drawing and the POV-Ray
// export of one part.
#include "core/core.h"
#include "gl/gl.h"

#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Turns mesh text into linked lists of parts and draws them through fixed-function OpenGL.
// load_model looks in the cache first; on a miss the file goes through parse_model, read_part_data
// and compute_part_tangents, then gets display lists where the data will stay fixed. A model is
// its first part: next links the other parts, next_lod links coarser versions sorted by distance.
// Drawing picks a level, passes the pose to the shader and, without one, skins on the CPU in
// place. Each load stamps model_generation on its model, and purge_models frees those with an
// older stamp.
int32_t use_shader;
// Nonzero sends parts that have no display list through glBegin and glEnd instead of client
// arrays. Compiling a list still uses the arrays.
int32_t no_vertex_arrays;
// Multiplies the camera distance in choose_model_lod, so a larger value brings coarser levels in
// sooner. A negative value refuses every level whose biased distance is above zero.
float lod_scale = 1.0f;
// Subtracted from each level's switching distance; a positive bias makes coarser levels start
// nearer to the camera.
float lod_bias;
int32_t reflections = 1;

// Holds pointers to first parts, one per loaded model. Level of detail variants hang off next_lod
// and have no entry here. The array is set up by the first load_model call.
growable_array model_cache;
int32_t model_generation;

namespace {

// Serves both as the smallest usable texture determinant and as the length of the stand-by tangent
// given to triangles below it.
constexpr float tiny_tangent = 9.536743e-07f;  // 2^-20

// The format must hold exactly one string conversion. Callers cap it at 900 characters so the
// words around a long name still fit the 1024 byte buffer.
void print_message(const char *format, const char *text)
{
    char message[1024];
    snprintf(message, sizeof message, format, text);
    console_print(message);
}

// Rounds up to a multiple of 8: 60 becomes 67, and clearing the low three bits gives 64. A
// multiple of 8 stays as it is.
size_t align8(size_t n)
{
    return (n + 7) & ~(size_t)7;
}

void normalise(float *v)
{
    float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector is left at zero, which avoids a division that would fill it with NaN.
    if (length > 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

// Keep the four largest positive weights; true when a fifth one was seen.
bool keep_four_weights(const float *weights, int32_t bone_count, float kept[4], int32_t bones[4])
{
    bool overflow = false;
    for (int k = 0; k < 4; k++) {
        kept[k] = 0.0f;
        bones[k] = 0;
    }
    for (int32_t b = 0; b < bone_count; b++) {
        float w = weights[b];
        // Written as a negated test so that NaN is skipped along with zero and negative weights.
        if (!(w > 0.0f))
            continue;
        // The slot with the least weight is the one to replace; empty slots hold zero and are
        // therefore filled first. With 0.4, 0.3, 0.2, 0.1 kept, a fifth weight of 0.15 replaces
        // 0.1, and a fifth of 0.05 is dropped, but both report overflow.
        int smallest = 0;
        for (int k = 1; k < 4; k++)
            if (kept[k] < kept[smallest])
                smallest = k;
        if (kept[smallest] != 0.0f)
            overflow = true;
        if (w > kept[smallest]) {
            kept[smallest] = w;
            bones[smallest] = b;
        }
    }
    // Rescales what was kept to a sum of 1, since dropped influences would otherwise pull the
    // vertex towards the origin. Kept weights 0.4, 0.3, 0.2 and 0.15 sum to 1.05, so the first
    // becomes about 0.381.
    float sum = kept[0] + kept[1] + kept[2] + kept[3];
    if (sum > 0.0f && std::isfinite(sum)) {
        for (int k = 0; k < 4; k++)
            kept[k] /= sum;
    } else {
        // With no positive weight, or a sum that is not finite, the vertex follows bone 0
        // entirely: four quarters on the same bone.
        for (int k = 0; k < 4; k++) {
            kept[k] = 0.25f;
            bones[k] = 0;
        }
    }
    return overflow;
}

// A display list freezes the vertex data at compile time. Without the shader, skin_part rewrites
// skinned parts in place, so those must be drawn from live arrays, as are parts with negative
// shininess. With the shader the arrays stay fixed and each part can have a list.
bool lists_wanted(const model *part)
{
    return use_shader || (part->bone_count == 0 && part->shininess >= 0.0f);
}

void draw_part_now(model *part)
{
    drawn_vertex_count += part->vertex_count;
    drawn_triangle_count += part->triangle_count;
    // A list name of 0 means none was wanted or glGenLists failed, and the part is then drawn from
    // its arrays.
    if (part->display_list)
        glCallList(part->display_list);
    else if (no_vertex_arrays)
        draw_part_immediate(part);
    else
        draw_part_arrays(part);
}

// Bones the draw may use: a model with more than the shader holds is rigid.
int32_t usable_bones(const model *m, int32_t bone_count)
{
    // Returning 0 rather than a clamped count matters: bone indices could point past a shortened
    // palette, while 0 makes the callers skip skinning and draw the stored pose.
    return m->bone_count > max_skinning_bones ? 0 : bone_count;
}

void pass_pose(const model *m, const float *centres, const float *translations, const float *rotations,
               int32_t bone_count)
{
    set_bone_uniforms(usable_bones(m, bone_count), centres, translations, rotations);
}

// The number n of "<base>_lod<n>...", or false when the name is not a variant.
bool lod_number(const char *file_name, const char *base, size_t base_length, float *n)
{
    if (strncmp(file_name, base, base_length) != 0 || strncmp(file_name + base_length, "_lod", 4) != 0)
        return false;
    // Parses by hand and needs a digit right after "_lod". For "tree_lod1.5.qm" with base "tree"
    // the result is 1.5; for "tree_lod2.qm" the dot is followed by a letter, so it ends the number
    // and gives 2.
    const char *p = file_name + base_length + 4;
    if (*p < '0' || *p > '9')
        return false;
    double value = 0.0;
    while (*p >= '0' && *p <= '9')
        value = value * 10.0 + (*p++ - '0');
    if (*p == '.' && p[1] >= '0' && p[1] <= '9') {
        double scale = 0.1;
        for (p++; *p >= '0' && *p <= '9'; p++, scale /= 10.0)
            value += (*p - '0') * scale;
    }
    *n = (float)value;
    return true;
}

// Expects a name that starts with '@', which is skipped to compare with the listed file names. The
// extension is cut from the base, so "@tree.qm" looks for names starting with "tree_lod".
void add_lod_variants(model *m, const char *name)
{
    const char *base = name + 1;
    const char *dot = strrchr(base, '.');
    size_t base_length = dot ? (size_t)(dot - base) : strlen(base);
    char **names = list_file_names();
    for (char **entry = names; entry && *entry; entry++) {
        float n;
        if (!lod_number(*entry, base, base_length, &n))
            continue;
        char variant[1024];
        snprintf(variant, sizeof variant, "@%s", *entry);
        size_t length = strlen(variant);
        // The listing may show a compressed name; the suffix is removed so the file is opened
        // under its plain name.
        if (length > 3 && strcmp(variant + length - 3, ".gz") == 0)
            variant[length - 3] = 0;
        // Reads the file directly instead of through load_model, so the variant belongs to this
        // chain and gets no cache entry. An unreadable variant is skipped and the model keeps its
        // other levels.
        model *level = read_model_file(variant);
        if (!level)
            continue;
        // The number in the name is an exponent: 3 gives a switching distance of 8, and 1.5 gives
        // about 2.83.
        level->lod_distance = std::pow(2.0f, n);
        level->generation = m->generation;
        // Sorted insertion keeps distances ascending, which choose_model_lod relies on to stop
        // early. The search starts at the base model and inserts after it, so the base stays the
        // head that the cache points to.
        model *at = m;
        while (at->next_lod && at->next_lod->lod_distance < level->lod_distance)
            at = at->next_lod;
        level->next_lod = at->next_lod;
        at->next_lod = level;
    }
}

} // namespace

namespace {

// The vertices, weights and triangles of a part whose material is known.
model *read_part_data(stream *s, const char *name, int32_t bone_count, float shininess, float alpha, float red,
                      float green, float blue, int32_t vertices, int32_t triangles)
{
    // These counts come from the file and decide the block size and every loop below, so they are
    // checked before any arithmetic uses them.
    if (vertices < 0 || vertices > max_model_vertices || triangles < 0 || triangles > max_model_triangles ||
        bone_count < 0 || bone_count > max_model_bones)
        return nullptr;

    // Skinned parts store positions, normals and tangents twice: the first 3n floats are the
    // current pose that is drawn, the next 3n the rest pose. skin_part reads the second half and
    // overwrites the first.
    bool skinned = bone_count > 0;
    size_t pose = skinned ? 6 : 3;
    size_t n = (size_t)vertices;
    size_t offsets[8];
    size_t size = align8(sizeof(model));
    const size_t counts[7] = {pose * n, pose * n, pose * n, 2 * n, skinned ? 4 * n : 0, skinned ? 4 * n : 0,
                              3 * (size_t)triangles};
    // Lays the arrays out after the struct in one block, each starting on a multiple of 8. Every
    // element is 4 bytes: 5 unskinned vertices need 15 floats of positions, 60 bytes, padded to
    // 64.
    for (int i = 0; i < 7; i++) {
        offsets[i] = size;
        size += align8(counts[i] * 4);
    }
    offsets[7] = size;
    size_t name_length = strlen(name);
    char *block = (char *)xmalloc(size + name_length + 1);
    // Zeroing leaves next, next_lod and display_list empty, which the list walks and the drawing
    // code depend on. The name lies beyond the cleared range and is copied with its terminator.
    memset(block, 0, size);
    model *part = (model *)block;
    part->positions = (float *)(block + offsets[0]);
    part->normals = (float *)(block + offsets[1]);
    part->tangents = (float *)(block + offsets[2]);
    part->texture_coordinates = (float *)(block + offsets[3]);
    part->bone_weights = skinned ? (float *)(block + offsets[4]) : nullptr;
    part->bone_indices = skinned ? (int32_t *)(block + offsets[5]) : nullptr;
    part->triangles = (int32_t *)(block + offsets[6]);
    part->name = block + offsets[7];
    memcpy(part->name, name, name_length + 1);
    part->vertex_count = vertices;
    part->triangle_count = triangles;
    part->bone_count = bone_count;
    part->has_special_parts = shininess == special_shininess;
    part->shininess = shininess;
    part->red = red;
    part->green = green;
    part->blue = blue;
    // The file's alpha counts just for parts with negative shininess; the others are opaque
    // whatever the file says.
    part->alpha = shininess < 0.0f ? alpha : 1.0f;

    float *weights = skinned ? (float *)xmalloc((size_t)bone_count * sizeof(float)) : nullptr;
    bool warned = false;
    bool ok = true;
    for (int32_t v = 0; v < vertices && ok; v++) {
        float *p = part->positions + 3 * v, *nn = part->normals + 3 * v, *t = part->texture_coordinates + 2 * v;
        if (stream_scanf(s, "%f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &nn[0], &nn[1], &nn[2], &t[0], &t[1]) !=
            8) {
            ok = false;
            break;
        }
        // Flips the vertical texture coordinate, so 0.25 in the file is stored as 0.75. Everything
        // after this, the tangents and the POV-Ray export included, sees the flipped value.
        t[1] = 1.0f - t[1];
        if (!skinned)
            continue;
        // Saves the rest pose next to the current one before any skinning can alter it.
        memcpy(part->positions + 3 * n + 3 * v, p, 3 * sizeof(float));
        memcpy(part->normals + 3 * n + 3 * v, nn, 3 * sizeof(float));
        for (int32_t b = 0; b < bone_count && ok; b++)
            ok = stream_scanf(s, "%f", &weights[b]) == 1;
        // All weights of the vertex are read first, then reduced to four. The warning is given
        // once per part, however many vertices exceed the limit.
        if (ok && keep_four_weights(weights, bone_count, part->bone_weights + 4 * v, part->bone_indices + 4 * v) &&
            !warned) {
            print_message("Warning: vertex with more than 4 bone influences in '%.900s'", name);
            warned = true;
        }
    }
    free(weights);
    for (int32_t i = 0; i < 3 * triangles && ok; i++) {
        int32_t index;
        // Indices are checked here once, because the tangent, drawing and export loops use them
        // without a range test. A part with no vertices can therefore have no triangles.
        ok = stream_scanf(s, "%d", &index) == 1 && index >= 0 && index < vertices;
        part->triangles[i] = index;
    }
    if (!ok) {
        // One free releases the arrays and the name too, as they all live in the same block.
        free(part);
        return nullptr;
    }
    compute_part_tangents(part);
    return part;
}

} // namespace

// Returns null both at the end of the input and for a malformed part; parse_model uses that as the
// end of its list.
model *read_model_part(stream *s, const char *name, int32_t bone_count)
{
    float shininess, alpha, red, green, blue;
    int32_t vertices, triangles;
    if (stream_scanf(s, "%f %f %f %f %f %d %d", &shininess, &alpha, &red, &green, &blue, &vertices, &triangles) !=
        7)
        return nullptr;
    return read_part_data(s, name, bone_count, shininess, alpha, red, green, blue, vertices, triangles);
}

// Adds up one tangent per triangle at its corners and normalises the sums. It reads the current
// pose and copies the result to the rest pose, so on a skinned part it must run before skin_part
// has moved anything.
void compute_part_tangents(model *part)
{
    size_t n = (size_t)part->vertex_count;
    memset(part->tangents, 0, 3 * n * sizeof(float));
    const float *p = part->positions, *uv = part->texture_coordinates;
    for (int32_t t = 0; t < part->triangle_count; t++) {
        const int32_t *tri = part->triangles + 3 * t;
        const float *p0 = p + 3 * tri[0], *p1 = p + 3 * tri[1], *p2 = p + 3 * tri[2];
        const float *t0 = uv + 2 * tri[0], *t1 = uv + 2 * tri[1], *t2 = uv + 2 * tri[2];
        float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        float du1 = t1[0] - t0[0], dv1 = t1[1] - t0[1], du2 = t2[0] - t0[0], dv2 = t2[1] - t0[1];
        float det = du1 * dv2 - du2 * dv1;
        float tangent[3];
        if (std::fabs(det) >= tiny_tangent) {
            float bitangent[3];
            for (int k = 0; k < 3; k++) {
                // Solves the two edge equations for the directions in which u and v grow. Edges
                // (1,0,0) and (0,1,0) with texture steps (1,0) and (0,1) give det 1, tangent
                // (1,0,0) and bitangent (0,1,0).
                tangent[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
                bitangent[k] = (e2[k] * du1 - e1[k] * du2) / det;
            }
            float cross_tb[3] = {tangent[1] * bitangent[2] - tangent[2] * bitangent[1],
                                 tangent[2] * bitangent[0] - tangent[0] * bitangent[2],
                                 tangent[0] * bitangent[1] - tangent[1] * bitangent[0]};
            float face[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                             e1[0] * e2[1] - e1[1] * e2[0]};
            // On a mirrored mapping the tangent frame faces against the triangle, and the tangent
            // is turned round. If the first texture step above were (-1,0), det would be -1 and
            // the tangent (-1,0,0), which this flips back to (1,0,0).
            if (cross_tb[0] * face[0] + cross_tb[1] * face[1] + cross_tb[2] * face[2] <= 0.0f)
                for (float &c : tangent)
                    c = -c;
        } else {
            // The texture gives no direction here, so the longer edge does. Its contribution is
            // tiny: larger tangents from neighbouring triangles outweigh it, yet a vertex with no
            // others still gets something to normalise. A triangle shrunk to a point uses +x.
            float l1 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
            float l2 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
            const float *longer = l1 >= l2 ? e1 : e2;
            float length = std::sqrt(l1 >= l2 ? l1 : l2);
            if (length > 0.0f)
                for (int k = 0; k < 3; k++)
                    tangent[k] = longer[k] / length * tiny_tangent;
            else
                tangent[0] = tiny_tangent, tangent[1] = 0.0f, tangent[2] = 0.0f;
        }
        for (int corner = 0; corner < 3; corner++)
            for (int k = 0; k < 3; k++)
                part->tangents[3 * tri[corner] + k] += tangent[k];
    }
    // A vertex that no triangle uses keeps a zero tangent.
    for (size_t v = 0; v < n; v++)
        normalise(part->tangents + 3 * v);
    if (part->bone_count > 0)
        memcpy(part->tangents + 3 * n, part->tangents, 3 * n * sizeof(float));
}

model *parse_model(stream *s, const char *name)
{
    model *first = nullptr;
    // Peeking leaves the character in the stream, so a plain mesh can still be read from its first
    // number.
    if (stream_peekc(s) == 'Q') {
        int32_t version = 0, bones = 0;
        if (stream_scanf(s, "QM%d", &version) != 1)
            return nullptr;
        if (version == 2) {
            char skeleton[1024];
            // The skeleton name is read to move past it and is not kept. The bone count applies to
            // every part in the file.
            if (stream_scanf(s, "%d %1023s", &bones, skeleton) != 2)
                return nullptr;
        } else if (version != 1) {
            return nullptr;
        }
        first = read_model_part(s, name, bones);
        if (!first)
            return nullptr;
        // The first part must be readable; after that, the first failed read ends the list and the
        // parts already read are kept.
        for (model *last = first; (last->next = read_model_part(s, name, bones));) {
            last = last->next;
            // Collected on the first part so that model_uses_special_parts need not walk the list.
            if (last->has_special_parts)
                first->has_special_parts = 1;
        }
        return first;
    }
    // A plain mesh: one white part with shininess 32.
    int32_t vertices, triangles;
    if (stream_scanf(s, "%d %d", &vertices, &triangles) != 2)
        return nullptr;
    return read_part_data(s, name, 0, 32.0f, 1.0f, 1.0f, 1.0f, 1.0f, vertices, triangles);
}

// Needs a current OpenGL context. The value of use_shader at this moment decides which parts get a
// list and whether tangents and bone data are recorded in it.
void compile_model_lists(model *first)
{
    for (model *part = first; part; part = part->next) {
        if (!lists_wanted(part))
            continue;
        part->display_list = glGenLists(1);
        if (!part->display_list)
            continue;
        glNewList(part->display_list, GL_COMPILE);
        // glDrawElements copies the array contents into the list, while the client state calls
        // around it run immediately and are not recorded.
        draw_part_arrays(part);
        glEndList();
    }
}

model *read_model_file(const char *name)
{
    stream *s = open_file(name, "rb");
    if (!s)
        return nullptr;
    model *first = parse_model(s, name);
    close_file(s);
    if (first)
        compile_model_lists(first);
    return first;
}

// The cache keeps ownership of the result; callers share the pointer and it stays valid until
// purge_models frees it. A failed load leaves no entry, so the next request tries the file again.
model *load_model(const char *name)
{
    if (!model_cache.data && !growable_init(&model_cache, sizeof(model *)))
        fatal_out_of_memory();
    model **cached = (model **)model_cache.data;
    int32_t hit = -1;
    for (int32_t i = 0; i < model_cache.count && hit < 0; i++)
        if (strcmp(cached[i]->name, name) == 0)
            hit = i;
    // Runs after the exact search has failed over the whole cache, so a correctly spelled entry
    // wins over one that differs in case.
    for (int32_t i = 0; i < model_cache.count && hit < 0; i++)
        if (strcasecmp(cached[i]->name, name) == 0) {
            print_message("Warning: case mismatch on '%.900s'", name);
            hit = i;
        }
    if (hit >= 0) {
        // Renews the stamp on the whole chain, which keeps the model through the next purge.
        for (model *level = cached[hit]; level; level = level->next_lod)
            level->generation = model_generation;
        return cached[hit];
    }

    model *m = read_model_file(name);
    if (!m)
        return nullptr;
    // The base has distance 0 and an empty chain before the variants are inserted behind it.
    m->lod_distance = 0.0f;
    m->next_lod = nullptr;
    m->generation = model_generation;
    if (!growable_append(&model_cache, &m))
        fatal_out_of_memory();
    if (name[0] == '@')
        add_lod_variants(m, name);
    return m;
}

// Walks towards coarser levels while their switching distance is within the scaled camera
// distance, comparing squares to avoid a root. With levels at 2, 4 and 8, scale 1, no bias and the
// camera 5 away, 4 and 16 are within 25 but 64 is not, so the level at 4 is chosen.
model *choose_model_lod(model *m, const float position[3])
{
    float dx = camera_position[0] - position[0], dy = camera_position[1] - position[1],
          dz = camera_position[2] - position[2];
    float reach_squared = (dx * dx + dy * dy + dz * dz) * lod_scale * lod_scale;
    while (m->next_lod) {
        float distance = m->next_lod->lod_distance - lod_bias;
        // A biased distance of zero or less is accepted at once; squaring a negative one would
        // make it look far away.
        if (distance > 0.0f && (lod_scale < 0.0f || distance * distance > reach_squared))
            break;
        m = m->next_lod;
    }
    return m;
}

bool model_uses_special_parts(const model *m)
{
    return reflections && m->has_special_parts;
}

const char *get_model_name(const model *m)
{
    return m->name;
}

void skin_part(model *part, const float *bone_centres, const float *bone_translations, const float *bone_rotations,
               int32_t bone_count)
{
    // The shader does its own skinning from the rest data, so the arrays must stay untouched then.
    // A pose with a different bone count is ignored, since the part's indices may not fit it.
    if (use_shader || bone_count <= 0 || part->bone_count != bone_count)
        return;
    size_t n = (size_t)part->vertex_count;
    const float *rest_positions = part->positions + 3 * n, *rest_normals = part->normals + 3 * n,
                *rest_tangents = part->tangents + 3 * n;
    for (size_t v = 0; v < n; v++) {
        float *p = part->positions + 3 * v, *nn = part->normals + 3 * v, *t = part->tangents + 3 * v;
        // Clears the current pose because the bones add into it; the rest pose in the second half
        // is the source and is not written.
        for (int k = 0; k < 3; k++)
            p[k] = nn[k] = t[k] = 0.0f;
        for (int k = 0; k < 4; k++) {
            float w = part->bone_weights[4 * v + k];
            int32_t b = part->bone_indices[4 * v + k];
            // Unused slots have weight 0 and are skipped.
            if (!(w > 0.0f))
                continue;
            const float *r = bone_rotations + 9 * b, *c = bone_centres + 3 * b, *tr = bone_translations + 3 * b;
            float d[3] = {rest_positions[3 * v] - c[0], rest_positions[3 * v + 1] - c[1],
                          rest_positions[3 * v + 2] - c[2]};
            for (int i = 0; i < 3; i++) {
                float rp = 0.0f, rn = 0.0f, rt = 0.0f;
                for (int j = 0; j < 3; j++) {
                    // The offset from the bone centre is a row vector multiplied by the 3 by 3
                    // rotation. The translation is added afterwards, so a vertex lying on the
                    // centre lands exactly on the translation.
                    rp += d[j] * r[3 * j + i];
                    rn += rest_normals[3 * v + j] * r[3 * j + i];
                    rt += rest_tangents[3 * v + j] * r[3 * j + i];
                }
                p[i] += w * (rp + tr[i]);
                nn[i] += w * rn;
                t[i] += w * rt;
            }
        }
        // Blending shortens directions: two equal weights with normals at right angles give a
        // length of about 0.71.
        normalise(nn);
        normalise(t);
    }
}

// Overwrites the part's texture coordinates with a sphere lookup for the current view, so it has
// to run again whenever the eye or the model moves. Normals are taken to have unit length.
void compute_reflection_coordinates(model *part, const float eye[3], const float position[3],
                                    const float rotation[9])
{
    const float *r = rotation;
    float d[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
    // The eye offset in model space: R transposed times d.
    float local[3];
    // Moving the eye into model space once saves rotating every vertex and normal; just the
    // reflected direction is rotated back to world space.
    for (int i = 0; i < 3; i++)
        local[i] = r[i] * d[0] + r[3 + i] * d[1] + r[6 + i] * d[2];
    constexpr float inverse_two_pi = 0.15915494309189535f;
    for (int32_t v = 0; v < part->vertex_count; v++) {
        const float *p = part->positions + 3 * v, *n = part->normals + 3 * v;
        float e[3] = {p[0] + local[0], p[1] + local[1], p[2] + local[2]};
        float dot = n[0] * e[0] + n[1] * e[1] + n[2] * e[2];
        float reflected[3] = {e[0] - 2 * dot * n[0], e[1] - 2 * dot * n[1], e[2] - 2 * dot * n[2]};
        float w[3];
        for (int i = 0; i < 3; i++)
            w[i] = r[3 * i] * reflected[0] + r[3 * i + 1] * reflected[1] + r[3 * i + 2] * reflected[2];
        float *uv = part->texture_coordinates + 2 * v;
        float length = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        if (!(length > 0.0f)) {
            uv[0] = uv[1] = 0.5f;
            continue;
        }
        for (float &c : w)
            c /= length;
        // Rounding can push the component slightly past 1, where acos would return NaN, hence the
        // clamp.
        float a = std::acos(std::fmax(-1.0f, std::fmin(1.0f, w[1])));
        float horizontal = std::sqrt(w[0] * w[0] + w[2] * w[2]);
        // Straight up or down has no horizontal direction: take +x.
        float hx = horizontal > 0.0f ? w[0] / horizontal : 1.0f;
        float hz = horizontal > 0.0f ? w[2] / horizontal : 0.0f;
        // The angle from +y becomes the distance from the texture centre. Straight up gives (0.5,
        // 0.5); along +x the angle is a quarter turn, giving (0.75, 0.5); straight down gives (1,
        // 0.5) on the rim.
        uv[0] = hx * a * inverse_two_pi + 0.5f;
        uv[1] = hz * a * inverse_two_pi + 0.5f;
    }
}

void draw_part(model *part)
{
    draw_part_now(part);
}

// Draws the first half of the pose arrays. Texture unit 0 carries the coordinates; with the
// shader, unit 1 carries tangents, unit 2 bone weights and unit 3 bone indices, an assignment
// draw_part_immediate repeats.
void draw_part_arrays(model *part)
{
    bool skinned = part->bone_count > 0;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, part->positions);
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, 0, part->normals);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, 0, part->texture_coordinates);
    if (use_shader) {
        glClientActiveTexture(GL_TEXTURE1);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, part->tangents);
        if (skinned) {
            glClientActiveTexture(GL_TEXTURE2);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(4, GL_FLOAT, 0, part->bone_weights);
            glClientActiveTexture(GL_TEXTURE3);
            glEnableClientState(GL_TEXTURE_COORD_ARRAY);
            glTexCoordPointer(4, GL_INT, 0, part->bone_indices);
        }
    }
    glDrawElements(GL_TRIANGLES, 3 * part->triangle_count, GL_UNSIGNED_INT, part->triangles);
    // Each array enabled above is disabled again, because a later draw would otherwise read this
    // part's pointers. Unit 0 is selected last and stays the active client unit.
    if (use_shader) {
        if (skinned) {
            glClientActiveTexture(GL_TEXTURE3);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
            glClientActiveTexture(GL_TEXTURE2);
            glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        }
        glClientActiveTexture(GL_TEXTURE1);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glClientActiveTexture(GL_TEXTURE0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void draw_part_immediate(model *part)
{
    bool skinned = part->bone_count > 0;
    glBegin(GL_TRIANGLES);
    for (int32_t i = 0; i < 3 * part->triangle_count; i++) {
        int32_t v = part->triangles[i];
        if (use_shader) {
            glMultiTexCoord3fv(GL_TEXTURE1, part->tangents + 3 * v);
            if (skinned) {
                glMultiTexCoord4fv(GL_TEXTURE2, part->bone_weights + 4 * v);
                glMultiTexCoord4iv(GL_TEXTURE3, part->bone_indices + 4 * v);
            }
        }
        // glVertex3fv emits the vertex with the attributes current at that time, so it must come
        // last.
        glNormal3fv(part->normals + 3 * v);
        glTexCoord2fv(part->texture_coordinates + 2 * v);
        glVertex3fv(part->positions + 3 * v);
    }
    glEnd();
}

// Draws a separate closed loop for each triangle, so an edge shared by two triangles is drawn
// twice. The drawing counters are not touched.
void draw_part_lines(model *part)
{
    for (int32_t t = 0; t < part->triangle_count; t++) {
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k < 3; k++)
            glVertex3fv(part->positions + 3 * part->triangles[3 * t + k]);
        glEnd();
    }
}

// Draws the ordinary parts of the chosen level; draw_model_special handles the rest. The bone
// arrays may be null when bone_count is 0, as draw_model_rigid passes them.
void draw_model(model *m, const float eye[3], const float position[3], const float rotation[9],
                const float *bone_centres, const float *bone_translations, const float *bone_rotations,
                int32_t bone_count)
{
    (void)eye;
    (void)rotation;
    model *level = choose_model_lod(m, position);
    bone_count = usable_bones(level, bone_count);
    pass_pose(level, bone_centres, bone_translations, bone_rotations, bone_count);
    for (model *part = level; part; part = part->next) {
        // Stops at the first special part instead of skipping it, so ordinary parts must come
        // before special ones in the list.
        if (part->shininess == special_shininess)
            break;
        bool self_lit = part->shininess == self_lit_shininess;
        // A self-lit part puts back exactly the lighting it found.
        float saved_model_ambient[4], saved_light_ambient[4], saved_diffuse[4];
        if (self_lit) {
            glGetFloatv(GL_LIGHT_MODEL_AMBIENT, saved_model_ambient);
            glGetLightfv(GL_LIGHT0, GL_AMBIENT, saved_light_ambient);
            glGetMaterialfv(GL_FRONT, GL_DIFFUSE, saved_diffuse);
            const float black[4] = {0, 0, 0, 1};
            const float colour[4] = {part->red, part->green, part->blue, part->alpha};
            // The part's colour is supplied as the ambient term of light 0, with global ambient,
            // diffuse and specular black, so the direction of the light has no effect on it.
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
            glLightfv(GL_LIGHT0, GL_AMBIENT, colour);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1.0f);
        } else {
            const float specular[4] = {part->red, part->green, part->blue, part->alpha};
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
            // OpenGL rejects a negative shininess, so parts that use one as a marker are raised to
            // 0.125.
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::fmax(part->shininess, 0.125f));
        }
        if (bone_count > 0)
            skin_part(part, bone_centres, bone_translations, bone_rotations, bone_count);
        draw_part_now(part);
        if (self_lit) {
            // Specular and shininess are not restored, since each part drawn by this loop sets its
            // own.
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, saved_model_ambient);
            glLightfv(GL_LIGHT0, GL_AMBIENT, saved_light_ambient);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, saved_diffuse);
        }
    }
}

void draw_model_rigid(model *m, const float eye[3], const float position[3], const float rotation[9])
{
    draw_model(m, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

// Draws what draw_model leaves out, choosing the level by the same rule so both passes agree for
// an unchanged camera and position. Here the whole list is searched.
void draw_model_special(model *m, const float eye[3], const float position[3], const float rotation[9],
                        const float *bone_centres, const float *bone_translations, const float *bone_rotations,
                        int32_t bone_count)
{
    model *level = choose_model_lod(m, position);
    bone_count = usable_bones(level, bone_count);
    pass_pose(level, bone_centres, bone_translations, bone_rotations, bone_count);
    for (model *part = level; part; part = part->next) {
        if (part->shininess != special_shininess)
            continue;
        if (!use_shader)
            compute_reflection_coordinates(part, eye, position, rotation);
        // Alpha scales the colour and is itself sent as 1: red 0.8 with alpha 0.5 is sent as 0.4.
        glColor4f(part->alpha * part->red, part->alpha * part->green, part->alpha * part->blue, 1.0f);
        if (bone_count > 0)
            skin_part(part, bone_centres, bone_translations, bone_rotations, bone_count);
        draw_part_now(part);
    }
}

void draw_model_special_rigid(model *m, const float eye[3], const float position[3], const float rotation[9])
{
    draw_model_special(m, eye, position, rotation, nullptr, nullptr, nullptr, 0);
}

// Writes the current pose, so a part skinned on the CPU is exported as last posed. Each section
// starts with its count, and the last entry gets no comma.
void write_model_povray(const model *part, stream *s)
{
    int32_t n = part->vertex_count;
    stream_printf(s, "mesh2 {\n");
    stream_printf(s, "\tvertex_vectors {\n\t\t%d\n", (int)n);
    for (int32_t v = 0; v < n; v++)
        stream_printf(s, "\t\t<%f,%f,%f>%s\n", part->positions[3 * v], part->positions[3 * v + 1],
                      part->positions[3 * v + 2], v + 1 < n ? "," : "");
    stream_printf(s, "\t}\n\tnormal_vectors {\n\t\t%d\n", (int)n);
    for (int32_t v = 0; v < n; v++)
        stream_printf(s, "\t\t<%f,%f,%f>%s\n", part->normals[3 * v], part->normals[3 * v + 1],
                      part->normals[3 * v + 2], v + 1 < n ? "," : "");
    stream_printf(s, "\t}\n\tuv_vectors {\n\t\t%d\n", (int)n);
    for (int32_t v = 0; v < n; v++)
        stream_printf(s, "\t\t<%f,%f>%s\n", part->texture_coordinates[2 * v], part->texture_coordinates[2 * v + 1],
                      v + 1 < n ? "," : "");
    int32_t t = part->triangle_count;
    stream_printf(s, "\t}\n\tface_indices {\n\t\t%d\n", (int)t);
    for (int32_t i = 0; i < t; i++)
        stream_printf(s, "\t\t<%d,%d,%d>%s\n", (int)part->triangles[3 * i], (int)part->triangles[3 * i + 1],
                      (int)part->triangles[3 * i + 2], i + 1 < t ? "," : "");
    stream_printf(s, "\t}\n}\n");
}

void free_model_parts(model *first)
{
    while (first) {
        // Links are read before the block that holds them is freed. The chain of levels is
        // followed from each level's first part, and each level owns its own list of parts.
        model *level_next = first->next_lod;
        for (model *part = first; part;) {
            model *next = part->next;
            if (part->display_list)
                glDeleteLists(part->display_list, 1);
            free(part);
            part = next;
        }
        first = level_next;
    }
}

// Frees models not requested since the generation last changed; pointers to them are invalid
// afterwards. A model stamped 0 is kept at every purge.
void purge_models()
{
    model **cached = (model **)model_cache.data;
    // Goes backwards so that removing an entry does not disturb the indices still to be visited.
    for (int32_t i = model_cache.count - 1; i >= 0; i--) {
        model *m = cached[i];
        if (m->generation == 0 || m->generation == model_generation)
            continue;
        // The name lives inside the model's block, so it is printed before the model is freed.
        if (verbose)
            print_message("deleting model %.900s", m->name);
        free_model_parts(m);
        growable_remove(&model_cache, i);
    }
}

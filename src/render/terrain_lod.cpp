// The terrain as a restricted quadtree: the split set chosen each frame
// from the node errors and the camera, drawn as triangle fans far to near.
#include "render/terrain_local.h"

#include "core/model.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Picks the split quadtree nodes once per frame, then draws the tree recursively as triangle fans.
// draw_terrain resets the counters and the remembered texture, select_terrain_split_set fills the
// bitmap split_bits, and draw_terrain_node walks that bitmap from the root. The selection must be
// complete before the walk, because build_fan reads the bits of neighbouring nodes to decide which
// edge midpoints to emit. The fans share one set of scratch arrays and one remembered binding, so
// drawing cannot be nested or run on two threads.
constexpr int32_t far_level = 6;

// Fan perimeter points around a node's centre, in units of its half size.
constexpr int32_t perimeter[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
// The node across the edge of each edge midpoint (p0, p2, p4, p6).
constexpr int32_t across[8][2] = {{0, -1}, {0, 0}, {-1, 0}, {0, 0}, {0, 1}, {0, 0}, {1, 0}, {0, 0}};
// Bit 0 of a child's number is its x half and bit 1 its z half; child_order and the quadrant q
// rely on this numbering.
constexpr int32_t child_offsets[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
// Children nearest first, by the camera's quadrant of the node.
constexpr int32_t child_order[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
// The first perimeter point of the nearest child's quarter, by quadrant.
constexpr int32_t quadrant_base[4] = {0, 6, 2, 4};
// The eight edge neighbours of a node's four children, from its first child.
constexpr int32_t neighbours[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};

// A split node's drawing by which of its children (nearest first) are
// split: a child o_i, or a fan F(s, k) through k points from r_s.
struct draw_step {
    int8_t child; ///< 0..3, or -1 for a fan
    // `first` counts from quadrant_base and wraps at 8; `count` includes midpoints that build_fan
    // may leave out.
    int8_t first, count;
};
constexpr draw_step F(int8_t s, int8_t k) { return {-1, s, k}; }
constexpr draw_step o(int8_t i) { return {i, 0, 0}; }
// Ends a row: the drawing loop stops at child -2, so the real steps must come first.
constexpr draw_step none = {-2, 0, 0};
// Bit i of the index is set when the i-th nearest child is split. Counted from quadrant_base, the
// nearest quarter holds perimeter points 0..2, the second 6..8, the third 2..4 and the farthest
// 4..6. Row 1 therefore draws points 2..8, the three unsplit quarters, and then the split nearest
// child over them. Row 0 is not reached, since a mask of 0 is drawn as one full fan.
constexpr draw_step sequences[16][4] = {
    {none, none, none, none},     {F(2, 7), o(0), none, none},     {F(3, 4), o(1), F(0, 4), none},
    {F(2, 5), o(1), o(0), none},  {F(4, 4), o(2), F(7, 4), none},  {F(4, 5), o(2), o(0), none},
    {F(4, 3), o(1), o(2), F(0, 3)}, {F(4, 3), o(2), o(1), o(0)},   {o(3), F(6, 7), none, none},
    {o(3), F(6, 3), F(2, 3), o(0)}, {o(3), o(1), F(0, 5), none},   {o(3), o(1), F(2, 3), o(0)},
    {o(3), o(2), F(6, 5), none},  {o(3), o(2), F(6, 3), o(0)},     {o(3), o(2), o(1), F(0, 3)},
    {o(3), o(2), o(1), o(0)},
};

// One fan at a time: the centre and at most nine perimeter points.
float fan_vertices[10][3];
float fan_texcoords[10][2];
// The last colour texture and level bound; draw_terrain sets both to -1 because other drawing may
// change the bindings between frames.
int32_t bound_texture = -1, bound_level = -1;
// Stays set once a crack is logged, so later checks still return 1 but print nothing.
bool crack_reported;

int32_t half_size(const terrain *t, int32_t level)
{
    // In samples: with 257 samples a side, level 0 gives 128 and level 7 gives 1.
    return (t->samples - 1) >> (level + 1);
}

void set_split(terrain *t, int32_t level, int32_t x, int32_t z)
{
    int32_t k = terrain_node_index(level, x, z);
    t->split_bits[k >> 3] = (uint8_t)(t->split_bits[k >> 3] | 1 << (k & 7));
}

// The fan's vertices into the scratch arrays; returns how many.
int32_t build_fan(terrain *t, int32_t level, int32_t x, int32_t z, int32_t first, int32_t count,
                  int32_t texture_level)
{
    // All positions here are sample indices, two to a tile, so a ring texture of level r spans 2
    // << r samples and a far tile 128.
    const int32_t h = half_size(t, level), S = t->samples, nodes = 1 << level;
    const int32_t cx = (2 * x + 1) * h, cz = (2 * z + 1) * h;
    const int32_t span = texture_level >= far_level ? 128 : 2 << texture_level;
    // The area's corner is found from the centre, which lies strictly inside the area, while a
    // perimeter point may lie on its far edge and would round into the next one. With span 8, h 2
    // and cx 14, ox is 8 and the columns 12..16 map to 0.5..1.
    const int32_t ox = cx / span * span, oz = cz / span * span;
    const float c = t->cell_size, inverse_span = 1.0f / (float)span;
    int32_t used = 0;
    auto put = [&](int32_t i, int32_t j) {
        fan_vertices[used][0] = (float)i * c;
        fan_vertices[used][1] = t->heights[(size_t)j * S + i];
        fan_vertices[used][2] = (float)j * c;
        fan_texcoords[used][0] = (float)(i - ox) * inverse_span;
        fan_texcoords[used][1] = (float)(j - oz) * inverse_span;
        used++;
    };
    put(cx, cz);
    for (int32_t m = 0; m < count; m++) {
        int32_t p = (first + m) & 7;
        if ((p & 1) == 0) {
            int32_t nx = x + across[p][0], nz = z + across[p][1];
            bool outside = nx < 0 || nz < 0 || nx >= nodes || nz >= nodes;
            // An unsplit node across has no vertex at this midpoint, so emitting it would open a
            // crack. At the map's border nothing lies across and the midpoint stays. A fan beside
            // a split child starts or ends on a midpoint, so the split set must have the node
            // across split there, or the fan would fall short of that child.
            if (!outside && !terrain_node_split(t, level, nx, nz))
                continue;
        }
        put(cx + perimeter[p][0] * h, cz + perimeter[p][1] * h);
    }
    int32_t emitted = used - 1;
    t->lod.polygon_count += emitted;
    // A fan with p perimeter points has p - 1 triangles: 9 points give 8, and a full fan without
    // midpoints has 5 points and gives 4.
    t->lod.triangle_count += emitted > 1 ? emitted - 1 : 0;
    return used;
}

void draw_fan(terrain *t, int32_t level, int32_t x, int32_t z, int32_t first, int32_t count, int32_t texture_level)
{
    // Binding comes first because OpenGL allows no texture binding between glBegin and glEnd.
    bind_terrain_block_textures(t, level, x, z, texture_level);
    if (no_vertex_arrays)
        draw_fan_immediate(t, level, x, z, first, count, texture_level);
    else
        draw_fan_arrays(t, level, x, z, first, count, texture_level);
}

bool crack_below(const terrain *t, int32_t level, int32_t x, int32_t z)
{
    const int32_t n = t->size_exponent;
    // Split nodes are only passed through; the test applies where the descent meets the first
    // unsplit node.
    if (terrain_node_split(t, level, x, z)) {
        if (level >= n)
            return false;
        for (const auto &c : child_offsets)
            if (crack_below(t, level + 1, 2 * x + c[0], 2 * z + c[1]))
                return true;
        return false;
    }
    if (level >= n)
        return false;
    // A split node of half this size across an edge has a corner at the middle of that edge, where
    // this unsplit node has no vertex.
    const int32_t fine = 2 << level;
    for (const auto &o : neighbours) {
        int32_t nx = 2 * x + o[0], nz = 2 * z + o[1];
        if (nx >= 0 && nz >= 0 && nx < fine && nz < fine && terrain_node_split(t, level + 1, nx, nz))
            return true;
    }
    return false;
}

} // namespace

int32_t terrain_camera_sample(float feet, float cell)
{
    float v = std::floor(feet / cell);
    // The negated comparison also catches NaN, which becomes 0. Limiting before the cast matters
    // because converting an out-of-range float to int is undefined.
    if (!(v > -16777216.0f))
        return v != v ? 0 : -16777216;
    return v < 16777216.0f ? (int32_t)v : 16777216;
}

int32_t terrain_node_index(int32_t level, int32_t x, int32_t z)
{
    // The first term counts the nodes of all coarser levels: level 2, x 1, z 3 gives 5 + 12 + 1 =
    // 18.
    return (int32_t)((((int64_t)1 << (2 * level)) - 1) / 3) + (z << level) + x;
}

int32_t terrain_node_split(const terrain *t, int32_t level, int32_t x, int32_t z)
{
    // There is no bounds check: x and z must lie in 0 .. 2^level - 1, since x = 2^level would read
    // the first node of the next row.
    int32_t k = terrain_node_index(level, x, z);
    return (t->split_bits[k >> 3] >> (k & 7)) & 1;
}

void select_terrain_lod(terrain *t, int32_t level, int32_t x, int32_t z)
{
    const int32_t h = half_size(t, level);
    const float c = t->cell_size;
    float dx = (float)((2 * x + 1) * h) * c - t->camera_position[0];
    float dz = (float)((2 * z + 1) * h) * c - t->camera_position[2];
    // The distance is squared and taken in plan, without height, so lod_errors holds squared feet.
    // A failed test ends the descent, so a child is marked here only below a marked parent.
    if (!(dx * dx + dz * dz < t->lod_errors[0][terrain_node_index(level, x, z)]))
        return;
    set_split(t, level, x, z);
    if (level >= t->size_exponent)
        return;
    for (const auto &o : child_offsets)
        select_terrain_lod(t, level + 1, 2 * x + o[0], 2 * z + o[1]);
}

void select_terrain_split_set(terrain *t)
{
    const int32_t n = t->size_exponent;
    t->camera_column = terrain_camera_sample(t->camera_position[0], t->cell_size);
    t->camera_row = terrain_camera_sample(t->camera_position[2], t->cell_size);
    const float *view = t->view_direction;
    t->lod.view_sign_bits = (view[0] >= 0 ? 1 : 0) | (view[1] >= 0 ? 2 : 0) | (view[2] >= 0 ? 4 : 0);

    // The index of the first node past level n equals the number of nodes in levels 0..n.
    const int32_t nodes = terrain_node_index(n + 1, 0, 0);
    memset(t->split_bits, 0, ((size_t)nodes + 7) / 8);
    // No drawn node is larger than half a far tile.
    const int32_t top = terrain_node_index(n - 5, 0, 0) + 1;
    // Whole bytes first, then the remaining bits: for n = 8, top is 22, giving two full bytes and
    // bits 16..21.
    memset(t->split_bits, 0xff, (size_t)top / 8);
    for (int32_t k = top / 8 * 8; k < top; k++)
        t->split_bits[k >> 3] = (uint8_t)(t->split_bits[k >> 3] | 1 << (k & 7));

    // 4 x 4 nodes around the camera at every level, each window holding the
    // finer one with a margin.
    int32_t fine_x0 = 0, fine_x1 = 0, fine_z0 = 0, fine_z1 = 0;
    // Runs from fine to coarse because each window is compared with the finer one just marked.
    // Level 0 needs no window, as the root is among the top levels.
    for (int32_t level = n; level >= 1; level--) {
        const int32_t d = n - level, count = 1 << level;
        int32_t x0 = terrain_window_origin(t->camera_column, d, count);
        int32_t z0 = terrain_window_origin(t->camera_row, d, count);
        int32_t x1 = std::min(x0 + 4, count), z1 = std::min(z0 + 4, count);
        if (level < n) {
            // Equal borders would put a finer split node against an unsplit coarse one. With
            // fine_x0 = 12 and x0 = 6, x0 becomes 5, which leaves two fine nodes of margin; at the
            // map's edge the limit keeps 0.
            if (2 * x0 == fine_x0)
                x0 = std::max(x0 - 1, 0);
            if (2 * x1 == fine_x1)
                x1 = std::min(x1 + 1, count);
            if (2 * z0 == fine_z0)
                z0 = std::max(z0 - 1, 0);
            if (2 * z1 == fine_z1)
                z1 = std::min(z1 + 1, count);
        }
        for (int32_t z = z0; z < z1; z++)
            for (int32_t x = x0; x < x1; x++)
                set_split(t, level, x, z);
        // The widened bounds are carried on, so the next coarser window encloses what was really
        // marked.
        fine_x0 = x0;
        fine_x1 = x1;
        fine_z0 = z0;
        fine_z1 = z1;
    }
    // Only adds bits, so it must follow the clearing and cannot undo the windows.
    select_terrain_lod(t, 0, 0, 0);
}

int32_t terrain_node_texture_level(const terrain *t, int32_t level, int32_t x, int32_t z)
{
    const int32_t n = t->size_exponent;
    const int32_t tx = x << (n - level), tz = z << (n - level);
    // A node 2^(n - level) tiles wide must fit in one ring area of 2^ring tiles, so the search
    // starts at that ring: for n = 8 and level 6 it is ring 2.
    for (int32_t ring = std::max(n - level, ground_texture_detail); ring < ring_levels; ring++) {
        int32_t wx, wz;
        ring_window(t, ring, &wx, &wz);
        const int32_t i = (tx >> ring) - wx, j = (tz >> ring) - wz, blocks = ring_blocks(t, ring);
        // Skips nodes outside the 4 x 4 window and window slots that lie beyond the map.
        if (i < 0 || j < 0 || i >= 4 || j >= 4 || wx + i >= blocks || wz + j >= blocks)
            continue;
        if (t->ring_ready[ring][j * 4 + i])
            return ring;
    }
    return far_level;
}

void bind_terrain_block_textures(terrain *t, int32_t level, int32_t x, int32_t z, int32_t texture_level)
{
    const int32_t n = t->size_exponent;
    const int32_t tx = x << (n - level), tz = z << (n - level);
    int32_t colour, normal = 0, specular = 0;
    if (texture_level >= far_level) {
        // F is the number of far tiles per side: for n = 8 it is 4, and tile (130, 70) gives k = 1
        // * 4 + 2 = 6.
        const int32_t F = (1 << n) / 64, k = (tz >> 6) * F + (tx >> 6);
        colour = t->far_textures[k];
        if (t->normal_maps) {
            normal = t->far_normal_textures[k];
            specular = t->far_specular_textures[k];
        }
    } else {
        int32_t wx, wz;
        ring_window(t, texture_level, &wx, &wz);
        // The slot is not checked, so the level must come from terrain_node_texture_level for the
        // same node and unchanged windows.
        const int32_t k = ((tz >> texture_level) - wz) * 4 + (tx >> texture_level) - wx;
        colour = t->ring_textures[texture_level][k];
        normal = t->ring_normal_textures[texture_level][k];
        specular = t->ring_specular_textures[texture_level][k];
    }
    // Only the colour texture is compared; the normal and specular textures of an area are taken
    // to change with it.
    if (colour == bound_texture && texture_level == bound_level)
        return;
    bound_texture = colour;
    bound_level = texture_level;
    if (t->normal_maps) {
        glext.glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, (GLuint)normal);
        glext.glActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, (GLuint)specular);
        // Unit 0 must be active again for the colour texture below and for the next call.
        glext.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, (GLuint)colour);
}

void draw_fan_immediate(terrain *t, int32_t level, int32_t x, int32_t z, int32_t first, int32_t count,
                        int32_t texture_level)
{
    int32_t used = build_fan(t, level, x, z, first, count, texture_level);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_TRIANGLE_FAN);
    for (int32_t k = 0; k < used; k++) {
        // The coordinate goes before its vertex because glVertex takes the current one.
        glTexCoord2fv(fan_texcoords[k]);
        glVertex3fv(fan_vertices[k]);
    }
    glEnd();
}

void draw_fan_arrays(terrain *t, int32_t level, int32_t x, int32_t z, int32_t first, int32_t count,
                     int32_t texture_level)
{
    int32_t used = build_fan(t, level, x, z, first, count, texture_level);
    glColor4f(1, 1, 1, 1);
    // Reads the scratch arrays through the pointers draw_terrain set. Client arrays are read
    // before the call returns, so the next fan may overwrite them.
    glDrawArrays(GL_TRIANGLE_FAN, 0, used);
}

void draw_terrain_node(terrain *t, int32_t level, int32_t x, int32_t z)
{
    const int32_t n = t->size_exponent, h = half_size(t, level);
    const float c = t->cell_size;
    const int32_t signs = t->lod.view_sign_bits;
    const float *eye = t->camera_position, *view = t->view_direction;
    // The corner furthest along the view: when even it lies behind the
    // camera, so does the whole node.
    float corner[3] = {(float)((signs & 1) ? 2 * (x + 1) * h : 2 * x * h) * c,
                       (signs & 2) ? t->max_height : t->min_height,
                       (float)((signs & 4) ? 2 * (z + 1) * h : 2 * z * h) * c};
    // The box uses the height limits of the whole terrain, so the test can keep a hidden node but
    // not drop one in front. It needs the sign bits of this same view direction.
    if ((corner[0] - eye[0]) * view[0] + (corner[1] - eye[1]) * view[1] + (corner[2] - eye[2]) * view[2] < 0)
        return;
    const int32_t texture_level = terrain_node_texture_level(t, level, x, z);
    if (level >= n) {
        // Nine points from corner 1 go once round and back to it, closing the fan.
        draw_fan(t, level, x, z, 1, 9, texture_level);
        return;
    }
    const int32_t cx = (2 * x + 1) * h, cz = (2 * z + 1) * h;
    // Bit 0 is set when the camera is at or past the centre in x, bit 1 in z, so q is also the
    // number of the nearest child.
    const int32_t q = (t->camera_column >= cx ? 1 : 0) | (t->camera_row >= cz ? 2 : 0);
    const int32_t *order = child_order[q];
    int32_t mask = 0;
    for (int32_t i = 0; i < 4; i++) {
        const int32_t *o = child_offsets[order[i]];
        if (terrain_node_split(t, level + 1, 2 * x + o[0], 2 * z + o[1]))
            mask |= 1 << i;
    }
    if (mask == 0) {
        draw_fan(t, level, x, z, 1, 9, texture_level);
        return;
    }
    const int32_t b = quadrant_base[q];
    for (const draw_step &s : sequences[mask]) {
        if (s.child == -2)
            break;
        if (s.child >= 0) {
            const int32_t *o = child_offsets[order[s.child]];
            draw_terrain_node(t, level + 1, 2 * x + o[0], 2 * z + o[1]);
        } else {
            // For q = 1 the base is 6, so F(2, 7) starts at point 0 and runs to point 6, leaving
            // out the nearest child's quarter.
            draw_fan(t, level, x, z, (b + s.first) & 7, s.count, texture_level);
        }
    }
}

void draw_terrain(terrain *t)
{
    // Below exponent 6 the map is narrower than one 64-tile far tile, and the far-tile count per
    // side would be 0.
    if (!t || !t->heights || !t->lod_errors[0] || !t->split_bits || t->size_exponent < 6)
        return;
    t->lod.polygon_count = 0;
    t->lod.triangle_count = 0;
    bound_texture = bound_level = -1;
    if (!no_vertex_arrays) {
        glVertexPointer(3, GL_FLOAT, 0, fan_vertices);
        glTexCoordPointer(2, GL_FLOAT, 0, fan_texcoords);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
    }
    // Also sets the camera sample and view signs that the walk reads.
    select_terrain_split_set(t);

    glDisable(GL_BLEND);
    if (t->normal_maps) {
        use_shader_program(7);
        for (GLenum unit : {GL_TEXTURE1_ARB, GL_TEXTURE2_ARB}) {
            glext.glActiveTextureARB(unit);
            glEnable(GL_TEXTURE_2D);
        }
        // Back to unit 0, since the enable and the environment mode below act on the active unit.
        glext.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    draw_terrain_node(t, 0, 0, 0);
    if (t->normal_maps) {
        // Units 2 and 1 are unbound and disabled so that later drawing is not textured by them.
        for (GLenum unit : {GL_TEXTURE2_ARB, GL_TEXTURE1_ARB}) {
            glext.glActiveTextureARB(unit);
            glBindTexture(GL_TEXTURE_2D, 0);
            glDisable(GL_TEXTURE_2D);
        }
        glext.glActiveTextureARB(GL_TEXTURE0_ARB);
        use_shader_program(0);
    }
    if (!no_vertex_arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Wraps to 1, which avoids signed overflow and skips 0.
    t->frame_counter = t->frame_counter == INT32_MAX ? 1 : t->frame_counter + 1;
}

int32_t check_terrain_cracks(const terrain *t)
{
    // Tests the split set left by the last selection; without a bitmap there is nothing to test
    // and the result is 0.
    if (!t->split_bits || !crack_below(t, 0, 0, 0))
        return 0;
    if (!crack_reported) {
        crack_reported = true;
        log_printf("Found a crack!\n");
    }
    return 1;
}

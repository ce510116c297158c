// Billboards and roost particles: depth keys, a stable radix sort, the
// texture-batching reorder and the quads.
#include "render/render_local.h"

#include "track/track.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

using namespace render_math;

// Draws the billboard list as blended, upright quads turned about the vertical to the view.
// draw_billboards gives each usable entry a whole-number depth key, keeps those in front of the
// eye and sorts them far to near, because blending depends on that order. batch_textures then
// brings entries of one texture together to save binds; a lookahead of 1 or less skips this step.
// The index and key arrays stay allocated between calls.
int32_t billboard_optimize_lookahead = 8;

namespace {

// Ensures the sort scratch holds at least `n` ints.
int32_t *order_scratch(int32_t n)
{
    if (billboard_order.element_size != (int32_t)sizeof(int32_t) &&
        !growable_init(&billboard_order, (int32_t)sizeof(int32_t)))
        return nullptr;
    while (billboard_order.count < n)
        if (!growable_append(&billboard_order, nullptr))
            return nullptr;
    return (int32_t *)billboard_order.data;
}

float half_width(const billboard &b)
{
    return b.width_factor * b.height / 2;
}

// Moves a later billboard of the same texture next to position i when no
// billboard in between overlaps it on screen.
void batch_textures(int32_t *order, int32_t count, const billboard *list, vec3 eye, vec3 side, int32_t window)
{
    for (int32_t i = 0; i + 1 < count; ++i) {
        int32_t texture = list[order[i]].texture;
        int32_t j = 1;
        while (j < window && i + j < count && list[order[i + j]].texture != texture)
            ++j;
        if (j >= window || i + j >= count || j < 2)
            continue;
        const billboard &c = list[order[i + j]];
        float hc = half_width(c);
        // Ends of the quad's base relative to the eye, in x and z only. Height is ignored, so
        // entries above one another count as overlapping.
        float a1[2] = {c.x - side.x * hc - eye.x, c.z - side.z * hc - eye.z};
        float a2[2] = {c.x + side.x * hc - eye.x, c.z + side.z * hc - eye.z};
        bool blocked = false;
        for (int32_t k = 1; k < j && !blocked; ++k) {
            const billboard &q = list[order[i + k]];
            float hq = half_width(q);
            float b1[2] = {q.x - side.x * hq - eye.x, q.z - side.z * hq - eye.z};
            float b2[2] = {q.x + side.x * hq - eye.x, q.z + side.z * hq - eye.z};
            blocked = billboard_edges_overlap(a1, a2, b1, b2) != 0;
        }
        if (blocked)
            continue;
        // Textures 5 7 9 5 give j = 3: the two entries between move back one place and the order
        // becomes 5 5 7 9.
        int32_t moved = order[i + j];
        memmove(order + i + 2, order + i + 1, sizeof(int32_t) * (size_t)(j - 1));
        order[i + 1] = moved;
    }
}

} // namespace

// Fixed point, 1024 steps per unit, with a bias that keeps distances down to -16384 non-negative,
// as the unsigned sort needs: 1.5 gives 1536 + 16777216 = 16778752. Values beyond either end are
// clamped.
int32_t billboard_key(double distance)
{
    double k = std::floor(distance * 1024.0 + 16777216.0);
    if (!(k >= 0))
        return 0;  // also NaN
    if (k > 2147483647.0)
        return 2147483647;
    return (int32_t)(int64_t)k;
}

// Four counting passes, lowest byte first. Each must be stable to keep the order made by the lower
// bytes; equal keys therefore stay in their incoming order. `keys` is indexed by the values in
// `order`, not by position.
void radix_sort_keys(int32_t *order, int32_t *scratch, const int32_t *keys, int32_t count)
{
    int32_t *from = order, *to = scratch;
    for (int pass = 0; pass < 4; ++pass) {
        int shift = 8 * pass;
        int32_t counts[257] = {};
        for (int32_t i = 0; i < count; ++i)
            ++counts[(((uint32_t)keys[from[i]]) >> shift & 255) + 1];
        for (int b = 0; b < 256; ++b)
            counts[b + 1] += counts[b];
        for (int32_t i = 0; i < count; ++i)
            to[counts[((uint32_t)keys[from[i]]) >> shift & 255]++] = from[i];
        int32_t *t = from;
        from = to;
        to = t;
    }
    // After an even number of passes the result is back in `order`.
}

// Two cross products test whether each span's left end lies left of the other's right end. For a
// from (-1, -10) to (1, -10), b from (0, -5) to (2, -5) gives -25 and -5, an overlap; b from (3,
// -5) to (5, -5) gives -55 and 25, none.
int32_t billboard_edges_overlap(const float a1[2], const float a2[2], const float b1[2], const float b2[2])
{
    return b2[0] * a1[1] - a1[0] * b2[1] < 0 && a2[0] * b1[1] - a2[1] * b1[0] < 0;
}

void draw_billboards(const float eye[3], const float rotation[9])
{
    if (!billboards.data || billboards.count == 0)
        return;
    billboard *list = (billboard *)billboards.data;
    int32_t total = billboards.count;
    vec3 b = column(rotation, 2), e = load(eye);
    int32_t eye_key = billboard_key((double)dot(b, e));

    // Holds the kept indices, the sort's scratch half behind them and the -1 end mark.
    int32_t *order = order_scratch(2 * total + 1);
    if (!order)
        return;
    // Keys go through a scratch array indexed by billboard.
    static growable_array key_store;
    if (key_store.element_size != (int32_t)sizeof(int32_t) && !growable_init(&key_store, (int32_t)sizeof(int32_t)))
        return;
    while (key_store.count < total)
        if (!growable_append(&key_store, nullptr))
            return;
    int32_t *keys = (int32_t *)key_store.data;

    int32_t kept = 0;
    for (int32_t i = 0; i < total; ++i) {
        billboard &bb = list[i];
        if (!bb.texture || bb.a == 0)
            continue;
        if (!std::isfinite(bb.x) || !std::isfinite(bb.y) || !std::isfinite(bb.z))
            continue;
        double d = (double)b.x * bb.x + (double)b.y * bb.y + (double)b.z * bb.z;
        // Particles are keyed one full width nearer, so they draw after other entries at their
        // depth, and one within its own width of the eye plane is dropped.
        if (i < particle_billboards)
            d += (double)bb.width_factor * bb.height;
        bb.sort_key = keys[i] = billboard_key(d);
        // b points backwards out of the view, so smaller keys lie farther ahead and ascending
        // order runs far to near.
        if (keys[i] < eye_key)
            order[kept++] = i;
    }
    radix_sort_keys(order, order + kept, keys, kept);
    order[kept] = -1;
    if (kept == 0 || (b.x == 0 && b.z == 0))
        return;  // straight up or down there is no side to face
    vec3 side = normalise(vec3{b.z, 0, -b.x});
    if (billboard_optimize_lookahead > 1)
        batch_textures(order, kept, list, e, side, billboard_optimize_lookahead);

    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // Without depth writes, the transparent parts of a quad cannot hide what is drawn after it.
    glDepthMask(GL_FALSE);
    int32_t bound = -1;
    bool open = false;
    for (int32_t k = 0; k < kept; ++k) {
        const billboard &bb = list[order[k]];
        if (bb.texture != bound) {
            // Textures cannot be bound between glBegin and glEnd, so the open batch ends first.
            if (open)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, (GLuint)bb.texture);
            bound = bb.texture;
            ++texture_switches;
            glBegin(GL_QUADS);
            open = true;
        }
        vec3 p = {bb.x, bb.y, bb.z}, w = side * half_width(bb), up = {0, bb.height, 0};
        vec3 c[4] = {p - w, p + w, p + w + up, p - w + up};
        static const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        glColor4ub(bb.r, bb.g, bb.b, bb.a);
        for (int q = 0; q < 4; ++q) {
            glTexCoord2fv(uv[q]);
            glVertex3f(c[q].x, c[q].y, c[q].z);
        }
        ++billboards_drawn;
    }
    if (open)
        glEnd();
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glDisable(GL_BLEND);
}

// Which terrain texture is made when: every far tile first, then the near
// rings that follow the camera one slot a frame, then the area out of date
// longest. Methods 2 and 3 draw the areas with GL; method 1 composes them
// on the CPU (terrain_compose.cpp).
#include "render/terrain_local.h"

#include "core/model.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Keeps the ground's baked textures current: update_terrain_textures picks what to make, and
// make_terrain_area bakes it, either through compose_tile_cpu or by drawing flat quads into a GL
// target. Each GL pass runs between begin_tile_render and finish_tile_render. The shared state
// sits in the terrain: a ready flag and a stamp for each ring slot, and one state for each far
// tile, where -1 asks for making at once, 0 is up to date and a positive number orders the
// remaking, smallest first. Ring contents belong to a window placed by the camera, so they have to
// be shifted whenever camera_column and camera_row move it.
int32_t x1270_workaround = -1;

namespace {

// Marks a camera that has placed no ring window yet. As an old origin it puts the first real
// window far more than 4 blocks away, so shift_ring clears every ready flag of the ring.
constexpr int32_t unset_camera = -1000000;

// The % operator keeps the sign of its left side: -1 % 4 is -1, and adding 4 before the second %
// turns it into 3, a usable row or column.
int32_t positive_mod4(int32_t v)
{
    return ((v % 4) + 4) % 4;
}

// Textures, ready flags and stamps follow their blocks when a ring's window
// moves by (dx, dz) blocks; the row or column that enters reuses the
// textures of the one that left.
void shift_ring(terrain *t, int32_t level, int32_t dx, int32_t dz)
{
    // The slots are permuted in place, so all five arrays are copied first; reading from the ring
    // itself would pick up entries that were already overwritten.
    int32_t colour[16], normal[16], specular[16], ready[16], stamps[16];
    memcpy(colour, t->ring_textures[level], sizeof colour);
    memcpy(normal, t->ring_normal_textures[level], sizeof normal);
    memcpy(specular, t->ring_specular_textures[level], sizeof specular);
    memcpy(ready, t->ring_ready[level], sizeof ready);
    memcpy(stamps, t->ring_stamps[level], sizeof stamps);
    for (int32_t j = 0; j < 4; j++)
        for (int32_t i = 0; i < 4; i++) {
            const int32_t to = j * 4 + i;
            // With dx = 1, column 0 takes what column 1 held, and column 3 takes column (3 + 1) %
            // 4 = 0, the one that left. The mapping is one to one for any dx and dz, so no texture
            // name is lost or held twice.
            const int32_t from = positive_mod4(j + dz) * 4 + positive_mod4(i + dx);
            t->ring_textures[level][to] = colour[from];
            t->ring_normal_textures[level][to] = normal[from];
            t->ring_specular_textures[level][to] = specular[from];
            const bool inside = i + dx >= 0 && i + dx < 4 && j + dz >= 0 && j + dz < 4;
            // The reused texture still shows the block that left, so its slot counts as not ready.
            // The stamp is cleared with it, since a slot that is not ready is made anyway.
            t->ring_ready[level][to] = inside ? ready[from] : 0;
            t->ring_stamps[level][to] = inside ? stamps[from] : 0;
        }
}

// Slots count along x first: column slot % 4, row slot / 4. A slot past the last block has no
// ground to bake; with 2 blocks a side and a window at 0, only slots 0, 1, 4 and 5 pass.
bool slot_on_terrain(const terrain *t, int32_t level, int32_t slot, int32_t wx, int32_t wz)
{
    const int32_t blocks = ring_blocks(t, level);
    return wx + slot % 4 < blocks && wz + slot / 4 < blocks;
}

// The window is worked out from the camera as it is now, so the ring must have been shifted to
// that camera before. A slot of level n covers 2^n tiles a side: at level 3 with wx = 5, slot 6
// starts at tile x (5 + 2) * 8 = 56. Flags and stamps are left to the caller.
void make_ring_slot(terrain *t, int32_t level, int32_t slot)
{
    int32_t wx, wz;
    ring_window(t, level, &wx, &wz);
    const int32_t size = 1 << level;
    make_terrain_area(t, (wx + slot % 4) * size, (wz + slot / 4) * size, size, t->ring_textures[level][slot],
                      t->ring_normal_textures[level][slot], t->ring_specular_textures[level][slot]);
}

// Far tiles are 64 tiles a side and numbered along x first. With size_exponent 8 there are F = 4 a
// side, and k = 6 starts at x 128, z 64. Without normal maps the other two names are passed as 0,
// which makes make_terrain_area skip their passes.
void make_far_tile(terrain *t, int32_t k)
{
    const int32_t F = (1 << t->size_exponent) / 64;
    make_terrain_area(t, (k % F) * 64, (k / F) * 64, 64, t->far_textures[k],
                      t->normal_maps ? t->far_normal_textures[k] : 0,
                      t->normal_maps ? t->far_specular_textures[k] : 0);
}

// Texture coordinates equal the corner positions, -1 to 1, so the texture matrix set by
// draw_shading_blocks alone decides which samples land on the tile.
void full_quad()
{
    glBegin(GL_QUADS);
    glTexCoord2f(-1, -1);
    glVertex3f(-1, -1, -1);
    glTexCoord2f(1, -1);
    glVertex3f(1, -1, -1);
    glTexCoord2f(1, 1);
    glVertex3f(1, 1, -1);
    glTexCoord2f(-1, 1);
    glVertex3f(-1, 1, -1);
    glEnd();
}

// Works on the active texture unit, as each unit has its own texture matrix. GL_MODELVIEW is made
// current again because the drawing code expects it.
void reset_texture_matrix()
{
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

} // namespace

// Gives the number of pieces along each side of a decal: the smallest power of two that brings a
// piece to 256 or less. Size 600 gives 300 at k = 2, still too large, then 150 at k = 4. The
// negated test sends NaN to one piece, and the cap on k ends the loop for an infinite size.
int32_t decal_pieces(float size)
{
    if (x1270_workaround != 1 || !(size > 256.0f))
        return 1;
    int32_t k = 2;
    while (size / (float)k > 256.0f && k < 65536)
        k *= 2;
    return k;
}

void update_terrain_textures(terrain *t)
{
    if (!t || !t->heights || !t->far_tile_states || t->texture_mode < 1)
        return;
    // Counts the work of one call: the GL colour pass adds size * size, and each decal pass adds
    // the length of its query result.
    t->tile_draw_count = 0;
    // A negative value means undecided, so the renderer string is searched once and the answer
    // kept; a missing string counts as no match.
    if (x1270_workaround < 0) {
        x1270_workaround = gl_renderer && strstr(gl_renderer, "ATI Radeon X1270") ? 1 : 0;
        if (x1270_workaround)
            log_printf("Working around ATI Radeon X1270 bug\n");
    }
    // Below size_exponent 6 this is 0 and both loops over far tiles do nothing.
    const int32_t F = (1 << t->size_exponent) / 64;
    for (int32_t k = 0; k < F * F; k++)
        if (t->far_tile_states[k] == -1) {
            make_far_tile(t, k);
            t->far_tile_states[k] = 0;
        }

    // The rings follow the camera.
    const bool unset = t->camera_column == unset_camera;
    // The old origins must be read before camera_column and camera_row are overwritten below, or
    // every shift would come out as zero.
    int32_t old_origins[ring_levels][2];
    for (int32_t level = 0; level < ring_levels; level++) {
        if (unset) {
            old_origins[level][0] = old_origins[level][1] = unset_camera;
        } else {
            ring_window(t, level, &old_origins[level][0], &old_origins[level][1]);
        }
    }
    t->camera_column = terrain_camera_sample(t->camera_position[0], t->cell_size);
    t->camera_row = terrain_camera_sample(t->camera_position[2], t->cell_size);
    for (int32_t level = ring_levels - 1; level >= 0; level--) {
        int32_t wx, wz;
        ring_window(t, level, &wx, &wz);
        const int32_t dx = wx - old_origins[level][0], dz = wz - old_origins[level][1];
        if (dx || dz)
            shift_ring(t, level, dx, dz);
    }

    // At most one slot a frame, coarse rings first.
    const int32_t finest = ground_texture_detail < 0 ? 0 : ground_texture_detail;
    // Levels below finest are shifted above but not made, so their textures and flags still match
    // their blocks if the detail setting changes later.
    for (int32_t level = ring_levels - 1; level >= finest; level--) {
        int32_t wx, wz;
        ring_window(t, level, &wx, &wz);
        for (int32_t slot = 0; slot < ring_slots; slot++) {
            if (t->ring_ready[level][slot] || !slot_on_terrain(t, level, slot, wx, wz))
                continue;
            make_ring_slot(t, level, slot);
            t->ring_ready[level][slot] = 1;
            t->ring_stamps[level][slot] = 0;
            // Returning here keeps stamped areas waiting until every slot on the terrain, from
            // finest up, is ready.
            return;
        }
    }

    // Then the area out of date longest: finer rings before coarser ones,
    // rings before far tiles on equal stamps.
    int32_t best = 0, best_level = -1, best_index = -1;
    for (int32_t level = finest; level < ring_levels; level++) {
        int32_t wx, wz;
        ring_window(t, level, &wx, &wz);
        for (int32_t slot = 0; slot < ring_slots; slot++) {
            int32_t stamp = t->ring_stamps[level][slot];
            // A stamp of 0 means nothing to do, and best == 0 means nothing found yet. The strict
            // comparison lets the first find win a tie: with 7 in level 0, 5 in level 2 and 5 on a
            // far tile, level 2 is chosen.
            if (stamp > 0 && (best == 0 || stamp < best) && slot_on_terrain(t, level, slot, wx, wz)) {
                best = stamp;
                best_level = level;
                best_index = slot;
            }
        }
    }
    for (int32_t k = 0; k < F * F; k++) {
        int32_t state = t->far_tile_states[k];
        if (state > 0 && (best == 0 || state < best)) {
            best = state;
            // One past the last ring level stands for a far tile, and best_index is then a tile
            // number instead of a slot.
            best_level = ring_levels;
            best_index = k;
        }
    }
    if (best_index < 0)
        return;
    if (best_level == ring_levels) {
        make_far_tile(t, best_index);
        t->far_tile_states[best_index] = 0;
    } else {
        make_ring_slot(t, best_level, best_index);
        t->ring_stamps[best_level][best_index] = 0;
    }
}

// Bakes one square of size tiles from tile (x0, z0). The CPU path fills the colour texture only;
// the GL path adds normals and specular when normal_maps is set and both names are nonzero.
void make_terrain_area(terrain *t, int32_t x0, int32_t z0, int32_t size, int32_t colour, int32_t normal,
                       int32_t specular)
{
    if (t->texture_mode == 1) {
        compose_tile_cpu(t, colour, x0, z0, size);
        return;
    }
    // The passes switch states the scene sets for itself afterwards; the
    // enables are put back as they were.
    glPushAttrib(GL_ENABLE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    if (begin_tile_render(t, x0, z0, size, colour))
        render_tile_colour(t, x0, z0, size);
    // Called even when begin_tile_render failed, because depth writes were already off by then and
    // have to come back on.
    finish_tile_render(t, colour);
    if (t->normal_maps && normal && specular) {
        if (begin_tile_render(t, x0, z0, size, normal))
            render_tile_normals(t, x0, z0, size);
        finish_tile_render(t, normal);
        if (begin_tile_render(t, x0, z0, size, specular))
            render_tile_specular(t, x0, z0, size);
        finish_tile_render(t, specular);
    }
    glPopAttrib();
}

// Points drawing at the target and sets a view for quads at depth -1. Returns 0 only in mode 3
// with an incomplete framebuffer, after binding the window's framebuffer again.
int32_t begin_tile_render(terrain *t, int32_t, int32_t, int32_t, int32_t target)
{
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glViewport(0, 0, t->texture_size, t->texture_size);
    if (t->texture_mode == 3) {
        glext.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, t->framebuffer);
        glext.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, (GLuint)target,
                                        0);
        GLenum status = glext.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
        if (status != GL_FRAMEBUFFER_COMPLETE_EXT) {
            console_printf("Framebuffer error %x", (unsigned)status);
            glext.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
            return 0;
        }
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The near plane at 0.5 reaches 0.5 to each side, so at distance 1 the view spans exactly -1
    // to 1 and the tile fills the viewport edge to edge.
    glFrustum(-0.5, 0.5, -0.5, 0.5, 0.5, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return 1;
}

void finish_tile_render(terrain *t, int32_t target)
{
    if (t->texture_mode == 3) {
        glext.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glBindTexture(GL_TEXTURE_2D, (GLuint)target);
        if (ground_mipmaps)
            gl_generate_mipmap(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, (GLuint)target);
        // In this mode the tile was drawn into the lower left corner of the current framebuffer
        // and is copied from there, so baking has to come before the frame's own picture. The call
        // only replaces texels; the texture must already have storage of this size.
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, t->texture_size, t->texture_size);
    }
    glDepthMask(GL_TRUE);
}

void render_tile_colour(terrain *t, int32_t x0, int32_t z0, int32_t size)
{
    const int32_t T = 1 << t->size_exponent;
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    const float unit = 2.0f / (float)size;
    int32_t bound = -1;
    bool open = false;
    for (int32_t j = 0; j < size; j++)
        for (int32_t i = 0; i < size; i++) {
            int32_t texture = t->tile_textures[t->tile_map[(size_t)(z0 + j) * T + x0 + i]];
            // GL forbids binding a texture between glBegin and glEnd, so the batch is closed at
            // each change of texture, and neighbours with the same one share a batch.
            if (texture != bound) {
                if (open)
                    glEnd();
                glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
                bound = texture;
                glBegin(GL_QUADS);
                open = true;
            }
            float xa = -1 + (float)i * unit, xb = -1 + (float)(i + 1) * unit;
            float ya = -1 + (float)j * unit, yb = -1 + (float)(j + 1) * unit;
            // The outer sixteenth of the tile texture is left out on every side.
            glTexCoord2f(0.0625f, 0.0625f);
            glVertex3f(xa, ya, -1);
            glTexCoord2f(0.9375f, 0.0625f);
            glVertex3f(xb, ya, -1);
            glTexCoord2f(0.9375f, 0.9375f);
            glVertex3f(xb, yb, -1);
            glTexCoord2f(0.0625f, 0.9375f);
            glVertex3f(xa, yb, -1);
        }
    if (open)
        glEnd();
    t->tile_draw_count += size * size;
    // Decals go down before the shading, so they are darkened and lit together with the ground
    // below them.
    draw_decals_gpu(t, x0, z0, size, 0);
    if (!t->normal_maps) {
        // 2 x source x destination: the half-scale shading at double strength.
        glEnable(GL_BLEND);
        // Shading of 0.5 leaves the ground as it is, 0.25 halves it, and results above 1 are
        // clamped.
        glBlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
        glEnable(GL_TEXTURE_2D);
        // draw_decals_gpu may have left GL_MODULATE set, so the mode is chosen again here.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
        // There are two shading samples to a tile along each axis, hence the doubled origin and
        // size.
        draw_shading_blocks(t, 2 * x0, 2 * z0, 2 * size);
        full_quad();
        reset_texture_matrix();
        glDisable(GL_BLEND);
    }
}

// Lays the block textures down plainly, then blends the decals' normal textures over them with
// program 6, while the same block stays bound on unit 1 under its own texture matrix.
void render_tile_normals(terrain *t, int32_t x0, int32_t z0, int32_t size)
{
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    draw_shading_blocks(t, 2 * x0, 2 * z0, 2 * size);
    full_quad();
    reset_texture_matrix();

    use_shader_program(6);
    glext.glActiveTextureARB(GL_TEXTURE1_ARB);
    glEnable(GL_TEXTURE_2D);
    draw_shading_blocks(t, 2 * x0, 2 * z0, 2 * size);
    // Unit 0 must be active again here, since draw_decals_gpu binds its textures on whichever unit
    // is active.
    glext.glActiveTextureARB(GL_TEXTURE0_ARB);
    draw_decals_gpu(t, x0, z0, size, 1);
    // Unit 1 is emptied, disabled and given an identity matrix, or later fixed-function drawing
    // would sample it too.
    glext.glActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    reset_texture_matrix();
    glext.glActiveTextureARB(GL_TEXTURE0_ARB);
    use_shader_program(0);
}

// The ground gets one constant colour; only decals that have a specular_texture change it.
void render_tile_specular(terrain *t, int32_t x0, int32_t z0, int32_t size)
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(0, 1, 1, 1);
    full_quad();
    draw_decals_gpu(t, x0, z0, size, 2);
}

void draw_shading_blocks(terrain *t, int32_t x0, int32_t z0, int32_t size)
{
    const int32_t B = t->shading_blocks;
    if (B <= 0 || !t->shading_block_textures)
        return;
    // Blocks start every 384 samples, and the last one also takes what lies beyond. A far tile
    // starts at a multiple of 128 samples and spans 128, a third of a block, so it does not
    // straddle two.
    const int32_t bx = std::min(x0 / 384, B - 1), bz = std::min(z0 / 384, B - 1);
    glBindTexture(GL_TEXTURE_2D, (GLuint)t->shading_block_textures[bz * B + bx]);
    const float inverse_x = bx == B - 1 ? t->last_block_inverse_width : 1.0f / 512.0f;
    const float inverse_z = bz == B - 1 ? t->last_block_inverse_width : 1.0f / 512.0f;
    const float half = 0.5f * (float)size;
    // Coordinate s in -1 .. 1 is sample x0 + (s + 1) size / 2, at texel
    // (sample - 384 bx + 64 + 0.5) / width.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    // The scale below acts on the coordinate first, then this shift. For x0 = 800, size 128 and bx
    // = 2, short of the last block, s = -1 gives texel 800 + 64 - 768 + 64.5 - 64 = 96.5 of 512,
    // the centre of sample 800's texel.
    glTranslatef(((float)x0 + half - 384.0f * (float)bx + 64.5f) * inverse_x,
                 ((float)z0 + half - 384.0f * (float)bz + 64.5f) * inverse_z, 0);
    glScalef(half * inverse_x, half * inverse_z, 1);
    glMatrixMode(GL_MODELVIEW);
}

// Blends the decals touching the area in the order query_decals lists them. Sorting them by
// texture to save binds would change which of two overlapping decals ends on top.
void draw_decals_gpu(terrain *t, int32_t x0, int32_t z0, int32_t size, int32_t variant)
{
    if (!t->decals.data)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);
    const float c = t->cell_size;
    // A tile is two cells wide, so the area's corner and width in world units carry a factor of 2.
    const float ax0 = 2.0f * (float)x0 * c, az0 = 2.0f * (float)z0 * c, width = 2.0f * (float)size * c;
    int32_t count = 0;
    const int32_t *list = query_decals(t, ax0, az0, ax0 + width, az0 + width, &count);
    t->tile_draw_count += count;
    const decal *decals = (const decal *)t->decals.data;
    const float h = 1.0f / width;
    int32_t bound = -1;
    bool open = false;
    for (int32_t k = 0; k < count; k++) {
        const decal &d = decals[list[k]];
        const int32_t texture = variant == 0 ? d.texture : (variant == 1 ? d.normal_texture : d.specular_texture);
        if (!texture || !decal_is_drawable(&d))
            continue;
        if (texture != bound) {
            if (open)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
            bound = texture;
            glBegin(GL_QUADS);
            open = true;
        }
        const float X = (d.x - ax0) * 2.0f * h - 1.0f, Y = (d.z - az0) * 2.0f * h - 1.0f;
        // E and G are the decal's half axes in tile coordinates. World lengths scale by 2 h and a
        // half side is size / 2, which leaves size * h: a decal of 16 in an area 64 wide reaches
        // 0.25 to each side of its centre.
        const float E[2] = {d.cos_angle * d.aspect * d.size * h, -d.sin_angle * d.aspect * d.size * h};
        const float G[2] = {d.sin_angle * d.size * h, d.cos_angle * d.size * h};
        const int32_t pieces = decal_pieces(d.size);
        const float step = 1.0f / (float)pieces;
        for (int32_t b = 0; b < pieces; b++)
            for (int32_t a = 0; a < pieces; a++) {
                // Piece (a, b) spans texture s from a/k to (a+1)/k and the
                // quad's parameter p = 2 s - 1 along E (likewise t along G).
                const float s0 = (float)a * step, s1 = (float)(a + 1) * step;
                const float t0 = (float)b * step, t1 = (float)(b + 1) * step;
                const float corners[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
                for (const auto &st : corners) {
                    const float p = 2.0f * st[0] - 1.0f, q = 2.0f * st[1] - 1.0f;
                    glTexCoord2f(st[0], st[1]);
                    glVertex3f(X + p * E[0] + q * G[0], Y + p * E[1] + q * G[1], -1);
                }
            }
    }
    if (open)
        glEnd();
}

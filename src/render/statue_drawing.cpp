// Statues: a lit pass and an additive reflection pass, switching textures
// and programs only when they change between consecutive statues.
#include "render/render_local.h"

#include "track/track.h"

#include <GL/gl.h>

#include <cmath>

using namespace render_math;

// Draws the statue list in two passes over the same geometry: first lit and textured, then the
// special parts added on top with the sky environment texture. draw_statues owns the GL state and
// remembers what is bound on each texture unit, while draw_statue handles distance, orientation
// and the model call for one statue. Values of 10 or less in this setting turn on a distance
// cutoff.
float model_detail = 50.0f;

namespace {

// R is stored row by row with the axes as its columns, while GL reads matrices column by column,
// so the elements are transposed here.
void multiply_rotation(const float R[9])
{
    const float m[16] = {R[0], R[3], R[6], 0, R[1], R[4], R[7], 0, R[2], R[5], R[8], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
}

// Binds a map on a texture unit, switching the unit's texturing with it.
void bind_unit(int unit, uint32_t *current, uint32_t texture)
{
    glext.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    if (texture && !*current)
        glEnable(GL_TEXTURE_2D);
    else if (!texture && *current)
        glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    if (texture)
        ++texture_switches;
    *current = texture;
    // Unit 0 is made active again because the plain glBindTexture calls in draw_statues expect to
    // act on it.
    glext.glActiveTextureARB(GL_TEXTURE0_ARB);
}

} // namespace

void draw_statue(statue *s, const float eye[3], int32_t special)
{
    vec3 position = {s->x, s->y, s->z};
    vec3 to_eye = load(eye) - position;
    float d2 = dot(to_eye, to_eye);
    float d = model_detail;
    // At detail 5 the limit is 20 * 25 = 500 units, at 10 it is 2000; above 10 nothing is dropped.
    // Squares are compared to save a root.
    if (d <= 10) {
        float limit = 20 * d * d;
        if (d2 > limit * limit)
            return;
    }
    glPushMatrix();
    glTranslatef(s->x, s->y, s->z);
    // A zero face_value marks a statue with a fixed orientation. The others store their new
    // rotation in the statue itself, so it outlasts the frame.
    if (s->face_value != 0) {
        float v = s->face_value - lod_bias;
        if (d2 * lod_scale * lod_scale > v * v) {
            // Turned about the vertical to face the eye; kept when seen from nearer.
            const vec3 up = {0, 1, 0};
            vec3 x = normalise(cross(up, to_eye));
            // This is the horizontal part of to_eye, so the statue turns without tilting. For
            // to_eye = (3, 4, 0), x becomes (0, 0, -1) and z becomes (1, 0, 0).
            vec3 z = normalise(cross(cross(up, to_eye), up));
            set_column(s->rotation, 0, x);
            set_column(s->rotation, 1, up);
            set_column(s->rotation, 2, z);
        }
    }
    multiply_rotation(s->rotation);
    glColor4f(1, 1, 1, 1);
    float p[3];
    store(p, position);
    if (special)
        draw_model_special_rigid(s->mesh, eye, p, s->rotation);
    else
        draw_model_rigid(s->mesh, eye, p, s->rotation);
    glPopMatrix();
}

void draw_statues(const float eye[3])
{
    statue *list = (statue *)statues.data;
    int32_t count = list ? statues.count : 0;
    uint32_t base = 0, normal = 0, specular = 0;
    // bind_unit calls glActiveTextureARB without testing it, so it is used here under this flag
    // alone.
    bool shaders = use_shader && has_multitexture && glext.glActiveTextureARB;

    if (shaders)
        use_shader_program(1);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const float material[4] = {1, 1, 1, rider_alpha};
    glMaterialfv(GL_FRONT, GL_AMBIENT, material);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, material);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    // The sky box sets this mode to GL_REPLACE, which would ignore the lighting.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int32_t i = 0; i < count; ++i) {
        statue &s = list[i];
        if (!s.mesh || !s.texture)
            continue;
        // Zero stands for nothing bound yet; statues without a texture are skipped above, so the
        // first one drawn always binds.
        if ((uint32_t)s.texture != base) {
            base = (uint32_t)s.texture;
            glBindTexture(GL_TEXTURE_2D, base);
            ++texture_switches;
        }
        if (shaders) {
            bool changed = false;
            if ((uint32_t)s.normal_texture != normal) {
                bind_unit(1, &normal, (uint32_t)s.normal_texture);
                changed = true;
            }
            if ((uint32_t)s.specular_texture != specular) {
                bind_unit(2, &specular, (uint32_t)s.specular_texture);
                changed = true;
            }
            if (changed)
                use_shader_program(specular ? 5 : normal ? 3 : 1);
        }
        draw_statue(&s, eye, 0);
    }
    // Both maps go, so that no unit stays textured for the passes after.
    if (shaders && specular)
        bind_unit(2, &specular, 0);
    if (shaders && normal)
        bind_unit(1, &normal, 0);
    if (shaders)
        use_shader_program(2);

    glDisable(GL_LIGHTING);
    // Adds the reflection to the colour already there. The caller's GL_LEQUAL lets the second pass
    // through at equal depth.
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, (GLuint)sky_env_texture);
    for (int32_t i = 0; i < count; ++i) {
        statue &s = list[i];
        if (!s.mesh || !s.texture || !model_uses_special_parts(s.mesh))
            continue;
        if (shaders && (uint32_t)s.normal_texture != normal) {
            bind_unit(1, &normal, (uint32_t)s.normal_texture);
            use_shader_program(normal ? 4 : 2);
        }
        draw_statue(&s, eye, 1);
    }
    if (shaders && normal)
        bind_unit(1, &normal, 0);
    glDisable(GL_BLEND);
    if (shaders)
        use_shader_program(0);
}

// Lens flares: each flare's point or direction is tested against the
// finished picture (a bright pixel, nothing nearer in the depth buffer)
// and its elements are added along the line through the screen centre.
#include "render/render_local.h"

#include "track/track.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

using namespace render_math;

// Each flare goes through two loops of draw_lens_flares. The first calls flare_visibility, which
// reads one colour and one depth value at the flare's pixel and leaves the screen position and a
// fade of 0 to 1 in the flare record. The second draws the elements of flares whose fade is not 0.
// Both work in the half extents left by set_projection, so that must have run for the current
// view.
int32_t lens_flare = 1;

namespace {

// Visibility of one flare this frame, with its screen position stored.
float flare_visibility(flare &f, vec3 eye, const float rotation[9], float hw, float hh)
{
    // Kind 0 is a point, taken relative to the eye; other kinds are directions, which the eye's
    // position does not change.
    vec3 v = f.kind == 0 ? load(f.position) - eye : load(f.position);
    vec3 c = {dot(column(rotation, 0), v), dot(column(rotation, 1), v), dot(column(rotation, 2), v)};
    if (!(c.z < 0) || c.x - c.z * hw < 0 || -c.z * hw - c.x < 0 || c.y - c.z * hh < 0 || -c.z * hh - c.y < 0)
        return 0;
    float sx = -c.x / c.z, sy = -c.y / c.z;
    f.screen_x = sx;
    f.screen_y = sy;
    int32_t W = window_width, H = window_height;
    int32_t px = (int32_t)(clampf((sx + hw) / (2 * hw), 0, 1) * (float)W);
    int32_t py = (int32_t)(clampf((sy + hh) / (2 * hh), 0, 1) * (float)H);
    // A flare exactly on the right or top border scales to W or H, one past the last pixel, and is
    // dropped here.
    if (px < 0 || px >= W || py < 0 || py >= H)
        return 0;
    uint8_t colour[4] = {};
    glReadPixels(px, py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, colour);
    if (colour[0] <= 223 || colour[1] <= 223 || colour[2] <= 223)
        return 0;
    float depth = 0;
    glReadPixels(px, py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    float D = depth_to_distance(depth);
    // A point 1000 in front of the eye gets the limit 999.75 * 0.00020001, about 0.2; a smaller
    // depth fraction at its pixel hides it.
    if (f.kind == 1 ? D < 0.4f : D < clampf((-c.z - 0.25f) * 0.00020001f, 0, 1))
        return 0;  // something nearer covers it
    // The fade runs over a strip of width m inside each border, so flares do not pop: with m =
    // 0.03, a flare 0.015 from the border gets 0.5.
    float m = std::min(hw, hh) / 32;
    auto edge = [m](float s, float half) {
        float e = 1;
        if (s < m - half)
            e = (s + half) / m;
        else if (s > half - m)
            e = (half - s) / m;
        return clampf(e, 0, 1);
    };
    return std::min(edge(sx, hw), edge(sy, hh));
}

} // namespace

void draw_lens_flares(const float eye[3], const float rotation[9])
{
    flare *list = (flare *)flares.data;
    if (!lens_flare || !list || flares.count <= 0)
        return;
    float hw = screen_half_width, hh = screen_half_height;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // All tests finish before any element is drawn, since added light could lift a later flare's
    // pixel over the brightness limit.
    for (int32_t i = 0; i < flares.count; ++i)
        list[i].fade = flare_visibility(list[i], load(eye), rotation, hw, hh);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    for (int32_t i = 0; i < flares.count; ++i) {
        const flare &f = list[i];
        if (f.fade == 0)
            continue;
        int32_t count = std::clamp(f.count, 0, flare_elements);
        for (int32_t e = 0; e < count; ++e) {
            glBindTexture(GL_TEXTURE_2D, (GLuint)f.texture[e]);
            float a = f.placement[e][0], b = f.placement[e][1], s = f.half_size[e];
            // b scales along the line through the centre and a shifts at right angles to it: b =
            // -0.5, a = 0 takes a flare at (0.4, 0.2) to (-0.2, -0.1).
            float cx = b * f.screen_x + a * f.screen_y, cy = b * f.screen_y - a * f.screen_x;
            glColor3f(f.fade * f.color[e][0], f.fade * f.color[e][1], f.fade * f.color[e][2]);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            glVertex3f(cx - s, cy + s, -1);
            glTexCoord2f(0, 0);
            glVertex3f(cx - s, cy - s, -1);
            glTexCoord2f(1, 0);
            glVertex3f(cx + s, cy - s, -1);
            glTexCoord2f(1, 1);
            glVertex3f(cx + s, cy + s, -1);
            glEnd();
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
}

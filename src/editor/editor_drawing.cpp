// The editor's picture: the terrain straight from above at the editor's
// zoom, the statues with their wire outlines, the overlays of the current
// tool, and the tool panel with its read-outs and the status line.
#include "editor/editor_local.h"
#include "core/model.h"
#include "core/text.h"
#include "core/texture.h"
#include "core/view.h"
#include "gl/gl.h"
#include "render/render.h"
#include "track/track.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float pi = 3.14159265358979f;
constexpr float degrees = 180.0f / pi;

struct rgba {
    float r, g, b, a;
};
constexpr rgba white{1, 1, 1, 1}, black{0, 0, 0, 1}, grey{0.5f, 0.5f, 0.5f, 1};

// The colour's own a is ignored here, so one constant such as white can be drawn at several
// opacities. Alpha shows only while blending is on.
void set_colour(rgba c, float alpha)
{
    glColor4f(c.r, c.g, c.b, alpha);
}

void set_colour(rgba c)
{
    glColor4f(c.r, c.g, c.b, c.a);
}

rgba with_alpha(rgba c, float alpha)
{
    return rgba{c.r, c.g, c.b, alpha};
}

// A circle on the ground as a line loop of 64 points.
void draw_circle(float x, float z, float radius)
{
    glBegin(GL_LINE_LOOP);
    for (int32_t k = 0; k < 64; k++) {
        const float a = (float)k * pi / 32.0f;
        glVertex3f(x + radius * std::cos(a), 0.0f, z + radius * std::sin(a));
    }
    glEnd();
}

// The width is centred on the radius: radius 0.5 and width 0.375 fill the band from 0.3125 to
// 0.6875.
void draw_ring(float x, float z, float radius, float width)
{
    const float inner = radius - width * 0.5f, outer = radius + width * 0.5f;
    glBegin(GL_QUAD_STRIP);
    // Unlike a line loop, a strip does not close itself, so step 64 repeats the first pair of
    // points.
    for (int32_t k = 0; k <= 64; k++) {
        const float a = (float)k * pi / 32.0f, c = std::cos(a), s = std::sin(a);
        glVertex3f(x + inner * c, 0.0f, z + inner * s);
        glVertex3f(x + outer * c, 0.0f, z + outer * s);
    }
    glEnd();
}

void ground_quad(float x0, float z0, float x1, float z1, float x2, float z2, float x3, float z3)
{
    glBegin(GL_QUADS);
    glVertex3f(x0, 0.0f, z0);
    glVertex3f(x1, 0.0f, z1);
    glVertex3f(x2, 0.0f, z2);
    glVertex3f(x3, 0.0f, z3);
    glEnd();
}

// Rings at the object and at its rotation handle (0, -b), the bar between
// them and an arrow head at the far ring.
void draw_arrow_marker(float a, float b, float c)
{
    // Half the extent along z of a stroke of width c that lies at 45 degrees: c = 0.25 gives about
    // 0.177.
    const float h = c * std::sqrt(2.0f) * 0.5f;
    draw_ring(0.0f, 0.0f, a, c);
    draw_ring(0.0f, -b, a, c);
    ground_quad(-c * 0.5f, -a, c * 0.5f, -a, c * 0.5f, a - b, -c * 0.5f, a - b);
    // Two 45-degree strokes from the tip back to either side. With a = 0.5 and b = 4 the tip is at
    // z = -3.5 and the strokes end at x = -1 and x = 1, z = -2.5. The mirrored quads wind in
    // opposite directions, so face culling has to be off.
    for (float side : {1.0f, -1.0f})
        ground_quad(0.0f, a - b + h, 0.0f, a - b - h, side * (-b * 0.25f - h), a - 0.75f * b, side * (-b * 0.25f),
                    a - 0.75f * b + h);
}

// The arrow marker of an object at (x, z) turned by `angle`, in the
// outline colour and then the fill colour.
void draw_object_marker(float x, float z, float angle, bool selected)
{
    glPushMatrix();
    glTranslatef(x, 0.0f, z);
    // The handle at (0, -4) swings with the angle: at 0 it lies towards -z, at pi / 2 towards -x.
    glRotatef(angle * degrees, 0.0f, 1.0f, 0.0f);
    const float u = editor_marker_unit();
    glScalef(u, u, u);
    // The same shape goes down twice, 0.375 wide and then 0.25 wide, which leaves a rim of 0.0625
    // units. The wide one has to come first or it would cover the fill.
    set_colour(selected ? black : grey);
    draw_arrow_marker(0.5f, 4.0f, 0.375f);
    set_colour(selected ? white : black);
    draw_arrow_marker(0.5f, 4.0f, 0.25f);
    glPopMatrix();
}

// The two rings of a handle: outline, then fill.
void draw_handle_rings(float x, float z, rgba outline, rgba fill)
{
    const float u = editor_marker_unit();
    set_colour(outline);
    draw_ring(x, z, u * 0.5f, 0.375f * u);
    set_colour(fill);
    draw_ring(x, z, u * 0.5f, 0.25f * u);
}

// R is stored row by row and OpenGL reads a matrix column by column, so the elements are
// reordered. Passed straight through, they would give the opposite rotation.
void multiply_rotation(const float R[9])
{
    const float m[16] = {R[0], R[3], R[6], 0, R[1], R[4], R[7], 0, R[2], R[5], R[8], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
}

// ---------------------------------------------------------------------------
// Overlays.

void draw_statue_outlines()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    const statue *list = (const statue *)statues.data;
    for (int32_t k = 0; list && k < statues.count; k++) {
        const statue &s = list[k];
        if (!s.mesh)
            continue;
        glPushMatrix();
        glTranslatef(s.x, s.y, s.z);
        multiply_rotation(s.rotation);
        set_colour(black);
        for (model *part = s.mesh; part; part = part->next)
            draw_part_lines(part);
        glPopMatrix();
    }
}

// The samples Snap would change, as Snap finds them.
void draw_snap_square(const float P[2])
{
    int32_t block[4];
    snap_block(editor_terrain, P, block);
    const float c = editor_terrain->cell_size;
    const float x0 = (float)block[0] * c, z0 = (float)block[1] * c;
    const float x1 = (float)block[2] * c, z1 = (float)block[3] * c;
    set_colour(white);
    glBegin(GL_LINE_LOOP);
    glVertex3f(x0, 0.0f, z0);
    glVertex3f(x1, 0.0f, z0);
    glVertex3f(x1, 0.0f, z1);
    glVertex3f(x0, 0.0f, z1);
    glEnd();
}

void draw_gradient_overlay(int32_t index)
{
    const gradient &g = ((const gradient *)gradients.data)[index];
    const bool selected = index == selected_gradient;
    // Full opacity is kept for the selected gradient while gradients are being placed; otherwise
    // the overlay stays faint.
    const float a = selected && editor_tool == tool_gradient_placement ? 1.0f : 0.25f;
    const float u = editor_marker_unit();
    // Saves the switches, the blend function and the current colour, which the pop at the end puts
    // back. An early return between the two would leave an entry on the attribute stack.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    set_colour(white, a);
    glBegin(GL_LINES);
    glVertex3f(g.x0, 0.0f, g.z0);
    glVertex3f(g.x1, 0.0f, g.z1);
    glVertex3f(g.x0 - 2.0f * u, 0.0f, g.z0);
    glVertex3f(g.x0 + 2.0f * u, 0.0f, g.z0);
    glVertex3f(g.x0, 0.0f, g.z0 - 2.0f * u);
    glVertex3f(g.x0, 0.0f, g.z0 + 2.0f * u);
    glEnd();
    draw_handle_rings(g.x0, g.z0, with_alpha(black, a), with_alpha(white, a));
    draw_handle_rings(g.x1, g.z1, with_alpha(black, a), with_alpha(white, a));
    if (selected) {
        // The circle shows how far a distance reaches from the start: the axis length, or in edit
        // mode the selected point's t. The index is checked because it can be -1 or the profile
        // empty.
        float radius = gradient_axis_length(&g);
        if (editor_tool == tool_gradient_edit && selected_point >= 0 && selected_point < gradient_point_count(&g))
            radius = gradient_points(&g)[selected_point].t;
        set_colour(white, 0.25f);
        draw_circle(g.x0, g.z0, radius);
    }
    glPopAttrib();
}

void draw_all_gradients()
{
    for (int32_t k = 0; gradients.data && k < gradients.count; k++)
        draw_gradient_overlay(k);
}

// The selected gradient's profile in world feet: t along +x and height
// along -z from its start.
void draw_profile_graph()
{
    const gradient *g = selected_gradient_record();
    // The code below reads the first and the last point, so an empty profile has to leave here,
    // before the matrix is pushed.
    if (!g || gradient_point_count(g) == 0)
        return;
    const gradient_point *p = gradient_points(g);
    const uint8_t *types = gradient_types(g);
    const int32_t count = gradient_point_count(g);
    const float first = p[0].t, last = p[count - 1].t;
    glPushMatrix();
    // From here on t and height are offsets from the gradient's start: t = 50 with height 30
    // appears at (x0 + 50, z0 - 30), whichever way the axis itself runs.
    glTranslatef(g->x0, 0.0f, g->z0);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    set_colour(white, 0.25f);
    ground_quad(first, 0.0f, last, 0.0f, last, -100.0f, first, -100.0f);
    for (const float step : {10.0f, 2.5f}) {
        set_colour(black, step == 10.0f ? 0.25f : 0.0625f);
        glBegin(GL_LINES);
        for (float h = 0.0f; h <= 100.0f; h += step) {
            glVertex3f(first, 0.0f, -h);
            glVertex3f(last, 0.0f, -h);
        }
        for (int32_t k = 0;; k++) {
            const float t = first + (float)k * step;
            // Written as a negation so that a NaN ends the loop too. The limit on k bounds the
            // work for a huge span.
            if (!(t <= last) || k > 100000)
                break;
            glVertex3f(t, 0.0f, 0.0f);
            glVertex3f(t, 0.0f, -100.0f);
        }
        glEnd();
    }
    glDisable(GL_BLEND);
    set_colour(black);
    glBegin(GL_LINE_STRIP);
    glVertex3f(first, 0.0f, 0.0f);
    for (int32_t i = 0; i < count; i++) {
        // The last point has no segment after it, so it is drawn as a plain vertex whatever its
        // type.
        if (types[i] == segment_curve && i + 1 < count) {
            const float length = p[i + 1].t - p[i].t;
            for (int32_t k = 0;; k++) {
                const float s = (float)k * 0.25f;
                // A segment of length 1 is sampled at 0, 0.25, 0.5 and 0.75, and the next point
                // supplies its end. A length of zero leaves at once, so the division below never
                // sees it.
                if (!(s < length) || k > 100000)
                    break;
                glVertex3f(p[i].t + s, 0.0f, -gradient_curve_value(i, s / length));
            }
        } else {
            glVertex3f(p[i].t, 0.0f, -p[i].height);
        }
    }
    glVertex3f(last, 0.0f, 0.0f);
    glEnd();
    for (int32_t i = 0; i < count; i++) {
        const bool selected = i == selected_point;
        draw_handle_rings(p[i].t, -p[i].height, selected ? black : grey, selected ? white : black);
    }
    glPopMatrix();
}

void draw_gate_overlay()
{
    for (int32_t k = 0; checkpoints && k < checkpoint_count; k++) {
        const checkpoint &c = checkpoints[k];
        const bool selected = k == selected_checkpoint;
        // The heading is measured from +z towards +x, hence sine for x and cosine for z below. A
        // direction of (1, 0, 0) gives b = pi / 2, and a then runs from 0 to pi: the half circle
        // on the +x side.
        const float b = std::atan2(c.direction[0], c.direction[2]);
        set_colour(selected ? white : black);
        glBegin(GL_LINE_LOOP);
        for (int32_t s = 0; s <= 32; s++) {
            const float a = b - pi * 0.5f + (float)s * pi / 32.0f;
            glVertex3f(c.position[0] + c.radius * std::sin(a), 0.0f, c.position[2] + c.radius * std::cos(a));
        }
        glVertex3f(c.position[0], 0.0f, c.position[2]);
        glEnd();
        const rgba outline = selected ? black : grey, fill = selected ? white : black;
        draw_handle_rings(c.position[0], c.position[2], outline, fill);
        float handle[2];
        if (gate_handle(c, handle))
            draw_handle_rings(handle[0], handle[1], outline, fill);
    }
    // The numbers come in a second pass so that no gate's outline covers them.
    for (int32_t k = 0; checkpoints && k < checkpoint_count; k++) {
        char text[16];
        snprintf(text, sizeof text, "%d", (int)k);
        glPushMatrix();
        glTranslatef(checkpoints[k].position[0], 0.0f, checkpoints[k].position[2]);
        // Tips the text from the x-y plane onto the ground with its top towards -z, which is up on
        // the screen.
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
        glScalef(25.0f, 25.0f, 25.0f);
        draw_text_white(text);
        glPopMatrix();
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

void draw_billboard_marker(const billboard &b, rgba c1, rgba c2)
{
    set_colour(c1);
    // width_factor times height is the full width, so half of it is the radius: 0.5 and 20 give 5.
    draw_circle(b.x, b.z, b.width_factor * b.height * 0.5f);
    draw_handle_rings(b.x, b.z, c2, c1);
}

void draw_billboard_markers()
{
    const billboard *list = (const billboard *)billboards.data;
    const int32_t count = list ? billboards.count : 0;
    for (int32_t k = std::max(first_file_billboard, 0); k < count; k++)
        draw_billboard_marker(list[k], black, grey);
    // Drawn after the others so that it lies on top of them, and also when its index is below
    // first_file_billboard, where the loop gives no marker.
    if (selected_billboard >= 0 && selected_billboard < count)
        draw_billboard_marker(list[selected_billboard], white, black);
}

void draw_statue_markers()
{
    const statue *list = (const statue *)statues.data;
    for (int32_t k = 0; list && k < statues.count; k++)
        draw_object_marker(list[k].x, list[k].z, list[k].angle, k == selected_statue);
}

void draw_decal_markers(const float P[2])
{
    terrain *t = editor_terrain;
    if (!t->decals.data)
        return;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    const decal *list = (const decal *)t->decals.data;
    const bool hide = hide_different.value != 0;
    const bool selection = selected_decal >= 0 && selected_decal < t->decals.count;
    int32_t found = 0;
    const int32_t *near = query_decals(t, P[0] - 100.0f, P[1] - 100.0f, P[0] + 100.0f, P[1] + 100.0f, &found);
    for (int32_t k = 0; near && k < found; k++) {
        const int32_t index = near[k];
        if (index < 0 || index >= t->decals.count)
            continue;
        const decal &d = list[index];
        const float dx = d.x - P[0], dz = d.z - P[1];
        // The query covers a square of 200 by 200 around the pointer; this cuts it down to a
        // circle. A decal 90 away along both axes is in the square but about 127 away, so it is
        // skipped.
        if (!(dx * dx + dz * dz < 100.0f * 100.0f))
            continue;
        // With the filter on, a decal must share both image and texture with the selected one, and
        // without a selection none is shown. Testing the selection first keeps an invalid index
        // out of the list.
        if (hide && (!selection || d.image != list[selected_decal].image || d.texture != list[selected_decal].texture))
            continue;
        draw_object_marker(d.x, d.z, d.angle, index == selected_decal);
    }
}

void draw_brush_circles(const float P[2])
{
    glDisable(GL_TEXTURE_2D);
    set_colour(white);
    const float R = editor_brush_radius();
    if (editor_brush_focus.value > 0)
        draw_circle(P[0], P[1], (float)editor_brush_focus.value * R);
    draw_circle(P[0], P[1], R);
}

void draw_mode_overlay(const float P[2])
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    switch (editor_tool) {
    case tool_snap:
        draw_snap_square(P);
        break;
    case tool_gradient_placement:
        draw_all_gradients();
        break;
    case tool_gradient_edit:
        draw_all_gradients();
        draw_profile_graph();
        break;
    case tool_timing_gate:
        draw_gate_overlay();
        break;
    case tool_billboards:
        draw_billboard_markers();
        break;
    case tool_statues:
        draw_statue_markers();
        break;
    case tool_decals:
        draw_decal_markers(P);
        break;
    case tool_linear_paint:
    case tool_linear_add:
    case tool_radial_paint:
    case tool_radial_add:
        draw_all_gradients();
        draw_brush_circles(P);
        break;
    default:
        draw_brush_circles(P);
        break;
    }
}

} // namespace

void draw_editor()
{
    terrain *t = editor_terrain;
    if (!t || !t->heights)
        return;
    float P[2];
    pointer_world(P);
    // The pointer's place on the ground stands in for the camera, and has to be set before the
    // texture updates below.
    t->camera_position[0] = P[0];
    t->camera_position[1] = 0.0f;
    t->camera_position[2] = P[1];
    t->view_direction[0] = t->view_direction[1] = t->view_direction[2] = 0.0f;
    // Away from the decals only the far tiles are drawn, so only they are made.
    const int32_t detail = ground_texture_detail;
    // Raises the value to at least 6: 2 becomes 6, 7 stays 7. It is a global, so the saved value
    // is put back after draw_terrain; leaving the function before that would make the change
    // permanent.
    if (editor_tool != tool_decals)
        ground_texture_detail = std::max(detail, 6);
    for (int32_t k = 0; k < 8; k++)
        update_terrain_textures(t);

    const float hw = screen_half_width, hh = screen_half_height;
    glViewport(0, 0, window_width, window_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-hw, hw, -hh, hh, -1000.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    if (has_fragment_shader) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        set_env_matrix(identity);
    }

    glEnable(GL_DEPTH_TEST);
    // The test stays enabled and passes everything, because depth is written only while it is on.
    // The statues are compared with that depth later.
    glDepthFunc(GL_ALWAYS);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(0.0f, -1.0f, 0.0f);
    // At zoom 0 the track's width fills the view's height, and one more step of zoom doubles the
    // scale. With hh = 400 and a width of 4000, k is 0.2 at zoom 0 and 0.4 at zoom 1. Heights are
    // scaled by it too and have to stay within the depth range of 1000.
    const float k = 2.0f * std::exp2((float)editor_zoom.value) / t->world_width * hh;
    glScalef(k, k, k);
    glTranslatef(-editor_view_centre[0], 0.0f, -editor_view_centre[1]);

    draw_terrain(t);
    ground_texture_detail = detail;

    set_sun_light();
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.75f);
    draw_statue_outlines();
    const float eye[3] = {0.0f, 1000.0f, 0.0f};
    draw_statues(eye);
    if (use_shader)
        use_shader_program(0);
    glDisable(GL_ALPHA_TEST);
    // The overlays lie at y = 0 and would vanish below higher ground or statues under a real depth
    // test. From here on drawing order alone decides what is on top, so the panel comes after the
    // overlay.
    glDepthFunc(GL_ALWAYS);

    // Overlays and the panel are flat: no face is culled.
    const GLboolean culling = glIsEnabled(GL_CULL_FACE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    draw_mode_overlay(P);
    draw_editor_panel(P);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    if (culling)
        glEnable(GL_CULL_FACE);
}

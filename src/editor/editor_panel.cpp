// The editor's tool panel: a dark strip down the left of the window with the
// mode buttons, the brush settings, the current mode's widgets and read-outs,
// the pointer's ground position and the status line.
#include "editor/editor_local.h"
#include "core/texture.h"
#include "core/view.h"
#include "render/render.h"
#include "track/track.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>

namespace {

// Rows start 0.5 units in and are 20 wide, so they end at 20.5, inside the 21-unit strip.
constexpr float panel_width = 20.0f;
constexpr float row_step = 1.5f;
constexpr colour read_out_text{0.9f, 0.9f, 0.9f, 1.0f}, read_out_box{0.0f, 0.0f, 0.0f, 0.25f};

// The panel frame: the window height spans 64 units from the top-left
// corner, the cursor in the same units.
struct panel_frame {
    page_cursor cursor;
    // Pixels per panel unit, with y negative because panel y grows upward while window pixels
    // count downward.
    pixel_scale scale;
};

// A positive step moves down. row_text and the tile preview pass no position to what they draw, so
// they depend on this move to place them.
void next_row(panel_frame &f, float step = row_step)
{
    move_2d_cursor(&f.cursor, &f.scale, 0.0f, -step);
}

bool focused(int32_t widget)
{
    return editor_focus == widget;
}

// The cursor moves before drawing and stays on the drawn row, so the row helpers can be called in
// sequence with no spacing between them. `highlight` lights the button even when the pointer is
// elsewhere.
void row_button(panel_frame &f, button *b, int32_t widget, bool highlight = false)
{
    next_row(f);
    draw_button(b, highlight || focused(widget), f.cursor, f.scale, panel_width, 0.0f);
}

void row_choice(panel_frame &f, setting *s, int32_t widget)
{
    next_row(f);
    draw_choice(s, focused(widget), f.cursor, f.scale, panel_width, 0.0f, 0.5f);
}

void row_slider(panel_frame &f, setting *s, int32_t widget)
{
    next_row(f);
    draw_slider(s, focused(widget), f.cursor, f.scale, panel_width, 0.0f, 0.5f);
}

void row_text(panel_frame &f, const char *text)
{
    next_row(f);
    draw_text_box(text, read_out_text, read_out_box, panel_width, 0.0f);
}

// Fills the unit square at the current matrix, with texture row 0 at the top. GL_REPLACE shows the
// texels without tinting by the current colour, and GL_MODULATE is put back for later drawing.
void draw_tile_preview(uint32_t texture)
{
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 1, 0);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 0);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 0);
    glTexCoord2f(1, 0);
    glVertex3f(1, 1, 0);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

// Widgets shown only in one mode: not drawn, never hit.
void hide_mode_widgets()
{
    for (int32_t w = widget_billboard_spacing; w < editor_widget_count; w++)
        if (w != widget_save)
            hide_widget_rect(editor_widget_rects[w]);
}

void billboard_rows(panel_frame &f)
{
    row_slider(f, &billboard_spacing, widget_billboard_spacing);
    row_slider(f, &billboard_height, widget_billboard_height);
    const char *name = selected_billboard_texture_name();
    row_text(f, name ? name : "[none]");
}

void gradient_placement_rows(panel_frame &f)
{
    row_button(f, &new_gradient_button, widget_new_gradient);
    row_button(f, &copy_gradient_button, widget_copy_gradient);
    // Without a selected gradient the buttons remain and the length row is left out.
    if (const gradient *g = selected_gradient_record()) {
        char text[64];
        snprintf(text, sizeof text, "Length: %.2f", gradient_axis_length(g));
        row_text(f, text);
    }
}

void gradient_edit_rows(panel_frame &f)
{
    row_choice(f, &segment_type_choice, widget_segment_type);
    row_slider(f, &granularity_slider, widget_granularity);
    next_row(f);
    row_button(f, &set_from_terrain_button, widget_set_from_terrain);
    row_button(f, &flatten_button, widget_flatten);
    const gradient *g = selected_gradient_record();
    // The selected point may be -1 or past the end of the list, so it is checked before it indexes
    // the arrays.
    if (!g || selected_point < 0 || selected_point >= gradient_point_count(g))
        return;
    const int32_t i = selected_point, count = gradient_point_count(g);
    const gradient_point *p = gradient_points(g);
    // A Line point shows rise over run to the next point: (0, 0) to (50, 10) reads 0.200. A Curve
    // point, the last point and a segment of zero length, which would divide by zero, keep the
    // value from gradient_point_slope.
    float slope = gradient_point_slope(i);
    if (gradient_types(g)[i] != segment_curve && i + 1 < count && p[i + 1].t != p[i].t)
        slope = (p[i + 1].height - p[i].height) / (p[i + 1].t - p[i].t);
    char text[64];
    snprintf(text, sizeof text, "Slope: %.3f", slope);
    row_text(f, text);
    snprintf(text, sizeof text, "Height: %.2f", p[i].height);
    row_text(f, text);
}

void gate_rows(panel_frame &f)
{
    row_text(f, switch_point_text());
    row_button(f, &set_switch_point_button, widget_set_switch_point);
    row_button(f, &clear_switch_point_button, widget_clear_switch_point);
}

void tile_rows(panel_frame &f)
{
    row_slider(f, &tile_slider, widget_tile);
    next_row(f);
    // The slider holds a double; it is truncated and kept within the texture table.
    const int32_t tile = std::clamp((int32_t)tile_slider.value, 0, tile_table_size - 1);
    glPushMatrix();
    // The 4-unit square reaches from 1 above the cursor to 3 below it. The blank row before it
    // makes room at the top, and the 3-unit step after it brings the cursor to its bottom edge.
    glTranslatef(0.0f, -3.0f, 0.0f);
    glScalef(4.0f, 4.0f, 4.0f);
    draw_tile_preview((uint32_t)editor_terrain->tile_textures[tile]);
    glPopMatrix();
    next_row(f, 3.0f);
}

void decal_rows(panel_frame &f)
{
    row_slider(f, &decal_spacing, widget_decal_spacing);
    row_choice(f, &decal_orientation, widget_orientation);
    row_choice(f, &hide_different, widget_hide_different);
}

} // namespace

// Needs editor_terrain set, since the ground read-out and the tile preview use it.
void draw_editor_panel(const float P[2])
{
    const float hw = screen_half_width, hh = screen_half_height;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glLoadIdentity();
    // Puts the origin at the window's top-left corner, so panel y runs from 0 down to -64.
    glTranslatef(-hw, hh, -1.0f);
    const float s = 2.0f * hh / 64.0f;
    glScalef(s, s, s);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(0, 0, 0, 0.5f);
    // The first quad is the half-opaque strip. The second fades from that opacity to nothing
    // between 21 and 21.25, softening the right edge.
    glBegin(GL_QUADS);
    glVertex3f(0, 0, 0);
    glVertex3f(0, -64, 0);
    glVertex3f(21, -64, 0);
    glVertex3f(21, 0, 0);
    glColor4f(0, 0, 0, 0.5f);
    glVertex3f(21, 0, 0);
    glVertex3f(21, -64, 0);
    glColor4f(0, 0, 0, 0.0f);
    glVertex3f(21.25f, -64, 0);
    glVertex3f(21.25f, 0, 0);
    glEnd();

    // Tracks the position in pixels beside the GL matrix. In a window 960 pixels high a unit is 15
    // pixels and a row 22.5.
    panel_frame f{{0.0f, 0.0f}, {(float)window_height / 64.0f, -(float)window_height / 64.0f}};
    glPushMatrix();
    move_2d_cursor(&f.cursor, &f.scale, 0.5f, 0.0f);
    hide_mode_widgets();
    // One index serves as button, tool and widget number, because the modes are widgets 0 to 15 in
    // tool order.
    for (int32_t m = 0; m < tool_count; m++)
        row_button(f, &mode_buttons[m], widget_mode_first + m, m == editor_tool);
    row_choice(f, &editor_submode, widget_submode);
    row_button(f, &save_button, widget_save);
    row_slider(f, &editor_zoom, widget_zoom);
    row_slider(f, &editor_strength, widget_strength);
    row_slider(f, &editor_brush_focus, widget_focus);
    row_slider(f, &editor_radius, widget_radius);
    char text[96];
    snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", editor_brush_radius(), editor_inner_radius());
    row_text(f, text);
    snprintf(text, sizeof text, "Actual Strength: %.3f", editor_amount());
    row_text(f, text);
    // Tools without a case have no widgets of their own, so the position row follows directly.
    switch (editor_tool) {
    case tool_billboards:
        billboard_rows(f);
        break;
    case tool_gradient_placement:
        gradient_placement_rows(f);
        break;
    case tool_gradient_edit:
        gradient_edit_rows(f);
        break;
    case tool_timing_gate:
        gate_rows(f);
        break;
    case tool_tilemap:
        tile_rows(f);
        break;
    case tool_decals:
        decal_rows(f);
        break;
    default:
        break;
    }
    // Printed as x, height, z; P[1] is z, not the height.
    snprintf(text, sizeof text, "%.2f %.2f %.2f", P[0], editor_terrain_height(editor_terrain, P[0], P[1]), P[1]);
    row_text(f, text);
    row_text(f, editor_status);
    glPopMatrix();
    glDisable(GL_BLEND);
}

// The setup pages of the menu, drawn every frame from the setting records:
// Bike Setup, Suspension and Gearing, Advanced Stability, Customize
// Controls, Graphics/Sound and Advanced Graphics.
#include "game/menu.h"

#include "core/text.h"
#include "gl/gl.h"
#include "sim/sim.h"

#include <GL/gl.h>

#include <cstdio>
#include <initializer_list>

// Draws the setup pages and holds the tables that tie their row numbers to settings.
// draw_setup_page picks a page function, which opens the page with begin_standard_page, walks a
// cursor from row to row and closes with end_2d. The row whose number equals menu_focus is drawn
// as focused, and the key handlers read the same tables by the same numbers, so a row moved here
// must be moved there too. setup_page_rects offers the widgets' rectangles in that same row order.
const setting_id bike_setup_rows[21] = {
    setting_bike,          setting_name,              setting_number,       setting_rider_texture,
    setting_head_texture,  setting_bike_texture,      setting_wheel_texture, setting_stability,
    setting_auto_clutch_rpms, setting_brake_torque,   setting_rear_brake_torque, setting_max_dab_speed,
    setting_arcade,        setting_front_brake,       setting_rear_brake,   setting_stop_wheelies,
    setting_auto_shift,    setting_auto_dab,          setting_sticky_dab,   setting_reverse_steering,
    setting_lean_indicator,
};

// Order matters to draw_suspension, which puts its gaps at fixed rows: fork 1 to 5, shock 6 to 9,
// gearing 10 and 11, rider vertical 12 and 13, rider forward 14 and 15, mass 16.
const setting_id suspension_rows[16] = {
    setting_fork_compression_adjustment,  setting_fork_rebound_adjustment,  setting_fork_spring_rate_adjustment,
    setting_fork_preload_adjustment,      setting_fork_oil_level_adjustment, setting_shock_compression_adjustment,
    setting_shock_rebound_adjustment,     setting_shock_spring_rate_adjustment, setting_shock_preload_adjustment,
    setting_front_sprocket_adjustment,    setting_rear_sprocket_adjustment, setting_rider_yspring,
    setting_rider_ydamping,               setting_rider_zspring,            setting_rider_zdamping,
    setting_rider_mass_distribution,
};

// The page's order, which puts Max Steering Force before Direct Steering.
const setting_id stability_rows[15] = {
    setting_leveling,           setting_roll_damping,        setting_roll_limit_angle,
    setting_roll_limit_factor,  setting_steering_damping,    setting_steering_strength,
    setting_max_steering_force, setting_direct_steering,     setting_slow_damping_speed,
    setting_slow_damping_factor, setting_land_damping_falloff, setting_land_damping_factor,
    setting_full_lock_speed,    setting_restricted_lock_speed, setting_restricted_lock,
};

// Rows 8 to 15 of the Graphics/Sound page, after two page buttons, four preset buttons, the video
// mode and its switch button.
const setting_id view_rows[8] = {
    setting_hide_rider,          setting_rigid_camera,         setting_fov,
    setting_first_person_height, setting_first_person_angle,   setting_third_person_height,
    setting_third_person_distance, setting_volume,
};

// Rows 1 to 12 of the Advanced Graphics page; row 0 is its Back button.
const setting_id advanced_graphics_rows[12] = {
    setting_ground_detail,  setting_ground_texture_detail, setting_ground_texture_dim,
    setting_ground_mipmaps, setting_texture_compress,      setting_render_texture,
    setting_use_shader,     setting_model_detail,          setting_model_texture_detail,
    setting_roost_density,  setting_lens_flare,            setting_reflections,
};

// Filled by position, so the entries must keep the order of the struct's members. Buttons with the
// same label are still separate records, because each needs a rectangle of its own. The four
// presets stand in the column order that apply_graphics_preset expects, 0 to 3.
setup_page_buttons setup_buttons = {
    {"Back to Main Menu", {}},
    {"Suspension and Gearing", {}},
    {"Advanced Stability Setup", {}},
    {"Back to Bike Setup Menu", {}},
    {"Back to Bike Setup Menu", {}},
    {"Back to Main Menu", {}},
    {"Back to Main Menu", {}},
    {"Advanced Graphics Setup", {}},
    {{"Use Compatibility Settings", {}},
     {"Use High FPS Settings", {}},
     {"Use Normal Settings", {}},
     {"Use High Detail Settings", {}}},
    {"Switch To Selected Mode Now", {}},
    {"Back to Graphics/Sound Menu", {}},
};

namespace {

// Extra space added to the row pitch where a new group of rows begins.
constexpr float gap = 0.5f;
// Rows of a page's sliders start this far below its Back button.
constexpr float first_slider_drop = 1.5f + row_pitch;
constexpr float preset_width = 20.663334f;
// Width of the two rows that have an availability box beside them, and so also the place from
// which that box is measured.
constexpr float indicator_column = 31.67f;

bool focused(int32_t row)
{
    return menu_focus == row;
}

// Steps down the page: y grows upward, hence the minus sign.
void next_row(page_cursor *c, pixel_scale *s, float pitch = row_pitch)
{
    move_2d_cursor(c, s, 0, -pitch);
}

// Move the cursor to x units from the page's left edge.
void move_to_column(page_cursor *c, pixel_scale *s, const page_cursor &edge, float x, float dy)
{
    // Cursor moves are relative, so the distance already travelled is taken off. After the Name
    // column, 21.993334 from the edge, a target of 0.33 gives a move of -21.663334.
    move_2d_cursor(c, s, edge.x + x - c->x, dy);
}

// The cursor and scale come in as copies, so drawing a row cannot shift the caller's position. The
// fraction sets how the row's width is divided, and the record's kind decides which widget is
// drawn.
void draw_setting(setting_id id, int32_t row, page_cursor c, pixel_scale s, float width, float fraction)
{
    setting *w = &settings[id];
    bool f = focused(row);
    switch (w->kind) {
    case setting_slider:
        draw_slider(w, f, c, s, width, 0, fraction);
        break;
    case setting_choice:
        draw_choice(w, f, c, s, width, 0, fraction);
        break;
    case setting_text:
        draw_text_field(w, f, c, s, width, 0, fraction);
        break;
    }
}

void draw_bike_setup()
{
    page_cursor c;
    pixel_scale s;
    begin_standard_page("Bike Setup", &c, &s);
    // Kept from before any movement, so that later groups can return to the left edge whatever
    // column the cursor has reached.
    const page_cursor edge = c;
    draw_button(&setup_buttons.bike_back, focused(0), c, s, column_width, 0);
    next_row(&c, &s);
    draw_button(&setup_buttons.bike_suspension, focused(1), c, s, column_width, 0);
    next_row(&c, &s);
    draw_button(&setup_buttons.bike_stability, focused(2), c, s, column_width, 0);

    // Bike, Name and Number beside the buttons.
    move_2d_cursor(&c, &s, 21.993334f, 0.875f);
    // The first row of a group is drawn where the cursor already stands; only the following rows
    // step down. The other loops on these pages work the same way.
    for (int32_t row = 3; row <= 5; row++) {
        if (row > 3)
            next_row(&c, &s);
        draw_setting(bike_setup_rows[row - bike_setup_first_row], row, c, s, half_width, 0.33f);
    }
    // The looks, then the sliders, across the page.
    move_to_column(&c, &s, edge, 0.33f, -(row_pitch + gap));
    // Row 10, the Stability slider, opens the slider group and gets the wider step. The looks rows
    // use a fraction of 0.33 and the sliders 0.5.
    for (int32_t row = 6; row <= 14; row++) {
        if (row == 10)
            next_row(&c, &s, row_pitch + gap);
        else if (row > 6)
            next_row(&c, &s);
        draw_setting(bike_setup_rows[row - bike_setup_first_row], row, c, s, full_width, row < 10 ? 0.33f : 0.5f);
    }
    // Two columns of options.
    next_row(&c, &s, row_pitch + gap);
    // Remembers the top of the first option column, so the second can start at the same height.
    const page_cursor row15 = c;
    // Rows 15 to 19 fill the left column and 20 to 23 the right. At row 20 the cursor is four
    // pitches below the top, so row15.y - c.y moves it up by 4 * row_pitch. The left column stands
    // at 0.33, so the right one lands at 0.33 + 21.663334 = 21.993334, in line with the Bike, Name
    // and Number fields.
    for (int32_t row = 15; row <= 23; row++) {
        if (row == 20)
            move_2d_cursor(&c, &s, 21.663334f, row15.y - c.y);
        else if (row > 15)
            next_row(&c, &s);
        draw_setting(bike_setup_rows[row - bike_setup_first_row], row, c, s, half_width, 0.67f);
    }
    end_2d();
}

void draw_suspension()
{
    page_cursor c;
    pixel_scale s;
    begin_standard_page("Suspension and Gearing", &c, &s);
    draw_button(&setup_buttons.suspension_back, focused(0), c, s, column_width, 0);
    next_row(&c, &s, first_slider_drop);
    // Found by the text of the Bike choice. Without a matching spec the sliders are still drawn,
    // just without their values in real units.
    const bike_spec *bike = find_bike_spec(choice_text(setting_bike));
    for (int32_t row = 1; row <= 16; row++) {
        // Fork, shock, gearing, rider vertical, rider forward, mass.
        if (row == 6 || row == 10 || row == 12 || row == 14 || row == 16)
            next_row(&c, &s, row_pitch + gap);
        else if (row > 1)
            next_row(&c, &s);
        setting_id id = suspension_rows[row - 1];
        draw_setting(id, row, c, s, full_width, 0.5f);
        // Written over the slider, so it has to be drawn after it. Rows for which
        // suspension_value_text returns false, such as compression, rebound and the rider's
        // springs, get no text.
        char text[64];
        if (bike && suspension_value_text(bike, id, text, sizeof text))
            draw_text_centered(0.5f, 0.5f, 0.5f, 0.8f, 20.998335f, full_width, text);
    }
    end_2d();
}

void draw_stability()
{
    page_cursor c;
    pixel_scale s;
    begin_standard_page("Advanced Stability Setup", &c, &s);
    draw_button(&setup_buttons.stability_back, focused(0), c, s, column_width, 0);
    next_row(&c, &s, first_slider_drop);
    // Row numbers start at 1 because Back is row 0, hence the row - 1 in the table lookup.
    for (int32_t row = 1; row <= 15; row++) {
        if (row > 1)
            next_row(&c, &s);
        draw_setting(stability_rows[row - 1], row, c, s, full_width, 0.5f);
    }
    end_2d();
}

void draw_controls()
{
    page_cursor c;
    pixel_scale s;
    begin_standard_page("Customize Controls", &c, &s);
    draw_button(&setup_buttons.controls_back, focused(0), c, s, column_width, 0);
    next_row(&c, &s, row_pitch + gap);
    // Runs to binding_count inclusive, since binding 0 sits on row 1 and the last binding on row
    // binding_count.
    for (int32_t row = 1; row <= binding_count; row++) {
        if (row > 1)
            next_row(&c, &s);
        draw_control_binding(&control_bindings[row - 1], focused(row), c, s, full_width, 0, 0.25f);
    }
    end_2d();
}

// The driver strings can be null, as glGetString returns null on failure; an empty line is drawn
// then.
const char *gl_text(const char *text)
{
    return text ? text : "";
}

void draw_graphics()
{
    page_cursor c;
    pixel_scale s;
    begin_standard_page("Graphics/Sound Setup", &c, &s);
    const page_cursor edge = c;
    draw_button(&setup_buttons.graphics_back, focused(0), c, s, column_width, 0);
    next_row(&c, &s);
    draw_button(&setup_buttons.graphics_advanced, focused(1), c, s, column_width, 0);

    move_2d_cursor(&c, &s, 10.666667f, -(row_pitch + gap));
    // The label takes the first line of the preset block, which is why the loop below steps down
    // before each button, the first included.
    draw_text_box(graphics_preset_label(), title_text, title_box, preset_width, 0);
    for (int32_t row = 2; row <= 5; row++) {
        next_row(&c, &s);
        draw_button(&setup_buttons.graphics_presets[row - 2], focused(row), c, s, preset_width, 0);
    }

    // Back to the left edge from the indented preset block, with a gap below it.
    move_to_column(&c, &s, edge, 0, -(row_pitch + gap));
    // Rows 6 and 7 are drawn one by one because a button stands between the video mode and the
    // settings listed in view_rows.
    draw_choice(&settings[setting_video_mode], focused(6), c, s, full_width, 0, 0.5f);
    next_row(&c, &s);
    draw_button(&setup_buttons.graphics_switch_mode, focused(7), c, s, full_width, 0);
    next_row(&c, &s, row_pitch + gap);
    for (int32_t row = view_first_row; row <= 15; row++) {
        if (row > view_first_row)
            next_row(&c, &s);
        draw_setting(view_rows[row - view_first_row], row, c, s, full_width, 0.5f);
    }

    move_2d_cursor(&c, &s, 21.003334f, -1.5f);
    draw_text_centered_shadowed(1, 0, 0, 1, -12.5f, 12.5f, "Some settings will not take effect until next restart");
    move_2d_cursor(&c, &s, 0, -1);
    // Saves the matrix, so that the smaller scale and the line steps below do not carry over to
    // whatever is drawn next. It must be matched by the pop before the page ends.
    glPushMatrix();
    glScalef(0.75f, 0.75f, 1);
    draw_text_centered_shadowed(1, 1, 1, 1, -12.5f, 12.5f, "Driver info:");
    // Each line moves down by 1 in the scaled space, which is 0.75 of a page unit.
    for (const char *line : {gl_vendor, gl_renderer, gl_version}) {
        glTranslatef(0, -1, 0);
        draw_text_centered_shadowed(1, 1, 1, 1, -12.5f, 12.5f, gl_text(line));
    }
    glPopMatrix();
    end_2d();
}

// A box right of a row telling whether the driver can do what it asks.
void draw_indicator(bool available, page_cursor c, pixel_scale s)
{
    const float b = widget_border;
    move_2d_cursor(&c, &s, indicator_column + 3 * b, 0);
    // The box starts 3 * b to the right of the column and is narrower by the same amount, so its
    // right edge stays at 31.67 + 10.996668 - 0.67 = 41.997 whatever the border width.
    float width = 10.996668f - 3 * b - 0.67f;
    if (available)
        draw_text_box("Available", available_text, available_box, width, 0.5f);
    else
        draw_text_box("Not Available", not_available_text, not_available_box, width, 0.5f);
    // The cursor and scale are copies, but moving them also shifts the matrix that the text is
    // drawn with. Without this move back, the rows that follow would be drawn too far to the
    // right.
    move_2d_cursor(&c, &s, -(indicator_column + 3 * b), 0);
}

void draw_advanced_graphics()
{
    page_cursor c;
    pixel_scale s;
    begin_standard_page("Advanced Graphics Setup", &c, &s);
    draw_button(&setup_buttons.advanced_back, focused(0), c, s, column_width, 0);
    next_row(&c, &s, first_slider_drop);
    for (int32_t row = 1; row <= 12; row++) {
        if (row > 1)
            next_row(&c, &s);
        setting_id id = advanced_graphics_rows[row - 1];
        // These two rows depend on the driver, so they give up part of their width to the
        // availability box.
        bool narrow = id == setting_render_texture || id == setting_use_shader;
        // 31.67 * 0.66303545 = 20.998, half of the page's full width of 41.997, so the narrow rows
        // divide at the same place as the full-width rows do with 0.5.
        draw_setting(id, row, c, s, narrow ? indicator_column : full_width, narrow ? 0.66303545f : 0.5f);
        // Hardware/Direct renders into framebuffer objects.
        if (id == setting_render_texture)
            draw_indicator(!(choice_index(setting_render_texture) == 2 && !fbo_available), c, s);
        else if (id == setting_use_shader)
            draw_indicator(shader_capable != 0, c, s);
    }
    end_2d();
}

} // namespace

// Writes the slider's effect on this bike in real units, cut to fit size. It returns false and
// leaves out unwritten for a setting that has no such text, so the caller must test the result
// before using the buffer. The bike must not be null; draw_suspension checks that first.
bool suspension_value_text(const bike_spec *bike, setting_id id, char *out, size_t size)
{
    float v = (float)settings[id].value;
    // Spring, preload and oil level sliders count in percent: 25 is passed on as 0.25.
    float fraction = v / 100;
    switch (id) {
    case setting_fork_spring_rate_adjustment:
        snprintf(out, size, "%.3f kg/mm", fork_spring_rate_display(bike, fraction));
        return true;
    case setting_fork_preload_adjustment:
        snprintf(out, size, "%.2f mm", fork_preload_display(bike, fraction));
        return true;
    case setting_fork_oil_level_adjustment:
        snprintf(out, size, "%.2f mm", fork_oil_level_display(bike, fraction));
        return true;
    case setting_shock_spring_rate_adjustment:
        snprintf(out, size, "%.2f kg/mm", shock_spring_rate_display(bike, fraction));
        return true;
    case setting_shock_preload_adjustment:
        snprintf(out, size, "%.2f mm", shock_preload_display(bike, fraction));
        return true;
    case setting_front_sprocket_adjustment:
        // Sprocket sliders count in teeth, so the plain value is added: a 13-tooth sprocket with
        // an adjustment of 1 reads "14.00 teeth".
        snprintf(out, size, "%.2f teeth", bike_front_sprocket(bike) + v);
        return true;
    case setting_rear_sprocket_adjustment:
        snprintf(out, size, "%.2f teeth", bike_rear_sprocket(bike) + v);
        return true;
    default:
        return false;
    }
}

const char *graphics_preset_label()
{
    // Worked out from the settings on each call, so changing one of the preset settings by hand
    // turns the label to Custom without any flag to maintain. The result -1 ends in the default
    // case.
    switch (matching_graphics_preset()) {
    case 0:
        return "Current Settings: Compatibility";
    case 1:
        return "Current Settings: High FPS";
    case 2:
        return "Current Settings: Normal";
    case 3:
        return "Current Settings: High Detail";
    default:
        return "Current Settings: Custom";
    }
}

// Ids that are not setup pages draw nothing.
void draw_setup_page(int32_t page)
{
    switch (page) {
    case page_bike_setup:
        draw_bike_setup();
        break;
    case page_suspension:
        draw_suspension();
        break;
    case page_stability:
        draw_stability();
        break;
    case page_controls:
        draw_controls();
        break;
    case page_graphics:
        draw_graphics();
        break;
    case page_advanced_graphics:
        draw_advanced_graphics();
        break;
    default:
        break;
    }
}

// Gives the rectangles of a page's widgets, indexed by row number and ended by a null pointer, or
// null itself for a page that is not a setup page. The arrays and the records they point to are
// static, so the result stays valid and must not be freed.
widget_rect *const *setup_page_rects(int32_t page)
{
    // Each array has one entry more than its page has rows; being static, it starts out as nulls,
    // and the last entry stays null to end the list. Bike Setup has 3 buttons and 21 settings, so
    // 24 rows and 25 entries. A row added to a page needs a larger array here.
    static widget_rect *bike_rects[25], *suspension_rects[18], *stability_rects[17], *controls_rects[22],
        *graphics_rects[17], *advanced_rects[14];
    // Building once is enough because the arrays hold addresses: a rectangle that changes later is
    // seen through the same pointer.
    static bool built = false;
    if (!built) {
        built = true;
        setup_page_buttons &b = setup_buttons;
        bike_rects[0] = &b.bike_back.rect;
        bike_rects[1] = &b.bike_suspension.rect;
        bike_rects[2] = &b.bike_stability.rect;
        for (int32_t i = 0; i < 21; i++)
            bike_rects[bike_setup_first_row + i] = &settings[bike_setup_rows[i]].rect;

        suspension_rects[0] = &b.suspension_back.rect;
        for (int32_t i = 0; i < 16; i++)
            suspension_rects[1 + i] = &settings[suspension_rows[i]].rect;

        stability_rects[0] = &b.stability_back.rect;
        for (int32_t i = 0; i < 15; i++)
            stability_rects[1 + i] = &settings[stability_rows[i]].rect;

        controls_rects[0] = &b.controls_back.rect;
        // The 22 entries are Back, the twenty bindings and the closing null, so a new binding_id
        // needs room here as well.
        for (int32_t i = 0; i < binding_count; i++)
            controls_rects[1 + i] = &control_bindings[i].rect;

        graphics_rects[0] = &b.graphics_back.rect;
        graphics_rects[1] = &b.graphics_advanced.rect;
        for (int32_t i = 0; i < 4; i++)
            graphics_rects[2 + i] = &b.graphics_presets[i].rect;
        // Rows 6 and 7 are set by hand, as in draw_graphics, because they are not part of
        // view_rows.
        graphics_rects[6] = &settings[setting_video_mode].rect;
        graphics_rects[7] = &b.graphics_switch_mode.rect;
        for (int32_t i = 0; i < 8; i++)
            graphics_rects[view_first_row + i] = &settings[view_rows[i]].rect;

        advanced_rects[0] = &b.advanced_back.rect;
        for (int32_t i = 0; i < 12; i++)
            advanced_rects[1 + i] = &settings[advanced_graphics_rows[i]].rect;
    }
    switch (page) {
    case page_bike_setup:
        return bike_rects;
    case page_suspension:
        return suspension_rects;
    case page_stability:
        return stability_rects;
    case page_controls:
        return controls_rects;
    case page_graphics:
        return graphics_rects;
    case page_advanced_graphics:
        return advanced_rects;
    default:
        return nullptr;
    }
}

// The race and list pages of the menu, drawn every frame from the widget
// records: main menu, New Race, list chooser, Playback, Points Series, Time
// Trial, Multiplayer, the console and the exit page.
#include "game/menu.h"

#include "core/text.h"
#include "core/view.h"
#include "net/net.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>

namespace {

// Backing buffer of console_input below; its size is max_len plus one byte for the terminator, so
// the two have to change together.
char console_text[120];

} // namespace

// The initializers are positional: their order must follow the members of page_buttons, and a
// button put in the wrong place would give its label to another page. The repeated Prev Page, Next
// Page and Back to Main Menu entries belong to different pages. "Connect" is only a starting
// label, since draw_multiplayer sets it on each draw.
page_buttons menu_buttons = {
    {{"New Race", {}},
     {"Playback Race", {}},
     {"Points Series", {}},
     {"Time Trial", {}},
     {"Multiplayer", {}},
     {"Bike Setup", {}},
     {"Graphics/Sound Setup", {}},
     {"Customize Controls", {}},
     {"Quit", {}}},
    {"Back to Main Menu", {}},
    {"Start", {}},
    {"Cancel", {}},
    {"Prev Page", {}},
    {"Next Page", {}},
    {"Back to Main Menu", {}},
    {"Prev Page", {}},
    {"Next Page", {}},
    {"Back to Main Menu", {}},
    {"Prev Page", {}},
    {"Next Page", {}},
    {{"Back to Points Series List", {}},
     {"Enter Next Event", {}},
     {"Practice Next Event", {}},
     {"Reset Points", {}}},
    {"Back to Main Menu", {}},
    {"Start", {}},
    {"Back to Main Menu", {}},
    {"Connect", {}},
    {"Request Restart", {}},
};

// Built by a function run once at start-up, so that only the fields a text setting needs are
// named; s{} leaves the others zero. The text pointer refers to console_text itself, so the two
// share their contents.
setting console_input = [] {
    setting s{};
    s.label = "> ";
    s.kind = setting_text;
    s.text = console_text;
    s.max_len = 119;
    s.insert_mode = 1;
    return s;
}();

namespace {

// Row numbers belong to the page being drawn and start at 0. The numbers passed here must agree
// with the code that moves menu_focus, or the highlight lands on the wrong widget.
bool focused(int32_t row)
{
    return menu_focus == row;
}

// Down is negative y on these pages, so the pitch is given as a positive distance and negated
// here.
void next_row(page_cursor *c, pixel_scale *s, float pitch = row_pitch)
{
    move_2d_cursor(c, s, 0, -pitch);
}

// The start buttons are green, brighter when focused.
void draw_start_button(button *b, int32_t row, page_cursor c, pixel_scale s)
{
    bool f = focused(row);
    draw_coloured_button(b, c, s, column_width, 0, f ? start_focused_text : start_text,
                         f ? start_focused_box : start_box);
}

// Twenty list rows below a Prev Page row: the first a row pitch lower, then a
// list pitch apart; empty rows are hidden. The cursor ends on the last row.
void draw_list_rows(button *entries, int32_t first_row, bool striped, page_cursor *c, pixel_scale *s)
{
    // A full row pitch leaves the Prev Page row. The loop then steps only from its second row on,
    // so the caller has to step once more before it draws Next Page.
    next_row(c, s);
    for (int32_t i = 0; i < list_rows; i++) {
        if (i > 0)
            next_row(c, s, list_pitch);
        button *b = &entries[i];
        // An entry without a label still takes up its row, which keeps the rows below in place.
        // Its rectangle is hidden because nothing is drawn there to be pointed at.
        if (!b->label)
            hide_widget_rect(&b->rect);
        else if (striped)
            draw_list_entry(b, focused(first_row + i), *c, *s, full_width, 0, i);
        else
            draw_button(b, focused(first_row + i), *c, *s, full_width, 0);
    }
}

void draw_main_menu()
{
    page_cursor c;
    pixel_scale s;
    draw_page_background();
    begin_2d_page(32, 0, -4.5f, &c, &s);
    // The row is both the index into the main buttons and the focus number, so reordering the
    // labels also changes what each focus number means.
    for (int32_t row = 0; row < 9; row++) {
        draw_button(&menu_buttons.main[row], focused(row), c, s, column_width, 0);
        next_row(&c, &s);
    }
    end_2d();

    // The notice stands for nine seconds after the start and fades in the tenth.
    float alpha = (float)std::clamp(10 - game_clock, 0.0, 1.0);
    // The height is tested as well because the next step divides by it.
    if (alpha <= 0 || screen_half_height <= 0)
        return;
    // Width of the view in overlay units: with a 4:3 view, 40 * 4 / 3 is about 53.3. Centring
    // between 0 and this value keeps the notice in the middle at other shapes too.
    float width = 40 * screen_half_width / screen_half_height;
    begin_2d_overlay(40);
    glTranslatef(0, -37, 0);
    draw_text_centered_shadowed(1, 1, 1, alpha, 0, width,
                                "Although this software depicts real objects and places, it is not");
    // Translations add up, so this puts the second line at -38, one unit below the first.
    glTranslatef(0, -1, 0);
    draw_text_centered_shadowed(1, 1, 1, alpha, 0, width,
                                "endorsed by or affiliated with any of the subjects depicted.");
    end_2d();
}

void draw_new_race()
{
    page_cursor c;
    pixel_scale s;
    begin_standard_page("New Race", &c, &s);
    // A copy of the cursor at row 0, kept so that the right column can find its way back up.
    const page_cursor row0 = c;
    draw_button(&menu_buttons.new_race_back, focused(0), c, s, column_width, 0);
    next_row(&c, &s);
    draw_start_button(&menu_buttons.new_race_start, 1, c, s);

    // The right column starts beside row 0.
    move_2d_cursor(&c, &s, 15.5f, row0.y - c.y);
    // 42.666668 is 32 * 4 / 3, the width of a 32-unit page at 4:3. What the left column and four
    // borders leave of it goes to the settings.
    const float width = 42.666668f - column_width - 4 * widget_border;
    const float fraction = 0.375f;
    draw_choice(&settings[setting_track], focused(2), c, s, width, 0, fraction);
    next_row(&c, &s);
    draw_choice(&settings[setting_record], focused(3), c, s, width, 0, fraction);
    next_row(&c, &s);
    draw_choice(&settings[setting_skill], focused(4), c, s, width, 0, fraction);
    next_row(&c, &s);
    draw_slider(&settings[setting_minutes], focused(5), c, s, width, 0, fraction);
    next_row(&c, &s);
    draw_slider(&settings[setting_laps], focused(6), c, s, width, 0, fraction);
    end_2d();

    // The start gates in a frame of their own, two columns of twenty.
    begin_2d_page(42, 4.6666665f, -13.5f, &c, &s);
    for (int32_t gate = 0; gate < 40; gate++) {
        // After gate 19 the cursor has gone down twenty rows, so going up 20 * row_pitch returns
        // to the top for the second column.
        if (gate == 20)
            move_2d_cursor(&c, &s, 28, 20 * row_pitch);
        // The gates follow the focus numbers 0 to 6 used above, so they take 7 to 46.
        draw_choice(&settings[setting_gate_first + gate], focused(7 + gate), c, s, gate_width, 0, 0.33f);
        next_row(&c, &s);
    }
    end_2d();
}

void draw_chooser()
{
    page_cursor c;
    pixel_scale s;
    begin_standard_page(chooser_title, &c, &s);
    draw_button(&menu_buttons.chooser_cancel, focused(0), c, s, column_width, 0);
    // The move is relative to the Cancel button: slightly right and two units down, where the list
    // block starts.
    move_2d_cursor(&c, &s, 0.33f, -2);
    draw_button(&menu_buttons.chooser_prev, focused(1), c, s, full_width, 0);
    draw_list_rows(chooser_entries, 2, true, &c, &s);
    next_row(&c, &s);
    draw_button(&menu_buttons.chooser_next, focused(22), c, s, full_width, 0);
    end_2d();
}

void draw_playback()
{
    page_cursor c;
    pixel_scale s;
    begin_standard_page("Playback Race", &c, &s);
    draw_button(&menu_buttons.playback_back, focused(0), c, s, column_width, 0);
    move_2d_cursor(&c, &s, 21.993334f, 0);
    draw_choice(&settings[setting_playback_mode], focused(1), c, s, half_width, 0, 0.5f);
    // Together with the move before it this comes to 21.993334 - 21.663334 = 0.33 to the right and
    // 2 down, the same list position as in the chooser. If one of the two moves changes, the other
    // must follow.
    move_2d_cursor(&c, &s, -21.663334f, -2);
    draw_button(&menu_buttons.playback_prev, focused(2), c, s, full_width, 0);
    draw_list_rows(demo_entries, 3, true, &c, &s);
    next_row(&c, &s);
    draw_button(&menu_buttons.playback_next, focused(23), c, s, full_width, 0);
    end_2d();
}

void draw_series_list()
{
    page_cursor c;
    pixel_scale s;
    begin_standard_page("Points Series", &c, &s);
    draw_button(&menu_buttons.series_back, focused(0), c, s, column_width, 0);
    move_2d_cursor(&c, &s, 0.33f, -2);
    // Pages count from 0, so the first has nothing before it. The button is hidden but its row is
    // still passed, and the list does not shift between pages.
    if (series_page > 0)
        draw_button(&menu_buttons.series_prev, focused(1), c, s, full_width, 0);
    else
        hide_widget_rect(&menu_buttons.series_prev.rect);
    draw_list_rows(series_entries, 2, false, &c, &s);
    next_row(&c, &s);
    // Index of the last page. With twenty rows, 20 series give page 0 and 21 give page 1; with no
    // series, -1 / 20 truncates to 0, so page 0 is then the last one too.
    if (series_page == (series_count - 1) / list_rows)
        hide_widget_rect(&menu_buttons.series_next.rect);
    else
        draw_button(&menu_buttons.series_next, focused(22), c, s, full_width, 0);
    end_2d();
}

void draw_time_trial()
{
    page_cursor c;
    pixel_scale s;
    begin_standard_page("Time Trial", &c, &s);
    draw_button(&menu_buttons.time_trial_back, focused(0), c, s, column_width, 0);
    next_row(&c, &s);
    draw_start_button(&menu_buttons.time_trial_start, 1, c, s);
    move_2d_cursor(&c, &s, 0.33f, -2.375f);
    draw_choice(&settings[setting_track], focused(2), c, s, full_width, 0, 0.4f);
    next_row(&c, &s);
    draw_slider(&settings[setting_ghost_fade_distance], focused(3), c, s, full_width, 0, 0.4f);
    next_row(&c, &s);
    draw_choice(&settings[setting_time_trial_abort], focused(4), c, s, full_width, 0, 0.4f);
    end_2d();
}

// The riders of the server's race, one line per slot with a rider.
void draw_slot_table(page_cursor *c, pixel_scale *s)
{
    move_2d_cursor(c, s, 16, -1.875f);
    // The two moves together put the table 4 units left of the server name field and 2.375 below
    // it. The heading is drawn here, and each listed rider then moves one unit down.
    move_2d_cursor(c, s, -20, -0.5f);
    fill_rect(0, 0, 0, 0.25f, 0.5f, 1, 39.5f, 0);
    draw_text_centered(1, 1, 1, 1, 0.5f, 4, "Slot");
    draw_text_centered(1, 1, 1, 1, 4, 8, "Ping");
    draw_text_centered(1, 1, 1, 1, 8, 12, "No.");
    draw_text_centered(1, 1, 1, 1, 12, 20, "Bike");
    draw_text_centered(1, 1, 1, 1, 20, 39.5f, "Name");
    // Counts the lines drawn, not the slots, so the stripes still alternate when slots between two
    // riders are skipped.
    int32_t listed = 0;
    for (int32_t slot = 0; slot < rider_slot_count; slot++) {
        if (slot_states[slot] != 1 && slot_states[slot] != 5)
            continue;
        move_2d_cursor(c, s, 0, -1);
        // The count is tested before it goes up: the first line sees 0 and stays plain, the second
        // sees 1 and gets the light band.
        if (listed++ % 2 == 1)
            fill_rect(1, 1, 1, 0.25f, 0.5f, 1, 39.5f, 0);
        char text[32];
        snprintf(text, sizeof text, "%d", slot);
        draw_text_centered(1, 1, 1, 1, 0.5f, 4, text);
        // The value is scaled by tick_length and then by 1000, and the cast drops the fraction
        // rather than rounding it.
        snprintf(text, sizeof text, "%d", (int32_t)(slot_pings[slot] * tick_length * 1000));
        draw_text_centered(1, 1, 1, 1, 4, 8, text);
        const slot_rider_info &info = slot_riders[slot];
        // Number, bike and name can each be null, and are then drawn as empty text so that the
        // line still appears.
        draw_text_centered(1, 1, 1, 1, 8, 12, info.number ? info.number : "");
        draw_text_centered(1, 1, 1, 1, 12, 20, info.bike ? info.bike : "");
        // The name is drawn from the current origin instead of between two columns, so the origin
        // is moved to column 20. Restoring the matrix matters because the next line's move is
        // relative.
        glPushMatrix();
        glTranslatef(20, 0, 0);
        draw_text_shadowed(1, 1, 1, 1, info.name ? info.name : "");
        glPopMatrix();
    }
}

void draw_multiplayer()
{
    page_cursor c;
    pixel_scale s;
    begin_standard_page("Multiplayer", &c, &s);
    draw_button(&menu_buttons.multiplayer_back, focused(0), c, s, column_width, 0);
    next_row(&c, &s);
    // Set before the button is drawn, so the label follows the socket in the same frame; -1 means
    // there is no connection.
    menu_buttons.multiplayer_connect.label = net_socket == -1 ? "Connect" : "Disconnect";
    draw_button(&menu_buttons.multiplayer_connect, focused(1), c, s, column_width, 0);
    next_row(&c, &s);
    draw_button(&menu_buttons.multiplayer_restart, focused(2), c, s, column_width, 0);
    move_2d_cursor(&c, &s, 5.3333335f, -2.875f);
    draw_text_field(&settings[setting_server_name], focused(3), c, s, 32, 0, 0.1875f);
    if (net_socket != -1 && client_state == 11)
        draw_slot_table(&c, &s);
    end_2d();
}

void draw_console()
{
    const float w = screen_half_width, h = screen_half_height;
    // The shade over the whole view, on the plane of the 2-D frames.
    glPushMatrix();
    // With the current transform dropped, the corners -w, h and w, -h span the whole view whatever
    // was set before; the pop brings the old transform back.
    glLoadIdentity();
    glTranslatef(0, 0, -1);
    fill_rect(0, 0, 0, 0.75f, -w, h, w, -h);
    glPopMatrix();
    page_cursor c;
    pixel_scale s;
    begin_2d_page(53, 0.67f, -1, &c, &s);
    for (int32_t i = 0; i < 50; i++) {
        // While scrolled back, the bottom row shows carets in place of its line, as a sign that
        // newer lines lie below.
        if (i == 49 && console_scroll > 0) {
            draw_text_centered_shadowed(0.75f, 0.75f, 0.75f, 1, 0, 70.666664f, "^    ^    ^    ^    ^");
        } else {
            // console_next is one past the newest line: unscrolled, the last row i = 49 gives
            // console_next - 1, and the first row gives console_next - 50.
            int32_t line = console_next + i - console_scroll - 50;
            // The remainder of a negative number is negative in C++, so the count is added and the
            // remainder taken again. With console_next at 10, row 0 asks for line -40, which
            // becomes console_line_count - 40 in a ring longer than that.
            line = ((line % console_line_count) + console_line_count) % console_line_count;
            draw_text_shadowed(0.75f, 0.75f, 0.75f, 1, console_lines[line]);
        }
        next_row(&c, &s, 1);
    }
    // Takes back the 0.67 left margin of the page, so that the input field starts at the edge of
    // the view.
    move_2d_cursor(&c, &s, -0.67f, -3 * widget_border);
    // The last fraction times the width, 0.009481132 * 70.666664, is 0.67 again, the margin of the
    // lines above. Changing the margin means changing this fraction too.
    draw_text_field(&console_input, focused(0), c, s, 70.666664f, 1.0f, 0.009481132f);
    end_2d();
}

void draw_exit_page()
{
    page_cursor c;
    pixel_scale s;
    draw_page_background();
    // The origin is at half of 25 * 4 / 3, the middle of a 4:3 page, which is why the texts are
    // centred between -12.5 and 12.5.
    begin_2d_page(25, 16.666666f, -10, &c, &s);
    draw_text_centered_shadowed(1, 1, 1, 1, -12.5f, 12.5f, "Kestrun");
    move_2d_cursor(&c, &s, 0, -1.5f);
    draw_text_centered_shadowed(1, 1, 1, 1, -12.5f, 12.5f, "Thanks for riding.");
    move_2d_cursor(&c, &s, 0, -1);
    draw_text_centered_shadowed(1, 1, 1, 1, -12.5f, 12.5f, "See you at the gate.");
    move_2d_cursor(&c, &s, 0, -1.5f);
    draw_text_centered_shadowed(1, 1, 1, 1, -12.5f, 12.5f, "Press any key to exit or ESC to keep playing");
    end_2d();
}

} // namespace

// Opens the frame and leaves it open: the caller draws its widgets and then has to call end_2d. On
// return the cursor stands two units below the title, where the pages put their row 0.
void begin_standard_page(const char *title, page_cursor *cursor, pixel_scale *scale)
{
    draw_page_background();
    begin_2d_page(32, 0, -(widget_border + 1), cursor, scale);
    draw_text_box(title, title_text, title_box, column_width, 0);
    move_2d_cursor(cursor, scale, 0, -2);
}

void draw_menu()
{
    switch (menu_page) {
    case page_main:
        draw_main_menu();
        break;
    case page_new_race:
        draw_new_race();
        break;
    case page_chooser:
        draw_chooser();
        break;
    case page_playback:
        draw_playback();
        break;
    case page_series:
        draw_series_list();
        break;
    case page_standings:
        draw_series_standings();
        break;
    case page_time_trial:
        draw_time_trial();
        break;
    case page_bike_setup:
    case page_suspension:
    case page_stability:
    case page_controls:
    case page_graphics:
    case page_advanced_graphics:
        // The setup pages share one function, which tells them apart by the page number passed on.
        draw_setup_page(menu_page);
        break;
    case page_multiplayer:
        draw_multiplayer();
        break;
    case page_console:
        draw_console();
        break;
    case page_exit:
        draw_exit_page();
        break;
    // A page value without a case draws nothing at all, not even the background.
    default:
        break;
    }
}

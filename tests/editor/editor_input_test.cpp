// The editor's keys, pointer buttons, view and panel widgets.
#include "editor_fixture.h"

namespace {

using editor_test::editor;

// Sends key codes and pointer positions through the editor's key handler and checks the globals it
// changes: tool, sliders, view, drag and status line. The handler's result matters as well: 1
// means the editor took the key, 0 leaves it to the main loop. Held buttons work in three steps:
// the press starts a drag, update_editor carries it on from the current pointer position, and the
// release ends it. The fixture resets the widgets and the window for each test, but a test that
// replaces other globals, such as the lap sequence, puts them back itself.
TEST_F(editor, zoom_and_strength_keys_step_and_clamp)
{
    // Zoom moves by 0.5 within -3 to 8 and strength by 0.25 within -5 to 5. A step that would pass
    // a limit stops on it: 7.75 + 0.5 gives 8, not 8.25.
    struct row {
        int32_t key;
        setting *slider;
        double before, after;
    } rows[] = {
        {'=', &editor_zoom, 7.75, 8},     {'=', &editor_zoom, 8, 8},       {'=', &editor_zoom, 1, 1.5},
        {'-', &editor_zoom, -2.75, -3},   {'-', &editor_zoom, -3, -3},     {'-', &editor_zoom, 1, 0.5},
        {'[', &editor_strength, -4.9, -5}, {'[', &editor_strength, -5, -5}, {'[', &editor_strength, 3, 2.75},
        {']', &editor_strength, 4.9, 5},  {']', &editor_strength, 5, 5},   {']', &editor_strength, 3, 3.25},
    };
    for (const row &r : rows) {
        r.slider->value = r.before;
        EXPECT_EQ(key(r.key), 1);
        EXPECT_DOUBLE_EQ(r.slider->value, r.after) << (char)r.key << " from " << r.before;
    }
    editor_zoom.value = 7.75;
    key('=');
    key('=');
    EXPECT_DOUBLE_EQ(editor_zoom.value, 8);
}

TEST_F(editor, number_keys_choose_modes_and_the_current_one_changes_nothing)
{
    // The digits don't match the tool numbers: '1' is tool 2 and '2' is tool 4. No digit gives 3,
    // which the widget test below reaches through its button.
    const int32_t modes[9] = {2, 4, 5, 6, 7, 8, 9, 10, 11};
    for (int32_t k = 0; k < 9; k++) {
        EXPECT_EQ(key('1' + k), 1);
        EXPECT_EQ(editor_tool, modes[k]);
        EXPECT_EQ(status(), "OK");
    }

    key('1');
    height(10, 10) = 3;
    // The changed height and the pending flag are set by hand, so that a snapshot taken by mistake
    // would show in the flag and in the number of undo levels.
    undo_snapshot_pending = 1;
    const int32_t levels = undo_levels;
    EXPECT_EQ(key('1'), 1);
    EXPECT_EQ(editor_tool, 2);
    EXPECT_EQ(status(), "Pressed 0x31 ('1')");
    EXPECT_EQ(undo_snapshot_pending, 1);
    EXPECT_EQ(undo_levels, levels);

    // A real change of tool takes the pending snapshot first: one more undo level, and the base
    // heights now hold the 3 set at sample (10, 10), index 10 * 129 + 10 = 1300.
    key('2');
    EXPECT_EQ(editor_tool, 4);
    EXPECT_EQ(status(), "OK");
    EXPECT_EQ(undo_snapshot_pending, 0);
    EXPECT_EQ(undo_levels, levels + 1);
    EXPECT_EQ(editor_base_heights[10 * S + 10], 3.0f);
}

TEST_F(editor, tab_other_characters_and_presses_on_widgets_go_to_the_main_loop)
{
    EXPECT_EQ(key(9), 0);
    EXPECT_EQ(key('a'), 0);
    EXPECT_EQ(status(), "Pressed 0x61 ('a')");
    // Code 1 is not printable, so the status has the number without a character in quotes.
    EXPECT_EQ(key(1), 0);
    EXPECT_EQ(status(), "Pressed 0x01");

    mode_buttons[3].rect = widget_rect{0, 0, 100, 20};
    mouse_x = 50;
    mouse_y = 10;
    EXPECT_EQ(key(menu_keys.key_select, 1), 0);
    // The widget's index is added to drag_widget, so the drag value itself says which widget is
    // held. The press returns 0 even though it has already chosen tool 3.
    EXPECT_EQ(editor_drag, drag_widget + 3);
    EXPECT_EQ(editor_tool, 3);
    EXPECT_EQ(key(menu_keys.key_select, 0), 1);
    EXPECT_EQ(editor_drag, 0);
    // Keys over a widget stay with it.
    EXPECT_EQ(key('s'), 1);
    EXPECT_EQ(status(), "Pressed 0x73 ('s')");
    // On the edge of the rect the pointer is in the map.
    mouse_x = 100;
    EXPECT_EQ(key(menu_keys.key_select, 1), 1);
    // A drag of 1 is a stroke in the map, unlike the drag_widget values of the panel.
    EXPECT_EQ(editor_drag, 1);
    key(menu_keys.key_select, 0);
}

TEST_F(editor, the_window_centre_is_the_view_centre_and_arrows_move_a_quarter_height)
{
    editor_view_centre[0] = 30;
    editor_view_centre[1] = 90;
    float p[2];
    screen_to_world(320, 256, p);
    EXPECT_FLOAT_EQ(p[0], 30);
    EXPECT_FLOAT_EQ(p[1], 90);
    // The window height shows 128 / 2^1 ft: 1/8 ft a pixel, screen up is -z.
    screen_to_world(0, 0, p);
    // The corner is 320 pixels left of the centre and 256 above it, which at 1/8 ft each makes 40
    // ft and 32 ft.
    EXPECT_FLOAT_EQ(p[0], 30 - 40);
    EXPECT_FLOAT_EQ(p[1], 90 - 32);
    // Odd sizes must be halved as whole numbers: 641 / 2 is 320. With a centre at 320.5 the same
    // pixel would be off by about 1/16 ft.
    window_width = 641;
    window_height = 513;
    screen_to_world(320, 256, p);
    EXPECT_FLOAT_EQ(p[0], 30);
    EXPECT_FLOAT_EQ(p[1], 90);
    window_width = 640;
    window_height = 512;

    // The pointer is off the centre, to show that the arrows go by the view and not by the
    // pointer.
    mouse_x = 600;
    mouse_y = 500;
    struct row {
        int32_t key;
        float dx, dz;
    } rows[] = {{menu_keys.key_left, -16, 0}, {menu_keys.key_right, 16, 0}, {menu_keys.key_up, 0, -16},
                {menu_keys.key_down, 0, 16}};
    for (const row &r : rows) {
        // The moves add up, so each row starts from the centre as it is now.
        const float x = editor_view_centre[0], z = editor_view_centre[1];
        EXPECT_EQ(key(r.key), 1);
        EXPECT_FLOAT_EQ(editor_view_centre[0], x + r.dx);
        EXPECT_FLOAT_EQ(editor_view_centre[1], z + r.dz);
        EXPECT_EQ(key(r.key, 0), 0);
    }
    // At zoom 3 the window is 128 / 2^3 = 16 ft high, so a quarter is 4 ft; at zoom 1 it was 64 ft
    // and 16 ft.
    editor_zoom.value = 3;
    const float x = editor_view_centre[0];
    key(menu_keys.key_right);
    EXPECT_FLOAT_EQ(editor_view_centre[0], x + 4);
}

TEST_F(editor, panning_keeps_the_world_point_under_the_pointer)
{
    // This zoom gives an uneven pixel size, so rounding errors would show.
    editor_zoom.value = 2.375;
    mouse_x = 100;
    mouse_y = 120;
    float grabbed[2];
    pointer_world(grabbed);
    EXPECT_EQ(key(menu_keys.key_context, 1), 1);
    // Each position is compared with the point first grabbed and not with the previous tick, so
    // small errors can't add up unseen. The last position lies outside the window, where the drag
    // still has to hold.
    for (auto [x, y] : {std::pair{180, 140}, std::pair{181, 140}, std::pair{60, 400}, std::pair{-30, -7}}) {
        mouse_x = x;
        mouse_y = y;
        ticks(1);
        float now[2];
        pointer_world(now);
        EXPECT_NEAR(now[0], grabbed[0], 1e-4);
        EXPECT_NEAR(now[1], grabbed[1], 1e-4);
    }
    key(menu_keys.key_context, 0);
    const float x = editor_view_centre[0];
    mouse_x = 300;
    ticks(1);
    EXPECT_EQ(editor_view_centre[0], x);
}

TEST_F(editor, a_held_slider_follows_the_pointer)
{
    // The bar is narrower than the widget, and the value goes by the bar: x = 100 is half way and
    // gives 65, its right end gives 128, and a quarter of the way gives 33.
    editor_radius.rect = widget_rect{0, 100, 200, 120};
    editor_radius.bar_x0 = 50;
    editor_radius.bar_x1 = 150;
    mouse_x = 100;
    mouse_y = 110;
    EXPECT_EQ(key(menu_keys.key_select, 1), 0);
    EXPECT_DOUBLE_EQ(editor_radius.value, 65);
    mouse_x = 150;
    ticks(1);
    EXPECT_DOUBLE_EQ(editor_radius.value, 128);
    mouse_x = 75;
    ticks(1);
    EXPECT_DOUBLE_EQ(editor_radius.value, 33);
    // Off the widget it stays, and nothing is stroked in the map.
    const std::vector<float> before = heights();
    mouse_x = 400;
    // Many ticks with the button down, so that a stroke started by mistake would surely leave a
    // mark.
    ticks(40);
    EXPECT_DOUBLE_EQ(editor_radius.value, 33);
    EXPECT_EQ(heights(), before);
    key(menu_keys.key_select, 0);
    // Back on the end of the bar, where a slider still held would jump to 128.
    mouse_x = 150;
    mouse_y = 110;
    ticks(1);
    EXPECT_DOUBLE_EQ(editor_radius.value, 33);
}

TEST_F(editor, a_held_button_acts_once)
{
    new_gradient_button.rect = widget_rect{0, 0, 100, 20};
    editor_tool = tool_gradient_placement;
    mouse_x = 50;
    mouse_y = 10;
    key(menu_keys.key_select, 1);
    // The button stays down for 100 ticks; if it acted on each, there would be far more than one
    // gradient.
    ticks(100);
    key(menu_keys.key_select, 0);
    EXPECT_EQ(gradients.count, 1);
    EXPECT_EQ(selected_gradient, 0);
}

TEST_F(editor, switch_point_buttons_turn_the_selected_gate_over_both_laps)
{
    // The first 3 entries are the first lap and the other 4 a normal lap. An entry has 100000
    // added to the gate's number or not: Set turns 100002 into 2, Clear turns 1 into 100001.
    // Entries of the gate already in the wanted form stay, as do those of other gates.
    int32_t sequence[] = {0, 1, 100002, 2, 100001, 2, 100000};
    int32_t *saved = lap_sequence;
    const int32_t first = first_lap_length, normal = normal_lap_length;
    lap_sequence = sequence;
    first_lap_length = 3;
    normal_lap_length = 4;
    set_switch_point_button.rect = widget_rect{0, 0, 100, 20};
    clear_switch_point_button.rect = widget_rect{0, 20, 100, 40};
    mouse_x = 50;

    selected_checkpoint = 2;
    mouse_y = 10;
    key(menu_keys.key_select, 1);
    key(menu_keys.key_select, 0);
    EXPECT_EQ(std::vector<int32_t>(sequence, sequence + 7), (std::vector<int32_t>{0, 1, 2, 2, 100001, 2, 100000}));
    selected_checkpoint = 1;
    mouse_y = 30;
    key(menu_keys.key_select, 1);
    key(menu_keys.key_select, 0);
    EXPECT_EQ(std::vector<int32_t>(sequence, sequence + 7),
              (std::vector<int32_t>{0, 100001, 2, 2, 100001, 2, 100000}));
    // Without a selected gate neither button changes an entry.
    selected_checkpoint = -1;
    for (int y : {10, 30}) {
        mouse_y = y;
        key(menu_keys.key_select, 1);
        key(menu_keys.key_select, 0);
    }
    EXPECT_EQ(std::vector<int32_t>(sequence, sequence + 7),
              (std::vector<int32_t>{0, 100001, 2, 2, 100001, 2, 100000}));
    // sequence is a local array, so the global pointer must leave it before the test returns.
    lap_sequence = saved;
    first_lap_length = first;
    normal_lap_length = normal;
}

} // namespace

// What the setup pages do with keys and the pointer: setup values that reach
// the local player's bike at once, the bike and its looks, binding capture,
// the graphics presets and the display mode.
#include "game/menu.h"

#include "game/main_state.h"
#include "net/net.h"
#include "sim/sim.h"

#include <cstdlib>

// Turns a key or click on a setup page into changes of the setting records and passes some of them
// on to the running game. handle_setup_page_key picks the page's handler, which lets
// step_menu_focus move menu_focus first and then gives the key to the row now in focus. Row
// numbers index the same row tables that the drawing code uses, so both sides have to agree on
// them. Bike values reach the watched local rider through either the full setup or a setter for
// one value, and watch_axes opens the input axes when a control is to be bound.
axis_handle **watched_axes;
// Length shared by watched_axes and watched_axis_names: entry i of one belongs to entry i of the
// other. A handle in watched_axes can be null, so test it before use.
int32_t watched_axis_count;
const char *const *watched_axis_names;

namespace {

// Setup changes reach the watched rider at once only when it is a local player.
rider *live_rider()
{
    // The range test has to come first, because viewed_slot indexes both arrays. Kind 0 is the
    // local player; any other kind gives null, and the callers then leave the rider alone.
    if (viewed_slot < 0 || viewed_slot >= rider_slot_count || rider_kinds[viewed_slot] != 0)
        return nullptr;
    return riders[viewed_slot];
}

// Pushes the whole setup, not one value. The sliders without an entry in own_setters go this way,
// such as the suspension rows and the brake torques.
void apply_setup_to_live_rider()
{
    rider *r = live_rider();
    if (!r)
        return;
    copy_settings_to_bike_setup();
    apply_bike_setup(r);
}

// The settings that reach the live rider each through a setter of its own.
const struct {
    // Must occur once in the table: the lookup does not stop at the first match, so a second entry
    // with the same id would be applied as well.
    setting_id id;
    setup_value value;
} own_setters[] = {
    {setting_leveling, setup_leveling},
    {setting_roll_damping, setup_roll_damping},
    {setting_roll_limit_angle, setup_roll_limit_angle},
    {setting_roll_limit_factor, setup_roll_limit_factor},
    {setting_steering_damping, setup_steering_damping},
    {setting_steering_strength, setup_steering_strength},
    {setting_max_steering_force, setup_max_steering_force},
    {setting_direct_steering, setup_direct_steering},
    {setting_slow_damping_speed, setup_slow_damping_speed},
    {setting_slow_damping_factor, setup_slow_damping_factor},
    {setting_land_damping_falloff, setup_land_damping_falloff},
    {setting_land_damping_factor, setup_land_damping_factor},
    {setting_full_lock_speed, setup_full_lock_speed},
    {setting_restricted_lock_speed, setup_restricted_lock_speed},
    {setting_restricted_lock, setup_restricted_lock},
    {setting_arcade, setup_arcade},
    {setting_front_brake, setup_front_brake},
    {setting_rear_brake, setup_rear_brake},
    {setting_stop_wheelies, setup_stop_wheelies},
    {setting_auto_shift, setup_auto_shift},
    {setting_auto_dab, setup_auto_dab},
};

// The one setting alone reaches the live rider, as the full setup converts it.
void apply_setting_to_live_rider(setting_id id)
{
    // An id missing from own_setters falls through the loop and changes nothing on the rider; its
    // new value stays in the settings record. For a choice, the value passed on is the option
    // index.
    rider *r = live_rider();
    if (!r)
        return;
    for (const auto &s : own_setters)
        if (s.id == id)
            apply_setup_value(r, s.value, (float)settings[id].value);
}

bool focus_key(int32_t key)
{
    // Handlers stop on these two keys because step_menu_focus has already used them. Without that,
    // the press that moves the focus would also be handed to the widget it lands on.
    return key == menu_keys.key_up || key == menu_keys.key_down;
}

bool pressed(const button &b, int32_t key)
{
    return button_pressed(b.rect, key);
}

// Enter, keypad Enter, Space or a click on the choice opens the chooser.
bool opens_chooser(const setting &c, int32_t key)
{
    // With an empty option list this is false, so the key goes on to cycle_choice instead of
    // opening a chooser with nothing in it.
    return button_pressed(c.rect, key) && c.option_count > 0;
}

void bike_changed()
{
    rebuild_bike_graphics();
    rider_info_changed = 1;
}

void bike_key(int32_t key)
{
    // Two routes lead to a new bike. The chooser returns here at once and reports its pick later
    // through choose_bike; cycling changes the choice on the spot.
    setting *bike = &settings[setting_bike];
    if (opens_chooser(*bike, key)) {
        open_chooser(bike, "Choose Bike", choose_bike);
        return;
    }
    // The index is compared before and after because many keys leave the choice as it is, and the
    // bike graphics should be rebuilt only for a real change.
    int32_t before = choice_index(setting_bike);
    cycle_choice(bike, key);
    if (choice_index(setting_bike) != before)
        bike_changed();
}

// Serves the four looks rows, 6 to 9 of the Bike Setup page. The table supplies the chooser's
// title; an id outside it would get an empty one. The chooser stores its pick through
// set_chosen_index, with no graphics rebuild as for the bike itself.
void looks_key(setting_id id, int32_t key)
{
    static const struct {
        setting_id id;
        const char *title;
    } titles[4] = {
        {setting_rider_texture, "Choose Riding Gear"},
        {setting_head_texture, "Choose Helmet"},
        {setting_bike_texture, "Choose Bike Graphics"},
        {setting_wheel_texture, "Choose Wheel Graphics"},
    };
    setting *c = &settings[id];
    const char *title = "";
    for (const auto &t : titles)
        if (t.id == id)
            title = t.title;
    if (opens_chooser(*c, key))
        open_chooser(c, title, set_chosen_index);
    else
        cycle_choice(c, key);
    rider_info_changed = 1;
}

void stability_key(int32_t key)
{
    // The asterisk is a shortcut to the advanced page and leaves the slider untouched.
    if (key == '*') {
        set_menu_page(page_stability);
        return;
    }
    setting *s = &settings[setting_stability];
    // Compared as whole numbers, so a key that does not change the whole value leaves the fifteen
    // advanced sliders, which may have been tuned by hand, as they are. When it does change, say
    // from 50 to 51, the presets overwrite all fifteen.
    int32_t before = (int32_t)s->value;
    adjust_slider(s, key);
    if ((int32_t)s->value != before)
        apply_stability_presets((int32_t)s->value);
    // Has to follow the presets, since the full setup copies the sliders as they stand at this
    // moment.
    apply_setup_to_live_rider();
}

// The options that have a setter of their own reach the rider at once; the
// others (Sticky Sit/Dab, Reversed Steering, Lean Indicator) wait for the
// next full setup.
void option_key(setting_id id, int32_t key)
{
    // The choice must change first, as the setter reads the new value back from the settings
    // record.
    cycle_choice(&settings[id], key);
    apply_setting_to_live_rider(id);
}

// Rows 0 to 2 are buttons and rows 3 to 23 are the 21 entries of bike_setup_rows. Row 13, for
// example, is entry 10, the rear brake torque. Moving an entry in that table also means adjusting
// the row ranges tested here, which decide how each row treats a key.
void bike_setup_key(int32_t key)
{
    step_menu_focus(key, 23);
    // Read after step_menu_focus, so that the key acts on the row in focus now, not on the one
    // before the step.
    int32_t row = menu_focus;
    if (focus_key(key))
        return;
    if (row == 0 && pressed(setup_buttons.bike_back, key)) {
        set_menu_page(page_main);
    } else if (row == 1 && pressed(setup_buttons.bike_suspension, key)) {
        set_menu_page(page_suspension);
    } else if (row == 2 && pressed(setup_buttons.bike_stability, key)) {
        set_menu_page(page_stability);
    } else if (row == 3) {
        bike_key(key);
    } else if (row == 4 || row == 5) {
        edit_text_field(&settings[bike_setup_rows[row - bike_setup_first_row]], key);
        rider_info_changed = 1;
    } else if (row >= 6 && row <= 9) {
        looks_key(bike_setup_rows[row - bike_setup_first_row], key);
    } else if (row == 10) {
        stability_key(key);
    } else if (row >= 11 && row <= 14) {
        // These four sliders have no setter of their own, so the full setup is run again for them.
        adjust_slider(&settings[bike_setup_rows[row - bike_setup_first_row]], key);
        apply_setup_to_live_rider();
    } else if (row >= 15) {
        option_key(bike_setup_rows[row - bike_setup_first_row], key);
    }
}

// Row 0 is the Back button, so row 1 is entry 0 of suspension_rows and row 16 is entry 15.
void suspension_key(int32_t key)
{
    step_menu_focus(key, 16);
    int32_t row = menu_focus;
    if (row == 0) {
        if (pressed(setup_buttons.suspension_back, key))
            set_menu_page(page_bike_setup);
        return;
    }
    if (focus_key(key))
        return;
    adjust_slider(&settings[suspension_rows[row - 1]], key);
    apply_setup_to_live_rider();
}

void stability_page_key(int32_t key)
{
    step_menu_focus(key, 15);
    int32_t row = menu_focus;
    if (row == 0) {
        if (pressed(setup_buttons.stability_back, key))
            set_menu_page(page_bike_setup);
        return;
    }
    if (focus_key(key))
        return;
    // Each of the fifteen rows has an entry in own_setters, so one value is sent without a full
    // setup. The Stability slider on the Bike Setup page is not moved by changes made here.
    setting_id id = stability_rows[row - 1];
    adjust_slider(&settings[id], key);
    apply_setting_to_live_rider(id);
}

// Needs no focus_key test, because a binding row reacts to nothing but the Enter keys and a click.
void controls_key(int32_t key)
{
    step_menu_focus(key, binding_count);
    int32_t row = menu_focus;
    if (row == 0) {
        if (pressed(setup_buttons.controls_back, key))
            set_menu_page(page_main);
        return;
    }
    control_binding *b = &control_bindings[row - 1];
    // The select key counts only with the pointer inside this binding's rectangle; a click
    // elsewhere must not start a capture for the row that happens to have the focus.
    bool start = key == menu_keys.key_enter || key == menu_keys.key_keypad_enter ||
                 (key == menu_keys.key_select && mouse_in_rect(b->rect));
    if (start)
        watch_axes(b);
}

void switch_display_mode()
{
    // Option 1 keeps the current xres by yres and passes 0 as the last argument. Any other option
    // is looked up in video_mode_sizes under its own index; an index outside the table, or a
    // missing table, gives a size of 0 by 0.
    int32_t index = choice_index(setting_video_mode);
    if (index == 1) {
        set_display_mode(main_window, xres, yres, 0);
    } else {
        bool known = index >= 0 && index < video_mode_count && video_mode_sizes;
        int32_t width = known ? video_mode_sizes[index].width : 0;
        int32_t height = known ? video_mode_sizes[index].height : 0;
        set_display_mode(main_window, width, height, run.options.colour_depth | 0x200);
    }
    // Records the option last switched to, which can differ from the one the menu shows, because
    // cycling the choice does not switch the display.
    run.video_mode = index;
}

void graphics_key(int32_t key)
{
    step_menu_focus(key, 15);
    int32_t row = menu_focus;
    if (focus_key(key))
        return;
    if (row == 0 && pressed(setup_buttons.graphics_back, key)) {
        set_menu_page(page_main);
    } else if (row == 1 && pressed(setup_buttons.graphics_advanced, key)) {
        set_menu_page(page_advanced_graphics);
    } else if (row >= 2 && row <= 5 && pressed(setup_buttons.graphics_presets[row - 2], key)) {
        // The render settings derived from these follow at the next start.
        apply_graphics_preset(row - 2);
    } else if (row == 6) {
        // Only selects a mode. The display changes when the button on row 7 is pressed.
        cycle_choice(&settings[setting_video_mode], key);
    } else if (row == 7 && pressed(setup_buttons.graphics_switch_mode, key)) {
        switch_display_mode();
    } else if (row >= view_first_row) {
        // The view rows mix choices and sliders, so the record's kind decides which function takes
        // the key.
        setting *w = &settings[view_rows[row - view_first_row]];
        if (w->kind == setting_choice)
            cycle_choice(w, key);
        else
            adjust_slider(w, key);
    }
}

void advanced_graphics_key(int32_t key)
{
    step_menu_focus(key, 12);
    int32_t row = menu_focus;
    if (row == 0) {
        if (pressed(setup_buttons.advanced_back, key))
            set_menu_page(page_graphics);
        return;
    }
    if (focus_key(key))
        return;
    // Row 1 is entry 0 of the table. The id is kept because two of the settings are also copied to
    // the running game below.
    setting_id id = advanced_graphics_rows[row - 1];
    setting *w = &settings[id];
    if (w->kind == setting_choice)
        cycle_choice(w, key);
    else
        adjust_slider(w, key);
    // These two act at once; the others at the next start.
    if (id == setting_roost_density)
        roost_density = (int32_t)w->value;
    else if (id == setting_reflections)
        reflections = choice_index(setting_reflections);
}

} // namespace

void handle_setup_page_key(int32_t page, int32_t key)
{
    switch (page) {
    case page_bike_setup:
        bike_setup_key(key);
        break;
    case page_suspension:
        suspension_key(key);
        break;
    case page_stability:
        stability_page_key(key);
        break;
    case page_controls:
        controls_key(key);
        break;
    case page_graphics:
        graphics_key(key);
        break;
    case page_advanced_graphics:
        advanced_graphics_key(key);
        break;
    default:
        break;
    }
}

// Callback given to the bike chooser. Picking the bike already shown, or an index outside the
// option list, returns early without a rebuild.
void choose_bike(int32_t index)
{
    setting *bike = &settings[setting_bike];
    if (index == choice_index(setting_bike) || index < 0 || index >= bike->option_count)
        return;
    bike->value = index;
    bike_changed();
}

void watch_axes(control_binding *binding)
{
    // Set before the axes are looked up, so a capture also begins when there are none to watch.
    binding_capture = binding;
    watched_axis_names = get_axis_names(main_window);
    if (verbose)
        log_printf("Watching pots\n");
    int32_t count = 0;
    // The name list ends with a null pointer, and the list itself may be null; both cases stop the
    // count, the second at 0.
    while (watched_axis_names && watched_axis_names[count])
        count++;
    watched_axis_count = count;
    if (count == 0) {
        watched_axes = nullptr;
        return;
    }
    watched_axes = (axis_handle **)xmalloc(sizeof(axis_handle *) * (size_t)count);
    for (int32_t i = 0; i < count; i++) {
        const char *name = watched_axis_names[i];
        axis_handle *axis = open_axis(main_window, name);
        // An axis already pushed away from its centre would win at once.
        if (axis && std::abs(read_axis(axis)) > 16384) {
            // A reading of -20000 has magnitude 20000 and is dropped, while exactly 16384 is kept.
            // The slot becomes null instead of being removed, so later handles still line up with
            // their names.
            drop_axis(axis);
            axis = nullptr;
            if (verbose)
                log_printf("\t%s Ignored (not centered)\n", name);
        } else if (verbose) {
            log_printf("\t%s %s\n", name, axis ? "Ok" : "Failed");
        }
        watched_axes[i] = axis;
    }
}

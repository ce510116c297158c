// The setup pages' input through a real window's event queue and run_tick:
// every row reaches its record, sliders step inside their ranges, the
// stability presets, the bike and its graphics, the graphics presets, and
// assigning bindings from keys, clicks and virtual joystick axes.
#include "menu_fixture.h"

#include "core/files.h"
#include "game/config.h"
#include "sim/sim.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A row: the label of its widget, or for a button the page it opens.
struct row_spec {
    // Compared by content with the label of each setting. It is empty on rows that open a page,
    // since those have no widget to look up.
    const char *label;
    // At -1 the row has no page to open; check_page takes a value of zero or more as the page that
    // Enter must lead to.
    int32_t opens = -1;
};

// The position in each of these lists is the focus index of the row, so the order matters: "Name"
// is row 4, "Number" row 5 and "Stability" row 10, and the tests below use those numbers directly.
const std::vector<row_spec> bike_setup_page = {
    {"", page_main}, {"", page_suspension}, {"", page_stability}, {"Bike"}, {"Name"}, {"Number"},
    {"Riding Gear"}, {"Helmet"}, {"Bike Graphics"}, {"Wheel Graphics"}, {"Stability"}, {"Auto Clutch RPMs"},
    {"Braking Torque (Front)"}, {"Braking Torque (Rear)"}, {"Max Dab Speed (MPH)"}, {"Arcade Physics"},
    {"Front Brake"}, {"Rear Brake"}, {"Stop Wheelies"}, {"Automatic Shifting"}, {"Dab When Stopped"},
    {"Sticky Sit/Dab"}, {"Reversed Steering"}, {"Lean Indicator"},
};
// The slider test walks this list and the next one from row 1 on, so each entry after the Back row
// must name a setting with a min, a max and a step.
const std::vector<row_spec> suspension_page = {
    {"", page_bike_setup}, {"Fork Compression Damping"}, {"Fork Rebound Damping"}, {"Fork Spring Rate"},
    {"Fork Preload"}, {"Fork Oil Level"}, {"Shock Compression Damping"}, {"Shock Rebound Damping"},
    {"Shock Spring Rate"}, {"Shock Preload"}, {"Countershaft Sprocket"}, {"Rear Sprocket"},
    {"Rider Vertical Spring"}, {"Rider Vertical Damping"}, {"Rider Forward Spring"}, {"Rider Forward Damping"},
    {"Rider Mass Distribution"},
};
const std::vector<row_spec> stability_page = {
    {"", page_bike_setup}, {"Leveling"}, {"Roll Damping"}, {"Roll Limit Angle"}, {"Roll Limit Factor"},
    {"Steering Damping"}, {"Steering Strength"}, {"Max Steering Force"}, {"Direct Steering"},
    {"Slow Damping Speed"}, {"Slow Damping Factor"}, {"Landing Damping Falloff"}, {"Landing Damping Factor"},
    {"Full Lock Speed"}, {"Restricted Lock Speed"}, {"Restricted Lock Angle"},
};
// Not passed to check_page: rows 2 to 5 (the presets) and row 7 (the mode switch) act without a
// widget or a page of their own, so every_row_reaches_its_record takes this list in pieces.
const std::vector<row_spec> graphics_page = {
    {"", page_main}, {"", page_advanced_graphics}, {"Use Compatibility Settings"}, {"Use High FPS Settings"},
    {"Use Normal Settings"}, {"Use High Detail Settings"}, {"Video Mode"}, {"Switch To Selected Mode Now"},
    {"Hide 1st Person Rider"}, {"Rigid 3rd person camera"}, {"Field Of View"}, {"1st Person Height"},
    {"1st Person Angle"}, {"3rd Person Height"}, {"3rd Person Distance"}, {"Volume"},
};
const std::vector<row_spec> advanced_graphics_page = {
    {"", page_graphics}, {"Ground Geometric Detail"}, {"Ground Texture Levels"}, {"Ground Texture Resolution"},
    {"Enable Ground Mipmaps"}, {"Compress Textures"}, {"Terrain Rendering Method"}, {"Use Shader Programs"},
    {"Model Geometric Detail"}, {"Model Texture Detail"}, {"Roost Density"}, {"Enable Lens Flares"},
    {"Enable Reflections"},
};
// The controls page has its Back row at 0, so row r shows entry r - 1: "Clutch" is entry 5 and
// stands on row 6.
const char *const binding_labels[20] = {
    "Throttle", "Front Brake", "Rear Brake", "Left", "Right", "Clutch", "Upshift", "Downshift", "Sit/Dab", "Back up",
    "Lean Forward", "Lean Backward", "Pause", "Step", "Rewind", "Skip", "Previous Bike", "Next Bike", "Chat",
    "Screenshot",
};

// Returns the first match and skips settings without a label. An unknown label gives nullptr, so
// callers assert on the result before they use it.
setting *setting_labelled(const char *label)
{
    for (setting &s : settings)
        if (s.label && strcmp(s.label, label) == 0)
            return &s;
    return nullptr;
}

// Copies the value and text of every setting when it is constructed. Taken just before a key is
// sent, it lets a test find out which settings that key moved.
struct snapshot {
    std::vector<double> values;
    std::vector<std::string> texts;
    snapshot()
    {
        for (const setting &s : settings) {
            values.push_back(s.value);
            // A std::string cannot be built from a null pointer, so a missing text is stored as
            // "". A change from null to an empty text therefore does not count as a change.
            texts.push_back(s.text ? s.text : "");
        }
    }
    bool changed(const setting *s) const
    {
        // The index comes from pointer subtraction, so s must point into the settings array itself
        // and not at a copy of an entry.
        size_t i = (size_t)(s - settings);
        return values[i] != s->value || texts[i] != (s->text ? s->text : "");
    }
};

// Puts the menu into a known state for the setup pages: a file index built from the test data, two
// options in three of the looks choosers, the stability presets at 100 and no pending rider
// change.
struct setup_input : menu_fixture {
    // A member and not a local of SetUp, because the settings keep a pointer to this array while
    // the test runs. The second entry gives a key press something to move to.
    const char *two_looks[2] = {"default", "second"};

    void SetUp() override
    {
        menu_fixture::SetUp();
        // A skip inside the base SetUp returns only from that function, so it has to be checked
        // here before any more setup is done.
        if (IsSkipped())
            return;
        // Set before the index is reset and built, so that the build runs with this directory. The
        // last argument replaces a KR_HOME that is already in the environment.
        setenv("KR_HOME", (std::string(KR_BINARY_DIR) + "/data").c_str(), 1);
        reset_file_index_for_tests();
        build_file_index();
        rebuild_bike_graphics();
        for (setting_id id : {setting_rider_texture, setting_head_texture, setting_wheel_texture}) {
            settings[id].options = two_looks;
            settings[id].option_count = 2;
        }
        apply_stability_presets(100);
        // Cleared last, so that a 1 seen later comes from what the test did and not from the setup
        // above.
        rider_info_changed = 0;
    }
    void TearDown() override
    {
        binding_capture = nullptr;
        // Bindings are global and outlive a test. Each axis handle is given back here and its
        // pointer cleared, so the next test starts with no axis bound.
        for (control_binding &b : control_bindings) {
            drop_axis(b.axis);
            b.axis = nullptr;
        }
        menu_fixture::TearDown();
        reset_file_index_for_tests();
        unsetenv("KR_HOME");
    }

    // Opens the page and walks down to the row with real key presses, one per row: row 10 takes
    // ten, row 0 none. This relies on the focus starting at 0 on a newly set page. A failed
    // assertion returns only from this helper, and the calling test goes on.
    void focus(int32_t page, int32_t row)
    {
        set_menu_page(page);
        key(menu_keys.key_down, row);
        ASSERT_EQ(menu_focus, row);
    }
    // A key that changes a widget of this kind.
    int32_t changing_key(const setting &s)
    {
        if (s.kind == setting_text)
            return 'Z';
        // A slider that already stands at its max would not move on the right key, so it is
        // stepped down instead.
        if (s.kind == setting_slider && s.value >= s.max)
            return menu_keys.key_left;
        return menu_keys.key_right;
    }
    // Each row of a page acts on the widget of its label, and only on it.
    void check_page(int32_t page, const std::vector<row_spec> &rows)
    {
        for (int32_t row = 0; row < (int32_t)rows.size(); row++) {
            SCOPED_TRACE("page " + std::to_string(page) + " row " + std::to_string(row));
            const row_spec &spec = rows[(size_t)row];
            // Done anew for each row, because a row that opens a page leaves the menu somewhere
            // else.
            focus(page, row);
            if (spec.opens >= 0) {
                key(menu_keys.key_enter);
                EXPECT_EQ(menu_page, spec.opens);
                continue;
            }
            setting *s = setting_labelled(spec.label);
            ASSERT_NE(s, nullptr) << spec.label;
            // Taken after the focus has moved, so that only the effect of the one key below is
            // measured.
            snapshot before;
            key(changing_key(*s));
            EXPECT_EQ(menu_page, page);
            EXPECT_TRUE(before.changed(s)) << spec.label;
            // Stability also sets the handling values from its presets.
            if (strcmp(spec.label, "Stability") != 0) {
                // Catches a row wired to the wrong record as well as one that moves a neighbour
                // along with its own.
                for (const setting &other : settings)
                    EXPECT_TRUE(&other == s || !before.changed(&other)) << spec.label << " moved " << other.label;
            }
        }
    }
};

TEST_F(setup_input, every_row_reaches_its_record)
{
    check_page(page_bike_setup, bike_setup_page);
    check_page(page_suspension, suspension_page);
    check_page(page_stability, stability_page);
    check_page(page_advanced_graphics, advanced_graphics_page);

    // Graphics/Sound: the Back rows, the presets, the mode switch, then the widgets.
    std::vector<row_spec> widgets = graphics_page;
    for (int32_t row = 0; row < 2; row++) {
        focus(page_graphics, row);
        key(menu_keys.key_enter);
        EXPECT_EQ(menu_page, widgets[(size_t)row].opens);
    }
    for (int32_t column = 0; column < 4; column++) {
        // Starts from a different preset, so the button has something to change: column 0 starts
        // from preset 1, and column 3 wraps round to preset 0.
        apply_graphics_preset((column + 1) % 4);
        focus(page_graphics, 2 + column);
        key(menu_keys.key_enter);
        EXPECT_EQ(matching_graphics_preset(), column);
    }
    settings[setting_video_mode].value = 1;  // Windowed: the test window stays a window
    // Set to differ from the chosen mode, so the 1 expected below can only come from pressing the
    // switch row.
    run.video_mode = 0;
    focus(page_graphics, 7);
    key(menu_keys.key_enter);
    EXPECT_EQ(run.video_mode, 1);
    // Leaves out rows 0 to 5 and 7, which were handled above. Here only the row's own setting is
    // checked; the others are not compared.
    for (int32_t row : {6, 8, 9, 10, 11, 12, 13, 14, 15}) {
        focus(page_graphics, row);
        setting *s = setting_labelled(widgets[(size_t)row].label);
        ASSERT_NE(s, nullptr);
        snapshot before;
        key(changing_key(*s));
        EXPECT_TRUE(before.changed(s)) << s->label;
    }

    // Customize Controls: Enter on a row watches that binding; Escape ends it.
    focus(page_controls, 0);
    key(menu_keys.key_enter);
    EXPECT_EQ(menu_page, page_main);
    for (int32_t row = 1; row <= 20; row++) {
        focus(page_controls, row);
        key(menu_keys.key_enter);
        ASSERT_NE(binding_capture, nullptr) << row;
        EXPECT_STREQ(binding_capture->label, binding_labels[row - 1]);
        // Escape has to end the capture alone: the page must still be the controls page
        // afterwards.
        key(menu_keys.key_esc);
        EXPECT_EQ(binding_capture, nullptr);
        EXPECT_EQ(menu_page, page_controls);
    }
}

TEST_F(setup_input, sliders_step_inside_their_ranges)
{
    for (const auto *page : {&suspension_page, &stability_page}) {
        // The loop variable is a pointer to one of the two lists, so comparing addresses tells
        // which page number belongs to it.
        int32_t number = page == &suspension_page ? page_suspension : page_stability;
        for (int32_t row = 1; row < (int32_t)page->size(); row++) {
            setting *s = setting_labelled((*page)[(size_t)row].label);
            ASSERT_NE(s, nullptr);
            SCOPED_TRACE(s->label);
            focus(number, row);
            s->value = s->min;
            key(menu_keys.key_left);
            // The expected value is rounded through float, as the setting is after a step. A min
            // such as 0.1 has no exact binary form, and its float and double versions would not
            // compare equal.
            EXPECT_EQ(s->value, (double)(float)s->min);
            key(menu_keys.key_right);
            EXPECT_NEAR(s->value, s->min + s->step, 1e-6);
            s->value = s->max;
            key(menu_keys.key_right);
            EXPECT_EQ(s->value, (double)(float)s->max);
            key(menu_keys.key_left);
            // The tolerance is wider than at the min because float spacing grows with the value:
            // near 1000 neighbouring floats lie about 0.00006 apart, which is already more than
            // 1e-6.
            EXPECT_NEAR(s->value, s->max - s->step, 1e-4);
        }
    }
}

TEST_F(setup_input, stability_moves_the_handling_values_and_star_opens_their_page)
{
    focus(page_bike_setup, 10);
    key('*');
    EXPECT_EQ(menu_page, page_stability);
    EXPECT_EQ(settings[setting_stability].value, 100);

    focus(page_bike_setup, 10);
    // Each press is one step of 1, so fifty of them go from 100 to 50.
    key(menu_keys.key_left, 50);
    EXPECT_EQ(settings[setting_stability].value, 50);
    // Level 2, halfway to level 3.
    EXPECT_FLOAT_EQ(settings[setting_roll_damping].value, 65);
    EXPECT_FLOAT_EQ(settings[setting_roll_limit_angle].value, 42.5);
    EXPECT_FLOAT_EQ(settings[setting_roll_limit_factor].value, 21);
    EXPECT_FLOAT_EQ(settings[setting_restricted_lock].value, 7.5);
    EXPECT_FLOAT_EQ(settings[setting_direct_steering].value, 1);

    // A handling value set by hand stays until the integer part moves.
    settings[setting_roll_damping].value = 12;
    settings[setting_stability].value = 50.5;
    key(menu_keys.key_right);  // 51.5: the integer part moved
    EXPECT_NE(settings[setting_roll_damping].value, 12);
    settings[setting_roll_damping].value = 12;
    // Written directly, with the same integer part as the 51.5 left by the key above. Passing the
    // focus over the row must not take the different fraction for a move and load the presets over
    // the 12.
    settings[setting_stability].value = 51.25;
    focus(page_bike_setup, 10);
    key(menu_keys.key_up);  // the focus leaves and comes back: no change
    key(menu_keys.key_down);
    EXPECT_EQ(settings[setting_roll_damping].value, 12);
}

// Copies the options into strings, so that two lists compare by their text and not by pointer.
std::vector<std::string> options_of(const setting &c)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < c.option_count; i++)
        out.push_back(c.options[i]);
    return out;
}

TEST_F(setup_input, a_new_bike_gets_its_own_graphics)
{
    setting &graphics = settings[setting_bike_texture];
    EXPECT_EQ(options_of(graphics), (std::vector<std::string>{"default", "alt1"}));  // 450sxfv2013-alt1
    // Moved off the first option beforehand, so that the reset to 0 after a change of bike can be
    // seen.
    graphics.value = 1;

    focus(page_bike_setup, 3);
    key(menu_keys.key_right);
    EXPECT_STREQ(choice_text(setting_bike), "crf450(2013)");
    EXPECT_EQ(options_of(graphics), (std::vector<std::string>{"default", "alt1"}));
    EXPECT_EQ(graphics.value, 0);
    EXPECT_EQ(rider_info_changed, 1);
    EXPECT_STREQ(selected_graphics_path(2), nullptr);  // "default" is the bike's own look
    graphics.value = 1;
    EXPECT_STREQ(selected_graphics_path(2), "@crf450v2013-alt1.png");

    // Through the chooser: block 2 holds the 50 cc bikes, whose graphics are the 125s'.
    rider_info_changed = 0;
    key(menu_keys.key_enter);
    ASSERT_EQ(menu_page, page_chooser);
    EXPECT_STREQ(chooser_title, "Choose Bike");
    // In the chooser row 3 is the second entry, so the first is on row 2 and row 22 comes after
    // twenty of them. The focus stays on that row when the block changes, which is why two Enters
    // in a row lead to block 2.
    key(menu_keys.key_down, 22);
    key(menu_keys.key_enter, 2);
    EXPECT_EQ(chooser_page, 2);
    key(menu_keys.key_up);  // from Next Page over the empty rows to "rs50yz"
    key(menu_keys.key_enter);
    EXPECT_EQ(menu_page, page_bike_setup);
    EXPECT_STREQ(choice_text(setting_bike), "rs50yz");
    EXPECT_EQ(graphics.value, 0);
    EXPECT_EQ(rider_info_changed, 1);
    graphics.value = 1;
    EXPECT_STREQ(selected_graphics_path(2), "@yz125-alt1.png");

    // The same bike again changes nothing.
    rider_info_changed = 0;
    // Choosing the bike that is already selected must keep the graphics choice and leave the
    // change flag at 0, unlike a real change of bike.
    choose_bike(choice_index(setting_bike));
    EXPECT_EQ(graphics.value, 1);
    EXPECT_EQ(rider_info_changed, 0);
}

TEST_F(setup_input, name_number_and_looks_tell_the_server)
{
    focus(page_bike_setup, 4);
    // Enough deletes to empty the field; any letter left over would show up beside "Kim" below.
    for (int i = 0; i < 13; i++)
        key(typed_delete);
    type("Kim");
    EXPECT_STREQ(settings[setting_name].text, "Kim");
    EXPECT_EQ(rider_info_changed, 1);

    rider_info_changed = 0;
    focus(page_bike_setup, 5);
    type("42");  // typed over "999"
    // Typing replaces characters from the start of the field and keeps the rest: "999" becomes
    // "499", then "429".
    EXPECT_STREQ(settings[setting_number].text, "429");
    EXPECT_EQ(rider_info_changed, 1);

    const char *titles[4] = {"Choose Riding Gear", "Choose Helmet", "Choose Bike Graphics", "Choose Wheel Graphics"};
    for (int32_t row = 6; row <= 9; row++) {
        rider_info_changed = 0;
        focus(page_bike_setup, row);
        key(menu_keys.key_enter);
        ASSERT_EQ(menu_page, page_chooser);
        EXPECT_STREQ(chooser_title, titles[row - 6]);
        // Checked as soon as the chooser has opened: the flag is already set before an entry is
        // picked.
        EXPECT_EQ(rider_info_changed, 1);
        key(menu_keys.key_down, 3);  // the second entry
        key(menu_keys.key_enter);
        EXPECT_EQ(menu_page, page_bike_setup);
        // Turns a row number into a setting id through bike_setup_rows, whose first entry belongs
        // to row bike_setup_first_row. The second entry of the chooser has index 1.
        EXPECT_EQ(settings[bike_setup_rows[row - bike_setup_first_row]].value, 1) << row;
    }
}

TEST_F(setup_input, graphics_presets_are_recognised)
{
    EXPECT_STREQ(graphics_preset_label(), "Current Settings: Compatibility");
    focus(page_graphics, 3);
    key(menu_keys.key_enter);
    EXPECT_STREQ(graphics_preset_label(), "Current Settings: High FPS");
    EXPECT_EQ(settings[setting_roost_density].value, 0);
    EXPECT_EQ(choice_index(setting_render_texture), 2);  // Hardware/Direct

    // One slider step off the column.
    focus(page_advanced_graphics, 8);
    key(menu_keys.key_right);
    EXPECT_STREQ(graphics_preset_label(), "Current Settings: Custom");
    key(menu_keys.key_left);
    EXPECT_STREQ(graphics_preset_label(), "Current Settings: High FPS");
    focus(page_graphics, 5);
    key(menu_keys.key_enter);
    EXPECT_STREQ(graphics_preset_label(), "Current Settings: High Detail");
    focus(page_graphics, 4);
    key(menu_keys.key_enter);
    EXPECT_STREQ(graphics_preset_label(), "Current Settings: Normal");
}

TEST_F(setup_input, roost_density_and_reflections_act_at_once)
{
    roost_density = 1000;
    reflections = 1;
    int32_t saved_texture_compress = texture_compress;
    focus(page_advanced_graphics, 10);
    key(menu_keys.key_left);
    // One step of this slider is 10, and the global follows in the same run without a restart.
    EXPECT_EQ(roost_density, 990);
    focus(page_advanced_graphics, 12);
    key(menu_keys.key_right);
    EXPECT_EQ(reflections, 0);
    // The others wait for the next start.
    focus(page_advanced_graphics, 5);
    key(menu_keys.key_right);
    EXPECT_EQ(texture_compress, saved_texture_compress);
    // These globals are not settings of the fixture, so they are put back by hand for the tests
    // that follow.
    roost_density = 1000;
    reflections = 1;
}

// Bindings: the Enter that starts a capture queues its typed character right
// behind it, as the platform does for every key with a control character.
struct binding_capture_test : setup_input {
    // The code of the physical Q key as this window reports it. It is looked up at run time
    // because it need not equal the character 'q', which is queued separately as typed text.
    int32_t q = 0;
    void SetUp() override
    {
        setup_input::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(lookup_key(main_window, &q, "q"));
        ASSERT_STREQ(key_name(main_window, q), "Q");
        // Code 13, the character typed by Enter, has no key name. The captures below depend on
        // this, as the character arrives just after the capture has begun.
        EXPECT_EQ(key_name(main_window, 13), nullptr);
    }
    std::string shown(const control_binding &b)
    {
        char text[1100];
        format_binding_text(&b, text, sizeof text);
        return text;
    }
};

TEST_F(binding_capture_test, a_key_pressed_after_enter_becomes_the_binding)
{
    control_binding &throttle = control_bindings[binding_throttle];
    focus(page_controls, 1);
    // The press and its typed character are handed over together. The first starts the capture,
    // and the second must be ignored by it.
    keys({menu_keys.key_enter, 13});
    ASSERT_EQ(binding_capture, &throttle);  // the typed Enter did not end it
    EXPECT_EQ(shown(throttle), "<<PRESS A KEY>>");
    // The press becomes the binding and ends the capture; the character behind it must then not
    // reach the page as menu input.
    keys({q, 'q'});
    EXPECT_EQ(binding_capture, nullptr);
    EXPECT_STREQ(throttle.key_name, "Q");
    EXPECT_EQ(throttle.key_code, q);
    EXPECT_EQ(throttle.axis_name, nullptr);
    EXPECT_EQ(shown(throttle), "Q");
    EXPECT_EQ(menu_page, page_controls);  // the typed 'q' did nothing on the page
    EXPECT_EQ(menu_focus, 1);

    // Escape cancels and keeps what was bound; the menu stays open.
    keys({menu_keys.key_enter, 13});
    ASSERT_EQ(binding_capture, &throttle);
    keys({menu_keys.key_esc, 27});
    EXPECT_EQ(binding_capture, nullptr);
    EXPECT_STREQ(throttle.key_name, "Q");
    EXPECT_EQ(menu_page, page_controls);

    // Other keys on a row start nothing.
    key(menu_keys.key_right);
    key(' ');
    EXPECT_EQ(binding_capture, nullptr);
}

TEST_F(binding_capture_test, a_click_on_a_row_starts_it_and_hover_waits)
{
    control_binding &clutch = control_bindings[binding_clutch];
    control_binding &left = control_bindings[binding_left];
    set_menu_page(page_controls);
    // Given by hand so that the pointer tests have known targets: both span x 10 to 200, with
    // Clutch at y 100 to 110 and Left at y 60 to 70.
    clutch.rect = {10, 100, 200, 110};
    left.rect = {10, 60, 200, 70};
    // Row 6 is Clutch. A click counts only when the pointer is inside the rectangle of the focused
    // row, so the first one, over Left, starts nothing.
    menu_focus = 6;
    mouse_x = 20;
    mouse_y = 65;  // over Left, not Clutch
    key(menu_keys.key_select);
    EXPECT_EQ(binding_capture, nullptr);
    mouse_y = 105;
    key(menu_keys.key_select);
    ASSERT_EQ(binding_capture, &clutch);

    // While capturing, the pointer over another row moves no focus.
    mouse_y = 65;
    hover_menu_item();
    EXPECT_EQ(menu_focus, 6);
    keys({q, 'q'});
    EXPECT_STREQ(clutch.key_name, "Q");
    hover_menu_item();
    // Left is entry 3 of the labels and so row 4. The pointer has not moved since the capture;
    // only the end of the capture lets the hover act again.
    EXPECT_EQ(menu_focus, 4);
}

// A virtual game controller with three axes, attached before the window opens.
struct axis_capture : binding_capture_test {
    // Stays at -1 until a device is attached. TearDown runs even when SetUp stopped early, so it
    // tests this and stick before it releases them.
    int device = -1;
    SDL_Joystick *stick = nullptr;
    std::string name;

    void SetUp() override
    {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
            GTEST_SKIP() << "no joystick subsystem";
        // Three axes, two buttons and no hats; the capture below expects exactly these three axes
        // to be watched.
        device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 3, 2, 0);
        ASSERT_GE(device, 0);
        // Builds the name in the form the bindings use, with spaces and dots taken out: a device
        // called "Pad 1.0" would become "Pad10".
        for (const char *p = SDL_JoystickNameForIndex(device); *p; p++)
            if (*p != ' ' && *p != '.')
                name += *p;
        stick = SDL_JoystickOpen(device);
        ASSERT_NE(stick, nullptr);
        binding_capture_test::SetUp();
    }
    void TearDown() override
    {
        // Runs first so that the bindings give back their axes while the joystick is still open.
        binding_capture_test::TearDown();
        if (stick)
            SDL_JoystickClose(stick);
        if (device >= 0)
            SDL_JoystickDetachVirtual(device);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    void move(int axis, int16_t value)
    {
        SDL_JoystickSetVirtualAxis(stick, axis, value);
        // A virtual axis value is only picked up by SDL on an update, so without this call the
        // next read would still return the old position.
        SDL_JoystickUpdate();
    }
};

TEST_F(axis_capture, an_axis_past_half_its_range_becomes_the_binding)
{
    control_binding &throttle = control_bindings[binding_throttle];
    control_binding &brake = control_bindings[binding_front_brake];
    // All axes are put at rest first, because one that is already pushed when a capture starts is
    // left out of it.
    move(0, 0);
    move(1, 0);
    move(2, 0);
    focus(page_controls, 1);
    keys({menu_keys.key_enter, 13});
    ASSERT_EQ(binding_capture, &throttle);
    ASSERT_EQ(watched_axis_count, 3);
    // 16000 / 32768 is 0.49, just short of the threshold.
    move(1, 16000);  // not yet half
    keys({});
    EXPECT_EQ(binding_capture, &throttle);
    move(1, 20000);
    // Both axes are now past half, 20000 / 32768 = 0.61 against 18000 / 32768 = 0.55, so axis 1 is
    // chosen in the same run.
    move(2, 18000);  // the larger reading wins
    keys({});
    EXPECT_EQ(binding_capture, nullptr);
    EXPECT_EQ(throttle.key_name, nullptr);
    EXPECT_EQ(throttle.key_code, 0);
    EXPECT_EQ(std::string(throttle.axis_name), name + " axis 1");
    // The bound range runs from 1/16 to 15/16 of the full travel, which leaves some slack at rest
    // and at the end stop.
    EXPECT_FLOAT_EQ(throttle.axis_min, 0.0625f);
    EXPECT_FLOAT_EQ(throttle.axis_max, 0.9375f);
    EXPECT_EQ(shown(throttle), name + " axis 1 (Positive)");
    EXPECT_EQ(watched_axes, nullptr);
    // The binding drives its control: 20000 / 32768 is 0.57 of the way.
    ASSERT_NE(throttle.axis, nullptr);
    // read_axis gives the raw position, not one scaled to the range of the binding.
    EXPECT_EQ(read_axis(throttle.axis), 20000);

    // Axis 2 stands pushed when the next capture starts: it is ignored.
    move(1, 0);
    key(menu_keys.key_down);
    keys({menu_keys.key_enter, 13});
    ASSERT_EQ(binding_capture, &brake);
    ASSERT_EQ(watched_axis_count, 3);
    // The ignored axis keeps its slot as a null entry, so the count is still 3 and the index of a
    // slot still matches its axis number.
    EXPECT_EQ(watched_axes[2], nullptr);
    move(2, 32767);
    keys({});
    EXPECT_EQ(binding_capture, &brake);
    move(0, -30000);
    keys({});
    EXPECT_EQ(binding_capture, nullptr);
    EXPECT_EQ(std::string(brake.axis_name), name + " axis 0");
    // On the negative side both ends carry the sign, so axis_min is the end nearer to rest and not
    // the smaller number. The reading here is -30000 / 32768 = -0.92.
    EXPECT_FLOAT_EQ(brake.axis_min, -0.0625f);
    EXPECT_FLOAT_EQ(brake.axis_max, -0.9375f);
    EXPECT_EQ(shown(brake), name + " axis 0 (Negative)");

    // A key replaces an axis binding.
    move(0, 0);
    keys({menu_keys.key_enter, 13});
    keys({q, 'q'});
    EXPECT_STREQ(brake.key_name, "Q");
    EXPECT_EQ(brake.axis_name, nullptr);
    EXPECT_EQ(brake.axis, nullptr);

    // So does a configuration line: the axis handle is given back and freed
    // (a leak fails the sanitizer build).
    ASSERT_NE(throttle.axis, nullptr);
    // Throttle still holds axis 1 from the first capture, so this line has a live handle to
    // release. The parser returns 1 and stores the key named after the "(k)" prefix.
    EXPECT_EQ(parse_binding_value(&throttle, "(k)W"), 1);
    EXPECT_EQ(throttle.axis, nullptr);
    EXPECT_STREQ(throttle.key_name, "W");
}

} // namespace

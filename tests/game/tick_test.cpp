// One tick of the main loop fed from a real window's event queue.
#include "game/game.h"
#include "game/main_state.h"
#include "track/track.h"

#include <gtest/gtest.h>

namespace {

// Each test gets its own window, world and main_state, and drives them by pushing stamped key
// events and calling tick with chosen moments. main_window, track_dir and menu_page are globals
// shared with the game code, so TearDown resets them before the next test.
struct tick_fixture : ::testing::Test {
    main_state s;
    void SetUp() override
    {
        main_window = open_gl_window("Kestrun test", 64, 48, 32, 0, 16, 0, 0);
        if (!main_window)
            GTEST_SKIP() << "no display for a GL window";
        reset_settings();
        copy_control_map(s.control_map);
        for (control_binding &b : control_bindings)
            lookup_key(main_window, &b.key_code, b.key_name);
        lookup_key(main_window, &menu_keys.key_esc, "esc");
        create_world();  // the ticks step an empty race
        track_dir = "test";  // a track is loaded: the keys of the race apply
        menu_page = -1;
        s.view_mode = view_rider;
        // Opening a window can queue events of its own. They are drained here so that a tick sees
        // only what the test pushes.
        while (get_input_event(main_window, &code, &pressed)) {
        }
    }
    void TearDown() override
    {
        track_dir = nullptr;
        menu_page = -1;
        close_world();
        close_gl_window(main_window);
        main_window = nullptr;
    }
    void push(binding_id b, int down, double at)
    {
        // The time is split into whole seconds and microseconds. Adding 0.5 rounds to nearest:
        // 100.3 is held slightly low and would otherwise be cut to 299999 instead of 300000.
        window_push_event(main_window, control_bindings[b].key_code, down, (int32_t)at,
                          (int32_t)((at - (int32_t)at) * 1e6 + 0.5));
    }
    // A tick whose moment lies before now, so it takes only earlier events.
    void tick(double moment) { run_tick(&s, moment, 1000.0); }
    int32_t code;
    int pressed;
};

TEST_F(tick_fixture, keys_hold_their_control_between_press_and_release)
{
    ASSERT_NE(control_bindings[binding_throttle].key_code, 0);
    // Both events are queued before the first tick, so the control may change only when a tick's
    // moment reaches each stamp.
    push(binding_throttle, 1, 100.5);
    push(binding_throttle, 0, 100.75);
    tick(100.25);
    EXPECT_EQ(s.controls[1], 0.0f);
    tick(100.5);  // stamped at the tick's moment: taken
    EXPECT_EQ(s.controls[1], 1.0f);
    tick(100.6);
    EXPECT_EQ(s.controls[1], 1.0f);
    tick(100.8);
    EXPECT_EQ(s.controls[1], 0.0f);

    push(binding_left, 1, 101.0);
    push(binding_right, 1, 101.0);
    push(binding_lean_forward, 1, 101.0);
    tick(101.0);
    EXPECT_EQ(s.controls[0], 0.0f);   // left +1 and right -1
    EXPECT_EQ(s.controls[8], -1.0f);  // lean forward
}

TEST_F(tick_fixture, escape_pause_and_tab)
{
    ASSERT_NE(menu_keys.key_esc, 0);
    window_push_event(main_window, menu_keys.key_esc, 1, 100, 0);
    tick(100.0);
    EXPECT_EQ(menu_page, 0);
    // A second press with no release pushed between them closes the menu again, so the toggle
    // hangs on presses alone.
    window_push_event(main_window, menu_keys.key_esc, 1, 100, 100);
    tick(100.1);
    EXPECT_EQ(menu_page, -1);

    push(binding_pause, 1, 100.2);
    tick(100.2);
    EXPECT_EQ(s.paused, 1);
    push(binding_pause, 1, 100.3);
    tick(100.3);
    EXPECT_EQ(s.paused, 0);

    // The cycle starts from view_rider, set in SetUp, so the third Tab comes back to it.
    const int32_t expected[] = {view_chase, view_free, view_rider};
    for (int i = 0; i < 3; i++) {
        window_push_event(main_window, 9, 1, 101 + i, 0);  // the typed Tab
        tick(101.0 + i);
        EXPECT_EQ(s.view_mode, expected[i]) << i;
    }
}

TEST_F(tick_fixture, without_a_track_only_the_menu_keys_act)
{
    track_dir = nullptr;
    tick(100.0);
    EXPECT_EQ(s.view_mode, view_loading);
    push(binding_pause, 1, 100.1);
    tick(100.1);
    EXPECT_EQ(s.paused, 0);
    window_push_event(main_window, menu_keys.key_esc, 1, 100, 200000);
    tick(100.2);
    EXPECT_EQ(menu_page, 0);
}

} // namespace

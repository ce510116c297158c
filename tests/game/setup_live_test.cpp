// Setup pages over a race on the sample track: what reaches the local
// player's bike at once, what waits for the next full setup, and that a
// computer rider watched from the menus takes nothing.
#include "menu_fixture.h"

#include "core/files.h"
#include "sim/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace {

struct setup_live : menu_fixture {
    void SetUp() override
    {
        menu_fixture::SetUp();
        if (IsSkipped())
            return;
        setenv("KR_HOME", (std::string(KR_BINARY_DIR) + "/data").c_str(), 1);
        reset_file_index_for_tests();
        build_file_index();
        static const int tracks = discover_tracks();
        ASSERT_GT(tracks, 0);
        settings[setting_track].options = track_titles;
        settings[setting_track].option_count = track_count;
        if (int32_t k = find_track_index("rabbithill"); k >= 0)
            settings[setting_track].value = k;
        create_world();
        net_socket = -1;
        arcade_disabled = 0;
        capture_races = false;
        bike_setup = default_bike_setup;
    }
    void TearDown() override
    {
        end_race_session();
        track_dir = nullptr;
        standings_count = 0;
        close_world();
        bike_setup = default_bike_setup;
        arcade_disabled = 0;
        menu_fixture::TearDown();
        reset_file_index_for_tests();
        unsetenv("KR_HOME");
    }

    void race(std::vector<int32_t> codes, int32_t watched)
    {
        codes.resize(rider_slot_count, 0);
        restart_race(codes.data(), 0, 0, 0, 3, 0);
        ASSERT_NE(track_dir, nullptr);
        viewed_slot = watched;
        ASSERT_NE(riders[watched], nullptr);
        s.view_mode = view_rider;
    }
    void focus(int32_t page, int32_t row)
    {
        set_menu_page(page);
        key(menu_keys.key_down, row);
        ASSERT_EQ(menu_focus, row);
    }
    // The steer the bike takes from a steer input of 0.5.
    static float steer_taken(rider *r)
    {
        controls c{};
        c.steer = 0.5f;
        apply_bike_controls(r, &c);
        return r->steer;
    }
};

TEST_F(setup_live, the_local_players_bike_changes_at_once)
{
    race({1}, 0);
    rider *r = riders[0];
    ASSERT_EQ(rider_kinds[0], 0);
    const float degree = 0.017453292519943295f;

    // Suspension and gearing, through the full setup.
    float spring = r->fork_spring;
    focus(page_suspension, 3);  // Fork Spring Rate 50 -> 51
    key(menu_keys.key_right);
    EXPECT_FLOAT_EQ(r->fork_spring,
                    r->spec.fork_spring_min + 0.51f * (r->spec.fork_spring_max - r->spec.fork_spring_min));
    EXPECT_GT(r->fork_spring, spring);
    focus(page_suspension, 10);  // Countershaft Sprocket 0 -> 1
    key(menu_keys.key_right);
    EXPECT_FLOAT_EQ(r->final_drive, r->spec.rear_sprocket / (r->spec.front_sprocket + 1));

    // Stability brings its presets along.
    focus(page_bike_setup, 10);
    key(menu_keys.key_left);
    EXPECT_FLOAT_EQ(rider_roll_damping(r), 79.75f);

    // Advanced stability, each through its own setter.
    focus(page_stability, 2);  // Roll Damping 79.75 -> 78.75
    key(menu_keys.key_left);
    EXPECT_FLOAT_EQ(rider_roll_damping(r), 78.75f);
    focus(page_stability, 3);  // Roll Limit Angle 35 -> 36 degrees
    key(menu_keys.key_right);
    EXPECT_FLOAT_EQ(rider_roll_limit_angle(r), 36 * degree);
    focus(page_stability, 7);  // Max Steering Force 400 -> 405
    key(menu_keys.key_right);
    EXPECT_FLOAT_EQ(rider_max_steering_force(r), 405);
    focus(page_stability, 8);  // Direct Steering 0.05 (its preset at 99) -> 0.175
    key(menu_keys.key_right);
    EXPECT_NEAR(rider_direct_steering(r), 0.175f, 1e-6);
    focus(page_stability, 15);  // Restricted Lock Angle 5 -> 5.125 degrees
    key(menu_keys.key_right);
    EXPECT_FLOAT_EQ(r->restricted_lock, 5.125f * degree);

    // Bike Setup sliders.
    focus(page_bike_setup, 12);  // Braking Torque (Front) 250 -> 260
    key(menu_keys.key_right);
    EXPECT_FLOAT_EQ(r->brake_torque, 260);
    focus(page_bike_setup, 14);  // Max Dab Speed 20 -> 19 mph
    key(menu_keys.key_left);
    EXPECT_FLOAT_EQ(r->max_dab_speed, 19 * 1.4666667f);

    // The options with setters of their own.
    ASSERT_EQ(rider_arcade(r), 1);
    focus(page_bike_setup, 15);
    key(menu_keys.key_right);
    EXPECT_EQ(rider_arcade(r), 0);
    arcade_disabled = 1;  // the server's "no_arcade"
    key(menu_keys.key_right);
    EXPECT_EQ(choice_index(setting_arcade), 1);
    EXPECT_EQ(rider_arcade(r), 0);
    arcade_disabled = 0;

    ASSERT_EQ(rider_front_antilock(r), 1);
    focus(page_bike_setup, 16);
    key(menu_keys.key_right);
    EXPECT_EQ(rider_front_antilock(r), 0);
    ASSERT_EQ(rider_rear_antilock(r), 0);
    focus(page_bike_setup, 17);
    key(menu_keys.key_right);
    EXPECT_EQ(rider_rear_antilock(r), 1);

    focus(page_bike_setup, 18);
    for (int32_t mode : {3, 2, 0}) {  // Yes, Front Only, No
        key(menu_keys.key_right);
        EXPECT_EQ(rider_stop_wheelies(r), mode);
    }
    focus(page_bike_setup, 19);
    key(menu_keys.key_right);
    EXPECT_EQ(rider_auto_shift(r), 0);
    focus(page_bike_setup, 20);
    key(menu_keys.key_right);
    EXPECT_EQ(rider_auto_dab(r), 0);

    // Reversed Steering waits for the next full setup.
    EXPECT_FLOAT_EQ(steer_taken(r), -0.5f);
    focus(page_bike_setup, 22);
    key(menu_keys.key_right);
    EXPECT_EQ(choice_index(setting_reverse_steering), 0);
    EXPECT_FLOAT_EQ(steer_taken(r), -0.5f);
    focus(page_suspension, 1);
    key(menu_keys.key_right);
    EXPECT_FLOAT_EQ(steer_taken(r), 0.5f);
    // That full setup kept what the options had set.
    EXPECT_EQ(rider_front_antilock(r), 0);
    EXPECT_EQ(rider_stop_wheelies(r), 0);
    EXPECT_EQ(rider_auto_dab(r), 0);
    EXPECT_FLOAT_EQ(rider_max_steering_force(r), 405);
}

TEST_F(setup_live, a_watched_computer_rider_takes_nothing)
{
    race({2, 1}, 0);
    ASSERT_EQ(rider_kinds[0], 2);
    ASSERT_EQ(rider_kinds[1], 0);
    struct state {
        float fork_spring, final_drive, roll_damping, brake_torque, max_steering_force;
        uint8_t flags;
        bool operator==(const state &) const = default;
    };
    auto state_of = [](const rider *r) {
        return state{r->fork_spring, r->final_drive, rider_roll_damping(r), r->brake_torque,
                     rider_max_steering_force(r), r->option_flags};
    };
    // Paused, so that only the menu could change the riders (the auto pilot
    // sets its own rider's options as it rides).
    s.paused = 1;
    state robot = state_of(riders[0]), player = state_of(riders[1]);
    const bike_setup_values setup = bike_setup;

    focus(page_bike_setup, 10);
    key(menu_keys.key_left);
    focus(page_suspension, 3);
    key(menu_keys.key_right);
    focus(page_suspension, 10);
    key(menu_keys.key_right);
    focus(page_stability, 2);
    key(menu_keys.key_left);
    focus(page_stability, 7);
    key(menu_keys.key_right);
    focus(page_bike_setup, 12);
    key(menu_keys.key_right);
    for (int32_t row = 15; row <= 20; row++) {
        focus(page_bike_setup, row);
        key(menu_keys.key_right);
    }
    ASSERT_NE(riders[0], nullptr);
    EXPECT_TRUE(state_of(riders[0]) == robot);
    EXPECT_TRUE(state_of(riders[1]) == player);
    EXPECT_EQ(memcmp(&bike_setup, &setup, sizeof setup), 0);

    // The next race gives the player all of it.
    race({1}, 0);
    EXPECT_FLOAT_EQ(rider_max_steering_force(riders[0]), 405);
    EXPECT_EQ(rider_arcade(riders[0]), 0);
    EXPECT_EQ(rider_stop_wheelies(riders[0]), 3);
}

} // namespace

// The bulldozer in a race: the console's "toggledozer", the tick's controls
// on it in view 1, the view rules, and its end with a restart or shutdown.
#include "game/console.h"

#include "race_fixture.h"

#include "render/render.h"

namespace {

// Inside the tests plain run(n) calls the fixture's member, while ::run is the global loop state.
// That state outlives a test, so the view and control map are set up both before and after each
// one.
struct dozer_play : race_test::race_fixture {
    void SetUp() override
    {
        race_fixture::SetUp();
        menu_page = -1;
        ::run.view_mode = view_rider;
        ::run.paused = 0;
        copy_control_map(::run.control_map);
    }
    void TearDown() override
    {
        copy_control_map(::run.control_map);
        ::run.view_mode = view_rider;
        race_fixture::TearDown();
        // Checked only after the base TearDown, so a test may end with a bulldozer still in the
        // race.
        EXPECT_EQ(dozer_vehicle, nullptr) << "the shutdown removes it";
    }

    /// Holds a control binding at `value` (a key held or released).
    void hold(binding_id b, float value)
    {
        // Rows are matched by the binding's address, and every row bound to it gets the value. The
        // value stays until the next hold(), so a test has to release its keys itself.
        for (control_map_row &row : ::run.control_map)
            if (row.binding == &control_bindings[b])
                row.value = value;
    }
    /// Main-loop ticks without a window: no input events, the held controls.
    void ticks(int32_t n)
    {
        for (int32_t k = 0; k < n; k++)
            run_tick(&::run, 0, 0);
    }
    // One touching wheel is enough. Point, normal and depth are filled in for the call, but only
    // hit or miss counts here.
    static bool wheel_in_ground(const dozer *d)
    {
        for (dBodyID wheel : d->wheels) {
            const dReal *p = dBodyGetPosition(wheel);
            const float centre[3] = {(float)p[0], (float)p[1], (float)p[2]};
            float point[3], normal[3], depth;
            if (sphere_terrain_hit(track_terrain, centre, 1, point, normal, &depth))
                return true;
        }
        return false;
    }
    // Needs a bulldozer to exist. ODE returns a pointer to the body's current position, so a value
    // to compare with later must be copied out first.
    static const dReal *chassis() { return dBodyGetPosition(dozer_chassis_body(dozer_vehicle)); }
};

TEST_F(dozer_play, toggledozer_makes_it_beside_the_watched_rider_and_removes_it)
{
    EXPECT_EQ(run_console_line("/toggledozer"), 1);
    // The command still returns 1 here: it was recognised, though nothing could be made.
    EXPECT_EQ(dozer_vehicle, nullptr) << "no track loaded";
    EXPECT_FALSE(printed("Bulldozer"));

    restart({1});
    run(64);
    rider *player = riders[viewed_slot];
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(run_console_line("/toggledozer"), 1);
    ASSERT_NE(dozer_vehicle, nullptr);
    EXPECT_TRUE(printed("Bulldozer ON"));
    EXPECT_EQ(::run.view_mode, view_dozer);
    const dReal *p = frame_position(player);
    // Only x and z are compared, since the height differs by the lift off the ground.
    EXPECT_NEAR(chassis()[0], p[0], 1e-3);
    EXPECT_NEAR(chassis()[2], p[2], 1e-3);
    EXPECT_FALSE(wheel_in_ground(dozer_vehicle)) << "lifted clear of the ground";
    // Not more than one lift too high: a quarter foot lower a wheel touches.
    translate_dozer(dozer_vehicle, 0, -0.25f, 0);
    EXPECT_TRUE(wheel_in_ground(dozer_vehicle));
    // Undoes the quarter foot of the probe above.
    translate_dozer(dozer_vehicle, 0, 0.25f, 0);
    fix_up_view(&::run);
    EXPECT_EQ(::run.view_mode, view_dozer) << "kept while the bulldozer exists";

    // A refused line must leave the bulldozer in place, because the next toggle is expected to
    // remove it.
    EXPECT_EQ(run_console_line("/toggledozer now"), 0) << "the whole word only";
    EXPECT_EQ(run_console_line("/toggledozer"), 1);
    EXPECT_EQ(dozer_vehicle, nullptr);
    EXPECT_TRUE(printed("Bulldozer OFF"));
    EXPECT_EQ(::run.view_mode, view_rider);
    ::run.view_mode = view_dozer;
    fix_up_view(&::run);
    EXPECT_EQ(::run.view_mode, view_rider) << "no view 1 without a bulldozer";
}

TEST_F(dozer_play, not_while_connected)
{
    restart({1});
    net_socket = 3;  // only looked at, never used here
    EXPECT_EQ(run_console_line("/toggledozer"), 1);
    // Put back before the checks, so that neither they nor the shutdown see a connection.
    net_socket = -1;
    EXPECT_TRUE(printed("Not while connected"));
    EXPECT_EQ(dozer_vehicle, nullptr);
    EXPECT_EQ(::run.view_mode, view_rider);
    EXPECT_FALSE(printed("Bulldozer"));
}

TEST_F(dozer_play, the_players_controls_drive_it_and_leave_the_bike_alone)
{
    restart({1});
    run(64);
    ASSERT_EQ(run_console_line("/toggledozer"), 1);
    ASSERT_NE(dozer_vehicle, nullptr);
    dozer *d = dozer_vehicle;
    rider *player = riders[viewed_slot];
    // Let it come to rest first, so the tilt and position read below are not those of a falling
    // machine.
    ticks(128);  // it settles on the ground
    const float tilt = d->blade_tilt;

    hold(binding_throttle, 1);
    hold(binding_left, 1);
    ticks(1);
    // Full throttle with left held gives even wheels 8 and odd wheels 12. Their mean, 10, is the
    // size of the straight reverse speed checked below.
    for (int k = 0; k < dozer_wheel_count; k++)
        EXPECT_FLOAT_EQ(dJointGetHingeParam(d->wheel_joints[k], dParamVel), k % 2 ? 12.0f : 8.0f) << k;
    EXPECT_EQ(rider_throttle(player), 0.0f) << "the bike gets no throttle";
    hold(binding_left, 0);
    // Copied as a number, because the position behind chassis() changes with the ticks that
    // follow.
    const double z0 = chassis()[2];
    ticks(256);
    EXPECT_LT(chassis()[2], z0 - 10) << "blade first along -z";
    EXPECT_FLOAT_EQ(d->blade_tilt, tilt) << "the blade stays where it was left";
    hold(binding_throttle, 0);
    hold(binding_back_up, 1);
    ticks(1);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(d->wheel_joints[0], dParamVel), -10.0f);
    hold(binding_back_up, 0);

    // Lean back raises the blade by half a tilt per second, lean forward lowers it.
    hold(binding_lean_backward, 1);
    ticks(64);
    // 64 ticks are half a second, so the blade gains 0.25 but stops at 1: from 0.9 it would reach
    // 1, not 1.15.
    EXPECT_NEAR(d->blade_tilt, std::min(tilt + 0.25f, 1.0f), 1e-4);
    hold(binding_lean_backward, 0);
    hold(binding_lean_forward, 1);
    ticks(128);
    // A full second down takes off 0.5, counted from the capped value: 1 becomes 0.5.
    EXPECT_NEAR(d->blade_tilt, std::min(tilt + 0.25f, 1.0f) - 0.5f, 1e-4);
    hold(binding_lean_forward, 0);
    const float left_at = d->blade_tilt;
    ticks(32);
    // Exact equality: with both keys released the blade must not drift at all.
    EXPECT_EQ(d->blade_tilt, left_at);

    // Each press of a shift key steps through the blade modes once.
    const struct {
        binding_id key;
        int32_t mode;
        const char *message;
    } presses[] = {{binding_upshift, 1, "Blade: dig"},
                   {binding_upshift, 2, "Blade: fill"},
                   {binding_upshift, 3, "Blade: smooth"},
                   {binding_upshift, 0, "Blade: dig and push"},
                   {binding_downshift, 3, "Blade: smooth"}};
    // Each row starts from the mode the row before left, so their order matters. Upshift goes from
    // 3 round to 0, and downshift from 0 back to 3.
    for (const auto &press : presses) {
        // Emptied for each press, so the count below covers this press alone.
        clear_console_lines();
        hold(press.key, 1);
        // Held for 20 ticks to show that a long press still steps once. The released ticks after
        // it let the next press of the same key count as a new one.
        ticks(20);
        hold(press.key, 0);
        ticks(2);
        EXPECT_EQ(d->blade_mode, press.mode) << press.message;
        EXPECT_EQ(printed_count("Blade: "), 1) << press.message;
        EXPECT_TRUE(printed(press.message));
    }
}

TEST_F(dozer_play, a_restart_removes_it)
{
    restart({1});
    ASSERT_EQ(run_console_line("/toggledozer"), 1);
    ASSERT_NE(dozer_vehicle, nullptr);
    run(32);
    restart({1});
    EXPECT_EQ(dozer_vehicle, nullptr);
    // The restart took the bulldozer away while its view was still chosen, so the view has to fall
    // back to the rider.
    fix_up_view(&::run);
    EXPECT_EQ(::run.view_mode, view_rider);
    run(32);
    // One left for the shutdown.
    ASSERT_EQ(run_console_line("/toggledozer"), 1);
    ASSERT_NE(dozer_vehicle, nullptr);
    run(32);
}

// The view shows the ground from behind the chassis, whatever rider is watched.
TEST_F(dozer_play, its_camera_follows_the_chassis_from_behind)
{
    restart({2});
    ASSERT_EQ(run_console_line("/toggledozer"), 1);
    ASSERT_NE(dozer_vehicle, nullptr);
    ::run.view_mode = view_dozer;
    // An empty slot shows that neither the view rule nor the camera leans on a watched rider.
    viewed_slot = 77;  // no rider there
    fix_up_view(&::run);
    EXPECT_EQ(::run.view_mode, view_dozer);
    float eye[3], target[3];
    const float centre[3] = {0, 0, 0};
    body_chase_camera_eye(dozer_chassis_body(dozer_vehicle), centre, eye, target);
    const dReal *p = chassis();
    // Steps over c = 1: height is left out, and only x and z must match the chassis.
    for (int c = 0; c < 3; c += 2)
        EXPECT_FLOAT_EQ(target[c], (float)p[c]);
    EXPECT_NEAR(eye[2] - target[2], third_person_distance, 1e-3) << "behind: it heads along -z";
    EXPECT_NEAR(eye[0], target[0], 1e-3);
    // A lower bound only, so the eye may sit higher than the usual height.
    EXPECT_GE(eye[1], target[1] + third_person_height - 1e-3);
}

} // namespace

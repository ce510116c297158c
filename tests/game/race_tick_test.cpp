// The race tick: the start gates, riders driven from outside, the false start.
#include "race_fixture.h"

namespace {

using race_test::race_fixture;

statue &gate_statue(int32_t gate)
{
    return ((statue *)statues.data)[start_gate_statues[gate]];
}

TEST_F(race_fixture, a_start_gate_falls_in_an_eighth_of_a_second_unless_it_is_hit)
{
    restart({2});
    ASSERT_GE(start_gate_count, 8);
    race_tick = start_tick;
    run(1);  // the drop tick itself: still up
    EXPECT_EQ(start_gate_drop[5], 1.0f);
    for (int32_t k = 1; k <= 16; k++) {
        if (k == 8)
            gate_statue(6).last_hit_tick = race_tick;  // a rider leans on gate 6 in this tick
        run(1);
        EXPECT_FLOAT_EQ(start_gate_drop[5], 1.0f - (float)k / 16) << k;
        EXPECT_FLOAT_EQ(start_gate_drop[6], 1.0f - (float)(k - (k >= 8)) / 16) << k;
    }
    run(1);
    EXPECT_EQ(start_gate_drop[6], 0.0f);

    // Down, each gate stands as the ground under it turns it; up, tilted by 3 pi / 16 about x.
    float ground[9];
    statue &s = gate_statue(5);
    terrain_orientation(ground, s.x, s.z, s.angle);
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(s.rotation[k], ground[k], 1e-6) << k;
    statue &up = gate_statue(9);
    start_gate_drop[9] = 1;
    race_tick = start_tick;
    run(1);
    terrain_orientation(ground, up.x, up.z, up.angle);
    double a = 3 * M_PI / 16;
    // The second column of the product with the tilt: ground column 1 cos a - column 2 sin a.
    for (int row = 0; row < 3; row++)
        EXPECT_NEAR(up.rotation[3 * row + 1], ground[3 * row + 1] * std::cos(a) - ground[3 * row + 2] * std::sin(a),
                    1e-6);
}

TEST_F(race_fixture, gates_stop_moving_ten_seconds_after_the_drop)
{
    restart({2});
    race_tick = start_tick + 10 * 128 + 1;
    run(1);
    EXPECT_EQ(start_gate_drop[5], 1.0f);
}

// Moves the bike so that its frame stands above (x, z), as high over the ground as before.
void move_bike(rider *r, float x, float z)
{
    const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
    float dy = terrain_height(track_terrain, x, z) - terrain_height(track_terrain, (float)p[0], (float)p[2]);
    translate_bike(r, x - (float)p[0], dy, z - (float)p[2]);
}

double frame_speed(const rider *r)
{
    const dReal *v = dBodyGetLinearVel(r->bodies[body_frame]);
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

TEST_F(race_fixture, a_replay_rider_passes_through_riders_and_statues)
{
    // Rider 1 on rider 0, then in a hay bale: as a computer rider it hits
    // both, as a replay rider neither.
    for (int32_t kind : {2, 1}) {
        restart({2, 2});
        const dReal *p = frame_position(riders[0]);
        move_bike(riders[1], (float)p[0] + 0.5f, (float)p[2]);
        rider_kinds[1] = kind;
        if (kind == 1)
            disable_bike_bodies(riders[1]);
        run(4);
        if (kind == 1)
            EXPECT_LT(frame_speed(riders[0]), 1.0) << "nothing pushed rider 0";
        else
            EXPECT_GT(frame_speed(riders[0]), 1.0) << "two riders in one place push each other";

        restart({2, 2});
        // The first statue after the start gates' is a hay bale.
        int32_t bale = start_gate_statues[start_gate_count - 1] + 1;
        ASSERT_LT(bale, statues.count);
        statue &s = ((statue *)statues.data)[bale];
        move_bike(riders[1], s.x, s.z);
        rider_kinds[1] = kind;
        if (kind == 1)
            disable_bike_bodies(riders[1]);
        run(2);
        if (kind == 1)
            EXPECT_EQ(s.last_hit_tick, -1);
        else
            EXPECT_GE(s.last_hit_tick, 0);
    }
}

TEST_F(race_fixture, online_a_false_start_is_held_until_fifteen_seconds_after_the_drop)
{
    restart({1});
    rider *r = riders[0];
    net_socket = 12345;  // connected, not racing
    client_slot = 0;
    race_tick = start_tick - 40;
    run(10);
    EXPECT_EQ(false_start_hold, 0) << "standing on the grid is no false start";
    // Back from the gate by 3.5 ft.
    float a = start_gate_angles[0];
    translate_bike(r, 3.5f * std::sin(a), 0, 3.5f * std::cos(a));
    int32_t moved_at = race_tick;
    run(1);
    EXPECT_EQ(false_start_hold, 1920 + start_tick - moved_at);
    EXPECT_EQ(printed_count("15 second false start penalty"), 1);
    while (race_tick < start_tick + 1920)
        run(1);
    EXPECT_EQ(false_start_hold, 1);
    EXPECT_EQ(r->front_brake, 1.0f);
    EXPECT_EQ(r->throttle, 0.0f);
    run(1);
    EXPECT_EQ(false_start_hold, 0);
    EXPECT_EQ(printed_count("15 second false start penalty"), 1) << "said once";
}

} // namespace

namespace {

TEST_F(race_fixture, a_rider_far_behind_is_out_of_contention)
{
    restart({2, 2, 2});
    rider *ahead = riders[0], *behind = riders[1];
    for (int32_t g = 0; g < 6; g++)
        store_gate_tick(ahead, g, start_tick + 640 * g);
    ahead->gates_passed = 6;
    for (int32_t g = 0; g < 3; g++)
        store_gate_tick(behind, g, start_tick + 900 * g);
    behind->gates_passed = 3;
    update_standings();
    // Behind's last gate at T; the leader took 640 ticks over the next one:
    // out once T + 1.5 x 640 ticks + 10 s have gone by.
    int32_t last = start_tick + 1800;
    race_tick = last + 960 + 1280 - 1;
    EXPECT_EQ(is_rider_out_of_contention(behind), 0);
    race_tick++;
    EXPECT_EQ(is_rider_out_of_contention(behind), 1);
    EXPECT_EQ(is_rider_out_of_contention(ahead), 0) << "nobody ahead of the leader";
    off_course_scale = 3;
    EXPECT_EQ(is_rider_out_of_contention(behind), 0);
    off_course_scale = 1.5;

    // A leader whose tick there is unknown says nothing; the next one ahead decides.
    store_gate_tick(ahead, 3, -1);
    EXPECT_EQ(is_rider_out_of_contention(behind), 0);
    for (int32_t g = 0; g < 4; g++)
        store_gate_tick(riders[2], g, start_tick + 100 * g);
    riders[2]->gates_passed = 4;
    update_standings();
    EXPECT_EQ(is_rider_out_of_contention(behind), 1);

    // Within 10 s of its last gate never, finished always after that.
    race_tick = last + 1279;
    behind->finished = 1;
    EXPECT_EQ(is_rider_out_of_contention(behind), 0);
    race_tick = last + 1280;
    EXPECT_EQ(is_rider_out_of_contention(behind), 1);
}

} // namespace

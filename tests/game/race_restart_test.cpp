// Race restart: the line-up, the roster's shuffle, the grid, time trials and
// the riders standing still on the grid.
#include "race_fixture.h"

#include "sound/sound.h"

#include <random>
#include <set>

namespace {

using race_test::race_fixture;

// The roster order and the gate-drop tick a restart draws from its seed.
struct draw {
    int32_t order[roster_size];
    int32_t start;
};

// Repeats the restart's random draws in the same order: one generator word for each shuffle step,
// then one for the gate drop. A draw added or moved in the restart changes everything after it.
draw expected_draw(uint32_t seed)
{
    std::mt19937 generator(seed);
    draw d;
    for (int32_t k = 0; k < roster_size; k++)
        d.order[k] = k;
    // The remainder is by k, not k + 1, so an entry is never swapped with itself. That is what
    // makes the order a single cycle.
    for (int32_t k = roster_size - 1; k >= 1; k--)
        std::swap(d.order[k], d.order[(generator() >> 16) % (uint32_t)k]);
    uint32_t word = generator();
    // Gives 13 up to just under 15 seconds at 128 ticks a second: a zero word makes 1664, the
    // largest makes 1919 after the fraction is dropped.
    d.start = (int32_t)((13 + 2 * ((word & 0x7fffffffu) / 2147483648.0)) * 128);
    return d;
}

TEST_F(race_fixture, shuffle_and_gate_drop_follow_the_ending_race_tick)
{
    // The tick at which the old race ends is the seed, so it has to be set before the restart puts
    // it back to 0.
    race_tick = 123456;
    restart({2});
    draw d = expected_draw(123456);
    for (int32_t k = 0; k < roster_size; k++)
        EXPECT_EQ(roster_order[k], d.order[k]) << k;
    EXPECT_EQ(start_tick, d.start);
    EXPECT_GE(start_tick, 1664);
    EXPECT_LE(start_tick, 1919);
    // A single cycle: following the order from 0 visits every robot once.
    std::set<int32_t> seen;
    // Stops at the first index seen twice; a shorter cycle would leave the set smaller than the
    // roster.
    for (int32_t k = 0; seen.insert(k).second;)
        k = d.order[k];
    EXPECT_EQ(seen.size(), (size_t)roster_size);
    EXPECT_EQ(race_tick, 0);
    EXPECT_EQ(start_ready_tick, 640);
}

TEST_F(race_fixture, lineup_codes_make_their_riders)
{
    // The codes in slot order: the player twice, numbers 42 and 5, any 125, any 250, and an empty
    // slot.
    std::vector<int32_t> codes = {1, 1, 1042, 1005, 3, 4, 0};
    codes.resize(7 + 81, 2);  // more computer riders than the roster holds
    race_tick = 777;
    restart(codes);
    draw d = expected_draw(777);
    // What the restart does to the order, done by hand.
    int32_t *order = d.order;
    // Searches from the end of the order down to just after next and swaps the first match into
    // that position. With no match there the order stays as it is, so the robot already at next is
    // used.
    auto bring = [order](int32_t next, auto match) {
        for (int32_t k = roster_size - 1; k > next; k--)
            if (match(robot_roster[order[k]])) {
                std::swap(order[k], order[next]);
                return;
            }
    };
    ASSERT_TRUE(riders[0]);
    EXPECT_EQ(rider_kinds[0], 0);
    EXPECT_EQ(viewed_slot, 0);
    EXPECT_FALSE(riders[1]) << "only the first code 1 is the player";
    EXPECT_EQ(rider_kinds[1], 1);

    // Position 0 of the order goes to slot 2, the first computer rider; each later one takes the
    // next position.
    bring(0, [](const robot &r) { return strcmp(r.number, "42") == 0; });
    ASSERT_TRUE(riders[2]);
    EXPECT_EQ(rider_kinds[2], 2);
    EXPECT_STREQ(rider_number(riders[2]), "42");
    EXPECT_STREQ(robot_roster[order[0]].number, "42");
    EXPECT_STREQ(rider_bike_name(riders[2]), "crf250(2008)");
    EXPECT_EQ(riders[2]->personality, 1) << "steady";

    // No robot carries 5: the next robot's bike with the number asked for.
    ASSERT_TRUE(riders[3]);
    EXPECT_STREQ(rider_number(riders[3]), "5");
    EXPECT_STREQ(rider_bike_name(riders[3]), alias_bike_name(robot_roster[order[1]].bike));

    bring(2, [](const robot &r) { return strstr(r.bike, "125") != nullptr; });
    EXPECT_STREQ(rider_number(riders[4]), robot_roster[order[2]].number);
    EXPECT_NE(strstr(rider_bike_name(riders[4]), "125"), nullptr);
    bring(3, [](const robot &r) { return strstr(r.bike, "250") != nullptr; });
    EXPECT_STREQ(rider_number(riders[5]), robot_roster[order[3]].number);
    EXPECT_NE(strstr(rider_bike_name(riders[5]), "250"), nullptr);

    EXPECT_FALSE(riders[6]) << "no replay rider to take the slot";
    for (int32_t slot = 7; slot < 7 + 76; slot++) {
        ASSERT_TRUE(riders[slot]) << slot;
        EXPECT_EQ(rider_kinds[slot], 2);
        // Slots 2 to 5 used positions 0 to 3, so slot 7 takes position 4 and slot 82 takes
        // position 79, the last.
        const robot &row = robot_roster[order[slot - 3]];
        EXPECT_STREQ(rider_number(riders[slot]), row.number) << slot;
        EXPECT_STREQ(rider_bike_name(riders[slot]), alias_bike_name(row.bike)) << slot;
    }
    for (int32_t slot = 7 + 76; slot < rider_slot_count; slot++)
        EXPECT_FALSE(riders[slot]) << "past the roster's 80 robots: " << slot;
    // The player and the 80 robots.
    EXPECT_EQ(standings_count, 81);
}

TEST_F(race_fixture, an_empty_lineup_shows_one_computer_rider)
{
    // Points the view at a slot that the new race leaves empty.
    viewed_slot = 7;
    restart({});
    ASSERT_TRUE(riders[0]);
    EXPECT_EQ(rider_kinds[0], 2);
    for (int32_t slot = 1; slot < rider_slot_count; slot++)
        EXPECT_FALSE(riders[slot]);
    EXPECT_EQ(viewed_slot, 0) << "the leader is watched when the watched slot is empty";
}

TEST(race_aliases, exact_names_only)
{
    // "crf2500" would catch a match on the start of the name, and "CRF250" one that ignores case;
    // names without an alias come back unchanged.
    const char *cases[][2] = {
        {"crf250", "crf250(2008)"}, {"kx250f", "kx250f(2008)"}, {"rmz250", "rmz250(2008)"},
        {"yz250f", "yz250f(2008)"}, {"crf250(2013)", "crf250(2013)"}, {"CRF250", "CRF250"},
        {"yz250", "yz250"},         {"kx125", "kx125"},             {"crf2500", "crf2500"},
    };
    for (auto &c : cases)
        EXPECT_STREQ(alias_bike_name(c[0]), c[1]) << c[0];
}

TEST(race_grid, rows_behind_the_gates_or_a_line_through_the_middle)
{
    // The grid is computed from globals, so they are replaced here and put back at the end for the
    // tests that follow.
    int32_t saved_count = start_gate_count;
    start_gate_count = 4;
    for (int32_t g = 0; g < 4; g++) {
        start_gate_positions[g][0] = 100.0f + 4.0f * (float)g;
        start_gate_positions[g][2] = 200.0f;
        start_gate_angles[g] = 0.5f * (float)g;
    }
    // Slot 5 with four gates is 5 % 4 = 1 and 5 / 4 = 1. The front row stands 0.625 ft behind its
    // gate and the next row 10 ft further, at 10.625, measured along the gate's heading.
    grid_place p = starting_grid_place(5);  // gate 1, row 1
    EXPECT_FLOAT_EQ(p.heading, 0.5f);
    EXPECT_NEAR(p.x, 104.0f + 10.625f * std::sin(0.5f), 1e-4);
    EXPECT_NEAR(p.z, 200.0f + 10.625f * std::cos(0.5f), 1e-4);
    grid_place front = starting_grid_place(2);
    EXPECT_NEAR(std::hypot(front.x - 108.0f, front.z - 200.0f), 0.625, 1e-5);

    // Without gates the riders line up through the middle of the terrain, 5 ft apart: slot 7 of a
    // 512 ft field stands at x = 35 + 256 = 291.
    start_gate_count = 0;
    terrain field{};
    field.world_width = 512;
    terrain *saved = track_terrain;
    track_terrain = &field;
    for (int32_t slot : {0, 1, 7}) {
        grid_place q = starting_grid_place(slot);
        EXPECT_FLOAT_EQ(q.x, 5.0f * (float)slot + 256.0f);
        EXPECT_FLOAT_EQ(q.z, 256.0f);
        EXPECT_FLOAT_EQ(q.heading, 0.0f);
    }
    track_terrain = saved;
    start_gate_count = saved_count;
}

TEST_F(race_fixture, riders_stand_on_the_grid_and_stay_up)
{
    // Twelve riders on ten gates put slots 10 and 11 in the second row.
    restart({1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2});
    ASSERT_EQ(start_gate_count, 10);
    for (int32_t slot = 0; slot < 12; slot++) {
        rider *r = riders[slot];
        ASSERT_TRUE(r) << slot;
        // The frame stands where the grid puts the bike's origin, turned about it.
        grid_place place = starting_grid_place(slot);
        const dReal *p = frame_position(r);
        // The frame sits off the bike's origin; turning the bike moves it around that origin but
        // keeps the horizontal distance, so this holds for any heading.
        double rest = std::hypot(r->spec.frame_position[0], r->spec.frame_position[2]);
        EXPECT_NEAR(std::hypot(p[0] - place.x, p[2] - place.z), rest, 1e-3) << slot;
        // Turned by the gate's heading about the vertical.
        const dReal *R = dBodyGetRotation(r->bodies[body_frame]);
        EXPECT_NEAR(R[0], std::cos(place.heading), 1e-5) << slot;
        EXPECT_NEAR(R[2], std::sin(place.heading), 1e-5) << slot;
        // On the ground and clear of it.
        EXPECT_FALSE(collide_rider_with_terrain(r)) << slot;
        // Contact joints made by the check are removed so that they do not act in the next step.
        dJointGroupEmpty(contact_group);
    }
    const dReal *p0 = frame_position(riders[0]);
    for (int k = 0; k < 3; k++)
        EXPECT_FLOAT_EQ(start_point[k], (float)p0[k]);
    EXPECT_EQ(standings_count, 12);
    EXPECT_EQ(results_written, 0);
    EXPECT_EQ(final_lap, 3);
    EXPECT_EQ(halfway_lap, 2);

    // A bike placed inside the ground would be pushed out hard in the first tick, which shows as
    // speed.
    run(1);
    for (int32_t slot = 0; slot < 12; slot++)
        for (dBodyID b : riders[slot]->bodies) {
            const dReal *v = dBodyGetLinearVel(b);
            EXPECT_LT(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0) << slot;
        }
    // Together with the tick above this is three seconds, well before the earliest gate drop at
    // 1664, so the riders should still be waiting.
    run(3 * 128 - 1);
    for (int32_t slot = 1; slot < 12; slot++) {
        rider *r = riders[slot];
        const dReal *R = dBodyGetRotation(r->bodies[body_frame]);
        // R[5] is the vertical part of the frame's own up axis; 0.95 allows a lean of about 18
        // degrees.
        EXPECT_GT(R[5], 0.95) << "upright: " << slot;
        EXPECT_GT(r->front_contact.depth, 0.0f) << slot;
        EXPECT_GT(r->rear_contact.depth, 0.0f) << slot;
        EXPECT_EQ(r->crash_countdown, 0) << slot;
    }
}

TEST_F(race_fixture, a_time_trial_is_under_way_at_once)
{
    restart_race(nullptr, 0, 0, 0, 1000, 0);
    EXPECT_EQ(time_trial_mode, 1);
    // 300 seconds at 128 ticks, far past the latest possible gate drop at 1919, so there is no
    // wait at the gate.
    EXPECT_EQ(race_tick, 38400);
    EXPECT_GT(race_tick, start_tick);
    ASSERT_TRUE(riders[0]);
    EXPECT_EQ(rider_kinds[0], 0);
    for (int32_t slot = 1; slot < rider_slot_count; slot++)
        EXPECT_FALSE(riders[slot]);
    // Back at the checkpoint before the lap line.
    ASSERT_EQ(first_lap_length, 12);
    // Positions 0 to 9 count as passed, which leaves position 10 and then the lap line at 11 as
    // the next two.
    EXPECT_EQ(riders[0]->gates_passed, 10);
    int32_t c = gate_checkpoint(10);
    const dReal *p = frame_position(riders[0]);
    double rest = std::hypot(riders[0]->spec.frame_position[0], riders[0]->spec.frame_position[2]);
    EXPECT_NEAR(std::hypot(p[0] - checkpoints[c].position[0], p[2] - checkpoints[c].position[2]), rest, 1e-3);
}

TEST_F(race_fixture, a_track_that_fails_to_load_leaves_no_riders)
{
    // Riders exist before the failing restart, so the last check shows that they were removed and
    // not merely never made.
    restart({2, 2});
    ASSERT_TRUE(riders[0]);
    write_user_file("broken/terrain.hf", "not a height field");
    // The index was built before the broken file was written, so it is built again to include it.
    reset_file_index_for_tests();
    build_file_index();
    // Pick the broken folder as if the menu had: a track not found in the index.
    const char *saved = track_dirs[0];
    track_dirs[0] = (char *)"broken";
    settings[setting_track].value = 0;
    restart({2, 2});
    // The track list is shared by the whole program, so the real name goes back before any check.
    track_dirs[0] = (char *)saved;
    EXPECT_EQ(track_dir, nullptr);
    for (rider *r : riders)
        EXPECT_FALSE(r);
}

} // namespace

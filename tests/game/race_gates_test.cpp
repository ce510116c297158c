// Gate crossing on the sample track, bikes placed gate by gate: skipped
// gates, gates crossed again, the lap line, the finish and the close.
#include "race_fixture.h"

#include "autopilot/autopilot.h"

namespace {

using race_test::race_fixture;

class gates : public race_fixture {
protected:
    void SetUp() override
    {
        race_fixture::SetUp();
        restart({2, 2, 2});
        ASSERT_EQ(first_lap_length, 12);
        ASSERT_EQ(normal_lap_length, 12);
        race_tick = start_tick + 1000;
    }

    /// Gates 0 .. n - 1 passed, 640 ticks apart from the gate drop (tick(g) of the list when given).
    static void give_gates(rider *r, int32_t n, int32_t every = 640)
    {
        for (int32_t g = 0; g < n; g++)
            store_gate_tick(r, g, start_tick + every * g);
        r->gates_passed = n;
    }

    static std::vector<int32_t> ticks(const rider *r)
    {
        std::vector<int32_t> t;
        for (int32_t g = 0; g < r->gates_passed; g++)
            t.push_back(rider_gate_tick(r, g));
        return t;
    }
};

TEST_F(gates, skipping_one_or_two_gates_leaves_their_ticks_unknown)
{
    rider *r = riders[0];
    put_through(r, 0);
    int32_t t0 = race_tick - 1;
    put_through(r, 2);  // gate 1 skipped
    int32_t t2 = race_tick - 1;
    put_through(r, 5);  // gates 3 and 4 skipped
    int32_t t5 = race_tick - 1;
    EXPECT_EQ(ticks(r), (std::vector<int32_t>{t0, -1, t2, -1, -1, t5}));
    put_through(r, 9);  // three ahead is too far
    EXPECT_EQ(r->gates_passed, 6);
}

TEST_F(gates, driving_back_through_a_gate_retimes_only_a_skipped_one)
{
    rider *r = riders[0];
    for (int32_t g : {0, 1, 2})
        put_through(r, g);
    std::vector<int32_t> before = ticks(r);
    for (int32_t g : {2, 1, 0})  // offsets -1, -2, -3, all timed
        put_through(r, g);
    EXPECT_EQ(ticks(r), before);

    // Gate 1 skipped: taken at offset -2, and the count goes back with it.
    rider *s = riders[1];
    put_through(s, 0);
    put_through(s, 2);
    put_through(s, 1);
    EXPECT_EQ(s->gates_passed, 2);
    EXPECT_EQ(rider_gate_tick(s, 1), race_tick - 1);

    // Gates 1 and 2 skipped: gate 1 at offset -3, and gate 2 (offset -2, unknown) too.
    rider *q = riders[2];
    put_through(q, 0);
    put_through(q, 3);
    put_through(q, 1);
    EXPECT_EQ(q->gates_passed, 2);
    EXPECT_EQ(rider_gate_tick(q, 2), -1);
    EXPECT_NE(rider_gate_tick(q, 3), -1) << "ticks past the count stay";
}

TEST_F(gates, a_lap_line_cannot_be_skipped)
{
    rider *r = riders[0];
    give_gates(r, 11);  // next is the lap line, position 11
    put_through(r, 12);
    put_through(r, 13);
    EXPECT_EQ(r->gates_passed, 11);
    put_through(r, 11);
    EXPECT_EQ(r->gates_passed, 12);
    put_through(r, 14);  // a gate that is no lap line may be skipped
    EXPECT_EQ(r->gates_passed, 15);
}

TEST_F(gates, without_a_normal_lap_nothing_is_timed_or_divided_by_it)
{
    rider *r = riders[0];
    give_gates(riders[1], 20);
    update_standings();
    int32_t saved = normal_lap_length;
    normal_lap_length = 0;
    put_through(r, 0);
    EXPECT_EQ(r->gates_passed, 0);
    EXPECT_EQ(laps_of_gates(20), 0);
    EXPECT_EQ(get_lap_time(riders[1], 1), 0.0f);
    EXPECT_EQ(estimate_gate_ticks(14, 16), 7680);
    riders[1]->finished = 1;
    EXPECT_EQ(course_cut_penalty(riders[1]), 0);
    normal_lap_length = saved;
}

TEST_F(gates, a_bike_placed_off_the_terrain_stands_on_its_edge)
{
    // The grid place is clamped onto the height field before it is an index.
    rider *r = riders[0];
    float edge = track_terrain->world_width;
    for (float x : {-1e12f, -5.0f, edge + 100.0f, 1e12f}) {
        place_bike_on_ground(r, x, edge / 2, 0.0f);
        EXPECT_TRUE(std::isfinite(frame_position(r)[1])) << x;
    }
    place_bike_on_ground(r, std::nanf(""), 10.0f, 0.0f);
}

TEST_F(gates, riders_finish_at_the_first_lap_line_after_the_leader)
{
    // A race of two laps: the leader finishes at its second lap line, the
    // others at their next lap line whatever lap they are on.
    restart({2, 2, 2}, 2);
    race_tick = start_tick + 1000;
    rider *leader = riders[0], *second = riders[1], *last = riders[2];
    give_gates(leader, 23, 40);  // all before now
    give_gates(second, 10, 40);
    give_gates(last, 3, 40);
    update_standings();
    put_through(leader, 23);
    EXPECT_TRUE(leader->finished);
    EXPECT_EQ(results_written, 0);
    put_through(second, 10);
    EXPECT_FALSE(second->finished);
    put_through(second, 11);
    EXPECT_TRUE(second->finished) << "one lap down, finished at its first lap line";
    put_through(second, 12);
    EXPECT_EQ(second->gates_passed, 12) << "a finished rider is timed no more";
    EXPECT_EQ(results_written, 0) << "one rider still racing";
    give_gates(last, 11, 40);
    put_through(last, 11);
    EXPECT_TRUE(last->finished);
    EXPECT_EQ(results_written, 1);
    EXPECT_EQ(final_standings_count, 3);
    EXPECT_EQ(final_standings[0].slot, 0);
    EXPECT_EQ(final_standings[1].slot, 1);
    EXPECT_NE(kr_test::read_file(user_file("results.txt")), "");

    // Closed: nothing changes any more.
    standings_entry first = standings[0];
    give_gates(last, 30);
    update_standings();
    EXPECT_EQ(standings[0].slot, first.slot);
}

TEST_F(gates, standings_order_by_gates_then_last_tick_then_slot)
{
    standings_entry cases[] = {
        {4, 10, 500}, {1, 12, 900}, {3, 10, 400}, {0, 10, 500}, {2, 0, 0},
    };
    heap_sort(cases, 5, sizeof(standings_entry), compare_standings);
    int32_t expected[] = {1, 3, 0, 4, 2};
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(cases[k].slot, expected[k]) << k;

    give_gates(riders[0], 5, 600);
    give_gates(riders[1], 5, 500);
    give_gates(riders[2], 6, 900);
    update_standings();
    ASSERT_EQ(standings_count, 3);
    EXPECT_EQ(standings[0].slot, 2);
    EXPECT_EQ(standings[1].slot, 1);
    EXPECT_EQ(standings[1].last_gate_tick, start_tick + 4 * 500);
    EXPECT_EQ(standings[2].slot, 0);
}

TEST_F(gates, laps_and_lap_times)
{
    rider *r = riders[0];
    give_gates(r, 30, 128);  // two laps and 6 gates
    int32_t gate;
    EXPECT_EQ(get_lap_and_gate(r, &gate), 2);
    EXPECT_EQ(gate, 6);
    EXPECT_FLOAT_EQ(get_lap_time(r, 1), 11.0f) << "from the gate drop to position 11";
    EXPECT_FLOAT_EQ(get_lap_time(r, 2), 12.0f);
    EXPECT_FLOAT_EQ(get_lap_time(r, -1), 12.0f);
    EXPECT_EQ(get_lap_time(r, 3), 0.0f);
    EXPECT_EQ(get_lap_time(r, 0), 0.0f);
    store_gate_tick(r, 23, -1);
    EXPECT_EQ(get_lap_time(r, 2), 0.0f) << "a needed tick unknown";
    rider *s = riders[1];
    give_gates(s, 5);
    EXPECT_EQ(get_lap_and_gate(s, &gate), 0);
    EXPECT_EQ(gate, 12);

    rewind_gates(r, 14);
    EXPECT_EQ(r->gates_passed, 14);
    EXPECT_EQ(r->gate_ticks.count, 14);
    store_gate_tick(r, 20, 77);
    EXPECT_EQ(r->gate_ticks.count, 21);
    EXPECT_EQ(rider_gate_tick(r, 17), -1);
    EXPECT_EQ(rider_gate_tick(r, 20), 77);
    store_gate_tick(r, -1, 5);  // nothing
}

TEST_F(gates, half_way_and_final_laps)
{
    restart({2, 2}, 3);
    EXPECT_EQ(halfway_lap, 2);
    EXPECT_EQ(final_lap, 3);

    // Ten minutes and one more lap; the leader has 5 laps at the limit.
    restart({2, 2}, 1, 10 * 60 * 128);
    EXPECT_EQ(final_lap, 1000000);
    EXPECT_EQ(halfway_lap, 1000000);
    give_gates(riders[0], first_lap_length + normal_lap_length, 2000);
    race_tick = time_limit / 2;
    update_standings();
    EXPECT_EQ(halfway_lap, 3);
    EXPECT_EQ(final_lap, 1000000);
    give_gates(riders[0], first_lap_length + 4 * normal_lap_length, 1400);
    race_tick = time_limit;
    update_standings();
    EXPECT_EQ(final_lap, 7);
    EXPECT_EQ(halfway_lap, 3);
    // Someone had completed lap 6 before the limit: one lap more.
    give_gates(riders[1], first_lap_length + 5 * normal_lap_length, 1000);
    update_standings();
    EXPECT_EQ(final_lap, 8);
}

TEST_F(gates, cutting_the_course_costs_time_or_whole_laps)
{
    // Two riders ride gates 3 to 6 in 1920 ticks; the third skips 4 and 5
    // and is there 2 s sooner: 2 s and the 1 s allowance.
    give_gates(riders[0], 7);
    give_gates(riders[1], 7);
    rider *cutter = riders[2];
    give_gates(cutter, 7);
    store_gate_tick(cutter, 4, -1);
    store_gate_tick(cutter, 5, -1);
    store_gate_tick(cutter, 6, rider_gate_tick(cutter, 3) + 1920 - 256);
    update_standings();
    EXPECT_EQ(estimate_gate_ticks(3, 6), 1920);
    EXPECT_EQ(course_cut_penalty(cutter), 384);
    EXPECT_EQ(course_cut_penalty(riders[0]), 0);
    EXPECT_EQ(estimate_gate_ticks(100, 200), 7680) << "nobody rode it: a minute";

    // In the normal laps the stretch is averaged over every lap ridden.
    give_gates(riders[0], 40, 100);
    give_gates(riders[1], 40, 300);
    update_standings();
    EXPECT_EQ(estimate_gate_ticks(13, 15), (2 * 100 + 2 * 300) / 2);
    EXPECT_EQ(estimate_gate_ticks(26, 27), (100 + 300) / 2);

    // A cut bigger than the best lap takes a whole lap away, the rest is time.
    restart({2, 2}, 3);
    race_tick = start_tick + 100000;
    rider *a = riders[0], *b = riders[1];
    give_gates(a, 36, 640);
    give_gates(b, 36, 600);
    // b skips the gates between 26 and 33 and reaches 33 far too soon.
    for (int32_t g = 27; g < 33; g++)
        store_gate_tick(b, g, -1);
    for (int32_t g = 33; g < 36; g++)
        store_gate_tick(b, g, rider_gate_tick(b, 26) + 100 + 600 * (g - 33));
    a->finished = b->finished = 1;
    update_standings();
    // The stretch from 26 to 33 as both ride it in lap 1, a in lap 2 too.
    int32_t expected = (7 * 640 + 7 * 600) / 2 + 128 - 100;
    EXPECT_EQ(course_cut_penalty(b), expected);
    int32_t lap = rider_gate_tick(b, 35) - rider_gate_tick(b, 23);  // the cut lap is b's best
    EXPECT_EQ(best_lap(b), 3);
    ASSERT_GT(expected, lap);
    ASSERT_EQ(results_written, 1);
    ASSERT_EQ(final_standings[1].slot, 1);
    EXPECT_EQ(final_standings[1].gates_passed, 24);
    EXPECT_EQ(final_standings[1].last_gate_tick, rider_gate_tick(b, 35) + expected - lap);
    EXPECT_EQ(final_standings[0].gates_passed, 36);
}

TEST_F(race_fixture, a_track_without_checkpoints_races_without_laps)
{
    write_user_file("testtrack/timing_gates", "startinggate:\n[60 0 200] 0\n[68 0 200] 0\n");
    select_track("testtrack");
    restart({2, 2});
    EXPECT_EQ(checkpoint_count, 0);
    EXPECT_EQ(count_segment_gates(5), 0);
    run(200);
    EXPECT_EQ(standings_count, 2);
    EXPECT_EQ(results_written, 0);
    EXPECT_EQ(get_lap_and_gate(riders[0], nullptr), 0);
    EXPECT_EQ(get_lap_time(riders[0], 1), 0.0f);
    EXPECT_EQ(riders[0]->gates_passed, 0);
}

TEST(race_laps, segment_gates_count_the_switch_points_of_the_run)
{
    // First lap 0 100001 2, normal lap 100003 4 5 100006: switch points 2 and 2.
    int32_t sequence[] = {0, 100001, 2, 100003, 4, 5, 100006};
    int32_t *saved = lap_sequence;
    int32_t saved_lengths[4] = {first_lap_length, normal_lap_length, first_lap_segments, normal_lap_segments};
    int32_t saved_count = checkpoint_count;
    lap_sequence = sequence;
    first_lap_length = 3;
    normal_lap_length = 4;
    first_lap_segments = 2;
    normal_lap_segments = 2;
    checkpoint_count = 7;
    int32_t expected[] = {0, 1, 1, 2, 2, 3, 4, 4, 4, 5, 6, 6, 6};
    for (int32_t n = 0; n < 13; n++)
        EXPECT_EQ(count_segment_gates(n), expected[n]) << n;
    EXPECT_TRUE(is_lap_line(2));
    EXPECT_TRUE(is_lap_line(6));
    EXPECT_FALSE(is_lap_line(5));
    EXPECT_EQ(gate_lap(2), 0);
    EXPECT_EQ(gate_lap(3), 1);
    EXPECT_EQ(gate_lap(7), 2);
    EXPECT_EQ(lap_end_gate(2), 6);
    EXPECT_EQ(gate_checkpoint(8), 4);
    normal_lap_length = 0;
    EXPECT_EQ(count_segment_gates(9), 2) << "no normal lap: the first lap's switch points";
    EXPECT_EQ(gate_lap(9), 0);
    EXPECT_FALSE(is_lap_line(6));
    lap_sequence = saved;
    first_lap_length = saved_lengths[0];
    normal_lap_length = saved_lengths[1];
    first_lap_segments = saved_lengths[2];
    normal_lap_segments = saved_lengths[3];
    checkpoint_count = saved_count;
}

} // namespace

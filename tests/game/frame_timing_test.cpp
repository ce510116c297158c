/*
 * Checks how real time is turned into game ticks of 1/128 second. A pass calls frame_step, which
 * reads the clock, may sleep and sets `now`, then begin_tick until it returns 0. The fake clock
 * makes every reading exact and lets sleeps be counted. Further tests cover the catch-up with a
 * server, the histogram buckets and the sharing of input events among ticks by their stamps. The
 * last test is separate and works out the leader's laps from the standings globals.
 */
#include "game/frame_timing.h"
#include "game/game.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

// Real time that moves only when the loop sleeps or the test says so.
struct fake_clock {
    double now = 100.0;
    int sleeps = 0;
    // Lambdas without captures turn into plain function pointers, so the object travels as the
    // context argument. A copied fake_clock would still drive the original through `this`.
    frame_clock clock{[](void *c) { return ((fake_clock *)c)->now; },
                      [](void *c, double s) {
                          ((fake_clock *)c)->now += s;
                          ((fake_clock *)c)->sleeps++;
                      },
                      this};
};

struct timing_fixture : ::testing::Test {
    fake_clock fake;
    frame_timing timing;
    frame_pacing pacing;
    void SetUp() override
    {
        // Starts level with the fake clock, so the first pass measures its own work and nothing
        // earlier.
        timing.last_time = fake.now;
        game_clock = 0;
        // The extremes start the wrong way round, minimum high and maximum low, so the first
        // ordinary step replaces both.
        min_frame_time = 1.0;
        max_frame_time = 0.0;
        for (int32_t &b : frame_time_histogram)
            b = 0;
    }
    // One pass after `work` seconds of drawing; returns the ticks it runs.
    int pass(double work)
    {
        fake.now += work;
        double now;
        frame_step(&timing, &pacing, &fake.clock, &now);
        int ticks = 0;
        double moment;
        // Drains all the ticks due; a part of a tick left over is carried into the next pass.
        while (begin_tick(&timing, now, &moment))
            ticks++;
        return ticks;
    }
};

TEST_F(timing_fixture, half_second_frame_runs_sixteen_ticks)
{
    // Half a second would be 64 ticks, but a step is cut to 0.125 s, which is 16. The next pass
    // runs just 3, so the lost time is not made up.
    EXPECT_EQ(pass(0.5), 16);
    EXPECT_DOUBLE_EQ(game_clock, 0.125);
    EXPECT_DOUBLE_EQ(max_frame_time, 0.125);
    EXPECT_EQ(fake.sleeps, 0);
    EXPECT_EQ(pass(3.0 / 128), 3);
    EXPECT_DOUBLE_EQ(min_frame_time, 3.0 / 128);
}

TEST_F(timing_fixture, reset_extremes_start_over_from_the_next_step)
{
    pass(0.5);
    pass(3.0 / 128);
    reset_frame_time_extremes();
    EXPECT_EQ(min_frame_time, 1.0);
    EXPECT_EQ(max_frame_time, 0.0);
    // Both extremes follow the one step seen since.
    pass(0.0625);
    // 0.0625 lies between the earlier extremes, 3/128 and 0.125, so neither check would hold
    // without the reset.
    EXPECT_DOUBLE_EQ(min_frame_time, 0.0625);
    EXPECT_DOUBLE_EQ(max_frame_time, 0.0625);
}

TEST_F(timing_fixture, short_pass_sleeps_to_one_tick)
{
    EXPECT_EQ(pass(0.001), 1);
    EXPECT_EQ(fake.sleeps, 1);
    EXPECT_DOUBLE_EQ(timing.last_time, 100.0 + 1.0 / 128);
    // 0.001 s is 0.128 of a tick, bucket 0; measured after the sleep, a whole tick would fall in
    // bucket 1.
    EXPECT_EQ(frame_time_histogram[0], 1);  // counted at the first reading
}

TEST_F(timing_fixture, lock_rate_thirty_averages_4_27_ticks)
{
    pacing.lock_fps = 30;
    int total = 0;
    const int passes = 300;
    for (int i = 0; i < passes; i++) {
        int ticks = pass(0.002);
        EXPECT_TRUE(ticks == 4 || ticks == 5) << ticks;
        total += ticks;
    }
    // 300 passes of 1/30 s make 10 s, or 1280 ticks, about 4.27 a pass.
    EXPECT_NEAR((double)total / passes, 128.0 / 30, 0.01);
    EXPECT_NEAR(fake.now - 100.0, passes / 30.0, 1e-9);  // slept to each 1/30 s
}

TEST_F(timing_fixture, warp_runs_a_hundred_ticks_per_frame)
{
    pacing.warp = 1;
    EXPECT_EQ(pass(0.001), 100);
    EXPECT_EQ(fake.sleeps, 0);
}

TEST_F(timing_fixture, connected_pass_follows_the_server_not_the_lock)
{
    // Lock and warp are set as well, to show that a connection overrules both.
    pacing.connected = 1;
    pacing.lock_fps = 30;
    pacing.warp = 1;
    pacing.race_tick = 1000;
    pacing.start_tick = 2000;
    pacing.server_tick = 1000 + 64 + 1;  // half a second ahead, before the gate drop
    double now;
    fake.now += 0.1;
    // 64 ticks ahead before the drop gives the factor 2.5, so 0.1 s of real time counts as 0.25 s.
    EXPECT_NEAR(frame_step(&timing, &pacing, &fake.clock, &now), 0.1 * 2.5, 1e-9);
    EXPECT_NEAR(max_frame_time, 0.1, 1e-9);  // the extremes are taken before stretching
}

TEST(frame_timing, catch_up_factors)
{
    // Before the drop, 64 ticks ahead add 1.5 and the factor stops at 4; afterwards 8 add 0.0625
    // and it stops at 1.125. Behind the server's tick, 64 take off 0.25 in either case, down to
    // 0.5 at the least.
    struct factor_case {
        int32_t ahead;  // server_tick - race_tick - 1, in ticks
        bool before_drop;
        double factor;
    } cases[] = {
        {64, true, 2.5},     {128, true, 4.0},  {500, true, 4.0},   {0, true, 1.0},
        {16, false, 1.125},  {300, false, 1.125}, {8, false, 1.0625}, {0, false, 1.0},
        {-64, false, 0.75},  {-64, true, 0.75}, {-128, false, 0.5}, {-400, true, 0.5},
    };
    for (const factor_case &c : cases) {
        int32_t race = 5000;
        // A race tick equal to the start tick already counts as after the drop.
        int32_t start = c.before_drop ? race + 1 : race;
        EXPECT_DOUBLE_EQ(server_catch_up_factor(race + c.ahead + 1, race, start), c.factor)
            << c.ahead << (c.before_drop ? " before" : " after");
    }
}

TEST(frame_timing, histogram_buckets)
{
    const double t = 1.0 / 128;
    // Limits double: 3 ticks fall in bucket 2, from 2 up to 4, and the last bucket takes
    // everything from 64 up.
    EXPECT_EQ(frame_time_bucket(0.5 * t), 0);
    EXPECT_EQ(frame_time_bucket(1.0 * t), 1);
    EXPECT_EQ(frame_time_bucket(3.0 * t), 2);
    EXPECT_EQ(frame_time_bucket(63.9 * t), 6);
    EXPECT_EQ(frame_time_bucket(64.0 * t), 7);
    EXPECT_EQ(frame_time_bucket(200.0 * t), 7);
}

struct stamped_event {
    int32_t seconds, microseconds;
    int id;
};

TEST_F(timing_fixture, events_go_to_ticks_by_stamp)
{
    // A half-second frame from 100.0 to 100.5; the last event came in after
    // the clock was read.
    std::deque<stamped_event> queue = {
        {100, 100000, 1}, {100, 400000, 2}, {100, 450000, 3}, {100, 490000, 4}, {100, 600000, 5},
    };
    fake.now += 0.5;
    double now;
    frame_step(&timing, &pacing, &fake.clock, &now);
    std::vector<int> tick_of(6, 0);
    int tick = 0;
    double moment;
    while (begin_tick(&timing, now, &moment)) {
        tick++;
        int32_t s, us;
        int limited = tick_event_limit(moment, now, &s, &us);
        while (!queue.empty()) {
            const stamped_event &e = queue.front();
            // Seconds are compared first, microseconds only when they tie. Stopping at the first
            // late event relies on the queue being in stamp order.
            if (limited && (e.seconds > s || (e.seconds == s && e.microseconds > us)))
                break;
            tick_of[e.id] = tick;
            queue.pop_front();
        }
    }
    EXPECT_EQ(tick, 16);
    // Tick k's moment is 100.375 + k/128.
    EXPECT_EQ(tick_of[1], 1);
    // Tick 3 ends at 100.3984, too early for the stamp 100.4; tick 4 ends at 100.40625.
    EXPECT_EQ(tick_of[2], 4);
    EXPECT_EQ(tick_of[3], 10);
    EXPECT_EQ(tick_of[4], 15);
    // The last tick's moment is `now`, so it has no limit and takes even the event stamped after
    // it.
    EXPECT_EQ(tick_of[5], 16);
}

TEST(frame_timing, event_limit_in_whole_microseconds)
{
    int32_t s = -1, us = -1;
    EXPECT_EQ(tick_event_limit(12.25, 12.5, &s, &us), 1);
    EXPECT_EQ(s, 12);
    EXPECT_EQ(us, 250000);
    EXPECT_EQ(tick_event_limit(12.5, 12.5, &s, &us), 0);
}

} // namespace

#include "game/main_state.h"
#include "track/track.h"

namespace {

TEST(main_loop, leader_laps_from_the_standings)
{
    struct laps_case {
        int32_t count, gates, first, normal, laps;
    } cases[] = {
        {0, 0, 3, 5, 0},    // no standings
        {1, 2, 3, 5, 0},    // first lap not done
        {1, 3, 3, 5, 1},    // the first lap's last gate
        {1, 7, 3, 5, 1},
        {1, 8, 3, 5, 2},
        {1, 13, 3, 5, 3},
        {1, 40, 0, 0, 0},   // a track without timing gates: no laps, no division by zero
    };
    // With a first lap of 3 gates and later ones of 5, 7 gates are still one lap and 8 are two.
    for (const laps_case &c : cases) {
        standings_count = c.count;
        standings[0].gates_passed = c.gates;
        first_lap_length = c.first;
        normal_lap_length = c.normal;
        checkpoint_count = c.normal;
        EXPECT_EQ(leader_laps(), c.laps) << c.gates << " gates";
    }
    // These are globals, so they are cleared for whatever test runs next.
    standings_count = 0;
    first_lap_length = normal_lap_length = checkpoint_count = 0;
}

} // namespace

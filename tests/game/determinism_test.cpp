// A race depends only on its seed, its line-up, its settings and the
// player's controls: run twice, it comes out the same to the bit.
#include "race_fixture.h"

namespace {

using race_test::race_fixture;

struct outcome {
    race_test::gate_table gate_ticks;
    std::vector<standings_entry> order;
    std::vector<double> poses;
    std::string replay;
};

outcome ride(race_fixture *f, const std::string &replay_file)
{
    race_tick = 9876;  // the ending race's length seeds the next
    // The player at the end of the row, clear of the computer riders.
    std::vector<int32_t> codes = race_test::lineup_of({2, 2, 0, 0, 0, 0, 0, 0, 0, 1});
    restart_race(codes.data(), 0, 1, 0, 3, 0);
    race_tick = start_tick - 20;
    for (int32_t k = 0; k < 2000; k++) {
        // Away once the gate is down.
        controls c = race_test::drive_to_next_gate(riders[9], race_tick > start_tick + 16 ? 0.6f : 0.0f);
        apply_bike_controls(riders[9], &c);
        step_race();
    }
    outcome o;
    o.gate_ticks = race_test::gate_ticks();
    for (rider *r : riders) {
        if (!r)
            continue;
        for (dBodyID b : r->bodies)
            for (const dReal *v : {dBodyGetPosition(b), dBodyGetLinearVel(b), dBodyGetAngularVel(b)})
                o.poses.insert(o.poses.end(), v, v + 3);
    }
    o.order.assign(standings, standings + standings_count);
    o.replay = kr_test::read_file(replay_file);
    (void)f;
    return o;
}

TEST_F(race_fixture, two_runs_of_one_race_are_identical)
{
    std::string replay = user_file("demos/default.krdemo");
    outcome first = ride(this, replay);
    outcome second = ride(this, replay);
    ASSERT_FALSE(first.gate_ticks.empty());
    EXPECT_GT(first.gate_ticks[2].size(), 0u) << "the scripted player passed gates";
    EXPECT_EQ(first.gate_ticks, second.gate_ticks);
    ASSERT_EQ(first.order.size(), second.order.size());
    for (size_t k = 0; k < first.order.size(); k++) {
        EXPECT_EQ(first.order[k].slot, second.order[k].slot);
        EXPECT_EQ(first.order[k].gates_passed, second.order[k].gates_passed);
        EXPECT_EQ(first.order[k].last_gate_tick, second.order[k].last_gate_tick);
    }
    ASSERT_EQ(first.poses.size(), second.poses.size());
    EXPECT_EQ(memcmp(first.poses.data(), second.poses.data(), first.poses.size() * sizeof(double)), 0);
    EXPECT_GT(first.replay.size(), 1000u) << "the race was recorded";
    EXPECT_TRUE(first.replay == second.replay) << "the recordings differ";
}

} // namespace

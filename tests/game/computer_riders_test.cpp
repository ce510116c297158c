// Computer riders racing the sample track on its shipped lines, headless:
// each personality alone for 5 laps from the grid, and a race of six.
#include "race_fixture.h"

#include "autopilot/autopilot.h"

#include <cstdio>

namespace {

using race_test::race_fixture;

// The learned lap: over the normal lap's stored segments, the sum of each
// one's fastest line (time1).
int32_t learned_lap_ticks()
{
    int32_t total = 0;
    for (int32_t s = first_lap_segments; s < first_lap_segments + normal_lap_segments; s++) {
        int32_t best = -1;
        for (int32_t j = 0; j < lines_per_segment; j++) {
            const line_slot &line = segment_lines[s * lines_per_segment + j];
            if (line.count > 0 && (best < 0 || line.time1 < best))
                best = line.time1;
        }
        if (best < 0)
            return -1;
        total += best;
    }
    return total;
}

bool in_range(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

/// Every control the auto pilot hands the bike is finite and in its range.
bool controls_in_range(const rider *r)
{
    return in_range(r->throttle, 0, 1) && in_range(r->clutch, 0, 1) && in_range(r->front_brake, 0, 1) &&
           in_range(r->rear_brake, 0, 1) && in_range(r->steer, -1, 1) && in_range(r->dab, 0, 1);
}

class computer_riders : public race_fixture {
protected:
    struct lap_record {
        int32_t ticks = 0;
        bool crashed = false;
        bool every_gate = true;
    };
    int32_t learned = 0;
    int32_t bad_control_ticks = 0;

    /// Ticks until every rider has finished or `limit` is reached; per
    /// rider and lap whether it crashed, checking the controls every tick.
    void race_until(int32_t limit, std::vector<std::vector<bool>> &crashed)
    {
        for (;;) {
            bool all_done = true;
            for (rider *r : riders)
                all_done = all_done && (!r || r->finished);
            if (all_done || race_tick >= limit)
                break;
            step_race();
            for (int32_t slot = 0; slot < rider_slot_count; slot++) {
                const rider *r = riders[slot];
                if (!r)
                    continue;
                bad_control_ticks += !controls_in_range(r);
                size_t lap = (size_t)gate_lap(r->gates_passed);
                if (r->crash_countdown > 0 && lap < crashed[(size_t)slot].size())
                    crashed[(size_t)slot][lap] = true;
            }
        }
    }

    /// Lap n (1-based) of a rider: its time from the gate drop or the last
    /// lap line, whether every gate of it has a tick.
    static lap_record lap_of(const rider *r, int32_t n)
    {
        lap_record lap;
        int32_t from = n == 1 ? 0 : lap_end_gate(n - 1) + 1, to = lap_end_gate(n);
        for (int32_t g = from; g <= to; g++)
            lap.every_gate = lap.every_gate && rider_gate_tick(r, g) >= 0;
        int32_t start = n == 1 ? start_tick : rider_gate_tick(r, lap_end_gate(n - 1));
        lap.ticks = rider_gate_tick(r, to) - start;
        return lap;
    }
};

class one_personality : public computer_riders, public ::testing::WithParamInterface<int32_t> {};

// One rider of each personality (by roster number; "tester" in practice
// mode) alone for 5 laps.
TEST_P(one_personality, rides_five_laps_from_the_grid)
{
    int32_t number = GetParam();
    practice_mode = number == 0;
    restart({1000 + (number == 0 ? 40 : number)}, 5);
    ASSERT_NE(segment_lines, nullptr);
    learned = learned_lap_ticks();
    ASSERT_GT(learned, 0);
    rider *r = riders[0];
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(rider_kinds[0], 2);
    int32_t limit = start_tick + (int32_t)(7.5 * learned);
    std::vector<std::vector<bool>> crashed(rider_slot_count, std::vector<bool>(6, false));
    race_until(limit, crashed);

    EXPECT_EQ(r->finished, 1) << "personality " << r->personality;
    EXPECT_EQ(bad_control_ticks, 0);
    // Every lap through every checkpoint within 1.5 learned laps, and at
    // most one of them with a crash.
    int32_t clean = 0;
    for (int32_t n = 1; n <= 5; n++) {
        lap_record lap = lap_of(r, n);
        bool crash = crashed[0][(size_t)n - 1];
        EXPECT_TRUE(lap.every_gate) << "lap " << n;
        EXPECT_GT(lap.ticks, 0) << "lap " << n;
        EXPECT_LE(lap.ticks, 1.5 * learned) << "lap " << n;
        clean += !crash;
        printf("personality %d lap %d: %.2f s%s%s (learned %.2f s)\n", r->personality, n, lap.ticks * tick_length,
               crash ? ", crashed" : "", lap.every_gate ? "" : ", a gate missed", learned * tick_length);
    }
    EXPECT_GE(clean, 4);
    RecordProperty("laps_without_a_crash", clean);
}

INSTANTIATE_TEST_SUITE_P(computer_riders, one_personality, ::testing::Values(40, 20, 80, 0),
                         [](const ::testing::TestParamInfo<int32_t> &info) {
                             switch (info.param) {
                             case 40: return std::string("steady");
                             case 20: return std::string("charger");
                             case 80: return std::string("sharp");
                             default: return std::string("tester");
                             }
                         });

// Six computer riders, two of each racing personality, over 3 laps through
// the race's own restart and tick: all finish, the results list them.
TEST_F(computer_riders, six_race_three_laps_to_the_results)
{
    restart({1040, 1041, 1020, 1060, 1080, 1081}, 3);
    learned = learned_lap_ticks();
    ASSERT_GT(learned, 0);
    const int32_t personality_of[6] = {1, 1, 2, 2, 3, 3};
    for (int32_t slot = 0; slot < 6; slot++) {
        ASSERT_NE(riders[slot], nullptr);
        EXPECT_EQ(riders[slot]->personality, personality_of[slot]);
    }
    int32_t limit = start_tick + 6 * learned;
    std::vector<std::vector<bool>> crashed(rider_slot_count, std::vector<bool>(4, false));
    while (!results_written && race_tick < limit) {
        race_until(limit, crashed);
        if (!results_written && race_tick < limit)
            step_race();
    }
    EXPECT_EQ(results_written, 1) << "closed by " << race_tick - start_tick << " ticks after the drop";
    EXPECT_EQ(bad_control_ticks, 0);
    int32_t fast = 0;
    for (int32_t slot = 0; slot < 6; slot++) {
        const rider *r = riders[slot];
        EXPECT_EQ(r->finished, 1) << "slot " << slot;
        // The best lap as the results count it, from lap 2 on.
        int32_t best = 0;
        for (int32_t n = 2; n <= 3; n++) {
            lap_record lap = lap_of(r, n);
            if (lap.every_gate && lap.ticks > 0 && (best == 0 || lap.ticks < best))
                best = lap.ticks;
        }
        fast += best > 0 && best <= 1.5 * learned;
        printf("slot %d best lap %.2f s%s\n", slot, best * tick_length, crashed[(size_t)slot][1] || crashed[(size_t)slot][2] ? " (crashed in the race)" : "");
    }
    EXPECT_GE(fast, 5);
    std::string results = kr_test::read_file(user_file("results.txt"));
    for (const char *number : {"  40 |", "  41 |", "  20 |", "  60 |", "  80 |", "  81 |"})
        EXPECT_NE(results.find(number), std::string::npos) << number << "\n" << results;
}

} // namespace

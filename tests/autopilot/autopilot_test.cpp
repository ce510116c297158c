// The auto pilot's tick: the start procedure, the empty store, the aim
// moving along the path, line picking and the path's growth, the recovery.
#include "computer_rider_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using autopilot_test::computer_rider;
using autopilot_test::line_stats;
using autopilot_test::set_line;
using autopilot_test::straight_line;

float seconds(int32_t tick) { return (float)(tick * tick_length); }

// ---------------------------------------------------------------------------
// The start.

class start_procedure : public computer_rider {
protected:
    /// One tick of controls per race tick, without physics.
    struct sample {
        float throttle, clutch, front_brake, rear_brake, dab;
    };
    std::vector<sample> run_start(rider *b, int32_t ticks)
    {
        std::vector<sample> out;
        for (race_tick = 0; race_tick < ticks; race_tick++) {
            update_autopilot(b);
            out.push_back({b->throttle, b->clutch, b->front_brake, b->rear_brake, b->dab});
        }
        return out;
    }
};

TEST_F(start_procedure, blips_behind_the_gate_then_launches_within_the_reaction_time)
{
    struct entry {
        const char *personality;
        float reaction_min, reaction_max;
    };
    const entry table[] = {{"steady", 0.2f, 0.4f}, {"charger", 0.2f, 0.4f}, {"sharp", 0.0f, 0.1f},
                           {"tester", 0.2f, 0.4f}};
    for (const entry &e : table) {
        for (uint32_t seed = 1; seed <= 12; seed++) {
            SCOPED_TRACE(std::string(e.personality) + " seed " + std::to_string(seed));
            seed_random(seed);
            rider *b = add_computer_rider(512, 512, e.personality);
            add_point(b, 512, 400, 30);
            add_point(b, 512, 300, 30);
            b->path_index = 1;
            b->last_advance_tick = 3840;
            std::vector<sample> s = run_start(b, start_tick + 3 * 128);

            // Before the ready moment: blips of full throttle between pauses,
            // always held on the brakes with the foot down and the clutch out.
            std::vector<std::pair<int32_t, int32_t>> blips;
            for (int32_t t = 0; t < start_ready_tick; t++) {
                EXPECT_EQ(s[t].front_brake, 1.0f);
                EXPECT_EQ(s[t].rear_brake, 1.0f);
                EXPECT_EQ(s[t].clutch, 0.0f);
                EXPECT_EQ(s[t].dab, 1.0f);
                if (s[t].throttle > 0 && (t == 0 || s[t - 1].throttle == 0))
                    blips.push_back({t, t});
                if (s[t].throttle > 0)
                    blips.back().second = t;
            }
            ASSERT_GE(blips.size(), 1u);
            for (size_t k = 0; k < blips.size(); k++) {
                float length = seconds(blips[k].second - blips[k].first + 1);
                if (blips[k].second + 1 < start_ready_tick) {
                    EXPECT_GE(length, 0.25f);
                    EXPECT_LE(length, 0.75f + 2 * tick_length);
                }
                if (k + 1 < blips.size()) {
                    float pause = seconds(blips[k + 1].first - blips[k].second - 1);
                    EXPECT_GE(pause, 2.0f - tick_length);
                    EXPECT_LE(pause, 2.5f + 2 * tick_length);
                }
            }
            EXPECT_LE(seconds(blips[0].first), 2.0f + tick_length);

            // The launch: the brakes come off no earlier than the gate drop,
            // within the personality's reaction time after it.
            int32_t launch = -1;
            for (int32_t t = 0; t < (int32_t)s.size() && launch < 0; t++)
                if (s[t].front_brake == 0)
                    launch = t;
            ASSERT_GE(launch, start_tick);
            float reaction = seconds(launch - start_tick);
            EXPECT_GE(reaction, e.reaction_min - tick_length);
            EXPECT_LE(reaction, e.reaction_max + tick_length);
            // Engine held open from a moment after the ready flag to the launch.
            EXPECT_EQ(s[launch - 1].throttle, 1.0f);
            EXPECT_EQ(s[start_ready_tick].throttle, 0.0f);
            // The clutch comes in over 0.25 s at full throttle, the foot lifting.
            int32_t quarter = (int32_t)(0.25 / tick_length);
            EXPECT_LT(s[launch + quarter / 2].clutch, 1.0f);
            EXPECT_GT(s[launch + quarter / 2].clutch, 0.0f);
            EXPECT_NEAR(s[launch + quarter / 2].clutch + s[launch + quarter / 2].dab, 1.0f, 1e-5f);
            EXPECT_EQ(s[launch + quarter + 2].clutch, 1.0f);
            EXPECT_EQ(s[launch + quarter + 2].throttle, 1.0f);
            destroy_bike(b);
            bikes.clear();
            r = nullptr;
        }
    }
}

TEST_F(start_procedure, an_empty_store_holds_the_rider_braked_for_ever)
{
    make_store(2, 2);
    rider *b = add_computer_rider(512, 512);
    std::vector<sample> s = run_start(b, start_tick + 20 * 128);
    for (const sample &c : s) {
        ASSERT_EQ(c.throttle, 0.0f);
        ASSERT_EQ(c.front_brake, 1.0f);
        ASSERT_EQ(c.rear_brake, 1.0f);
        ASSERT_EQ(c.dab, 1.0f);
    }
    EXPECT_EQ(b->path.count, 0);
    EXPECT_EQ(b->pick_segment, 0);
    EXPECT_EQ(b->start_timer, 0.0f); // the start procedure never ran
}

TEST_F(start_procedure, a_human_rider_is_never_driven)
{
    make_store(1, 1);
    set_line(&slots(0)[0], straight_line(512, 500, 0, -8, 20));
    rider *b = add_bike(512, 512);
    ASSERT_EQ(b->personality, 0);
    b->throttle = 0.25f;
    uint8_t flags = b->option_flags;
    run_start(b, start_tick + 256);
    EXPECT_EQ(b->throttle, 0.25f);
    EXPECT_EQ(b->option_flags, flags);
    EXPECT_EQ(b->path.count, 0);
}

// ---------------------------------------------------------------------------
// The aim along the path.

class aim_advance : public computer_rider {
protected:
    rider *b = nullptr;
    void SetUp() override
    {
        computer_rider::SetUp();
        start_tick = -5000; // the start long past
        b = add_computer_rider(512, 512);
        race_tick = 100;
    }
};

TEST_F(aim_advance, moves_on_within_60_ft_or_30_while_retrying)
{
    struct entry {
        float distance;
        int32_t retries;
        bool moves;
    };
    const entry table[] = {{59, 0, true}, {61, 0, false}, {29, 3, true}, {31, 3, false}, {31, 2, true}};
    for (const entry &e : table) {
        b->path.count = 0;
        const dReal *p = dBodyGetPosition(b->bodies[body_frame]);
        add_point(b, (float)p[0], (float)p[2] - e.distance + 8, 20);
        add_point(b, (float)p[0], (float)p[2] - e.distance, 20);
        add_point(b, (float)p[0], (float)p[2] - e.distance - 8, 20);
        b->path_index = 1;
        b->retries = e.retries;
        b->last_advance_tick = 0;
        update_autopilot(b);
        EXPECT_EQ(b->path_index, e.moves ? 2 : 1) << e.distance << " ft, retries " << e.retries;
        EXPECT_EQ(b->last_advance_tick, e.moves ? race_tick : 0);
        if (e.moves && e.retries > 0) {
            EXPECT_EQ(b->retries, e.retries - 1);
        }
    }
}

TEST_F(aim_advance, waits_behind_a_step_against_the_heading_and_empties_a_used_path)
{
    const dReal *p = dBodyGetPosition(b->bodies[body_frame]);
    float x = (float)p[0], z = (float)p[2];
    // The aim 20 ft ahead, reached from a point further ahead: the path runs
    // back toward the bike there, so the aim waits until the bike is on it.
    add_point(b, x, z - 40, 20);
    add_point(b, x, z - 20, 20);
    b->path_index = 1;
    update_autopilot(b);
    EXPECT_EQ(b->path_index, 1);
    b->path.count = 0;
    add_point(b, x, z - 40, 20);
    add_point(b, x, z - 3, 20); // within 4 ft
    b->path_index = 1;
    update_autopilot(b);
    // Past the last point: the path is used up.
    EXPECT_EQ(b->path.count, 0);
    EXPECT_EQ(b->path_index, 0);
    EXPECT_EQ(b->front_brake, 1.0f);
    EXPECT_EQ(b->dab, 1.0f);
}

// ---------------------------------------------------------------------------
// Picking lines.

class line_picking : public computer_rider {
protected:
    rider *b = nullptr;
    void SetUp() override
    {
        computer_rider::SetUp();
        make_store(1, 1);
        b = add_computer_rider(512, 512);
        race_tick = 1000;
        for (int32_t s = 0; s < 2; s++)
            for (int32_t j = 0; j < lines_per_segment; j++)
                slots(s)[j].last_picked = -1000000;
    }
    /// Stats of a proven line: average time1 `average`, 5 clean runs.
    static line_stats proven(int32_t average)
    {
        line_stats s;
        s.tested = 5;
        s.sum1 = 5 * average;
        s.sum2 = 10 * average;
        s.min1 = s.min2 = average;
        return s;
    }
    /// A straight line along -z from (x, z), `count` samples 6 ft apart.
    static std::vector<line_sample> line_at(float x, float z, int32_t count = 10, float speed = 24)
    {
        return straight_line(x, z, 0, -6, count, speed);
    }
};

TEST_F(line_picking, scores_follow_the_chain_costs_and_the_match_the_distance_of_the_start)
{
    // Collinear lines chain into each other; their costs differ.
    set_line(&slots(1)[0], line_at(512, 505), proven(1000));
    set_line(&slots(1)[1], line_at(512, 505), proven(3000));
    set_line(&slots(1)[2], line_at(512, 505 - 48), proven(1000));  // starts 48 ft away
    set_line(&slots(1)[3], line_at(512, 505 - 145), proven(1000)); // starts 150 ft away
    set_line(&slots(0)[0], line_at(512, 900), proven(500));
    b->pick_segment = 1;
    float score[lines_per_segment], match[lines_per_segment];
    rate_lines(b, 0, score, match);
    // Each chain is the line's own cost plus 7 times the cheapest line.
    EXPECT_FLOAT_EQ(score[0], 1.0f);
    EXPECT_FLOAT_EQ(score[1], 8000.0f / 10000.0f);
    EXPECT_FLOAT_EQ(score[2], 1.0f);
    // On a path shorter than 3 points only the distance counts: 10 at the bike, 0 from 100 ft.
    const dReal *p = dBodyGetPosition(b->bodies[body_frame]);
    float near = (float)std::sqrt(std::pow(p[0] - 512, 2) + std::pow(p[1] - 1, 2) + std::pow(p[2] - 505, 2));
    float m = (100 - near) / 96;
    EXPECT_NEAR(match[0], 10 * m * m * m, 1e-4);
    EXPECT_GT(match[0], match[2]);
    EXPECT_GT(match[2], 0.0f);
    EXPECT_EQ(match[3], 0.0f);
    for (int32_t j = 4; j < lines_per_segment; j++)
        EXPECT_EQ(match[j], 0.0f) << "empty slot " << j;

    // The far line wins by its score alone over a nearer line (70 ft) picked a moment ago.
    empty_line_slot(&slots(1)[0]);
    empty_line_slot(&slots(1)[1]);
    set_line(&slots(1)[2], line_at(512, 505 - 65), proven(1000));
    slots(1)[2].last_picked = race_tick;
    EXPECT_EQ(pick_next_line(b), 3);
}

TEST_F(line_picking, the_first_segment_compresses_scores_and_the_best_chain_pulls_from_40_to_60_s)
{
    set_line(&slots(0)[0], line_at(512, 505), proven(1000));
    set_line(&slots(0)[1], line_at(512, 505), proven(3000));
    set_line(&slots(1)[0], line_at(512, 400), proven(1000));
    float score[lines_per_segment], match[lines_per_segment];
    b->pick_segment = 0;
    rate_lines(b, 0, score, match);
    // Chains 1000 + 7000 and 3000 + 7000: 1 and 0.8, squeezed into 0.8..1.
    EXPECT_FLOAT_EQ(score[0], 1.0f);
    EXPECT_NEAR(score[1], 0.8f + 0.2f * 0.8f, 1e-6);

    // Segment 1 names line 1 in variant 0's normal lap: pulled toward 1 over 40 s to 60 s.
    set_line(&slots(1)[1], line_at(512, 400), proven(3000));
    best_line_chains[0 * 2 + 1] = slots(1)[1].id;
    b->pick_segment = 1;
    struct entry {
        float seconds;
        float want;
    };
    const float plain = 8000.0f / 10000.0f;
    const entry table[] = {{30, plain}, {40, plain}, {50, plain + (1 - plain) * 0.5f}, {60, 1}, {90, 1}};
    for (const entry &e : table) {
        race_tick = (int32_t)(e.seconds / tick_length);
        rate_lines(b, 0, score, match);
        EXPECT_NEAR(score[1], e.want, 1e-6) << e.seconds << " s";
        EXPECT_FLOAT_EQ(score[0], 1.0f);
        // Variant 3 has no stored chain.
        rate_lines(b, 3, score, match);
        EXPECT_FLOAT_EQ(score[1], 1.0f) << e.seconds << " s";
    }
}

TEST_F(line_picking, ties_go_to_the_lower_slot_and_an_empty_slot_is_never_picked)
{
    set_line(&slots(1)[3], line_at(512, 505), proven(1000));
    set_line(&slots(1)[5], line_at(512, 505), proven(1000));
    set_line(&slots(0)[0], line_at(512, 900));
    b->pick_segment = 1;
    EXPECT_EQ(pick_next_line(b), 3);

    // Only a line far away, picked a moment ago: its total is 0, as an empty slot's is.
    b->path.count = 0;
    b->path_index = 0;
    b->pick_segment = 1;
    empty_line_slot(&slots(1)[3]);
    empty_line_slot(&slots(1)[5]);
    set_line(&slots(1)[7], line_at(900, 100), proven(1000));
    slots(1)[7].last_picked = race_tick;
    EXPECT_EQ(pick_next_line(b), 7);
    EXPECT_EQ(b->pick_segment, 2);
    EXPECT_GT(b->path.count, 0);
}

TEST_F(line_picking, a_pick_stamps_the_lines_ending_within_3_ft_and_grows_the_path)
{
    verbose = 1;
    std::vector<line_sample> pick = line_at(512, 505);
    set_line(&slots(0)[0], pick, proven(1000));
    std::vector<line_sample> near = line_at(514.9f, 505), far = line_at(515.1f, 505);
    set_line(&slots(0)[1], near, proven(9000));
    set_line(&slots(0)[2], far, proven(9000));
    set_line(&slots(1)[0], line_at(512, 400));
    int32_t id = slots(0)[0].id;

    ASSERT_EQ(pick_next_line(b), 0);
    EXPECT_EQ(slots(0)[0].last_picked, race_tick);
    EXPECT_EQ(slots(0)[1].last_picked, race_tick);
    EXPECT_EQ(slots(0)[2].last_picked, -1000000);
    EXPECT_EQ(b->picked_line_ids[0], id);
    EXPECT_EQ(b->pick_segment, 1);
    // An empty path is seeded with 5 copies of the line's start; the aim
    // goes to the first point 10 ft from it, and the stuck timers wait for 30 s.
    ASSERT_EQ(b->path.count, 5 + 10);
    EXPECT_EQ(point(b, 14).z, pick[9].z);
    EXPECT_EQ(b->path_index, 5 + 2);
    EXPECT_EQ(b->last_advance_tick, 3840);
    EXPECT_NE(log_text().find("auto pilot: picking 0 score = "), std::string::npos);

    // Still within 10 points of the end: the next segment's line follows at once.
    ASSERT_EQ(pick_next_line(b), 0);
    EXPECT_EQ(b->path.count, 25);
    EXPECT_EQ(b->picked_line_ids[1], slots(1)[0].id);
    EXPECT_EQ(b->path_index, 7);
    // Not yet: more than 10 points left before the end.
    EXPECT_EQ(pick_next_line(b), -1);
    // Near the end: the next line is appended, the path trimmed to 30 points behind the aim.
    for (int32_t k = 0; k < 40; k++)
        add_point(b, 512, 445 - 6.0f * (float)k, 24);
    b->path_index = b->path.count - 5;
    int32_t ahead = b->path.count - b->path_index;
    ASSERT_EQ(pick_next_line(b), 0);
    EXPECT_EQ(b->path_index, 30);
    EXPECT_EQ(b->path.count, 30 + ahead + 10);
    EXPECT_EQ(b->pick_segment, 3);
    EXPECT_EQ(b->picked_line_ids[2], slots(1)[0].id);

    // A finished rider picks no more.
    b->finished = 1;
    b->path_index = b->path.count - 1;
    EXPECT_EQ(pick_next_line(b), -1);
}

TEST_F(line_picking, the_blend_meets_both_ends_along_their_directions)
{
    // The path so far runs along -z at x = 512; the picked line continues it
    // 2 ft to the side. Both tangents point along the path, so the points
    // between go across as the Hermite curve does: 3t^2 - 2t^3 of the step.
    for (int32_t k = 0; k < 20; k++)
        add_point(b, 512, 500 - 6.0f * (float)k, 30, 0.1f);
    b->path_index = 15;
    b->pick_segment = 1;
    std::vector<line_sample> pick = straight_line(514, 500 - 6.0f * 20, 0, -6, 10, 20.0f);
    for (line_sample &s : pick)
        s.lean = 0.3f;
    set_line(&slots(1)[0], pick);
    set_line(&slots(0)[0], line_at(512, 900));
    ASSERT_EQ(pick_next_line(b), 0);
    ASSERT_EQ(b->path.count, 30);
    // b = max(N - 5, path_index) = 15, N = 20.
    for (int32_t j = 15; j <= 20; j++) {
        float t = (float)(j - 15) / 5;
        SCOPED_TRACE(j);
        EXPECT_NEAR(point(b, j).x, 512 + 2 * (3 * t * t - 2 * t * t * t), 1e-4);
        EXPECT_NEAR(point(b, j).z, 500 - 6.0f * (float)j, 1e-3);
        EXPECT_NEAR(point(b, j).speed, j < 20 ? 30 + (20 - 30) * t : 20, 1e-4);
        EXPECT_NEAR(point(b, j).lean, 0.1f + 0.2f * t, 1e-6);
    }
    // Before the aim nothing moves.
    EXPECT_EQ(point(b, 14).x, 512.0f);

    // An airborne end is not blended.
    b->path.count = 0;
    for (int32_t k = 0; k < 20; k++)
        add_point(b, 512, 500 - 6.0f * (float)k, k == 15 ? -30.0f : 30.0f);
    b->path_index = 15;
    b->pick_segment = 1;
    ASSERT_EQ(pick_next_line(b), 0);
    EXPECT_EQ(point(b, 17).x, 512.0f);
}

// A pick of one sample has no direction of its own: the curve meets it with
// no end tangent, rather than one read past the path's end.
TEST_F(line_picking, a_pick_of_one_sample_is_met_without_an_end_tangent)
{
    for (int32_t k = 0; k < 20; k++)
        add_point(b, 512, 500 - 6.0f * (float)k, 30);
    b->path_index = 15;
    b->pick_segment = 1;
    set_line(&slots(1)[0], straight_line(514, 500 - 6.0f * 20, 0, -6, 1, 20.0f));
    set_line(&slots(0)[0], line_at(512, 900));
    ASSERT_EQ(pick_next_line(b), 0);
    ASSERT_EQ(b->path.count, 21);
    // P0 = point 15 with T0 = 5 steps of -6 ft; P1 = (514, 380) with T1 = 0.
    for (int32_t j = 16; j < 20; j++) {
        float t = (float)(j - 15) / 5;
        SCOPED_TRACE(j);
        EXPECT_NEAR(point(b, j).x, 512 + 2 * (3 * t * t - 2 * t * t * t), 1e-4);
        EXPECT_NEAR(point(b, j).z, 410 - 30 * t - 30 * t * t + 30 * t * t * t, 1e-3);
    }
    EXPECT_EQ(point(b, 20).x, 514.0f);
}

TEST_F(line_picking, the_leader_picks_with_its_lead_mode_once_far_enough_ahead)
{
    rider *second = add_computer_rider(530, 512);
    riders[0] = b;
    riders[1] = second;
    b->slot = 0;
    second->slot = 1;
    set_rider_personality(b, "charger"); // 2, or 1 when 10 s ahead
    standings_count = 2;
    standings[0] = {0, 5, 0};
    standings[1] = {1, 3, 0};
    int32_t unknown = -1;
    for (int32_t g = 0; g < 5; g++) {
        int32_t tick = 100 * (g + 1);
        growable_append(&b->gate_ticks, &tick);
        growable_append(&second->gate_ticks, g < 3 ? &tick : &unknown);
    }
    // Gate 2: both at tick 300.
    EXPECT_EQ(autopilot_pick_variant(b), 2);
    ((int32_t *)second->gate_ticks.data)[2] = 300 + 1281; // 10.01 s behind
    EXPECT_EQ(autopilot_pick_variant(b), 1);
    ((int32_t *)second->gate_ticks.data)[2] = 300 + 1280; // exactly 10 s
    EXPECT_EQ(autopilot_pick_variant(b), 2);
    EXPECT_EQ(autopilot_pick_variant(second), 0); // not leading: steady's own mode
    standings_count = 1;
    ((int32_t *)second->gate_ticks.data)[2] = 300 + 5000;
    EXPECT_EQ(autopilot_pick_variant(b), 2); // alone
}

// ---------------------------------------------------------------------------
// Recovery.

class recovery : public computer_rider {
protected:
    rider *b = nullptr;
    void SetUp() override
    {
        computer_rider::SetUp();
        start_tick = -5000;
        b = add_computer_rider(512, 512);
        for (int32_t k = 0; k < 40; k++)
            add_point(b, 512, 400 - 6.0f * (float)k, 20);
        b->path_index = 2;
        b->front_contact.depth = b->rear_contact.depth = 0.1f;
        race_tick = 10000;
    }
    bool controls_finite() const
    {
        for (float v : {b->throttle, b->clutch, b->front_brake, b->rear_brake, b->steer, b->dab})
            if (!std::isfinite(v))
                return false;
        return true;
    }
};

// A retrying rider whose path ran out long ago waits braked: the empty path
// is seen before the recovery would jump to race_tick mod its length.
TEST_F(recovery, an_empty_path_waits_braked_before_any_jump)
{
    b->retries = 3;
    b->last_advance_tick = race_tick - 41 * 128;
    b->path.count = 0;
    b->path_index = 0;
    update_autopilot(b);
    EXPECT_EQ(b->front_brake, 1.0f);
    EXPECT_EQ(b->rear_brake, 1.0f);
    EXPECT_EQ(b->throttle, 0.0f);
    EXPECT_EQ(b->dab, 1.0f);
    EXPECT_EQ(b->last_advance_tick, race_tick - 41 * 128);
}

TEST_F(recovery, no_progress_for_3_s_hands_over_and_40_s_moves_the_aim)
{
    b->last_advance_tick = race_tick - 385;
    update_autopilot(b);
    EXPECT_EQ(b->retries, 3);
    // Careful mode: slow, foot down.
    update_autopilot(b);
    EXPECT_EQ(b->dab, 1.0f);
    EXPECT_GT(b->throttle, 0.0f);
    EXPECT_TRUE(controls_finite());

    b->last_advance_tick = race_tick - 40 * 128 - 1;
    update_autopilot(b);
    EXPECT_EQ(b->path_index, race_tick % b->path.count);
    EXPECT_EQ(b->last_advance_tick, race_tick);
    EXPECT_EQ(b->retries, 3);
}

TEST_F(recovery, stuck_for_19_s_the_bike_is_lifted_and_pushed_toward_the_aim)
{
    b->retries = 3;
    b->last_advance_tick = race_tick - 20 * 128;
    dBodySetForce(b->bodies[body_frame], 0, 0, 0);
    dBodySetForce(b->bodies[body_front_wheel], 0, 0, 0);
    update_autopilot(b);
    EXPECT_NEAR(dBodyGetForce(b->bodies[body_frame])[1], 16 * b->total_mass, 1e-3);
    // At rest the push on the front wheel points toward the aim (-z).
    EXPECT_LT(dBodyGetForce(b->bodies[body_front_wheel])[2], 0.0);
    EXPECT_EQ(b->throttle, 0.0f);
    EXPECT_EQ(b->dab, 1.0f);
    EXPECT_TRUE(controls_finite());
}

TEST_F(recovery, an_aim_at_the_bike_itself_asks_for_no_lean)
{
    b->retries = 3;
    b->last_advance_tick = race_tick;
    place_frame(b, 512, 500);
    // The aim moves on from a point at the bike, to another one there.
    line_sample *path = (line_sample *)b->path.data;
    path[2] = path[3] = {512, 1.5f, 500, 20, 0};
    update_autopilot(b);
    EXPECT_TRUE(controls_finite());
    EXPECT_EQ(b->path_index, 3);
    EXPECT_EQ(b->steer, 0.0f); // upright and still: nothing to correct
}

} // namespace

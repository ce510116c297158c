// Best line chains: turn centres, transitions, costs, and the chains against a brute-force search.
#include "autopilot_fixture.h"

#include <cmath>
#include <functional>

namespace {

using autopilot_test::line_stats;
using autopilot_test::set_line;

constexpr float pi = 3.14159265f;

/// Samples on a spiral about (cx, cz): angles a0 .. a1, radii r0 .. r1, speeds v0 .. v1.
std::vector<line_sample> arc(float cx, float cz, float a0, float a1, float r0, float r1, float v0, float v1,
                             int32_t count = 5)
{
    // Each sample is x, y, z, speed and lean, in that order; every point gets height 2 and lean 0.
    std::vector<line_sample> samples;
    for (int32_t k = 0; k < count; k++) {
        // With 5 samples t runs 0, 0.25, 0.5, 0.75, 1. A count of 1 would divide by zero, so that
        // lone sample is put at the start of the arc.
        float t = count > 1 ? (float)k / (float)(count - 1) : 0.0f;
        float a = a0 + (a1 - a0) * t, r = r0 + (r1 - r0) * t;
        samples.push_back({cx + r * std::cos(a), 2.0f, cz + r * std::sin(a), v0 + (v1 - v0) * t, 0.0f});
    }
    return samples;
}

TEST(TurnCentre, CentresOfKnownCircles)
{
    struct circle {
        float cx, cz, radius, a0, step;
    };
    // The cases mix both turning directions, centres off the origin, a very short arc on a large
    // radius, and quarter-turn steps.
    const circle circles[] = {
        {0, 0, 1, 0, 1.0f},   {100, -50, 30, 2.0f, 0.3f}, {-3.5f, 7.25f, 500, -1.0f, 0.02f},
        {10, 10, 12, 4.0f, -0.5f}, {0, 0, 60, 0.5f, pi * 0.5f},
    };
    for (const circle &c : circles) {
        auto p = arc(c.cx, c.cz, c.a0, c.a0 + 2 * c.step, c.radius, c.radius, 0, 0, 3);
        // The other two points keep height 2, so the check on out[1] shows that the centre takes
        // its height from the first point.
        p[0].y = 7.5f;
        float out[3];
        turn_centre(out, p[0], p[1], p[2]);
        // Rounding error grows with the size of the coordinates and with the flatness of the arc.
        // For radius 500 and step 0.02 this allows 2e-5 * 500 / 0.02 = 0.5 ft, for the unit circle
        // only 2e-5.
        float tolerance = 2e-5f * std::max(c.radius, std::fabs(c.cx) + std::fabs(c.cz)) / std::fabs(c.step);
        EXPECT_NEAR(out[0], c.cx, tolerance) << c.radius;
        EXPECT_NEAR(out[2], c.cz, tolerance) << c.radius;
        EXPECT_EQ(out[1], 7.5f);
    }
    // Points on a straight line: the centre goes a million steps off to the side.
    line_sample a{0, 0, 0, 0, 0}, b{1, 0, 2, 0, 0}, c{2, 0, 4, 0, 0};
    float out[3];
    turn_centre(out, a, b, c);
    // The midpoint of a and b is (0.5, 1) and the step between them is (1, 2). The perpendicular
    // (2, -1) times a million, added to the midpoint, gives the expected point.
    EXPECT_FLOAT_EQ(out[0], 0.5f + 2000000.0f);
    EXPECT_FLOAT_EQ(out[2], 1.0f - 1000000.0f);
}

TEST(LineCanFollow, RingSpeedAndExitRules)
{
    // A left turn of radius 50 about the origin ending at angle 1, at 40 ft/s.
    line_slot from = {};
    set_line(&from, arc(0, 0, 0, 1, 50, 50, 40, 40));
    struct entry {
        const char *name;
        float radius, second_radius, speed;
        bool follows;
    };
    // The rows sit in pairs just inside and just outside a limit: the ring bound lies between 2.4
    // and 2.6 ft, the allowed speed loss between 15 and 16. The row with speed -30 passes because
    // 40 to 30 is a loss of 10; taken with its sign it would be 70.
    const entry table[] = {
        {"on the ring", 50, 50, 40, true},       {"2.4 ft outside", 52.4f, 52.4f, 40, true},
        {"2.6 ft outside", 52.6f, 52.6f, 40, false}, {"2.4 ft inside", 47.6f, 47.6f, 40, true},
        {"2.6 ft inside", 47.4f, 47.4f, 40, false},  {"slowing by 15", 50, 50, 25, true},
        {"slowing by 16", 50, 50, 24, false},      {"faster", 50, 50, 80, true},
        {"airborne speeds count by size", 50, 50, -30, true},
        {"leaving by 1.9", 50, 51.9f, 40, true},   {"leaving by 2.1", 50, 52.1f, 40, false},
        {"entering by 2.1", 50, 47.9f, 40, false},
    };
    for (const entry &e : table) {
        line_slot to = {};
        // The second line starts at angle 1, where the first one ends. Its two samples may have
        // different radii, which makes it drift off the circle outwards or inwards.
        std::vector<line_sample> s = arc(0, 0, 1.0f, 1.1f, e.radius, e.second_radius, e.speed, e.speed, 2);
        set_line(&to, s);
        EXPECT_EQ(line_can_follow(&from, &to), e.follows) << e.name;
        empty_line_slot(&to);
    }
    // Too short on either side.
    line_slot short_from = {}, short_to = {};
    // In each of the two checks below the other line is long enough, as the table has shown, so
    // only the short one can cause the refusal. Two samples are too few for the line being left,
    // but enough for the line being entered.
    set_line(&short_from, arc(0, 0, 0, 1, 50, 50, 40, 40, 2));
    set_line(&short_to, arc(0, 0, 1, 1.1f, 50, 50, 40, 40, 1));
    line_slot to = {};
    set_line(&to, arc(0, 0, 1, 1.1f, 50, 50, 40, 40, 2));
    EXPECT_FALSE(line_can_follow(&short_from, &to));
    EXPECT_FALSE(line_can_follow(&from, &short_to));
    for (line_slot *s : {&from, &short_from, &short_to, &to})
        empty_line_slot(s);
}

TEST(LineChainCost, Table)
{
    struct entry {
        int32_t variant, tested, sum1, failures, want;
    };
    // Without failures, variants 0 to 2 cost the mean sum1 / tested, so 500 / 5 = 100, and
    // failures add a penalty. Variant 0 gives 1000000 at 4 tests, while variant 2 accepts a single
    // test but not none. In the rows for variants 3 and 7 the cost follows from the counts and not
    // from the mean.
    const entry table[] = {
        {0, 5, 500, 0, 100},     {0, 4, 400, 0, 1000000}, {0, 5, 500, 5, 100 + 320},
        {1, 5, 500, 5, 100 + 365}, {1, 5, 500, 45, 100 + 640}, {2, 1, 70, 0, 70},
        {2, 1, 70, 1, 70 + 640}, {2, 3, 300, 1, 100 + 640}, {2, 7, 700, 1, 100 + 320},
        {2, 0, 0, 0, 1000000},   {3, 0, 0, 0, 0},         {3, 1, 9, 0, 5000},
        {3, 2, 9, 1, 7000},      {3, 1, 9, 5, 100000},    {3, 0, 0, 5, 9000},
        {7, 3, 9, 0, 6000},
    };
    for (const entry &e : table) {
        // The slot has no samples: the cost has to come from the three counters alone.
        line_slot slot = {};
        slot.tested = e.tested;
        slot.sum1 = e.sum1;
        slot.failures = e.failures;
        EXPECT_EQ(line_chain_cost(&slot, e.variant), e.want)
            << "variant " << e.variant << " tested " << e.tested << " failures " << e.failures;
    }
}

class BestChains : public autopilot_test::line_store {
protected:
    // Tests set this before each fill, so that a failing round can be repeated from its trace
    // message.
    uint32_t seed = 1;
    uint32_t next(uint32_t n)
    {
        seed = seed * 1103515245u + 12345u;
        // The high half is used because the low bits of such a generator repeat after short
        // periods. The result is 0 .. n - 1, and n must not be 0.
        return (seed >> 16) % n;
    }

    // Segment k of a lap of `segments` covers one arc of the circle; its lines
    // start and end on a few radii at a few speeds, so that only some follow.
    void fill_random(int32_t first, int32_t normal, bool all_tested)
    {
        int32_t segments = first + normal;
        // A step from 50 to 52 ft is within the ring bound of about 2.5 ft, while 56 is 4 or 6 ft
        // from the others.
        const float radii[] = {50, 52, 56};
        for (int32_t k = 0; k < segments; k++) {
            // The first lap and the normal lap each go once round the whole circle. With 2 + 3
            // segments, k = 3 is index 1 of 3 and starts at a third of the circle.
            int32_t lap_index = k < first ? k : k - first, lap_length = k < first ? first : normal;
            float a0 = 2 * pi * (float)lap_index / (float)lap_length, a1 = a0 + 2 * pi / (float)lap_length;
            int32_t lines = 2 + (int32_t)next(5);
            for (int32_t n = 0; n < lines; n++) {
                // The same slot can be drawn twice, so a segment may end up with fewer lines than
                // were drawn.
                int32_t slot = (int32_t)next(lines_per_segment);
                line_stats s;
                s.tested = all_tested ? 5 + (int32_t)next(3) : (int32_t)next(7);
                // A whole multiple of the tests keeps the mean a whole number from 50 to 249; an
                // untested line gets a sum of 0.
                s.sum1 = s.tested * (50 + (int32_t)next(200));
                s.failures = (int32_t)next(3);
                // Speeds are 20, 30 or 40, so only going from 40 to 20 loses more than the allowed
                // 15.
                float v0 = 20.0f + 10.0f * (float)next(3), v1 = 20.0f + 10.0f * (float)next(3);
                // About one line in eight gets two samples, too few for any line to follow it.
                int32_t samples = next(8) == 0 ? 2 : 4 + (int32_t)next(3);
                set_line(&slots(k)[slot], arc(0, 0, a0, a1, radii[next(3)], radii[next(3)], v0, v1, samples), s);
            }
        }
    }

    // Every chain over race segments first .. first + count - 1 from line s:
    // the cheapest total into each line j of the segment after them.
    std::vector<int64_t> brute_force(int32_t first, int32_t count, int32_t s, int32_t variant)
    {
        std::vector<int64_t> best(lines_per_segment, chain_impossible);
        // The lambda calls itself, so it needs a named std::function captured by reference. The
        // total is passed by value, which gives each branch of the search its own sum.
        std::function<void(int32_t, int32_t, int64_t)> extend = [&](int32_t k, int32_t line, int64_t total) {
            const line_slot *here = &segment_lines[wrap_segment(k) * lines_per_segment + line];
            // A line's cost is added when the chain leaves it, so the line reached after the last
            // segment is not paid for. In a closed lap this counts the starting line once.
            total += line_chain_cost(here, variant);
            const line_slot *next_segment = &segment_lines[wrap_segment(k + 1) * lines_per_segment];
            for (int32_t i = 0; i < lines_per_segment; i++) {
                if (next_segment[i].count == 0 || !line_can_follow(here, &next_segment[i]))
                    continue;
                // The last segment only records the minimum for the line it reaches; earlier
                // segments go on to each line that can follow.
                if (k == first + count - 1)
                    best[(size_t)i] = std::min(best[(size_t)i], total);
                else
                    extend(k + 1, i, total);
            }
        };
        // An empty starting slot leaves the whole row at chain_impossible.
        if (segment_lines[wrap_segment(first) * lines_per_segment + s].count > 0)
            extend(first, s, 0);
        return best;
    }

    // The chain of ids in a block as line indexes, -1 where no line has the id.
    std::vector<int32_t> chain_lines(const int32_t *block, int32_t from, int32_t count)
    {
        std::vector<int32_t> lines;
        for (int32_t k = from; k < from + count; k++) {
            int32_t found = -1;
            // The test for 0 keeps an entry that means no line from matching a slot whose id is 0.
            for (int32_t j = 0; j < lines_per_segment && block[k] != 0; j++)
                if (slots(k)[j].id == block[k])
                    found = j;
            lines.push_back(found);
        }
        return lines;
    }
};

TEST_F(BestChains, CostTablesEqualABruteForceSearch)
{
    const int32_t layouts[][2] = {{2, 3}, {1, 1}, {3, 2}, {1, 4}};
    int32_t cost[lines_per_segment][lines_per_segment];
    std::vector<uint8_t> back(8 * chain_table_bytes);
    int32_t possible = 0, impossible = 0;
    for (const auto &layout : layouts)
        for (uint32_t round = 0; round < 6; round++) {
            make_store(layout[0], layout[1]);
            seed = 77 + round * 13 + (uint32_t)layout[0] * 5;
            fill_random(layout[0], layout[1], false);
            // Six rounds take variants 0, 1, 2, 3, 0, 1.
            int32_t variant = (int32_t)(round % 4);
            // Normal lap (closed), first lap into the normal lap, and a run that wraps.
            const int32_t runs[][2] = {{layout[0], layout[1]}, {0, layout[0]}, {layout[0] + 1, 3}};
            // For layout 2 + 3 the runs are segments 2 to 4, segments 0 to 1, and a run of three
            // from segment 3 that passes the end of the lap and goes on at its start.
            for (const auto &run : runs) {
                SCOPED_TRACE(testing::Message() << layout[0] << "+" << layout[1] << " round " << round << " run "
                                                << run[0] << "," << run[1]);
                compute_chain_costs(back.data(), cost, run[0], run[1], variant);
                for (int32_t s = 0; s < lines_per_segment; s++) {
                    std::vector<int64_t> row = brute_force(run[0], run[1], s, variant);
                    for (int32_t j = 0; j < lines_per_segment; j++) {
                        int64_t want = row[(size_t)j];
                        // Pairs with no chain must match as well: the table has to hold exactly
                        // chain_impossible there.
                        ASSERT_EQ(cost[s][j], want) << "s " << s << " j " << j;
                        (want < chain_impossible ? possible : impossible)++;
                    }
                }
            }
            free_timing_gates();
        }
    // The random stores allow some chains and forbid most.
    EXPECT_GT(possible, 200);
    // Both counts are checked so that the comparison cannot pass on stores where nearly
    // everything, or nothing, is connected.
    EXPECT_GT(impossible, possible);
}

TEST_F(BestChains, StoredChainsAreTheFastestLaps)
{
    const int32_t layouts[][2] = {{2, 3}, {3, 2}, {1, 1}, {2, 1}};
    int32_t cost[lines_per_segment][lines_per_segment];
    std::vector<uint8_t> back(8 * chain_table_bytes);
    int32_t checked = 0;
    for (const auto &layout : layouts)
        for (uint32_t round = 0; round < 10; round++) {
            int32_t first = layout[0], normal = layout[1], segments = first + normal;
            make_store(first, normal);
            seed = 901 + round * 31 + (uint32_t)normal;
            // Every line gets at least 5 tests here. A line with fewer can be picked by variant 2
            // and still be stored as 0, which the lookups below would report as missing.
            fill_random(first, normal, true);
            analyze_lines();
            for (int32_t variant = 0; variant < 3; variant++) {
                SCOPED_TRACE(testing::Message() << first << "+" << normal << " round " << round << " variant "
                                                << variant);
                // Each variant has one id per segment, the first lap's before the normal lap's.
                // With 2 + 3 segments variant 1 starts at entry 5 and its normal lap at entry 7.
                const int32_t *block = best_line_chains + variant * segments;
                // The normal lap: the first start whose closed lap is cheapest.
                int64_t best = chain_impossible;
                int32_t f = 0;
                for (int32_t s = 0; s < lines_per_segment; s++) {
                    // Entry s of the row that starts at s is the lap that comes back to its own
                    // starting line.
                    int64_t c = brute_force(first, normal, s, variant)[(size_t)s];
                    // The strict comparison keeps the lowest slot among equal laps, and the stored
                    // chain must break ties the same way.
                    if (c < best) {
                        best = c;
                        f = s;
                    }
                }
                if (best == chain_impossible)
                    continue;
                std::vector<int32_t> lap = chain_lines(block, first, normal);
                ASSERT_EQ(lap[0], f);
                int64_t total = 0;
                for (int32_t i = 0; i < normal; i++) {
                    // This has to stop the test before the index is used, since -1 would read in
                    // front of the segment's slots.
                    ASSERT_GE(lap[(size_t)i], 0) << i;
                    const line_slot *line = &slots(first + i)[lap[(size_t)i]];
                    // The remainder closes the lap: the last line must lead into the first, and
                    // with one normal segment a line must follow itself.
                    const line_slot *after = &slots(first + (i + 1) % normal)[lap[(size_t)((i + 1) % normal)]];
                    EXPECT_TRUE(line_can_follow(line, after)) << i;
                    total += line_chain_cost(line, variant);
                }
                // Beyond the start only the total is compared, because different lines in between
                // may give equally cheap laps.
                EXPECT_EQ(total, best);
                // The first lap into the normal lap's start.
                int64_t best_first = chain_impossible;
                int32_t w = 0;
                for (int32_t s = 0; s < lines_per_segment; s++) {
                    // The normal lap's start f is settled first; the first lap is then the
                    // cheapest chain that ends in that line, even if another ending would be
                    // cheaper.
                    int64_t c = brute_force(0, first, s, variant)[(size_t)f];
                    if (c < best_first) {
                        best_first = c;
                        w = s;
                    }
                }
                compute_chain_costs(back.data(), cost, 0, first, variant);
                // When no chain exists w is still 0, and the table must hold chain_impossible
                // there too.
                EXPECT_EQ(cost[w][f], best_first);
                if (best_first == chain_impossible)
                    continue;
                std::vector<int32_t> opening = chain_lines(block, 0, first);
                ASSERT_EQ(opening[0], w);
                int64_t opening_total = 0;
                for (int32_t i = 0; i < first; i++) {
                    ASSERT_GE(opening[(size_t)i], 0) << i;
                    const line_slot *line = &slots(i)[opening[(size_t)i]];
                    // The last line of the first lap is checked against the normal lap's starting
                    // line f.
                    const line_slot *after = i + 1 < first ? &slots(i + 1)[opening[(size_t)i + 1]] : &slots(first)[f];
                    EXPECT_TRUE(line_can_follow(line, after)) << i;
                    opening_total += line_chain_cost(line, variant);
                }
                EXPECT_EQ(opening_total, best_first);
                checked++;
            }
            free_timing_gates();
        }
    // Cases without a possible lap are skipped above, so this makes sure that more than 40 of the
    // 120 combinations were checked to the end.
    EXPECT_GT(checked, 40);
}

// A closed circle of radius r at constant speed: it can follow itself.
std::vector<line_sample> circle_line(float r, float speed)
{
    // Stopping at 95 percent leaves the first sample a little ahead of the last one, about 16 ft
    // at radius 50, as for a line that continues into itself.
    return arc(0, 0, 0, 2 * pi * 0.95f, r, r, speed, speed, 8);
}

TEST_F(BestChains, ASegmentOfShortLinesBreaksItsLap)
{
    make_store(1, 3);
    // The third value is the number of tests and the sixth is sum1, so these lines have a mean of
    // 600 / 6 = 100 and no failures.
    line_stats proven{100, 200, 6, 0, 0, 600, 1200, 0};
    for (int32_t k : {0, 1, 3})
        for (int32_t j : {0, 1})
            set_line(&slots(k)[j], circle_line(50, 30), proven);
    // Lines of two samples can be entered but not left, so no chain gets from segment 2 to segment
    // 3.
    for (int32_t j : {0, 1})
        set_line(&slots(2)[j], arc(0, 0, 0, 1, 50, 50, 30, 30, 2), proven);
    analyze_lines();
    const int32_t *block = best_line_chains;
    // With no closed lap the block still gets slot 0 as the normal lap's start, and zeros after
    // it.
    EXPECT_EQ(block[1], slots(1)[0].id);
    EXPECT_EQ(block[2], 0);
    EXPECT_EQ(block[3], 0);
    // The first lap can still chain into the normal lap's slot 0.
    EXPECT_EQ(block[0], slots(0)[0].id);

    // An unproven slot 0 leaves the broken lap all zeros.
    slots(1)[0].tested = 4;
    // Four tests are one short of the five variant 0 asks for. The pointer taken above is read
    // again, so the array must stay in place across this call.
    analyze_lines();
    EXPECT_EQ(block[1], 0);
}

TEST_F(BestChains, OneNormalSegmentTakesTheCheapestLineThatFollowsItself)
{
    make_store(1, 1);
    for (int32_t j = 0; j < 3; j++)
        set_line(&slots(0)[j], circle_line(50, 30), {100, 200, 5, 0, 0, 500, 1000, 0});
    // Slot 0 is the cheapest but speeds up too much to follow itself.
    set_line(&slots(1)[0], arc(0, 0, 0, 2 * pi * 0.95f, 50, 50, 10, 40, 8), {100, 200, 5, 0, 0, 100, 200, 0});
    set_line(&slots(1)[1], circle_line(40, 30), {100, 200, 5, 0, 0, 2500, 5000, 0});
    // The means are 500 for slot 1 and 300 for slot 2, and both keep a constant speed, so slot 2
    // must win.
    set_line(&slots(1)[2], circle_line(60, 30), {100, 200, 5, 0, 0, 1500, 3000, 0});
    analyze_lines();
    for (int32_t variant = 0; variant < 3; variant++)
        EXPECT_EQ(best_line_chains[variant * 2 + 1], slots(1)[2].id) << variant;
}

TEST_F(BestChains, LinesWithFewTestsWinVariant2ButAreStoredAsNone)
{
    make_store(1, 1);
    set_line(&slots(0)[0], circle_line(50, 30), {100, 200, 6, 0, 0, 600, 1200, 0});
    // Three tests with a mean of 50, against six tests with a mean of 200 in slot 1. All the
    // circles are alike, so only cost and test count decide.
    set_line(&slots(1)[0], circle_line(50, 30), {100, 200, 3, 0, 0, 150, 300, 0});
    set_line(&slots(1)[1], circle_line(50, 30), {100, 200, 6, 0, 0, 1200, 2400, 0});
    analyze_lines();
    EXPECT_EQ(best_line_chains[0 * 2 + 1], slots(1)[1].id);
    EXPECT_EQ(best_line_chains[1 * 2 + 1], slots(1)[1].id);
    EXPECT_EQ(best_line_chains[2 * 2 + 1], 0);
    // Variant 2 picked slot 0 of the normal lap, so the first lap chains into it.
    EXPECT_EQ(best_line_chains[2 * 2 + 0], slots(0)[0].id);
}

TEST_F(BestChains, TiesGoToTheLowerSlot)
{
    make_store(1, 1);
    line_stats same{100, 200, 5, 0, 0, 500, 1000, 0};
    // Slot 3 is filled neither first nor last, so a choice by order of filling would give another
    // line.
    for (int32_t j : {7, 3, 30}) {
        set_line(&slots(0)[j], circle_line(50, 30), same);
        set_line(&slots(1)[j], circle_line(50, 30), same);
    }
    analyze_lines();
    EXPECT_EQ(best_line_chains[1], slots(1)[3].id);
    EXPECT_EQ(best_line_chains[0], slots(0)[3].id);
}

} // namespace

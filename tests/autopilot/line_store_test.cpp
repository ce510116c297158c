// The line store: segment numbers, expected ticks, eviction and pruning.
#include "autopilot_fixture.h"

namespace {

using autopilot_test::line_stats;
using autopilot_test::set_line;
using autopilot_test::straight_line;

class LineStore : public autopilot_test::line_store {};

TEST_F(LineStore, RaceSegmentsWrapOntoTheNormalLap)
{
    make_store(3, 4);
    const int32_t expected[][2] = {{0, 0}, {2, 2}, {3, 3}, {6, 6}, {7, 3}, {10, 6}, {11, 3}, {1002, 6}};
    for (const auto &e : expected)
        EXPECT_EQ(wrap_segment(e[0]), e[1]) << e[0];
}

TEST(LineExpectedTicks, Table)
{
    struct entry {
        line_stats stats;
        int64_t want;
    };
    const entry table[] = {
        {{100, 800, 0, 0, 0, 0, 0, 0}, 1000},                   // untested: 5/4 of time2
        {{100, 803, 0, 0, 0, 0, 0, 0}, 1003},                   // truncated
        {{100, 800, 0, 0, 0, 0, 0, 2}, 1640},                   // untested with failures
        {{100, 800, 4, 0, 0, 0, 3000, 0}, 750},                 // average time2
        {{100, 800, 3, 0, 0, 0, 3000, 1}, 1000 + 160},          // plus the failure share
        {{100, 800, 1, 0, 0, 0, 999, 2}, 999 + 426},            // 640 x 2 / 3 truncated
        {{100, 2000000000, 0, 0, 0, 0, 0, 0}, 2500000000ll},     // no 32-bit overflow
        {{1000000, 1000000, 0, 1000000, 1000000, 0, 0, 0}, 1250000}, // an empty slot
    };
    for (const entry &e : table) {
        line_slot slot = {};
        autopilot_test::set_line(&slot, {}, e.stats);
        slot.count = 0;
        EXPECT_EQ(line_expected_ticks(&slot), e.want) << e.stats.time2 << " " << e.stats.tested;
        free(slot.samples);
    }
}

TEST_F(LineStore, GoodLinesCompeteForEvictionOnlyWhenMoreThan22)
{
    make_store(1, 1);
    for (int32_t good : {30, 20, 23, 22}) {
        SCOPED_TRACE(good);
        // 45 lines 3 ft apart at the start; the good ones are the slowest.
        for (int32_t j = 0; j < lines_per_segment; j++) {
            line_stats s;
            bool is_good = j >= lines_per_segment - good;
            s.tested = is_good ? 2 : 0;
            s.failures = is_good ? 1 : 0;
            s.sum2 = 20000 + 100 * j;
            s.time2 = 1000 + 10 * j;
            set_line(&slots(0)[j], straight_line(0, 3.0f * (float)j, 1, 0, 3), s);
        }
        // Isolated lines count three quarters: E = (sum2 / 2 + 213) x 3 / 4 for a good one.
        int32_t choice = choose_line_to_evict(slots(0));
        if (good > 22)
            EXPECT_EQ(choice, 44);
        else
            EXPECT_EQ(choice, lines_per_segment - good - 1);
    }
}

TEST_F(LineStore, LinesStartingCloseTogetherKeepTheirFullExpectedTicks)
{
    make_store(1, 1);
    // y and z: 1.9 ft apart keeps both at full weight, 2.0 ft makes them isolated.
    struct entry {
        float apart;
        int32_t want;
    };
    for (const entry &e : {entry{1.9f, 1}, entry{2.0f, 2}}) {
        SCOPED_TRACE(e.apart);
        empty_line_store();
        set_line(&slots(0)[0], straight_line(0, 0, 1, 0, 3), {0, 800}); // E 1000
        set_line(&slots(0)[1], straight_line(e.apart, 0, 1, 0, 3), {0, 960}); // E 1200
        set_line(&slots(0)[2], straight_line(100, 100, 1, 0, 3), {0, 1200}); // E 1500 x 3/4 = 1125
        EXPECT_EQ(choose_line_to_evict(slots(0)), e.want);
    }
    empty_line_store();
    EXPECT_EQ(choose_line_to_evict(slots(0)), -1);
    // The first of equals wins; empty slots never do.
    set_line(&slots(0)[5], straight_line(0, 0, 1, 0, 3), {0, 800});
    set_line(&slots(0)[9], straight_line(0, 50, 1, 0, 3), {0, 800});
    EXPECT_EQ(choose_line_to_evict(slots(0)), 5);
}

TEST(SegmentsCross, BothWaysNeeded)
{
    auto p = [](float x, float z) { return line_sample{x, 0, z, 0, 0}; };
    EXPECT_TRUE(segments_cross_xz(p(0, 0), p(10, 0), p(5, -1), p(5, 1)));
    EXPECT_TRUE(segments_cross_xz(p(5, -1), p(5, 1), p(0, 0), p(10, 0)));
    // cd straddles the line through ab, but ab does not reach cd.
    EXPECT_TRUE(segments_cross_xz(p(0, 0), p(10, 0), p(20, -1), p(20, 1)));
    EXPECT_FALSE(segments_cross_xz(p(20, -1), p(20, 1), p(0, 0), p(10, 0)));
    // Parallel and same side.
    EXPECT_FALSE(segments_cross_xz(p(0, 0), p(10, 0), p(0, 1), p(10, 1)));
    // Height is ignored.
    EXPECT_TRUE(segments_cross_xz(p(0, 0), p(10, 0), line_sample{5, 50, -1, 0, 0}, p(5, 1)));
}

// 43 parallel lines along x, far from the two lines of the test.
void fill_parallel(line_slot *slots, int32_t first, int32_t count)
{
    for (int32_t j = first; j < first + count; j++)
        set_line(&slots[j], straight_line(0, 3.0f * (float)j, 2, 0, 6), {100, 500});
}

TEST_F(LineStore, PruningFreesTheMostCrossingLineAndTheEvictionChoice)
{
    make_store(2, 1);
    for (int32_t segment : {0, 1, 2}) {
        line_slot *s = slots(segment);
        fill_parallel(s, 0, 44);
        ASSERT_EQ(used(segment).size(), 44u);
        // A diagonal line crossing the lines 2 .. 10; slot 7 the slowest.
        set_line(&s[44], straight_line(1, 6, 1, 3.2f, 6), {100, 500});
        s[7].time2 = 5000;
    }
    prune_lines();
    for (int32_t segment : {0, 1}) {
        SCOPED_TRACE(segment);
        EXPECT_EQ(used(segment).size(), 43u);
        EXPECT_EQ(slots(segment)[44].count, 0);
        EXPECT_EQ(slots(segment)[7].count, 0);
        EXPECT_EQ(slots(segment)[7].id, 0);
    }
    // The normal lap is not pruned.
    EXPECT_EQ(used(2).size(), 45u);
}

TEST_F(LineStore, OfEquallyCrossingLinesTheBetterIsFreed)
{
    struct entry {
        const char *name;
        line_stats a, b;
        int32_t freed;
    };
    const entry table[] = {
        {"untested: smaller time2", {100, 600}, {100, 500}, 44},
        {"untested: later one slower", {100, 500}, {100, 600}, 43},
        {"tested beats untested", {100, 500}, {100, 900, 1, 0, 0, 0, 900, 0}, 44},
        {"both tested: average time2", {100, 500, 2, 0, 0, 0, 800, 0}, {100, 500, 3, 0, 0, 0, 1500, 0}, 43},
    };
    make_store(1, 1);
    for (const entry &e : table) {
        SCOPED_TRACE(e.name);
        empty_line_store();
        fill_parallel(slots(0), 0, 43);
        slots(0)[20].time2 = 9000; // the eviction's choice
        // An X far from the others: each crosses only the other.
        set_line(&slots(0)[43], straight_line(500, 0, 2, 2, 6), e.a);
        set_line(&slots(0)[44], straight_line(500, 10, 2, -2, 6), e.b);
        prune_lines();
        EXPECT_EQ(used(0).size(), 43u);
        EXPECT_EQ(slots(0)[e.freed].count, 0);
        EXPECT_EQ(slots(0)[20].count, 0);
    }
}

TEST_F(LineStore, PruningKeeps43)
{
    make_store(1, 1);
    fill_parallel(slots(0), 0, 43);
    prune_lines();
    EXPECT_EQ(used(0).size(), 43u);
    // Forty-five lines that cross nothing lose two to eviction.
    fill_parallel(slots(0), 43, 2);
    prune_lines();
    EXPECT_EQ(used(0).size(), 43u);
}

} // namespace

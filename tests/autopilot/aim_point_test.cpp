// The point the dab help turns a slow bike toward: along the fastest
// remembered line for a human rider, the aim for a computer rider, the
// next gate without either.
#include "computer_rider_fixture.h"

#include <cmath>

namespace {

using autopilot_test::computer_rider;
using autopilot_test::line_stats;
using autopilot_test::set_line;
using autopilot_test::straight_line;

// Three checkpoints, each a switch point, in both laps.
const char gates[] = "checkpoints:\n"
                     "10 [512 0 300] [0 0 -1]\n10 [512 0 100] [0 0 -1]\n10 [700 0 100] [1 0 0]\n"
                     "firstlap:\n0 1 2\nnormallap:\n0 1 2\n";

class aim_point : public computer_rider {
protected:
    rider *human = nullptr;
    void SetUp() override
    {
        computer_rider::SetUp();
        make_store(3, 3, gates);
        human = add_bike(512, 512);
    }
    static line_stats timed(int32_t time1)
    {
        line_stats s;
        s.time1 = time1;
        return s;
    }
    /// The frame body at (x, z).
    static void put(rider *b, float x, float z) { dBodySetPosition(b->bodies[body_frame], x, 1, z); }
    static void expect_point(const float got[3], const line_sample &want)
    {
        EXPECT_FLOAT_EQ(got[0], want.x);
        EXPECT_FLOAT_EQ(got[1], want.y);
        EXPECT_FLOAT_EQ(got[2], want.z);
    }
};

TEST_F(aim_point, four_samples_past_the_nearest_on_the_fastest_line)
{
    std::vector<line_sample> slow = straight_line(520, 500, 0, -10, 20), fast = straight_line(512, 500, 0, -10, 20);
    std::vector<line_sample> tie = straight_line(530, 500, 0, -10, 20);
    set_line(&slots(0)[2], slow, timed(900));
    set_line(&slots(0)[4], fast, timed(700));
    set_line(&slots(0)[6], tie, timed(700));
    put(human, 512, 451); // nearest sample 5
    float out[3];
    rider_aim_point(human, out, 0);
    expect_point(out, fast[9]);
}

TEST_F(aim_point, past_its_end_the_next_segments_line_and_at_its_end_that_line_itself)
{
    std::vector<line_sample> first = straight_line(512, 500, 0, -10, 10);  // to z = 410
    std::vector<line_sample> second = straight_line(600, 400, 0, -10, 10); // elsewhere, to show which is used
    set_line(&slots(0)[0], first, timed(700));
    set_line(&slots(1)[0], second, timed(700));
    float out[3];
    put(human, 512, 440); // nearest sample 6: 4 past is 10, the next line's sample 0
    rider_aim_point(human, out, 0);
    expect_point(out, second[0]);
    put(human, 512, 430); // nearest 7: the next line's sample 1
    rider_aim_point(human, out, 0);
    expect_point(out, second[1]);
    // At the last sample the next segment's line is searched itself: its
    // nearest sample is 0 (600, 400), and 4 past it is sample 4.
    put(human, 512, 405);
    rider_aim_point(human, out, 0);
    expect_point(out, second[4]);
    // A next line shorter than the reach: its last sample.
    empty_line_slot(&slots(1)[0]);
    std::vector<line_sample> stub = straight_line(600, 400, 0, -10, 2);
    set_line(&slots(1)[0], stub, timed(700));
    put(human, 512, 430);
    rider_aim_point(human, out, 0);
    expect_point(out, stub[1]);
    // No next line: the nearest sample itself.
    empty_line_slot(&slots(1)[0]);
    rider_aim_point(human, out, 0);
    expect_point(out, first[7]);
}

TEST_F(aim_point, without_a_line_the_next_gate)
{
    float out[3];
    human->gates_passed = 1; // segment 1 has no line; the next gate is checkpoint 1
    set_line(&slots(0)[0], straight_line(512, 500, 0, -10, 10), timed(700));
    rider_aim_point(human, out, 0);
    EXPECT_FLOAT_EQ(out[0], 512);
    EXPECT_FLOAT_EQ(out[2], 100);
    // A line of one sample is no line to follow.
    set_line(&slots(1)[0], straight_line(512, 300, 0, -10, 1), timed(700));
    rider_aim_point(human, out, 0);
    EXPECT_FLOAT_EQ(out[2], 100);
    // Without a store, still the next gate.
    human->gates_passed = 2;
    line_slot *saved = segment_lines;
    segment_lines = nullptr;
    rider_aim_point(human, out, 0);
    segment_lines = saved;
    EXPECT_FLOAT_EQ(out[0], 700);
    EXPECT_FLOAT_EQ(out[2], 100);
}

TEST_F(aim_point, a_computer_rider_turns_toward_its_own_aim)
{
    rider *b = add_computer_rider(512, 512);
    add_point(b, 512, 480, 20);
    add_point(b, 530, 470, 20);
    b->path_index = 1;
    set_line(&slots(0)[0], straight_line(512, 500, 0, -10, 10), timed(700));
    float out[3];
    rider_aim_point(b, out, 0);
    EXPECT_FLOAT_EQ(out[0], 530);
    EXPECT_FLOAT_EQ(out[2], 470);
    // No aim (the path used up): the next gate.
    b->path.count = 0;
    b->path_index = 0;
    rider_aim_point(b, out, 0);
    EXPECT_FLOAT_EQ(out[0], 512);
    EXPECT_FLOAT_EQ(out[2], 300);
}

} // namespace

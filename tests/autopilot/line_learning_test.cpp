// Line learning at the gates, with a bike posed tick by tick through four
// checkpoints on flat ground made in memory.
#include "autopilot_fixture.h"

#include "sim/sim.h"

#include <cmath>
#include <cstdio>

namespace {

using autopilot_test::line_stats;
using autopilot_test::set_line;
using autopilot_test::straight_line;

// Four checkpoints along +x, 50 ft apart; checkpoint 2 is no switch point.
const char gates[] = "checkpoints:\n"
                     "10 [50 0 100] [1 0 0]\n10 [100 0 100] [1 0 0]\n"
                     "10 [150 0 100] [1 0 0]\n10 [200 0 100] [1 0 0]\n"
                     "firstlap:\n0 1 100002 3\nnormallap:\n0 1 100002 3\n";

class LineLearning : public autopilot_test::line_store {
protected:
    track_test::flat_ground ground{8, 1.0f};
    kr_test::temp_dir logs;
    rider *r = nullptr;

    void SetUp() override
    {
        autopilot_test::line_store::SetUp();
        ode_world = dWorldCreate();
        contact_group = dJointGroupCreate(0);
        folder = std::make_unique<track_test::track_folder>("learning");
        folder->write("timing_gates", gates);
        ASSERT_EQ(read_timing_gates(folder->file("timing_gates").c_str()), 1);
        ASSERT_EQ(first_lap_segments, 3);
        r = create_bike("crf450(2013)", 0, "1", nullptr, nullptr, nullptr, nullptr);
        riders[0] = r;
        standings_count = 0;
        final_lap = 5;
        race_tick = 0;
        start_tick = 0;
        verbose = 1;
        setenv("VELK_LOGFILE", logs.file("log.txt").c_str(), 1);
        reset_log_for_tests();
        place(0, 100);
    }
    void TearDown() override
    {
        close_log();
        reset_log_for_tests();
        unsetenv("VELK_LOGFILE");
        riders[0] = nullptr;
        destroy_bike(r);
        dJointGroupDestroy(contact_group);
        dWorldDestroy(ode_world);
        contact_group = nullptr;
        ode_world = nullptr;
        autopilot_test::line_store::TearDown();
    }

    /// Rides towards (x, z) until `gates` gates are passed.
    void ride_until(int32_t gates, float x, float z)
    {
        for (int32_t step = 0; step < 1000 && r->gates_passed < gates; step++) {
            const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
            double dx = x - p[0], dz = z - p[2], d = std::sqrt(dx * dx + dz * dz);
            float along = (float)std::fmin(d, 20.0 * tick_length);
            ride_to((float)(p[0] + dx / d * along), (float)(p[2] + dz / d * along));
        }
        ASSERT_GE(r->gates_passed, gates);
    }
    /// The bike at rest facing +x with its frame at (x, z).
    void place(float x, float z)
    {
        reset_bike_pose(r);
        orient_bike(r, 0, 1, 0, -(float)M_PI / 2);
        const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
        translate_bike(r, x - (float)p[0], 1.0f - (float)p[1], z - (float)p[2]);
    }
    double frame_x() const { return dBodyGetPosition(r->bodies[body_frame])[0]; }

    /// Tick by tick at `speed` ft/s towards (x, z) in a straight line, on the
    /// ground, each tick ending with the gate update as the race tick does.
    void ride_to(float x, float z, float speed = 20.0f)
    {
        for (int32_t guard = 0; guard < 100000; guard++) {
            const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
            double dx = x - p[0], dz = z - p[2], d = std::sqrt(dx * dx + dz * dz);
            if (d < 0.01)
                return;
            double step = std::fmin(d, speed * tick_length);
            translate_bike(r, (float)(dx / d * step), 0, (float)(dz / d * step));
            for (int i = 0; i < rider_body_count; i++)
                dBodySetLinearVel(r->bodies[i], dx / d * speed, 0, dz / d * speed);
            r->front_contact.depth = r->rear_contact.depth = 0.05f;
            update_gates_and_lines(r);
            race_tick++;
        }
        FAIL() << "never got there";
    }
    std::string log_text()
    {
        close_log();
        std::string text = kr_test::read_file(logs.file("log.txt"));
        setenv("VELK_LOGFILE", (">>" + logs.file("log.txt")).c_str(), 1);
        reset_log_for_tests();
        return text;
    }
    /// Back to the start, no gates passed, the race clock at 0.
    void rewind()
    {
        r->gates_passed = 0;
        r->gate_ticks.count = 0;
        r->sample_buffers[0].count = r->sample_buffers[1].count = 0;
        r->sample_dirty_bits = 0;
        r->finished = 0;
        r->stopped = 0;
        race_tick = 0;
        const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
        translate_bike(r, -(float)p[0], 0, 100.0f - (float)p[2]);
    }
    static std::string seconds(int32_t ticks, const char *format)
    {
        char text[64];
        snprintf(text, sizeof text, format, ticks * tick_length);
        return text;
    }
};

TEST_F(LineLearning, ASegmentIsOfferedOneSwitchPointLate)
{
    ride_to(120, 100);
    ASSERT_EQ(r->gates_passed, 2);
    int32_t t0 = rider_gate_tick(r, 0), t1 = rider_gate_tick(r, 1);
    // Segment 0, from the start to checkpoint 0, entered at checkpoint 1.
    ASSERT_EQ(used(0), (std::vector<int32_t>{0}));
    const line_slot &first = slots(0)[0];
    EXPECT_EQ(first.time1, t0);
    EXPECT_EQ(first.time2, t1);
    EXPECT_EQ(first.id, 1);
    EXPECT_LT(first.samples[0].x, 1.0f);
    EXPECT_LE(first.samples[first.count - 1].x, 50.0f + 6.0f);
    EXPECT_FLOAT_EQ(first.samples[0].speed, 20.0f);
    EXPECT_TRUE(used(1).empty());

    ride_to(210, 100);
    int32_t t3 = rider_gate_tick(r, 3);
    ASSERT_EQ(used(1), (std::vector<int32_t>{0}));
    const line_slot &second = slots(1)[0];
    EXPECT_EQ(second.time1, t1 - t0);
    EXPECT_EQ(second.time2, t3 - t0);
    EXPECT_GE(second.samples[0].x, 50.0f);
    EXPECT_LE(second.samples[second.count - 1].x, 100.0f + 6.0f);
    std::string text = log_text();
    EXPECT_NE(text.find("auto pilot: evicting 0 (times: 7812.50 7812.50 tested (0 0): 0.00 0.00 repl: " +
                        seconds(t0, "%f") + " " + seconds(t1, "%f") + ")\n"),
              std::string::npos)
        << text;
}

TEST_F(LineLearning, ASkippedGateLearnsNothingAndEmptiesBothBuffers)
{
    ride_to(120, 100);
    ASSERT_EQ(used(0).size(), 1u);
    // Round checkpoint 2, through checkpoint 3 at scan offset 1.
    ride_to(140, 120);
    ride_to(160, 120);
    ride_to(195, 100);
    EXPECT_GT(r->sample_buffers[0].count + r->sample_buffers[1].count, 0);
    ride_until(4, 210, 100);
    EXPECT_EQ(rider_gate_tick(r, 2), -1);
    EXPECT_EQ(r->sample_buffers[0].count, 0);
    EXPECT_EQ(r->sample_buffers[1].count, 0);
    EXPECT_TRUE(used(1).empty());
    // The next lap's first switch point would offer segment 2 (checkpoint 1
    // to 3), whose span lacks a tick: nothing, silently.
    // Round to the start of the next lap.
    const dReal *p = dBodyGetPosition(r->bodies[body_frame]);
    translate_bike(r, -(float)p[0], 0, 0);
    ride_to(60, 100);
    EXPECT_EQ(r->gates_passed, 5);
    EXPECT_TRUE(used(2).empty());
    std::string text = log_text();
    EXPECT_EQ(text.find("auto pilot: 1 "), std::string::npos) << text;
    EXPECT_EQ(text.find("auto pilot: 2 "), std::string::npos) << text;
}

TEST_F(LineLearning, AStopOrCrashCancelsTheOffer)
{
    ride_to(70, 100);
    r->stopped = 1; // as the physics step or a fall sets it
    ride_to(90, 100);
    EXPECT_EQ(r->stopped, 2);
    ride_to(120, 100);
    EXPECT_EQ(r->stopped, 0);
    EXPECT_EQ(used(0).size(), 1u); // the segment before was clean
    ride_to(210, 100);
    EXPECT_TRUE(used(1).empty());
    // Cleared for the segment now starting.
    EXPECT_EQ(r->sample_dirty_bits, 0);
    std::string text = log_text();
    EXPECT_NE(text.find("auto pilot: 1 canceled\n"), std::string::npos) << text;
}

TEST_F(LineLearning, DuplicateAndTooSlowOffersAreRejected)
{
    ride_to(120, 100);
    ASSERT_EQ(used(0).size(), 1u);
    // The same ride again from the same tick gives the same samples.
    rewind();
    ride_to(120, 100);
    EXPECT_EQ(used(0).size(), 1u);

    // A full segment of quick lines: the slowest of them still beats this ride.
    for (int32_t j = 0; j < lines_per_segment; j++)
        set_line(&slots(0)[j], straight_line(0, 3.0f * (float)j, 1, 0, 3), {100, 300 + j});
    rewind();
    ride_to(120, 100);
    for (int32_t j = 0; j < lines_per_segment; j++)
        EXPECT_EQ(slots(0)[j].time2, 300 + j);

    // Slow enough lines are replaced, the eviction's choice first.
    slots(0)[17].time2 = 900000;
    int32_t old_id = slots(0)[17].id;
    rewind();
    ride_to(120, 100);
    EXPECT_EQ(slots(0)[17].time2, rider_gate_tick(r, 1));
    EXPECT_NE(slots(0)[17].id, old_id);
    EXPECT_EQ(slots(0)[17].id, line_id_counter);

    std::string text = log_text();
    EXPECT_NE(text.find("auto pilot: 0 rejected (duplicate)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("auto pilot: 0 rejected (too slow)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("auto pilot: evicting 0 (times: 0.78 7031.25 tested (0 0): 0.00 0.00 repl: "),
              std::string::npos)
        << text;
}

TEST_F(LineLearning, SilentWithoutVerbose)
{
    verbose = 0;
    ride_to(210, 100);
    EXPECT_EQ(used(0).size(), 1u);
    EXPECT_EQ(log_text().find("auto pilot"), std::string::npos);
}

// A computer rider on a path along its ride, with lines picked for race
// segments 0 and 1.
class ComputerRiderArrival : public LineLearning {
protected:
    int32_t line0 = 0, line1 = 0;
    void SetUp() override
    {
        LineLearning::SetUp();
        r->personality = 1;
        set_line(&slots(0)[2], straight_line(0, 100, 10, 0, 6), {80, 200, 1, 70, 190, 70, 190, 0});
        set_line(&slots(1)[4], straight_line(50, 100, 10, 0, 6));
        line0 = slots(0)[2].id;
        line1 = slots(1)[4].id;
        r->picked_line_ids[0] = line0;
        r->picked_line_ids[1] = line1;
        set_path(0.0f, 20.0f);
    }
    /// Path points every 5 ft along z = 100 + offset at `speed`, aim far ahead.
    void set_path(float offset, float speed)
    {
        r->path.count = 0;
        for (int32_t k = 0; k < 60; k++) {
            line_sample p = {5.0f * (float)k, 1.0f, 100.0f + offset, speed, 0.0f};
            growable_append(&r->path, &p);
        }
        r->path_index = 59;
    }
};

TEST_F(ComputerRiderArrival, AGoodArrivalCreditsThePreviousSegmentsLine)
{
    ride_to(60, 100);
    // Checkpoint 0 ends race segment 0: nothing before it to credit.
    EXPECT_EQ(slots(0)[2].tested, 1);
    ride_to(110, 100);
    int32_t t0 = rider_gate_tick(r, 0), t1 = rider_gate_tick(r, 1);
    const line_slot &line = slots(0)[2];
    EXPECT_EQ(line.tested, 2);
    EXPECT_EQ(line.min1, std::min(70, t0));
    EXPECT_EQ(line.min2, std::min(190, t1));
    EXPECT_EQ(line.sum1, 70 + t0);
    EXPECT_EQ(line.sum2, 190 + t1);
    EXPECT_EQ(line.failures, 0);
    EXPECT_EQ(r->picked_line_ids[0], line0);
    EXPECT_EQ(slots(1)[4].tested, 0);
}

TEST_F(ComputerRiderArrival, ABadArrivalChargesTheSegmentThatEnds)
{
    struct entry {
        const char *name;
        float offset, speed;
    };
    // 4 ft off the path is still on it; 15/16 of the rider's 20 ft/s is 18.75.
    for (const entry &e : {entry{"4.5 ft off the path", 4.5f, 20.0f}, entry{"faster than the path", 0.0f, 18.5f}}) {
        SCOPED_TRACE(e.name);
        rewind();
        slots(1)[4].failures = 0;
        r->picked_line_ids[0] = line0;
        r->picked_line_ids[1] = line1;
        ride_to(60, 100);
        set_path(e.offset, e.speed);
        ride_to(110, 100);
        EXPECT_EQ(slots(1)[4].failures, 1);
        EXPECT_EQ(slots(0)[2].tested, 1);
        for (int32_t k = 0; k < 4; k++)
            EXPECT_EQ(r->picked_line_ids[k], 0);
        set_path(0.0f, 20.0f);
    }
    // Just inside both limits.
    rewind();
    r->picked_line_ids[0] = line0;
    r->picked_line_ids[1] = line1;
    ride_to(60, 100);
    set_path(3.9f, 18.8f);
    ride_to(110, 100);
    EXPECT_EQ(slots(1)[4].failures, 1);
    EXPECT_EQ(slots(0)[2].tested, 2);
}

TEST_F(ComputerRiderArrival, AStopChargesItsSegmentAndTheOneJustEnded)
{
    ride_to(60, 100);
    // Within a second of checkpoint 0: the lines of race segments 1 and 0.
    r->stopped = 1;
    ride_to(62, 100);
    EXPECT_EQ(slots(1)[4].failures, 1);
    EXPECT_EQ(slots(0)[2].failures, 1);
    for (int32_t k = 0; k < 4; k++)
        EXPECT_EQ(r->picked_line_ids[k], 0);
    // Later in the segment only its own line.
    r->picked_line_ids[0] = line0;
    r->picked_line_ids[1] = line1;
    ride_to(90, 100);
    r->stopped = 1;
    ride_to(91, 100);
    EXPECT_EQ(slots(1)[4].failures, 2);
    EXPECT_EQ(slots(0)[2].failures, 1);
}

TEST_F(ComputerRiderArrival, AFinisherSlowsTheRestOfItsPath)
{
    final_lap = 1;
    set_path(0.0f, 40.0f);
    r->path_index = 50;
    ride_to(210, 100);
    ASSERT_EQ(r->finished, 1);
    // From the first point ahead of the bike at the lap line (its front wheel
    // at x = 200) the speeds fall towards a quarter at the path's end.
    const line_sample *path = (const line_sample *)r->path.data;
    int32_t n = r->path.count, k = 0;
    while (k + 1 < n && path[k + 1].speed == 40.0f)
        k++;
    EXPECT_GE(k, 38);
    EXPECT_LE(k, 40);
    for (int32_t j = k; j < n; j++)
        EXPECT_FLOAT_EQ(path[j].speed, 40.0f * ((float)(n - j) / (float)(n - k) * 0.75f + 0.25f)) << j;
    EXPECT_LT(path[n - 1].speed, 40.0f * 0.3f);
}

} // namespace

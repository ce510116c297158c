// Crashes: hard landings, falls and hits throw the rider off; the recovery
// puts him back on the seat.
#include "riding_fixture.h"

#include "track/track_local.h"

#include <cmath>

using sim_test::riding;

namespace {

double seat_distance(const rider *r)
{
    dVector3 seat;
    const bike_spec &s = r->spec;
    dBodyGetRelPointPos(r->bodies[body_frame], s.torso_position[0] - s.frame_position[0],
                        s.torso_position[1] - s.frame_position[1], s.torso_position[2] - s.frame_position[2],
                        seat);
    const dReal *t = dBodyGetPosition(r->bodies[body_torso]);
    return std::sqrt((t[0] - seat[0]) * (t[0] - seat[0]) + (t[1] - seat[1]) * (t[1] - seat[1]) +
                     (t[2] - seat[2]) * (t[2] - seat[2]));
}

bool rider_joint_attached(const rider *r) { return dJointGetBody(r->joints[joint_rider], 0) != nullptr; }

} // namespace

TEST_F(riding, AHardLandingThrowsTheRiderOffAndTheRecoveryRemountsHim)
{
    rider *r = add_bike(200, 500, 40.0f, "crf450(2013)", true);
    int crash_tick = -1;
    double farthest = 0;
    for (int k = 0; k < 128 * 12 && !HasFatalFailure(); ++k) {
        tick();
        if (crash_tick < 0 && r->crash_countdown > 0) {
            crash_tick = race_tick;
            EXPECT_EQ(r->crash_countdown, 512);
            EXPECT_FALSE(rider_joint_attached(r));
        }
        if (crash_tick >= 0) farthest = std::fmax(farthest, seat_distance(r));
        if (crash_tick >= 0 && r->crash_countdown == 0) break;
    }
    ASSERT_GE(crash_tick, 0) << "no crash";
    EXPECT_GT(farthest, 1.0); // thrown off the seat
    EXPECT_EQ(r->crash_countdown, 0) << "not remounted";
    EXPECT_TRUE(rider_joint_attached(r));
    EXPECT_LT(seat_distance(r), 1e-6); // put exactly on the seat
    // The countdown ran at least its 512 ticks.
    EXPECT_GE(race_tick - crash_tick, 512);
}

TEST_F(riding, ASmallDropOrAProtectedRiderDoesNotCrash)
{
    rider *small = add_bike(150, 500, 5.0f, "crf450(2013)", true);
    rider *protected_rider = add_bike(250, 500, 40.0f, "crf450(2013)", true);
    protected_rider->bump_timer = -1200.0f;
    run(4.0);
    EXPECT_EQ(small->crash_countdown, 0);
    EXPECT_EQ(protected_rider->crash_countdown, 0);
    EXPECT_TRUE(rider_joint_attached(protected_rider));
}

TEST_F(riding, ARiderLyingUpsideDownCrashesOnlyWhenMovingFast)
{
    rider *r = add_bike(200, 500, 0.0f, "crf450(2013)", true);
    dBodyID torso = r->bodies[body_torso];
    dMatrix3 upside_down;
    dRFromAxisAndAngle(upside_down, 0, 0, 1, M_PI);
    dBodySetRotation(torso, upside_down);
    const dReal *p = dBodyGetPosition(torso);
    dBodySetPosition(torso, p[0], 0.9, p[2]); // its sphere 0.1 into the ground
    struct {
        double speed;
        float bump;
        int crashed;
    } cases[] = {{4.0, 0.0f, 0}, {6.0, 0.0f, 1}, {6.0, -10.0f, 0}};
    for (auto c : cases) {
        r->crash_countdown = 0;
        r->bump_timer = c.bump;
        dBodySetLinearVel(torso, c.speed, 0, 0);
        EXPECT_EQ(collide_rider_with_terrain(r), 1);
        EXPECT_EQ(r->crash_countdown > 0, c.crashed != 0) << c.speed;
        EXPECT_EQ(r->stopped, 1); // the rider's body on the ground stops the bike
        dJointGroupEmpty(contact_group);
    }
    // Already crashed: no new crash.
    r->crash_countdown = 100;
    r->bump_timer = 0;
    dBodySetLinearVel(torso, 10, 0, 0);
    collide_rider_with_terrain(r);
    EXPECT_EQ(r->crash_countdown, 100);
}

class statue_hits : public riding {
protected:
    sim_test::shape_template post{{{{0, 0, 0}, 1.5f, 0.8f, 5000, 500}}};

    void SetUp() override
    {
        riding::SetUp();
        init_object_arrays();
    }
    void TearDown() override
    {
        free_object_arrays();
        riding::TearDown();
    }
    // A post at the torso's height, standing in the rider's way.
    int32_t add_post(float x, float z)
    {
        statue s = {};
        s.shape = post.copy();
        s.x = x;
        s.y = 4.5f;
        s.z = z;
        for (int k = 0; k < 9; ++k) s.rotation[k] = k % 4 == 0 ? 1.0f : 0.0f;
        growable_append(&statues, &s);
        rebuild_statue_grid();
        return statues.count - 1;
    }
};

TEST_F(statue_hits, AFastHitCrashesTheRiderAndASlowBrushDoesNot)
{
    // Two riders coasting at the post beside the torso: one at 25 ft/s, one at 12.
    rider *fast = add_bike(300, 520, 0.0f, "crf450(2013)", true);
    rider *slow = add_bike(700, 520, 0.0f, "crf450(2013)", true);
    run(0.5);
    int32_t fast_post = add_post(300.0f + 1.5f, 500);
    int32_t slow_post = add_post(700.0f + 1.5f, 500);
    launch(fast, -25.0);
    launch(slow, -12.0);
    run(2.5, [](rider *b) { set_rider_clutch(b, 0); });
    EXPECT_GT(fast->crash_countdown, 0);
    EXPECT_EQ(slow->crash_countdown, 0);
    statue *list = (statue *)statues.data;
    EXPECT_GT(list[fast_post].last_hit_tick, 0);
    EXPECT_GT(list[slow_post].last_hit_tick, 0); // touched, though
}

TEST_F(statue_hits, ABrushAt19FeetPerSecondKeepsRidingAndAt21Crashes)
{
    // The rider's sphere overlapping a post by 0.1 ft beside the torso; the
    // torso moving past it at 19 or 21 ft/s (a post does not move).
    rider *r = add_bike(300, 500, 0.0f, "crf450(2013)", true);
    run(0.5);
    const dReal *t = dBodyGetPosition(r->bodies[body_torso]);
    int32_t post = add_post((float)t[0] + 2.4f, (float)t[2]);
    ((statue *)statues.data)[post].y = (float)t[1];
    struct {
        double speed;
        float bump;
        bool crash;
    } cases[] = {{19, 0, false}, {21, 0, true}, {21, -1, false}, {-21, 0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " ft/s, bump " << c.bump);
        r->crash_countdown = 0;
        r->bump_timer = c.bump;
        ((statue *)statues.data)[post].last_hit_tick = -1;
        race_tick = 1000;
        dBodySetLinearVel(r->bodies[body_torso], 0, 0, -c.speed);
        collide_rider_with_statues(r);
        dJointGroupEmpty(contact_group);
        EXPECT_EQ(((statue *)statues.data)[post].last_hit_tick, 1000); // touched each time
        EXPECT_EQ(r->crash_countdown > 0, c.crash);
    }
}

TEST_F(riding, RaisingABikeUntilItIsClearOfTheGroundEnds)
{
    // What the race restart and the editor do: step up by 0.25 ft until no
    // tyre or part touches the terrain.
    rider *r = add_bike(200, 500, -1.0f, "crf450(2013)", true); // sunk 1 ft into the ground
    int steps = 0;
    while (collide_rider_with_terrain(r) && steps < 100) {
        dJointGroupEmpty(contact_group);
        translate_bike(r, 0, 0.25f, 0);
        ++steps;
    }
    dJointGroupEmpty(contact_group);
    EXPECT_GT(steps, 3);
    EXPECT_LT(steps, 100);
    const dReal *w = dBodyGetPosition(r->bodies[body_rear_wheel]);
    EXPECT_GT(w[1] - (r->spec.rear_wheel.torus_radius + r->spec.rear_wheel.tube_radius), 0.0);
}

TEST_F(riding, TheAimPointIsTheNextGatesCheckpoint)
{
    rider *r = add_bike(200, 500);
    checkpoint gates[3] = {};
    for (int k = 0; k < 3; ++k) gates[k].position[0] = 100.0f * (k + 1);
    int32_t laps[4] = {0, 1 + not_switch_point, 2, 1}; // first lap 0, 1; then 2, 1 over and over
    checkpoint *saved_checkpoints = checkpoints;
    int32_t *saved_laps = lap_sequence;
    int32_t saved_count = checkpoint_count, saved_first = first_lap_length, saved_normal = normal_lap_length;
    checkpoints = gates;
    checkpoint_count = 3;
    lap_sequence = laps;
    first_lap_length = 2;
    normal_lap_length = 2;
    struct {
        int32_t passed;
        float x;
    } cases[] = {{0, 100}, {1, 200}, {2, 300}, {3, 200}, {4, 300}, {7, 200}};
    for (auto c : cases) {
        r->gates_passed = c.passed;
        float aim[3];
        aim_point_hook(r, aim, 0);
        EXPECT_EQ(aim[0], c.x) << c.passed;
    }
    checkpoints = saved_checkpoints;
    lap_sequence = saved_laps;
    checkpoint_count = saved_count;
    first_lap_length = saved_first;
    normal_lap_length = saved_normal;
    // Without timing gates: the bike's own position.
    float aim[3];
    aim_point_hook(r, aim, 0);
    EXPECT_FLOAT_EQ(aim[0], 200.0f);
}

// A whole bike on terrain made in memory: physical behaviour of the
// suspension, balance, engine, gearing and brakes.
#include "riding_fixture.h"

#include <cmath>

using sim_test::riding;

namespace {

double lean(const rider *r) { return body_lean_angle(r->bodies[body_frame]); }
double tyre_load(const rider *r) { return r->front_contact.feedback.f1[1] + r->rear_contact.feedback.f1[1]; }

} // namespace

TEST_F(riding, DroppedOnItsWheelsItSettlesOnTheSuspension)
{
    rider *r = add_bike(200, 200, 0.5f);
    run(3.0);
    // At rest the tyres carry the whole weight, the suspension is compressed
    // but not bottomed, and the bike is still upright.
    EXPECT_NEAR(tyre_load(r), r->total_mass * 32.0, 0.03 * r->total_mass * 32.0);
    EXPECT_LT(speed(r), 0.05);
    double fork = dJointGetSliderPosition(r->joints[joint_fork]);
    EXPECT_LT(fork, -0.01);
    EXPECT_GT(fork, -r->spec.fork_travel * 0.9);
    double arm = dJointGetHingeAngle(r->joints[joint_swingarm]);
    EXPECT_LT(arm, -0.01);
    EXPECT_GT(arm, -r->spec.swingarm_travel * 0.9);
    EXPECT_LT(std::fabs(lean(r)), 0.05);
    EXPECT_GT(r->front_contact.depth, 0.0f);
    EXPECT_GT(r->rear_contact.depth, 0.0f);
}

TEST_F(riding, LeftAloneItFallsOverAndADabHoldsItUp)
{
    // With a frame and a rider to lie on.
    rider *alone = add_bike(150, 200, 0.0f, "crf450(2013)", true);
    rider *dabbing = add_bike(250, 200, 0.0f, "crf450(2013)", true);
    for (rider *r : bikes) dBodySetAngularVel(r->bodies[body_frame], 0, 0, 0.05); // a nudge
    run(5.0, [&](rider *r) { set_rider_dab(r, r == dabbing ? 1.0f : 0.0f); });
    EXPECT_GT(std::fabs(lean(alone)), 1.0);
    EXPECT_LT(speed(alone), 0.5); // lying still
    EXPECT_LT(std::fabs(lean(dabbing)), 0.2);
    EXPECT_GT(dabbing->dab_blend, 0.9f);
    EXPECT_EQ(alone->dab_blend, 0.0f);
}

TEST_F(riding, InFreeFallMomentumChangesOnlyByGravity)
{
    rider *r = add_bike(200, 200, 300.0f);
    for (int i = 0; i < rider_body_count; ++i) dBodySetLinearVel(r->bodies[i], 3, 0, -20);
    dBodySetAngularVel(r->bodies[body_rear_wheel], -30, 0, 0); // a spinning wheel and a running engine
    r->engine_speed = 600;
    double before[3], after[3];
    run(0.1, [](rider *b) { set_rider_throttle(b, 1); set_rider_steer(b, 0.5f); set_rider_clutch(b, 1); });
    momentum(r, before);
    const double seconds = 2.0;
    run(seconds, [](rider *b) { set_rider_throttle(b, 1); set_rider_steer(b, 0.5f); set_rider_clutch(b, 1); });
    momentum(r, after);
    EXPECT_NEAR(after[0] - before[0], 0.0, 1e-3 * r->total_mass);
    EXPECT_NEAR(after[1] - before[1], -32.0 * r->total_mass * seconds, 1e-3 * r->total_mass * 32.0);
    EXPECT_NEAR(after[2] - before[2], 0.0, 1e-3 * r->total_mass);
    EXPECT_EQ(r->front_contact.depth, 0.0f);
}

TEST_F(riding, TheEngineIdlesAndRevsToTheCurvesLimit)
{
    // Clutch lever pulled: the engine turns freely.
    rider *r = add_bike(200, 200);
    run(2.0, [](rider *b) { set_rider_clutch(b, 0); set_rider_throttle(b, 0); });
    EXPECT_NEAR(engine_rpm(r), 1500.0, 30.0); // closed-throttle torque is 0 there
    run(2.0, [](rider *b) { set_rider_clutch(b, 0); set_rider_throttle(b, 1); });
    EXPECT_NEAR(engine_rpm(r), 12000.0, 30.0); // full-throttle torque is 0 there
    EXPECT_LT(speed(r), 0.1);
    run(5.0, [](rider *b) { set_rider_clutch(b, 0); set_rider_throttle(b, 0); });
    EXPECT_NEAR(engine_rpm(r), 1500.0, 30.0);
}

TEST_F(riding, AtFullThrottleEachGearReachesTheSpeedOfItsGearingAndRevLimit)
{
    // Flat-out in gear g the engine sits where full-throttle torque is 0
    // (12000 rpm for this bike), so the bike runs at that engine speed
    // through the gearing, rolling on the tyre's outer radius (the contact
    // point is the bottom of the tube).
    const bike_spec &s = *find_bike_spec("crf450(2013)");
    double final_drive = s.rear_sprocket / s.front_sprocket;
    for (int gear = 0; gear < 5; ++gear) {
        SCOPED_TRACE(gear);
        rider *r = add_bike(200 + 40 * gear, 1000);
        double ratio = s.gear_ratios[gear] * s.primary_ratio * final_drive;
        double engine = 12000.0 / 9.549296585513721;
        double radius = s.rear_wheel.torus_radius + s.rear_wheel.tube_radius;
        launch(r, -0.85 * engine / ratio * radius);
        set_rider_gear(r, gear);
        r->engine_speed = (float)(0.85 * engine);
        run(5.0, [](rider *b) { set_rider_throttle(b, 1); set_rider_clutch(b, 1); });
        double expected = engine / ratio * radius;
        EXPECT_NEAR(speed(r), expected, 0.03 * expected);
        EXPECT_NEAR(engine_rpm(r), 12000.0, 200.0);
        EXPECT_LT(std::fabs(lean(r)), 0.2);
        destroy_bike(r);
        bikes.clear();
    }
}

TEST_F(riding, TheBrakesStopItInADistanceTheTyreFrictionAllows)
{
    for (int k = 0; k < tile_table_size; ++k) ground->record->friction[k].values[0] = 0.5f;
    rider *r = add_bike(200, 900);
    const double v0 = 40.0, mu = 0.5;
    run(0.5); // settle on the suspension first
    launch(r, -v0);
    double z0 = dBodyGetPosition(r->bodies[body_frame])[2];
    int ticks = 0;
    while (speed(r) > 0.5 && ticks < 128 * 10 && !HasFatalFailure()) {
        tick([](rider *b) {
            set_rider_throttle(b, 0);
            set_rider_clutch(b, 0);
            set_rider_front_brake(b, 1);
            set_rider_rear_brake(b, 1);
        });
        ++ticks;
    }
    double distance = z0 - dBodyGetPosition(r->bodies[body_frame])[2];
    double shortest = v0 * v0 / (2 * mu * 32.0); // all weight braking at the friction limit
    EXPECT_GE(distance, 0.95 * shortest);
    EXPECT_LE(distance, 2.0 * shortest);
    EXPECT_LT(ticks, 128 * 10);
}

TEST_F(riding, BackingUpPushesAStandingBikeBackwards)
{
    rider *r = add_bike(200, 200);
    run(0.5);
    double z0 = dBodyGetPosition(r->bodies[body_frame])[2];
    run(2.0, [](rider *b) { set_rider_back_up(b, 1); });
    double moved = dBodyGetPosition(r->bodies[body_frame])[2] - z0;
    EXPECT_GT(moved, 0.5); // backwards is +z
    EXPECT_LT(speed(r), 5.0);
    EXPECT_LT(std::fabs(lean(r)), 0.2); // the feet are down meanwhile
}

TEST_F(riding, AutomaticShiftingChangesUpAsTheRevsRise)
{
    rider *r = add_bike(200, 1000);
    set_rider_auto_shift(r, 1);
    run(0.5);
    launch(r, -50);
    r->engine_speed = 800;
    run(3.0, [](rider *b) { set_rider_throttle(b, 1); set_rider_clutch(b, 1); });
    EXPECT_GE(rider_gear(r), 2);
    EXPECT_GT(speed(r), 60.0);
    // Slowing on the front brake (the rear rolls, loaded) shifts down again.
    int top = rider_gear(r);
    run(5.0, [](rider *b) {
        set_rider_throttle(b, 0);
        set_rider_front_brake(b, 0.6f);
    });
    EXPECT_LT(rider_gear(r), top);
}

TEST_F(riding, OnASlopeTheBrakesHoldItAndReleasedItRollsDownhill)
{
    // A 10 % slope rising towards -z (the way the bike faces).
    use_ground(7, 4.0f, [](float, float z) { return 0.1f * (1024.0f - z); });
    rider *r = add_bike(200, 500, 0.2f);
    auto hold = [](rider *b) {
        set_rider_front_brake(b, 1);
        set_rider_rear_brake(b, 1);
        set_rider_clutch(b, 0);
        set_rider_dab(b, 1);
    };
    run(3.0, hold);
    EXPECT_LT(speed(r), 0.05);
    // The tyres carry the weight, and their friction holds the bike on the slope.
    double total[3] = {0, 0, 0};
    for (const wheel_contact *w : {&r->front_contact, &r->rear_contact})
        for (int k = 0; k < 3; ++k) total[k] += w->feedback.f1[k];
    double weight = r->total_mass * 32.0;
    EXPECT_NEAR(total[1], weight, 0.03 * weight);
    EXPECT_NEAR(total[2], 0.0, 0.03 * weight);
    EXPECT_NEAR(r->front_contact.normal[2], 0.1 / std::sqrt(1.01), 0.01); // square to the slope

    // Brakes off: it rolls back down the slope (+z), a little slower than
    // a sliding block would, the wheels' spin and rolling resistance taking their share.
    double z0 = dBodyGetPosition(r->bodies[body_frame])[2];
    const double seconds = 1.5;
    run(seconds, [](rider *b) {
        set_rider_front_brake(b, 0);
        set_rider_rear_brake(b, 0);
        set_rider_clutch(b, 0);
        set_rider_dab(b, 1);
    });
    double moved = dBodyGetPosition(r->bodies[body_frame])[2] - z0;
    double sliding = 0.5 * 32.0 * (0.1 / std::sqrt(1.01)) * seconds * seconds;
    EXPECT_GT(moved, 0.5 * sliding);
    EXPECT_LT(moved, sliding);
}

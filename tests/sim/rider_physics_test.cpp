// The rider physics step's rules: stopping, posed riders, suspension ramps,
// drivetrain limits, standstill dab, leans, limb constraints, rider bumps.
#include "riding_fixture.h"

#include <cmath>

using sim_test::riding;

namespace {

double fmax_of_hinge(const rider *r, int joint) { return dJointGetHingeParam(r->joints[joint], dParamFMax); }

// Slides the fork's lower body (with the front wheel) up the steering axis by `compression`.
void compress_fork(rider *r, double compression)
{
    const bike_spec &s = r->spec;
    double a[3], length = 0;
    for (int k = 0; k < 3; ++k) {
        a[k] = s.fork_upper_position[k] - s.fork_lower_position[k];
        length += a[k] * a[k];
    }
    length = std::sqrt(length);
    for (int body : {body_fork_lower, body_front_wheel}) {
        const dReal *p = dBodyGetPosition(r->bodies[body]);
        dBodySetPosition(r->bodies[body], p[0] + a[0] / length * compression, p[1] + a[1] / length * compression,
                         p[2] + a[2] / length * compression);
    }
}

} // namespace

TEST_F(riding, AStillRiderIsStoppedOnlyAfterTwoSecondsPastTheDrop)
{
    rider *r = add_bike(200, 200, 0.0f);
    start_tick = 100;
    race_tick = 100 + 256; // exactly 2.0 s after the drop
    update_rider_physics(r, 1);
    EXPECT_EQ(r->stopped, 0);
    race_tick += 1;
    update_rider_physics(r, 1);
    EXPECT_EQ(r->stopped, 1);
    // Sticky: speeding up does not clear it.
    launch(r, -30);
    race_tick += 1;
    update_rider_physics(r, 1);
    EXPECT_EQ(r->stopped, 1);
}

TEST_F(riding, APosedRiderGetsNoForcesAtAll)
{
    rider *r = add_bike(200, 200, 0.0f);
    for (int i = 0; i < rider_body_count; ++i) {
        dBodyAddForce(r->bodies[i], 5, 6, 7);
        dBodyAddTorque(r->bodies[i], 1, 2, 3);
    }
    launch(r, -20);
    set_rider_throttle(r, 1);
    update_rider_physics(r, 0);
    for (int i = 0; i < rider_body_count; ++i) {
        const dReal *f = dBodyGetForce(r->bodies[i]), *t = dBodyGetTorque(r->bodies[i]);
        EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2] + t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 0.0) << i;
    }
    EXPECT_EQ(dBodyGetNumJoints(r->bodies[body_frame]), 3); // its own joints only, none for the tick
}

TEST_F(riding, TheForkSpringBuildsUpOverTheFirstThirtySecondOfTravel)
{
    rider *r = add_bike(200, 200, 5.0f); // in the air
    const double T = r->spec.fork_travel;
    auto full_force = [&](double x) {
        double C = -x, gap = T + r->fork_oil_level;
        double air = 82.46169 * (std::pow(gap / (gap - C), 1.4) - 1.0);
        return air + (r->fork_preload - x) * r->fork_spring;
    };
    update_rider_physics(r, 1);
    EXPECT_NEAR(dJointGetSliderParam(r->joints[joint_fork], dParamFMax), 0.0, 1e-3); // fully extended
    compress_fork(r, T / 64);
    update_rider_physics(r, 1);
    EXPECT_NEAR(dJointGetSliderParam(r->joints[joint_fork], dParamFMax), 0.5 * full_force(-T / 64), 0.01);
    compress_fork(r, T / 64);
    update_rider_physics(r, 1);
    EXPECT_NEAR(dJointGetSliderParam(r->joints[joint_fork], dParamFMax), full_force(-T / 32), 0.01);
    EXPECT_EQ(dJointGetSliderParam(r->joints[joint_fork], dParamVel), 100.0);
}

TEST(Drivetrain, EngineTorqueFollowsTheCurvesAndClampsTheirEnds)
{
    rider r = {};
    r.spec = *find_bike_spec("crf450(2013)");
    struct {
        float rpm, throttle, torque;
    } cases[] = {
        {12000, 1, 0.0f},            // the full-throttle curve's zero point
        {12500, 1, -10.0f},          // engine braking above it, throttle open
        {7000, 1, 31.0f},            // the peak
        {7250, 0.5f, (31.0f + 30.9f) / 2 * 0.5f + (-6.0f) * 0.5f}, // halfway on both curves
        {-300, 1, 5.0f},             // below 0 rpm: index 0
        {30000, 0, -23.0f},          // at or above 24500 rpm: index 49
        {1500, 0, 0.0f},             // idle: closed-throttle torque 0
    };
    for (auto c : cases) {
        r.engine_speed = c.rpm / 9.549296585513721f;
        r.throttle = c.throttle;
        EXPECT_NEAR(engine_torque(&r), c.torque, 1e-3) << c.rpm;
    }
    EXPECT_NEAR(engine_rpm(&r), 1500.0f, 1e-3);
}

TEST_F(riding, ControlsAndWheelRatesThatAreNotFiniteDoNotReachTheEngineOrTheWorld)
{
    rider *r = add_bike(200, 200, 0.0f);
    run(0.25);
    // Every control asked as NaN or infinity, every tick: ridden as neutral.
    run(1.0, [](rider *b) {
        set_rider_throttle(b, NAN);
        set_rider_steer(b, NAN);
        set_rider_clutch(b, INFINITY);
        set_rider_front_brake(b, NAN);
        set_rider_rear_brake(b, -INFINITY);
        set_rider_dab(b, NAN);
        set_rider_lean(b, NAN);
    });
    EXPECT_TRUE(std::isfinite(r->engine_speed));
    EXPECT_TRUE(std::isfinite(engine_torque(r)));
    // An engine speed of NaN reads the torque curves at their first point.
    r->throttle = 0;
    r->engine_speed = NAN;
    EXPECT_EQ(engine_torque(r), r->spec.closed_throttle_torque[0]);
    // A rear axle turning infinitely fast leaves the engine finite.
    set_rider_clutch(r, 1);
    r->engine_speed = 500;
    dBodySetAngularVel(r->bodies[body_rear_wheel], INFINITY, 0, 0);
    update_drivetrain(r);
    EXPECT_TRUE(std::isfinite(r->engine_speed));
    EXPECT_TRUE(std::isfinite(r->engine_angle));
    EXPECT_TRUE(std::isfinite(engine_torque(r)));
    dBodySetAngularVel(r->bodies[body_rear_wheel], 0, 0, 0);
    for (int i = 0; i < rider_body_count; ++i) {
        dBodySetForce(r->bodies[i], 0, 0, 0);
        dBodySetTorque(r->bodies[i], 0, 0, 0);
    }
}

TEST_F(riding, BelowTheAutoClutchSpeedTheEngineDoesNotPushAStoppedBike)
{
    rider *r = add_bike(200, 200, 0.0f);
    run(0.5);
    r->auto_clutch_rpms = 5000;
    r->engine_speed = 4000 / 9.549296585513721f;
    r->engine_angle = 0.5f; // wound up against the wheel
    set_rider_clutch(r, 1);
    update_drivetrain(r);
    const dReal *t = dBodyGetTorque(r->bodies[body_rear_wheel]);
    EXPECT_EQ(t[0], 0.0);
    // With engagement 0 the wind-up is dropped: the engine angle is the wheel's.
    float wheel = (float)dJointGetHingeAngle(r->joints[joint_rear_axle]);
    EXPECT_NEAR(r->engine_angle, wheel + r->engine_speed * tick_length / 18.2f, 0.05f);
    // When the wheel drives the engine, the whole clutch applies.
    dBodySetTorque(r->bodies[body_rear_wheel], 0, 0, 0);
    r->engine_angle = (float)dJointGetHingeAngle(r->joints[joint_rear_axle]) - 0.2f;
    r->engine_speed = 4000 / 9.549296585513721f;
    update_drivetrain(r);
    EXPECT_GT(dBodyGetTorque(r->bodies[body_rear_wheel])[0], 1.0);
}

TEST_F(riding, AStandingBikeWithAutoDabHoldsBothBrakes)
{
    rider *r = add_bike(200, 200, 0.0f);
    set_rider_auto_dab(r, 1);
    run(1.0, [](rider *b) { set_rider_throttle(b, 0); });
    ASSERT_GT(r->front_contact.depth, 0.0f);
    EXPECT_EQ(r->front_brake, 0.0f); // the controls themselves stay as given
    EXPECT_NEAR(fmax_of_hinge(r, joint_front_axle), r->brake_torque, 1e-4);
    EXPECT_NEAR(fmax_of_hinge(r, joint_rear_axle), r->rear_brake_torque, 1e-4);
    EXPECT_GT(r->dab_blend, 0.9f);
    // The velocity hold: a nudge of 2 ft/s is pushed back with at most 1000 lb.
    dBodySetForce(r->bodies[body_frame], 0, 0, 0);
    launch(r, -2.0);
    update_rider_physics(r, 1);
    const dReal *f = dBodyGetForce(r->bodies[body_frame]);
    EXPECT_GT(f[2], 0.0);
}

TEST(LeanAngle, PositiveToTheLeftAndDefinedPointingStraightUp)
{
    dWorldID world = dWorldCreate();
    dBodyID b = dBodyCreate(world);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, 0.3); // up tilts towards -x: leaning left for a bike facing -z
    dBodySetRotation(b, R);
    EXPECT_NEAR(body_lean_angle(b), 0.3f, 1e-5f);
    dRFromAxisAndAngle(R, 0, 0, 1, -1.2);
    dBodySetRotation(b, R);
    EXPECT_NEAR(body_lean_angle(b), -1.2f, 1e-5f);
    dRFromAxisAndAngle(R, 1, 0, 0, M_PI / 2); // nose straight up
    dBodySetRotation(b, R);
    EXPECT_EQ(body_lean_angle(b), 0.0f);

    // Velocity pushes: nothing below a quarter ft/s, a horizontal force otherwise.
    float still[3] = {0, 0, 0};
    dBodySetLinearVel(b, 0.2, 0, 0.1);
    push_body_velocity(b, 1000, still);
    EXPECT_EQ(dBodyGetForce(b)[0], 0.0);
    EXPECT_EQ(dBodyGetForce(b)[2], 0.0);
    dBodySetLinearVel(b, 3, 0, -4);
    dBodySetForce(b, 0, 0, 0);
    push_body_velocity(b, 1000, still);
    EXPECT_NEAR(dBodyGetForce(b)[0], -600.0, 1e-6);
    EXPECT_NEAR(dBodyGetForce(b)[2], 800.0, 1e-6);
    dWorldDestroy(world);
}

TEST_F(riding, LimbsStayWithinReachAndBelowTheHips)
{
    rider *r = add_bike(200, 200, 0.0f);
    dBodyID torso = r->bodies[body_torso];
    dBodySetLinearVel(torso, 1, 0, 0);
    float centre[3] = {200, 5, 200}, foot[3] = {200, 5, 210}, v[3] = {0, 0, 7};
    limit_limb_distance(torso, centre, 3.0f, foot, v);
    EXPECT_NEAR(foot[2], 203.0f, 1e-5f);
    EXPECT_NEAR(v[2], 0.0f, 1e-5f); // its part along the limb now moves with the body
    float inside[3] = {200, 5, 201}, v2[3] = {0, 0, 7};
    limit_limb_distance(torso, centre, 3.0f, inside, v2);
    EXPECT_EQ(inside[2], 201.0f);
    EXPECT_EQ(v2[2], 7.0f);
    float down[3] = {0, -1, 0}, above[3] = {200, 5.5f, 200}, v3[3] = {2, 3, 0};
    limit_limb_plane(torso, centre, down, above, v3);
    EXPECT_NEAR(above[1], 5.0f, 1e-5f);
    EXPECT_NEAR(v3[1], 0.0f, 1e-5f);
    EXPECT_EQ(v3[0], 2.0f);

    // A tether acts only beyond its limit.
    dBodyID frame = r->bodies[body_frame];
    float origin[3] = {0, 0, 0};
    int before = dBodyGetNumJoints(frame);
    tether_bodies(frame, origin, torso, origin, 5.0f);
    EXPECT_EQ(dBodyGetNumJoints(frame), before);
    tether_bodies(frame, origin, torso, origin, 1.0f);
    EXPECT_EQ(dBodyGetNumJoints(frame), before + 1);
}

TEST_F(riding, DabbingAtStandstillPutsTheLowSideFootOnTheGround)
{
    rider *r = add_bike(200, 200, 0.0f);
    dMatrix3 R;
    dRFromAxisAndAngle(R, 0, 0, 1, 0.3); // leaning 0.3 to the left
    for (dBodyID b : r->bodies) dBodySetRotation(b, R);
    r->dab_blend = 1.0f;
    float left[3], right[3], wl, wr;
    compute_foot_targets(r, left, &wl, right, &wr);
    EXPECT_FLOAT_EQ(wl, 1.0f);
    EXPECT_FLOAT_EQ(wr, 0.0f);
    EXPECT_NEAR(left[1], terrain_height(track_terrain, left[0], left[2]) + 0.125f, 1e-4f);
    // The right foot stays on its peg.
    dVector3 peg;
    dBodyGetRelPointPos(r->bodies[body_frame], r->spec.right_peg[0], r->spec.right_peg[1], r->spec.right_peg[2], peg);
    EXPECT_NEAR(right[0], peg[0], 1e-4);
    EXPECT_NEAR(right[1], peg[1], 1e-4);
    // The left foot goes out from the left hip by half of (1 - q) of the hip
    // spacing, and back by 0.625 q (o points backwards at rest).
    dVector3 hl, hr;
    dBodyID torso = r->bodies[body_torso];
    dBodyGetRelPointPos(torso, r->spec.left_hip[0], r->spec.left_hip[1], r->spec.left_hip[2], hl);
    dBodyGetRelPointPos(torso, r->spec.right_hip[0], r->spec.right_hip[1], r->spec.right_hip[2], hr);
    double q = 0.3 * 4 / M_PI;
    EXPECT_NEAR(left[0], hl[0] - 0.5 * (1 - q) * (hr[0] - hl[0]), 1e-4);
    EXPECT_NEAR(left[2], hl[2] + 0.625 * q, 1e-4);
}

TEST_F(riding, RidersMeetingHeadOnAreBothUpsetAndOneRunIntoIsProtected)
{
    sim_test::shape_template wheel_shape{{{{0, 0, 0}, 1.1f, 1.0f, 5000, 500}}};
    auto with_wheels = [&](rider *r) {
        free(r->front_wheel_shape);
        free(r->rear_wheel_shape);
        r->front_wheel_shape = wheel_shape.copy();
        r->rear_wheel_shape = wheel_shape.copy();
    };
    // a faces -z; b faces a (turned round), front wheels 1.5 ft apart.
    rider *a = add_bike(200, 200, 0.0f, "crf450(2013)", true);
    rider *b = add_bike(200, 200 - 2 * (3.6f - 1.11f) - 1.5f, 0.0f, "crf450(2013)", true);
    with_wheels(a);
    with_wheels(b);
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 0, 1, 0, M_PI);
    const dReal *c = dBodyGetPosition(b->bodies[body_frame]);
    double cx = c[0], cz = c[2];
    for (dBodyID body : b->bodies) {
        const dReal *p = dBodyGetPosition(body);
        dBodySetPosition(body, 2 * cx - p[0], p[1], 2 * cz - p[2]);
        dBodySetRotation(body, turn);
    }
    launch(a, -12);
    launch(b, 12);
    race_tick = 10;
    collide_riders(a, b, 0);
    EXPECT_EQ(a->bump_timer, 192.0f);
    EXPECT_EQ(b->bump_timer, 192.0f);
    EXPECT_EQ(a->rider_contact_tick, 10);
    EXPECT_EQ(b->rider_contact_tick, 10);

    // From behind into a slow rider: no bump; into one riding on: b protected.
    rider *c2 = add_bike(300, 200, 0.0f, "crf450(2013)", true);
    rider *d = add_bike(300, 200 - 2 * 2.45f - 1.0f, 0.0f, "crf450(2013)", true); // just ahead of c2
    with_wheels(c2);
    with_wheels(d);
    launch(c2, -12);
    launch(d, -3);
    race_tick = 20;
    collide_riders(c2, d, 0);
    EXPECT_EQ(c2->bump_timer, 0.0f);
    EXPECT_EQ(d->bump_timer, 0.0f);
    EXPECT_EQ(d->rider_contact_tick, 20); // they touched
    launch(d, -6);
    race_tick = 21;
    c2->rider_contact_tick = d->rider_contact_tick = -1;
    collide_riders(c2, d, 0);
    EXPECT_EQ(c2->bump_timer, 256.0f);
    EXPECT_EQ(d->bump_timer, -640.0f);
}

TEST_F(riding, TheUprightingTorqueFadesNearUpright)
{
    // Dab held at a standstill, leaning phi to the left, the roll rate 0; a
    // back-up input of 0.2 leaves out the lean-for-speed factor. The torque
    // is 400 with both fades (the target rate below pi/16, the torque below
    // pi/32): at phi = pi/64 that is 400 x (pi/64) x 32/pi = 200.
    rider *r = add_bike(200, 200);
    // Positive pushes to the right, against a lean to the left.
    struct {
        double phi, force;
    } cases[] = {{0.0, 0.0}, {M_PI / 64, 200.0}, {M_PI / 32 * 1.01, 400.0}, {-M_PI / 64, -200.0}};
    for (auto c : cases) {
        dMatrix3 R;
        dRFromAxisAndAngle(R, 0, 0, 1, c.phi);
        dBodySetRotation(r->bodies[body_frame], R);
        dBodySetForce(r->bodies[body_frame], 0, 0, 0);
        r->front_contact.depth = r->rear_contact.depth = 0.1f;
        r->dab = 1.0f;
        r->back_up = 0.2f;
        apply_dab_help(r);
        // The frame-relative push (t, 0, 0) at 4 ft up, and a lift of |t|/8.
        dVector3 local;
        dBodyVectorFromWorld(r->bodies[body_frame], dBodyGetForce(r->bodies[body_frame])[0],
                             dBodyGetForce(r->bodies[body_frame])[1], dBodyGetForce(r->bodies[body_frame])[2], local);
        double lift_across = std::sin(c.phi) * std::fabs(c.force) / 8; // the lift seen in the leaning frame
        EXPECT_NEAR(local[0], c.force + lift_across, 1e-3) << c.phi;
    }
}

TEST_F(riding, ASecondTouchInOneTickPushesByForcesAndFrontPartsCanBeTestedOnly)
{
    sim_test::shape_template ball{{{{0, 0, 0}, 0.8f, 1.0f, 5000, 500}}};
    rider *a = add_bike(200, 200, 0.0f, "crf450(2013)", true);
    // A ball just in front of a's front tyre.
    collision_shape *shape = ball.copy();
    const dReal *w = dBodyGetPosition(a->bodies[body_front_wheel]);
    float at[3] = {(float)w[0], (float)w[1], (float)w[2] - 1.7f};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int joints = dBodyGetNumJoints(a->bodies[body_front_wheel]);
    EXPECT_EQ(collide_rider_with_shape(a, shape, nullptr, at, identity, contact_joints, 1), part_front_wheel);
    EXPECT_EQ(dBodyGetNumJoints(a->bodies[body_front_wheel]), joints); // only tested
    EXPECT_EQ(collide_rider_with_shape(a, shape, nullptr, at, identity, contact_joints, 0), part_front_wheel);
    EXPECT_EQ(dBodyGetNumJoints(a->bodies[body_front_wheel]), joints + 1);
    dJointGroupEmpty(contact_group);

    // A rider who has touched another in this tick is met with direct forces.
    rider *b = add_bike(203, 200, 0.0f, "crf450(2013)", true); // side by side, frames 3 ft apart
    free(b->frame_shape);
    sim_test::shape_template wide{{{{0, 0, 0}, 2.5f, 0.8f, 5000, 500}}}; // reaching a's frame
    b->frame_shape = wide.copy();
    race_tick = 40;
    a->rider_contact_tick = 40;
    int frame_joints = dBodyGetNumJoints(b->bodies[body_frame]);
    collide_riders(a, b, 0);
    EXPECT_EQ(b->rider_contact_tick, 40);
    EXPECT_EQ(dBodyGetNumJoints(b->bodies[body_frame]), frame_joints);
    EXPECT_GT(dBodyGetForce(b->bodies[body_frame])[0], 0.0); // pushed away from a (+x)
    free(shape);
}
